/*
 * Draws a scatter of coloured points with axes, an optional colour legend and an overlay, and
 * turns mouse input into clicks and zooms. Changes to what lies under the overlay drop the cached
 * picture through invalidate; the next paint or image call rebuilds it in render, markers first,
 * then axes. The view range and the plot rectangle, whose margins depend on the labels, define the
 * mapping shared by toValue, toPixel, rowAt and drawMarkers. Extents, colours and markers are
 * worked out in blocks on the shared pool, while QPainter work stays on the calling thread.
 */
#include "platform/scatter_map_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/thread_pool.h"

namespace velkor {
namespace {

constexpr int kMarginLeft = 64;  // the least left margin
constexpr int kMarginRight = 16, kMarginTop = 28, kMarginBottom = 44;
// The title keeps clear of the top corners, where a window may lay buttons over the map.
constexpr int kTitleInset = 50;
constexpr int kClickSlop = 3;                    // a press and release this close together is a click, not a zoom
constexpr int kLegendGap = 10, kLegendBar = 14;  // pixels between plot and colour bar, bar width
constexpr std::size_t kColorBlock = 32768;       // points coloured per block of the pool
constexpr std::size_t kPixelBlock = 32768;       // points placed per block of the pool
constexpr int kBandRows = 16;                    // rows of the picture drawn per block of the pool

bool finite(double v) { return std::isfinite(v); }

// std::floor of a value well within the range of int, without the library call.
int floorToInt(double v) {
    // The cast cuts towards zero, so a negative fraction lands one too high: -2.3 becomes -2, and
    // since -2.3 < -2 one is taken off to give -3. -2.0 stays as it is.
    const int i = static_cast<int>(v);
    return i - (v < i ? 1 : 0);
}

// 1, 2 or 5 times a power of ten, giving about five steps over range.
double tickStep(double range) {
    // A range of 12 gives raw 2.4, magnitude 1 and n 2.4, hence a step of 2; a range of 37 gives n
    // 7.4 and a step of 10. The range must be positive for the logarithm.
    const double raw = range / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n < 1.5 ? 1.0 : n < 3.0 ? 2.0 : n < 7.0 ? 5.0 : 10.0) * magnitude;
}

struct Tick {
    double value;
    QString label;
};

std::vector<Tick> ticksOver(double lo, double hi, int decimals, double step) {
    std::vector<Tick> ticks;
    // A step of zero would never move v past hi. The negated comparison catches NaN as well.
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    // Starts at the first multiple of step not below lo: from 3 to 12 by 2 the ticks are 4, 6, 8,
    // 10 and 12. The billionth of a step keeps a last tick that rounding pushed just past hi, and
    // lets a value that close to zero be labelled as plain 0 instead of -0.
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back({v, QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'f', decimals)});
    return ticks;
}

// The pixels a marker of that style covers, as offsets from its top-left pixel: the fill, then
// the outline.
struct MarkerPixels {
    std::vector<QPoint> fill, outline;
    int half = 0;
    int extent = 0;  // the largest row offset
};

MarkerPixels markerPixels(const ScatterMapWidget::MarkerStyle& style, qreal ratio) {
    MarkerPixels m;
    // The size is the diameter of the fill, and the outline is added outside it: size 5 with an
    // outline of 1 covers 5 + 2 = 7 pixels at ratio 1. Both are scaled to device pixels and stay
    // at least one pixel wide.
    const int d = std::max(1, static_cast<int>(std::lround(style.size * ratio)));
    const bool outlined = qAlpha(style.outline) != 0;
    const int border = outlined ? std::max(1, static_cast<int>(std::lround(style.outlineWidth * ratio))) : 0;
    const int total = d + 2 * border;
    const double r = total / 2.0, inner = d / 2.0;
    for (int dy = 0; dy < total; ++dy)
        for (int dx = 0; dx < total; ++dx) {
            // Measured from the pixel's centre to the marker's centre, so odd and even sizes both
            // come out symmetrical. For a plain circle of size 5 the limit is 2.5 * 2.5 + 0.5 =
            // 6.75: the corner pixel at (-2, -2) has 8 and is left out, its neighbour at (-1, -2)
            // has 5 and is drawn.
            const double cx = dx + 0.5 - r, cy = dy + 0.5 - r;
            const bool inShape = style.square || cx * cx + cy * cy <= r * r + 0.5;
            if (!inShape) continue;
            const bool inFill =
                style.square ? std::abs(cx) < inner && std::abs(cy) < inner : cx * cx + cy * cy <= inner * inner + 0.5;
            // An unfilled style leaves its inner pixels out altogether, so whatever was drawn
            // before shows through the ring.
            if (inFill && !style.filled) continue;
            (inFill ? m.fill : m.outline).emplace_back(dx, dy);
        }
    // With 7 pixels half is 3, the shift from the point's pixel to the marker's top-left one, and
    // the largest offset is 6.
    m.half = total / 2;
    m.extent = total - 1;
    return m;
}

}  // namespace

