// The project-log window, the re-stabilisation settings dialog and the simple spectrum view
// offscreen: what they show, what their controls do and what they write.

// Test labels: threads

#include <gtest/gtest.h>

#include <QChart>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "processing_ui/support/window_test.h"
#include "processing/ui/stab_settings.h"
#include "processing/ui/view_log.h"
#include "processing/ui/view_simple_spectrum.h"
#include "forms/settings.h"
#include "tests/core/support/recorded_project_edits.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::control;

// Checks three small windows through their named child controls, with the fixture binding a
// mixture project for those that need one. The log window and the stabilisation dialog work on
// that project, the dialog also on the settings file, while the spectrum view is handed plain
// arrays. Work that finishes later, such as the refresh of a visible log or a run on the worker
// thread, is waited for before its result is checked.
class WindowTest : public test::ProjectWindowTest {
protected:
    WindowTest() { bindProject(test::makeMixtureProject(30, 512, 0.6)); }
};

TEST_F(WindowTest, ProjectLogShowsNewEntriesFirstWhileVisible) {
    TForm_ViewLog log(settings_);
    QTableWidget& grid = control<QTableWidget>(log, "grid_log");
    log.setGSF(gsf_.get());
    log.displayLog();
    EXPECT_EQ(grid.rowCount(), 1);  // an empty log: the header and one empty row
    // The one row of an empty log has no entry behind it, so selecting it must give an empty text.
    grid.setCurrentCell(0, 0);
    EXPECT_TRUE(control<QPlainTextEdit>(log, "Memo_EventText").toPlainText().isEmpty());

    gsf_->log(0, "Imported");
    // Long enough to be cut and holding a carriage return: the grid shows the first 100
    // characters, the text box all 120 and the second line, with the return turned into a line
    // feed.
    const std::string longText = std::string(120, 'a') + "\rsecond line";
    gsf_->log(1, longText);
    log.displayLog();  // hidden windows are refreshed only when asked
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.item(0, 1)->text(), "Warning");
    EXPECT_EQ(grid.item(0, 4)->text(), QString(100, 'a'));
    EXPECT_EQ(grid.item(1, 4)->text(), "Imported");
    grid.setCurrentCell(0, 2);
    EXPECT_EQ(control<QPlainTextEdit>(log, "Memo_EventText").toPlainText(), QString(120, 'a') + "\nsecond line");

    log.show();
    gsf_->log(2, "Newest");
    // Nobody calls displayLog() this time: a visible window picks up the new entry by itself, but
    // not at once, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return grid.rowCount() == 3; }, 3000));
    EXPECT_EQ(grid.item(0, 1)->text(), "Error");
}

TEST_F(WindowTest, ProjectLogInfoBoxReplacesAppendsClearsAndCopies) {
    TForm_ViewLog log(settings_);
    QTabWidget& pages = *log.findChild<QTabWidget*>();
    QPlainTextEdit& info = control<QPlainTextEdit>(log, "Memo_info");
    // A list replaces the text and brings its page to the front. The plain string further down is
    // appended and leaves the user on the page they are on, which is why page 0 is chosen in
    // between.
    log.displayInfo(TStringList{"one", "two"});
    EXPECT_EQ(pages.currentIndex(), 1);
    EXPECT_EQ(info.toPlainText(), "one\ntwo");
    pages.setCurrentIndex(0);
    log.displayInfo(std::string("three\nfour"));
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_EQ(info.toPlainText(), "one\ntwo\nthree\nfour");
    info.selectAll();
    control<QPushButton>(log, "Btn_Copy").click();
    EXPECT_EQ(ui_->clipboard, std::optional<std::string>("one\ntwo\nthree\nfour"));
    control<QPushButton>(log, "Btn_Clear").click();
    EXPECT_TRUE(info.toPlainText().isEmpty());
    log.displayInfo(TStringList{"x"});
    // Binding a project starts afresh: the text of the info box goes and the log page comes back
    // to the front.
    log.setGSF(gsf_.get());
    EXPECT_TRUE(info.toPlainText().isEmpty());
    EXPECT_EQ(pages.currentIndex(), 0);
}

