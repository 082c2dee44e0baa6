#pragma once
// StandardSpectraChart: the standard spectra of a calibration over the 300 elements of the energy
// scale, one line series each, titled with its nuclide name; the count axis is logarithmic and
// spans four decades below the largest value; a click on a legend entry switches its series on
// or off, and a click on a series is reported with the keys held. Further series (fit points,
// markers) may be added to chart() with the helpers of platform/chart_helpers.h.

#include <QColor>
#include <functional>
#include <string>
#include <vector>

#include "base/string_list.h"
#include "core/spectra/spectrum_types.h"
#include "platform/chart_helpers.h"

class QLineSeries;

namespace velkor {

class TGammaTools;

class StandardSpectraChart : public ChartView {
public:
    explicit StandardSpectraChart(QWidget* parent = nullptr);

    // Red, green, blue and purple for the first four spectra, grey for the others.
    static QColor seriesColor(int index);

    // One series per spectrum, the spectra as given; series left from before are removed.
    void showSpectra(const TStringList& names, const std::vector<TEnergySpectrum>& spectra);
    // The calibration's standard spectra as stored (not divided by their scaling factors).
    void showStandardSpectra(const TGammaTools& tools);

    int spectrumCount() const { return static_cast<int>(series_.size()); }
    QLineSeries* spectrumSeries(int index) const { return series_.at(static_cast<std::size_t>(index)); }
    // The largest value shown, -1 when no spectrum holds a value above -1.
    double largestValue() const { return largest_; }

    // Called with the index of the clicked spectrum and the keyboard modifiers held.
    void setOnSpectrumClicked(std::function<void(int index, Qt::KeyboardModifiers keys)> clicked) {
        clicked_ = std::move(clicked);
    }
    // What a click on that spectrum's series does (for tests, which cannot aim at a line).
    void clickSpectrum(int index, Qt::KeyboardModifiers keys);

private:
    void setCountAxis();

    std::vector<QLineSeries*> series_;
    double largest_ = -1;
    std::function<void(int, Qt::KeyboardModifiers)> clicked_;
};

}  // namespace velkor
