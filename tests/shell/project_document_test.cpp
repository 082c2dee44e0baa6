#include "shell/project_document.h"
#include "shell/data_graph_plot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/file_io.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

class ProjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velkor_document_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        documentNotices_ = document_.subscribe([this](const ProjectNotice& n) { notices_.push_back(n.change); });
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string savedProject(const std::string& name) {
        auto gsf = test::makeFullProject(CoreProfile::Main, 5);
        gsf->SaveAs((dir_ / name).string());
        return (dir_ / name).string();
    }

    fs::path dir_;
    ProjectDocument document_;
    int documentNotices_ = 0;
    std::vector<ProjectChange> notices_;
};

TEST_F(ProjectDocumentTest, AdoptMarkAndCloseFollowTheChangedMark) {
    EXPECT_FALSE(document_.hasProject());
    document_.close();  // nothing open: nothing happens
    EXPECT_TRUE(notices_.empty());
    document_.adopt(test::makeFullProject(CoreProfile::Main, 4));
    EXPECT_TRUE(document_.hasProject());
    EXPECT_FALSE(document_.isChanged());
    document_.markChanged(ProjectChange::Tags, document_.gsf());
    EXPECT_TRUE(document_.isChanged());
    document_.notify({ProjectChange::Selection, document_.gsf(), {1, 2, 1, 5}});
    EXPECT_TRUE(document_.isChanged());
    document_.close();
    EXPECT_FALSE(document_.hasProject());
    EXPECT_FALSE(document_.isChanged());
    EXPECT_EQ(notices_, (std::vector{ProjectChange::Opened, ProjectChange::Tags, ProjectChange::Selection,
                                     ProjectChange::Closed}));
    // A new project from an import was never saved: it opens marked.
    bool markedWhenTold = false;
    const int opened = document_.subscribe([&](const ProjectNotice&) { markedWhenTold = document_.isChanged(); });
    document_.adopt(test::makeFullProject(CoreProfile::Main, 2), true);
    document_.unsubscribe(opened);
    EXPECT_TRUE(markedWhenTold);
    EXPECT_EQ(notices_.back(), ProjectChange::Opened);
}

TEST_F(ProjectDocumentTest, ListenersMayLeaveWhileANoticeIsDelivered) {
    int second = 0, calls = 0;
    const int first = document_.subscribe([&](const ProjectNotice&) {
        ++calls;
        document_.unsubscribe(second);
    });
    second = document_.subscribe([&](const ProjectNotice&) { ADD_FAILURE() << "unsubscribed listener called"; });
    document_.notify({ProjectChange::Values});
    document_.unsubscribe(first);
    document_.notify({ProjectChange::Values});
    EXPECT_EQ(calls, 1);
}

// What a Tables notice says about one table, for comparing.
struct TableNotice {
    const TNPA* table;
    const TNPA* previous;
    bool operator==(const TableNotice&) const = default;
};

class ResultTablesTest : public ProjectDocumentTest {
protected:
    void SetUp() override {
        ProjectDocumentTest::SetUp();
        document_.adopt(test::makeFullProject(CoreProfile::Main, 4));
        gsf_ = document_.gsf();
        batch_ = gsf_->getOutputEX(0);
        other_ = gsf_->getOutputEX("Other");
        tables_ = document_.subscribe([this](const ProjectNotice& n) {
            if (n.change == ProjectChange::Tables) tableNotices_.push_back({n.table, n.previous});
        });
        notices_.clear();
    }

    TGSF* gsf_ = nullptr;
    TNPA* batch_ = nullptr;
    TNPA* other_ = nullptr;
    int tables_ = 0;
    std::vector<TableNotice> tableNotices_;
};

