#pragma once
// TForm_ViewSimpleSpectrum, "Spectrum viewer": a chart of 300-element energy spectra, one main
// spectrum as points and any number of further ones as coloured lines with a legend. On the
// logarithmic axis elements of 0 and below are not drawn, and the scale follows the spectrum's
// own values.

#include <QColor>
#include <string>
#include <utility>
#include <vector>

#include "core/spectra/spectrum_types.h"
#include "forms/ui/base_form.h"

class QChart;
class QLineSeries;
class QScatterSeries;
class QXYSeries;

namespace velkor {

class ChartView;

class TForm_ViewSimpleSpectrum : public TBaseForm {
public:
    explicit TForm_ViewSimpleSpectrum(TSettings& settings, QWidget* parent = nullptr);

    // The main spectrum, titled caption; the y axis spans its largest value / scale to that value.
    void ViewEnergySpectrum(const TEnergySpectrum& spectrum, const std::string& caption, int scale);
    void AddPlot(const TEnergySpectrum& spectrum, const QColor& color, const std::string& legendName);
    // Leaves only the main spectrum.
    void clearAddedPlots();
    void autoScaleYaxis(float range);
    void ViewExtraSpectrum(const TEnergySpectrum& spectrum);
    void showLegend(bool visible);
    void toggleLogAxis();
    void toggleYLabels();
    ChartView* chartView() const { return view_; }
    QChart* chart() const { return chart_; }

private:
    void setYRange(double min, double max);
    // The series' points from the spectrum, as the y axis can show them.
    void showSpectrum(QXYSeries& series, const TEnergySpectrum& spectrum) const;

    ChartView* view_;
    QChart* chart_;
    QScatterSeries* Series_C;
    QLineSeries* Series_E;
    // The spectra shown, as given: the main one and those of the lines.
    TEnergySpectrum main_{};
    std::vector<std::pair<QXYSeries*, TEnergySpectrum>> lines_;
    bool log_ = true;
    double yMin_ = 1000, yMax_ = 10000;
};

}  // namespace velkor
