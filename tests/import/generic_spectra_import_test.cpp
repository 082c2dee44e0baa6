// The import of generic (text-based) spectra: files written by Python's csv module, the row
// count and skipping rules, rejected lines, and the errors that stop an import.
// Test labels: threads

#include "import/generic_spectra_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "core/spectra/gamma_spectrum.h"
#include "import/import_formats.h"
#include "tests/base/support/error_text.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"
#include "tests/import/support/peak_memory.h"
#include "tests/import/support/text_import_fixtures.h"

namespace velkor {
namespace {

// Checks how delimited text with one spectrum per line turns into project rows. SetUp saves a
// calibration into a temporary folder, a test puts a text file beside it, fills in
// GenericSpectraSettings with zero-based column positions, runs the import and compares rows,
// headers, warnings or the error. smallFile and smallSettings are a matched pair: the positions in
// the settings fit only the five columns that the file writer produces, so a change to one needs
// the same change in the other. Later tests leave the import itself and check the preview, the
// format table entry and the conversion between settings and option strings.
class GenericSpectraImport : public ::testing::Test {
protected:
    void SetUp() override {
        ncf = folder.file("survey.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }

    // A file of a header and data lines "<i>;<lt>;<time>;<c0>;<c1>", channels 2 * i and 1.
    std::string smallFile(int dataLines, const std::vector<int>& badLines = {}) {
        std::string text = "N;LT;Time;A;B\r\n";
        for (int i = 1; i <= dataLines; ++i) {
            const bool bad = std::find(badLines.begin(), badLines.end(), i) != badLines.end();
            text += std::to_string(i) + ";1.5;" + (bad ? "x" : std::to_string(45000 + i)) + ";" +
                    std::to_string(2 * i) + ";1\r\n";
        }
        // Every call writes to the same name, so a second call within a test replaces the earlier
        // file. Tests that call it again import the earlier file first.
        return folder.write("small.csv", text);
    }

    // Column 0 is kept under the name "N", columns 1 and 2 give live time and time, and the two
    // channels sit in columns 3 and 4. A usable line therefore needs at least five fields. Tests
    // copy this and spoil one setting at a time. SetUp must have run, because ncf is empty before
    // it.
    GenericSpectraSettings smallSettings(int rowsToSkip = 0) const {
        GenericSpectraSettings s;
        s.layout.separator = ';';
        s.rowsToSkip = rowsToSkip;
        s.importColumns = {0};
        s.importNames = {"N"};
        s.liveTimeColumn = 1;
        s.timeColumn = 2;
        s.firstChannelColumn = 3;
        s.channelCount = 2;
        s.calibrationFile = ncf;
        return s;
    }

    // Finds the column by header text. The lookup disregards case, which the test with the file's
    // own "spectrum no" column relies on when it asks for "Spectrum No". The values are copied out
    // so that they can be compared with a plain vector.
    std::vector<double> column(const TGSF& gsf, const std::string& name) const {
        const auto c = gsf.getColumn(gsf.IndexOfHeader(name));
        return {c.begin(), c.end()};
    }

    test::TempFolder folder;
    std::string ncf;
    // Collects across all imports within one test. Tests that loop over cases and check the count
    // or summary use a local ImportWarnings instead, since one case's warnings would otherwise
    // show up in the next.
    ImportWarnings warnings;
};

TEST_F(GenericSpectraImport, PythonCsvFilesBecomeProjects) {
    ASSERT_TRUE(test::writeTextImportFixtures("spectra", folder.path())) << "needs /usr/bin/python3";
    struct Case {
        const char* file;
        char separator;
        bool decimalComma;
        TStringList expectedNames;  // the first five
        TStringList imported;
        int liveTime, time, firstChannel, channels;
        std::size_t warnings;
    };
    // The two files differ in separator, decimal sign, column positions and channel count, so that
    // no setting can be ignored unnoticed. With 256 channels the spectrum has to be widened to the
    // project's 512, with 1024 it has to be narrowed. In the tab file column 3 is not used and the
    // time is in column 4.
    const Case cases[] = {
        {"semicolon.csv",
         ';',
         true,
         {"Fix", "H\xC3\xB6he", "LT", "Time", "Ch0"},
         {"Fix", "H\xC3\xB6he"},
         2,
         3,
         4,
         256,
         2},
        {"tab.txt",
         '\t',
         false,
         {"Fix", "Temp\xC2\xB0", "LT", "Column3", "Time"},
         {"Fix", "Temp\xC2\xB0"},
         2,
         4,
         5,
         1024,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = folder.file(c.file);
        GenericSpectraSettings s;
        s.layout.separator = c.separator;
        s.layout.decimalComma = c.decimalComma;
        const TStringList names = genericSpectraColumnNames(file, s.layout);
        ASSERT_GE(names.size(), 5u);
        EXPECT_EQ(TStringList(names.begin(), names.begin() + 5), c.expectedNames);
        // The kept columns are positions in the file, and importNames runs parallel to them. In
        // the project they move up by one, because "Spectrum No" is put in front: file column 0 is
        // read back as value(1, r) and file column 1 as value(2, r).
        s.importColumns = {0, 1};
        s.importNames = c.imported;
        s.liveTimeColumn = c.liveTime;
        s.timeColumn = c.time;
        s.firstChannelColumn = c.firstChannel;
        s.channelCount = c.channels;
        s.calibrationFile = ncf;
        ImportWarnings w;
        RecordingProgress progress;
        const auto gsf = importGenericSpectra(file, s, w, progress, CancelToken::none());
        const auto expected = test::readReferenceLines(folder.file(std::string("expected_") + c.file + ".txt"));
        ASSERT_EQ(gsf->rows(), static_cast<int>(expected.size()));
        EXPECT_EQ(gsf->getHeaders(), (TStringList{"Spectrum No", c.imported[0], c.imported[1]}));
        EXPECT_EQ(w.size(), c.warnings) << w.summary();
        for (int r = 0; r < gsf->rows(); ++r) {
            // A reference line holds the two kept columns in e[0] and e[1], the live time in e[2],
            // the time in e[3] and the 512 channels of the finished spectrum from e[4] on. The
            // channels are thus compared after the change of width, not as they stand in the text
            // file.
            const std::vector<double>& e = expected[static_cast<std::size_t>(r)].numbers;
            EXPECT_EQ(gsf->value(0, r), r);
            EXPECT_EQ(gsf->value(1, r), e[0]);
            EXPECT_EQ(gsf->value(2, r), e[1]) << "kept as a double";
            const TGammaSpectrum& sp = gsf->spectrum(r);
            EXPECT_FLOAT_EQ(sp._liveTime, static_cast<float>(e[2]));
            // Compared exactly and as a double, unlike the live time. Near 45000 days neighbouring
            // floats are 1/256 day apart, about 337 seconds, so a pass through single precision
            // would give many successive records the same time.
            EXPECT_EQ(sp.TimeStamp, e[3]) << "the time is not rounded to single precision";
            ASSERT_EQ(sp.getLength(), 512);
            for (int k = 0; k < 512; ++k) ASSERT_NEAR(sp.MCASpectrum()[k], e[4 + k], 1e-3) << "channel " << k;
            EXPECT_FLOAT_EQ(sp.A1, 0.59f);
            EXPECT_TRUE(sp._stabValid);
        }
        EXPECT_EQ(gsf->fileName(), changeFileExt(file, ".gsf"));
        // The last log entry depends on the outcome: with warnings it is the last of them, without
        // any it is the message that names the survey as the source of the calibration.
        EXPECT_EQ(
            gsf->projectLog().getLog().back()._event,
            c.warnings ? w.items().back() : "Created GSF from generic spectra and used calibration data from survey");
        EXPECT_TRUE(progress.isDone());
    }
}

TEST_F(GenericSpectraImport, RowCountSkippingAndRejectedLines) {
    struct Case {
        int dataLines, rowsToSkip;
        std::vector<int> bad;
        std::vector<double> readLines;  // the values of column N
    };
    const Case cases[] = {
        {10, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {10, 1, {}, {1, 3, 5, 7, 9}},
        {10, 1, {3}, {1, 4, 6, 8, 10}},  // no lines are passed over after a rejected one
        {10, 2, {}, {1, 4, 7, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataLines << " lines, skip " << c.rowsToSkip);
        ImportWarnings w;
        const auto gsf = importGenericSpectra(smallFile(c.dataLines, c.bad), smallSettings(c.rowsToSkip), w,
                                              silentProgress(), CancelToken::none());
        EXPECT_EQ(column(*gsf, "N"), c.readLines);
        EXPECT_EQ(gsf->getSpectra().count(), gsf->rows());
        EXPECT_EQ(w.size(), c.bad.size());
        const int first = static_cast<int>(c.readLines[0]);
        EXPECT_FLOAT_EQ(gsf->spectrum(0).MCASpectrum()[0], 2.0f * first / 256) << "2 channels spread over 512";
    }
}

TEST_F(GenericSpectraImport, SpectrumNumbersWithoutKeptColumnsOrInTheFilesOwnColumn) {
    auto none = smallSettings();
    none.importColumns.clear();
    none.importNames.clear();
    auto gsf = importGenericSpectra(smallFile(3), none, warnings, silentProgress(), CancelToken::none());
    EXPECT_EQ(gsf->getHeaders(), TStringList{"Spectrum No"});
    EXPECT_EQ(column(*gsf, "Spectrum No"), (std::vector<double>{0, 1, 2}));

    // The kept column takes over the role of the spectrum number: no second header is added, and
    // the name keeps the spelling given in the settings. Its values are still renumbered from 0,
    // so the file's 1, 2, 3 become 0, 1, 2.
    auto own = smallSettings();
    own.importNames = {"spectrum no"};  // a file exported by the program brings its own
    gsf = importGenericSpectra(smallFile(3), own, warnings, silentProgress(), CancelToken::none());
    EXPECT_EQ(gsf->getHeaders(), TStringList{"spectrum no"});
    EXPECT_EQ(column(*gsf, "Spectrum No"), (std::vector<double>{0, 1, 2}));
}

TEST_F(GenericSpectraImport, ShortLinesAndNonNumbersAreCountedNotThrown) {
    const std::string file =
        folder.write("mixed.csv", "N;LT;Time;A;B\n1;1;45000;5;5\n2;1;45000\n\n3;1;45000;5;5;extra\n4;1;abc;5;5\n");
    const auto gsf = importGenericSpectra(file, smallSettings(), warnings, silentProgress(), CancelToken::none());
    EXPECT_EQ(column(*gsf, "N"), (std::vector<double>{1, 3}));
    EXPECT_EQ(warnings.summary(),
              "mixed.csv: 1 line with too few fields skipped\r\nmixed.csv: 1 line with a field that is not a number "
              "skipped");
}

TEST_F(GenericSpectraImport, AnImportThatReadsNoLineSaysWhyNamingTheColumns) {
    struct Case {
        const char* name;
        std::string text;
        bool decimalComma;
        std::string error;
    };
    const std::string header = "N;LT;Time;A;B\n";
    // A rejected line is counted once, under the first column that fails. In the first case both
    // live time and time have a decimal comma, yet only "LT" is named. In the third case two lines
    // fail in "N", one in "A", and "3;1" has two fields where column "B", at position 4, needs
    // five. The hint about the decimal sign appears only where the other sign would make the
    // fields readable.
    const Case cases[] = {
        {"decimal comma read with the point", header + "1;1,5;45000,5;5;5\n2;1,5;45000,6;5;5\n", false,
         ": 2 lines skipped with a field that is not a number (2 lines in column \"LT\"). The fields of 2 lines are "
         "numbers with a decimal comma: choose \"Comma\" as the decimal sign."},
        {"decimal point read with the comma", header + "1;1.5;45000;5;5\n", true,
         ": 1 line skipped with a field that is not a number (1 line in column \"LT\"). The fields of 1 line are "
         "numbers with a decimal point: choose \"Point\" as the decimal sign."},
        {"a text column and short lines", header + "a;1;45000;5;5\nb;1;45000;5;5\n1;1;45000;x;5\n3;1\n", false,
         ": 3 lines skipped with a field that is not a number (2 lines in column \"N\" and 1 line in column \"A\") "
         "and 1 line skipped with fewer than the 5 fields that column \"B\" needs."},
        {"no data lines", header + "\n\n", false, ": the file holds no data lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.write("rejected.csv", c.text);
        auto s = smallSettings();
        s.layout.decimalComma = c.decimalComma;
        try {
            importGenericSpectra(file, s, warnings, silentProgress(), CancelToken::none());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "No spectrum could be read from \"" + file + "\"" + c.error);
        }
    }
}

TEST_F(GenericSpectraImport, LiveTimesAndTimesInOtherUnitsAreTakenWithOneWarning) {
    struct Case {
        const char* name;
        std::string lines;  // "<live time>;<time>" per record
        std::string warning;
    };
    // One second is 1 / 86400 = 0.0000115741 days, hence the steps in the time column. A live time
    // of 999559 against records 1 s apart cannot be seconds, and 1700000000 days lies far beyond
    // the year 9999. Both are only reported: the rows are still made and the values are not
    // converted.
    const Case cases[] = {
        {"seconds, 1 s apart", "1;45000\n1;45000.0000115741\n0.98;45000.0000231481\n", ""},
        {"microseconds, 1 s apart", "999559;45000\n999559;45000.0000115741\n999559;45000.0000231481\n",
         "units.csv: The live times in column \"LT\" are many times the records' spacing (typically 999559 s, "
         "records 1 s apart): live times are read in seconds"},
        {"Unix seconds as days", "1;1700000000\n1;1700000001\n",
         "units.csv: 2 lines with a time in column \"Time\" outside the years 1 to 9999: times are read as days "
         "since 30 December 1899"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "N;LT;Time;A;B\n";
        int n = 0;
        // Splits the case into its lines and wraps each one as "<number>;<live time>;<time>;5;5".
        // Every line must end in a newline, as text after the last one would be dropped.
        // Afterwards n holds the number of rows to expect.
        for (std::size_t at = 0, end; (end = c.lines.find('\n', at)) != std::string::npos; at = end + 1)
            text += std::to_string(++n) + ";" + c.lines.substr(at, end - at) + ";5;5\n";
        ImportWarnings w;
        const auto gsf = importGenericSpectra(folder.write("units.csv", text), smallSettings(), w, silentProgress(),
                                              CancelToken::none());
        EXPECT_EQ(gsf->rows(), n);
        // std::stof stops at the first semicolon, so it yields the live time of the first record.
        EXPECT_FLOAT_EQ(gsf->spectrum(0)._liveTime, std::stof(c.lines)) << "the live time as the file gives it";
        EXPECT_EQ(w.summary(), c.warning);
    }
}

TEST_F(GenericSpectraImport, LinesThatGiveNoRowCostNoMemory) {
    // 300,000 blank lines (300 KB) between the header and two data lines: the line count bounds
    // the rows, but only the lines read make them.
    std::string text = "N;LT;Time;A;B\n";
    text.append(300000, '\n');
    text += "1;1.5;45001;2;1\n2;1.5;45002;4;1\n";
    const std::string file = folder.write("blank.csv", text);
    RecordingProgress progress;
    const test::PeakMemory memory;
    const auto gsf = importGenericSpectra(file, smallSettings(), warnings, progress, CancelToken::none());
    // A row of 512 floats takes 2 KB, so setting aside spectra for all 300,002 counted lines would
    // need about 614 MB. The limit of 100 MB lies well below that and leaves ample room for the
    // two real rows.
    EXPECT_LT(memory.growth(), std::size_t{100} << 20);
    EXPECT_EQ(column(*gsf, "N"), (std::vector<double>{1, 2}));
    EXPECT_EQ(gsf->getSpectra().count(), 2);
    const auto texts = progress.texts();
    // The progress text gives the number of lines after the header, blank ones included: 300,000 +
    // 2. It is not the number of rows.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "#records: 300002"), texts.end());
    EXPECT_TRUE(gsf->IsValid(0) && gsf->IsValid(1));
}

TEST_F(GenericSpectraImport, LinesWithoutASoundMeasurementBecomeInvalidRowsWithAWarning) {
    const std::string file = folder.write(
        "unsound.csv",
        "N;LT;Time;A;B\n1;1.5;45001;2;1\n2;0;45002;2;1\n3;-1;45003;2;1\n4;1.5;45004;-3;1\n5;1;45005;0;0\n");
    const auto gsf = importGenericSpectra(file, smallSettings(), warnings, silentProgress(), CancelToken::none());
    ASSERT_EQ(gsf->rows(), 5);
    std::vector<bool> valid;
    for (int r = 0; r < gsf->rows(); ++r) valid.push_back(gsf->IsValid(r));
    EXPECT_EQ(valid, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_FLOAT_EQ(gsf->spectrum(1)._liveTime, 0.0f);  // the values as the file gives them
    EXPECT_EQ(warnings.summary(),
              "unsound.csv: 3 lines with a live time of 0 or less or a negative channel imported as invalid rows");
}

TEST_F(GenericSpectraImport, ErrorsStopTheImport) {
    const std::string file = smallFile(3);
    auto noNcf = smallSettings();
    noNcf.calibrationFile.clear();
    auto missingNcf = smallSettings();
    missingNcf.calibrationFile = folder.file("none.ncf");
    auto noLiveTime = smallSettings();
    noLiveTime.liveTimeColumn = -1;
    // The file itself is good here, so each error can only come from the one setting that was
    // spoiled: no calibration file named, one that does not exist, or no live time column, which
    // is written as -1.
    for (const auto& s : {noNcf, missingNcf, noLiveTime})
        EXPECT_THROW(importGenericSpectra(file, s, warnings, silentProgress(), CancelToken::none()), Error);

    const std::string nothing = folder.write("nothing.csv", "N;LT;Time;A;B\nx;y;z;1;2\n");
    EXPECT_THROW(importGenericSpectra(nothing, smallSettings(), warnings, silentProgress(), CancelToken::none()),
                 Error);
    // The token is cancelled before the import starts. The import has to leave with Cancelled
    // instead of returning a project, even though the file and settings are sound.
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(importGenericSpectra(file, smallSettings(), warnings, silentProgress(), cancel), Cancelled);
}

// Lines of channels of every form, long enough for the line reader's windows: each row holds
// the channels as parseNumber reads the fields of the delimited rule, spread as rebinSpectrum
// spreads them, bit for bit; the kept column after the channels and the live time too.
TEST_F(GenericSpectraImport, RowsHoldTheChannelsAsTheFieldsReadThem) {
    struct Case {
        const char* name;
        std::vector<std::string> forms;  // the channels' fields, taken in turn
    };
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it shows whether a
    // field is rounded in the same way on both paths. "NAN", "inf" and "-0" are accepted as
    // numbers too.
    const Case cases[] = {
        {"whole numbers", {"0", "7", "42", "123", "4567", "89012", "999999999", "16777217", "1234567890123"}},
        {"signs, decimal commas, exponents",
         {"12", "+3", "-4", "1,5", "1e3", "-0", "007", "2,5E-1", "NAN", "inf", "12", "9"}},
        {"blanks and tabs", {"1", " 2", "3 ", "\t4", "5"}},
    };
    // The fixed seed gives the same fields on every run, so a failure can be repeated. The
    // generator is shared by all cases, which means that adding or reordering cases changes the
    // fields of those that follow.
    std::mt19937 random(11);
    for (const int channels : {256, 1024}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels");
            // The header names only four columns while a data line has channels + 3 fields. The
            // import must therefore go by position: "Tail" is the fourth name in the header, but
            // its values are in column channels + 2, for example 258 with 256 channels.
            std::string text = "LT;Time;" + std::string(c.name) + ";Tail\n";
            std::vector<std::vector<float>> expected;
            std::vector<double> tails;
            for (int line = 0; line < 6; ++line) {
                text += "1,5;45000,5";
                std::vector<float> values;
                for (int k = 0; k < channels; ++k) {
                    const std::string& field = c.forms[random() % c.forms.size()];
                    text += ";" + field;
                    // Blanks and tabs around a field are removed before parseNumber sees it, as
                    // the expected value has to be that of the bare number. Each form must contain
                    // at least one other character, otherwise both searches would return npos.
                    const std::size_t first = field.find_first_not_of(" \t");
                    const std::size_t last = field.find_last_not_of(" \t");
                    double v = 0;
                    ASSERT_TRUE(parseNumber(field.substr(first, last + 1 - first), true, v)) << field;
                    values.push_back(static_cast<float>(v));
                }
                text += ";" + std::to_string(line) + ",25\n";
                tails.push_back(line + 0.25);
                expected.push_back(values);
            }
            GenericSpectraSettings s;
            s.layout.separator = ';';
            s.layout.decimalComma = true;
            s.importColumns = {channels + 2};
            s.importNames = {"Tail"};
            s.liveTimeColumn = 0;
            s.timeColumn = 1;
            s.firstChannelColumn = 2;
            s.channelCount = channels;
            s.calibrationFile = ncf;
            ImportWarnings w;
            const auto gsf =
                importGenericSpectra(folder.write("forms.csv", text), s, w, silentProgress(), CancelToken::none());
            ASSERT_EQ(gsf->rows(), 6);
            EXPECT_EQ(column(*gsf, "Tail"), tails);
            for (int r = 0; r < 6; ++r) {
                TMCASpectrum spread(512);
                rebinSpectrum(expected[static_cast<std::size_t>(r)], spread);
                const TMCASpectrum& row = gsf->spectrum(r).MCASpectrum();
                ASSERT_EQ(row.size(), 512u);
                // The bytes are compared because == would not do: NaN is unequal to itself, and -0
                // equals 0 although the bits differ.
                EXPECT_EQ(std::memcmp(row.data(), spread.data(), 512 * sizeof(float)), 0) << "row " << r;
                EXPECT_FLOAT_EQ(gsf->spectrum(r)._liveTime, 1.5f);
            }
        }
    }
}

TEST_F(GenericSpectraImport, PreviewPicksTheLinesTheImportReads) {
    const auto rows = genericSpectraPreview(smallFile(5, {3}), smallSettings(1).layout, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (TStringList{"1", "1.5", "45001", "2", "1"}));
    EXPECT_EQ(rows[1][0], "3");
    EXPECT_EQ(rows[2][0], "5");
}

TEST_F(GenericSpectraImport, FormatTableRowBuildsFromOptions) {
    const ImportFormat* format = findImportFormat("generic_text");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->target, ImportTarget::NewProject);
    ImportRequest request;
    request.inputFiles = {smallFile(4)};
    request.calibrationFile = ncf;
    request.options = {"Separator=;",     "Columns=N",          "Livetime=LT", "RealTime=Time",
                       "SpectrumStart=A", "SpectrumChannels=2", "RowsToSkip=1"};
    const auto gsf = format->build(request, warnings, silentProgress(), CancelToken::none());
    ASSERT_NE(gsf, nullptr);
    EXPECT_EQ(column(*gsf, "N"), (std::vector<double>{1, 3}));
    request.options.push_back("SpectrumStart=Nope");
    // Index 4 is the original "SpectrumStart=A". The new entry was appended behind it, so the
    // index is still right, and only the unknown name "Nope" remains as the start of the spectrum.
    request.options.erase(request.options.begin() + 4);
    EXPECT_THROW(format->build(request, warnings, silentProgress(), CancelToken::none()), Error);
}

// The wizard hands its choices to the row as options, the columns by position: they come back
// as they were chosen, also where two columns share a name.
TEST_F(GenericSpectraImport, OptionsGiveTheColumnsByPosition) {
    const std::string file = folder.write("twice.csv", "N;LT;N;A;B\r\n1;1.5;7;2;1\r\n2;1.5;8;4;1\r\n");
    GenericSpectraSettings chosen = smallSettings();
    chosen.layout.decimalComma = true, chosen.layout.startRow = 1;
    // Both the kept column and the time column are headed "N", at positions 2 and 0. A name could
    // not tell them apart, so the options have to carry positions for the settings to come back
    // unchanged.
    chosen.importColumns = {2}, chosen.importNames = {"N"};
    chosen.timeColumn = 0;
    const GenericSpectraSettings read = genericSpectraSettingsFromOptions(file, genericSpectraOptions(chosen), ncf);
    EXPECT_EQ(read.layout.separator, ';');
    EXPECT_TRUE(read.layout.decimalComma);
    EXPECT_EQ(std::tie(read.layout.headerRow, read.layout.startRow, read.rowsToSkip, read.channelCount),
              std::tie(chosen.layout.headerRow, chosen.layout.startRow, chosen.rowsToSkip, chosen.channelCount));
    EXPECT_EQ(read.importColumns, std::vector<int>{2});
    EXPECT_EQ(read.importNames, TStringList{"N"});
    EXPECT_EQ(std::tie(read.liveTimeColumn, read.timeColumn, read.firstChannelColumn), std::make_tuple(1, 0, 3));

    // Tab, blank and comma are separators that could easily get lost or be misread in an option
    // text, so each one is sent through the options and back.
    for (const char separator : {'\t', ' ', ','})
        EXPECT_EQ(layoutFromOptions(layoutOptions({.separator = separator})).separator, separator);
    // A column not chosen stays unchosen, for the build to name; one beyond the row is refused.
    chosen.liveTimeColumn = -1;
    EXPECT_EQ(genericSpectraSettingsFromOptions(file, genericSpectraOptions(chosen), ncf).liveTimeColumn, -1);
    // The file has five columns, at positions 0 to 4, so 5 is the first position outside the row.
    // The message has to name that position.
    chosen.importColumns = {5};
    EXPECT_NE(test::errorText([&] {
                  genericSpectraSettingsFromOptions(file, genericSpectraOptions(chosen), ncf);
              }).find("no column at position 5"),
              std::string::npos);
}

}  // namespace
}  // namespace velkor
