#pragma once
// Small helpers over Qt Charts for the spectrum, histogram and eigenvector charts: series and
// axes made and attached in one call, data replaced in bulk, legend toggles, and a chart view
// with rubber-band zoom and copy to the clipboard.

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <span>

class QAbstractSeries;
class QAreaSeries;
class QBarCategoryAxis;
class QCategoryAxis;
class QBarSeries;
class QChart;
class QLineSeries;
class QLogValueAxis;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

namespace velkor {

// New series are added to the chart and attached to the axes it already has; an invalid colour
// keeps the chart theme's colour.
QLineSeries* addLineSeries(QChart& chart, const QString& title, const QColor& color = QColor(), qreal width = 1.0);
QScatterSeries* addPointSeries(QChart& chart, const QString& title, qreal markerSize, const QColor& color = QColor());
QAreaSeries* addAreaSeries(QChart& chart, const QString& title, const QColor& color = QColor());
QBarSeries* addBarSeries(QChart& chart, const QString& title, const QColor& color = QColor());

// Each replaces the axis at that side and attaches every series of the chart to the new one.
QValueAxis* setValueAxis(QChart& chart, Qt::Alignment side, const QString& title, qreal min, qreal max);
QLogValueAxis* setLogAxis(QChart& chart, Qt::Alignment side, const QString& title, qreal min, qreal max);
QBarCategoryAxis* setCategoryAxis(QChart& chart, Qt::Alignment side, const QString& title,
                                  const QStringList& categories);
// An axis over the bars 0 .. labels.size() - 1 of a bar series (each bar at its index) that
// labels only every step-th bar from the first, so that many bars do not squeeze every label
// into "...".
QCategoryAxis* setThinnedBarAxis(QChart& chart, Qt::Alignment side, const QString& title, const QStringList& labels,
                                 int step);

// Replaces the series' points in one step. On a logarithmic axis a value of 0 or below (which
// would make Qt drop the whole series) is put one decade below the axis, so it draws off the
// bottom as counts of zero should.
void setSeriesPoints(QXYSeries& series, QList<QPointF> points);
// The upper line and a flat lower line at baseline (kept positive on a logarithmic axis).
void setAreaPoints(QAreaSeries& series, QList<QPointF> points, qreal baseline = 0.0);
// Replaces the values of the series' (first) bar set.
void setBarValues(QBarSeries& series, const QList<qreal>& values);
// Points (x0 + i * step, values[i]).
QList<QPointF> spectrumPoints(std::span<const float> values, qreal x0, qreal step);

// An inactive series is hidden but stays in the legend, drawn faded.
void setSeriesActive(QChart& chart, QAbstractSeries& series, bool active);
// A click on a legend entry switches its series on or off (also for series added later
// through the helpers above).
void enableLegendToggles(QChart& chart);

class ChartView : public QChartView {
public:
    // Takes ownership of chart; a new empty chart when none is given.
    explicit ChartView(QChart* chart = nullptr, QWidget* parent = nullptr);

    // What the view shows, as an image of its size.
    QImage image();
    void copyToClipboard();

protected:
    // Dragging a rectangle zooms in (QChartView); a right click returns to the full view.
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace velkor
