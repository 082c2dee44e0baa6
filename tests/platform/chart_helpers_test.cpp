/*
 * Exercises the chart helpers on real Qt chart objects: attaching series to axes, replacing data,
 * switching series from the legend, zooming with the mouse and copying a picture. The fixture
 * supplies a view and its chart; the tests add series and axes through the helpers, then read the
 * state back from Qt or count pixels in a rendered image. Values of zero or below on a logarithmic
 * axis get particular attention, since Qt cannot place them. Axes are looked up through the
 * series, because setting an axis on a side replaces the one that was there.
 */
#include "platform/chart_helpers.h"

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>
#include <set>
#include <vector>

#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

class ChartHelpersTest : public ::testing::Test {
protected:
    // Declared before view because members are initialised in order, and a widget cannot be made
    // before the application object exists.
    QApplication& app = test::qtApp();
    ChartView view;
    QChart& chart = *view.chart();
};

// Gives the first attached axis of that orientation, or null when the series has none. Callers
// look the axis up again after replacing it, as the earlier pointer may no longer be valid.
QAbstractAxis* axisAt(QAbstractSeries& series, Qt::Orientation orientation) {
    for (QAbstractAxis* axis : series.attachedAxes())
        if (axis->orientation() == orientation) return axis;
    return nullptr;
}

// Pixels of one colour in an image.
int countColour(const QImage& image, QRgb colour) {
    // Only exact matches count, so blended pixels at smoothed edges are left out. The mask drops
    // the alpha byte, and each match adds 1.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

TEST_F(ChartHelpersTest, SeriesOfEveryKindAreAttachedToTheAxesWhicheverComesFirst) {
    // Series made before the axes and after them must end up on the same axes.
    QLineSeries* spectrum = addLineSeries(chart, "Measured", Qt::blue, 2.0);
    setValueAxis(chart, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000);
    setLogAxis(chart, Qt::AlignLeft, "Counts", 0.1, 100);
    QScatterSeries* points = addPointSeries(chart, "Peaks", 3.0, Qt::red);
    QAreaSeries* area = addAreaSeries(chart, "Window", Qt::green);

    ASSERT_EQ(chart.series().size(), 3);
    for (QAbstractSeries* series : chart.series()) {
        SCOPED_TRACE(series->name().toStdString());
        QAbstractAxis* x = axisAt(*series, Qt::Horizontal);
        QAbstractAxis* y = axisAt(*series, Qt::Vertical);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->type(), QAbstractAxis::AxisTypeValue);
        EXPECT_EQ(y->type(), QAbstractAxis::AxisTypeLogValue);
        EXPECT_EQ(x->titleText(), "Gamma energy (keV)");
        // Exactly one horizontal and one vertical axis: a series attached twice, or still holding
        // an old axis, would show more.
        EXPECT_EQ(series->attachedAxes().size(), 2);
    }
    auto* log = static_cast<QLogValueAxis*>(axisAt(*spectrum, Qt::Vertical));
    EXPECT_DOUBLE_EQ(log->min(), 0.1);
    EXPECT_DOUBLE_EQ(log->max(), 100);
    EXPECT_EQ(points->markerSize(), 3.0);
    EXPECT_EQ(spectrum->pen().widthF(), 2.0);
    EXPECT_EQ(spectrum->pen().color(), QColor(Qt::blue));

    // Replacing an axis leaves one axis per side.
    setValueAxis(chart, Qt::AlignLeft, "Counts", 0, 500);
    EXPECT_EQ(chart.axes(Qt::Vertical).size(), 1);
    // The area was attached to the logarithmic axis, so this shows that existing series move over
    // to the replacement.
    EXPECT_EQ(axisAt(*area, Qt::Vertical)->type(), QAbstractAxis::AxisTypeValue);
}

