// The import formats' dialogs as the format table names them: each named class is made by the
// dialog factory, a window that builds no project is not an import dialog, and every dialog
// opens its files with its row's filter.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "base/ui_services.h"
#include "import/import_formats.h"
#include "import/ui/gre_import_dialogs.h"
#include "import/ui/import_aux_data_form.h"
#include "import/ui/import_generic_spectra.h"
#include "import/ui/import_windows.h"
#include "import/ui/las_import_dialog.h"
#include "import/ui/sdf_import_dialog.h"
#include "import/ui/seg2_import_dialog.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "forms/settings.h"

namespace velkor {
namespace {

using ImportWindows = test::ImportDialogTest;

TEST_F(ImportWindows, EveryFormatsDialogIsMadeFromTheTable) {
    for (const ImportFormat& format : importFormats()) {
        SCOPED_TRACE(format.id);
        if (format.dialogClass.empty()) continue;
        EXPECT_NE(createImportDialog(format.dialogClass, settings_, nullptr), nullptr);
    }
    for (const char* notAnImport : {"TForm_ImportGRE", "TForm_ImportSG2", "TForm_ndlObjectViewer", ""})
        EXPECT_EQ(createImportDialog(notAnImport, settings_, nullptr), nullptr) << notAnImport;
}

// Keeps the filter of every open dialog asked for and chooses no file.
class FilterRecorder : public ScriptedUiServices {
public:
    std::optional<std::string> openFileDialog(const FileDialogOptions& options) override {
        filters.push_back(options.filter);
        return std::nullopt;
    }
    std::vector<std::string> filters;
};

TEST_F(ImportWindows, EachDialogOpensItsFilesWithItsRowsFilter) {
    const auto recorder = std::make_shared<FilterRecorder>();
    const auto previous = installUiServices(recorder);
    struct Case {
        const char* format;
        const char* button;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"sdf", "SpeedButton1", [&] { return std::make_unique<TForm_ImportSDF>(settings_); }},
        {"las", "SpeedButton1", [&] { return std::make_unique<TForm_ImportLAS>(settings_); }},
        {"seg2", "SpeedButton1", [&] { return std::make_unique<TForm_ImportSG2>(settings_); }},
        {"gre", "SpeedButton1", [&] { return std::make_unique<TForm_ImportGRE>(settings_); }},
        {"generic_text", "btn_OpenFile", [&] { return std::make_unique<TForm_ImportGenericSpectra>(settings_); }},
        {"aux_data", "btn_OpenFile", [&] { return std::make_unique<TForm_ImportAuxData>(settings_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        recorder->filters.clear();
        const std::unique_ptr<QWidget> dialog = c.make();
        QAbstractButton* button = dialog->findChild<QAbstractButton*>(c.button);
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(recorder->filters, std::vector<std::string>{importFileFilter(c.format)});
    }
    installUiServices(previous);
}

}  // namespace
}  // namespace velkor
