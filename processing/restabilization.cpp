/*
 * Repeats the stabilisation of a project's spectra as an all-or-nothing step. run records the
 * state of each row, starts the project's own stabilisation with the user's settings, and puts the
 * old state back if that ends in any exception. The settings are loaded, saved and described in
 * the log by the functions before it.
 */
#include "processing/restabilization.h"

#include <algorithm>
#include <vector>

#include "base/number_text.h"
#include "base/step_progress.h"

namespace velkor {

int TStabSettingsValues::stabLLD(int noOfChannels) const {
    // Treats the analyser's channels as spanning 3000 keV: 300 keV on 512 channels is 51.2, so
    // channel 51.
    return static_cast<int>(roundHalfEven(noOfChannels / 3000.0 * lldKeV));
}

std::string TStabSettingsValues::asText() const {
    return "Counts for stabilization :" + std::to_string(stabCounts) +
           "\rMinimum lifetime to elapse: " + std::to_string(minLifetime) +
           "\rLower level discr: " + std::to_string(lldKeV) + "\rMaximum Chi2: " + floatToStrF(chi2, 1) +
           "\rDo full update: " + (fullUpdate ? "yes" : "no");
}

const SettingTable<TStabSettingsValues>& stabSettingTable() {
    using S = TStabSettingsValues;
    static const SettingTable<S> table{
        whole<S, &S::lldKeV>("Edit_LLD", 10, 1490, "lower level discriminator (keV)"),
        number<S, &S::chi2>("Edit_Chi2", "FloatValue", 0.5, 100.0, 1, "chi-square limit for accepting an update"),
        whole<S, &S::minLifetime>("edit_minLifetime", 1, 1000, "live time a sum needs at least (s)"),
        whole<S, &S::stabCounts>("Edit_stabCounts", 1000, 100000, "counts to sum for one stabilisation"),
        checked<S, &S::fullUpdate>("cb_fullupdate", "every step unrelated to the one before"),
        whole<S, &S::timegap>("Edit_Timegap", 10, 1490, "longest gap between records (s)"),
    };
    return table;
}

// Loading and saving go through the same table, which keeps their keys and limits in step.
void loadStabSettings(TIniFile& ini, TStabSettingsValues& v) {
    readSettings(ini, kStabSettingsSection, stabSettingTable(), v);
}

void saveStabSettings(TIniFile& ini, const TStabSettingsValues& v) {
    writeSettings(ini, kStabSettingsSection, stabSettingTable(), v);
}

namespace {

// What a re-stabilisation changes of each record, to put back when it does not finish.
struct RecordState {
    float a1;
    bool valid;
    bool tagged;
    std::uint16_t reason;
};

// Copies the values, with the vector index as the row number, so later changes to the project do
// not reach them.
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
        // The tag goes back together with its reason, since a stabilisation may have changed both.
        gsf.SetTag(r, s.tagged, s.reason);
    }
}

}  // namespace

void Restabilization::run(TGSF& gsf, ProgressSink& progress, const CancelToken& cancel, unsigned threads) {
    // Must be taken before the stabilisation touches a record, and outside the try block, because
    // the handler needs it.
    const std::vector<RecordState> before = takeState(gsf);
    // The lower level in channels of the project's own analyser.
    const int channels = gsf.getSpectra().MCAchannels > 0 ? gsf.getSpectra().MCAchannels : 512;
    progress.start("Re-stabilizing spectra");
    try {
        // Being inside the try block, an early cancellation also ends the progress display through
        // the handler.
        cancel.throwIfCancelled();
        StepProgress step(progress);
        gsf.RedoStabilization(settings_.stabCounts, settings_.stabLLD(channels), static_cast<float>(settings_.chi2),
                              static_cast<float>(settings_.minLifetime), settings_.fullUpdate, step, cancel, threads);
    } catch (...) {
        // Catches cancellation as well as failure, so a partly stabilised project is never left
        // behind by either.
        restoreState(gsf, before);
        progress.done();
        // Rethrows the original exception, which lets the caller still tell a cancellation from an
        // error.
        throw;
    }
    // Reached only after success, so the log never reports a run that was rolled back.
    gsf.log(0, "Ran a full restabilization of input data");
    gsf.log(0, settings_.asText());
    progress.done();
}

}  // namespace velkor
