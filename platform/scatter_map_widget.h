#pragma once
// A map of up to millions of points coloured by value, drawn straight into an image (Qt Charts
// needs seconds per frame at 100,000 points). Rubber-band zoom, right click for the full view,
// and a click on a point reports the row it came from. Points are drawn in order, each with one
// of a few marker styles (filled discs, or outlined squares) that can be hidden as a group; what
// a caller draws over the points (a selection, a polygon) comes from its overlay painter. The
// left margin follows the widest value label, so the axis title never runs into it.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QPainter;

namespace velkor {

class ScatterMapWidget : public QWidget {
public:
    // Colour (0xAARRGGBB) of a value within [low, high]; called from several threads at once.
    using ColorMap = std::function<QRgb(double value, double low, double high)>;
    using PointClickHandler = std::function<void(int row, Qt::KeyboardModifiers modifiers)>;
    // Any click inside the plot, at its position in data values.
    using ClickHandler = std::function<void(QPointF value, Qt::KeyboardModifiers modifiers)>;
    // Paints over the points, in widget pixels (toPixel maps data values).
    using OverlayPainter = std::function<void(QPainter& painter)>;
    // The decimals of the value labels over a visible range; empty: from the tick step.
    using LabelDecimals = std::function<int(double range)>;

    struct MarkerStyle {
        int size = 3;          // pixels across
        bool square = false;   // a disc otherwise
        QRgb outline = 0;      // drawn around the point when not fully transparent
        bool visible = true;   // hidden points are neither drawn nor clicked
        bool filled = true;    // false: the outline alone (a ring)
        int outlineWidth = 1;  // pixels
    };
    static constexpr int kMarkerStyles = 4;

    explicit ScatterMapWidget(QWidget* parent = nullptr);

    // x, y and values are parallel; values may be empty (one colour). rows gives the row of each
    // point (empty: point i is row i). Points with a coordinate that is not finite are skipped.
    // Positions stay in double precision: day numbers of one-second records and metric
    // coordinates of seven digits and more are not distinguishable as Singles.
    void setPoints(std::vector<double> x, std::vector<double> y, std::vector<float> values, std::vector<int> rows = {});
    // No points, marked ones included.
    void clear();
    std::size_t pointCount() const { return x_.size(); }

    void setValueRange(double low, double high);
    // An empty map restores the built-in blue - yellow - red ramp.
    void setColorMap(ColorMap map);
    // The size of marker style 0.
    void setPointSize(int pixels);
    int pointSize() const { return styles_[0].size; }
    // Per point the index of its marker style (empty: all style 0); kept until the next setPoints.
    void setPointStyles(std::vector<std::uint8_t> styleOfPoint);
    void setMarkerStyle(int index, const MarkerStyle& style);
    const MarkerStyle& markerStyle(int index) const { return styles_[static_cast<std::size_t>(index)]; }
    // Points marked over all others in one style (such as a selection), in data values; a click
    // does not find them.
    void setMarkedPoints(std::vector<double> x, std::vector<double> y, const MarkerStyle& style);
    std::size_t markedPointCount() const { return markedX_.size(); }
    void setOverlayPainter(OverlayPainter painter);
    void setLabelDecimals(LabelDecimals decimals);
    // A colour bar right of the plot: the colours of the value range, its bounds and middle
    // labelled (drawn while the points carry values).
    void setColorLegend(bool shown);
    bool colorLegend() const { return legend_; }
    // The colour bar's pixels; empty when none is drawn.
    QRect legendRect() const;
    void setTitle(const QString& title);
    void setAxisTitles(const QString& x, const QString& y);
    void setPointClickHandler(PointClickHandler handler) { onPointClick_ = std::move(handler); }
    void setClickHandler(ClickHandler handler) { onClick_ = std::move(handler); }

    // Data rectangles: left = smallest x, top = smallest y.
    QRectF dataBounds() const;
    QRectF viewRange() const;
    void zoomTo(const QRectF& range);
    void resetZoom();

    QRect plotRect() const;
    QPointF toPixel(double x, double y) const;
    QPointF toValue(const QPointF& pixel) const;
    // The row of the point drawn nearest to pixel (the topmost of equals), or -1 when no point
    // lies within reach.
    int rowAt(const QPoint& pixel) const;

    // The picture with the overlay.
    QImage image();
    void copyToClipboard();

    static QRgb defaultColor(double value, double low, double high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Range {
        double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    };

    void recolor();
    void invalidate();
    void render();
    void drawPoints(QImage& target, qreal ratio) const;
    void drawMarkers(QImage& target, qreal ratio, std::span<const double> x, std::span<const double> y,
                     const MarkerStyle* styles, const std::uint8_t* styleOf, const QRgb* colors) const;
    void drawAxes(QPainter& painter) const;
    int labelDecimals(double range, double step) const;
    int leftMargin() const;
    int rightMargin() const;
    bool legendShown() const;
    QString valueLabel(double value) const;
    void drawLegend(QPainter& painter) const;
    bool pointShown(std::size_t i) const;
    Range rangeOf(const QRectF& r) const;

    std::vector<double> x_, y_;
    std::vector<float> values_;
    std::vector<int> rows_;
    std::vector<std::uint8_t> styleOf_;
    std::vector<double> markedX_, markedY_;
    MarkerStyle markedStyle_;
    MarkerStyle styles_[kMarkerStyles];
    OverlayPainter overlay_;
    LabelDecimals labelDecimals_;
    ClickHandler onClick_;
    mutable int leftMargin_ = -1;  // -1: to be measured
    std::vector<QRgb> colors_;
    ColorMap colorMap_;
    PointClickHandler onPointClick_;
    double low_ = 0, high_ = 1;
    QString title_, xTitle_, yTitle_;
    Range bounds_, view_;
    QImage cache_;
    bool cacheValid_ = false;
    bool legend_ = false;
    bool dragging_ = false;
    QPoint dragStart_, dragNow_;
};

}  // namespace velkor
