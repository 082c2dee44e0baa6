#include "platform/scatter_map_widget.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ScatterMapWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.resize(640, 480);
        map.show();
        map.setPointClickHandler([this](int row, Qt::KeyboardModifiers modifiers) {
            clicked.push_back(row);
            lastModifiers = modifiers;
        });
    }

    QPoint pixelOf(double x, double y) const {
        const QPointF p = map.toPixel(x, y);
        return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
    }

    QApplication& app = test::qtApp();
    ScatterMapWidget map;
    std::vector<int> clicked;
    Qt::KeyboardModifiers lastModifiers;
};

TEST_F(ScatterMapWidgetTest, ClickOnAPointReportsItsRow) {
    // Rows 10, 20, 30, 40 of a table shown as every tenth record.
    map.setPoints({5.0f, 5.1f, 5.2f, 5.3f}, {52.0f, 52.1f, 52.0f, 52.1f}, {}, {10, 20, 30, 40});
    struct Case {
        QPoint at;
        int row;
    };
    const Case cases[] = {
        {pixelOf(5.0f, 52.0f), 10},
        {pixelOf(5.3f, 52.1f), 40},
        {pixelOf(5.2f, 52.0f) + QPoint(2, -1), 30},  // near enough to the point
        {pixelOf(5.15f, 52.05f), -1},                // between points: nothing
        {QPoint(3, 3), -1},                          // outside the plot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        clicked.clear();
        EXPECT_EQ(map.rowAt(c.at), c.row);
        QTest::mouseClick(&map, Qt::LeftButton, Qt::ShiftModifier, c.at);
        if (c.row < 0) {
            EXPECT_TRUE(clicked.empty());
        } else {
            EXPECT_EQ(clicked, std::vector<int>{c.row});
            EXPECT_EQ(lastModifiers, Qt::ShiftModifier);
        }
    }
}

TEST_F(ScatterMapWidgetTest, OverlappingPointsReportTheOneDrawnOnTopAndSkipInvalidOnes) {
    map.setPoints({1.0f, 2.0f, 2.0f, kNaN, 3.0f}, {1.0f, 2.0f, 2.0f, 2.0f, kNaN}, {});
    EXPECT_EQ(map.rowAt(pixelOf(2.0f, 2.0f)), 2);
    // Points without a position neither widen the extent nor answer a click.
    EXPECT_NEAR(map.dataBounds().left(), 0.98, 1e-6);
    EXPECT_NEAR(map.dataBounds().right(), 2.02, 1e-6);
    EXPECT_NEAR(map.dataBounds().bottom(), 2.02, 1e-6);
    EXPECT_EQ(map.pointCount(), 5u);
}

TEST_F(ScatterMapWidgetTest, PointsAreColouredByValueWithinTheRange) {
    map.setPointSize(7);
    map.setPoints({0.0f, 1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 2.0f, 3.0f}, {-5.0f, 10.0f, 20.0f, 99.0f});
    map.setValueRange(0.0, 20.0);
    auto colourAt = [&](float x, float y) { return QColor(map.image().pixel(pixelOf(x, y))); };
    EXPECT_EQ(colourAt(0, 0), QColor(0, 0, 255)) << "below the range: low end";
    EXPECT_EQ(colourAt(1, 1), QColor(255, 255, 0)) << "middle";
    EXPECT_EQ(colourAt(2, 2), QColor(255, 0, 0)) << "top";
    EXPECT_EQ(colourAt(3, 3), QColor(255, 0, 0)) << "above the range: high end";

    map.setColorMap([](double v, double, double) { return v > 15 ? qRgb(0, 128, 0) : qRgb(128, 0, 128); });
    EXPECT_EQ(colourAt(1, 1), QColor(128, 0, 128));
    EXPECT_EQ(colourAt(2, 2), QColor(0, 128, 0));

    // Equal bounds give the middle colour, as the original ramp does.
    EXPECT_EQ(QColor(ScatterMapWidget::defaultColor(7.0, 7.0, 7.0)), QColor(255, 255, 0));
}

