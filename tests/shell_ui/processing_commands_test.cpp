/*
 * Triggers the main window's processing actions and checks what they do to the project, its change
 * mark, its log, the notices sent and the views. Most tests go through Harness, which starts the
 * program with scripted windows and opens a project of 20 records. A test sets the result a
 * scripted window will give, runs an action by name, and then reads what the window was bound to.
 * Windows made anew for a command report into the shared OneUse record, since they may be gone
 * when the test looks. Two tests start the program directly, one to work the background editor
 * itself and one to run without a project.
 */
#include "shell/ui/processing_commands.h"

#include <QAction>
#include <QPushButton>
#include <QTabBar>
#include <functional>
#include <optional>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "processing/background_file.h"
#include "processing/ui/airborne_corr.h"
#include "processing/ui/bg_editor.h"
#include "processing/ui/borehole_corr.h"
#include "processing/ui/calc_dialog.h"
#include "processing/ui/cosmic_background.h"
#include "processing/ui/edit_ncf.h"
#include "processing/ui/select_new_ncf.h"
#include "processing/ui/spectrum_processor.h"
#include "processing/ui/stab_settings.h"
#include "processing/ui/timelag_dialog.h"
#include "shell/ui/main_window.h"
#include "shell/ui/npa_grid_view.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::StartedProgram;
constexpr int kOk = 1, kCancel = 2;

// ---- scripted windows: they record how they were bound and end with the result they are given

class ScriptedProcessor : public StandIn<ISpectrumProcessor> {
public:
    using StandIn::StandIn;
    // Keeps the first record and the number of records, not an end: {9, 5} means records 9 to 13.
    void SetInfo(const TGSF*, int index, int count) override { bound = {index, count}; }
    // Stores its table under a step, as a run that writes the project itself does.
    int showModal() override {
        // A cancelled run, or an OK without a table name, writes nothing. The edits pointer is
        // used here unchecked, so setProjectEdits must have been called before.
        if (result == kOk && !tableName.empty()) {
            ProjectStep step = edits->beginStep();
            auto table = std::make_unique<TNPA>();
            table->Initialize({"A"}, 1);
            step.project().addOutputEX(std::move(table), tableName);
            step.changed(ProjectChange::Tables);
            // The step is still in scope here, so the callback sees the project after the table
            // was stored but before the step has ended.
            if (whileOpen) whileOpen();
        }
        return result;
    }
    std::string getTableName() override { return tableName; }
    // The log entry of a run is made of these lines, joined with "\r\n".
    TStringList getMetaData() override { return {"Fit method: NNLS", "Data stored in table: " + tableName}; }
    void averageAndFitSelection(const TGSF* project, int index, int count) override {
        // Appends one row of zeros as wide as the output table. This goes through the document, so
        // the call alone marks the project as changed.
        averaged = {index, count};
        edits->appendOutputRow(TNPA_Row(static_cast<std::size_t>(project->getOutput().cols()), 0.0));
    }
    void setProjectEdits(ProjectEdits* e) override { edits = e; }
    void setSpectrumViewer(ISpectrumViewer* v) override { viewer = v; }
    // Borrowed from the program, and null until the setter is called.
    ProjectEdits* edits = nullptr;
    ISpectrumViewer* viewer = nullptr;
    int result = kCancel;
    std::string tableName;
    // Runs after the table was stored, while the window is still open.
    std::function<void()> whileOpen;
    // {-1, -1} means the call was not made, which no real range can be mistaken for.
    std::pair<int, int> bound{-1, -1}, averaged{-1, -1};
};

// Doubles every selected cell.
class ScriptedCalc : public StandIn<ICalc> {
public:
    using StandIn::StandIn;
    void SetData(IEditableGrid* g) override { grid = g; }
    int showModal() override {
        // Needs SetData first. The rectangle includes its right and bottom edges, and cells are
        // addressed column first. The cells are doubled even when the result will be kCancel, so
        // it is left to the command to keep a cancelled calculation out of the table.
        const GridRect r = grid->selectionRect();
        for (int c = r.left; c <= r.right; ++c)
            for (int row = r.top; row <= r.bottom; ++row) grid->setCell(c, row, 2 * grid->cell(c, row));
        return result;
    }
    IEditableGrid* grid = nullptr;
    int result = kOk;
};

// Cancels every time it is shown, so it covers the path on which the project must stay as it was.
class ScriptedStabsettings : public StandIn<IStabsettings> {
public:
    using StandIn::StandIn;
    int showModal() override { return kCancel; }
    void setGSF(const TGSF*) override {}
    void setProjectEdits(ProjectEdits*) override {}
    // Never asked: the dialog is cancelled.
    void runRestabilization(std::function<void()>) override {}
};

