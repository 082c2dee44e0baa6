// The program's own spectrum viewer and log window docked in the main window: the viewer follows
// the raw-data selection and reports into the log window; "Redo stabilization..." runs the
// settings dialog and, on OK, the re-stabilisation on its worker thread.
// Test labels: threads

#include <gtest/gtest.h>

#include <QChart>

#include <QAction>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <numeric>

#include "base/ini_file.h"
#include "forms/settings.h"
#include "platform/support/qt_test_support.h"
#include "processing/nss_database_picker.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_log.h"
#include "shell/ui/main_window.h"
#include "shell/ui/npa_grid_view.h"
#include "shell/ui/window_registry.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;

double channelSum(const TGammaSpectrum& s) {
    const auto& channels = s.MCASpectrum();
    return std::accumulate(channels.begin(), channels.end(), 0.0);
}

TEST(MainWindowViewer, TheViewerFollowsTheRawDataSelectionAndReportsIntoTheLogWindow) {
    StartedProgram started({}, test::kRealViews);
    auto project = test::makeFullProject(CoreProfile::Main, 12);
    for (int r = 0; r < project->rows(); ++r)  // enough counts in the whole range for the resolution check
        for (float& v : project->spectrum(r).MCASpectrum()) v *= 20.0f;
    started.open(std::move(project));
    TGSF& gsf = *started.main().document().gsf();
    auto* viewer = &test::programWindow<TForm_SpectrumViewer>(started.windows().Form_SpectrumViewer);
    auto* log = &test::programWindow<TForm_ViewLog>(started.windows().Form_ViewLog);
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(log, nullptr);
    started.main().PC_Plots()->setCurrentIndex(1);
    EXPECT_EQ(started.main().PC_Plots()->currentWidget()->findChild<TForm_SpectrumViewer*>(), viewer);

    struct Case {
        GridRect rows;  // grid rows are record numbers + 1
        int first, count;
    };
    for (const Case& c : {Case{{0, 4, 0, 4}, 3, 1}, Case{{0, 4, 0, 6}, 3, 3}, Case{{0, 1, 0, 12}, 0, 12}}) {
        SCOPED_TRACE(c.first);
        started.main().Grid_GSF()->selectRect(c.rows);
        const TGammaSpectrum* active = viewer->getActiveSpectrum();
        ASSERT_NE(active, nullptr);
        double expected = 0;
        for (int r = c.first; r < c.first + c.count; ++r) expected += channelSum(gsf.spectrum(r));
        EXPECT_NEAR(channelSum(*active), expected, 1e-6 * expected);
        EXPECT_EQ(viewer->chart()->axes(Qt::Vertical).size(), 1);
        EXPECT_EQ(viewer->chart()->axes(Qt::Horizontal).size(), 1);
    }

    // The quality check of the whole range reports into the log window and shows it.
    auto* info = log->findChild<QPlainTextEdit*>("Memo_info");
    ASSERT_NE(info, nullptr);
    viewer->Calculatepeakresolution1Click();
    EXPECT_TRUE(info->toPlainText().startsWith("Spectral resolution and linearity check"))
        << info->toPlainText().toStdString();
    EXPECT_TRUE(log->isVisible());
}

