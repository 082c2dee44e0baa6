#include "import/import_formats.h"

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/step_progress.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "import/sdf_import.h"
#include "import/aux_data_merge.h"
#include "import/generic_spectra_import.h"
#include "import/gre_object.h"
#include "import/import_preparation.h"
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

// The files of one folder into one project named after the folder; options "DeadtimePerCount"
// (microseconds, taken in single precision as the folder dialog always took it) and
// "NoChanRedistribution" (0 or 1, default 0). With "SingleFile=1" the one file given, with the
// fixed dead time, into a project named after the file.
std::unique_ptr<TGSF> buildGre(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.empty()) throw Error("No GRE files given");
    const bool noRedistribution = optionValue(request.options, "NoChanRedistribution", "0") == "1";
    if (optionValue(request.options, "SingleFile", "0") == "1")
        return importGREFile(onlyInput(request), request.calibrationFile, noRedistribution, warnings, progress, cancel);
    GreImportSettings settings;
    settings.calibrationFile = request.calibrationFile;
    settings.deadTimePerCount =
        static_cast<float>(strToFloat(optionValue(request.options, "DeadtimePerCount", "5.6")) / 1e6);
    settings.NoChanRedistribution = noRedistribution;
    const std::string folder = extractFilePath(request.inputFiles.front());
    return importGREFiles(folder, request.inputFiles, settings, warnings, progress, cancel);
}

// The layout step's choice, option "Layout": the chosen headers as comma text, in their order
// (none: only the columns every NDL project has).
TStringList layoutOption(const ImportRequest& request) {
    return commaTextToList(optionValue(request.options, "Layout"));
}

// NDL files of one version into a new project, re-stabilised and named after the first (readable)
// file. Version 2 takes option "Layout"; version 1 has no layout step. The empty files are left
// out with a warning.
std::unique_ptr<TGSF> buildNdl(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.empty()) throw Error("No input files given");
    NdlImportPreparation own;
    auto* state = dynamic_cast<NdlImportPreparation*>(request.prepared.get());
    if (!state) state = &own;
    const TStringList& files = request.inputFiles;
    if (state->version == 0)
        state->version =
            TNDL_ToolsV2::check_NDLversions(files, [&warnings](const std::string& text) { warnings.add(text); });
    if (state->version == -1) throw Error("Error in input files. You cannot mix version 1 and version 2 NDL files");
    std::unique_ptr<TGSF> project;
    std::string firstFile = files.front();
    if (state->version == 1) {
        project = importVersion1(files, request.calibrationFile, state->version1, warnings, progress, cancel);
        if (!state->version1.readable.empty()) firstFile = state->version1.readable.front();
        cancel.throwIfCancelled();
        if (project->rows() > 0) {
            progress.start("Stabilizing spectra...");
            StepProgress step(progress);
            project->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime,
                                       false, step, cancel);
        }
    } else if (state->version == 2) {
        NdlV2BuildOptions o;
        o.calibrationFile = request.calibrationFile;
        o.inform = [state](const std::string& text) { state->informed.push_back(text); };
        if (!state->version2) state->version2 = prepareVersion2(files, o, warnings, progress, cancel);
        if (!state->version2) throw Error("The NDL files hold no records");
        const std::unique_ptr<NdlV2Prepared> prepared = std::move(state->version2);
        // The rows are re-stabilised while the next are pasted.
        project = std::make_unique<TGSF>();
        pasteVersion2Stabilised(*project, *prepared, files, layoutOption(request), o, 0, nullptr, warnings, progress,
                                cancel);
    } else {
        throw Error("NDL files of unknown format in your dataset - version found: " + std::to_string(state->version));
    }
    cancel.throwIfCancelled();
    if (project->rows() > 0) project->setFileName(ndlProjectFileName(firstFile));
    return project;
}

// kDAQ JSON files of one detector into a new project. The calibration is the files' own record
// or, when none holds one, the calibration file given. Options "SkipPaused" (0 or 1, default 1),
// "StabSpectrum" (0 or 1, default 0: the stabilised spectra in place of the raw ones) and
// "Layout".
std::unique_ptr<TGSF> buildKdaqJson(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel) {
    std::unique_ptr<KdaqJsonImport> own;
    KdaqJsonImport* import = nullptr;
    if (auto* state = dynamic_cast<KdaqJsonImportPreparation*>(request.prepared.get()); state && state->import)
        import = state->import.get();
    if (!import) {
        if (request.inputFiles.empty()) throw Error("No JSON files given");
        std::vector<KdaqJsonFile> files;
        for (const std::string& f : request.inputFiles) files.push_back(scanKdaqJsonFile(f));
        checkDetectorIDs(files);
        std::unique_ptr<TGammaTools> calibration = calibrationOfFiles(files);
        std::string ncfFile;
        if (!calibration) {
            if (request.calibrationFile.empty())
                throw Error("The JSON files hold no NCF data and no NCF file is given");
            calibration = std::make_unique<TGammaTools>();
            calibration->LoadFromFile(request.calibrationFile);
            ncfFile = request.calibrationFile;
        }
        const KdaqJsonSettings settings{.skipPaused = optionValue(request.options, "SkipPaused", "1") == "1",
                                        .stabilisedSpectra = optionValue(request.options, "StabSpectrum", "0") == "1"};
        own = std::make_unique<KdaqJsonImport>(std::move(files), settings, std::move(calibration), ncfFile);
        if (!own->prepare(warnings, progress, cancel)) throw Error("The JSON files hold no records");
        import = own.get();
    }
    return import->finish(layoutOption(request), warnings, progress, cancel);
}

// The formats whose project is built only through their dialog: a reader not built yet (LAS, SEG2).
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
        newProject("kdaq_json", "Norrik json (legacy)", "json files|*.json", buildKdaqJson, "ActionL_ImportJSON",
                   kShown, "TForm_ImportJSON"),
        newProject("ndl2", "Norrik NDL...", "Norrik Data Logger files (*.ndl)|*.ndl", buildNdl, "Action1_ImportNDL",
                   kShown, "TForm_ImportNDL2"),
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
