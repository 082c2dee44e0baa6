#include "import/import_formats.h"

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "core/project/gsf_project.h"
#include "import/sdf_import.h"
#include "import/aux_data_merge.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/terratec_import.h"
#include "import/text_import.h"

namespace velkor {

namespace {

// Option "Interpolate" (0 or 1, default 1): sparse zero values filled in.
std::unique_ptr<TGSF> buildSdf(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.size() != 1) throw Error("An SDF import takes one file");
    const bool interpolate = optionValue(request.options, "Interpolate", "1") == "1";
    return importSDF(request.inputFiles.front(), {request.calibrationFile, interpolate}, warnings, progress, cancel);
}

// The text formats' open dialog (the generic spectra and the aux-data merge).
constexpr const char* kTextFilter =
    "CSV files (*.CSV)|*.csv|ASC file (*.ASC)|*.asc|Text files (*.TXT)|*.txt|XYZ files (*.XYZ)|*.xyz|Any file "
    "(*.*)|*.*";

const std::string& onlyInput(const ImportRequest& request) {
    if (request.inputFiles.size() != 1) throw Error("The import reads exactly one file");
    return request.inputFiles.front();
}

std::unique_ptr<TGSF> buildGenericSpectra(const ImportRequest& request, ImportWarnings& warnings,
                                          ProgressSink& progress, const CancelToken& cancel) {
    const std::string& file = onlyInput(request);
    return importGenericSpectra(file, genericSpectraSettingsFromOptions(file, request.options, request.calibrationFile),
                                warnings, progress, cancel);
}

std::unique_ptr<TGSF> buildAuxMerge(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel) {
    const std::string& file = onlyInput(request);
    if (request.openProject == nullptr) throw Error("Aux data are merged into an open project");
    TGSF& project = *request.openProject;
    mergeAuxData(project, file, auxMergeSettingsFromOptions(file, request.options, project), warnings, progress,
                 cancel);
    return nullptr;
}

std::unique_ptr<TGSF> buildTerratec(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel) {
    return importTerratec(request.inputFiles, request.calibrationFile, warnings, progress, cancel);
}

// The files of one folder; options "DeadtimePerCount" (microseconds, taken in single precision as
// the folder dialog always took it) and "NoChanRedistribution" (0 or 1).
std::unique_ptr<TGSF> buildGre(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.empty()) throw Error("No GRE files given");
    GreImportSettings settings;
    settings.calibrationFile = request.calibrationFile;
    settings.deadTimePerCount =
        static_cast<float>(strToFloat(optionValue(request.options, "DeadtimePerCount", "5.6")) / 1e6);
    settings.NoChanRedistribution = optionValue(request.options, "NoChanRedistribution", "0") == "1";
    const std::string folder = extractFilePath(request.inputFiles.front());
    return importGREFiles(folder, request.inputFiles, settings, warnings, progress, cancel);
}

// The formats whose project is built only through their dialog: a layout step the user takes
// (NDL, kDAQ), or a reader not built yet (LAS, SEG2).
ImportBuilder throughDialogOnly(std::string format) {
    return [format](const ImportRequest&, ImportWarnings&, ProgressSink&, const CancelToken&) -> std::unique_ptr<TGSF> {
        throw Error("The " + format + " import has no headless build; it is made through its dialog");
    };
}

constexpr auto kShown = ImportMenuPlace::CreateFrom, kHidden = ImportMenuPlace::CreateFromHidden,
               kNotPlaced = ImportMenuPlace::NotPlaced;

// A format that builds a new project through a command of its own.
ImportFormat newProject(std::string id, std::string caption, std::string filter, ImportBuilder build,
                        std::string action, ImportMenuPlace place, std::string dialogClass) {
    return {std::move(id),
            std::move(caption),
            std::move(filter),
            ImportTarget::NewProject,
            std::move(build),
            std::move(action),
            place,
            std::move(dialogClass)};
}

// One row per format, in menu order.
std::vector<ImportFormat> makeImportFormats() {
    return {
        newProject("kdaq_json", "Norrik json (legacy)", "json files|*.json", throughDialogOnly("kDAQ json"),
                   "ActionL_ImportJSON", kShown, "TForm_ImportJSON"),
        newProject("ndl2", "Norrik NDL...", "Norrik Data Logger files (*.ndl)|*.ndl", throughDialogOnly("NDL"),
                   "Action1_ImportNDL", kShown, "TForm_ImportNDL2"),
        newProject("sdf", "Norrik SDF...", "Sync'd Data Files (*.sdf)|*.sdf", buildSdf, "Action1_ImportSDF", kShown,
                   "TForm_ImportSDF"),
        newProject("gre", "Electromind GRE...", "Electromind GRE (*.gre)|*.gre", buildGre, "Action1_ImportGRE", kShown,
                   "TForm_ImportMultiGRE"),
        newProject("seg2", "SEG2...", "Seg-2 files (*.sg2)|*.SG2", throughDialogOnly("SEG2"), "Action1_ImportSG2",
                   kHidden, ""),
        newProject("terratec", "Terratec airborne...", "Terratec AGRS v3 (2010) (*.txt)|*.txt|Any file (*.*)|*.*",
                   buildTerratec, "Action1_ImportTerratec", kShown, "TForm_ImportTerratec"),
        newProject("generic_text", "Generic (textbased) spectra", kTextFilter, buildGenericSpectra,
                   "Action1_importGeneric", kShown, "TForm_ImportGenericSpectra"),
        newProject("las", "Log Ascii Standard (LAS)...", "LAS files (*.las)|*.las", throughDialogOnly("LAS"),
                   "Action1_ImportLAS", kNotPlaced, "TForm_ImportLAS"),
        {"aux_data", "Import aux data...", kTextFilter, ImportTarget::OpenProject, buildAuxMerge},
    };
}

const std::vector<ImportFormat>& table() {
    static const std::vector<ImportFormat> formats = makeImportFormats();
    return formats;
}

}  // namespace

std::span<const ImportFormat> importFormats() { return table(); }

const ImportFormat* findImportFormat(std::string_view id) {
    for (const ImportFormat& f : table())
        if (f.id == id) return &f;
    return nullptr;
}

const ImportFormat* findImportFormatByAction(std::string_view action) {
    if (action.empty()) return nullptr;
    for (const ImportFormat& f : table())
        if (f.action == action) return &f;
    return nullptr;
}

const ImportFormat& importFormat(std::string_view id) {
    if (const ImportFormat* f = findImportFormat(id)) return *f;
    throw Error("No import format \"" + std::string(id) + "\"");
}

const std::string& importFileFilter(std::string_view id) { return importFormat(id).fileFilter; }

}  // namespace velkor