QRgb ScatterMapWidget::defaultColor(double value, double low, double high) {
    if (std::isnan(value)) return qRgb(160, 160, 160);
    // With an empty range the division would fail, so every value takes the middle, yellow.
    // Otherwise 30 within 0 to 40 gives t 0.75 and the colour (255, 128, 0). Values outside the
    // range take the colour of the nearer end.
    double t = high == low ? 0.5 : (value - low) / (high - low);
    t = std::clamp(t, 0.0, 1.0);
    auto c = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
    // Blue to yellow over the lower half, yellow to red over the upper half.
    if (t < 0.5) return qRgb(c(2 * t), c(2 * t), c(1 - 2 * t));
    return qRgb(255, c(2 - 2 * t), 0);
}

ScatterMapWidget::ScatterMapWidget(QWidget* parent) : QWidget(parent) {
    // paintEvent lays an opaque picture over the widget, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Leaves 40 by 40 pixels of plot with the least margins. Wide labels or the legend can take
    // some of that, which is why plotRect has its own lower limit.
    setMinimumSize(kMarginLeft + kMarginRight + 40, kMarginTop + kMarginBottom + 40);
}

void ScatterMapWidget::setPoints(std::vector<double> x, std::vector<double> y, std::vector<float> values,
                                 std::vector<int> rows) {
    // The shorter coordinate list sets the number of points. Missing values become NaN, while a
    // row list of another length is dropped as a whole, after which rowAt answers with point
    // indices.
    const std::size_t n = std::min(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    if (!values.empty()) values.resize(n, std::numeric_limits<float>::quiet_NaN());
    if (!rows.empty() && rows.size() != n) rows.clear();
    x_ = std::move(x);
    y_ = std::move(y);
    values_ = std::move(values);
    rows_ = std::move(rows);
    // The styles belonged to the previous points. Every new point starts in style 0, so
    // setPointStyles has to come after setPoints. Marked points are kept.
    styleOf_.clear();

    // The extent of the points with a position, found in blocks on the pool's threads.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // An inside-out range: the first point replaces all four bounds, and xmin above xmax marks a
    // block without a usable point.
    const Range none{kInf, -kInf, kInf, -kInf};
    const auto widen = [](Range& r, double px, double py) {
        r.xmin = std::min<double>(r.xmin, px);
        r.xmax = std::max<double>(r.xmax, px);
        r.ymin = std::min<double>(r.ymin, py);
        r.ymax = std::max<double>(r.ymax, py);
    };
    // One slot per block, rounded up: 70000 points need 3. Each block writes its own slot, so no
    // lock is needed, and the slots are merged after the pool has finished.
    std::vector<Range> ofBlock((n + kPixelBlock - 1) / kPixelBlock, none);
    ThreadPool::shared().parallelFor(n, kPixelBlock, [&](std::size_t begin, std::size_t end) {
        Range r = none;
        for (std::size_t i = begin; i < end; ++i)
            if (finite(x_[i]) && finite(y_[i])) widen(r, x_[i], y_[i]);
        ofBlock[begin / kPixelBlock] = r;
    });
    Range b = none;
    for (const Range& r : ofBlock)
        if (r.xmin <= r.xmax) {
            widen(b, r.xmin, r.ymin);
            widen(b, r.xmax, r.ymax);
        }
    if (b.xmin > b.xmax) b = Range{};
    // A single point or a straight line still needs an extent to map onto.
    if (b.xmax - b.xmin <= 0) b.xmin -= 0.5, b.xmax += 0.5;
    if (b.ymax - b.ymin <= 0) b.ymin -= 0.5, b.ymax += 0.5;
    // Keep the outermost points clear of the frame.
    const double padX = (b.xmax - b.xmin) * 0.02, padY = (b.ymax - b.ymin) * 0.02;
    // An extent of 0 to 100 becomes -2 to 102. The view is set to the same range, so new points
    // also end any zoom.
    bounds_ = Range{b.xmin - padX, b.xmax + padX, b.ymin - padY, b.ymax + padY};
    view_ = bounds_;
    recolor();
}

void ScatterMapWidget::clear() {
    // setPoints leaves the marked points alone, so they are emptied here, before its invalidate.
    markedX_.clear();
    markedY_.clear();
    setPoints({}, {}, {}, {});
}

void ScatterMapWidget::setValueRange(double low, double high) {
    if (low == low_ && high == high_) return;  // the colours stand
    low_ = low;
    high_ = high;
    recolor();
}

void ScatterMapWidget::setColorMap(ColorMap map) {
    // The map is called on the pool's threads for the points and on the drawing thread for the
    // legend, so it must be callable from several threads at once. An empty map selects
    // defaultColor.
    colorMap_ = std::move(map);
    recolor();
}

void ScatterMapWidget::setPointSize(int pixels) {
    styles_[0].size = std::max(1, pixels);
    invalidate();
}

void ScatterMapWidget::setPointStyles(std::vector<std::uint8_t> styleOfPoint) {
    // A short list is filled up with style 0 and a long one cut; an empty list stands for style 0
    // throughout. Indices past the last style are lowered to it, because pointShown, rowAt and
    // drawMarkers use them without a check.
    if (!styleOfPoint.empty()) styleOfPoint.resize(x_.size(), 0);
    for (std::uint8_t& s : styleOfPoint) s = std::min<std::uint8_t>(s, kMarkerStyles - 1);
    styleOf_ = std::move(styleOfPoint);
    invalidate();
}

void ScatterMapWidget::setMarkerStyle(int index, const MarkerStyle& style) {
    if (index < 0 || index >= kMarkerStyles) return;
    styles_[index] = style;
    styles_[index].size = std::max(1, style.size);
    invalidate();
}

void ScatterMapWidget::setMarkedPoints(std::vector<double> x, std::vector<double> y, const MarkerStyle& style) {
    const std::size_t n = std::min(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    markedX_ = std::move(x);
    markedY_ = std::move(y);
    markedStyle_ = style;
    markedStyle_.size = std::max(1, style.size);
    invalidate();
}

void ScatterMapWidget::setOverlayPainter(OverlayPainter painter) {
    overlay_ = std::move(painter);
    // The overlay is painted over the cached picture and is not part of it, so a repaint is
    // enough.
    update();
}

void ScatterMapWidget::setLabelDecimals(LabelDecimals decimals) {
    labelDecimals_ = std::move(decimals);
    invalidate();
}

bool ScatterMapWidget::pointShown(std::size_t i) const {
    return finite(x_[i]) && finite(y_[i]) && styles_[styleOf_.empty() ? 0 : styleOf_[i]].visible;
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
    // Blocks of points are coloured on the pool's threads: the colour map is a pure function.
    ThreadPool::shared().parallelFor(x_.size(), kColorBlock, [this](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            QRgb c = qRgb(0, 0, 255);
            if (!values_.empty())
                c = colorMap_ ? colorMap_(values_[i], low_, high_) : defaultColor(values_[i], low_, high_);
            // The colours are written straight into a Format_RGB32 image, whose top byte has to be
            // 0xff, whatever alpha the colour map returned.
            colors_[i] = c | 0xff000000u;
        }
    });
    invalidate();
}

void ScatterMapWidget::invalidate() {
    cacheValid_ = false;
    // The margin depends on the labels and so on the view, the font and the decimals. -1 makes
    // leftMargin measure it again.
    leftMargin_ = -1;
    update();
}

QRectF ScatterMapWidget::dataBounds() const {
    return QRectF(bounds_.xmin, bounds_.ymin, bounds_.xmax - bounds_.xmin, bounds_.ymax - bounds_.ymin);
}

QRectF ScatterMapWidget::viewRange() const {
    // The rectangle's top holds ymin, the reverse of the screen. rangeOf reads it the same way, so
    // a range obtained here can be passed back to zoomTo.
    return QRectF(view_.xmin, view_.ymin, view_.xmax - view_.xmin, view_.ymax - view_.ymin);
}

ScatterMapWidget::Range ScatterMapWidget::rangeOf(const QRectF& r) const {
    // A drag arrives with its larger y value first, since values grow upwards; normalized sorts
    // the sides so that top is the smaller one and becomes ymin.
    const QRectF n = r.normalized();
    return Range{n.left(), n.right(), n.top(), n.bottom()};
}

void ScatterMapWidget::zoomTo(const QRectF& range) {
    const Range r = rangeOf(range);
    // The negated comparisons refuse NaN bounds along with empty ranges; the view then stays as it
    // was. The mappings divide by these extents.
    if (!(r.xmax > r.xmin) || !(r.ymax > r.ymin)) return;
    view_ = r;
    invalidate();
}

void ScatterMapWidget::resetZoom() {
    view_ = bounds_;
    invalidate();
}

int ScatterMapWidget::labelDecimals(double range, double step) const {
    if (labelDecimals_) return std::clamp(labelDecimals_(range), 0, 15);
    // A step of 0.05 has a logarithm of about -1.3, whose floor of -2 gives 2 decimals; a step of
    // 20 gives -1, raised to 0.
    return std::max(0, static_cast<int>(-std::floor(std::log10(step))));
}

int ScatterMapWidget::leftMargin() const {
    // Kept between calls because each toPixel and toValue asks for the plot rectangle. The
    // measurement below uses view_ alone: going through plotRect would call back into this method.
    if (leftMargin_ >= 0) return leftMargin_;
    const QFontMetrics fm = fontMetrics();
    const double step = tickStep(view_.ymax - view_.ymin);
    int widest = 0;
    for (const Tick& t : ticksOver(view_.ymin, view_.ymax, labelDecimals(view_.ymax - view_.ymin, step), step))
        widest = std::max(widest, fm.horizontalAdvance(t.label));
    // Title, gap, labels, gap, tick.
    const int needed = 2 + (yTitle_.isEmpty() ? 0 : fm.height() + 4) + widest + 6 + 4;
    leftMargin_ = std::max(kMarginLeft, needed);
    return leftMargin_;
}

bool ScatterMapWidget::legendShown() const { return legend_ && !values_.empty(); }

void ScatterMapWidget::setColorLegend(bool shown) {
    legend_ = shown;
    invalidate();
}

QString ScatterMapWidget::valueLabel(double value) const {
    // An empty value range counts as 1, since tickStep needs a positive range. The step is then
    // 0.2, giving one decimal unless the caller's function decides otherwise.
    const double range = high_ != low_ ? std::abs(high_ - low_) : 1.0;
    return QString::number(value, 'f', labelDecimals(range, tickStep(range)));
}

int ScatterMapWidget::rightMargin() const {
    if (!legendShown()) return kMarginRight;
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const double v : {low_, (low_ + high_) / 2, high_})
        widest = std::max(widest, fm.horizontalAdvance(valueLabel(v)));
    // The gap of 4 after the bar matches the text position bar.right() + 5 in drawLegend; the two
    // must change together.
    return kLegendGap + kLegendBar + 4 + widest + 6;
}

