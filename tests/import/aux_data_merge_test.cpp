// The merge of auxiliary text data into a project: against pandas merge_asof on a file written
// by Python's csv module, the matching and filling rules on small cases, and a project left
// unchanged by a failed or cancelled merge.

#include "import/aux_data_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "import/import_formats.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/text_import_fixtures.h"

namespace velkor {
namespace {

// Column 0 is the spectrum number, column 1 the time used for matching, and the headers in more
// start at column 2. Only the times are filled in; the other columns keep the grid's initial
// value, which a test below finds to be 0.
std::unique_ptr<TGSF> projectWithTimes(const std::vector<double>& times, const TStringList& more = {}) {
    auto gsf = std::make_unique<TGSF>();
    TStringList headers = {"Spectrum No", "Time"};
    headers.insert(headers.end(), more.begin(), more.end());
    gsf->initializeForImport(*test::makeSurveyCalibration(), headers, static_cast<int>(times.size()));
    for (std::size_t r = 0; r < times.size(); ++r) gsf->setValue(1, static_cast<int>(r), times[r]);
    return gsf;
}

// A missing header gives an empty vector, so a comparison with expected rows fails cleanly and
// column -1 is never read.
std::vector<double> column(const TGSF& gsf, const std::string& name) {
    const int c = gsf.IndexOfHeader(name);
    if (c < 0) return {};
    const auto v = gsf.getColumn(c);
    return {v.begin(), v.end()};
}

// File column 0 is matched against project column 1, the time, and file column 1 goes in as V.
// Names and columns are paired by position, so a test that changes one list must keep the other in
// step.
AuxMergeSettings settingsFor(TMissingValues missing, double distance = 0.00001) {
    AuxMergeSettings s;
    s.mergeColumns = {1};
    s.mergeNames = {"V"};
    s.auxSyncColumn = 0;
    s.gsfSyncColumn = 1;
    s.searchDistance = distance;
    s.missing = missing;
    return s;
}

class AuxDataMerge : public ::testing::Test {
protected:
    // The file always has the same name, so a second call in one test replaces the first file.
    std::string file(const std::string& text) { return folder.write("aux.csv", text); }
    // Warnings collect in the fixture over all merges of a test; a test that counts them counts
    // every merge so far.
    void merge(TGSF& gsf, const std::string& path, const AuxMergeSettings& s) {
        mergeAuxData(gsf, path, s, warnings, silentProgress(), CancelToken::none());
    }