TEST_F(ChartHelpersTest, DataIsReplacedInBulkAndZerosStayDrawableOnALogAxis) {
    setValueAxis(chart, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000);
    setLogAxis(chart, Qt::AlignLeft, "Counts", 0.1, 100);
    QLineSeries* spectrum = addLineSeries(chart, "Measured", Qt::red, 2.0);

    std::vector<float> counts(300, 10.0f);
    // One zero and one negative value among counts of 10, both impossible to place on a
    // logarithmic axis.
    counts[50] = 0.0f;
    counts[51] = -1.0f;
    setSeriesPoints(*spectrum, spectrumPoints(counts, 5.0, 10.0));
    ASSERT_EQ(spectrum->count(), 300);
    EXPECT_EQ(spectrum->at(0), QPointF(5.0, 10.0));
    // Point i lies at 5 + i * 10, so the last of the 300 lies at 5 + 299 * 10 = 2995.
    EXPECT_EQ(spectrum->at(299), QPointF(2995.0, 10.0));
    EXPECT_GT(spectrum->at(50).y(), 0.0);
    // The zero is lifted above 0 but stays under the axis minimum of 0.1, so it does not pass for
    // a real count.
    EXPECT_LT(spectrum->at(50).y(), 0.1);
    EXPECT_GT(spectrum->at(51).y(), 0.0);

    // Qt drops a whole series from a logarithmic axis for one value of 0: it must still draw.
    view.resize(500, 350);
    view.show();
    // Pure red is the colour of the series, so the count tells whether the line was really
    // painted.
    const int drawn = countColour(view.image(), qRgb(255, 0, 0));
    EXPECT_GT(drawn, 300) << drawn;

    // A second replacement replaces, it does not append.
    setSeriesPoints(*spectrum, spectrumPoints(std::vector<float>(1024, 1.0f), 0.0, 1.0));
    EXPECT_EQ(spectrum->count(), 1024);

    // Data set on a linear axis first is brought into range when the axis becomes logarithmic.
    QLineSeries* later = addLineSeries(chart, "Later");
    setValueAxis(chart, Qt::AlignLeft, "Counts", 0, 100);
    setSeriesPoints(*later, {{0, 0}, {10, 5}});
    // A linear axis can show 0, so the value is kept as given until the axis changes.
    EXPECT_EQ(later->at(0).y(), 0.0);
    setLogAxis(chart, Qt::AlignLeft, "Counts", 1, 1000);
    EXPECT_GT(later->at(0).y(), 0.0);
    // Values that were already positive must come through the change of axis untouched.
    EXPECT_EQ(later->at(1).y(), 5.0);
}

TEST_F(ChartHelpersTest, AreaAndBarSeriesHoldTheirValues) {
    setValueAxis(chart, Qt::AlignBottom, "x", 0, 10);
    setLogAxis(chart, Qt::AlignLeft, "y", 1, 1000);
    QAreaSeries* area = addAreaSeries(chart, "Window");
    setAreaPoints(*area, {{0, 5}, {5, 50}, {10, 0}});
    ASSERT_EQ(area->upperSeries()->count(), 3);
    // The lower edge has as many points as the upper one, and each must be above 0 to be drawn on
    // this axis.
    ASSERT_EQ(area->lowerSeries()->count(), 3);
    EXPECT_EQ(area->upperSeries()->at(1), QPointF(5, 50));
    EXPECT_GT(area->upperSeries()->at(2).y(), 0.0);
    for (const QPointF& p : area->lowerSeries()->points()) EXPECT_GT(p.y(), 0.0) << "baseline on a log axis";

    QChart histogram;
    QBarSeries* bars = addBarSeries(histogram, "Counts", Qt::darkGreen);
    setCategoryAxis(histogram, Qt::AlignBottom, "Class", {"0-10", "10-20", "20-30"});
    setValueAxis(histogram, Qt::AlignLeft, "n", 0, 40);
    setBarValues(*bars, {12, 30, 7});
    // The second call must overwrite the first: still one bar set with three values, the middle
    // one now 31 and no longer 30.
    setBarValues(*bars, {11, 31, 8});
    ASSERT_EQ(bars->barSets().size(), 1);
    QBarSet& set = *bars->barSets().first();
    ASSERT_EQ(set.count(), 3);
    EXPECT_EQ(set.at(1), 31);
    EXPECT_EQ(set.color(), QColor(Qt::darkGreen));
    auto* categories = qobject_cast<QBarCategoryAxis*>(axisAt(*bars, Qt::Horizontal));
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->categories(), (QStringList{"0-10", "10-20", "20-30"}));
}

