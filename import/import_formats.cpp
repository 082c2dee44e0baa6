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

std::unique_ptr<TGSF> buildSdf(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.size() != 1) throw Error("An SDF import takes one file");
    return importSDF(request.inputFiles.front(), {request.calibrationFile, true}, warnings, progress, cancel);
}

constexpr const char* kTextFilter = "Text data files (*.csv *.asc *.txt *.xyz)";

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

// The files of one folder; options "DeadtimePerCount" (microseconds) and "NoChanRedistribution" (0 or 1).
std::unique_ptr<TGSF> buildGre(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.empty()) throw Error("No GRE files given");
    GreImportSettings settings;
    settings.calibrationFile = request.calibrationFile;
    settings.deadTimePerCount = strToFloat(optionValue(request.options, "DeadtimePerCount", "5.6")) / 1e6;
    settings.NoChanRedistribution = optionValue(request.options, "NoChanRedistribution", "0") == "1";
    const std::string folder = extractFilePath(request.inputFiles.front());
    return importGREFiles(folder, request.inputFiles, settings, warnings, progress, cancel);
}

// One row per format, in menu order.
std::vector<ImportFormat> makeImportFormats() {
    return {
        {"sdf", "Norrik SDF...", "Sync'd Data Files (*.sdf)", ImportTarget::NewProject, buildSdf, {}},
        {"generic_text", "Generic (textbased) spectra", kTextFilter, ImportTarget::NewProject, buildGenericSpectra, {}},
        {"gre", "Electromind GRE...", "Electromind GRE (*.gre *.GRE)", ImportTarget::NewProject, buildGre, {}},
        {"terratec",
         "Terratec airborne...",
         "Terratec AGRS files (*.txt)",
         ImportTarget::NewProject,
         buildTerratec,
         {}},
        {"aux_data", "Import aux data...", kTextFilter, ImportTarget::OpenProject, buildAuxMerge, {}},
    };
}

std::vector<ImportFormat>& table() {
    static std::vector<ImportFormat> formats = makeImportFormats();
    return formats;
}

}  // namespace

std::span<const ImportFormat> importFormats() { return table(); }

const ImportFormat* findImportFormat(std::string_view id) {
    for (const ImportFormat& f : table())
        if (f.id == id) return &f;
    return nullptr;
}

void setImportDialog(std::string_view id, ImportDialogHook hook) {
    for (ImportFormat& f : table())
        if (f.id == id) {
            f.openDialog = std::move(hook);
            return;
        }
    throw Error("No import format \"" + std::string(id) + "\"");
}

}  // namespace velkor