    test::TempFolder folder;
    ImportWarnings warnings;
};

TEST_F(AuxDataMerge, AgreesWithPandasMergeAsofOnAPythonCsvFile) {
    ASSERT_TRUE(test::writeTextImportFixtures("aux", folder.path())) << "needs /usr/bin/python3 with pandas";
    const std::string path = folder.file("aux.csv");
    // With a comma as the decimal sign the fields need another separator, hence the semicolon.
    TextLayout layout;
    layout.separator = ';';
    layout.decimalComma = true;
    // The name is UTF-8. The escape \xA9 ends at the r because r is not a hex digit; a letter from
    // a to f there would be read as part of it.
    EXPECT_EQ(auxDataColumnNames(path, layout), (TStringList{"Time", "Alt", "Temp\xC3\xA9rature"}));
    const auto times = test::readReferenceLines(folder.file("project_times.txt")).at(0).numbers;
    const auto expected = test::readReferenceLines(folder.file("expected_aux.txt"), 2);
    // Three filling modes times two merged columns.
    ASSERT_EQ(expected.size(), 6u);
    const std::pair<const char*, TMissingValues> modes[] = {{"Interpolate", TMissingValues::Interpolate},
                                                            {"LastKnown", TMissingValues::LastKnown},
                                                            {"InsertValue", TMissingValues::InsertValue}};
    for (const auto& [name, mode] : modes) {
        SCOPED_TRACE(name);
        auto gsf = projectWithTimes(times);
        // The times are in days and 86400 is the seconds in a day, so 0.6 s becomes about
        // 0.0000069.
        AuxMergeSettings s = settingsFor(mode, 0.6 / 86400);
        s.layout = layout;
        s.mergeColumns = {1, 2};
        s.mergeNames = {"Alt", "Temp\xC3\xA9rature"};
        merge(*gsf, path, s);
        // Each reference line carries the mode, the column and then one number per project row.
        // Where pandas has NaN, meaning no value, the project must hold -1.
        for (const auto& e : expected) {
            if (e.words[0] != name) continue;
            const std::vector<double> got = column(*gsf, e.words[1] == "Alt" ? s.mergeNames[0] : s.mergeNames[1]);
            ASSERT_EQ(got.size(), e.numbers.size());
            for (std::size_t r = 0; r < got.size(); ++r)
                EXPECT_NEAR(got[r], std::isnan(e.numbers[r]) ? -1.0 : e.numbers[r], 1e-9) << e.words[1] << " row " << r;
        }
        EXPECT_EQ(gsf->projectLog().getLog().back()._event, "Imported aux data from " + path);
    }
    EXPECT_TRUE(warnings.empty()) << warnings.summary();
}

TEST_F(AuxDataMerge, RepeatedSyncTextsKeepTheFirstLine) {
    const std::string path = file("T,V\n1,10\n1,11\n2,20\n2,21\n2,22\n3,30\n");
    AuxMergeSettings s = settingsFor(TMissingValues::InsertValue);
    // Six lines become three: 1 keeps 10, 2 keeps 20 and 3 keeps 30, while 11, 21 and 22 are
    // dropped.
    const AuxDataTable table = AuxDataTable::readFileAndfilterOnDoubles(path, s, warnings, CancelToken::none());
    ASSERT_EQ(table.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(table.syncValue(k), k + 1.0);
        // The first argument counts within mergeColumns, not within the file: 0 here is file
        // column 1.
        EXPECT_EQ(table.value(0, k), 10.0 * (k + 1));
    }
}

TEST_F(AuxDataMerge, MatchIsStrictlyWithinTheDistanceAndTheFirstLineCanMatch) {
    const std::string path = file("T,V\n1.0,10\n2.0,20\n2.25,25\n");
    // These times and the distance 0.5 are exact in binary for the 1.5 row, so the strict
    // comparison is tested without rounding noise.
    auto gsf = projectWithTimes({1.0, 1.5, 2.2, 3.0});
    merge(*gsf, path, settingsFor(TMissingValues::InsertValue, 0.5));
    // 1.5 lies 0.5 from 1.0 and 2.0: no match; 2.2 matches 2.0 first, not the nearer 2.25.
    EXPECT_EQ(column(*gsf, "V"), (std::vector<double>{10, 0, 20, -1}));
}

TEST_F(AuxDataMerge, FillingBetweenMatchesOnly) {
    // Project rows 0 to 9, matches at rows 2 and 6 only.
    const std::string path = file("T,V\n2,100\n6,300\n");
    std::vector<double> times;
    // Rows 2 and 6 hit the file's times exactly. Every other row sits at a half, such as 1.5 or
    // 5.5, at least 0.5 from both and so beyond the distance of 0.1.
    for (int r = 0; r < 10; ++r) times.push_back(r == 2 || r == 6 ? r : r + 0.5);
    struct Case {
        TMissingValues missing;
        double value;
        std::vector<double> expected;
    };
    // Interpolation goes by row number, not by time: from 100 to 300 over four rows is 50 a row,
    // giving 150, 200 and 250. By time, row 3 at 3.5 would give 175. Rows before the first match
    // and after the last stay -1 in every mode, even when a missing value is given.
    const Case cases[] = {
        {TMissingValues::Interpolate, 0, {-1, -1, 100, 150, 200, 250, 300, -1, -1, -1}},
        {TMissingValues::LastKnown, 0, {-1, -1, 100, 100, 100, 100, 300, -1, -1, -1}},
        {TMissingValues::InsertValue, 0, {-1, -1, 100, 0, 0, 0, 300, -1, -1, -1}},
        {TMissingValues::InsertValue, 7.5, {-1, -1, 100, 7.5, 7.5, 7.5, 300, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        auto gsf = projectWithTimes(times);
        AuxMergeSettings s = settingsFor(c.missing, 0.1);
        s.missingValue = c.value;
        merge(*gsf, path, s);
        EXPECT_EQ(column(*gsf, "V"), c.expected) << static_cast<int>(c.missing) << " " << c.value;
    }
}

// A search that relies on sorted times would go wrong on this file; the result must equal a plain
// scan from the top, even when a later line is nearer.
TEST_F(AuxDataMerge, FileOutOfOrderGivesTheFirstLineWithinDistance) {
    std::mt19937 random(34);
    std::uniform_real_distribution<double> value(0, 100);
    std::string text = "T,V\n";
    std::vector<double> sync;
    for (int k = 0; k < 400; ++k) {
        sync.push_back(std::round(value(random) * 100) / 100);
        // The merged value is the line's own index, so the result tells which line was matched.
        // to_string() writes six decimals, and the check below parses the same text back in order
        // to compare the very number the merge reads.
        text += std::to_string(sync.back()) + "," + std::to_string(k) + "\n";
    }
    std::vector<double> times;
    for (int r = 0; r < 300; ++r) times.push_back(value(random));
    auto gsf = projectWithTimes(times);
    merge(*gsf, file(text), settingsFor(TMissingValues::InsertValue, 0.3));
    const std::vector<double> merged = column(*gsf, "V");
    for (std::size_t r = 0; r < times.size(); ++r) {
        long long first = -1;  // the scan from the top of the file
        for (std::size_t k = 0; k < sync.size() && first < 0; ++k)
            if (std::fabs(times[r] - std::stod(std::to_string(sync[k]))) < 0.3) first = static_cast<long long>(k);
        if (first < 0) continue;
        EXPECT_EQ(merged[r], static_cast<double>(first)) << "row " << r;
    }
}

TEST_F(AuxDataMerge, NewColumnsFollowIntoTheTablesAndNeverReuseALongerHeader) {
    // Altitude begins with Alt; a lookup by prefix would wrongly write the new values into it.
    auto gsf = projectWithTimes({1, 2}, {"Altitude"});
    // Both tables are made before the merge, so Alt can only be in them if the merge adds it to
    // tables that already exist.
    gsf->InitializeOutputGrid();
    gsf->createOutputEX("Windows", gsf->getHeaders());
    AuxMergeSettings s = settingsFor(TMissingValues::InsertValue, 0.1);
    s.mergeNames = {"Alt"};
    merge(*gsf, file("T,Alt\n1,50\n2,60\n"), s);
    EXPECT_EQ(column(*gsf, "Altitude"), (std::vector<double>{0, 0}));
    EXPECT_EQ(column(*gsf, "Alt"), (std::vector<double>{50, 60}));
    EXPECT_GE(gsf->getOutput().IndexOfHeader("Alt"), 0);
    EXPECT_GE(gsf->getOutputEX("Windows")->IndexOfHeader("Alt"), 0);
}

// A file column whose name the project has already (a vendor's altitude merged on record number
// into a project that holds one): asked about, then replaced in the matched rows only or added
// under a free name; the log names the columns written and their rows.
TEST_F(AuxDataMerge, AColumnTheProjectHasAlreadyIsAskedAboutAndNeverMixedSilently) {
    const std::string path = file("T,UsedAlt_m,Pitch\n1,50,5\n3,70,7\n");
    auto projectWithAltitude = [] {
        // The name with _2 is taken as well, so the first free name for the file's altitude is
        // UsedAlt_m_3.
        auto gsf = projectWithTimes({0, 1, 2, 3, 4}, {"UsedAlt_m", "UsedAlt_m_2"});
        for (int r = 0; r < 5; ++r) gsf->setValue(2, r, 10 + r);
        return gsf;
    };
    // Times 1 and 3 match and row 2 is interpolated between them: altitude (50 + 70) / 2 = 60,
    // pitch (5 + 7) / 2 = 6.
    AuxMergeSettings s = settingsFor(TMissingValues::Interpolate, 0.1);
    s.mergeColumns = {1, 2};
    s.mergeNames = {"UsedAlt_m", "Pitch"};
    const std::vector<double> before = {10, 11, 12, 13, 14};

    struct Case {
        YesNoCancel answer;
        bool merged;
        std::vector<double> altitude;  // the project's own column afterwards
        std::string added;             // the column the file's altitude went to
    };
    // With Yes, rows 1 to 3 are replaced while rows 0 and 4, outside the matches, keep the
    // project's own 10 and 14. A new column has nothing to keep there and holds -1.
    const Case cases[] = {
        {YesNoCancel::Yes, true, {10, 50, 60, 70, 14}, "UsedAlt_m"},
        {YesNoCancel::No, true, before, "UsedAlt_m_3"},
        {YesNoCancel::Cancel, false, before, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        auto gsf = projectWithAltitude();
        const int cols = gsf->cols();
        // The answer is carried in the settings, so each case works on its own copy. Passing s on
        // would let one answer leak into the next case.
        AuxMergeSettings chosen = s;
        std::vector<std::string> asked;
        const bool go = chooseExistingColumns(*gsf, chosen, [&](const std::string& question) {
            asked.push_back(question);
            return c.answer;
        });
        // One question for the one clashing name. It offers both the existing column and the free
        // name, and does not mention Pitch, which is new.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("\"UsedAlt_m\""), std::string::npos) << asked[0];
        EXPECT_NE(asked[0].find("\"UsedAlt_m_3\""), std::string::npos) << asked[0];
        EXPECT_EQ(asked[0].find("Pitch"), std::string::npos) << asked[0];
        EXPECT_EQ(go, c.merged);
        // After Cancel the caller must not merge.
        if (!go) continue;
        merge(*gsf, path, chosen);
        EXPECT_EQ(column(*gsf, "UsedAlt_m"), c.altitude);
        EXPECT_EQ(column(*gsf, "Pitch"), (std::vector<double>{-1, 5, 6, 7, -1}));
        // Yes adds only Pitch, while No adds Pitch and the renamed altitude.
        EXPECT_EQ(gsf->cols(), cols + (c.answer == YesNoCancel::Yes ? 1 : 2));
        if (c.answer == YesNoCancel::No) {
            EXPECT_EQ(column(*gsf, c.added), (std::vector<double>{-1, 50, 60, 70, -1}));
        }
        const auto& log = gsf->projectLog().getLog();
        // The 3 rows written include the interpolated one, not just the two that matched.
        const std::string expected =
            c.answer == YesNoCancel::Yes
                ? "Aux data columns: \"UsedAlt_m\" (existing column, rows replaced, 3 of 5 rows written), \"Pitch\" "
                  "(new column, 3 of 5 rows written)"
                : "Aux data columns: \"UsedAlt_m_3\" (new column, 3 of 5 rows written), \"Pitch\" (new column, 3 "
                  "of 5 rows written)";
        // The entry about the columns comes just before the import entry, which closes the log.
        EXPECT_EQ(log[log.size() - 2]._event, expected);
        EXPECT_EQ(log.back()._event, "Imported aux data from " + path);
    }

    // Nothing is asked when every column is new; without a question (the command line) an existing
    // name is never written into.
    auto gsf = projectWithAltitude();
    AuxMergeSettings fresh = s;
    fresh.mergeColumns = {2};
    fresh.mergeNames = {"Pitch"};
    EXPECT_TRUE(chooseExistingColumns(*gsf, fresh, [](const std::string&) -> YesNoCancel {
        ADD_FAILURE() << "asked without an existing column";
        return YesNoCancel::Cancel;
    }));
    // s never went through the question, so it carries no permission to replace; the altitude goes
    // under the free name, as with the answer No.
    merge(*gsf, path, s);
    EXPECT_EQ(column(*gsf, "UsedAlt_m"), before);
    EXPECT_EQ(column(*gsf, "UsedAlt_m_3"), (std::vector<double>{-1, 50, 60, 70, -1}));
}

// A file's column name the project file cannot hold goes in under its nearest form, and the
// merge says so once.
TEST_F(AuxDataMerge, AColumnNameTheFileCannotHoldIsStoredInItsNearestForm) {
    const std::string path = file("T,\xD0\x92\xD1\x8B\xD1\x81\xD0\xBE\xD1\x82\xD0\xB0\n1,50\n2,60\n");  // Высота
    auto gsf = projectWithTimes({1, 2});
    AuxMergeSettings s = settingsFor(TMissingValues::InsertValue, 0.1);
    // The name must be the same bytes as in the file's header; only the project's column gets the
    // converted form.
    s.mergeNames = {"\xD0\x92\xD1\x8B\xD1\x81\xD0\xBE\xD1\x82\xD0\xB0"};
    merge(*gsf, path, s);
    EXPECT_EQ(column(*gsf, "Vysota"), (std::vector<double>{50, 60}));
    // One warning for the column, however many rows it has.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.summary().find("as \"Vysota\""), std::string::npos) << warnings.summary();
    // The warning is logged after the import entry, so here it is the last one.
    EXPECT_EQ(gsf->projectLog().getLog().back()._event, warnings.items()[0]);
}

TEST_F(AuxDataMerge, FailuresLeaveTheProjectUnchanged) {
    auto gsf = projectWithTimes({1, 2, 3});
    const int cols = gsf->cols(), entries = gsf->projectLog().eventCount();
    // The blank line does not stop the merge. The last line has a single field, so neither the
    // sync column 1 nor the merge column 2 exists in it.
    const std::string shortLine = file("T;X;V\n1;a;10\n\n2;b;20\n3\n");
    AuxMergeSettings s = settingsFor(TMissingValues::InsertValue, 0.1);
    s.layout.separator = ';';
    s.auxSyncColumn = 1;
    s.mergeColumns = {2};
    try {
        merge(*gsf, shortLine, s);
        ADD_FAILURE() << "a line without the merge column must stop the merge";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Line 4 of \"" + shortLine + "\""), std::string::npos) << e.what();
    }
    // The token is cancelled before the merge starts, and this has to surface as Cancelled, not as
    // an ordinary Error.
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(mergeAuxData(*gsf, file("T,V\n1,1\n"), settingsFor(TMissingValues::InsertValue), warnings,
                              silentProgress(), cancel),
                 Cancelled);
    EXPECT_THROW(merge(*gsf, folder.file("missing.csv"), settingsFor(TMissingValues::InsertValue)), Error);
    // Checked once after all three failures on the same project: a column or log entry left by any
    // of them would show in these counts.
    EXPECT_EQ(gsf->cols(), cols);
    EXPECT_EQ(gsf->projectLog().eventCount(), entries);
}

TEST_F(AuxDataMerge, NonNumbersReadAsNanAndNothingIsWrittenBesideTheFile) {
    auto gsf = projectWithTimes({1, 2, 3});
    // The x becomes NAN in the matched row 0. The line with none as its time cannot match a row,
    // and its time is not counted in the warning, which reports one value.
    const std::string path = file("T,V\n1,x\nnone,5\n3,30\n");
    merge(*gsf, path, settingsFor(TMissingValues::InsertValue, 0.1));
    const std::vector<double> v = column(*gsf, "V");
    // NAN never equals itself, so the value needs isnan() and not a comparison.
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[2], 30);
    EXPECT_EQ(warnings.summary(), "aux.csv: 1 value that is not a number read as NAN");
    // The folder must hold only aux.csv; a helper file left beside the user's data would raise the
    // count. The empty braces give the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(AuxDataMerge, FormatTableRowMergesIntoTheOpenProject) {
    const ImportFormat* format = findImportFormat("aux_data");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->target, ImportTarget::OpenProject);
    auto gsf = projectWithTimes({1, 2, 3});
    ImportRequest request;
    request.inputFiles = {file("T;V\n1;10\n3;30\n")};
    request.openProject = gsf.get();
    // Here columns are chosen by header name instead of by index. Time 2 has no line in the file
    // and is interpolated: (10 + 30) / 2 = 20.
    request.options = {"Separator=;",         "Columns=V",          "AuxMergeColumn=T",
                       "GSFmergeColumn=Time", "SearchDistance=0.1", "Missingvalues=Interpolate"};
    // A format of this kind changes the open project in place, so it returns no new one.
    EXPECT_EQ(format->build(request, warnings, silentProgress(), CancelToken::none()), nullptr);
    EXPECT_EQ(column(*gsf, "V"), (std::vector<double>{10, 20, 30}));
    // With no project open there is nothing to merge into, and build() must refuse with an Error.
    request.openProject = nullptr;
    EXPECT_THROW(format->build(request, warnings, silentProgress(), CancelToken::none()), Error);
}

}  // namespace
}  // namespace velkor
