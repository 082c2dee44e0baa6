#pragma once
// The whole job of the NASVD tool on one survey project, without a display: load the project,
// build the records x energy-elements matrix, decompose it, estimate the effective order,
// reconstruct every spectrum from the first eigenvectors and store the project with the
// reconstructed spectra. The tool's window is a view over this class: it runs the long steps on a
// worker thread and draws what the accessors give back.
//
// Steps run one at a time (the window disables its buttons while one runs); the accessors must
// not be called while a step is running.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/progress.h"
#include "core/project/gsf_project.h"
#include "base/string_list.h"
#include "nasvd/nasvd_decomposition.h"
#include "nasvd/project_matrix.h"

namespace velkor {

// Values of one run, as the window's edits give them.
struct NasvdRunSettings {
    int lowerLevel = 200;   // keV; the first energy element is lowerLevel div 10
    int upperLevel = 2850;  // keV; the elements end before upperLevel div 10
    int eigenvectors = 8;
    int spectraToSum = 1;  // record r sums spectra r .. r + spectraToSum - 1 (fewer at the end)
};

// A long step takes a ProgressSink and a CancelToken (base/progress.h): each step opens stages
// with its notes and reports how far it is; the token is polled between pieces of work, the
// decomposition itself runs to its end once started. A cancelled step raises Cancelled; the session
// keeps the state it had before that step, except that a cancelled run leaves no results (a run
// drops the previous ones). Each public step ends with the sink's done().

// Raised when the project file cannot be loaded; what() is the tool's own text with the file and
// the cause, reason() the cause alone.
class NasvdLoadError : public Error {
public:
    NasvdLoadError(const std::string& file, std::string reason)
        : Error("Invalid GSF file \"" + file + "\": " + reason), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

struct NasvdPoint {
    double x = 0;
    double y = 0;
};

// One point of the scores map: the project's values in the chosen columns and a score.
struct NasvdMapPoint {
    double x = 0;  // positions as stored in the project
    double y = 0;
    float z = 0;
};

// How the colour range of the scores map is chosen: the extremes, or the mean +- j standard deviations.
enum class NasvdZRangeMode { MinMax = 0, StdDev1 = 1, StdDev2 = 2, StdDev3 = 3, StdDev4 = 4 };

struct NasvdZRange {
    float zMin = 0;
    float zMax = 0;
};

// The stabilised measured spectrum of one record beside its reconstruction, in counts.
struct NasvdRecordView {
    int record = 0;
    std::vector<NasvdPoint> measured;
    std::vector<NasvdPoint> reconstructed;
};

// The headless job's settings and what it did.
struct NasvdJobSettings {
    NasvdRunSettings run;
    float threshold = 0.95f;
    // Eigenvectors of the reconstruction; 0 takes the effective order, or every eigenvector of the
    // run when no order reaches the threshold.
    int terms = 0;
};

struct NasvdJobResult {
    std::string outputFile;
    int records = 0;
    int eigenvectors = 0;    // delivered by the decomposition
    int effectiveOrder = 0;  // 0: none reached the threshold
    int terms = 0;           // used for the stored reconstruction
};

class NasvdSession {
public:
    NasvdSession();
    ~NasvdSession();
    NasvdSession(const NasvdSession&) = delete;
    NasvdSession& operator=(const NasvdSession&) = delete;

    // "<argument less its last 4 characters>_naSVD.gsf"; "_naSVD.gsf" for an argument shorter than 4.
    static std::string outputName(const std::string& argument);

    // Loads the project file (the NASVD tool's build of the core) and decomposes its spectra; the
    // previous project and results are dropped first. Raises velkor::Error "Select a Velkor GSF file
    // first" when the file does not exist, NasvdLoadError when it cannot be loaded, velkor::Error
    // for settings or spectra that cannot be decomposed (the project then stays loaded, without
    // results) and Cancelled.
    void run(const std::string& gsfFile, const NasvdRunSettings& settings, ProgressSink& progress = silentProgress(),
             const CancelToken& cancel = CancelToken::none());

    bool hasProject() const { return project_ != nullptr; }
    // Raises velkor::Error without a project.
    TGSF& project();
    const TGSF& project() const;
    const std::string& loadedFile() const { return loadedFile_; }