TEST_F(ChartHelpersTest, InactiveSeriesStayInTheLegendAndALegendClickSwitchesThem) {
    view.resize(500, 350);
    view.show();  // a marker of a hidden chart is never visible
    // Enabled before any series exists, so series added later must respond to legend clicks too.
    enableLegendToggles(chart);
    std::vector<QLineSeries*> eigenvectors;
    for (int e = 0; e < 4; ++e) eigenvectors.push_back(addLineSeries(chart, QString("EV #%1").arg(e + 1)));
    for (QLineSeries* s : eigenvectors) setSeriesActive(chart, *s, false);
    setSeriesActive(chart, *eigenvectors[0], true);

    EXPECT_TRUE(eigenvectors[0]->isVisible());
    QCoreApplication::processEvents();  // the legend lays its entries out later
    for (int e = 1; e < 4; ++e) {
        EXPECT_FALSE(eigenvectors[e]->isVisible());
        const auto markers = chart.legend()->markers(eigenvectors[e]);
        ASSERT_EQ(markers.size(), 1);
        EXPECT_TRUE(markers.first()->isVisible()) << "an inactive series keeps its legend entry";
    }

    // Emitting the marker's signal stands for a click on the entry, with no need to find its
    // position on screen.
    emit chart.legend()->markers(eigenvectors[2]).first()->clicked();
    EXPECT_TRUE(eigenvectors[2]->isVisible());
    emit chart.legend()->markers(eigenvectors[0]).first()->clicked();
    EXPECT_FALSE(eigenvectors[0]->isVisible());
    EXPECT_TRUE(chart.legend()->markers(eigenvectors[0]).first()->isVisible());
    // One toggle per click, also after enabling twice.
    enableLegendToggles(chart);
    // This series was switched on above. If enabling twice had connected two handlers, one click
    // would switch it off and on again, leaving it visible.
    emit chart.legend()->markers(eigenvectors[2]).first()->clicked();
    EXPECT_FALSE(eigenvectors[2]->isVisible());
}

TEST_F(ChartHelpersTest, RubberBandZoomsInAndARightClickReturnsToTheFullView) {
    QLineSeries* s = addLineSeries(chart, "Measured");
    setValueAxis(chart, Qt::AlignBottom, "keV", 0, 3000);
    setValueAxis(chart, Qt::AlignLeft, "Counts", 0, 100);
    setSeriesPoints(*s, {{0, 0}, {3000, 100}});
    view.resize(600, 400);
    view.show();
    // The plot area and the mapping to pixels below depend on the layout of a window that is
    // really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* x = static_cast<QValueAxis*>(axisAt(*s, Qt::Horizontal));

    const QRectF plot = chart.plotArea();
    // Goes from chart to scene to view coordinates, since the mouse events need pixels of the
    // viewport. The drag runs from 25% to 50% of the plot's width, which on an axis of 0 to 3000
    // is 750 to 1500.
    const QPoint from = view.mapFromScene(chart.mapToScene(plot.topLeft() + QPointF(plot.width() * 0.25, 10)));
    const QPoint to = view.mapFromScene(chart.mapToScene(plot.topLeft() + QPointF(plot.width() * 0.5, 100)));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    EXPECT_TRUE(chart.isZoomed());
    // The tolerance of 40 keV allows for the rounding to whole pixels: on a plot some 500 pixels
    // wide, one pixel is about 6 keV.
    EXPECT_NEAR(x->min(), 750, 40);
    EXPECT_NEAR(x->max(), 1500, 40);

    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, to);
    EXPECT_DOUBLE_EQ(x->min(), 0);
    EXPECT_DOUBLE_EQ(x->max(), 3000);

    // Setting an axis while zoomed gives exactly the new range, not a stale zoom.
    chart.zoomIn(QRectF(plot.center(), plot.size() / 4));
    setValueAxis(chart, Qt::AlignBottom, "keV", 200, 2840);
    // Looked up afresh because the axis behind x may have been replaced by the call above.
    auto* x2 = static_cast<QValueAxis*>(axisAt(*s, Qt::Horizontal));
    EXPECT_DOUBLE_EQ(x2->min(), 200);
    EXPECT_DOUBLE_EQ(x2->max(), 2840);
}

TEST_F(ChartHelpersTest, CopyPutsAPictureOfTheChartOnTheClipboard) {
    QLineSeries* s = addLineSeries(chart, "Measured", Qt::red, 2.0);
    setValueAxis(chart, Qt::AlignBottom, "keV", 0, 10);
    setValueAxis(chart, Qt::AlignLeft, "Counts", 0, 10);
    setSeriesPoints(*s, {{0, 0}, {10, 10}});
    view.resize(480, 320);
    // Emptied first, so that a picture found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();
    view.copyToClipboard();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // The view is never shown in this test, yet the picture must have the full size it was given.
    EXPECT_EQ(copied.size(), QSize(480, 320));
    EXPECT_GT(countColour(copied, qRgb(255, 0, 0)), 100) << "the series is in the picture";
}

}  // namespace
}  // namespace velkor