TEST_F(WindowTest, StabSettingsGettersAndTheSectionWrittenOnEveryClose) {
    TForm_Stabsettings dialog(settings_);
    dialog.setGSF(gsf_.get());
    EXPECT_EQ(dialog.getStabCounts(), 10000);
    // The threshold scales with the length of the spectrum: half the channels give half the
    // threshold, 102 of 1024 and 51 of 512.
    EXPECT_EQ(dialog.getStabLLD(1024), 102);
    EXPECT_EQ(dialog.getStabLLD(512), 51);
    EXPECT_FLOAT_EQ(dialog.getChi2ForStabUpdate(), 3.0f);
    // The gap is a fraction of a day, so ten seconds are 10 / 86400.
    EXPECT_DOUBLE_EQ(dialog.getTimegap(), 10.0 / 86400.0);
    control<QSpinBox>(dialog, "Edit_LLD").setValue(1490);
    EXPECT_EQ(dialog.getStabLLD(1024), 509);
    control<QCheckBox>(dialog, "cb_fullupdate").setChecked(true);
    // Prepared before showModal(), which does not return until the dialog is closed. Cancel is
    // chosen on purpose: the settings must be written even then.
    test::ModalAnswerer cancel([&](QWidget&) { control<QPushButton>(dialog, "Btn_Cancel").click(); });
    EXPECT_EQ(dialog.showModal(), TBaseForm::mrCancel);
    TIniFile ini(tmp_.file("survey.settings"));
    EXPECT_EQ(ini.ReadInteger("Form_Stabsettings", "Edit_LLD.Value", 0), 1490);
    EXPECT_TRUE(ini.ReadBool("Form_Stabsettings", "cb_fullupdate.Checked", false));
    TForm_Stabsettings again(settings_);
    again.setGSF(gsf_.get());
    EXPECT_TRUE(again.getfullupdate());
    EXPECT_NE(again.getSettingsAsText().find("Lower level discr: 1490\rMaximum Chi2: 3.0\rDo full update: yes"),
              std::string::npos);
}

TEST_F(WindowTest, StabSettingsRunsTheRestabilisationOnAWorkerThread) {
    for (int r = 0; r < gsf_->rows(); ++r) {
        for (float& v : gsf_->spectrum(r).MCASpectrum()) v *= 40.0f;
        // Every record starts from 0.7, away from the 0.6 the project was made with, so finding
        // 0.6 afterwards shows that the run worked it out.
        gsf_->spectrum(r).setStabilization(0.7f, false);
    }
    TForm_Stabsettings dialog(settings_);
    test::RecordedProjectEdits edits(*gsf_);
    dialog.setProjectEdits(&edits);
    dialog.setGSF(gsf_.get());
    bool completed = false;
    // The callback refers to locals of this test, so the test has to wait for it before it
    // returns.
    dialog.runRestabilization([&] {
        completed = true;
        // The run's step has ended (the project marked, the views told) when it says it is done.
        EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep"}));
    });
    EXPECT_TRUE(dialog.isRunning()) << "the run ended before the call returned";
    ASSERT_TRUE(test::waitUntil([&] { return completed; }));
    EXPECT_NEAR(gsf_->spectrum(10).A1, 0.6f, 0.01f);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the entry and not its counts.
    EXPECT_EQ(gsf_->projectLog().getLog().back()._event.rfind("Counts for stabilization :", 0), 0u);
    EXPECT_EQ(edits.stepChanges, (std::vector<StepChange>{{ProjectChange::Values, gsf_.get()}}));
}

TEST_F(WindowTest, SimpleViewDrawsTheMainSpectrumAndAddedLines) {
    TForm_ViewSimpleSpectrum view(settings_);
    TEnergySpectrum s{};
    // Falls from 5000 to 2010 and never reaches zero, so all 300 elements can stand on the log
    // axis. Each is drawn at ten times its index, the last at 2990.
    for (int e = 0; e < kEnergyChannels; ++e) s[e] = 5000.0f - 10.0f * e;
    view.ViewEnergySpectrum(s, "Cosmic", 1000);
    EXPECT_EQ(view.chart()->title(), "Cosmic");
    auto* main = qobject_cast<QScatterSeries*>(view.chart()->series().front());
    ASSERT_EQ(main->count(), 300);
    EXPECT_DOUBLE_EQ(main->at(299).x(), 2990);
    auto* axis = qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Vertical).front());
    EXPECT_DOUBLE_EQ(axis->max(), 5000);
    // The axis spans the given ratio below its maximum: 5000 / 1000 = 5.
    EXPECT_DOUBLE_EQ(axis->min(), 5);
    view.AddPlot(s, Qt::red, "Cosmic BG");
    // No element is above zero, so there is no maximum to scale to and the axis falls back to 0.1
    // to 1; a log axis cannot start at zero.
    view.ViewEnergySpectrum(TEnergySpectrum{}, "Zeros", 1000);  // keeps the added line, positive range
    // The added plot accounts for two of these three series, as clearing it below leaves only the
    // main one.
    EXPECT_EQ(view.chart()->series().size(), 3);
    // Looked up again after every redraw, since the earlier pointer may belong to an axis that has
    // been replaced.
    axis = qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Vertical).front());
    EXPECT_DOUBLE_EQ(axis->min(), 0.1);
    EXPECT_DOUBLE_EQ(axis->max(), 1);
    // Every decade's label tells it apart from the others.
    const QByteArray format = axis->labelFormat().toLatin1();
    QStringList labels;
    // The bound lies between 1e5 and 1e6, so rounding errors from the repeated multiplication
    // cannot add or drop a decade.
    for (double decade = 1e-4; decade < 2e5; decade *= 10) labels << QString::asprintf(format.constData(), decade);
    EXPECT_EQ(labels, (QStringList{"0.0001", "0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000", "100000"}));
    view.clearAddedPlots();
    EXPECT_EQ(view.chart()->series().size(), 1);
    view.ViewEnergySpectrum(s, "Again", 1000);
    view.autoScaleYaxis(10000);
    axis = qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Vertical).front());
    EXPECT_DOUBLE_EQ(axis->min(), 0.5);
}

