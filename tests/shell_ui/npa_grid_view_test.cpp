#include "shell/ui/npa_grid_view.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "platform/support/qt_test_support.h"
#include "shell/ui/cell_text_widths.h"

namespace velkor {
namespace {

// Values of every shape the cells show: signs, many and few digits, the exponent form of large
// numbers, and the texts of infinities and NaN.
TNPA tableOfNumberShapes() {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> columns = {
        {1, -7, 123456789, -4.5e18, 2.5e19, inf},
        {0.000001, -0.5, 1.25, 7, 11.111111},
        {-12345.678901, 98765.4321, -0.000001, 10, 44},
        {1e16, -3.25e17, 5776406.123456, 0, -1},
        {std::nan(""), -inf, 8, 9, 0.75},
        {4444444.444444, 1111111.111111, 7777777.777777, 0.1, 0.2},
    };
    TNPA table;
    table.Initialize({"Fid", "K", "Easting of the sensor over the ground", "U", "Th", "Ratio"}, 5);
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (std::size_t r = 0; r < 5; ++r) table.setValue(static_cast<int>(c), static_cast<int>(r), columns[c][r]);
    return table;
}

// Each column as wide as its header or its widest cell, laid out in the grid's fonts, with the
// padding, never narrower than the default width; in fonts whose figures are kerned too.
TEST(NpaGridView, ColumnsAreAsWideAsTheirWidestTextLaidOutInTheGridsFont) {
    QApplication& app = test::qtApp();
    (void)app;
    const TNPA table = tableOfNumberShapes();
    QFont bold("DejaVu Sans", 10);
    bold.setBold(true);
    QFont serif("DejaVu Serif", 13);
    serif.setItalic(true);
    for (const QFont& font :
         {QFont(), bold, serif, QFont("Nimbus Roman", 12), QFont("URW Gothic", 15), QFont("DejaVu Sans Mono", 9)}) {
        SCOPED_TRACE(font.key().toStdString());
        NpaGridView grid;
        grid.setFont(font);
        grid.setTable(&table);
        const QFontMetrics cells(grid.font()), headers(grid.horizontalHeader()->font());
        for (int c = 0; c < table.cols(); ++c) {
            int widest =
                headers.horizontalAdvance(grid.gridModel().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            for (int r = 0; r < table.rows(); ++r)
                widest = std::max(widest, cells.horizontalAdvance(grid.gridModel().cellText(c, r)));
            EXPECT_EQ(grid.columnWidth(c), std::max(NpaGridView::kColumnWidth, widest + 12)) << "column " << c;
        }
    }
}

// The column header keeps the grid's row height, and a click on a column's header selects the
// whole column, which the status bar and the statistics then name.
TEST(NpaGridView, AClickOnAColumnsHeaderSelectsTheColumn) {
    QApplication& app = test::qtApp();
    (void)app;
    const TNPA table = tableOfNumberShapes();
    NpaGridView grid;
    grid.resize(900, 300);
    grid.setTable(&table);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();
    EXPECT_EQ(header->height(), NpaGridView::kRowHeight + 2);
    const QPoint onThird(header->sectionViewportPosition(2) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onThird);
    const GridRect selected = grid.selectionRect();
    EXPECT_EQ(selected.left, 2);
    EXPECT_EQ(selected.right, 2);
    EXPECT_EQ(selected.top, 1);
    EXPECT_EQ(selected.bottom, table.rows());
}

// How every cell looked when the style drew it whole: its item, then the tag frame.
class StyleDrawnCells : public QStyledItemDelegate {
public:
    explicit StyleDrawnCells(NpaGridView& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != 0 || !index.data(NpaGridModel::TaggedRole).toBool()) return;
        painter->save();
        painter->setPen(QPen(grid_.tagColor(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(2, 2, -3, -3));
        painter->restore();
    }

private:
    NpaGridView& grid_;
};

QImage drawn(NpaGridView& grid) {
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    grid.viewport()->render(&image);
    return image;
}

// The grid draws its cells as the style drew them, pixel for pixel: plain and tagged rows, the
// coloured tagged records, a selected range, the current cell, a text too wide for its column
// (elided), in fonts whose lines fit the row and one whose lines do not, and under a style sheet
// that pads and colours the items.
TEST(NpaGridView, CellsLookAsTheStyleDrawsThem) {
    QApplication& app = test::qtApp();
    (void)app;
    TNPA table = tableOfNumberShapes();
    table.Tag(1, 1);
    table.Tag(3, 1);
    QFont serif("DejaVu Serif", 11);
    serif.setItalic(true);
    QFont bold("DejaVu Sans", 10);
    bold.setBold(true);
    struct Case {
        QFont font;
        QString styleSheet;
    };
    const Case cases[] = {{QFont(), ""},
                          {serif, ""},
                          {bold, ""},
                          {QFont("Nimbus Sans", 12), ""},
                          {QFont("DejaVu Sans Mono", 8), ""},
                          {QFont(), "QTableView::item { padding-right: 9px; color: #804000; }"}};
    for (const auto& [font, styleSheet] : cases) {
        SCOPED_TRACE(font.key().toStdString() + " " + styleSheet.toStdString());
        NpaGridView grid;
        grid.setFont(font);
        grid.setStyleSheet(styleSheet);
        grid.resize(1100, 200);
        grid.setTable(&table);
        grid.gridModel().setTaggedRowColor(QColor(200, 230, 255));
        grid.setColumnWidth(3, 40);  // elides its longer values
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        grid.selectRect({1, 2, 2, 3});
        const QImage fast = drawn(grid);
        grid.setItemDelegate(new StyleDrawnCells(grid));
        const QImage style = drawn(grid);
        ASSERT_EQ(fast.size(), style.size());
        int differing = 0;
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x) differing += fast.pixel(x, y) != style.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// The widths summed from the characters' advances are the laid-out ones, in fonts that kern some
// pairs of the numbers' characters ("E-", ".-") too, and for texts of other characters.
TEST(CellTextWidths, TextsAreAsWideAsTheirLayoutInTheFont) {
    QApplication& app = test::qtApp();
    (void)app;
    QFont italic("DejaVu Serif", 13);
    italic.setItalic(true);
    const QStringList texts = {
        "0",    "-12345.678901", "0.000001", "2.5E19",      "1E-1E-1E-1E-1E-1E-", ".-.-.-.-.-.-.-",
        "-INF", "NAN",           "",         "12 345,5 kg", "\u00b5Sv/h 1.5"};
    for (const QFont& font : {QFont(), italic, QFont("C059", 12), QFont("P052", 14), QFont("URW Gothic", 15)}) {
        SCOPED_TRACE(font.key().toStdString());
        const CellTextWidths widths(font);
        const QFontMetrics laidOut(font);
        const QFontMetricsF exact(font);
        for (const QString& text : texts) {
            EXPECT_EQ(widths.width(text), laidOut.horizontalAdvance(text)) << text.toStdString();
            EXPECT_EQ(widths.advance(text), exact.horizontalAdvance(text)) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace velkor
