// Test labels: threads
#include "shell/table_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

// Column 1 holds ten times column 0, so after rows have been removed or moved, a row whose two
// values no longer match that ratio shows that the columns went out of step.
TNPA numbered(int rows) {
    TNPA table;
    table.Initialize({"N", "V"}, rows);
    for (int r = 0; r < rows; ++r) {
        table.setValue(0, r, r);
        table.setValue(1, r, 10.0 * r);
    }
    return table;
}

std::vector<double> column0(const TNPA& table) {
    const auto c = table.getColumn(0);
    return {c.begin(), c.end()};
}

std::vector<bool> tags(const TNPA& table) {
    std::vector<bool> t;
    for (int r = 0; r < table.rows(); ++r) t.push_back(table.IsTagged(r));
    return t;
}

TEST(TableCommands, DeleteTaggedKeepsTheUntaggedRowsInOrderAndNeverTheLastOne) {
    const struct {
        std::vector<int> tagged;
        std::vector<double> left;
    } cases[] = {
        {{}, {0, 1, 2, 3, 4}}, {{1, 3}, {0, 2, 4}},    {{0, 4}, {1, 2, 3}},
        {{0, 1, 2, 3}, {4}},   {{0, 1, 2, 3, 4}, {0}},  // all tagged: the first row stays
    };
    // Each case needs a fresh table, since deleteTaggedRows changes it in place. With rows 1 and 3
    // of five tagged, records 0, 2 and 4 are left.
    for (const auto& c : cases) {
        TNPA table = numbered(5);
        for (int r : c.tagged) table.SetTag(r, true, 0);
        deleteTaggedRows(table);
        EXPECT_EQ(column0(table), c.left) << c.tagged.size() << " tagged";
        // The surviving rows keep their own tags and values.
        for (int r = 0; r < table.rows(); ++r) EXPECT_EQ(table.value(1, r), 10.0 * table.value(0, r));
        EXPECT_EQ(static_cast<int>(tags(table).size()), table.rows());
    }
    // A table without rows has no first row to keep, so the keep-one rule must not apply to it:
    // the call returns 0 removed rows.
    TNPA empty;
    EXPECT_EQ(deleteTaggedRows(empty), 0);
}

TEST(TableCommands, DeleteTaggedOnTheProjectTakesTheSpectraAlong) {
    auto gsf = test::makeFullProject(CoreProfile::Main, 6);
    // Tags records 1, 3 and 5. Records 0, 2 and 4 stay, so the new row r must hold record 2r in
    // the table and in the spectra alike: row 2 has record 4 and a first channel of 4000.
    for (int r = 0; r < 6; ++r) gsf->SetTag(r, r % 2 == 1, 0);
    EXPECT_EQ(deleteTaggedRows(*gsf), 3);
    ASSERT_EQ(gsf->rows(), 3);
    ASSERT_EQ(gsf->getSpectra().count(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(gsf->value(0, r), 2 * r);
        // The makers' spectra start with record * 1000.
        EXPECT_EQ(gsf->spectrum(r).MCASpectrum()[0], static_cast<float>(2 * r * 1000));
    }
}

TEST(TableCommands, TagCommandsWorkOnTheRowRangeClippedToTheTable) {
    TNPA table = numbered(5);
    // Both ends belong to the range: 1 to 3 tags three rows.
    tagRows(table, 1, 3);
    EXPECT_EQ(tags(table), (std::vector<bool>{false, true, true, true, false}));
    // The end 99 is clipped to the last row, 4, so rows 3 and 4 are untagged. Row 4 had no tag,
    // which is no error.
    untagRows(table, 3, 99);
    EXPECT_EQ(tags(table), (std::vector<bool>{false, true, true, false, false}));
    invertTags(table);
    EXPECT_EQ(tags(table), (std::vector<bool>{true, false, false, true, true}));
    tagRows(table, -5, -1);  // no rows
    EXPECT_EQ(tags(table), (std::vector<bool>{true, false, false, true, true}));
    EXPECT_EQ(table.GetReason(0), 0);
}

TEST(TableCommands, RemovedRowsAreLoggedFromTheFirstToTheRowAfterTheLast) {
    // Four rows from row 4 on are rows 4 to 7; the text ends with 4 + 4 = 8.
    EXPECT_EQ(removedRowsLogText(4, 4, "Raw data"), "Removed rows 4 to 8 from Raw data");
}

TEST(TableCommands, DeletingAColumnTakesTheSameNamedColumnOfThePartnerTable) {
    auto gsf = test::makeFullProject(CoreProfile::Main, 4);
    TNPA& output = gsf->getOutput();
    ASSERT_EQ(output.getHeaders()[0], gsf->getHeaders()[0]);
    // Kept by name, because this column moves from index 1 to index 0 once the shared first column
    // is gone.
    const std::string outputColumn1 = output.getHeaders()[1];
    const int logged = static_cast<int>(gsf->projectLog().getLog().size());

    // Column 0 of the raw data is column 0 of the output table too.
    EXPECT_EQ(deleteColumn(*gsf, *gsf, 0), "Spectrum No");
    EXPECT_EQ(gsf->getHeaders()[0], "Time");
    EXPECT_EQ(output.getHeaders()[0], outputColumn1);
    // A column of another name at that index stays.
    output.setHeaderText(0, "Renamed");
    // The project's column 0 is now Time and the output's is Renamed, so index 0 matches but the
    // header does not, and the output must keep its column count.
    const int outputColumns = output.cols();
    deleteColumn(*gsf, *gsf, 0);
    EXPECT_EQ(output.cols(), outputColumns);
    // A result table has no partner.
    TNPA& other = *gsf->getOutputEX("Other");
    const int projectColumns = gsf->cols();
    deleteColumn(*gsf, other, 0);
    EXPECT_EQ(other.getHeaders(), TStringList{"B"});
    EXPECT_EQ(gsf->cols(), projectColumns);

    const auto& log = gsf->projectLog().getLog();
    // Each of the three deletions adds one log entry, whether or not a partner column went along
    // with it.
    ASSERT_EQ(static_cast<int>(log.size()), logged + 3);
    EXPECT_EQ(log.back()._event, "A deleted");
    EXPECT_EQ(log.back()._sender, "DeleteCol");
}

}  // namespace
}  // namespace velkor
