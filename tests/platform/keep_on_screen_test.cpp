// Windows that grow past their screen's edge are moved back onto it.

#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include "platform/form_helpers.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

TEST(KeepOnScreen, TheFrameMovesInsideTheAvailableArea) {
    const QRect screen(0, 0, 1280, 1000);
    struct Case {
        const char* name;
        QRect frame, expected;
    };
    // A frame that fits keeps its size and moves just far enough: 900 + 600 ends at 1500 on a
    // screen 1280 wide, so its left edge becomes 1280 - 600 = 680. A frame wider than the screen
    // starts at 0 and is cut to 1280.
    const Case cases[] = {
        {"inside", {100, 100, 600, 400}, {100, 100, 600, 400}},
        {"past the right edge", {900, 100, 600, 400}, {680, 100, 600, 400}},
        {"past the bottom edge", {100, 800, 600, 400}, {100, 600, 600, 400}},
        {"wider than the screen", {300, 100, 1500, 400}, {0, 100, 1280, 400}},
        {"left of the screen", {-50, -20, 600, 400}, {0, 0, 600, 400}},
    };
    for (const Case& c : cases) EXPECT_EQ(rectWithin(c.frame, screen), c.expected) << c.name;
    // A screen that does not start at 0.
    EXPECT_EQ(rectWithin({3000, 10, 400, 300}, {1280, 0, 1920, 1080}), QRect(2800, 10, 400, 300));
}

TEST(KeepOnScreen, AWindowThatGrewPastTheEdgeComesBack) {
    test::qtApp();
    QWidget window;
    const QRect available = window.screen()->availableGeometry();
    // right() is the last column inside the area, so a 400 pixel window placed 200 before it
    // sticks out by 199.
    window.setGeometry(available.right() - 200, available.top() + 10, 400, 200);
    window.show();
    keepOnScreen(window);
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.frameGeometry().x();
    // The window is moved, not narrowed.
    EXPECT_EQ(window.width(), 400);
}

}  // namespace
}  // namespace velkor
