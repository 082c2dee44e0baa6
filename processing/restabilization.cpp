#include "processing/restabilization.h"

#include <algorithm>
#include <vector>

#include "base/number_text.h"
#include "base/step_progress.h"

namespace velkor {

int TStabSettingsValues::stabLLD(int noOfChannels) const {
    return static_cast<int>(roundHalfEven(noOfChannels / 3000.0 * lldKeV));
}

std::string TStabSettingsValues::asText() const {
    return "Counts for stabilization :" + std::to_string(stabCounts) +
           "\rMinimum lifetime to elapse: " + std::to_string(minLifetime) +
           "\rLower level discr: " + std::to_string(lldKeV) + "\rMaximum Chi2: " + floatToStrF(chi2, 1) +
           "\rDo full update: " + (fullUpdate ? "yes" : "no");
}

void TStabSettingsValues::clamp() {
    stabCounts = std::clamp(stabCounts, 1000, 100000);
    lldKeV = std::clamp(lldKeV, 10, 1490);
    chi2 = std::clamp(chi2, 0.5, 100.0);
    minLifetime = std::clamp(minLifetime, 1, 1000);
    timegap = std::clamp(timegap, 10, 1490);
}

void loadStabSettings(TIniFile& ini, TStabSettingsValues& v) {
    const char* s = kStabSettingsSection;
    v.lldKeV = ini.ReadInteger(s, "Edit_LLD.Value", v.lldKeV);
    v.chi2 = ini.ReadFloat(s, "Edit_Chi2.FloatValue", v.chi2);
    v.minLifetime = ini.ReadInteger(s, "edit_minLifetime.Value", v.minLifetime);
    v.stabCounts = ini.ReadInteger(s, "Edit_stabCounts.Value", v.stabCounts);
    v.fullUpdate = ini.ReadBool(s, "cb_fullupdate.Checked", v.fullUpdate);
    v.timegap = ini.ReadInteger(s, "Edit_Timegap.Value", v.timegap);
    v.clamp();
}

void saveStabSettings(TIniFile& ini, const TStabSettingsValues& v) {
    const char* s = kStabSettingsSection;
    ini.WriteInteger(s, "Edit_LLD.Value", v.lldKeV);
    ini.WriteFloat(s, "Edit_Chi2.FloatValue", v.chi2);
    ini.WriteInteger(s, "edit_minLifetime.Value", v.minLifetime);
    ini.WriteInteger(s, "Edit_stabCounts.Value", v.stabCounts);
    ini.WriteBool(s, "cb_fullupdate.Checked", v.fullUpdate);
    ini.WriteInteger(s, "Edit_Timegap.Value", v.timegap);
}

namespace {

// What a re-stabilisation changes of each record, to put back when it does not finish.
struct RecordState {
    float a1;
    bool valid;
    bool tagged;
    std::uint16_t reason;
};

std::vector<RecordState> takeState(const TGSF& gsf) {
    std::vector<RecordState> state(static_cast<std::size_t>(gsf.rows()));
    for (int r = 0; r < gsf.rows(); ++r) {
        const TGammaSpectrum& s = gsf.spectrum(r);
        state[static_cast<std::size_t>(r)] = {s.A1, s._stabValid, gsf.IsTagged(r), gsf.GetReason(r)};
    }
    return state;
}

void restoreState(TGSF& gsf, const std::vector<RecordState>& state) {
    for (int r = 0; r < gsf.rows() && r < static_cast<int>(state.size()); ++r) {
        const RecordState& s = state[static_cast<std::size_t>(r)];
        gsf.spectrum(r).setStabilization(s.a1, s.valid);
        gsf.SetTag(r, s.tagged, s.reason);
    }
}

}  // namespace

void Restabilization::run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    const std::vector<RecordState> before = takeState(gsf);
    // The lower level in channels of the project's own analyser.
    const int channels = gsf.getSpectra().MCAchannels > 0 ? gsf.getSpectra().MCAchannels : 512;
    progress.start("Re-stabilizing spectra");
    try {
        cancel.throwIfCancelled();
        StepProgress step(progress);
        gsf.RedoStabilization(settings_.stabCounts, settings_.stabLLD(channels), static_cast<float>(settings_.chi2),
                              static_cast<float>(settings_.minLifetime), settings_.fullUpdate, step, cancel, threads);
    } catch (...) {
        restoreState(gsf, before);
        progress.done();
        throw;
    }
    gsf.log(0, "Ran a full restabilization of input data");
    gsf.log(0, settings_.asText());
    progress.done();
}

}  // namespace velkor
