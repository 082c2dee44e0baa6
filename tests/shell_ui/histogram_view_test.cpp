/*
 * Checks which bars the histogram view draws, how it labels them and at what moment it draws. The
 * fixture's tests build the view alone, bind a table with setNPA and compare the chart's bar
 * series, read back by barHeights, with counts known beforehand. Binding a table to a hidden view
 * draws nothing until the view is shown, while a new bin count or column draws at once. The last
 * test runs the view inside a started program, where the active page chooses its table.
 */
#include "shell/ui/histogram_view.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "platform/chart_helpers.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "shell_ui/support/shell_window_support.h"

namespace velkor {
namespace {

// What the chart's bar series holds.
std::vector<double> barHeights(TForm_HistoViewer& view) {
    // One series stays in the chart even when nothing is drawn, so an empty histogram reads as a
    // bar set without values and gives an empty vector.
    const auto series = view.getChart()->chart()->series();
    EXPECT_EQ(series.size(), 1);
    auto* bars = qobject_cast<QBarSeries*>(series.first());
    std::vector<double> heights;
    for (int i = 0; i < bars->barSets().first()->count(); ++i) heights.push_back(bars->barSets().first()->at(i));
    return heights;
}

class HistoViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Column 0 counts from 0 to 10, which divides evenly into 10 or 5 bins. Column 1 holds 2.5
        // ten times and 7.5 once, so only its first and last bars are filled.
        table.Initialize({"Spectrum No", "Dose"}, 11);
        for (int r = 0; r < 11; ++r) {
            table.setValue(0, r, r);
            table.setValue(1, r, r < 10 ? 2.5 : 7.5);
        }
    }
    QApplication& app = test::qtApp();
    // Members are built in this order, so the scoped application data is in place before TSettings
    // is built and outlasts it.
    test::ScopedLocalAppData localAppData;
    TSettings settings;
    TNPA table;
};

