#include "import/import_formats.h"

#include "base/error.h"

namespace velkor {

namespace {

// One row per format, in menu order.
std::vector<ImportFormat> makeImportFormats() { return {}; }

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
