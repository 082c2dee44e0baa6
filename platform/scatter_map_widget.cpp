#include "platform/scatter_map_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velkor {
namespace {

constexpr int kMarginLeft = 64, kMarginRight = 16, kMarginTop = 28, kMarginBottom = 44;
constexpr int kClickSlop = 3;  // a press and release this close together is a click, not a zoom

bool finite(float v) { return std::isfinite(v); }

// 1, 2 or 5 times a power of ten, giving about five steps over range.
double tickStep(double range) {
    const double raw = range / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n < 1.5 ? 1.0 : n < 3.0 ? 2.0 : n < 7.0 ? 5.0 : 10.0) * magnitude;
}

}  // namespace

QRgb ScatterMapWidget::defaultColor(double value, double low, double high) {
    if (std::isnan(value)) return qRgb(160, 160, 160);
    double t = high == low ? 0.5 : (value - low) / (high - low);
    t = std::clamp(t, 0.0, 1.0);
    auto c = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
    // Blue to yellow over the lower half, yellow to red over the upper half.
    if (t < 0.5) return qRgb(c(2 * t), c(2 * t), c(1 - 2 * t));
    return qRgb(255, c(2 - 2 * t), 0);
}

ScatterMapWidget::ScatterMapWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kMarginLeft + kMarginRight + 40, kMarginTop + kMarginBottom + 40);
}

void ScatterMapWidget::setPoints(std::vector<float> x, std::vector<float> y, std::vector<float> values,
                                 std::vector<int> rows) {
    const std::size_t n = std::min(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    if (!values.empty()) values.resize(n, std::numeric_limits<float>::quiet_NaN());
    if (!rows.empty() && rows.size() != n) rows.clear();
    x_ = std::move(x);
    y_ = std::move(y);
    values_ = std::move(values);
    rows_ = std::move(rows);

    Range b{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(x_[i]) || !finite(y_[i])) continue;
        b.xmin = std::min<double>(b.xmin, x_[i]);
        b.xmax = std::max<double>(b.xmax, x_[i]);
        b.ymin = std::min<double>(b.ymin, y_[i]);
        b.ymax = std::max<double>(b.ymax, y_[i]);
    }
    if (b.xmin > b.xmax) b = Range{};
    // A single point or a straight line still needs an extent to map onto.
    if (b.xmax - b.xmin <= 0) b.xmin -= 0.5, b.xmax += 0.5;
    if (b.ymax - b.ymin <= 0) b.ymin -= 0.5, b.ymax += 0.5;
    // Keep the outermost points clear of the frame.
    const double padX = (b.xmax - b.xmin) * 0.02, padY = (b.ymax - b.ymin) * 0.02;
    bounds_ = Range{b.xmin - padX, b.xmax + padX, b.ymin - padY, b.ymax + padY};
    view_ = bounds_;
    recolor();
}

void ScatterMapWidget::clear() { setPoints({}, {}, {}, {}); }

void ScatterMapWidget::setValueRange(double low, double high) {
    low_ = low;
    high_ = high;
    recolor();
}

void ScatterMapWidget::setColorMap(ColorMap map) {
    colorMap_ = std::move(map);
    recolor();
}

void ScatterMapWidget::setPointSize(int pixels) {
    pointSize_ = std::max(1, pixels);
    invalidate();
}

void ScatterMapWidget::setTitle(const QString& title) {
    title_ = title;
    invalidate();
}

void ScatterMapWidget::setAxisTitles(const QString& x, const QString& y) {
    xTitle_ = x;
    yTitle_ = y;
    invalidate();
}

void ScatterMapWidget::recolor() {
    colors_.resize(x_.size());
    const ColorMap& map = colorMap_;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const double v = values_.empty() ? std::numeric_limits<double>::quiet_NaN() : values_[i];
        QRgb c = values_.empty() ? qRgb(0, 0, 255) : map ? map(v, low_, high_) : defaultColor(v, low_, high_);
        colors_[i] = c | 0xff000000u;
    }
    invalidate();
}

