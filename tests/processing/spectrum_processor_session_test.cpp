// The spectrum processor's session without a display: the table a run fills, and how its rows
// reach the project through the project's edits (a new table stored under the name given at
// closing, or the output table's rows replaced once a run over part of the records completed).

#include "processing/spectrum_processor_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/support/recorded_project_edits.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

class SpectrumProcessorSessionTest : public ::testing::Test {
protected:
    SpectrumProcessorSessionTest() { session_.setEdits(&edits_); }
    // Closes with these answers to the name question, then the discard question.
    bool close(std::vector<std::optional<std::string>> names, std::vector<bool> discard = {}) {
        return session_.close(
            [&] {
                ++asked_;
                if (names.empty()) return std::optional<std::string>();
                auto answer = names.front();
                names.erase(names.begin());
                return answer;
            },
            [&] {
                const bool answer = discard.empty() || discard.front();
                if (!discard.empty()) discard.erase(discard.begin());
                return answer;
            });
    }

    std::unique_ptr<TGSF> gsf_ = test::makeFullProject(CoreProfile::Main, 6);
    test::RecordedProjectEdits edits_{*gsf_};
    SpectrumProcessorSession session_;
    int asked_ = 0;
};

TEST_F(SpectrumProcessorSessionTest, ARunOverEveryRecordIsStoredUnderTheNameGivenAtClosing) {
    const std::size_t tables = gsf_->getOutputEXdescriptors().size();
    session_.bind(gsf_.get(), 0, gsf_->rows());
    ASSERT_TRUE(session_.isWhole());
    const TNPA* target = session_.targetTable();
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, &gsf_->getOutput());
    EXPECT_EQ(target->getHeaders(), gsf_->getheadersIncludingFitResults());
    // Without a run nothing is asked and nothing stored.
    EXPECT_FALSE(close({std::string("Unused")}));
    EXPECT_EQ(asked_, 0);

    TNPA* filled = session_.startRun();
    EXPECT_EQ(filled, target);
    filled->addRow();
    // A refused name, then one: the rows are stored under it, trimmed.
    EXPECT_TRUE(close({std::string("  "), std::string(" Fits ")}, {false}));
    EXPECT_EQ(asked_, 2);
    EXPECT_EQ(edits_.calls, std::vector<std::string>{"storeResultTable Fits"});
    EXPECT_EQ(session_.tableName(), "Fits");
    ASSERT_EQ(gsf_->getOutputEXdescriptors().size(), tables + 1);
    EXPECT_EQ(gsf_->getOutputEX("Fits"), target);
    EXPECT_EQ(gsf_->getOutputEX("Fits")->rows(), 1);
    // The stored table is the project's: a further run has nothing to fill.
    EXPECT_EQ(session_.targetTable(), nullptr);
    EXPECT_EQ(session_.startRun(), nullptr);
}

TEST_F(SpectrumProcessorSessionTest, RowsWithoutANameGoOnlyWhenTheUserSaysSo) {
    session_.bind(gsf_.get(), 0, gsf_->rows());
    session_.startRun()->addRow();
    // Cancel, "keep them", Cancel, "discard".
    EXPECT_FALSE(close({std::nullopt, std::nullopt}, {false, true}));
    EXPECT_EQ(asked_, 2);
    EXPECT_TRUE(edits_.calls.empty());
    EXPECT_EQ(session_.tableName(), "");
    EXPECT_EQ(session_.targetTable(), nullptr);
}

TEST_F(SpectrumProcessorSessionTest, ARunOverPartFillsACopyThatReplacesTheOutputRowsWhenItCompletes) {
    TNPA& output = gsf_->getOutput();
    const int rows = output.rows();
    session_.bind(gsf_.get(), 1, 3);
    ASSERT_FALSE(session_.isWhole());
    EXPECT_EQ(session_.targetTable(), &output);
    TNPA* copy = session_.startRun();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &output);
    copy->addRow();
    // The views show the output table while the run goes on: it is untouched until the end.
    EXPECT_EQ(output.rows(), rows);
    EXPECT_TRUE(edits_.calls.empty());
    session_.runCompleted();
    EXPECT_EQ(edits_.calls, std::vector<std::string>{"replaceOutputContent"});
    EXPECT_EQ(&gsf_->getOutput(), &output);
    EXPECT_EQ(output.rows(), rows + 1);
    // The rows are in the project already: closing asks nothing.
    EXPECT_TRUE(close({}));
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(edits_.calls.size(), 1u);

    // A run that did not complete leaves the output table as it was.
    session_.bind(gsf_.get(), 1, 3);
    session_.startRun()->addRow();
    session_.bind(gsf_.get(), 1, 3);
    session_.runCompleted();
    EXPECT_EQ(output.rows(), rows + 1);
    EXPECT_EQ(edits_.calls.size(), 1u);
}

}  // namespace
}  // namespace velkor