    // ---- results of the last run ----
    bool hasResults() const { return hasResults_; }
    const NasvdResult& result() const;
    int records() const { return result().records; }
    int eigenvectorCount() const { return result().terms; }
    int firstElement() const { return firstElement_; }
    int elementCount() const { return result().channels; }
    int lowerLevel() const { return settings_.lowerLevel; }
    const NasvdRunSettings& runSettings() const { return settings_; }
    // Milliseconds the last run took from the matrix to the results.
    double runMilliseconds() const { return runMilliseconds_; }

    // Eigenvector e against the energy in keV of the elements' lower edges.
    std::vector<NasvdPoint> eigenvectorPoints(int e) const;
    // The m scores of eigenvector e, in record order.
    std::span<const float> scores(int e) const;
    NasvdZRange zRange(int e, NasvdZRangeMode mode) const;
    // Project columns whose headers best match "lon"/"X" and "lat"/"Y" (-1 for a project without columns).
    int defaultMapColumnX() const;
    int defaultMapColumnY() const;
    // One point per record, in record order.
    std::vector<NasvdMapPoint> scoreMap(int xColumn, int yColumn, int e) const;

    // ---- effective order ----
    NasvdEffectiveOrder effectiveOrder(float threshold) const;
    // The tool's report of an effective order: the verdict, then "i: distance" for i = 1 .. k-1.
    static TStringList effectiveOrderLines(const NasvdEffectiveOrder& order);

    // ---- reconstruction ----
    // Every record from the first `terms` eigenvectors (at most those of the run, at least 1), in
    // counts (times the live time of the record's own spectrum). Raises velkor::Error without
    // results and Cancelled (the previous reconstruction then stays).
    void reconstruct(int terms, ProgressSink& progress = silentProgress(),
                     const CancelToken& cancel = CancelToken::none());
    bool hasReconstruction() const { return reconstructionTerms_ > 0; }
    // Eigenvectors of the held reconstruction; 0 when there is none.
    int reconstructionTerms() const { return reconstructionTerms_; }
    // Element c of record r's reconstruction (c = 0 .. elementCount()-1).
    float reconstructed(int record, int c) const;
    // Record p: its spectrum as held by the project, stabilised, beside its reconstruction.
    NasvdRecordView recordView(int p);

    // ---- store ----
    // Replaces every spectrum by its reconstruction (MCA channel j = energy element j, gain 1,
    // valid), sets the calibration's stabilisation to (0, 1, 0), logs the store and writes the
    // project under fileName. A failed write raises and leaves storedOnce unchanged; the project
    // in memory then holds the reconstructed spectra.
    void store(const std::string& fileName, ProgressSink& progress = silentProgress(),
               const CancelToken& cancel = CancelToken::none());
    // True after at least one successful store: the tool then ends with exit code 42.
    bool storedOnce() const { return storedOnce_; }

    // Load, decompose, order, reconstruct and store "outputName(gsfArgument)" in one go. The
    // reconstruction goes straight into the project's spectra, so a cancel is heeded until it starts.
    NasvdJobResult runJob(const std::string& gsfArgument, const NasvdJobSettings& settings,
                          ProgressSink& progress = silentProgress(), const CancelToken& cancel = CancelToken::none());

private:
    void load(const std::string& gsfFile);
    // The steps without the sink's done(): the public steps and the job call them.
    void runSteps(const std::string& gsfFile, const NasvdRunSettings& settings, ProgressSink& progress,
                  const CancelToken& cancel);
    void decompose(const NasvdRunSettings& settings, ProgressSink& progress, const CancelToken& cancel);
    void reconstructSteps(int terms, ProgressSink& progress, const CancelToken& cancel);
    void storeSteps(const std::string& fileName, ProgressSink& progress, const CancelToken& cancel);
    void clearResults();
    void requireResults(const char* step) const;
    // The live time of each record's own spectrum.
    std::vector<float> liveTimes() const;
    // Channels outside the energy window of records first .. first+count-1 to 0, gain 1, valid.
    void clearOutsideWindow(int first, int count);
    // The job's reconstruction, written straight into the project's spectra (the store's form).
    void reconstructIntoProject(int terms, ProgressSink& progress);

    std::unique_ptr<TGSF> project_;
    std::string loadedFile_;
    NasvdRunSettings settings_;
    bool hasResults_ = false;
    int firstElement_ = 0;
    double runMilliseconds_ = 0;
    NasvdResult result_;
    // Record-major (r * elementCount + c); empty once a store moved it into the project's spectra.
    std::vector<float> reconstruction_;
    bool reconstructionInProject_ = false;
    int reconstructionTerms_ = 0;
    bool storedOnce_ = false;
};

}  // namespace velkor