void ScatterMapWidget::invalidate() {
    cacheValid_ = false;
    update();
}

QRectF ScatterMapWidget::dataBounds() const {
    return QRectF(bounds_.xmin, bounds_.ymin, bounds_.xmax - bounds_.xmin, bounds_.ymax - bounds_.ymin);
}

QRectF ScatterMapWidget::viewRange() const {
    return QRectF(view_.xmin, view_.ymin, view_.xmax - view_.xmin, view_.ymax - view_.ymin);
}

ScatterMapWidget::Range ScatterMapWidget::rangeOf(const QRectF& r) const {
    const QRectF n = r.normalized();
    return Range{n.left(), n.right(), n.top(), n.bottom()};
}

void ScatterMapWidget::zoomTo(const QRectF& range) {
    const Range r = rangeOf(range);
    if (!(r.xmax > r.xmin) || !(r.ymax > r.ymin)) return;
    view_ = r;
    invalidate();
}

void ScatterMapWidget::resetZoom() {
    view_ = bounds_;
    invalidate();
}

QRect ScatterMapWidget::plotRect() const {
    return QRect(kMarginLeft, kMarginTop, std::max(1, width() - kMarginLeft - kMarginRight),
                 std::max(1, height() - kMarginTop - kMarginBottom));
}

QPointF ScatterMapWidget::toPixel(double x, double y) const {
    const QRect p = plotRect();
    return QPointF(p.left() + (x - view_.xmin) / (view_.xmax - view_.xmin) * p.width(),
                   p.top() + (view_.ymax - y) / (view_.ymax - view_.ymin) * p.height());
}

int ScatterMapWidget::rowAt(const QPoint& pixel) const {
    const QRect plot = plotRect();
    if (!plot.contains(pixel)) return -1;
    const double reach = std::max(4.0, pointSize_ / 2.0 + 2.0);
    double best = reach * reach;
    long found = -1;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (!finite(x_[i]) || !finite(y_[i])) continue;
        const QPointF p = toPixel(x_[i], y_[i]);
        const double dx = p.x() - (pixel.x() + 0.5), dy = p.y() - (pixel.y() + 0.5);
        const double d = dx * dx + dy * dy;
        if (d <= best) {
            best = d;
            found = static_cast<long>(i);
        }
    }
    if (found < 0) return -1;
    return rows_.empty() ? static_cast<int>(found) : rows_[static_cast<std::size_t>(found)];
}

void ScatterMapWidget::drawPoints(QImage& target, qreal ratio) const {
    const QRect plot = plotRect();
    const int left = static_cast<int>(plot.left() * ratio), top = static_cast<int>(plot.top() * ratio);
    const int right = static_cast<int>((plot.right() + 1) * ratio) - 1;
    const int bottom = static_cast<int>((plot.bottom() + 1) * ratio) - 1;

    // The disc of one point as offsets from its top-left pixel.
    const int d = std::max(1, static_cast<int>(std::lround(pointSize_ * ratio)));
    std::vector<QPoint> disc;
    const double r = d / 2.0;
    for (int dy = 0; dy < d; ++dy)
        for (int dx = 0; dx < d; ++dx) {
            const double cx = dx + 0.5 - r, cy = dy + 0.5 - r;
            if (cx * cx + cy * cy <= r * r + 0.5) disc.emplace_back(dx, dy);
        }
    const int half = d / 2;

    const double sx = plot.width() * ratio / (view_.xmax - view_.xmin);
    const double sy = plot.height() * ratio / (view_.ymax - view_.ymin);
    const auto stride = static_cast<std::size_t>(target.bytesPerLine() / 4);
    auto* bits = reinterpret_cast<QRgb*>(target.bits());
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (!finite(x_[i]) || !finite(y_[i])) continue;
        const double px = left + (x_[i] - view_.xmin) * sx;
        const double py = top + (view_.ymax - y_[i]) * sy;
        if (px < left - d || px > right + d || py < top - d || py > bottom + d) continue;
        const int x0 = static_cast<int>(std::floor(px)) - half, y0 = static_cast<int>(std::floor(py)) - half;
        const QRgb c = colors_[i];
        for (const QPoint& o : disc) {
            const int x = x0 + o.x(), y = y0 + o.y();
            if (x < left || x > right || y < top || y > bottom) continue;
            bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = c;
        }
    }
}