TEST_F(ScatterMapWidgetTest, RubberBandZoomsAndRightClickShowsEverything) {
    std::vector<double> x, y;
    for (int i = 0; i <= 10; ++i) {
        x.push_back(i);
        y.push_back(i);
    }
    map.setPoints(x, y, {});
    const QRectF full = map.viewRange();

    const QPoint from = pixelOf(1.5f, 4.5f), to = pixelOf(4.5f, 1.5f);
    QTest::mousePress(&map, Qt::LeftButton, {}, from);
    QTest::mouseMove(&map, to);
    QTest::mouseRelease(&map, Qt::LeftButton, {}, to);
    const QRectF zoomed = map.viewRange();
    EXPECT_NEAR(zoomed.left(), 1.5, 0.05);
    EXPECT_NEAR(zoomed.right(), 4.5, 0.05);
    EXPECT_NEAR(zoomed.top(), 1.5, 0.05);
    EXPECT_NEAR(zoomed.bottom(), 4.5, 0.05);
    EXPECT_TRUE(clicked.empty()) << "a drag is not a click";
    // Zoomed in, point 3 is further from point 2 on screen, and clicks still find rows.
    EXPECT_EQ(map.rowAt(pixelOf(3.0f, 3.0f)), 3);
    EXPECT_EQ(map.rowAt(pixelOf(8.0f, 8.0f)), -1) << "outside the view";

    QTest::mouseClick(&map, Qt::RightButton, {}, to);
    EXPECT_EQ(map.viewRange(), full);
}

TEST_F(ScatterMapWidgetTest, HoldsLargeMapsAndCopiesThePicture) {
    const int n = 200000;
    std::vector<double> x(n), y(n);
    std::vector<float> z(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i % 500;
        y[i] = i / 500;
        z[i] = static_cast<float>(i);
    }
    map.setPoints(x, y, z);
    map.setValueRange(0, n - 1);
    EXPECT_EQ(map.rowAt(pixelOf(x[123456], y[123456])), 123456);
    QGuiApplication::clipboard()->clear();
    map.copyToClipboard();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), map.size() * map.devicePixelRatioF());
    // Both ends of the ramp are in the picture (neighbours overlap the first point a little).
    const QColor first(copied.pixel(pixelOf(x[0], y[0])));
    EXPECT_LE(first.red(), 2);
    EXPECT_GE(first.blue(), 253);
    EXPECT_EQ(QColor(copied.pixel(pixelOf(x[n - 1], y[n - 1]))), QColor(255, 0, 0));
}