// A result table is known by itself: its name may change, and a name alone finds nothing.
TEST_F(ResultTablesTest, ARenamedTableKeepsItsIdentityAndItsNameIsItsFileName) {
    EXPECT_EQ(document_.resultTable(other_), other_);
    EXPECT_EQ(document_.resultTable(gsf_), nullptr);  // the raw data is no result table
    EXPECT_EQ(document_.resultTable(&gsf_->getOutput()), nullptr);
    document_.renameResultTable(*other_, "OTHER 2");
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{other_, other_}}));
    EXPECT_EQ(document_.resultTableName(other_), "OTHER 2");
    EXPECT_EQ(gsf_->getOutputEX("Other 2"), other_);
    // The data graph's title names the table.
    other_->setFileName("");
    EXPECT_EQ(document_.resultTable(other_)->fileName(), "OTHER 2");
    EXPECT_EQ(plotTitle(false, document_.resultTable(other_)->fileName(), "K"),
              "Processed data OTHER 2 colours from [K]");

    // A name another table has (case ignored) is refused, and nothing changes.
    document_.clearChanged();
    EXPECT_THROW(document_.renameResultTable(*other_, "batch \xe2\x82\xac 1"), Error);
    EXPECT_THROW(document_.renameResultTable(gsf_->getOutput(), "Scrap"), Error);
    EXPECT_FALSE(document_.isChanged());
    EXPECT_EQ(tableNotices_.size(), 1u);
    EXPECT_EQ(document_.resultTableName(other_), "OTHER 2");
}

// The removed table is still readable while the notice is delivered; a table that is not the
// project's is refused without a notice or the mark.
TEST_F(ResultTablesTest, RemovingATableTellsItsViewsBeforeItIsFreed) {
    int rowsSeen = -1;
    const int reader = document_.subscribe([&](const ProjectNotice& n) {
        if (n.change == ProjectChange::Tables && n.previous) rowsSeen = n.previous->rows();
    });
    const int rows = other_->rows();
    EXPECT_TRUE(document_.removeResultTable(*other_));
    document_.unsubscribe(reader);
    EXPECT_EQ(rowsSeen, rows);
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{nullptr, other_}}));
    EXPECT_EQ(gsf_->getOutputEXdescriptors().size(), 1u);
    EXPECT_EQ(document_.resultTable(other_), nullptr);
    EXPECT_TRUE(document_.isChanged());

    document_.clearChanged();
    TNPA stranger;
    for (const TNPA* refused : {static_cast<const TNPA*>(&stranger), static_cast<const TNPA*>(gsf_)})
        EXPECT_FALSE(document_.removeResultTable(*refused));
    EXPECT_FALSE(document_.isChanged());
    EXPECT_EQ(tableNotices_.size(), 1u);
    EXPECT_EQ(gsf_->getOutputEX(0), batch_);
}

// A step stores its tables itself; the document tells what it added, replaced and removed.
TEST_F(ResultTablesTest, TablesAStepStoredAreToldOneByOneThenAsAWhole) {
    gsf_->createOutputEX("Fits", {"A"});
    const TNPA* fits = gsf_->getOutputEX("Fits");
    gsf_->addOutputEX(std::make_unique<TNPA>(), "OTHER");  // in the place of "Other"
    const TNPA* replacement = gsf_->getOutputEX("Other");
    document_.resultTablesStored();
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{replacement, other_}, {fits, nullptr}, {nullptr, nullptr}}));
    EXPECT_TRUE(document_.isChanged());

    tableNotices_.clear();
    gsf_->removeOutputEX("Fits");
    int rowsSeen = -1;
    const int reader = document_.subscribe([&](const ProjectNotice& n) {
        if (n.previous == fits) rowsSeen = n.previous->rows();  // still readable
    });
    document_.resultTablesStored();
    document_.unsubscribe(reader);
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{nullptr, fits}, {nullptr, nullptr}}));
    EXPECT_EQ(rowsSeen, 0);
}

// A table that tells when it is freed.
class WatchedTable : public TNPA {
public:
    explicit WatchedTable(bool& freed) : freed_(freed) { Initialize({"A"}, 1); }
    ~WatchedTable() override { freed_ = true; }

private:
    bool& freed_;
};

// A table a step stored over another stays readable until the document has told of it.
TEST_F(ResultTablesTest, ATableAStepReplacedIsFreedOnlyAfterItsNotice) {
    bool freed = false;
    gsf_->addOutputEX(std::make_unique<WatchedTable>(freed), "Watched");
    document_.resultTablesStored();
    const TNPA* watched = gsf_->getOutputEX("Watched");
    gsf_->addOutputEX(std::make_unique<TNPA>(), "Watched");
    EXPECT_FALSE(freed);
    bool freedWhenTold = true;
    const int reader = document_.subscribe([&](const ProjectNotice& n) {
        if (n.previous == watched) freedWhenTold = freed;
    });
    document_.resultTablesStored();
    document_.unsubscribe(reader);
    EXPECT_FALSE(freedWhenTold);
    EXPECT_TRUE(freed);
}