// The viewer's stabilisation panel changes the project through the document: each change marks
// the project (so that closing asks to save it) and tells the views.
TEST(MainWindowViewer, StabilisationPanelChangesMarkTheProjectAndTellTheViews) {
    StartedProgram started({}, test::kRealViews);
    started.open(test::makeFullProject(CoreProfile::Main, 12));
    ProjectDocument& document = started.main().document();
    const TGSF& gsf = *document.gsf();
    auto* viewer = &test::programWindow<TForm_SpectrumViewer>(started.windows().Form_SpectrumViewer);
    ASSERT_NE(viewer, nullptr);
    started.main().PC_Plots()->setCurrentIndex(1);
    started.main().Grid_GSF()->selectRect({0, 3, 0, 5});  // records 2 to 4
    ASSERT_NE(viewer->getActiveSpectrum(), nullptr);
    std::vector<std::pair<ProjectChange, const TNPA*>> notices;
    const int subscription =
        document.subscribe([&](const ProjectNotice& n) { notices.emplace_back(n.change, n.table); });

    document.clearChanged();
    auto* a0 = viewer->findChild<QDoubleSpinBox*>("Edit_A0");
    ASSERT_NE(a0, nullptr);
    a0->setValue(a0->value() + 1.5);
    EXPECT_FLOAT_EQ(gsf.gammaTools().getStabPar(0), static_cast<float>(a0->value()));
    EXPECT_TRUE(document.isChanged());
    EXPECT_EQ(notices, (std::vector<std::pair<ProjectChange, const TNPA*>>{{ProjectChange::Calibration, nullptr}}));

    document.clearChanged();
    notices.clear();
    viewer->findChild<QDoubleSpinBox*>("Edit_A1")->setValue(0.93);
    EXPECT_FALSE(document.isChanged());  // the viewer's copy only
    started.ui().answers = {true};
    viewer->findChild<QPushButton*>("Btn_ApplyA1")->click();
    EXPECT_TRUE(document.isChanged());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().second, &gsf);
    for (int r = 2; r <= 4; ++r) EXPECT_FLOAT_EQ(gsf.spectrum(r).A1, 0.93f) << r;
    EXPECT_NE(gsf.spectrum(5).A1, 0.93f);
    document.unsubscribe(subscription);
}

// A remembered database that is gone is noted in the project's log through the document, so the
// note is saved with the project.
TEST(MainWindowViewer, TheDatabasePickersNoteMarksTheProject) {
    StartedProgram started;
    test::TempFolder folder;
    auto project = test::makeFullProject(CoreProfile::Main, 4);
    project->setFileName(folder.path("run1.gsf"));
    TIniFile(TSettings::projectSettingsFileName(project->fileName()))
        .WriteString("Form_SelectNSSDB", "Edit_nssFilename.Text", "gone.nss");
    started.open(std::move(project));
    ProjectDocument& document = started.main().document();
    EXPECT_TRUE(document.isChanged());
    const std::string& note = document.gsf()->projectLog().getLog().back()._event;
    EXPECT_NE(note.find("gone.nss"), std::string::npos) << note;
    // The program's picker remembers the name for the next project: the other tests start without.
    sharedNssDatabasePicker().setFileName(NssDatabasePicker::kNoFileName);
}

TEST(MainWindowViewer, RedoStabilizationRunsOnOkAndLeavesTheProjectAloneOnCancel) {
    for (const char* button : {"Btn_Cancel", "Btn_Ok"}) {
        SCOPED_TRACE(button);
        const bool ok = std::string(button) == "Btn_Ok";
        StartedProgram started({}, test::kRealViews);
        auto project = test::makeFullProject(CoreProfile::Main, 12);
        for (int r = 0; r < project->rows(); ++r) {
            for (float& v : project->spectrum(r).MCASpectrum()) v *= 40.0f;
            project->spectrum(r).setStabilization(0.7f, false);
        }
        started.open(std::move(project));
        TGSF& gsf = *started.main().document().gsf();
        QAction* redo = started.main().action("Action4_Stabilization");
        ASSERT_NE(redo, nullptr);
        ASSERT_TRUE(redo->isEnabled());

        test::ModalAnswerer answer([&](QWidget& dialog) { dialog.findChild<QPushButton*>(button)->click(); });
        redo->trigger();
        ASSERT_TRUE(answer.answered());
        const auto done = [&] {
            const auto infos = started.ui().texts("info");
            return std::find(infos.begin(), infos.end(), "done re-running stabilization") != infos.end();
        };
        if (ok) {
            ASSERT_TRUE(test::waitUntil(done));
            EXPECT_NEAR(gsf.spectrum(10).A1, 0.6f, 0.01f);
            EXPECT_TRUE(started.main().document().isChanged());
        } else {
            EXPECT_FALSE(test::waitUntil(done, 300));
            EXPECT_FLOAT_EQ(gsf.spectrum(10).A1, 0.7f);
            EXPECT_FALSE(started.main().document().isChanged());
        }
        EXPECT_TRUE(started.ui().texts("error").empty());
    }
}

}  // namespace
}  // namespace velkor
