// The per-window hint switch: tool tips of a window's controls, docked windows included, show
// only while the window's switch is on.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "platform/form_helpers.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

// Asks the control for its tool tip the way the mouse does; true when one came up.
bool toolTipShown(QWidget& control) {
    QToolTip::hideText();
    test::waitUntil([] { return !QToolTip::isVisible(); }, 1000);
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), control.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&control, &event);
    return QToolTip::isVisible();
}

TEST(ShowHints, ToolTipsFollowTheSwitchOfTheControlsWindow) {
    test::qtApp();
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Plot"));
    button->setToolTip(QStringLiteral("Plot data"));
    auto* docked = new QWidget;
    auto* inner = new QPushButton(QStringLiteral("Inner"), docked);
    inner->setToolTip(QStringLiteral("Inner tip"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(button);
    layout->addWidget(docked);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    EXPECT_TRUE(showsHints(window)) << "never switched";
    EXPECT_TRUE(toolTipShown(*button));
    setShowHints(window, false);
    EXPECT_FALSE(showsHints(window));
    EXPECT_FALSE(toolTipShown(*button));
    EXPECT_FALSE(toolTipShown(*inner));
    QWidget other;
    setShowHintsOfAllWindows(true);
    EXPECT_TRUE(showsHints(other));
    EXPECT_TRUE(toolTipShown(*inner));
    QToolTip::hideText();
}

}  // namespace
}  // namespace velkor