QRect ScatterMapWidget::plotRect() const {
    const int left = leftMargin();
    // Both sides are at least one pixel even in a tiny window, because the mappings divide by
    // them.
    return QRect(left, kMarginTop, std::max(1, width() - left - rightMargin()),
                 std::max(1, height() - kMarginTop - kMarginBottom));
}

QRect ScatterMapWidget::legendRect() const {
    if (!legendShown()) return {};
    const QRect plot = plotRect();
    return QRect(plot.right() + 1 + kLegendGap, plot.top(), kLegendBar, plot.height());
}

// The colours from high (top) to low (bottom) in the colour map the points use, with the bounds
// and the middle labelled beside them.
void ScatterMapWidget::drawLegend(QPainter& painter) const {
    const QRect bar = legendRect();
    if (bar.isEmpty()) return;
    for (int y = 0; y < bar.height(); ++y) {
        // The top row gets t 1 and the bottom row 0: in a bar of 101 rows, row 25 gives 1 - 25 /
        // 100 = 0.75. A bar of a single row shows the middle colour.
        const double t = bar.height() > 1 ? 1.0 - static_cast<double>(y) / (bar.height() - 1) : 0.5;
        const double v = low_ + t * (high_ - low_);
        const QRgb c = colorMap_ ? colorMap_(v, low_, high_) : defaultColor(v, low_, high_);
        painter.setPen(QColor::fromRgb(c | 0xff000000u));
        painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const QFontMetrics fm = painter.fontMetrics();
    const std::pair<double, int> marks[] = {
        {high_, bar.top()}, {(low_ + high_) / 2, bar.center().y()}, {low_, bar.bottom()}};
    for (const auto& [value, y] : marks) {
        painter.drawLine(bar.right() + 1, y, bar.right() + 3, y);
        painter.drawText(bar.right() + 5, y + fm.ascent() / 2 - 1, valueLabel(value));
    }
}

QPointF ScatterMapWidget::toValue(const QPointF& pixel) const {
    const QRect p = plotRect();
    // Pixel rows grow downwards and values upwards, so y counts down from ymax: with a view of 0
    // to 100 on a plot 200 pixels high, 50 pixels below the top is 100 - 50 * 100 / 200 = 75.
    // toPixel is the inverse.
    return QPointF(view_.xmin + (pixel.x() - p.left()) * (view_.xmax - view_.xmin) / p.width(),
                   view_.ymax - (pixel.y() - p.top()) * (view_.ymax - view_.ymin) / p.height());
}

QPointF ScatterMapWidget::toPixel(double x, double y) const {
    const QRect p = plotRect();
    return QPointF(p.left() + (x - view_.xmin) / (view_.xmax - view_.xmin) * p.width(),
                   p.top() + (view_.ymax - y) / (view_.ymax - view_.ymin) * p.height());
}

int ScatterMapWidget::rowAt(const QPoint& pixel) const {
    const QRect plot = plotRect();
    if (!plot.contains(pixel)) return -1;
    // In pixels from the click's centre: x' = (x - cx) * sx, y' = (cy - y) * sy.
    const double sx = plot.width() / (view_.xmax - view_.xmin), sy = plot.height() / (view_.ymax - view_.ymin);
    // The half aims at the centre of the clicked pixel instead of its corner.
    const double cx = view_.xmin + (pixel.x() + 0.5 - plot.left()) / sx;
    const double cy = view_.ymax - (pixel.y() + 0.5 - plot.top()) / sy;
    long found = -1;
    double best = 0;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (!pointShown(i)) continue;
        const MarkerStyle& style = styles_[styleOf_.empty() ? 0 : styleOf_[i]];
        // Small markers can be hit from 4 pixels away; a marker of size 10 reaches 10 / 2 + 2 = 7.
        const double reach = std::max(4.0, style.size / 2.0 + 2.0);
        const double dx = (x_[i] - cx) * sx, dy = (cy - y_[i]) * sy;
        const double d = dx * dx + dy * dy;
        // At equal distance the later point wins, which is also the one drawn on top.
        if (d <= reach * reach && (found < 0 || d <= best)) {
            best = d;
            found = static_cast<long>(i);
        }
    }
    if (found < 0) return -1;
    return rows_.empty() ? static_cast<int>(found) : rows_[static_cast<std::size_t>(found)];
}