// A window stores its table through the document: a table a step stored before is told of first,
// then the new one; one stored under an existing name replaces that table, which its views can
// still read while they are told and which is freed after.
TEST_F(ResultTablesTest, ATableStoredThroughTheDocumentIsToldAndReplacesSafely) {
    bool freed = false;
    gsf_->addOutputEX(std::make_unique<WatchedTable>(freed), "Watched");  // a step's own table
    TNPA* watched = gsf_->getOutputEX("Watched");
    watched->setValue(0, 0, -2.5);
    auto fresh = std::make_unique<TNPA>();
    const TNPA* added = fresh.get();
    EXPECT_TRUE(document_.storeResultTable(std::move(fresh), "Fresh"));
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(tableNotices_,
              (std::vector<TableNotice>{{watched, nullptr}, {nullptr, nullptr}, {added, nullptr}, {nullptr, nullptr}}));

    tableNotices_.clear();
    document_.clearChanged();
    bool freedWhenTold = true;
    double readWhenTold = 0;
    const int reader = document_.subscribe([&](const ProjectNotice& n) {
        if (n.previous != watched) return;
        freedWhenTold = freed;
        readWhenTold = n.previous->value(0, 0);
    });
    auto replacement = std::make_unique<TNPA>();
    const TNPA* stored = replacement.get();
    EXPECT_FALSE(document_.storeResultTable(std::move(replacement), "Watched"));
    document_.unsubscribe(reader);
    EXPECT_FALSE(freedWhenTold);
    EXPECT_EQ(readWhenTold, -2.5);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(gsf_->getOutputEX("Watched"), stored);
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{stored, watched}, {nullptr, nullptr}}));

    // A name the project refuses: nothing changes.
    document_.clearChanged();
    tableNotices_.clear();
    const std::size_t count = gsf_->getOutputEXdescriptors().size();
    EXPECT_THROW(document_.storeResultTable(std::make_unique<TNPA>(), "two\nlines"), Error);
    EXPECT_EQ(gsf_->getOutputEXdescriptors().size(), count);
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(tableNotices_.empty());
}

// A new calibration comes with a new, empty output table of its columns: the notice names both
// (the old one still readable), and the old one is freed after it. The records and the result
// tables stay.
TEST_F(ResultTablesTest, ReplacingTheCalibrationTellsOfTheNewOutputTable) {
    const TNPA* output = &gsf_->getOutput();
    const int outputRows = output->rows();
    ASSERT_GT(outputRows, 0);
    // A step replaced a result table and nobody was told yet: it is told, and freed, too.
    bool freed = false;
    gsf_->addOutputEX(std::make_unique<WatchedTable>(freed), "Watched");
    document_.resultTablesStored();
    const TNPA* watched = gsf_->getOutputEX("Watched");
    gsf_->addOutputEX(std::make_unique<TNPA>(), "Watched");
    tableNotices_.clear();
    notices_.clear();

    std::vector<TableNotice> told;
    int rowsSeen = -1;
    const int reader = document_.subscribe([&](const ProjectNotice& n) {
        if (n.change != ProjectChange::Calibration) return;
        told.push_back({n.table, n.previous});
        rowsSeen = n.previous->rows();
    });
    auto tools = test::makeSurveyCalibration(CoreProfile::Main, 512);
    tools->FDetectorID = "Second detector";
    const int logEntries = gsf_->projectLog().eventCount();
    document_.replaceCalibration(std::move(tools), "/cal/second.ncf");
    document_.unsubscribe(reader);

    EXPECT_EQ(told, (std::vector<TableNotice>{{&gsf_->getOutput(), output}}));
    EXPECT_EQ(rowsSeen, outputRows);
    EXPECT_EQ(notices_.front(), ProjectChange::Calibration);
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{gsf_->getOutputEX("Watched"), watched}, {nullptr, nullptr}}));
    EXPECT_TRUE(freed);
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(gsf_->getDetectorID(), "Second detector");
    EXPECT_EQ(gsf_->getOutput().rows(), 0);
    EXPECT_EQ(gsf_->getOutput().getHeaders(), gsf_->getheadersIncludingFitResults());
    ASSERT_EQ(gsf_->projectLog().eventCount(), logEntries + 1);
    EXPECT_EQ(gsf_->projectLog().getLog().back()._event, "Replaced calibration data with data from /cal/second.ncf");
    EXPECT_EQ(gsf_->rows(), 4);
    EXPECT_EQ(gsf_->getOutputEXdescriptors().size(), 3u);

    // Nothing read: nothing changes.
    document_.clearChanged();
    notices_.clear();
    EXPECT_THROW(document_.replaceCalibration(nullptr, "/cal/none.ncf"), Error);
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(gsf_->getDetectorID(), "Second detector");
    ProjectDocument empty;
    EXPECT_THROW(empty.replaceCalibration(test::makeSurveyCalibration(CoreProfile::Main, 512), "/cal/x.ncf"), Error);
}

