// The program's own spectrum viewer and log window docked in the main window: the viewer follows
// the raw-data selection and reports into the log window; "Redo stabilization..." runs the
// settings dialog and, on OK, the re-stabilisation on its worker thread.
// Test labels: threads

#include <gtest/gtest.h>

#include <QChart>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <numeric>

#include "platform/support/qt_test_support.h"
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