// A stored cosmic spectrum peaks below 1 and holds zeros and negative elements: the log axis
// leaves those out (not at a floor of the previous axis) and scales to the values the spectrum has.
TEST_F(WindowTest, SimpleViewLeavesOutElementsNotAboveZeroAndScalesToTheSpectrum) {
    TForm_ViewSimpleSpectrum view(settings_);
    TEnergySpectrum s{};
    int positive = 0;
    for (int e = 0; e < kEnergyChannels; ++e) {
        // Repeats zero, positive, negative. The positive values fall from 0.405 at element 1 to
        // 0.108 at element 298, so s[1] is the peak the axis must scale to.
        s[e] = e % 3 == 0 ? 0.0f : e % 3 == 1 ? 0.406f - 0.001f * static_cast<float>(e) : -0.05f;
        if (s[e] > 0) ++positive;
    }
    // Guards the counts below: with few or no positive elements they would prove little.
    ASSERT_GT(positive, 50);
    view.AddPlot(s, Qt::red, "Cosmic BG");
    // The first pass keeps the scale set by drawing, the second asks for the same ratio through
    // autoScaleYaxis(); both must end at 0.405 and 0.000405.
    for (const int autoScale : {0, 1000}) {
        SCOPED_TRACE(autoScale);
        view.ViewEnergySpectrum(s, "Cosmic spectrum", 1000);
        if (autoScale) view.autoScaleYaxis(static_cast<float>(autoScale));
        auto* main = qobject_cast<QScatterSeries*>(view.chart()->series().front());
        ASSERT_EQ(main->count(), positive);
        for (const QPointF& p : main->points()) {
            // Turns the position back into its element, so each point is compared with its own
            // value and one moved up to a floor would be noticed.
            const int e = static_cast<int>(p.x() / 10);
            ASSERT_EQ(p.y(), s[e]) << "element " << e;
        }
        auto* axis = qobject_cast<QLogValueAxis*>(view.chart()->axes(Qt::Vertical).front());
        ASSERT_TRUE(axis);
        EXPECT_FLOAT_EQ(static_cast<float>(axis->max()), s[1]);
        EXPECT_FLOAT_EQ(static_cast<float>(axis->min()), s[1] / 1000);
        auto* line = qobject_cast<QXYSeries*>(view.chart()->series().back());
        EXPECT_EQ(line->count(), positive);
    }
    // On a linear axis every element is drawn as it is; back on the log axis they go again.
    view.toggleLogAxis();
    // The full count shows that the view keeps the elements it left out: points dropped for the
    // log axis have to return, zeros and negatives included, in the main and the added plot alike.
    EXPECT_EQ(qobject_cast<QXYSeries*>(view.chart()->series().front())->count(), kEnergyChannels);
    EXPECT_EQ(qobject_cast<QXYSeries*>(view.chart()->series().back())->count(), kEnergyChannels);
    view.toggleLogAxis();
    EXPECT_EQ(qobject_cast<QXYSeries*>(view.chart()->series().front())->count(), positive);
    for (const QPointF& p : qobject_cast<QXYSeries*>(view.chart()->series().back())->points()) ASSERT_GT(p.y(), 0);
}

}  // namespace
}  // namespace velkor
