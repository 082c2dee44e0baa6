/*
 * Draws one main spectrum as points and further ones as lines, on a count-rate axis that switches
 * between logarithmic and linear. The spectra themselves are kept in main_ and lines_, because the
 * drawn points depend on the axis and are rebuilt from them at each switch. ViewEnergySpectrum
 * sets the main spectrum and the y range; added lines are drawn within that range and do not
 * change it.
 */
#include "processing/ui/view_simple_spectrum.h"

#include <QAbstractAxis>
#include <QChart>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenu>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "platform/chart_helpers.h"
#include "processing/spectrum_display.h"

namespace velkor {

namespace {

// 300 elements of 10 keV fill the energy axis of 0 to 3000.
constexpr double kKeVPerElement = 10.0;

}  // namespace

TForm_ViewSimpleSpectrum::TForm_ViewSimpleSpectrum(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_ViewSimpleSpectrum", parent) {
    setWindowTitle("Spectrum viewer");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(760, 480);
    view_ = new ChartView;
    view_->setObjectName("Chart_C");
    chart_ = view_->chart();
    chart_->setTitle("Cosmic spectrum");
    Series_C = addPointSeries(*chart_, "Data", 5.0);
    Series_E = addLineSeries(*chart_, "Extra");
    setValueAxis(*chart_, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000)->setLabelFormat("%d");
    setYRange(yMin_, yMax_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction("Copy to clipboard", [this] { view_->copyToClipboard(); });
        menu.addAction("Toggle log/linear y-axis", [this] { toggleLogAxis(); });
        menu.addAction("Y-axis labels on/off", [this] { toggleYLabels(); });
        menu.exec(view_->mapToGlobal(at));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

// Keeps min even though the linear axis starts at 0, so that toggling back restores it: 1000 to
// 10000 becomes 0 to 10000 and then 1000 to 10000 again.
void TForm_ViewSimpleSpectrum::setYRange(double min, double max) {
    yMin_ = min;
    yMax_ = max;
    // The log axis labels its decades in the shortest form ("0.001", "0.01", "1000"): a format of
    // one decimal, as the chart was once designed, would show 0.01 and 0.001 both as "0.0", and
    // count rates of stored background spectra lie below 1.
    if (log_) setLogAxis(*chart_, Qt::AlignLeft, "Count rate (cps)", min, max);
    else setValueAxis(*chart_, Qt::AlignLeft, "Count rate (cps)", 0, max);
}

void TForm_ViewSimpleSpectrum::showSpectrum(QXYSeries& series, const TEnergySpectrum& spectrum) const {
    QList<QPointF> points;
    for (const ChartPoint& p : simpleViewPoints(spectrum, 0.0, kKeVPerElement, log_)) points.append(QPointF(p.x, p.y));
    series.replace(points);
}

void TForm_ViewSimpleSpectrum::ViewEnergySpectrum(const TEnergySpectrum& spectrum, const std::string& caption,
                                                  int scale) {
    chart_->setTitle(QString::fromStdString(caption));
    main_ = spectrum;
    showSpectrum(*Series_C, main_);
    const std::vector<double> values(spectrum.begin(), spectrum.end());
    const AxisRange r = simpleViewYRange(values, scale);
    setYRange(r.min, r.max);
    show();
}

void TForm_ViewSimpleSpectrum::AddPlot(const TEnergySpectrum& spectrum, const QColor& color,
                                       const std::string& legendName) {
    QLineSeries* line = addLineSeries(*chart_, QString::fromStdString(legendName), color, 2.0);
    // The copy is what toggleLogAxis redraws from; points left out on the logarithmic axis could
    // not be recovered from the series.
    lines_.emplace_back(line, spectrum);
    showSpectrum(*line, spectrum);
}

void TForm_ViewSimpleSpectrum::clearAddedPlots() {
    // series() returns its own list, so removing from the chart does not disturb the loop.
    // removeSeries hands the series back to the caller, hence the delete.
    for (QAbstractSeries* s : chart_->series())
        if (s != Series_C) {
            chart_->removeSeries(s);
            delete s;
        }
    // Series_E was among the deleted lines; null makes ViewExtraSpectrum create a new one. lines_
    // must be emptied too, or the next toggle would write to deleted series.
    Series_E = nullptr;
    lines_.clear();
}

// Rescales to the main spectrum alone; added lines are not considered and no points are redrawn.
void TForm_ViewSimpleSpectrum::autoScaleYaxis(float range) {
    // From the spectrum's values, not from the points drawn.
    const std::vector<double> values(main_.begin(), main_.end());
    const AxisRange r = simpleViewYRange(values, range);
    setYRange(r.min, r.max);
}

void TForm_ViewSimpleSpectrum::ViewExtraSpectrum(const TEnergySpectrum& spectrum) {
    if (!Series_E) Series_E = addLineSeries(*chart_, "Extra");
    // The series made in the constructor has no entry in lines_ until the first call; later calls
    // replace its spectrum, so it is listed once.
    auto line = std::find_if(lines_.begin(), lines_.end(), [this](const auto& l) { return l.first == Series_E; });
    if (line == lines_.end()) line = lines_.emplace(lines_.end(), Series_E, spectrum);
    else line->second = spectrum;
    showSpectrum(*Series_E, spectrum);
}

void TForm_ViewSimpleSpectrum::showLegend(bool visible) { chart_->legend()->setVisible(visible); }

void TForm_ViewSimpleSpectrum::toggleLogAxis() {
    // Flipped first, since showSpectrum and setYRange both read it.
    log_ = !log_;
    // The points first: a logarithmic axis is never given a point it cannot show.
    showSpectrum(*Series_C, main_);
    for (const auto& [series, spectrum] : lines_) showSpectrum(*series, spectrum);
    setYRange(yMin_, yMax_);
}

void TForm_ViewSimpleSpectrum::toggleYLabels() {
    for (QAbstractAxis* axis : chart_->axes(Qt::Vertical)) axis->setLabelsVisible(!axis->labelsVisible());
}

}  // namespace velkor
