// The import formats' dialogs as the format table names them: each named class is made by the
// dialog factory and gets its format's hook; a format without a dialog gets none, and a window
// that builds no project is not an import dialog.

#include <gtest/gtest.h>

#include "import/import_formats.h"
#include "import/ui/import_windows.h"
#include "import_ui/support/import_dialog_fixture.h"
#include "forms/settings.h"

namespace velkor {
namespace {

using ImportWindows = test::ImportDialogTest;

TEST_F(ImportWindows, EveryFormatsDialogIsMadeAndHookedFromTheTable) {
    installImportDialogs(settings_, nullptr);
    for (const ImportFormat& format : importFormats()) {
        SCOPED_TRACE(format.id);
        if (format.target == ImportTarget::OpenProject) continue;  // the merge has a wizard of its own
        const bool hasDialog = !format.dialogClass.empty();
        EXPECT_EQ(static_cast<bool>(format.openDialog), hasDialog);
        if (!hasDialog) continue;
        const std::unique_ptr<IImportDialog> dialog = createImportDialog(format.dialogClass, settings_, nullptr);
        ASSERT_NE(dialog, nullptr);
    }
    for (const char* notAnImport : {"TForm_ImportGRE", "TForm_ImportSG2", "TForm_ndlObjectViewer", ""})
        EXPECT_EQ(createImportDialog(notAnImport, settings_, nullptr), nullptr) << notAnImport;
}

}  // namespace
}  // namespace velkor
