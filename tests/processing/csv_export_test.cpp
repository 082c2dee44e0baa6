// The CSV export on small projects built in code: the files, their lines and names, the spectrum
// forms, the log, failures and cancelling; tables read back by python3's csv module and numpy.
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sys/wait.h>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/string_list.h"
#include "core/spectra/nuclides.h"
#include "processing/csv_export.h"
#include "tests/base/support/temp_folder.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

using test::TempFolder;

TStringList lines(const std::string& text) { return textToList(text); }

// Splits at every comma without regard to quotes, so it suits lines whose quoted texts hold no
// comma. The piece after the last comma is always added: "a," gives two fields and an empty line
// gives one empty field.
TStringList fields(const std::string& line) {
    TStringList out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        out.push_back(line.substr(start, comma - start));
    out.push_back(line.substr(start));
    return out;
}

// Keeps just the event texts, in log order, so that tests can compare a whole log with a plain
// list.
std::vector<std::string> logTexts(const TGSF& gsf) {
    std::vector<std::string> texts;
    for (const TLogRecord& entry : gsf.projectLog().getLog()) texts.push_back(entry._event);
    return texts;
}

// Gives each test its own temporary folder and a fresh project of ten records. A test changes
// settings_ or the project first and then calls run(), which exports with whatever is set at that
// moment; file() reads a result back by the suffix after "survey_".
class CsvExportTest : public ::testing::Test {
protected:
    CsvExportTest() {
        gsf_ = test::makeMixtureProject(10);
        gsf_->setFileName(tmp_.file("survey.gsf"));
        settings_.folder = tmp_.path();
        settings_.name = "survey";
    }

    std::vector<std::string> run() { return exportCSV(*gsf_, settings_, silentProgress(), CancelToken::none()); }
    std::string file(const std::string& suffix) const { return tmp_.read("survey_" + suffix + ".csv"); }

    TempFolder tmp_;
    std::unique_ptr<TGSF> gsf_;
    CsvExportSettings settings_;
};

