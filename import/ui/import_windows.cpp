#include "import/ui/import_windows.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "import/ui/ndl_import_dialog.h"
#include "import/ui/ndl_layout_dialog.h"
#include "platform/stand_in_window.h"

namespace velkor {
namespace {

constexpr std::array<std::string_view, 7> kImportDialogs = {
    "TForm_ImportSDF",      "TForm_ImportNDL2",          "TForm_ImportJSON", "TForm_ImportMultiGRE",
    "TForm_ImportTerratec", "TForm_ImportGenericSpectra", "TForm_ImportLAS",
};

constexpr std::array<std::string_view, 5> kOtherWindows = {
    "TForm_ImportSG2", "TForm_CalibrationInfo", "TForm_ImportGRE", "TForm_ndlObjectViewer", "TForm_ImportAuxData",
};

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::unique_ptr<QWidget> createImportWindow(std::string_view className, TSettings& settings, QWidget* owner) {
    const std::string name(className);
    if (className == "TForm_ndlObjectViewer") return std::make_unique<TForm_ndlObjectViewer>(settings, owner);
    if (className == "TForm_ImportNDL2") return std::make_unique<TForm_ImportNDL2>(settings, owner);
    if (isOneOf(className, kImportDialogs)) return std::make_unique<StandIn<IImportDialog>>(name, name, owner);
    if (className == "TForm_ImportAuxData") return std::make_unique<StandIn<IImportAuxData>>(name, name, owner);
    if (isOneOf(className, kOtherWindows)) return std::make_unique<StandInWindow>(name, name, owner);
    return nullptr;
}

std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, QWidget* owner) {
    if (!isOneOf(className, kImportDialogs)) return nullptr;
    const std::string name(className);
    return std::make_unique<StandIn<IImportDialog>>(name, name, owner);
}

std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, TSettings& settings, QWidget* owner) {
    if (className == "TForm_ImportNDL2") return std::make_unique<TForm_ImportNDL2>(settings, owner);
    return createImportDialog(className, owner);
}

std::unique_ptr<IImportAuxData> createImportAuxData(QWidget* owner) {
    return std::make_unique<StandIn<IImportAuxData>>("TForm_ImportAuxData", "TForm_ImportAuxData", owner);
}

}  // namespace velkor
