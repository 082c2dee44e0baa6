/*
 * Maps class names to functions that build the matching import dialog. createImportDialog looks
 * the name up in a constant table and calls the entry's maker with the settings and the owner; the
 * auxiliary data form has its own function and does not go through the table.
 */
#include "import/ui/import_windows.h"

#include <string>

#include "import/ui/gre_import_dialogs.h"
#include "import/ui/import_aux_data_form.h"
#include "import/ui/import_generic_spectra.h"
#include "import/ui/las_import_dialog.h"
#include "import/ui/kdaq_json_import_dialog.h"
#include "import/ui/ndl_import_dialog.h"
#include "import/ui/sdf_import_dialog.h"
#include "import/ui/terratec_import_dialog.h"

namespace velkor {
namespace {

// The dialogs of the import formats, by class: the format table names the class a command opens.
struct ImportDialogClass {
    std::string_view className;
    std::unique_ptr<IImportDialog> (*make)(TSettings&, QWidget*);
};

// The lambda captures nothing, so it converts to the plain function pointer in the table and the
// whole table can be constexpr. Dialog must derive from IImportDialog and take the settings and an
// owner widget.
template <class Dialog>
constexpr ImportDialogClass dialogClass(std::string_view className) {
    return {className, [](TSettings& settings, QWidget* owner) -> std::unique_ptr<IImportDialog> {
                return std::make_unique<Dialog>(settings, owner);
            }};
}

constexpr ImportDialogClass kImportDialogs[] = {
    dialogClass<TForm_ImportSDF>("TForm_ImportSDF"),
    dialogClass<TForm_ImportNDL2>("TForm_ImportNDL2"),
    dialogClass<TForm_ImportJSON>("TForm_ImportJSON"),
    dialogClass<TForm_ImportMultiGRE>("TForm_ImportMultiGRE"),
    dialogClass<TForm_ImportTerratec>("TForm_ImportTerratec"),
    dialogClass<TForm_ImportGenericSpectra>("TForm_ImportGenericSpectra"),
    dialogClass<TForm_ImportLAS>("TForm_ImportLAS"),
};

// Names must match exactly, including case. The returned pointer refers to the constant table and
// stays valid.
const ImportDialogClass* findDialogClass(std::string_view className) {
    for (const ImportDialogClass& d : kImportDialogs)
        if (d.className == className) return &d;
    return nullptr;
}

}  // namespace

// The caller owns the dialog through the returned pointer, and must handle nullptr for a name that
// is not in the table.
std::unique_ptr<IImportDialog> createImportDialog(std::string_view className, TSettings& settings, QWidget* owner) {
    const ImportDialogClass* d = findDialogClass(className);
    return d ? d->make(settings, owner) : nullptr;
}

std::unique_ptr<IImportAuxData> createImportAuxData(TSettings& settings, QWidget* owner) {
    return std::make_unique<TForm_ImportAuxData>(settings, owner);
}

}  // namespace velkor
