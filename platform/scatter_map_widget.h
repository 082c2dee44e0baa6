#pragma once
// A map of up to millions of points coloured by value, drawn straight into an image (Qt Charts
// needs seconds per frame at 100,000 points). Rubber-band zoom, right click for the full view,
// and a click on a point reports the row it came from.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

namespace velkor {

class ScatterMapWidget : public QWidget {
public:
    // Colour (0xAARRGGBB) of a value within [low, high].
    using ColorMap = std::function<QRgb(double value, double low, double high)>;
    using PointClickHandler = std::function<void(int row, Qt::KeyboardModifiers modifiers)>;

    explicit ScatterMapWidget(QWidget* parent = nullptr);

    // x, y and values are parallel; values may be empty (one colour). rows gives the row of each
    // point (empty: point i is row i). Points with a coordinate that is not finite are skipped.
    void setPoints(std::vector<float> x, std::vector<float> y, std::vector<float> values, std::vector<int> rows = {});
    void clear();
    std::size_t pointCount() const { return x_.size(); }

    void setValueRange(double low, double high);
    // An empty map restores the built-in blue - yellow - red ramp.
    void setColorMap(ColorMap map);
    void setPointSize(int pixels);
    int pointSize() const { return pointSize_; }
    void setTitle(const QString& title);
    void setAxisTitles(const QString& x, const QString& y);
    void setPointClickHandler(PointClickHandler handler) { onPointClick_ = std::move(handler); }

    // Data rectangles: left = smallest x, top = smallest y.
    QRectF dataBounds() const;
    QRectF viewRange() const;
    void zoomTo(const QRectF& range);
    void resetZoom();

    QRect plotRect() const;
    QPointF toPixel(double x, double y) const;
    // The row of the point drawn nearest to pixel (the topmost of equals), or -1 when no point
    // lies within reach.
    int rowAt(const QPoint& pixel) const;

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
    void drawAxes(QPainter& painter) const;
    Range rangeOf(const QRectF& r) const;

    std::vector<float> x_, y_, values_;
    std::vector<int> rows_;
    std::vector<QRgb> colors_;
    ColorMap colorMap_;
    PointClickHandler onPointClick_;
    double low_ = 0, high_ = 1;
    int pointSize_ = 3;
    QString title_, xTitle_, yTitle_;
    Range bounds_, view_;
    QImage cache_;
    bool cacheValid_ = false;
    bool dragging_ = false;
    QPoint dragStart_, dragNow_;
};

}  // namespace velkor