// Each operation changes the table, sets the mark and sends its notice for that table.
TEST_F(ResultTablesTest, TableOperationsChangeTheTableMarkAndNotify) {
    std::vector<std::pair<ProjectChange, const TNPA*>> seen;
    document_.subscribe([&](const ProjectNotice& n) { seen.emplace_back(n.change, n.table); });
    TNPA& output = gsf_->getOutput();
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::vector<std::pair<ProjectChange, const TNPA*>> notices;
        std::function<bool()> done;
    };
    const std::string removed = gsf_->getHeaders()[1];
    TEnergySpectrum background{};
    background.fill(2.5f);
    const Case cases[] = {
        {"tag",
         [&] { document_.tagRows(*gsf_, 1, 2, true); },
         {{ProjectChange::Tags, gsf_}},
         [&] { return !gsf_->IsTagged(0) && gsf_->IsTagged(1) && gsf_->IsTagged(2); }},
        {"invert",
         [&] { document_.invertTags(*gsf_); },
         {{ProjectChange::Tags, gsf_}},
         [&] { return gsf_->IsTagged(0) && !gsf_->IsTagged(1); }},
        {"untag",
         [&] { document_.tagRows(*gsf_, 0, 0, false); },
         {{ProjectChange::Tags, gsf_}},
         [&] { return !gsf_->IsTagged(0); }},
        {"clear tags",
         [&] { document_.clearAllTags(*gsf_); },
         {{ProjectChange::Tags, gsf_}},
         [&] { return !gsf_->IsTagged(3); }},
        {"tag again",
         [&] { document_.tagRows(*gsf_, 2, 3, true); },
         {{ProjectChange::Tags, gsf_}},
         [&] { return gsf_->IsTagged(2) && gsf_->IsTagged(3); }},
        {"delete tagged",
         [&] { document_.deleteTaggedRows(*gsf_); },
         {{ProjectChange::Rows, gsf_}},
         [&] { return gsf_->rows() == 2; }},
        {"remove rows",
         [&] { document_.removeRows(*other_, 0, 1); },
         {{ProjectChange::Rows, other_}},
         [&] { return other_->rows() == 1; }},
        {"rename column",
         [&] { document_.renameColumn(*other_, 1, "Z"); },
         {{ProjectChange::Columns, other_}},
         [&] { return other_->getHeaders()[1] == "Z"; }},
        // The output table starts with the project's columns: both lose it.
        {"delete column",
         [&] { document_.deleteColumn(*gsf_, 1); },
         {{ProjectChange::Columns, gsf_}, {ProjectChange::Columns, &output}},
         [&] { return gsf_->getHeaders()[1] != removed && output.getHeaders()[1] != removed; }},
        {"units",
         [&] { document_.setConcUnits(!gsf_->asPPM(), gsf_->asOxides()); },
         {{ProjectChange::Units, nullptr}},
         [] { return true; }},
        {"background",
         [&] { document_.setBGSpectrum(background); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getBGSpectrum() == background; }},
        {"clear background",
         [&] { document_.clearBGSpectrum(); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getBGSpectrum() == TEnergySpectrum{}; }},
        {"carrier background",
         [&] { document_.setCarrierBG(background); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getCarrierBG() == background; }},
        {"clear carrier background",
         [&] { document_.ClearCarrierBG(); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getCarrierBG() == TEnergySpectrum{}; }},
        {"cosmic background",
         [&] { document_.setCosmicBG(background); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getCosmicBG(1) == background; }},
        {"clear cosmic background",
         [&] { document_.ClearCosmicBG(); },
         {{ProjectChange::Values, nullptr}},
         [&] { return gsf_->getCosmicBG(1) == TEnergySpectrum{}; }},
        // The output table stays the object the views show.
        {"output rows replaced",
         [&] {
             TNPA filled(output);
             filled.addRow();
             document_.replaceOutputContent(std::move(filled));
         },
         {{ProjectChange::Rows, &output}},
         [&, rows = output.rows()] { return &gsf_->getOutput() == &output && output.rows() == rows + 1; }},
        {"output row appended",
         [&] { document_.appendOutputRow(TNPA_Row(static_cast<std::size_t>(output.cols()), 1.5)); },
         {{ProjectChange::Rows, &output}},
         [&, rows = output.rows()] { return output.rows() == rows + 2 && output.value(0, rows + 1) == 1.5; }},
        // No view shows the log: the mark alone.
        {"log",
         [&] { document_.log(0, "Stored backgrounds"); },
         {},
         [&] { return gsf_->projectLog().getLog().back()._event == "Stored backgrounds"; }},
    };
    for (const Case& c : cases) {
        document_.clearChanged();
        seen.clear();
        c.operation();
        EXPECT_TRUE(document_.isChanged()) << c.name;
        EXPECT_EQ(seen, c.notices) << c.name;
        EXPECT_TRUE(c.done()) << c.name;
    }
    // Units the project has already: nothing to convert, nothing to save.
    document_.clearChanged();
    seen.clear();
    document_.setConcUnits(gsf_->asPPM(), gsf_->asOxides());
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(seen.empty());
}