class ScriptedAirborne : public StandIn<IAirborneCorr> {
public:
    using StandIn::StandIn;
    // Accepts any range, so bound holds exactly what the command derived from the selection.
    bool setGSF(const TGSF*, int index, int count) override {
        bound = {index, count};
        return true;
    }
    void setProjectEdits(ProjectEdits*) override {}
    std::string getTableName() override { return {}; }
    TStringList getMetaData() override { return {}; }
    void setDatabasePicker(ISelectNSSDB*) override {}
    std::pair<int, int> bound{-1, -1};
};

class ScriptedEnCorr : public StandIn<IEnCorr> {
public:
    using StandIn::StandIn;
    void setNPA(const TNPA* npa) override { bound = npa; }
    void setProjectEdits(ProjectEdits* e) override { edits = e; }
    // Reports OK without opening a step or touching the table. A change mark seen after the run
    // could therefore come from the command alone.
    int showModal() override { return kOk; }
    // Stays null as long as the command refuses the table in front, which is how a refusal is told
    // from a run.
    const TNPA* bound = nullptr;
    ProjectEdits* edits = nullptr;
};

// One-use windows.
struct OneUse {
    // One entry for each binding of an estimator, as first record and one past the last. An empty
    // list shows that the command stopped before it bound a window.
    std::vector<std::pair<int, int>> cosmicRanges;
    // Independent of editorResult, so that a test can edit the calibration and then cancel the
    // editor.
    bool editCalibration = false;
    // The cosmic estimators store their backgrounds (as on Yes to their question).
    bool storeCosmics = false;
    int editorResult = kCancel;
    // A QPointer turns null when its widget is deleted, so the tests can see an editor go without
    // owning it.
    std::vector<QPointer<QWidget>> backgroundEditors;
    // The calibration chooser: its answer, and what it was asked.
    int chooserResult = kCancel;
    // Set by the maker and not by showModal. It tells a refused warning, where no chooser is made,
    // from a chooser that was made and cancelled.
    bool chooserMade = false;
    // Without a value until the command passes the profile on.
    std::optional<CoreProfile> chooserProfile;
};

// Stands for both cosmic estimators, which differ here by name alone. It keeps a reference to the
// harness's record, so the record must outlive the window.
class ScriptedCosmic : public StandIn<ICosmicBG> {
public:
    ScriptedCosmic(const std::string& name, OneUse& record) : StandIn(name, name), record_(record) {}
    void setGSF_and_Range(const TGSF*, int top, int bottom) override { record_.cosmicRanges.emplace_back(top, bottom); }
    void setDatabasePicker(ISelectNSSDB*) override {}
    void setProjectEdits(ProjectEdits* e) override { edits_ = e; }
    int showModal() override {
        // Each of the two setters sends one Values notice, so storing gives two notices. The
        // result is kCancel either way: the change mark has to come from the setters and not from
        // how the window was closed.
        if (record_.storeCosmics) {
            TEnergySpectrum cosmic{};
            cosmic[100] = 1.0f;
            edits_->setCosmicBG(cosmic);
            edits_->setCarrierBG(cosmic);
        }
        return kCancel;
    }

private:
    OneUse& record_;
    ProjectEdits* edits_ = nullptr;
};

class ScriptedEditNCF : public StandIn<IEditNCF> {
public:
    ScriptedEditNCF(const std::string& name, OneUse& record) : StandIn(name, name), record_(record) {}
    void setGammaTools(const TGammaTools* t, const std::string&) override { tools = t; }
    void setProjectEdits(ProjectEdits* e) override { edits = e; }
    void setCalibrationFile(std::unique_ptr<TGammaTools>, const std::string&) override {}
    // An edit is written under a step, as the editor writes the project's calibration.
    int showModal() override {
        if (record_.editCalibration) {
            // The edit comes before the result is returned, so it stands even when the editor then
            // ends with kCancel. Both setters must have been called before this point.
            ProjectStep step = edits->beginStep();
            // The editor must have been given the project's own calibration object and not a copy,
            // or it would show something else than what the step edits.
            EXPECT_EQ(&step.project().gammaTools(), tools);
            step.project().gammaTools().FDetectorID = "edited in place";
            step.changed(ProjectChange::Calibration);
        }
        return record_.editorResult;
    }

private:
    const TGammaTools* tools = nullptr;
    ProjectEdits* edits = nullptr;
    OneUse& record_;
};

