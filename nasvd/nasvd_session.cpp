/*
 * Carries one GSF project through a noise-adjusted SVD: load the file, decompose a window of its
 * spectra, rebuild the spectra from the leading terms, and save the project under another name.
 * Each stage needs the one before it and throws when that is absent, so the order is load,
 * decompose, reconstruct, store. The project, the decomposition and the reconstruction live in the
 * session; the reconstruction sits either in its own array or directly in the project's spectra,
 * and a flag says which. Interactive callers take the stages one at a time, while runJob chains
 * them and writes straight into the project to save memory.
 */
#include "nasvd/nasvd_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/file_io.h"
#include "base/number_text.h"
#include "base/step_progress.h"
#include "base/text_match.h"

namespace velkor {

namespace {

constexpr int kStoreEvent = 150;

}  // namespace

// The public steps add progress.done() to a private ...Steps method, so that runJob can chain the
// same work and report done once, at its end. An exception or a cancellation skips done().
void NasvdSession::run(const std::string& gsfFile, const NasvdRunSettings& settings, ProgressSink& progress,
                       const CancelToken& cancel) {
    runSteps(gsfFile, settings, progress, cancel);
    progress.done();
}

void NasvdSession::reconstruct(int terms, ProgressSink& progress, const CancelToken& cancel) {
    reconstructSteps(terms, progress, cancel);
    progress.done();
}

void NasvdSession::store(const std::string& fileName, ProgressSink& progress, const CancelToken& cancel) {
    storeSteps(fileName, progress, cancel);
    progress.done();
}

NasvdSession::NasvdSession() = default;
NasvdSession::~NasvdSession() = default;

// Cuts the last four characters, whatever they are, so "survey.gsf" gives "survey_naSVD.gsf". An
// argument shorter than four characters has no stem and gives "_naSVD.gsf".
std::string NasvdSession::outputName(const std::string& argument) {
    const std::string stem = argument.size() < 4 ? std::string() : argument.substr(0, argument.size() - 4);
    return stem + "_naSVD.gsf";
}

TGSF& NasvdSession::project() {
    if (!project_) throw Error("No GSF project is loaded");
    return *project_;
}

const TGSF& NasvdSession::project() const {
    if (!project_) throw Error("No GSF project is loaded");
    return *project_;
}

// The gate for everything that reads the decomposition: callers get the reference only while
// hasResults_ is set, so they need no check of their own.
const NasvdResult& NasvdSession::result() const {
    requireResults("results");
    return result_;
}

void NasvdSession::requireResults(const char* step) const {
    if (!hasResults_) throw Error(fmt::format("Run naSVD first: there are no {} without a decomposition", step));
}

// Leaves the project loaded, and also settings_ and firstElement_, which mean something only while
// hasResults_ is set.
void NasvdSession::clearResults() {
    hasResults_ = false;
    result_ = NasvdResult{};
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(reconstruction_);
    reconstructionInProject_ = false;
    reconstructionTerms_ = 0;
    runMilliseconds_ = 0;
}

// The old project and its results go first, so a failed load leaves the session empty rather than
// showing the earlier file. The new project becomes a member only once LoadFromFile has succeeded.
void NasvdSession::load(const std::string& gsfFile) {
    clearResults();
    project_.reset();
    loadedFile_.clear();
    if (gsfFile.empty() || !fileExists(gsfFile)) throw Error("Select a Velkor GSF file first");
    auto project = std::make_unique<TGSF>(CoreProfile::Nasvd);
    try {
        project->LoadFromFile(gsfFile);
    } catch (const std::exception& e) {
        throw NasvdLoadError(gsfFile, e.what());
    }
    project_ = std::move(project);
    loadedFile_ = gsfFile;
}

void NasvdSession::runSteps(const std::string& gsfFile, const NasvdRunSettings& settings, ProgressSink& progress,
                            const CancelToken& cancel) {
    progress.start("Loading " + gsfFile);
    load(gsfFile);
    cancel.throwIfCancelled();
    decompose(settings, progress, cancel);
}

// Earlier results are dropped before the settings are checked, so a refused setting also leaves
// the session without a decomposition. The loaded project stays and can be decomposed again.
void NasvdSession::decompose(const NasvdRunSettings& settings, ProgressSink& progress, const CancelToken& cancel) {
    clearResults();
    TGSF& gsf = project();
    const auto started = std::chrono::steady_clock::now();
    // Levels are divided by 10 to give histogram elements: 400 and 2800 give first element 40 and
    // 280 - 40 = 240 for the second value. Each level is divided before the subtraction, so both
    // ends fall on the same element grid.
    const ProjectMatrixWindow window{settings.lowerLevel / 10, settings.upperLevel / 10 - settings.lowerLevel / 10,
                                     settings.spectraToSum};
    if (settings.eigenvectors < 1)
        throw Error(fmt::format("Invalid number of eigenvectors: {}", settings.eigenvectors));

    PartProgress building(progress, 0.1, 0.4);
    const int m = gsf.rows();
    // Later steps use one index for the table row, the spectrum and the row of scores, so the two
    // counts must agree.
    if (gsf.getSpectra().count() != m)
        throw Error(fmt::format("The project holds {} spectra for {} records", gsf.getSpectra().count(), m));
    building.start(fmt::format("Running SVD on {} records", m));
    building.start("Building the matrix");
    NasvdMatrix matrix = buildProjectMatrix(gsf.getSpectra(), gsf.gammaTools(), window, building, cancel);

    PartProgress decomposing(progress, 0.4, 1.0);
    decomposing.start("Decomposing");
    NasvdResult result = decomposeNasvd(matrix, settings.eigenvectors);
    matrix = NasvdMatrix{};  // consumed; its memory goes back before anything else is made

    // Members change only after the decomposition has returned, with hasResults_ last.
    // firstElement_ is kept because the result counts channels from 0 at the window's start, and
    // each access to a histogram has to add it.
    settings_ = settings;
    firstElement_ = window.firstElement;
    result_ = std::move(result);
    hasResults_ = true;
    runMilliseconds_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    decomposing.start("Done SVD in ms: " + floatToStrF(runMilliseconds_, 0));
    decomposing.setFraction(1);
}

// e counts from 0, the number in the message from 1. The values of one channel lie together, terms
// apart from the next channel's: with 8 terms, e = 2 and c = 3 is element 2 + 8 * 3 = 26. With a
// first element of 40 its x is (40 + 3) * 10 = 430.
std::vector<NasvdPoint> NasvdSession::eigenvectorPoints(int e) const {
    const NasvdResult& r = result();
    if (e < 0 || e >= r.terms) throw Error(fmt::format("No eigenvector {} in this run", e + 1));
    std::vector<NasvdPoint> points(static_cast<std::size_t>(r.channels));
    for (int c = 0; c < r.channels; ++c)
        points[static_cast<std::size_t>(c)] = {
            (firstElement_ + c) * 10.0,
            r.eigenvectors[static_cast<std::size_t>(e) + static_cast<std::size_t>(r.terms) * c]};
    return points;
}

// Scores are stored term after term, so one term is a contiguous run of r.records values. The span
// looks into result_ and must not be used after the next load or decomposition, which replaces it.
std::span<const float> NasvdSession::scores(int e) const {
    const NasvdResult& r = result();
    if (e < 0 || e >= r.terms) throw Error(fmt::format("No eigenvector {} in this run", e + 1));
    return std::span<const float>(r.scores).subspan(static_cast<std::size_t>(r.records) * e,
                                                    static_cast<std::size_t>(r.records));
}

// Apart from MinMax, the mode's integer value is the number of standard deviations on either side
// of the mean. The deviation divides by the count, not by count - 1: scores 1, 2, 3, 4 have mean
// 2.5 and deviation sqrt(5 / 4) = 1.118, so a mode of value 2 gives about 0.264 to 4.736.
NasvdZRange NasvdSession::zRange(int e, NasvdZRangeMode mode) const {
    const std::span<const float> z = scores(e);
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    double sum = 0;
    for (float v : z) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    if (mode == NasvdZRangeMode::MinMax) return {lo, hi};
    const auto mean = static_cast<float>(sum / static_cast<double>(z.size()));
    double squares = 0;
    for (float v : z) squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
    const double sd = std::sqrt(squares / static_cast<double>(z.size()));
    const double j = static_cast<int>(mode);
    return {static_cast<float>(mean - j * sd), static_cast<float>(mean + j * sd)};
}

int NasvdSession::defaultMapColumnX() const {
    int distance = 0;
    const std::string words[] = {"lon", "X"};
    return bestMatchingIndex(project().getHeaders(), words, distance);
}

int NasvdSession::defaultMapColumnY() const {
    int distance = 0;
    const std::string words[] = {"lat", "Y"};
    return bestMatchingIndex(project().getHeaders(), words, distance);
}

// Pairs score r with table row r and stops at the shorter of the two. Both columns are checked
// here because the column numbers come from the caller.
std::vector<NasvdMapPoint> NasvdSession::scoreMap(int xColumn, int yColumn, int e) const {
    const std::span<const float> z = scores(e);
    const TGSF& gsf = project();
    if (xColumn < 0 || xColumn >= gsf.cols() || yColumn < 0 || yColumn >= gsf.cols())
        throw Error(fmt::format("No column {} or {} in the project", xColumn, yColumn));
    const int m = std::min(static_cast<int>(z.size()), gsf.rows());
    std::vector<NasvdMapPoint> points(static_cast<std::size_t>(m));
    for (int r = 0; r < m; ++r)
        points[static_cast<std::size_t>(r)] = {gsf.value(xColumn, r), gsf.value(yColumn, r),
                                               z[static_cast<std::size_t>(r)]};
    return points;
}

NasvdEffectiveOrder NasvdSession::effectiveOrder(float threshold) const {
    // The qualification is needed: inside the class the plain name finds this member and hides the
    // free function.
    return velkor::effectiveOrder(result(), threshold);
}

TStringList NasvdSession::effectiveOrderLines(const NasvdEffectiveOrder& order) {
    TStringList lines;
    if (order.order <= 0) lines.push_back("No effective order found - threshold limit too large?");
    else
        lines.push_back(
            fmt::format("Eigenvectors beyond number {} likely describe noise and can be omitted", order.order));
    // Starts at 1 because the order search puts NaN at index 0, order 1 having no predecessor to
    // compare with. In that layout index i belongs to order i + 1, so the line "3: ..." compares
    // order 4 with order 3.
    for (std::size_t i = 1; i < order.distances.size(); ++i)
        lines.push_back(fmt::format("{}: {}", i, floatToStr(order.distances[i])));
    return lines;
}

std::vector<float> NasvdSession::liveTimes() const {
    const TGSF& gsf = project();
    std::vector<float> times(static_cast<std::size_t>(result().records));
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = gsf.spectrum(static_cast<int>(i))._liveTime;
    return times;
}

// Zeroes the elements on both sides of the window and leaves the window itself to the caller: with
// first element 40 and 240 channels, 0 to 39 and 280 onwards become 0. Histograms must reach at
// least to the window's end. It changes no spectrum outside the given range of records, so
// separate shares do not overlap.
void NasvdSession::clearOutsideWindow(int first, int count) {
    TGSF& gsf = project();
    const int end = firstElement_ + result().channels;
    for (int i = first; i < first + count; ++i) {
        TGammaSpectrum& spectrum = gsf.spectrum(i);
        std::fill(spectrum._histogram.begin(), spectrum._histogram.begin() + firstElement_, 0.0f);
        std::fill(spectrum._histogram.begin() + end, spectrum._histogram.end(), 0.0f);
        spectrum.setStabilization(1.0f, true);
    }
}

void NasvdSession::reconstructSteps(int terms, ProgressSink& progress, const CancelToken& cancel) {
    const NasvdResult& r = result();
    progress.start("Reconstructing");
    progress.setFraction(0);
    // Out-of-range requests are brought into range, not refused: 0 becomes 1, and 50 becomes 30
    // when the run has 30 terms.
    const int used = std::clamp(terms, 1, r.terms);
    std::vector<float> spectra = reconstructSpectra(r, used, liveTimes());
    // Checked before any member changes, so a cancelled call keeps the previous reconstruction.
    cancel.throwIfCancelled();
    reconstruction_ = std::move(spectra);
    // Cleared even if an earlier reconstruction was already stored, so that the next store copies
    // the new one into the spectra.
    reconstructionInProject_ = false;
    reconstructionTerms_ = used;
    progress.start("Reconstructed");
    progress.setFraction(1);
}

// Hides where the reconstruction is held. With 240 channels and first element 40, record 2, c = 5
// is element 2 * 240 + 5 = 485 of the separate array, or element 45 of that record's histogram.
float NasvdSession::reconstructed(int record, int c) const {
    const NasvdResult& r = result();
    if (!hasReconstruction()) throw Error("Reconstruct first: there is no reconstruction of this run");
    if (record < 0 || record >= r.records || c < 0 || c >= r.channels)
        throw Error(fmt::format("No element {} of record {} in the reconstruction", c, record));
    if (reconstructionInProject_)
        return project().spectrum(record)._histogram[static_cast<std::size_t>(firstElement_ + c)];
    return reconstruction_[static_cast<std::size_t>(record) * r.channels + c];
}

NasvdRecordView NasvdSession::recordView(int p) {
    const NasvdResult& r = result();
    if (!hasReconstruction()) throw Error("Reconstruct first: there is no reconstruction of this run");
    if (p < 0 || p >= r.records) throw Error(fmt::format("No record {} in this run", p));
    TGSF& gsf = project();
    const TEnergySpectrum stabilised = gsf.gammaTools().Stabilize(gsf.spectrum(p), 1.0f);
    NasvdRecordView view;
    view.record = p;
    view.measured.resize(static_cast<std::size_t>(r.channels));
    view.reconstructed.resize(static_cast<std::size_t>(r.channels));
    for (int c = 0; c < r.channels; ++c) {
        const double x = settings_.lowerLevel + 10.0 * c;
        view.measured[static_cast<std::size_t>(c)] = {x, stabilised[static_cast<std::size_t>(firstElement_ + c)]};
        view.reconstructed[static_cast<std::size_t>(c)] = {x, reconstructed(p, c)};
    }
    return view;
}

// The token is unnamed because storing does not stop part way: it overwrites the project's spectra
// in memory before writing the file.
void NasvdSession::storeSteps(const std::string& fileName, ProgressSink& progress, const CancelToken&) {
    const NasvdResult& r = result();
    if (!hasReconstruction()) throw Error("Reconstruct first: there is no reconstruction to store");
    if (fileName.empty()) throw Error("No file name to store the naSVD data under");
    TGSF& gsf = project();
    if (!reconstructionInProject_) {
        progress.start("Replacing the spectra");
        progress.setFraction(0);
        forEachRecordShare(r.records, [&](int first, int count) {
            clearOutsideWindow(first, count);
            for (int i = first; i < first + count; ++i)
                std::copy_n(reconstruction_.begin() + static_cast<std::ptrdiff_t>(i) * r.channels, r.channels,
                            gsf.spectrum(i)._histogram.begin() + firstElement_);
        });
        // The spectra hold the reconstruction now; a second copy would only add to the peak of the save.
        std::vector<float>().swap(reconstruction_);
        // Set before the save, so if SaveAs throws, another store skips the copy, whose source is
        // now empty, and goes on to the writing.
        reconstructionInProject_ = true;
    }
    TGammaTools& calibration = gsf.gammaTools();
    calibration.setStabPar(0, 0.0f);
    calibration.setStabPar(1, 1.0f);
    calibration.setStabPar(2, 0.0f);
    gsf.log(kStoreEvent,
            fmt::format("Ran naSVD on spectra. Used {} Eigenvectors to reconstruct", reconstructionTerms_));
    progress.start("Writing " + fileName);
    progress.setFraction(0.2);
    gsf.SaveAs(fileName);
    // Reached only when SaveAs has returned without throwing; clearResults does not reset it.
    storedOnce_ = true;
    progress.start("Saved the naSVD data to " + fileName);
    progress.setFraction(1);
}

NasvdJobResult NasvdSession::runJob(const std::string& gsfArgument, const NasvdJobSettings& settings,
                                    ProgressSink& progress, const CancelToken& cancel) {
    PartProgress running(progress, 0, 0.6);
    runSteps(gsfArgument, settings.run, running, cancel);
    NasvdJobResult job;
    job.records = records();
    job.eigenvectors = eigenvectorCount();
    cancel.throwIfCancelled();
    job.effectiveOrder = effectiveOrder(settings.threshold).order;
    // A positive setting wins, then the effective order, then every eigenvector. With no setting
    // and an effective order of 6 the job uses 6 terms; with an order of 0, meaning none was
    // found, it uses them all.
    job.terms = settings.terms > 0 ? settings.terms : (job.effectiveOrder > 0 ? job.effectiveOrder : job.eigenvectors);
    // The reconstruction replaces the project's spectra, so the last chance to stop is before it.
    cancel.throwIfCancelled();
    PartProgress reconstructing(progress, 0.65, 0.75);
    reconstructIntoProject(job.terms, reconstructing);
    // Read back because the requested number may have been limited to the terms the run has.
    job.terms = reconstructionTerms_;
    job.outputFile = outputName(gsfArgument);
    PartProgress storing(progress, 0.75, 1.0);
    storeSteps(job.outputFile, storing, CancelToken::none());
    progress.done();
    return job;
}

// Writes the reconstruction over the project's own spectra, so no second records x channels array
// is needed. The measured values in the window are lost; getting them back takes a new load.
void NasvdSession::reconstructIntoProject(int terms, ProgressSink& progress) {
    const NasvdResult& r = result();
    progress.start("Reconstructing");
    progress.setFraction(0);
    const int used = std::clamp(terms, 1, r.terms);
    const std::vector<float> times = liveTimes();
    TGSF& gsf = project();
    std::vector<float*> rows(static_cast<std::size_t>(r.records));
    // Each pointer leads into a histogram's own storage at the window's first element, so the
    // histograms must not be resized until reconstructSpectraInto has returned.
    for (int i = 0; i < r.records; ++i)
        rows[static_cast<std::size_t>(i)] = gsf.spectrum(i)._histogram.data() + firstElement_;
    // The old state is dropped before the spectra are touched and set again only on success, so a
    // failure half way does not leave partly written spectra marked as a reconstruction.
    std::vector<float>().swap(reconstruction_);
    reconstructionInProject_ = false;
    reconstructionTerms_ = 0;
    reconstructSpectraInto(r, used, times, rows, [this](int first, int count) { clearOutsideWindow(first, count); });
    reconstructionInProject_ = true;
    reconstructionTerms_ = used;
    progress.start("Reconstructed");
    progress.setFraction(1);
}

}  // namespace velkor
