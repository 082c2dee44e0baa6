/*
 * Draws the standard spectra of a calibration as coloured lines over a logarithmic count axis.
 * Showing spectra makes one series for each and remembers the largest value, from which the count
 * axis is set before the points go in. A click on a line travels through clickSpectrum to the
 * callback, with the spectrum's position in the list shown last.
 */
#include "processing/ui/standard_spectra_chart.h"

#include <QChart>
#include <QGuiApplication>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>

#include "core/calibration/gamma_tools.h"

namespace velkor {

StandardSpectraChart::StandardSpectraChart(QWidget* parent) : ChartView(nullptr, parent) {
    chart()->legend()->setAlignment(Qt::AlignRight);
    enableLegendToggles(*chart());
    setValueAxis(*chart(), Qt::AlignBottom, "Energy element (10 keV)", 0, 300)->setLabelFormat("%d");
    setCountAxis();
}

QColor StandardSpectraChart::seriesColor(int index) {
    static const QColor first[] = {Qt::red, Qt::green, Qt::blue, QColor(128, 0, 128)};
    // White, as the others once were, cannot be seen on the chart's white plot area.
    return index >= 0 && index < 4 ? first[index] : QColor(Qt::gray);
}

void StandardSpectraChart::showSpectra(const TStringList& names, const std::vector<TEnergySpectrum>& spectra) {
    for (QLineSeries* s : series_) {
        chart()->removeSeries(s);
        delete s;
    }
    series_.clear();
    largest_ = -1;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const int index = static_cast<int>(i);
        // Names and spectra pair by position; a spectrum without a name gets an empty title, and
        // surplus names are ignored.
        const QString name = i < names.size() ? QString::fromStdString(names[i]) : QString();
        QLineSeries* s = addLineSeries(*chart(), name, seriesColor(index), 2.0);  // wide enough to click
        largest_ = std::max<double>(largest_, *std::max_element(spectra[i].begin(), spectra[i].end()));
        series_.push_back(s);
        // The index is captured by value and stays right because a new showSpectra deletes these
        // series along with their connections.
        connect(s, &QLineSeries::clicked, this,
                [this, index](const QPointF&) { clickSpectrum(index, QGuiApplication::keyboardModifiers()); });
    }
    setCountAxis();  // before the points, so that zero counts are placed below the new axis
    for (std::size_t i = 0; i < spectra.size(); ++i) setSeriesPoints(*series_[i], spectrumPoints(spectra[i], 0.0, 1.0));
}

void StandardSpectraChart::showStandardSpectra(const TGammaTools& tools) {
    TStringList names;
    std::vector<TEnergySpectrum> spectra;
    for (int i = 0; i < tools.getNoOfSS(); ++i) {
        names.push_back(tools.getNuclideName(i));
        spectra.push_back(tools.getNuclideSpectrum(i));
    }
    showSpectra(names, spectra);
}

void StandardSpectraChart::clickSpectrum(int index, Qt::KeyboardModifiers keys) {
    if (clicked_ && index >= 0 && index < spectrumCount()) clicked_(index, keys);
}

// A largest value of 50000 gives an axis from 5 to 50000. With no spectra (-1) or zeros alone (0)
// it runs from 0.1 to 1.
void StandardSpectraChart::setCountAxis() {
    // Nothing positive to show: a fixed decade keeps the logarithmic axis valid.
    const double top = largest_ > 0 ? largest_ : 1.0;
    const double bottom = largest_ > 0 ? largest_ / 10000.0 : 0.1;
    setLogAxis(*chart(), Qt::AlignLeft, "Counts", bottom, top);
}

}  // namespace velkor