// Hands over a calibration of its own detector after OK.
class ScriptedSelectNewNCF : public StandIn<ISelectNewNCF> {
public:
    ScriptedSelectNewNCF(const std::string& name, OneUse& record) : StandIn(name, name), record_(record) {}
    void setProfile(CoreProfile profile) override { record_.chooserProfile = profile; }
    int showModal() override { return record_.chooserResult; }
    std::unique_ptr<TGammaTools> takeCalibration() override {
        // After a cancel there is nothing to hand over. After OK the caller becomes the owner of a
        // new calibration, whose detector name lets the test recognise it in the project.
        if (record_.chooserResult != kOk) return nullptr;
        auto tools = test::makeSurveyCalibration(CoreProfile::Main, 512);
        tools->FDetectorID = "Second detector";
        return tools;
    }
    // Just a name, which the command writes into its log entry; this class opens no file.
    std::string calibrationFile() const override { return "/cal/second.ncf"; }

private:
    OneUse& record_;
};

// Ignores what it is bound to. The tests use it to follow how many editors are opened, whether
// they are visible and when they are deleted.
class ScriptedBGeditor : public StandIn<IBGeditor> {
public:
    using StandIn::StandIn;
    void setGSF_and_ActiveSpectrum(const TGSF*, ProjectEdits*, const TEnergySpectrum&) override {}
    void setSpectrumViewer(ISpectrumViewer*) override {}
};

class Harness {
public:
    Harness() : started_({}, test::kRecordingWindows, scriptedWindows()) {
        OneUseWindowMakers makers;
        for (auto [maker, name] : {std::pair{&makers.Form_CosmicBG, "TForm_CosmicBG"},
                                   std::pair{&makers.Form_CosmicBGmodel, "TForm_CosmicBGmodel"}})
            *maker = [this, name = std::string(name)](QWidget*) {
                return std::make_unique<ScriptedCosmic>(name, oneUse);
            };
        makers.Form_EditNCF = [this](QWidget*) { return std::make_unique<ScriptedEditNCF>("TForm_EditNCF", oneUse); };
        makers.Form_BGeditor = [this](QWidget*) {
            auto editor = std::make_unique<ScriptedBGeditor>("TForm_BGeditor", "TForm_BGeditor");
            // The pointer is noted before the editor is returned, as ownership then passes to the
            // caller.
            oneUse.backgroundEditors.emplace_back(editor.get());
            return editor;
        };
        makers.Form_SelectNewNCF = [this](QWidget*) {
            auto chooser = std::make_unique<ScriptedSelectNewNCF>("TForm_SelectNewNCF", oneUse);
            oneUse.chooserMade = true;
            return chooser;
        };
        // The makers are replaced before a project is opened and before any action runs, so that
        // no command of a test makes the program's own one-use windows.
        started_.program().processingCommands().setWindowMakers(std::move(makers));
        auto gsf = test::makeFullProject(CoreProfile::Main, 20);
        // The project is handed over as an object, so this name does not have to lead to a file.
        gsf->setFileName("/nonexistent/run1.gsf");
        started_.open(std::move(gsf));
    }

    TForm_Main& main() { return started_.main(); }
    StartedProgram& started() { return started_; }
    // Needs an open project: the pointer is dereferenced unchecked, so it must not be used after
    // closeProject().
    TGSF& gsf() { return *main().document().gsf(); }
    ScriptedUiServices& ui() { return started_.ui(); }
    ITimelag& timelag() { return *started_.windows().Form_Timelag; }
    // The handler has run to its end when this returns, modal windows included, as the scripted
    // ones return at once. The action must exist, since the pointer is not checked.
    void run(const char* action) { main().action(action)->trigger(); }
    // The rectangle is left, top, right, bottom, both rows included. Grid row r holds record r -
    // 1, so rows 10 to 14 are records 9 to 13.
    void selectGridRows(int top, int bottom) { main().Grid_GSF()->selectRect({1, top, 1, bottom}); }
    // Copies the texts of the project now open, oldest first, so back() is the latest entry.
    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        for (const auto& e : gsf().projectLog().getLog()) texts.push_back(e._event);
        return texts;
    }
    // Finds the text anywhere in the log, for entries that need not be the last one.
    bool logged(const std::string& text) {
        const auto texts = logTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // These point to windows owned by the program. They are filled in when the program makes its
    // windows and are valid as long as started_ lives.
    ScriptedProcessor* processor = nullptr;
    ScriptedCalc* calc = nullptr;
    ScriptedStabsettings* stab = nullptr;
    ScriptedAirborne* airborne = nullptr;
    ScriptedEnCorr* enCorr = nullptr;
    OneUse oneUse;

private:
    StartupWindowMakers scriptedWindows() {
        StartupWindowMakers makers;
        // makeStandIn takes the pointer by reference, so that the window made later can be reached
        // through the harness.
        makers.Form_SpectrumProcessor = test::makeStandIn<ISpectrumProcessor>(processor, "TForm_SpectrumProcessor");
        makers.Form_Calc = test::makeStandIn<ICalc>(calc, "TForm_Calc");
        makers.Form_Stabsettings = test::makeStandIn<IStabsettings>(stab, "TForm_Stabsettings");
        makers.Form_AirborneCorr = test::makeStandIn<IAirborneCorr>(airborne, "TForm_AirborneCorr");
        makers.Form_EnCorr = test::makeStandIn<IEnCorr>(enCorr, "TForm_EnCorr");
        return makers;
    }

    // Must stay the last member. Members are built in order, so the pointers above get their null
    // before the program fills them; declared earlier, it would have its pointers overwritten with
    // null. At the end it is destroyed first, while the record its windows refer to still exists.
    StartedProgram started_;
};

