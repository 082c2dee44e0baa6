#pragma once
// The project build from NDL version-2 files: the records are listed and synchronised onto the
// first spectrum kind found, the user chooses the columns (the layout step), and one project row
// is made per valid record of that kind. Columns: "Spectrum No", "Date" (the record's time stamp;
// its header becomes the date of the first valid spectrum), optionally "UnixDateTime (ms)", then
// the chosen headers. Every value
// holds until a record of its kind brings a new one.
//
// The build writes no scratch file: the records are read where they lie in the files, which must
// not be cut shorter between the two parts of the build.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/progress.h"
#include "base/string_list.h"
#include "core/project/import_stabilization.h"
#include "core/spectra/gamma_spectrum.h"
#include "import/import_warnings.h"
#include "import/ndl_tools_v2.h"

namespace velkor {

class TGammaTools;
class TGSF;

struct NdlV2BuildOptions {
    std::string calibrationFile;               // the NCF file of the import
    const TGammaTools* calibration = nullptr;  // when set, used in place of calibrationFile
    bool unixTimeColumn = false;               // a column "UnixDateTime (ms)" after "Date" (ms since 1970)
    TStringList createdLog;                    // the new project's first log entries; empty: the NDL import's
    // The layout step: the headers chosen for the kinds found, or nothing when the user does not
    // confirm (the build then returns no project).
    std::function<std::optional<TStringList>(const NdlKindList& kinds)> chooseLayout;
    // Information for the user that does not stop the build.
    std::function<void(const std::string& text)> inform;
    // Told of each row as soon as its spectrum is made (rows in order from 0), so that work on the
    // rows made (the import's re-stabilisation) goes on while the next are pasted; the spectrum of
    // a row told is not changed afterwards. Work it leaves running must end before the project
    // goes, also when the paste fails: such a caller pastes into a project of its own.
    std::function<void(TGSF& project, int row)> rowMade;
};

// Text of the information given when the files hold no spectrum.
inline constexpr const char* kNoSpectrumObjectFound = "No spectrum object found, inserting dummy spectra";

// The build's first part, up to the layout step: the records of the files listed, and the plan
// of their synchronisation, which the paste follows, taking the synchronised records as they are
// made from the files.
struct NdlV2Prepared {
    TNDL_ToolsV2 tools;
    NdlKindList kinds;
    NdlListing listing;  // the listed files, whose records are read where they lie
    NdlSyncPlan sync;
    TGUID syncKind;
    bool dummy = false;  // no spectrum record: rows of the first record's kind with test spectra
};

// Each step starts a stage of `progress` with its text ("Parsing NDL files...", the file being
// parsed, "Synchronizing data...", "Pasting data into project file...") and reports how far it is.
// Lists and synchronises the files; nullptr when they hold no record. options.chooseLayout is
// not used.
std::unique_ptr<NdlV2Prepared> prepareVersion2(const TStringList& files, const NdlV2BuildOptions& options,
                                               ImportWarnings& warnings, ProgressSink& progress = silentProgress(),
                                               const CancelToken& cancel = CancelToken::none());
// The project of the prepared records with the chosen layout headers (after "Spectrum No" and
// "Date"). The prepared stream is used up.
std::unique_ptr<TGSF> pasteVersion2(NdlV2Prepared& prepared, const TStringList& files, const TStringList& chosen,
                                    const NdlV2BuildOptions& options, ImportWarnings& warnings,
                                    ProgressSink& progress = silentProgress(),
                                    const CancelToken& cancel = CancelToken::none());
// The same into `project`, a new one, which the caller keeps.
void pasteVersion2(TGSF& project, NdlV2Prepared& prepared, const TStringList& files, const TStringList& chosen,
                   const NdlV2BuildOptions& options, ImportWarnings& warnings, ProgressSink& progress,
                   const CancelToken& cancel);

// The same, with the rows re-stabilised as every import of NDL records ends
// (ImportStabilization, on `threads` threads, 0: the process's pool) while the next are pasted: the
// project ends as after the paste and TGSF::RedoStabilization with the import's settings. Before
// the search starts, prepareSearch (when given) may set the project's calibration up for it. A
// project without rows is not re-stabilised. The search reads the project until it has ended,
// also when the paste fails: the caller keeps `project`. options.rowMade is not used.
void pasteVersion2Stabilised(TGSF& project, NdlV2Prepared& prepared, const TStringList& files,
                             const TStringList& chosen, NdlV2BuildOptions options, unsigned threads,
                             const std::function<void(TGSF& project)>& prepareSearch, ImportWarnings& warnings,
                             ProgressSink& progress, const CancelToken& cancel);

// Both parts with options.chooseLayout between them.
// The new project, or nullptr when the files hold no record or the layout was not confirmed.
// Corrupt parts of files and sync records without a valid spectrum go into warnings.
std::unique_ptr<TGSF> buildFromVersion2(const TStringList& files, const NdlV2BuildOptions& options,
                                        ImportWarnings& warnings, ProgressSink& progress = silentProgress(),
                                        const CancelToken& cancel = CancelToken::none());

// A spectrum of any channel count on the project's 512 channels: 512 as they are, 256 spread
// over 512, any other count rebinned by overlap.
void toProjectChannels(std::span<const float> channels, TMCASpectrum& out);

// The project's file name: the first input less its last four characters, plus ".gsf".
std::string ndlProjectFileName(const std::string& firstInput);

}  // namespace velkor