TEST_F(HistoViewerTest, BindingShowsTheFirstColumnAndPickerAndBinsRedrawAtOnce) {
    TSettingsValues values = settings.values();
    values.Autoplot = false;
    settings.setValues(values);
    TForm_HistoViewer view(settings);
    EXPECT_EQ(view.windowTitle(), "Data Graph");
    view.setNPA(&table, "Raw data");
    EXPECT_TRUE(barHeights(view).empty()) << "no autoplot: nothing drawn yet";
    EXPECT_EQ(view.getChart()->chart()->title(), "Raw data");

    // The bin count and the column redraw whatever the autoplot setting.
    auto* bins = view.findChild<QSpinBox*>("Edit_Bins");
    EXPECT_EQ(bins->value(), 10);
    bins->setValue(5);
    // Index round(v / 2), halves to even: 1 -> 0, 3 and 5 -> 2, 7 and 9 -> 4.
    EXPECT_EQ(barHeights(view), (std::vector<double>{2, 1, 3, 1, 3, 1}));
    // The bin width is (10 - 0) / 5 = 2 and both ends of the range get a bar, so 5 bins make 6
    // bars. Their counts add up to the 11 rows.
    EXPECT_EQ(view.bars().x, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    auto* picker = view.findChild<QComboBox*>("XCombo");
    picker->setCurrentIndex(1);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand. The width is now (7.5 - 2.5) / 5 = 1: ten rows fall on index 0, one on
    // index 5.
    emit picker->activated(1);
    EXPECT_EQ(barHeights(view), (std::vector<double>{10, 0, 0, 0, 0, 1}));

    view.setNPA(nullptr, "Histo viewer");
    EXPECT_EQ(picker->count(), 0);
    EXPECT_TRUE(barHeights(view).empty());
    // An explicit plot without a table must draw nothing rather than reach for the table just let
    // go of.
    view.plot(0);
    EXPECT_TRUE(barHeights(view).empty());
}

TEST_F(HistoViewerTest, AColumnOfOneValueGivesOneBarHoldingEveryRow) {
    // Minimum and maximum coincide, so the range gives no bin width to divide by; one bar at 4.25
    // has to take all 11 rows.
    for (int r = 0; r < 11; ++r) table.setValue(1, r, 4.25);
    TForm_HistoViewer view(settings);
    view.setNPA(&table, "");
    auto* picker = view.findChild<QComboBox*>("XCombo");
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(barHeights(view), std::vector<double>{11});
    EXPECT_EQ(view.bars().x, std::vector<double>{4.25});
}

// A hundred bins: the positions are labelled at every tenth bar or so, each label fits side by
// side with the next, and the labels are the bars' positions.
TEST_F(HistoViewerTest, ManyBinsThinTheLabelsInsteadOfSqueezingThem) {
    TNPA wide;
    wide.Initialize({"Dose"}, 1000);
    for (int r = 0; r < 1000; ++r) wide.setValue(0, r, 123.456 + 0.789 * r);
    TForm_HistoViewer view(settings);
    view.resize(739, 492);
    view.show();
    view.setNPA(&wide, "");
    view.findChild<QSpinBox*>("Edit_Bins")->setValue(100);
    ASSERT_EQ(view.bars().x.size(), 101u);
    // The room for labels depends on the plot area's width, which is settled only once the pending
    // show and resize events have run.
    QCoreApplication::processEvents();
    view.plot(0);  // now that the chart is laid out
    auto* axis = qobject_cast<QCategoryAxis*>(view.getChart()->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    const QStringList labels = axis->categoriesLabels();
    EXPECT_GT(view.labelStep(), 1);
    ASSERT_GE(labels.size(), 2);
    EXPECT_LE(labels.size(), 26);
    // Division rounded up: bar 0 is labelled, then one bar per step, so a step of 10 gives (101 +
    // 9) / 10 = 11 labels. The limit of 26 above means a step of at least 4.
    EXPECT_EQ(static_cast<std::size_t>(labels.size()), (101 + view.labelStep() - 1) / view.labelStep());
    const QFontMetrics metrics(axis->labelsFont());
    int widest = 0;
    for (int i = 0; i < labels.size(); ++i) {
        const std::size_t bar = static_cast<std::size_t>(i * view.labelStep());
        EXPECT_EQ(labels[i], QString::number(view.bars().x[bar], 'g', 6));
        // A QBarSeries puts bar k at x = k, so a category that ends at the bar's index belongs to
        // that bar.
        EXPECT_EQ(axis->endValue(labels[i]), static_cast<double>(bar));
        widest = std::max(widest, metrics.horizontalAdvance(labels[i]));
    }
    const double room = view.getChart()->chart()->plotArea().width() / 101 * view.labelStep();
    EXPECT_GT(room, widest) << "each label has the room of its bars";
    // Fewer bins, fewer labels left out.
    const int many = view.labelStep();
    view.findChild<QSpinBox*>("Edit_Bins")->setValue(10);
    EXPECT_LT(view.labelStep(), many);
}

// Bound while hidden, the view draws, once shown, the table bound last: none when it was let go
// of, the other table's bars when another was bound; and the bars drawn at once when visible.
TEST_F(HistoViewerTest, AHiddenViewDrawsTheTableBoundLastWhenShown) {
    TNPA other;
    other.Initialize({"Dose"}, 3);
    for (int r = 0; r < 3; ++r) other.setValue(0, r, r);
    // Both histograms have 11 bars, so only the counts tell them apart: the table's are all 1,
    // while 0, 1 and 2 of the other fall on bars 0, 5 and 10.
    const std::vector<double> tableBars = histogramOf(table.getColumn(0), 10).counts;
    const std::vector<double> otherBars = histogramOf(other.getColumn(0), 10).counts;
    struct Case {
        TNPA* last;
        std::vector<double> shown;
    };
    for (const Case& c : {Case{&table, tableBars}, Case{nullptr, {}}, Case{&other, otherBars}}) {
        TForm_HistoViewer view(settings);
        view.setNPA(&table, "");
        EXPECT_TRUE(barHeights(view).empty()) << "nothing drawn while hidden";
        if (c.last != &table) view.setNPA(c.last, "");
        view.show();
        EXPECT_EQ(barHeights(view), c.shown);
        EXPECT_EQ(view.bars().counts, c.shown);
        view.setNPA(&other, "");
        EXPECT_EQ(barHeights(view), otherBars) << "visible: drawn at once";
    }
}

TEST(HistoViewerInProgram, FollowsTheActivePage) {
    test::StartedProgram started({}, test::kRealGraphs);
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->Initialize({"Spectrum No"}, 4);
    for (int r = 0; r < 4; ++r) gsf->setValue(0, r, r);
    gsf->InitializeOutputGrid();
    started.open(std::move(gsf));
    auto* view = &test::programWindow<TForm_HistoViewer>(started.windows().Form_HistoViewer);
    ASSERT_NE(view, nullptr);
    // Autoplot is on by default; the histogram of a page behind another is drawn once shown.
    EXPECT_TRUE(view->bars().counts.empty());
    // Page 2 holds the histogram. Turning to it makes the view visible, which triggers the drawing
    // put off so far: 10 bins, 11 bars.
    started.main().PC_Plots()->setCurrentIndex(2);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->bars().counts.size(), 11u);
    started.main().PC_Grids()->setCurrentIndex(1);
    EXPECT_EQ(view->getChart()->chart()->title(), "Scrapbook");
    EXPECT_TRUE(view->bars().counts.empty()) << "the scrapbook has no rows";
}

}  // namespace
}  // namespace velkor
