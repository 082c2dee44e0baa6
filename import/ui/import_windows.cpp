#include "import/ui/import_windows.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "import/import_formats.h"
#include "import/ui/calibration_info_dialog.h"
#include "import/ui/gre_import_dialogs.h"
#include "import/ui/import_aux_data_form.h"
#include "import/ui/import_generic_spectra.h"
#include "import/ui/las_import_dialog.h"
#include "import/ui/kdaq_json_import_dialog.h"
#include "import/ui/ndl_import_dialog.h"
#include "import/ui/ndl_layout_dialog.h"
#include "import/ui/sdf_import_dialog.h"
#include "import/ui/seg2_import_dialog.h"
#include "import/ui/terratec_import_dialog.h"

namespace velkor {
namespace {

constexpr std::array<std::string_view, 7> kImportDialogs = {
    "TForm_ImportSDF",      "TForm_ImportNDL2",           "TForm_ImportJSON", "TForm_ImportMultiGRE",
    "TForm_ImportTerratec", "TForm_ImportGenericSpectra", "TForm_ImportLAS",
};

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The project a new dialog of that class built in a modal run; nullptr when cancelled.
template <class Dialog>
std::unique_ptr<TGSF> modalProject(TSettings& settings, QWidget* parent) {
    Dialog dialog(settings, parent);
    if (dialog.showModal() != TBaseForm::mrOk) return nullptr;
    return dialog.getGSF();
}

}  // namespace

std::unique_ptr<QWidget> createImportWindow(std::string_view className, TSettings& settings, QWidget* owner) {
    if (className == "TForm_ndlObjectViewer") return std::make_unique<TForm_ndlObjectViewer>(settings, owner);
    if (className == "TForm_ImportSDF") return std::make_unique<TForm_ImportSDF>(settings, owner);
    if (className == "TForm_CalibrationInfo") return std::make_unique<TForm_CalibrationInfo>(settings, owner);
    if (className == "TForm_ImportGenericSpectra") return std::make_unique<TForm_ImportGenericSpectra>(settings, owner);
    if (className == "TForm_ImportAuxData") return std::make_unique<TForm_ImportAuxData>(settings, owner);
    if (className == "TForm_ImportNDL2") return std::make_unique<TForm_ImportNDL2>(settings, owner);
    if (className == "TForm_ImportLAS") return std::make_unique<TForm_ImportLAS>(settings, owner);
    if (className == "TForm_ImportSG2") return std::make_unique<TForm_ImportSG2>(settings, owner);
    if (className == "TForm_ImportTerratec") return std::make_unique<TForm_ImportTerratec>(settings, owner);
    if (className == "TForm_ImportMultiGRE") return std::make_unique<TForm_ImportMultiGRE>(settings, owner);
    if (className == "TForm_ImportGRE") return std::make_unique<TForm_ImportGRE>(settings, owner);
    if (className == "TForm_ImportJSON") return std::make_unique<TForm_ImportJSON>(settings, owner);
    return nullptr;
}

std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, TSettings& settings, QWidget* owner) {
    if (!isOneOf(className, kImportDialogs)) return nullptr;
    if (className == "TForm_ImportNDL2") return std::make_unique<TForm_ImportNDL2>(settings, owner);
    if (className == "TForm_ImportJSON") return std::make_unique<TForm_ImportJSON>(settings, owner);
    if (className == "TForm_ImportSDF") return std::make_unique<TForm_ImportSDF>(settings, owner);
    if (className == "TForm_ImportGenericSpectra") return std::make_unique<TForm_ImportGenericSpectra>(settings, owner);
    if (className == "TForm_ImportLAS") return std::make_unique<TForm_ImportLAS>(settings, owner);
    if (className == "TForm_ImportTerratec") return std::make_unique<TForm_ImportTerratec>(settings, owner);
    if (className == "TForm_ImportMultiGRE") return std::make_unique<TForm_ImportMultiGRE>(settings, owner);
    return nullptr;
}

void installImportDialogs(TSettings& settings, QWidget* owner) {
    QPointer<QWidget> parent(owner);
    setImportDialog("sdf", [&settings, parent](ImportDialogContext& context) -> std::unique_ptr<TGSF> {
        TForm_ImportSDF dialog(settings, parent);
        if (dialog.showModal() != TBaseForm::mrOk) return nullptr;
        return dialog.getGSF();
    });
    setImportDialog("terratec", [&settings, parent](ImportDialogContext&) {
        return modalProject<TForm_ImportTerratec>(settings, parent);
    });
    setImportDialog("gre", [&settings, parent](ImportDialogContext&) {
        return modalProject<TForm_ImportMultiGRE>(settings, parent);
    });
}

std::unique_ptr<IImportAuxData> createImportAuxData(TSettings& settings, QWidget* owner) {
    return std::make_unique<TForm_ImportAuxData>(settings, owner);
}

}  // namespace velkor