// A step writes the project itself; its end marks the project and sends what it told, once each
// and in order, unless it said it changed nothing.
TEST_F(ResultTablesTest, AnEndedStepMarksTheProjectAndSendsTheChangesItTold) {
    std::vector<ProjectNotice> told;
    const int all = document_.subscribe([&](const ProjectNotice& n) { told.push_back(n); });
    {
        ProjectStep step = document_.beginStep();
        EXPECT_EQ(&step.project(), gsf_);
        step.project().addCol("Radon");
        step.changed(ProjectChange::Columns, gsf_);
        step.changed(ProjectChange::Calibration);
        step.changed(ProjectChange::Columns, gsf_);
        EXPECT_TRUE(told.empty());  // nothing before the end
        EXPECT_FALSE(document_.isChanged());
        ProjectStep moved = std::move(step);
        EXPECT_FALSE(step.isOpen());
        moved.end();
        EXPECT_FALSE(moved.isOpen());
        moved.end();  // ended once only
    }
    document_.unsubscribe(all);
    EXPECT_TRUE(document_.isChanged());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].change, ProjectChange::Columns);
    EXPECT_EQ(told[0].table, gsf_);
    EXPECT_EQ(told[1].change, ProjectChange::Calibration);
    EXPECT_EQ(told[1].table, nullptr);

    // Told nothing: the step counts as a change all the same, without a notice.
    document_.clearChanged();
    notices_.clear();
    document_.beginStep().end();
    EXPECT_TRUE(document_.isChanged());
    EXPECT_TRUE(notices_.empty());

    // Result tables stored are told as the document tells a step's tables.
    document_.clearChanged();
    {
        ProjectStep step = document_.beginStep();
        step.project().addOutputEX(std::make_unique<TNPA>(), "Fits");
        step.changed(ProjectChange::Tables);
    }  // the destructor ends it
    const TNPA* fits = gsf_->getOutputEX("Fits");
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{fits, nullptr}, {nullptr, nullptr}}));
}

TEST_F(ResultTablesTest, AStepWritesOnlyTheTablesOfTheProjectItBeganOn) {
    ProjectStep step = document_.beginStep();
    const TNPA& records = *gsf_;
    EXPECT_EQ(&step.table(records), gsf_);
    EXPECT_EQ(&step.table(gsf_->getOutput()), &gsf_->getOutput());
    EXPECT_EQ(&step.table(*other_), gsf_->getOutputEX("Other"));
    const TNPA copy = gsf_->getOutput();
    EXPECT_THROW(step.table(copy), Error);
    step.unchanged();
    step.end();
    EXPECT_FALSE(document_.isChanged());
}