// Positions stay as given: one-second records against their day numbers (one second is 1/86400
// near 42826), and UTM northings a tenth of a metre apart, each land on a place of their own.
TEST_F(ScatterMapWidgetTest, PositionsKeepDoublePrecision) {
    struct Case {
        const char* name;
        double x0, dx, y0, dy;
    };
    const Case cases[] = {
        {"time axis of one-second records", 42826.5, 1.0 / 86400, 3.0, 0.0},
        {"northings 0.1 m apart", 512000.0, 0.0, 7512345.25, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 60;
        std::vector<double> x(n), y(n);
        for (int i = 0; i < n; ++i) x[i] = c.x0 + c.dx * i, y[i] = c.y0 + c.dy * i;
        map.setPoints(x, y, {});
        const QRectF bounds = map.dataBounds();
        EXPECT_GT(bounds.width(), c.dx * (n - 1));
        EXPECT_GT(bounds.height(), c.dy * (n - 1));
        // The view spans the data: points about 9 pixels apart, each found where it was drawn.
        for (int i = 0; i < n; ++i) ASSERT_EQ(map.rowAt(pixelOf(x[i], y[i])), i) << i;
        const QImage picture = map.image();
        EXPECT_EQ(QColor(picture.pixel(pixelOf(x[0], y[0]))), QColor(0, 0, 255));
        EXPECT_EQ(QColor(picture.pixel(pixelOf(x[n - 1], y[n - 1]))), QColor(0, 0, 255));
    }
}

// The colour legend beside the plot: the ramp from the high end (top) to the low end (bottom),
// with the bounds labelled; the plot gives it room. No values, no legend.
TEST_F(ScatterMapWidgetTest, TheColourLegendShowsTheValueRange) {
    map.setPoints({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}, {0.0f, 10.0f, 20.0f});
    map.setValueRange(0.0, 20.0);
    const int plotWithout = map.plotRect().width();
    EXPECT_TRUE(map.legendRect().isEmpty());
    map.setColorLegend(true);
    const QRect bar = map.legendRect();
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_LT(map.plotRect().width(), plotWithout);
    EXPECT_GT(bar.left(), map.plotRect().right());
    EXPECT_LE(bar.right(), map.width());
    const QImage picture = map.image();
    const int x = bar.center().x();
    const QColor top(picture.pixel(x, bar.top() + 1)), bottom(picture.pixel(x, bar.bottom() - 1));
    EXPECT_TRUE(top.red() >= 250 && top.green() <= 5 && top.blue() <= 5) << "the high end at the top";
    EXPECT_TRUE(bottom.red() <= 5 && bottom.green() <= 5 && bottom.blue() >= 250) << "the low end at the bottom";
    const QColor middle(picture.pixel(x, bar.center().y()));
    EXPECT_GE(middle.red(), 240);
    EXPECT_GE(middle.green(), 230);
    // Something (the labels) is drawn right of the bar.
    bool labelled = false;
    for (int px = bar.right() + 5; px < map.width() && !labelled; ++px)
        for (int py = bar.top(); py < bar.top() + 12 && !labelled; ++py)
            labelled = QColor(picture.pixel(px, py)) != QColor(Qt::white);
    EXPECT_TRUE(labelled);
    map.setPoints({0.0, 1.0}, {0.0, 1.0}, {});
    EXPECT_TRUE(map.legendRect().isEmpty()) << "one colour: nothing to explain";
}

TEST_F(ScatterMapWidgetTest, TheLeftMarginMakesRoomForWideValueLabelsAndTheAxisTitle) {
    // UTM northings: seven-digit labels beside a rotated title.
    map.setAxisTitles("X_metric", "Y_metric");
    map.setPoints({512000.0f, 522000.0f}, {5812000.0f, 5817000.0f}, {});
    const QFontMetrics fm = map.fontMetrics();
    const int labels = fm.horizontalAdvance("5817000"), title = fm.height();
    EXPECT_GE(map.plotRect().left(), labels + title + 10);
    // Nothing but white between the title's column and the labels' column.
    const QImage picture = map.image();
    const int gapX = 2 + title + 1;
    const int top = map.plotRect().top(), bottom = map.plotRect().bottom();
    for (int y = top; y <= bottom; ++y) ASSERT_EQ(QColor(picture.pixel(gapX, y)), QColor(Qt::white)) << y;
    // Small values keep the least margin.
    map.setPoints({0.0f, 1.0f}, {0.0f, 1.0f}, {});
    EXPECT_EQ(map.plotRect().left(), 64);
}

TEST_F(ScatterMapWidgetTest, MarkerStylesDrawOutlinedSquaresAndHideTheirPoints) {
    map.setPoints({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {10, 20, 30});
    map.setValueRange(0, 1);  // every point blue
    map.setMarkerStyle(1, {4, true, qRgb(0, 128, 0), true});
    map.setPointStyles({0, 1, 1});
    const QImage picture = map.image();
    const QPoint centre = pixelOf(2.0f, 2.0f);
    EXPECT_EQ(QColor(picture.pixel(centre)), QColor(0, 0, 255)) << "filled with the point's colour";
    EXPECT_EQ(QColor(picture.pixel(centre + QPoint(-3, -3))), QColor(0, 128, 0)) << "the outline's corner";

    ScatterMapWidget::MarkerStyle hidden = map.markerStyle(1);
    hidden.visible = false;
    map.setMarkerStyle(1, hidden);
    EXPECT_EQ(QColor(map.image().pixel(centre)), QColor(Qt::white));
    EXPECT_EQ(map.rowAt(pixelOf(2.0f, 2.0f)), -1);
    EXPECT_EQ(map.rowAt(pixelOf(1.0f, 1.0f)), 10);
}

TEST_F(ScatterMapWidgetTest, ClicksReportTheirDataPositionAndTheOverlayIsInThePicture) {
    map.setPoints({0.0f, 10.0f}, {0.0f, 10.0f}, {});
    std::vector<QPointF> at;
    map.setClickHandler([&](QPointF value, Qt::KeyboardModifiers) { at.push_back(value); });
    map.setOverlayPainter([&](QPainter& painter) {
        painter.setPen(QPen(Qt::green, 1));
        painter.drawLine(map.toPixel(2, 5), map.toPixel(8, 5));
    });
    QTest::mouseClick(&map, Qt::LeftButton, Qt::AltModifier, pixelOf(3.0f, 7.0f));
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(2, 2));  // outside the plot
    ASSERT_EQ(at.size(), 1u);
    EXPECT_NEAR(at[0].x(), 3.0, 0.05);
    EXPECT_NEAR(at[0].y(), 7.0, 0.05);
    EXPECT_EQ(QColor(map.image().pixel(pixelOf(5.0f, 5.0f))), QColor(Qt::green));
}

// A colour of its own for each whole value up to 2^24 - 2 (never white, the background).
QRgb colourOfValue(double value, double, double) { return static_cast<QRgb>(value) & 0xffffffu; }

TEST_F(ScatterMapWidgetTest, ThePictureIsEachPointDrawnInTurnOverThoseBefore) {
    // Points in four styles, some reaching out of the plot, some as large as several rows of
    // text, one style hidden; each point's own picture laid over the others' in order must give
    // the picture of all of them.
    const QRectF view(0, 0, 100, 100);
    const ScatterMapWidget::MarkerStyle styles[] = {
        {3, false, 0, true},                 // a small disc
        {9, true, qRgb(0, 128, 0), true},    // an outlined square
        {40, false, qRgb(90, 0, 90), true},  // a large disc with its outline
        {5, false, 0, false},                // hidden
    };
    std::vector<double> xs, ys;
    std::vector<float> values;
    std::vector<std::uint8_t> styleOf;
    unsigned seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(range));
    };
    for (int i = 0; i < 90; ++i) {
        xs.push_back(next(1200) / 10.0 - 10);  // -10 .. 110: some beyond the plot's edges
        ys.push_back(next(1200) / 10.0 - 10);
        values.push_back(static_cast<float>(1000 + 37 * i));
        styleOf.push_back(static_cast<std::uint8_t>(next(4)));
    }
    auto setUp = [&](ScatterMapWidget& m, std::vector<double> x, std::vector<double> y, std::vector<float> v,
                     std::vector<std::uint8_t> s) {
        m.resize(640, 480);
        m.setColorMap(colourOfValue);
        for (int k = 0; k < 4; ++k) m.setMarkerStyle(k, styles[k]);
        m.setPoints(std::move(x), std::move(y), std::move(v));
        m.setPointStyles(std::move(s));
        m.zoomTo(view);
        return m.image();
    };
    ScatterMapWidget empty;
    const QImage background = setUp(empty, {}, {}, {}, {});
    QImage expected = background;
    int drawn = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ScatterMapWidget one;
        const QImage alone = setUp(one, {xs[i]}, {ys[i]}, {values[i]}, {styleOf[i]});
        for (int py = 0; py < alone.height(); ++py)
            for (int px = 0; px < alone.width(); ++px)
                if (alone.pixel(px, py) != background.pixel(px, py)) {
                    expected.setPixel(px, py, alone.pixel(px, py));
                    ++drawn;
                }
    }
    ASSERT_GT(drawn, 5000) << "the points cover part of the plot";
    ScatterMapWidget all;
    const QImage picture = setUp(all, xs, ys, values, styleOf);
    int differing = 0;
    for (int py = 0; py < picture.height(); ++py)
        for (int px = 0; px < picture.width(); ++px) differing += picture.pixel(px, py) != expected.pixel(px, py);
    EXPECT_EQ(differing, 0);
}

TEST_F(ScatterMapWidgetTest, OfManyPointsOverOnePlaceTheLastDrawnShows) {
    // 100,000 points over twelve places down the plot, a few pixels apart, each place visited
    // by every twelfth point: the colour there is the last of its points, far into the list.
    constexpr int kPlaces = 12, kPoints = 100'000;
    std::vector<double> xs, ys;
    std::vector<float> values;
    for (int i = 0; i < kPoints; ++i) {
        const int place = i % kPlaces;
        xs.push_back(place % 2 ? 40.0 : 60.0);
        ys.push_back(10.0 + 7.3 * place);
        values.push_back(static_cast<float>(i + 1));
    }
    map.setColorMap(colourOfValue);
    map.setPointSize(5);
    map.setPoints(xs, ys, values);
    map.zoomTo(QRectF(0, 0, 100, 100));
    const QImage picture = map.image();
    for (int place = 0; place < kPlaces; ++place) {
        SCOPED_TRACE(place);
        const int last = kPoints - kPlaces + place;  // the last point at that place
        EXPECT_EQ(picture.pixel(pixelOf(xs[last], ys[last])) & 0xffffffu, colourOfValue(last + 1, 0, 0));
    }
}

}  // namespace
}  // namespace velkor
