/*
 * Builds Qt Charts series and axes, and keeps their data drawable on logarithmic axes. The series
 * makers end in addSeries and the axis makers in placeAxis, so either can come first: a new series
 * picks up the axes present, a new axis the series present. Values of zero or below are raised
 * when points are set and again when a logarithmic axis is placed. Whether legend clicks toggle
 * series is remembered in a property of the chart, which addSeries reads.
 */
#include "platform/chart_helpers.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace velkor {
namespace {

constexpr const char* kLegendTogglesProperty = "velkorLegendToggles";

void attachToChartAxes(QChart& chart, QAbstractSeries& series) {
    for (QAbstractAxis* axis : chart.axes()) series.attachAxis(axis);
}

template <class Series>
Series* addSeries(QChart& chart, Series* series, const QString& title) {
    series->setName(title);
    chart.addSeries(series);
    // The axes can be attached only once the series is in the chart, and the legend markers that
    // the toggles need exist only from then on too.
    attachToChartAxes(chart, *series);
    if (chart.property(kLegendTogglesProperty).toBool()) enableLegendToggles(chart);
    return series;
}

// The first value a logarithmic axis of the series on that orientation can show, or 0 if none.
qreal logFloor(QAbstractSeries& series, Qt::Orientation orientation) {
    for (QAbstractAxis* axis : series.attachedAxes()) {
        if (axis->orientation() != orientation || axis->type() != QAbstractAxis::AxisTypeLogValue) continue;
        const qreal min = static_cast<const QLogValueAxis*>(axis)->min();
        // One decade under the axis: a minimum of 1 gives 0.1. The result stays above 0 even for a
        // minimum that is not, because callers take 0 to mean no logarithmic axis.
        return min > 0 ? min / 10.0 : 1e-30;
    }
    return 0.0;
}

void fitPointsToLogAxes(QXYSeries& series, QList<QPointF>& points) {
    const qreal floorX = logFloor(series, Qt::Horizontal);
    const qreal floorY = logFloor(series, Qt::Vertical);
    if (floorX <= 0 && floorY <= 0) return;
    for (QPointF& p : points) {
        // Written as "not greater than 0" so that NaN is raised too.
        if (floorX > 0 && !(p.x() > 0)) p.setX(floorX);
        if (floorY > 0 && !(p.y() > 0)) p.setY(floorY);
    }
}

// Needed when an axis turns logarithmic after the points were set. The raised values overwrite the
// stored ones, so a caller going back to a linear axis must set its points again to show the real
// zeros.
void refitSeriesToLogAxes(QChart& chart) {
    for (QAbstractSeries* series : chart.series()) {
        if (auto* xy = qobject_cast<QXYSeries*>(series)) {
            setSeriesPoints(*xy, xy->points());
        } else if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            for (QLineSeries* line : {area->upperSeries(), area->lowerSeries()}) {
                if (!line) continue;
                QList<QPointF> points = line->points();
                // The boundary lines carry no axes of their own; the area's axes decide.
                const qreal floorY = logFloor(*area, Qt::Vertical);
                if (floorY > 0)
                    for (QPointF& p : points)
                        if (!(p.y() > 0)) p.setY(floorY);
                line->replace(points);
            }
        }
    }
}

void removeAxesAt(QChart& chart, Qt::Alignment side) {
    if (chart.isZoomed()) chart.zoomReset();
    for (QAbstractAxis* axis : chart.axes()) {
        if (axis->alignment() & side) {
            // removeAxis hands ownership back to the caller, hence the delete; the loop walks its
            // own copy of the axis list.
            chart.removeAxis(axis);
            delete axis;
        }
    }
}

template <class Axis>
Axis* placeAxis(QChart& chart, Axis* axis, Qt::Alignment side, const QString& title) {
    removeAxesAt(chart, side);
    axis->setTitleText(title);
    chart.addAxis(axis, side);
    for (QAbstractSeries* series : chart.series()) series->attachAxis(axis);
    return axis;
}

void fadeMarker(QLegendMarker& marker, bool active) {
    const qreal alpha = active ? 1.0 : 0.4;
    QBrush label = marker.labelBrush();
    QColor color = label.color();
    color.setAlphaF(alpha);
    label.setColor(color);
    marker.setLabelBrush(label);
    QBrush brush = marker.brush();
    color = brush.color();
    color.setAlphaF(alpha);
    brush.setColor(color);
    marker.setBrush(brush);
}

}  // namespace

QLineSeries* addLineSeries(QChart& chart, const QString& title, const QColor& color, qreal width) {
    auto* series = new QLineSeries;
    QPen pen = series->pen();
    pen.setWidthF(width);
    if (color.isValid()) pen.setColor(color);
    series->setPen(pen);
    return addSeries(chart, series, title);
}

QScatterSeries* addPointSeries(QChart& chart, const QString& title, qreal markerSize, const QColor& color) {
    auto* series = new QScatterSeries;
    series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    series->setMarkerSize(markerSize);
    series->setPen(Qt::NoPen);
    if (color.isValid()) series->setColor(color);
    return addSeries(chart, series, title);
}

QAreaSeries* addAreaSeries(QChart& chart, const QString& title, const QColor& color) {
    auto* series = new QAreaSeries;
    // Both lines are children of the area and go with it. They are not added to the chart
    // themselves.
    auto* upper = new QLineSeries(series);
    auto* lower = new QLineSeries(series);
    series->setUpperSeries(upper);
    series->setLowerSeries(lower);
    if (color.isValid()) {
        series->setColor(color);
        series->setBorderColor(color);
    }
    return addSeries(chart, series, title);
}

