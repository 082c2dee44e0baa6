#include "shell/project_document.h"
#include "shell/data_graph_plot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST_F(ProjectDocumentTest, PagesShowTheProjectItsOutputAndNamedTables) {
    EXPECT_EQ(document_.pageTable(0, "Raw data"), nullptr);
    document_.adopt(test::makeFullProject(CoreProfile::Main, 4));
    TGSF* gsf = document_.gsf();
    EXPECT_EQ(document_.pageTable(0, "Raw data"), gsf);
    EXPECT_EQ(document_.pageTable(1, "Scrapbook"), &gsf->getOutput());
    EXPECT_EQ(document_.pageTable(2, "other"), gsf->getOutputEX("Other"));
    EXPECT_EQ(document_.pageTable(3, "missing"), nullptr);
    // A result table is named after its page, which the data graph's title then shows.
    gsf->getOutputEX("Other")->setFileName("");
    EXPECT_EQ(document_.pageTable(2, "Other")->fileName(), "Other");
    EXPECT_EQ(plotTitle(false, document_.pageTable(2, "Other")->fileName(), "K"),
              "Processed data Other colours from [K]");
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

TEST_F(ProjectDocumentTest, SaveClearsTheMarkOnlyWhenTheFileWasWritten) {
    EXPECT_THROW(document_.save(), Error);  // no project
    document_.adopt(ProjectDocument::loadProject(savedProject("p.gsf")));
    document_.markChanged(ProjectChange::Values, document_.gsf());
    document_.gsf()->setValue(2, 0, 99.5);
    document_.save();
    EXPECT_FALSE(document_.isChanged());
    EXPECT_EQ(ProjectDocument::loadProject((dir_ / "p.gsf").string())->value(2, 0), 99.5);

    document_.adopt(test::makeFullProject(CoreProfile::Main, 3));  // never saved: no file name
    document_.markChanged(ProjectChange::Values, document_.gsf());
    EXPECT_THROW(document_.save(), Error);
    EXPECT_TRUE(document_.isChanged());
}

}  // namespace
}  // namespace velkor