TEST(ProcessingCommands, ProcessAllShowsTheNamedTableAndLogsTheRunOnlyWhenStored) {
    Harness h;
    const int logBefore = h.gsf().projectLog().eventCount();
    h.run("Action4_ProcessAll");  // closed without a table
    EXPECT_EQ(h.processor->bound, (std::pair<int, int>{0, 20}));
    EXPECT_FALSE(h.main().document().isChanged());
    EXPECT_EQ(h.gsf().projectLog().eventCount(), logBefore);

    h.processor->result = kOk;
    h.processor->tableName = "Fits";
    std::vector<ProjectNotice> told;
    // Subscribed after the first run, so told holds the notices of the second one alone.
    const int listener = h.main().document().subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    h.run("Action4_ProcessAll");
    h.main().document().unsubscribe(listener);
    EXPECT_TRUE(h.main().document().isChanged());
    // The step's end told of the table once: the command adds no notice of its own.
    ASSERT_EQ(told.size(), 2u);
    // The first notice names the new table and the second names none. The count is asserted above
    // because indexing a shorter list would be undefined.
    EXPECT_EQ(told[0].change, ProjectChange::Tables);
    EXPECT_EQ(told[0].table, h.gsf().getOutputEX("Fits"));
    EXPECT_EQ(told[1].change, ProjectChange::Tables);
    EXPECT_EQ(told[1].table, nullptr);
    const QTabWidget& pages = *h.main().PC_Grids();
    EXPECT_EQ(pages.tabText(pages.count() - 1).toStdString(), "Fits");
    EXPECT_EQ(h.logTexts().back(), "Fit method: NNLS\r\nData stored in table: Fits");
}

// A result table that tells when it is freed.
class WatchedTable : public TNPA {
public:
    // The flag is held by reference and must still exist when the table is freed. The caller sets
    // it to false at the start.
    explicit WatchedTable(bool& freed) : freed_(freed) {
        Initialize({"A", "B"}, 2);
        // Column 1 of row 1 gets a value of its own, so the cell the test reads is not blank.
        setValue(1, 1, -2.5);
    }
    ~WatchedTable() override { freed_ = true; }

private:
    bool& freed_;
};

// The main window behind a run's window may repaint any time: a page that shows a table the run
// replaces must still be able to read it until the run has ended and the page has let go of it.
TEST(ProcessingCommands, APageReadsTheTableARunReplacesUntilTheRunHasEnded) {
    Harness h;
    bool freed = false;
    auto watched = std::make_unique<WatchedTable>(freed);
    const TNPA* replaced = watched.get();
    h.gsf().addOutputEX(std::move(watched), "Watched");
    // The table was added to the project directly, without a step, so the document has to be told
    // before a page for it appears.
    h.main().document().resultTablesStored();
    const int page = h.main().PC_Grids()->count() - 1;
    NpaGridView* grid = h.main().PC_Grids()->widget(page)->findChildren<NpaGridView*>().back();
    ASSERT_EQ(grid->table(), replaced);
    // Reads through the grid's model as a repaint would, which makes the page fetch the value from
    // its table.
    const auto cell = [grid] { return grid->model()->data(grid->model()->index(1, 1)).toString().toStdString(); };
    const std::string before = cell();
    // With an empty text the later comparison would prove nothing.
    ASSERT_FALSE(before.empty());

    h.processor->result = kOk;
    h.processor->tableName = "Watched";
    // Starts as true so that the test fails if the callback is never run.
    bool freedWhileOpen = true;
    std::string shownWhileOpen;
    h.processor->whileOpen = [&] {
        freedWhileOpen = freed;
        // Reads the cell only while the old table exists. Otherwise the text stays empty and the
        // comparison below fails, without a read of freed memory.
        if (!freed) shownWhileOpen = cell();
    };
    h.run("Action4_ProcessAll");
    EXPECT_FALSE(freedWhileOpen);
    EXPECT_EQ(shownWhileOpen, before);
    // Once the run has ended, the page shows the table stored in its place and the old one is gone.
    EXPECT_TRUE(freed);
    EXPECT_EQ(grid->table(), h.gsf().getOutputEX("Watched"));
    // The replacement takes over the old table's page: the same index still carries the name.
    EXPECT_EQ(h.main().PC_Grids()->tabText(page).toStdString(), "Watched");
}