void ScatterMapWidget::drawPoints(QImage& target, qreal ratio) const {
    // Points first, marked points after them, so the marks lie on top. Passing no colours makes
    // drawMarkers use the marked style's outline colour for the fill as well.
    drawMarkers(target, ratio, x_, y_, styles_, styleOf_.empty() ? nullptr : styleOf_.data(), colors_.data());
    if (markedStyle_.visible) drawMarkers(target, ratio, markedX_, markedY_, &markedStyle_, nullptr, nullptr);
}

// Points in their styles (styleOf: per point, or all the first style) and colours (none: the
// style's outline colour, for rings). Bands of the picture's rows are drawn side by side on the
// pool's threads: each band draws the points whose markers reach into it, in the points' order,
// so every pixel ends as the last point over it left it, as drawing all points one after the
// other does. The points are sorted into the bands in blocks first, in order.
void ScatterMapWidget::drawMarkers(QImage& target, qreal ratio, std::span<const double> x, std::span<const double> y,
                                   const MarkerStyle* styles, const std::uint8_t* styleOf, const QRgb* colors) const {
    const QRect plot = plotRect();
    const int left = static_cast<int>(plot.left() * ratio), top = static_cast<int>(plot.top() * ratio);
    // Device pixels, with right and bottom inclusive: a plot from 64 to 463 at ratio 1.5 runs from
    // 96 to 464 * 1.5 - 1 = 695.
    const int right = static_cast<int>((plot.right() + 1) * ratio) - 1;
    const int bottom = static_cast<int>((plot.bottom() + 1) * ratio) - 1;
    if (bottom < top || right < left) return;

    const int styleCount = styleOf ? kMarkerStyles : 1;
    MarkerPixels markers[kMarkerStyles];
    for (int s = 0; s < styleCount; ++s) markers[s] = markerPixels(styles[s], ratio);

    const double sx = plot.width() * ratio / (view_.xmax - view_.xmin);
    const double sy = plot.height() * ratio / (view_.ymax - view_.ymin);
    const std::size_t n = std::min(x.size(), y.size());
    // Rounded up for a partial last band: 48 rows give 47 / 16 + 1 = 3 bands, 49 rows give 4.
    const int bands = (bottom - top) / kBandRows + 1;
    const auto bandCount = static_cast<std::size_t>(bands);
    const std::size_t blocks = (n + kPixelBlock - 1) / kPixelBlock;

    // The top-left pixel of each point's marker, or kNotDrawn for a point outside the plot,
    // hidden or without a position; the bands its marker spans.
    constexpr int kNotDrawn = std::numeric_limits<int>::min();
    struct Corner {
        int x, y;
    };
    // Written by the blocks before it is read: left uninitialised, so the window's thread does not
    // clear it first.
    const std::unique_ptr<Corner[]> corner(new Corner[n]);
    // Rows above or below the plot count towards the first or last band, so a marker hanging over
    // the edge still has its visible part drawn.
    const auto bandOf = [&](int row) { return std::clamp((std::max(row, top) - top) / kBandRows, 0, bands - 1); };
    const auto bandsOf = [&](std::size_t i) {
        // A marker starting 14 rows below the top with an extent of 6 ends at row 20, so it
        // belongs to bands 0 and 1 and is listed in both.
        const int extent = markers[styleOf ? styleOf[i] : 0].extent;
        return std::pair{bandOf(corner[i].y), bandOf(corner[i].y + extent)};
    };
    // Per block and band, how many of the block's points go into the band.
    std::vector<std::size_t> place(blocks * bandCount, 0);
    ThreadPool::shared().parallelFor(n, kPixelBlock, [&](std::size_t begin, std::size_t end) {
        std::size_t* count = &place[begin / kPixelBlock * bandCount];
        for (std::size_t i = begin; i < end; ++i) {
            corner[i] = {kNotDrawn, kNotDrawn};
            const int s = styleOf ? styleOf[i] : 0;
            if (!finite(x[i]) || !finite(y[i]) || !styles[s].visible) continue;
            const MarkerPixels& m = markers[s];
            const double px = left + (x[i] - view_.xmin) * sx;
            const double py = top + (view_.ymax - y[i]) * sy;
            const int reach = 2 * m.half + 1;
            // A point just outside the plot stays in, as its marker may reach over the edge.
            // Dropping the distant ones also keeps the values cast to int below within range when
            // the view is zoomed far in.
            if (px < left - reach || px > right + reach || py < top - reach || py > bottom + reach) continue;
            corner[i] = {floorToInt(px) - m.half, floorToInt(py) - m.half};
            const auto [first, last] = bandsOf(i);
            for (int k = first; k <= last; ++k) ++count[k];
        }
    });
    // Each band's points lie together, band after band; within a band, block after block.
    std::vector<std::size_t> bandStart(bandCount + 1, 0);
    for (std::size_t k = 0; k < bandCount; ++k) {
        // Turns the counts into write positions in place. With counts 3 and 1 in block 0 and 2 and
        // 4 in block 1, band 0 has its blocks start at 0 and 3, band 1 at 5 and 6, and the total
        // is 10.
        std::size_t at = bandStart[k];
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t count = place[b * bandCount + k];
            place[b * bandCount + k] = at;
            at += count;
        }
        bandStart[k + 1] = at;
    }
    const std::unique_ptr<std::uint32_t[]> inBand(new std::uint32_t[bandStart[bandCount]]);
    ThreadPool::shared().parallelFor(n, kPixelBlock, [&](std::size_t begin, std::size_t end) {
        // This pass must split the points as the counting pass did, with the same n and block
        // size, and find the same bands; otherwise the slots would not match their counts. Each
        // block fills its own slots in rising order, which keeps the points' order without a lock.
        std::size_t* next = &place[begin / kPixelBlock * bandCount];
        for (std::size_t i = begin; i < end; ++i) {
            if (corner[i].y == kNotDrawn) continue;
            const auto [first, last] = bandsOf(i);
            for (int k = first; k <= last; ++k) inBand[next[k]++] = static_cast<std::uint32_t>(i);
        }
    });

    const auto stride = static_cast<std::size_t>(target.bytesPerLine() / 4);
    // bits() first copies the pixels of an image that is shared, so it is called once, before the
    // pool's threads start writing.
    QRgb* const bits = reinterpret_cast<QRgb*>(target.bits());
    ThreadPool::shared().parallelFor(bandCount, 1, [&](std::size_t firstBand, std::size_t endBand) {
        const int bandTop = top + static_cast<int>(firstBand) * kBandRows;
        // A band writes no row outside its own, so threads never meet on a pixel. The last band
        // may be shorter than kBandRows.
        const int bandBottom = std::min(bottom, top + static_cast<int>(endBand) * kBandRows - 1);
        const auto put = [&](int px, int py, QRgb c) {
            if (px < left || px > right || py < bandTop || py > bandBottom) return;
            bits[static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px)] = c;
        };
        const auto paint = [&](std::span<const QPoint> pixels, QPoint at, QRgb c, bool inside) {
            if (!inside) {
                for (const QPoint& o : pixels) put(at.x() + o.x(), at.y() + o.y(), c);
                return;
            }
            QRgb* const corner0 = bits + static_cast<std::size_t>(at.y()) * stride + static_cast<std::size_t>(at.x());
            for (const QPoint& o : pixels)
                corner0[static_cast<std::ptrdiff_t>(o.y()) * static_cast<std::ptrdiff_t>(stride) + o.x()] = c;
        };
        for (std::size_t j = bandStart[firstBand]; j < bandStart[endBand]; ++j) {
            const std::uint32_t i = inBand[j];
            const QPoint at(corner[i].x, corner[i].y);
            const int s = styleOf ? styleOf[i] : 0;
            const MarkerPixels& m = markers[s];
            const QRgb outline = styles[s].outline | 0xff000000u;
            const QRgb c = colors ? colors[i] : outline;
            // A marker wholly inside the band and the plot is drawn without a test per pixel.
            const bool inside =
                at.x() >= left && at.x() + m.extent <= right && at.y() >= bandTop && at.y() + m.extent <= bandBottom;
            paint(m.fill, at, c, inside);
            paint(m.outline, at, outline, inside);
        }
    });
}

