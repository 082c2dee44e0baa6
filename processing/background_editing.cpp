/*
 * Links the tabs of the background editor to the project's spectra. Reads come straight from the
 * project, while setting and clearing go through ProjectEdits. For the chart, a tab's spectrum
 * becomes plot values with axis limits, the cosmic one fetched at its own scale.
 */
#include "processing/background_editing.h"

#include <algorithm>

namespace velkor {

namespace {
constexpr double kFloor = 0.0001;
}

TEnergySpectrum backgroundOf(const TGSF& gsf, BackgroundTab tab) {
    switch (tab) {
        case BackgroundTab::Generic: return gsf.getBGSpectrum();
        case BackgroundTab::Carrier: return gsf.getCarrierBG();
        case BackgroundTab::Cosmic: return gsf.getCosmicBG(1.0f);
    }
    return {};
}

void setBackgroundOf(ProjectEdits& edits, BackgroundTab tab, const TEnergySpectrum& spectrum) {
    switch (tab) {
        case BackgroundTab::Generic: edits.setBGSpectrum(spectrum); break;
        case BackgroundTab::Carrier: edits.setCarrierBG(spectrum); break;
        case BackgroundTab::Cosmic: edits.setCosmicBG(spectrum); break;
    }
}

void clearBackgroundOf(ProjectEdits& edits, BackgroundTab tab) {
    switch (tab) {
        case BackgroundTab::Generic: edits.clearBGSpectrum(); break;
        case BackgroundTab::Carrier: edits.ClearCarrierBG(); break;
        case BackgroundTab::Cosmic: edits.ClearCosmicBG(); break;
    }
}

TBackgroundPlot backgroundPlot(const TGSF& gsf, BackgroundTab tab) {
    static const char* const kTitles[] = {"Generic background", "Carrier background", "Cosmic background (x 1000)"};
    TBackgroundPlot plot;
    // The enumerator's value is the index, so the titles must keep the order of BackgroundTab.
    plot.title = kTitles[static_cast<int>(tab)];
    const TEnergySpectrum s = tab == BackgroundTab::Cosmic ? gsf.getCosmicBG(1000.0f) : backgroundOf(gsf, tab);
    double m = -1;
    for (int i = 0; i < kEnergyChannels; ++i) {
        // Only the plotted value is raised to the floor; the maximum takes the raw one. Values 0
        // and 50 plot as 0.0001 and 50, on an axis from 0.005 to 50.
        plot.y[i] = std::max<double>(s[i], kFloor);
        m = std::max<double>(m, s[i]);
    }
    plot.axisMin = m / 10000.0;
    plot.axisMax = m;
    return plot;
}

}  // namespace velkor
