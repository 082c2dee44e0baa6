#pragma once
// TForm_ViewSimpleSpectrum, "Spectrum viewer": a chart of 300-element energy spectra, one main
// spectrum as points and any number of further ones as coloured lines with a legend.

#include <QColor>
#include <string>

#include "core/spectra/spectrum_types.h"
#include "shell/ui/base_form.h"

class QChart;
class QLineSeries;
class QScatterSeries;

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

    ChartView* view_;
    QChart* chart_;
    QScatterSeries* Series_C;
    QLineSeries* Series_E;
    bool log_ = true;
    double yMin_ = 1000, yMax_ = 10000;
};

}  // namespace velkor