void ScatterMapWidget::drawAxes(QPainter& painter) const {
    const QRect plot = plotRect();
    const QFontMetrics fm = painter.fontMetrics();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size; the -1 keeps the
    // frame on the plot's outermost pixels.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    const double xStep = tickStep(view_.xmax - view_.xmin), yStep = tickStep(view_.ymax - view_.ymin);
    for (const Tick& t : ticksOver(view_.xmin, view_.xmax, labelDecimals(view_.xmax - view_.xmin, xStep), xStep)) {
        const int x = static_cast<int>(std::lround(toPixel(t.value, view_.ymin).x()));
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        painter.drawText(x - fm.horizontalAdvance(t.label) / 2, plot.bottom() + 6 + fm.ascent(), t.label);
    }
    // The same step and decimals as in leftMargin, so the labels fit the room it reserved.
    for (const Tick& t : ticksOver(view_.ymin, view_.ymax, labelDecimals(view_.ymax - view_.ymin, yStep), yStep)) {
        const int y = static_cast<int>(std::lround(toPixel(view_.xmin, t.value).y()));
        painter.drawLine(plot.left() - 4, y, plot.left(), y);
        painter.drawText(plot.left() - 6 - fm.horizontalAdvance(t.label), y + fm.ascent() / 2, t.label);
    }

    drawLegend(painter);
    if (!title_.isEmpty()) {
        const QRect room(kTitleInset, 0, std::max(1, width() - 2 * kTitleInset), kMarginTop);
        painter.drawText(room, Qt::AlignCenter, fm.elidedText(title_, Qt::ElideRight, room.width()));
    }
    if (!xTitle_.isEmpty())
        painter.drawText(QRect(plot.left(), height() - fm.height() - 2, plot.width(), fm.height()), Qt::AlignCenter,
                         xTitle_);
    if (!yTitle_.isEmpty()) {
        painter.save();
        // After the turn the painter's x runs up the widget and its y to the right, so a rectangle
        // from minus half the plot's height centres the title on the plot.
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
    // drawPoints has written raw device pixels. With the ratio set, the painter for the axes works
    // in logical coordinates like plotRect.
    cache_.setDevicePixelRatio(ratio);
    QPainter painter(&cache_);
    // A painter on an image does not take up the widget's font by itself, and the margins were
    // measured with that font.
    painter.setFont(font());
    drawAxes(painter);
    cacheValid_ = true;
}

QImage ScatterMapWidget::image() {
    if (!cacheValid_) render();
    if (!overlay_) return cache_;
    // The overlay goes onto a copy: the painter detaches it, so the cached picture stays free of
    // the overlay and can serve later paints.
    QImage picture = cache_;
    QPainter painter(&picture);
    painter.setClipRect(plotRect());
    overlay_(painter);
    return picture;
}

void ScatterMapWidget::copyToClipboard() { QGuiApplication::clipboard()->setImage(image()); }

void ScatterMapWidget::paintEvent(QPaintEvent*) {
    if (!cacheValid_) render();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), cache_);
    // Runs on every repaint, including each move of a zoom drag, whereas the points come from the
    // cache.
    if (overlay_) {
        painter.save();
        painter.setClipRect(plotRect());
        overlay_(painter);
        painter.restore();
    }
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
    // A movement of (2, 1) has length 3 and is still a click; (2, 2) has 4 and counts as a drag.
    if ((end - dragStart_).manhattanLength() <= kClickSlop) {
        update();
        // One click can reach both callbacks, first with its position in values, then with the row
        // hit. rowAt runs after the first callback and therefore sees points or a zoom which that
        // callback has changed.
        if (onClick_ && plotRect().contains(dragStart_)) onClick_(toValue(QPointF(dragStart_)), event->modifiers());
        const int row = rowAt(dragStart_);
        if (row >= 0 && onPointClick_) onPointClick_(row, event->modifiers());
        return;
    }
    const QRect plot = plotRect();
    // Cut to the plot, so dragging beyond the frame does not zoom out past the current view. A
    // band of 3 pixels or less in either direction only has its rectangle erased.
    const QRect band = QRect(dragStart_, end).normalized().intersected(plot);
    if (band.width() > kClickSlop && band.height() > kClickSlop) {
        // bottomRight is the last pixel inside a QRect, so one more reaches its far edge; a band
        // over the whole plot then gives back the current view.
        zoomTo(QRectF(toValue(QPointF(band.topLeft())), toValue(QPointF(band.bottomRight() + QPoint(1, 1)))));
    } else {
        update();
    }
}

}  // namespace velkor
