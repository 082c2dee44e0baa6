// Windows that write the open project do so through the document: the auxiliary-data merge and
// the CSV export, run from their commands, mark the project (so that closing asks to save it) and
// tell the views once.
// Test labels: threads

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "base/file_io.h"
#include "import/ui/import_aux_data_form.h"
#include "platform/support/qt_test_support.h"
#include "processing/ui/export_dialog.h"
#include "shell/ui/main_window.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;
using Notices = std::vector<std::pair<ProjectChange, const TNPA*>>;

// Five records get the times 0 to 4, while the auxiliary file has rows only for 0, 2 and 4. The
// merge therefore has to add the Alt column to a project with more records than the file has rows.
TEST(WindowEdits, TheAuxDataMergeMarksTheProjectAndTellsOfItsColumnsOnce) {
    StartedProgram started;
    test::TempFolder folder;
    auto project = std::make_unique<TGSF>();
    project->initializeForImport(*test::makeSurveyCalibration(), {"Spectrum No", "Time"}, 5);
    for (int r = 0; r < 5; ++r) project->setValue(1, r, r);
    started.open(std::move(project));
    ProjectDocument& document = started.main().document();
    const TGSF& gsf = *document.gsf();
    // Clearing the mark and subscribing only after the project is open keeps the setup out of the
    // result: what is seen later comes from the merge.
    document.clearChanged();
    Notices notices;
    const int subscription =
        document.subscribe([&](const ProjectNotice& n) { notices.emplace_back(n.change, n.table); });
    const std::string file = folder.path("aux.txt");
    writeFileAtomic(file, std::string("T;Alt\r\n0;100\r\n2;102\r\n4;104\r\n"));

    // The answerer has to exist before the action is triggered, because the modal window is worked
    // from inside that call. The cast to a reference throws if another kind of window appears.
    test::ModalAnswerer merge([&](QWidget& window) {
        auto& w = dynamic_cast<TForm_ImportAuxData&>(window);
        w.openFile(file);
        w.RG_Separator().button(1)->click();
        w.Checklist_ColsToImport().item(1)->setCheckState(Qt::Checked);
        w.CB_AuxMergeColumn().setCurrentIndex(0);
        w.CB_GSFmergeColumn().setCurrentIndex(1);
        w.Btn_Process().click();
        ASSERT_TRUE(test::waitUntil([&] { return !w.isRunning(); }));
        // The window may already have closed itself; rejecting it only while visible ends the
        // modal loop in the other case.
        if (w.isVisible()) w.reject();
    });
    started.main().action("Action6_ImportAuxWizard")->trigger();
    ASSERT_TRUE(merge.answered());
    EXPECT_TRUE(started.ui().texts("error").empty());
    EXPECT_GE(gsf.IndexOfHeader("Alt"), 0);
    EXPECT_TRUE(document.isChanged());
    // Comparing the whole list rejects a second notice as well as a wrong kind or table.
    EXPECT_EQ(notices, (Notices{{ProjectChange::Columns, &gsf}}));
    // The callback holds a reference to the local notices, which is destroyed before started, so
    // the subscription ends here.
    document.unsubscribe(subscription);
}

TEST(WindowEdits, TheExportsLogEntriesMarkTheProject) {
    StartedProgram started;
    test::TempFolder folder;
    auto project = test::makeFullProject(CoreProfile::Main, 6);
    project->setFileName(folder.path("run1.gsf"));
    started.open(std::move(project));
    ProjectDocument& document = started.main().document();
    document.clearChanged();
    // The answer to the export's text prompt is queued before the action runs, as nobody can type
    // it during the test.
    started.ui().inputs = {std::string("run1")};

    test::ModalAnswerer exportAll([&](QWidget& window) {
        auto& dialog = dynamic_cast<TForm_Export&>(window);
        dialog.CB_Spectra->setChecked(false);
        dialog.CB_InputData->setChecked(false);
        // With only the processed data ticked, the last log entry looked at below is the one for
        // the output data.
        dialog.CB_ProcessedData->setChecked(true);
        dialog.Btn_Export->click();
        ASSERT_TRUE(test::waitUntil([&] { return !dialog.isExporting(); }));
        if (dialog.isVisible()) dialog.reject();
    });
    started.main().action("Action1_Export")->trigger();
    ASSERT_TRUE(exportAll.answered());
    EXPECT_TRUE(started.ui().texts("error").empty());
    EXPECT_TRUE(fileExists(folder.path("run1_output.csv")));
    const std::string& entry = document.gsf()->projectLog().getLog().back()._event;
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the entry open.
    EXPECT_EQ(entry.rfind("Exported output data to " + folder.path("run1_"), 0), 0u) << entry;
    EXPECT_TRUE(document.isChanged());
}

}  // namespace
}  // namespace velkor