void ScatterMapWidget::drawAxes(QPainter& painter) const {
    const QRect plot = plotRect();
    const QFontMetrics fm = painter.fontMetrics();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    auto ticks = [](double lo, double hi, auto&& draw) {
        const double step = tickStep(hi - lo);
        if (!(step > 0) || !std::isfinite(step)) return;
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
        for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
            draw(v, QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'f', decimals));
    };
    ticks(view_.xmin, view_.xmax, [&](double v, const QString& label) {
        const int x = static_cast<int>(std::lround(toPixel(v, view_.ymin).x()));
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        painter.drawText(x - fm.horizontalAdvance(label) / 2, plot.bottom() + 6 + fm.ascent(), label);
    });
    ticks(view_.ymin, view_.ymax, [&](double v, const QString& label) {
        const int y = static_cast<int>(std::lround(toPixel(view_.xmin, v).y()));
        painter.drawLine(plot.left() - 4, y, plot.left(), y);
        painter.drawText(plot.left() - 6 - fm.horizontalAdvance(label), y + fm.ascent() / 2, label);
    });

    if (!title_.isEmpty())
        painter.drawText(QRect(0, 0, width(), kMarginTop), Qt::AlignCenter, title_);
    if (!xTitle_.isEmpty())
        painter.drawText(QRect(plot.left(), height() - fm.height() - 2, plot.width(), fm.height()), Qt::AlignCenter,
                         xTitle_);
    if (!yTitle_.isEmpty()) {
        painter.save();
        painter.translate(2, plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), fm.height()), Qt::AlignCenter, yTitle_);
        painter.restore();
    }
}

void ScatterMapWidget::render() {
    const qreal ratio = devicePixelRatioF();
    const QSize size(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    if (cache_.size() != size) cache_ = QImage(size, QImage::Format_RGB32);
    cache_.setDevicePixelRatio(1.0);
    cache_.fill(Qt::white);
    drawPoints(cache_, ratio);
    cache_.setDevicePixelRatio(ratio);
    QPainter painter(&cache_);
    drawAxes(painter);
    cacheValid_ = true;
}

QImage ScatterMapWidget::image() {
    if (!cacheValid_) render();
    return cache_;
}

void ScatterMapWidget::copyToClipboard() { QGuiApplication::clipboard()->setImage(image()); }

void ScatterMapWidget::paintEvent(QPaintEvent*) {
    if (!cacheValid_) render();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), cache_);
    if (dragging_) {
        painter.setPen(QPen(Qt::red, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(dragStart_, dragNow_).normalized());
    }
}

void ScatterMapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    invalidate();
}

void ScatterMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragStart_ = dragNow_ = event->position().toPoint();
}

void ScatterMapWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    dragNow_ = event->position().toPoint();
    update();
}

void ScatterMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        resetZoom();
        return;
    }
    if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    const QPoint end = event->position().toPoint();
    if ((end - dragStart_).manhattanLength() <= kClickSlop) {
        update();
        const int row = rowAt(dragStart_);
        if (row >= 0 && onPointClick_) onPointClick_(row, event->modifiers());
        return;
    }
    const QRect plot = plotRect();
    const QRect band = QRect(dragStart_, end).normalized().intersected(plot);
    if (band.width() > kClickSlop && band.height() > kClickSlop) {
        auto toData = [&](QPoint p) {
            return QPointF(view_.xmin + (p.x() - plot.left()) * (view_.xmax - view_.xmin) / plot.width(),
                           view_.ymax - (p.y() - plot.top()) * (view_.ymax - view_.ymin) / plot.height());
        };
        zoomTo(QRectF(toData(band.topLeft()), toData(band.bottomRight() + QPoint(1, 1))));
    } else {
        update();
    }
}

}  // namespace velkor