TEST(ProcessingCommands, SelectionCommandsTakeTheRecordsOfTheSelectedGridRows) {
    Harness h;
    h.selectGridRows(10, 14);
    // Taken before the run, this count is also the index of the row about to be appended.
    const int outputRows = h.gsf().getOutput().rows();
    h.run("Action4_AverageAndFit");
    // Grid rows 10 to 14 give first record 9 and count 5. The 14 in the log text is 9 + 5.
    EXPECT_EQ(h.processor->averaged, (std::pair<int, int>{9, 5}));
    EXPECT_EQ(h.logTexts().back(), "Averaged and fitted rows 9 to 14 into row " + std::to_string(outputRows));
    EXPECT_EQ(h.main().Grid_NPA()->model()->rowCount(), outputRows + 1);

    // The processor is cancelled here; the change mark checked below is already there from the
    // averaged row.
    h.run("Action4_ProcessSelection");
    EXPECT_EQ(h.processor->bound, (std::pair<int, int>{9, 5}));
    EXPECT_TRUE(h.main().document().isChanged());

    // The full-spectrum correction takes one selected row as the whole project.
    const std::pair<GridRect, std::pair<int, int>> cases[] = {{{1, 3, 1, 3}, {0, 20}}, {{1, 5, 1, 8}, {4, 4}}};
    for (const auto& [selection, expected] : cases) {
        // Puts the page of the project grid in front again, whatever page the previous command
        // left there.
        h.main().PC_Grids()->setCurrentIndex(0);
        h.main().Grid_GSF()->selectRect(selection);
        h.run("Action6_AirborneFSA");
        EXPECT_EQ(h.airborne->bound, expected);
    }
}

TEST(ProcessingCommands, CosmicEstimatorsNeedFourRowsAndSumTheWholeSelection) {
    Harness h;
    // Rows 5 to 7 are three records, one too few; rows 5 to 8 further down are the smallest
    // selection accepted.
    h.selectGridRows(5, 7);
    h.run("Action6_CosmicClassic");
    EXPECT_EQ(h.ui().texts("info").back(), "Please select a larger range for determining the cosmic spectrum");
    EXPECT_TRUE(h.oneUse.cosmicRanges.empty());
    EXPECT_FALSE(h.main().document().isChanged());

    h.selectGridRows(5, 8);
    h.run("Action6_CosmicsModeled");
    ASSERT_EQ(h.oneUse.cosmicRanges.size(), 1u);
    EXPECT_EQ(h.oneUse.cosmicRanges[0], (std::pair<int, int>{4, 8}));  // records 4 .. 7, end exclusive
    EXPECT_FALSE(h.main().document().isChanged()) << "declined to store: nothing changed";
}

// The backgrounds an estimator stores mark the project and tell the views, once each; declining
// to store them changes nothing.
TEST(ProcessingCommands, CosmicBackgroundsStoredMarkTheProjectAndDeclinedOnesDoNot) {
    for (const bool store : {false, true}) {
        SCOPED_TRACE(store);
        // A new program for each case, so that a mark set in one cannot show up in the other.
        Harness h;
        std::vector<ProjectChange> told;
        const int listener = h.main().document().subscribe([&](const ProjectNotice& n) { told.push_back(n.change); });
        h.oneUse.storeCosmics = store;
        h.selectGridRows(5, 8);
        // Drops whatever selecting the rows may have sent, leaving the notices of the command.
        told.clear();
        h.run("Action6_CosmicClassic");
        h.main().document().unsubscribe(listener);
        EXPECT_EQ(h.main().document().isChanged(), store);
        const std::vector<ProjectChange> expected =
            store ? std::vector{ProjectChange::Values, ProjectChange::Values} : std::vector<ProjectChange>{};
        EXPECT_EQ(told, expected);
    }
}

