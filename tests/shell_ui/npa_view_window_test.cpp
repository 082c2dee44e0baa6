/*
 * Checks a scrolling table window through what its grid, title and scroll bar show. Viewer owns
 * the window, and table() sets column K to the row number plus 0.5, so a cell's text tells which
 * table row it came from. Each test binds a table with setNPA and then moves the scroll position.
 */
#include "shell/ui/npa_view_window.h"

#include <QScrollBar>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "platform/support/qt_test_support.h"
#include "forms/settings.h"

namespace velkor {
namespace {

constexpr int kTaggedRole = Qt::UserRole + 1;

struct Viewer {
    Viewer() {
        view.resize(588, 310);
        view.show();
    }
    // A missing item reads as an empty string, just like an item without text.
    std::string cell(int row, int column) const {
        const QTableWidgetItem* item = view.Grid1->item(row, column);
        return item ? item->text().toStdString() : std::string();
    }
    bool tagged(int row) const { return view.Grid1->item(row, 0)->data(kTaggedRole).toBool(); }
    // Order matters: a widget needs the QApplication first, and view is built from settings.
    QApplication& app = test::qtApp();
    TSettings settings;
    TForm_NPAview view{settings};
};

TNPA table(int rows) {
    TNPA t;
    t.Initialize({"Spectrum No", "K"}, rows);
    for (int r = 0; r < rows; ++r) t.setValue(1, r, r + 0.5);
    return t;
}

TEST(NpaView, AShortTableShowsItsRowsUnderTheHeaders) {
    Viewer v;
    TNPA t = table(1);
    v.view.setNPA(&t, "Raw data");
    v.view.vBar1Scroll(0);
    EXPECT_EQ(v.view.windowTitle(), "Raw data");
    EXPECT_EQ(v.view.Grid1->columnCount(), 3);
    EXPECT_EQ(v.view.Grid1->horizontalHeaderItem(1)->text(), "K");
    EXPECT_EQ(v.view.Grid1->rowCount(), 1);
    EXPECT_EQ(v.cell(0, 0), "0");
    EXPECT_EQ(v.cell(0, 1), "0.50");
    EXPECT_EQ(v.cell(0, 2), "");
    EXPECT_EQ(v.view.vBar1->maximum(), 1);
}

TEST(NpaView, ScrollingShowsTheRowsFromThePositionWithTheirTags) {
    Viewer v;
    TNPA t = table(1000);
    t.SetTag(500, true, 0);
    v.view.setNPA(&t, "Long");
    // Position 499 puts table row 499 in grid row 0, so the tagged row 500 lands in grid row 1.
    v.view.vBar1->setValue(499);
    EXPECT_GT(v.view.Grid1->rowCount(), 2);
    EXPECT_EQ(v.cell(0, 0), "499");
    EXPECT_EQ(v.cell(1, 1), "500.50");
    EXPECT_FALSE(v.tagged(0));
    EXPECT_TRUE(v.tagged(1));
    v.view.vBar1->setValue(999);  // the last row, in grid row 1
    EXPECT_EQ(v.view.Grid1->rowCount(), 1);
    EXPECT_EQ(v.cell(0, 0), "999");
    v.view.vBar1->setValue(1000);  // after it: grid row 1 stays empty
    EXPECT_EQ(v.cell(0, 0), "");
    EXPECT_FALSE(v.tagged(0));
}

}  // namespace
}  // namespace velkor