QBarSeries* addBarSeries(QChart& chart, const QString& title, const QColor& color) {
    auto* series = new QBarSeries;
    // The legend of a bar series names its sets, not the series, so the title goes on the set as
    // well.
    auto* set = new QBarSet(title);
    if (color.isValid()) set->setColor(color);
    series->append(set);
    return addSeries(chart, series, title);
}

QValueAxis* setValueAxis(QChart& chart, Qt::Alignment side, const QString& title, qreal min, qreal max) {
    auto* axis = new QValueAxis;
    axis->setRange(min, max);
    return placeAxis(chart, axis, side, title);
}

QLogValueAxis* setLogAxis(QChart& chart, Qt::Alignment side, const QString& title, qreal min, qreal max) {
    auto* axis = new QLogValueAxis;
    axis->setBase(10.0);
    axis->setLabelFormat(QStringLiteral("%g"));
    axis->setRange(min, max);
    placeAxis(chart, axis, side, title);
    // Only now do the series have the logarithmic axis attached, which is where the refit reads
    // its floor.
    refitSeriesToLogAxes(chart);
    return axis;
}

QCategoryAxis* setThinnedBarAxis(QChart& chart, Qt::Alignment side, const QString& title, const QStringList& labels,
                                 int step) {
    auto* axis = new QCategoryAxis;
    // Each category ends at its bar's index, so a label placed on that value sits under the bar.
    // With 5 labels and a step of 2 the axis runs from -0.5 to 4.5 and labels bars 0, 2 and 4; a
    // step below 1 counts as 1. Label texts must differ, as the axis keeps one category per text.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const qsizetype n = labels.size();
    axis->setRange(-0.5, n > 0 ? static_cast<qreal>(n) - 0.5 : 0.5);
    axis->setStartValue(-0.5);
    for (qsizetype i = 0; i < n; i += std::max(1, step)) axis->append(labels[i], static_cast<qreal>(i));
    axis->setGridLineVisible(false);
    return placeAxis(chart, axis, side, title);
}

QBarCategoryAxis* setCategoryAxis(QChart& chart, Qt::Alignment side, const QString& title,
                                  const QStringList& categories) {
    auto* axis = new QBarCategoryAxis;
    axis->append(categories);
    return placeAxis(chart, axis, side, title);
}

void setSeriesPoints(QXYSeries& series, QList<QPointF> points) {
    fitPointsToLogAxes(series, points);
    series.replace(points);
}

// Needs an upper line, as addAreaSeries sets it; the lower one may be missing. On a logarithmic
// axis starting at 1, a baseline of 0 becomes 0.1 and so does a point's zero, which leaves the
// area no height there.
void setAreaPoints(QAreaSeries& series, QList<QPointF> points, qreal baseline) {
    QList<QPointF> lower;
    lower.reserve(points.size());
    const qreal floorY = logFloor(series, Qt::Vertical);
    if (floorY > 0 && !(baseline > 0)) baseline = floorY;
    for (QPointF& p : points) {
        if (floorY > 0 && !(p.y() > 0)) p.setY(floorY);
        lower.append(QPointF(p.x(), baseline));
    }
    series.upperSeries()->replace(points);
    if (series.lowerSeries()) series.lowerSeries()->replace(lower);
}

void setBarValues(QBarSeries& series, const QList<qreal>& values) {
    if (series.barSets().isEmpty()) series.append(new QBarSet(series.name()));
    QBarSet* set = series.barSets().first();
    set->remove(0, set->count());
    set->append(values);
}

QList<QPointF> spectrumPoints(std::span<const float> values, qreal x0, qreal step) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        points.append(QPointF(x0 + static_cast<qreal>(i) * step, values[i]));
    return points;
}

void setSeriesActive(QChart& chart, QAbstractSeries& series, bool active) {
    series.setVisible(active);
    for (QLegendMarker* marker : chart.legend()->markers(&series)) {
        // Hiding a series hides its legend marker with it, so the marker is shown again after
        // setVisible; otherwise nothing would be left to click.
        marker->setVisible(true);
        fadeMarker(*marker, active);
    }
}

void enableLegendToggles(QChart& chart) {
    chart.setProperty(kLegendTogglesProperty, true);
    for (QLegendMarker* marker : chart.legend()->markers()) {
        // This runs again for series added later, so markers already connected are passed over: a
        // second connection would switch the series twice per click.
        if (marker->property(kLegendTogglesProperty).toBool()) continue;
        marker->setProperty(kLegendTogglesProperty, true);
        QObject::connect(marker, &QLegendMarker::clicked, marker, [&chart, marker] {
            if (QAbstractSeries* series = marker->series()) setSeriesActive(chart, *series, !series->isVisible());
        });
    }
}

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart ? chart : new QChart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false);
}

QImage ChartView::image() { return grab().toImage(); }

void ChartView::copyToClipboard() { QGuiApplication::clipboard()->setImage(image()); }

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    // QChartView would zoom out one step on a right click; returning before it is called puts the
    // full reset in its place.
    if (event->button() == Qt::RightButton) {
        if (chart()->isZoomed()) chart()->zoomReset();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

}  // namespace velkor