TEST(ProcessingCommands, CalculatorCommitsOnOkAndLeavesTheTableOnCancel) {
    Harness h;
    h.main().PC_Grids()->setCurrentIndex(1);
    TNPA& output = h.gsf().getOutput();
    // value() takes the column first. The selection below covers grid rows 1 and 2, which are
    // table rows 0 and 1, so row 2 lies just outside it.
    const double before = output.value(2, 0), untouched = output.value(2, 2);
    h.main().Grid_NPA()->selectRect({2, 1, 2, 2});
    std::vector<ProjectNotice> told;
    const int listener = h.main().document().subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    h.calc->result = kCancel;
    h.run("Action2_Calc");
    EXPECT_EQ(output.value(2, 0), before);
    EXPECT_FALSE(h.main().document().isChanged());
    EXPECT_TRUE(told.empty());

    h.calc->result = kOk;
    h.run("Action2_Calc");
    h.main().document().unsubscribe(listener);
    // Twice the value and not four times: the doubling of the cancelled run must not have been
    // carried over into this one.
    EXPECT_EQ(output.value(2, 0), 2 * before);
    EXPECT_EQ(output.value(2, 2), untouched);
    EXPECT_TRUE(h.main().document().isChanged());
    // The views are told once, of the cells of the table shown.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].change, ProjectChange::Values);
    EXPECT_EQ(told[0].table, &output);
}

TEST(ProcessingCommands, CancelledRestabilisationLeavesProjectAndMarkAsTheyWere) {
    Harness h;
    // The gain is compared exactly, since a cancelled run must not compute it again.
    const float gain = h.gsf().spectrum(3).A1;
    const int logBefore = h.gsf().projectLog().eventCount();
    h.run("Action4_Stabilization");
    EXPECT_EQ(h.gsf().spectrum(3).A1, gain);
    EXPECT_FALSE(h.main().document().isChanged());
    EXPECT_EQ(h.gsf().projectLog().eventCount(), logBefore);
}

TEST(ProcessingCommands, BoreholeCorrectionsRefuseTheRawDataAndWorkOnAResultTable) {
    Harness h;
    // The project grid is still in front, so the command answers with a message and binds no
    // table.
    h.run("Action6_BoreholeCorr");
    EXPECT_EQ(h.ui().texts("info").back(), "Please select a table that has calculated concentrations");
    EXPECT_EQ(h.enCorr->bound, nullptr);

    h.main().PC_Grids()->setCurrentIndex(3);  // "Other"
    h.run("Action6_BoreholeCorr");
    EXPECT_EQ(h.enCorr->bound, h.gsf().getOutputEX("Other"));
    // The run marks the project under the document's step; the command sends no mark of its own.
    EXPECT_EQ(h.enCorr->edits, &h.main().document());
    EXPECT_FALSE(h.main().document().isChanged());
    EXPECT_TRUE(h.logged("borehole corrections applied to your dataset"));
}

TEST(ProcessingCommands, EditingTheActiveCalibrationMarksChangedOnlyWhenItChanged) {
    struct Case {
        int result;
        bool edit;
        bool changed;
    };
    // The editor's step marks the project and tells the views; the command adds no mark of its own.
    for (const Case c : {Case{kCancel, false, false}, Case{kCancel, true, true}, Case{kOk, true, true}}) {
        Harness h;
        h.oneUse.editorResult = c.result;
        h.oneUse.editCalibration = c.edit;
        int told = 0;
        const int listener = h.main().document().subscribe([&](const ProjectNotice& n) {
            // Other kinds of notice are passed over, so told counts calibration changes alone.
            if (n.change == ProjectChange::Calibration) ++told;
        });
        h.run("Action6_EditNCF");
        h.main().document().unsubscribe(listener);
        EXPECT_EQ(h.main().document().isChanged(), c.changed) << c.result << c.edit;
        EXPECT_EQ(told, c.changed ? 1 : 0) << c.result << c.edit;
        // The entry is written in all three cases, even without an edit, and in that case it
        // leaves the project unmarked.
        EXPECT_EQ(h.logTexts().back(), "Edited calibration data");
    }
}

