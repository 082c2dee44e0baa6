#include "import/import_formats.h"

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "import/sdf_import.h"

namespace velkor {

namespace {

std::unique_ptr<TGSF> buildSdf(const ImportRequest& request, ImportWarnings& warnings, ProgressSink& progress,
                               const CancelToken& cancel) {
    if (request.inputFiles.size() != 1) throw Error("An SDF import takes one file");
    return importSDF(request.inputFiles.front(), {request.calibrationFile, true}, warnings, progress, cancel);
}

// One row per format, in menu order.
std::vector<ImportFormat> makeImportFormats() {
    return {
        {"sdf", "Norrik SDF...", "Sync'd Data Files (*.sdf)", ImportTarget::NewProject, buildSdf, {}},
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