TEST_F(CsvExportTest, SpectraLinesAreWholeBlocksOfAveragedValuesAndSummedSpectra) {
    gsf_->Tag(4, 1);  // tagged records stay in the spectra file
    settings_.excludeTagged = true;
    const struct {
        int sum;
        std::vector<int> starts;
    } cases[] = {{1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {3, {0, 3, 6}}, {10, {0}}, {11, {}}};
    // A block must be full to be written. With a sum of 3, records 0 to 8 make three blocks and
    // record 9 is dropped; with 11 no block fits into ten records and the header stands alone.
    for (const auto& c : cases) {
        settings_.sum = c.sum;
        run();
        const TStringList text = lines(file("spectra"));
        ASSERT_EQ(text.size(), c.starts.size() + 1) << c.sum;
        EXPECT_EQ(text[0], "\"Spectrum No\",Height,\"Spectrumdata\"");
        for (std::size_t k = 0; k < c.starts.size(); ++k) {
            const int first = c.starts[k];
            const int n = std::min(c.sum, gsf_->rows() - first);
            // The number is that of the block's first record, while the height is the mean.
            // Heights run 50, 51, 52 and so on, so the block of records 3 to 5 starts with "3,54".
            const std::string expected = floatToStr(first) + "," + floatToStr(50.0 + first + (n - 1) / 2.0) + "," +
                                         gsf_->getSpectra().copySpectrum(first, n)->getSpectrumAsCSV();
            EXPECT_EQ(text[k + 1], expected) << "sum " << c.sum << " block " << k;
        }
    }
    // The line ends are checked on the raw text. The last run summed 11 records, so this file
    // holds the header line alone and even that one ends in CR LF.
    EXPECT_NE(file("spectra").find("\r\n"), std::string::npos);
}

// The spectrum part of a block of three records in every form, against the calibration's own
// routines on a separate copy of the project.
TEST_F(CsvExportTest, SpectrumFormsOfASummedBlock) {
    settings_.sum = 3;
    // Turns off the two table files, which leaves the spectra file.
    settings_.inputData = settings_.processedData = false;
    auto reference = test::makeMixtureProject(10);
    const auto summed = reference->getSpectra().copySpectrum(3, 3);
    // The sum's live time must be the total of its three records, since the stabilised forms and
    // the fit below build on it.
    ASSERT_FLOAT_EQ(summed->_liveTime, test::recordLiveTime(3) + test::recordLiveTime(4) + test::recordLiveTime(5));
    TGammaTools& tools = reference->gammaTools();
    const TEnergySpectrum energy = tools.Stabilize(*summed, 1.0f);
    const auto text = [](std::span<const float> v) { return floatsToCommaText(v, static_cast<int>(v.size()), 2); };
    TFitresults& fit = reference->getFitresults();
    // The fit has to run before the table of cases is built, because getFittedSpectrum turns the
    // amounts stored in fit into the expected text.
    tools.ChiSqFit(energy, summed->_liveTime, fit);
    const struct {
        TSpectrumExportForm form;
        std::string spectrum;
        std::size_t values;
    } cases[] = {
        {TSpectrumExportForm::Raw, summed->getSpectrumAsCSV(), 300},
        {TSpectrumExportForm::Stabilized300, text(energy), 300},
        {TSpectrumExportForm::Stabilized256, text(rebinEnergySpectrum(energy, 256, 300)), 256},
        {TSpectrumExportForm::Stabilized512, text(rebinEnergySpectrum(energy, 512, 300)), 512},
        {TSpectrumExportForm::Fitted, text(tools.getFittedSpectrum(fit)), 300},
    };
    for (const auto& c : cases) {
        settings_.form = c.form;
        run();
        const TStringList row = fields(lines(file("spectra"))[2]);
        // The two leading fields are the number and the height. Stopping here on a wrong count
        // also keeps begin() + 2 below within the row.
        ASSERT_EQ(row.size(), 2 + c.values) << static_cast<int>(c.form);
        TStringList spectrum(row.begin() + 2, row.end());
        EXPECT_EQ(listToCommaText(spectrum), c.spectrum) << static_cast<int>(c.form);
        // In the stabilised forms element 0 is the live time and not a count, so rebinning to 256
        // or 512 values must carry it over unchanged.
        if (c.form != TSpectrumExportForm::Raw && c.form != TSpectrumExportForm::Fitted) {
            EXPECT_EQ(spectrum[0], floatToStrF(summed->_liveTime, 2));  // the live time stays first
        }
    }
}

TEST_F(CsvExportTest, TablesEndTaggedRowsAndLeaveThemOutWhenAsked) {
    gsf_->Tag(1, 1);
    gsf_->getOutput().Initialize({"K", "U"}, 3);
    gsf_->getOutput().setValue(0, 2, 0.125);
    gsf_->getOutput().Tag(2, 1);
    gsf_->createOutputEX("Radon", {"Rn"}).addRows(2);
    gsf_->createOutputEX("Cosmic", {"Cs"}).addRow();
    settings_.spectra = false;
    for (const bool exclude : {false, true}) {
        settings_.excludeTagged = exclude;
        const auto written = run();
        // The returned paths follow the writing order: input, output, then the extra tables in the
        // order they were created.
        EXPECT_EQ(written, (std::vector<std::string>{tmp_.file("survey_input.csv"), tmp_.file("survey_output.csv"),
                                                     tmp_.file("survey_Radon.csv"), tmp_.file("survey_Cosmic.csv")}));
        const TStringList input = lines(file("input"));
        // Ten records and a header make 11 lines; without the tagged record 1 there are 10.
        ASSERT_EQ(input.size(), exclude ? 10u : 11u);
        EXPECT_EQ(input[0], "\"Spectrum No\",Height,TAGS");
        // An untagged row ends after its last value, with no empty field or trailing comma under
        // the TAGS heading.
        EXPECT_EQ(input[1], "0,50");
        EXPECT_EQ(input[2], exclude ? "2,52" : "1,51,TAGGED");
        // Cutting at ",T" removes ",TAGGED" so the rest can be compared with the table's own row
        // text. If the row is untagged, find returns npos and substr keeps the whole line.
        EXPECT_EQ(input[2].substr(0, input[2].find(",T")), gsf_->getRowAsCommaText(exclude ? 2 : 1, false));
        const TStringList output = lines(file("output"));
        EXPECT_EQ(output, exclude ? (TStringList{"K,U,TAGS", "0,0", "0,0"})
                                  : (TStringList{"K,U,TAGS", "0,0", "0,0", "0.125,0,TAGGED"}));
        EXPECT_EQ(lines(file("Radon")), (TStringList{"Rn,TAGS", "0", "0"}));
    }
    EXPECT_EQ(logTexts(*gsf_).back(), "Exported output data to " + tmp_.file("survey_Cosmic.csv"));
}

TEST_F(CsvExportTest, LogsOneEntryPerStep) {
    run();
    // The whole log is compared, so an extra or repeated entry would fail too.
    EXPECT_EQ(logTexts(*gsf_), (std::vector<std::string>{"Exported spectra to " + tmp_.file("survey_spectra.csv"),
                                                         "Exported input data to " + tmp_.file("survey_input.csv"),
                                                         "Exported output data to " + tmp_.file("survey_output.csv")}));
}

TEST_F(CsvExportTest, FileNamesStayInTheFolderAndNeverRepeat) {
    // These names try out the separators and the clashes. Slashes become underscores, so "a/b" and
    // "a_b" meet and the second gets " (2)". "input" meets the project's own input file, and
    // "OUTPUT" clashes although it differs in case. ".." does no harm behind the "survey_" prefix.
    for (const char* table : {"../../etc/passwd", "input", "OUTPUT", "a/b", "a_b", ".."})
        gsf_->createOutputEX(table, {"x"});
    std::vector<std::string> names;
    // Cuts off the folder and the separator after it, leaving the bare file names.
    for (const CsvExportFile& f : csvExportFiles(*gsf_, settings_))
        names.push_back(f.path.substr(tmp_.path().size() + 1));
    EXPECT_EQ(names,
              (std::vector<std::string>{"survey_spectra.csv", "survey_input.csv", "survey_output.csv",
                                        "survey_.._.._etc_passwd.csv", "survey_input (2).csv", "survey_OUTPUT (2).csv",
                                        "survey_a_b.csv", "survey_a_b (2).csv", "survey_...csv"}));
    // The export name is cleaned in the same way as the table names; the real export below shows
    // that the files land inside the folder.
    settings_.name = "../up";
    EXPECT_EQ(csvExportFiles(*gsf_, settings_)[0].path, tmp_.file(".._up_spectra.csv"));
    run();
    EXPECT_TRUE(std::filesystem::exists(tmp_.file(".._up_.._.._etc_passwd.csv")));
}

TEST(CsvExportNames, ProposedNameDropsFolderAndExtension) {
    EXPECT_EQ(proposedExportName("/data/2024/survey.gsf"), "survey");
    EXPECT_EQ(proposedExportName("line 7.GSF"), "line 7");
    // A name that is nothing but the extension leaves an empty proposal, where the stem() of
    // std::filesystem would keep ".gsf" as the name.
    EXPECT_EQ(proposedExportName(".gsf"), "");
    EXPECT_EQ(proposedExportName(""), "");
}

TEST_F(CsvExportTest, RefusedSettingsWriteNothing) {
    settings_.folder = tmp_.file("missing");
    EXPECT_THROW(run(), Error);
    // The valid folder is put back so that the sum is the one thing wrong in the next two runs.
    settings_.folder = tmp_.path();
    for (const int sum : {0, 101}) {
        settings_.sum = sum;
        EXPECT_THROW(run(), Error);
    }
    // Settings must be checked before the first file is opened; otherwise a refused run could
    // leave a partial file or a log entry behind.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
    EXPECT_TRUE(logTexts(*gsf_).empty());
}

TEST_F(CsvExportTest, AFailedFileEndsTheExportAndKeepsWhatWasFinished) {
    // Files are written in the order spectra, input, output. The directory below makes the second
    // step fail, so the first file is finished and the third is never reached and keeps its old
    // text.
    tmp_.write("survey_output.csv", "previous");
    std::filesystem::create_directory(tmp_.file("survey_input.csv"));  // cannot be replaced by a file
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("survey_input.csv"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lines(file("spectra")).size(), 11u);
    EXPECT_EQ(file("output"), "previous");
    // A step is logged once its file is finished, so the failed input step leaves no entry.
    EXPECT_EQ(logTexts(*gsf_), (std::vector<std::string>{"Exported spectra to " + tmp_.file("survey_spectra.csv")}));
}

TEST_F(CsvExportTest, CancelledExportLeavesThePreviousFile) {
    tmp_.write("survey_spectra.csv", "previous");
    CancelToken cancel;
    // Cancelled before the export starts, so the old spectra file must survive: it may not be
    // emptied before its replacement is complete.
    cancel.cancel();
    RecordingProgress progress;
    EXPECT_THROW(exportCSV(*gsf_, settings_, progress, cancel), Cancelled);
    EXPECT_EQ(file("spectra"), "previous");
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("survey_input.csv")));
    EXPECT_TRUE(logTexts(*gsf_).empty());
    // Progress has to be closed on the way out of an exception as well, not just after a full
    // export.
    EXPECT_TRUE(progress.isDone());
}