// A new calibration empties the scrapbook: the grid, the views on it and the caption follow the
// document's notice; a refused warning or a cancelled chooser change nothing.
TEST(ProcessingCommands, ReplacingTheCalibrationShowsTheNewEmptyScrapbook) {
    Harness h;
    h.main().PC_Grids()->setCurrentIndex(1);
    const int outputRows = h.gsf().getOutput().rows();
    ASSERT_GT(outputRows, 0);
    const std::string warning =
        "Beware...this will clear any output data you may have generated,\rand it will replace your calibration "
        "data. You may need to rerun stabilization";

    // Refuses the first warning. The second run finds no answer waiting and still reaches the
    // chooser, so an unanswered question counts as accepted.
    h.ui().answers.push_back(false);
    h.run("Action4_ReplaceNCF");
    EXPECT_EQ(h.ui().texts("okcancel"), std::vector<std::string>{warning});
    EXPECT_FALSE(h.oneUse.chooserMade);
    h.run("Action4_ReplaceNCF");  // the chooser is cancelled
    EXPECT_TRUE(h.oneUse.chooserMade);
    EXPECT_EQ(h.oneUse.chooserProfile, CoreProfile::Main);
    EXPECT_FALSE(h.main().document().isChanged());
    EXPECT_EQ(h.main().Grid_NPA()->model()->rowCount(), outputRows);

    h.oneUse.chooserResult = kOk;
    // Binds the time lag window to the scrapbook, so that its null table further down shows that
    // it let go when the scrapbook was emptied.
    h.timelag().setNPA(&h.gsf().getOutput());
    const auto& bindings = h.started().dataViewer().bindings;
    const std::size_t bound = bindings.size();
    // Cleared so that finding the project here again proves a new binding and not one left from
    // opening.
    h.started().spectrumViewer().bound = nullptr;
    h.run("Action4_ReplaceNCF");
    // Fetched again after the run, so that the views are compared with the output table the
    // project has now.
    TNPA& output = h.gsf().getOutput();
    EXPECT_TRUE(h.main().document().isChanged());
    EXPECT_EQ(h.gsf().getDetectorID(), "Second detector");
    EXPECT_EQ(output.rows(), 0);
    EXPECT_EQ(h.main().Grid_NPA()->table(), &output);
    const QAbstractItemModel& scrapbook = *h.main().Grid_NPA()->model();
    // The table has no rows, but the model still offers an empty one, so the row count of the grid
    // is not that of the table.
    EXPECT_EQ(scrapbook.data(scrapbook.index(0, 1)).toString(), "");  // one blank row
    ASSERT_GT(bindings.size(), bound);
    EXPECT_EQ(bindings.back().table, &output);  // the data graph of the scrapbook page in front
    EXPECT_EQ(h.timelag().getNPA(), nullptr);
    EXPECT_EQ(h.started().spectrumViewer().bound, &h.gsf());
    EXPECT_TRUE(h.main().windowTitle().contains("Detector ID [Second detector]"));
    EXPECT_EQ(h.logTexts().back(), "Replaced calibration data with data from /cal/second.ncf");
    EXPECT_EQ(h.main().PC_Grids()->currentIndex(), 1);
    // The scrapbook is emptied, yet the project still lists its two named result tables.
    EXPECT_EQ(h.gsf().getOutputEXdescriptors().size(), 2u);
}

TEST(ProcessingCommands, ModelessWindowsLetGoOfAClosedProject) {
    Harness h;
    h.run("Action4_OpenBGedit");
    // The second run opens another editor instead of raising the first, so closing the project has
    // two to deal with.
    h.run("Action4_OpenBGedit");
    ASSERT_EQ(h.oneUse.backgroundEditors.size(), 2u);
    EXPECT_TRUE(h.oneUse.backgroundEditors[0]->isVisible());
    h.run("Action2_TimeLag");
    // With the first page in front, the window is bound to the project object itself.
    EXPECT_EQ(h.timelag().getNPA(), h.main().document().gsf());
    h.main().PC_Grids()->setCurrentIndex(1);  // another table: the open time lag lets go of the first
    EXPECT_EQ(h.timelag().getNPA(), nullptr);
    EXPECT_FALSE(h.timelag().widget()->isVisible());
    // Bound once more, to the scrapbook, so that the null after closing is the effect of closing
    // the project.
    h.run("Action2_TimeLag");
    h.main().closeProject();
    EXPECT_EQ(h.timelag().getNPA(), nullptr);
    // The editors must be deleted, not merely hidden, by the time closeProject() returns.
    for (const auto& editor : h.oneUse.backgroundEditors) EXPECT_TRUE(editor.isNull());
}