TEST_F(ResultTablesTest, AStepThatChangedNothingIsNotTold) {
    {
        ProjectStep step = document_.beginStep();
        step.changed(ProjectChange::Columns, gsf_);
        step.unchanged();  // stopped, or declined
    }
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(notices_.empty());
    // A change told after it counts again.
    ProjectStep again = document_.beginStep();
    again.unchanged();
    again.changed(ProjectChange::Values, gsf_);
    again.end();
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(notices_, std::vector{ProjectChange::Values});

    // A result table stored is a change, whatever the step said.
    document_.clearChanged();
    notices_.clear();
    {
        ProjectStep step = document_.beginStep();
        step.project().addOutputEX(std::make_unique<TNPA>(), "OTHER");  // in the place of "Other"
        step.unchanged();
    }
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(tableNotices_, (std::vector<TableNotice>{{gsf_->getOutputEX("Other"), other_}, {nullptr, nullptr}}));

    // A step whose project was closed meanwhile ends without effect; none begins without one.
    ProjectStep orphan = document_.beginStep();
    document_.close();
    notices_.clear();
    orphan.end();
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(notices_.empty());
    EXPECT_THROW(document_.beginStep(), Error);
}

// The spectrum viewer's stabilisation panel: the calibration edited in place (a Calibration notice
// without tables), and the gain of a range of records stored with the "Stab" column.
TEST_F(ResultTablesTest, StabilisationAndGainChangesMarkAndNotify) {
    std::vector<std::pair<ProjectChange, const TNPA*>> seen;
    document_.subscribe([&](const ProjectNotice& n) {
        seen.emplace_back(n.change, n.table);
        EXPECT_EQ(n.previous, nullptr);
    });
    TGammaTools& tools = gsf_->gammaTools();
    const TAnalysisWindow window{tools.FAnalysisWindow.LLD + 2, tools.FAnalysisWindow.ULD - 3};
    document_.setStabilization(1.5f, 0.0002f, window);
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(seen, (std::vector<std::pair<ProjectChange, const TNPA*>>{{ProjectChange::Calibration, nullptr}}));
    EXPECT_EQ(tools.getStabPar(0), 1.5f);
    EXPECT_EQ(tools.getStabPar(2), 0.0002f);
    EXPECT_EQ(tools.FAnalysisWindow, window);
    // The values the calibration has: nothing to save.
    document_.clearChanged();
    seen.clear();
    document_.setStabilization(1.5f, 0.0002f, window);
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(seen.empty());

    const bool hadStab = indexOfText(gsf_->getHeaders(), "Stab") >= 0;
    document_.storeA1InRecords(1, 2, 0.95f);
    EXPECT_TRUE(document_.isChanged());
    EXPECT_EQ(seen, (std::vector<std::pair<ProjectChange, const TNPA*>>{
                        {hadStab ? ProjectChange::Values : ProjectChange::Columns, gsf_}}));
    EXPECT_FLOAT_EQ(gsf_->spectrum(1).A1, 0.95f);
    EXPECT_FLOAT_EQ(gsf_->spectrum(2).A1, 0.95f);
    EXPECT_NE(gsf_->spectrum(0).A1, 0.95f);
    EXPECT_NE(gsf_->spectrum(3).A1, 0.95f);
    const int stab = indexOfText(gsf_->getHeaders(), "Stab");
    ASSERT_GE(stab, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(gsf_->value(stab, 2)), 0.95f);
    // A range outside the records: refused, nothing changes.
    document_.clearChanged();
    seen.clear();
    for (const auto& [index, count] : {std::pair{3, 2}, std::pair{-1, 1}, std::pair{0, 0}})
        EXPECT_THROW(document_.storeA1InRecords(index, count, 0.5f), Error) << index << " " << count;
    EXPECT_FALSE(document_.isChanged());
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(gsf_->spectrum(3).A1, 0.5f);
}

TEST_F(ProjectDocumentTest, ALoadThatFailsNamesTheFileAndKeepsTheOpenProject) {
    const std::string good = savedProject("good.gsf");
    document_.adopt(ProjectDocument::loadProject(good));
    EXPECT_EQ(document_.gsf()->fileName(), good);
    EXPECT_EQ(document_.gsf()->rows(), 5);
    const std::vector<std::uint8_t> bytes = readWholeFile(good);
    const std::string cut = (dir_ / "cut.gsf").string();
    writeFileAtomic(cut, std::span(bytes.data(), bytes.size() / 2));
    try {
        document_.adopt(ProjectDocument::loadProject(cut));
        FAIL() << "a truncated project loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cut.gsf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(document_.gsf()->fileName(), good);
}

}  // namespace
}  // namespace velkor