TEST_F(CsvExportTest, ProgressNamesEachStepAndReachesTheEnd) {
    gsf_->createOutputEX("Radon", {"Rn"}).addRow();
    RecordingProgress progress;
    exportCSV(*gsf_, settings_, progress, CancelToken::none());
    // The texts come in writing order, and the step for an extra table carries that table's name.
    EXPECT_EQ(progress.texts(),
              (std::vector<std::string>{"Retrieving and translating spectra...", "Storing input data...",
                                        "Storing output data...", "Storing data from Radon"}));
    EXPECT_EQ(progress.fractions().back(), 1.0);
    EXPECT_TRUE(progress.isDone());
}

// ---------------------------------------------------------------- read back by python3

int runChecker(const std::string& arguments, std::string& output) {
    const std::string command =
        "/usr/bin/python3 '" VELKOR_SOURCE_DIR "/tests/tools/csv_export_check.py' " + arguments + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    // Reads up to the end of the stream before pclose, so the script is not cut off while it is
    // still writing.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
    const int status = ::pclose(p);
    // A script ended by a signal has no exit code; -1 keeps that from passing as success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Values that test the number text: long fractions, tiny and huge magnitudes, integers beyond
// 15 digits, negative zero, NaN and infinities; header names that need quoting.
TEST(CsvExportReadBack, PythonReadsEveryValueAsItsFifteenDigitText) {
    TempFolder tmp;
    TGSF gsf;
    // The second header holds a comma and quotes, which must be quoted and doubled in CSV, and the
    // third a letter outside ASCII.
    const TStringList headers{"Time", "Dose, \"rate\"", "Höhe m", "x"};
    const int rows = 3000;
    gsf.Initialize(headers, rows);
    // Fifteen values over 3000 rows, so each one appears 200 times. 9.99999999999999e14 is the
    // largest integer of 15 digits and 1e15 the first beyond it; 5e-324 and 1.7976931348623157e308
    // are the smallest and largest positive doubles. 0.1 + 0.2 is stored as 0.30000000000000004
    // and reads 0.3 at fifteen digits.
    const double special[] = {1.0 / 3.0,
                              -2.0 / 3.0,
                              1e-7,
                              1.5e-5,
                              9.99999999999999e14,
                              1e15,
                              123456789012345678.0,
                              -0.0,
                              6.02214076e23,
                              5e-324,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              0.1 + 0.2,
                              1.7976931348623157e308};
    std::string raw;
    // Appends the eight bytes of the double as they are, so the script gets the exact values, with
    // negative zero, NaN and infinities intact and no number text in between.
    const auto put = [&raw](double v) { raw.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (int r = 0; r < rows; ++r) {
        const double values[] = {44000.0 + r / 86400.0, special[r % std::size(special)], std::sin(r) * 1e3,
                                 static_cast<double>(r)};
        for (int c = 0; c < 4; ++c) {
            gsf.setValue(c, r, values[c]);
            put(values[c]);
        }
        if (r % 7 == 3) gsf.Tag(r, 1);
        // The tag goes in as a fifth double after the four values, so a row takes 40 bytes. Rows
        // 3, 10, 17 and so on are tagged.
        put(gsf.IsTagged(r) ? 1.0 : 0.0);
    }
    writeFileAtomic(tmp.file("values.f64"), raw);
    writeFileAtomic(tmp.file("headers.txt"),
                    headers[0] + "\n" + headers[1] + "\n" + headers[2] + "\n" + headers[3] + "\n");
    CsvExportSettings settings{tmp.path(), "read", false, true, false};
    exportCSV(gsf, settings, silentProgress(), CancelToken::none());
    std::string output;
    const int status = runChecker(
        "'" + tmp.file("read_input.csv") + "' '" + tmp.file("values.f64") + "' 4 '" + tmp.file("headers.txt") + "'",
        output);
    EXPECT_EQ(status, 0) << output;
    // Since error output is captured too, a mere warning from Python would also fail this
    // comparison.
    EXPECT_EQ(output, "ok 3000\n");
}

}  // namespace
}  // namespace velkor