// The background editor changes the project through the document: each change marks the project
// (so that closing asks to save it) and tells the views.
TEST(ProcessingCommands, BackgroundEditorChangesMarkTheProjectAndTellTheViews) {
    // Started without the scripted makers, so the action opens a TForm_BGeditor whose tabs and
    // buttons can be worked.
    StartedProgram started;
    auto project = test::makeFullProject(CoreProfile::Main, 20);
    project->setFileName("/nonexistent/run1.gsf");
    started.open(std::move(project));
    ProjectDocument& document = started.main().document();
    const TGSF& gsf = *document.gsf();
    std::vector<ProjectChange> notices;
    const int subscription = document.subscribe([&](const ProjectNotice& n) { notices.push_back(n.change); });
    started.main().action("Action4_OpenBGedit")->trigger();
    auto* editor = started.main().findChild<TForm_BGeditor*>();
    ASSERT_NE(editor, nullptr);

    test::TempFolder folder;
    const std::string file = folder.path("carrier.txt");
    TEnergySpectrum imported{};
    // Every channel gets a different value, so a shifted or shortened import would not compare
    // equal. The text file has to give back the same floats.
    for (int i = 0; i < kEnergyChannels; ++i) imported[i] = 0.5f + 0.01f * i;
    writeTXTspectrum(file, imported);
    // The cases share one editor and one project, and their order counts: Btn_Clear has something
    // to clear because the case before it imported a carrier background.
    const struct {
        int tab;
        const char* button;
        std::function<bool()> changed;
    } cases[] = {
        {1, "Btn_Import", [&] { return gsf.getCarrierBG() == imported; }},
        {1, "Btn_Clear", [&] { return gsf.getCarrierBG() == TEnergySpectrum{}; }},
        {2, "Btn_Import", [&] { return gsf.getCosmicBG(1) == imported; }},
        {0, "Btn_UseSelection", [&] { return gsf.getBGSpectrum() == TEnergySpectrum{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " on tab " + std::to_string(c.tab));
        // Removes the mark and the notices of the case before, so each click has to produce its
        // own.
        document.clearChanged();
        notices.clear();
        editor->findChild<QTabBar*>("Tabs")->setCurrentIndex(c.tab);
        // The file and the answer the dialogs will get. They are assigned, not appended, so
        // nothing unused is left over from an earlier case.
        started.ui().files = {file};
        started.ui().answers = {true};
        editor->findChild<QPushButton*>(c.button)->click();
        EXPECT_TRUE(c.changed());
        EXPECT_TRUE(document.isChanged());
        EXPECT_EQ(notices, std::vector<ProjectChange>{ProjectChange::Values});
    }
    // A declined import changes nothing and marks nothing.
    document.clearChanged();
    // The editor is still on tab 0 from the last case. The file is chosen again, but the question
    // is now answered with no.
    started.ui().files = {file};
    started.ui().answers = {false};
    editor->findChild<QPushButton*>("Btn_Import")->click();
    EXPECT_FALSE(document.isChanged());
    document.unsubscribe(subscription);
}

// The processor draws its steps in the program's spectrum viewer, handed to it at start, and
// stores its rows through the document.
TEST(ProcessingCommands, TheProcessorIsWiredToTheViewerAndStoresThroughTheDocument) {
    Harness h;
    // Checked before any action runs, so the viewer must have been set while the program started.
    EXPECT_EQ(h.processor->viewer, h.started().windows().Form_SpectrumViewer);
    // Even a cancelled run will do, as the check is about the pointer handed over and not about a
    // stored table.
    h.run("Action4_ProcessAll");
    EXPECT_EQ(h.processor->edits, &h.main().document());
}

TEST(ProcessingCommands, ProjectCommandsDoNothingWithoutAProject) {
    StartedProgram started;
    for (const char* name : {"Action2_Calc", "Action2_TimeLag", "Action4_ProcessAll", "Action4_Stabilization",
                             "Action4_OpenBGedit", "Action6_CoordinateConv", "Action6_CosmicClassic",
                             "Action6_BoreholeCorr", "Action6_CalculateDose", "Action6_Slope"}) {
        QAction* action = started.main().action(name);
        // QAction ignores trigger() while disabled. Enabling it makes the command run, so that its
        // own check for a project is what gets tested.
        action->setEnabled(true);
        action->trigger();
    }
    // The commands must return silently, without a message to the user.
    EXPECT_TRUE(started.ui().messages.empty());
}

}  // namespace
}  // namespace velkor
