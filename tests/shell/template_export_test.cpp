// Export through templates: template files round-trip, columns picked and ordered by the
// template, safe file names, RFC 4180 quoting, the spectrum columns, and the CSV files read back
// by python3's csv module and numpy.
// Test labels: threads

#include "shell/template_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::TempFolder;

constexpr const char* kPython = "/usr/bin/python3";

// What python3 prints for the script run on the file; empty when python3 or numpy is missing.
std::string python(const std::string& script, const std::string& file) {
    // The shell gets the script and the path in single quotes, so neither may contain one; the
    // scripts below use double quotes for that reason. The quotes also keep a path with blanks in
    // one piece. Error messages are joined to the output, so a failing script shows up as
    // unexpected text in the comparison.
    const std::string command = std::string(kPython) + " -c '" + script + "' '" + file + "' 2>&1";
    // The pointer closes the pipe with pclose on every return. A pipe that could not be opened is
    // null and gives an empty text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// The fields of a line without quoted fields.
TStringList fields(const std::string& line) {
    // Starting with one empty field makes n commas give n + 1 fields: "a,,b" has three and an
    // empty line has one.
    TStringList out(1);
    for (char c : line) {
        if (c == ',') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// The 1 is printed after the import has succeeded, so an import error gives another text and the
// answer is false.
bool havePythonWithNumpy() { return python("import numpy; print(1)", "") == "1\n"; }

// Exports and returns the bytes of the file. Calls that leave out the name share t.csv, so a later
// call in a test replaces what an earlier one wrote.
std::string exported(const TableExportRequest& request, const TempFolder& folder, const std::string& name = "t.csv") {
    FilterAndExportNPA(request, folder.file(name), silentProgress(), CancelToken::none());
    return folder.read(name);
}

TEST(TemplateExport, TemplateFilesRoundTripAndStayInTheirFolder) {
    TempFolder folder;
    // The entries hold UTF-8 letters, a comma and quotes to show that a template is a plain list
    // with one entry a line: nothing in it is quoted as in a CSV file.
    const TStringList entries{"Longitude", "Height \xc3\xa9t\xc3\xa9", "a,b \"c\""};
    const std::string file = exportTemplateFileName(folder.path(), "survey K");
    EXPECT_EQ(file, folder.file("survey K.exportTemplate"));
    writeExportTemplate(file, entries);
    EXPECT_EQ(folder.read("survey K.exportTemplate"), "Longitude\r\nHeight \xc3\xa9t\xc3\xa9\r\na,b \"c\"\r\n");
    EXPECT_EQ(readExportTemplate(file), entries);
    // Each slash becomes an underscore while the dots stay, which leaves one file name inside the
    // folder instead of a path that climbs out of it.
    EXPECT_EQ(exportTemplateFileName(folder.path(), "../../etc/x"), folder.file(".._.._etc_x.exportTemplate"));
    // A template written by another program in Windows-1252, with LF lines and an empty line.
    folder.write("old.exportTemplate", "Height \xe9t\xe9\n\nTotal\n");
    // A lone byte E9 is not valid UTF-8, so the text is taken as Windows-1252 and the entry comes
    // back as UTF-8, with C3 A9 for that letter. The empty line gives no entry.
    EXPECT_EQ(readExportTemplate(folder.file("old.exportTemplate")),
              (TStringList{"Height \xc3\xa9t\xc3\xa9", "Total"}));
}

TEST(TemplateExport, TheTemplatePicksAndOrdersTheColumns) {
    TNPA table;
    table.Initialize({"Spectrum No", "Lat", "Lon", "Total"}, 1);
    // Entries match headers without regard to case. The result has the order of the template but
    // the spelling of the table, and an entry without a column is passed over.
    EXPECT_EQ(filterAndSortHeaders(table, {"total", "LON", "Missing"}), (TStringList{"Total", "Lon"}));
    EXPECT_TRUE(filterAndSortHeaders(table, {"Nothing"}).empty());
    EXPECT_TRUE(filterAndSortHeaders(table, {}).empty());
}

TEST(TemplateExport, FileNamesStayInTheChosenFolder) {
    EXPECT_EQ(exportFileName("/out/survey", "Raw data"), "/out/survey_Raw data.csv");
    EXPECT_EQ(exportFileName("/out/survey", "../../etc/passwd"), "/out/survey_.._.._etc_passwd.csv");
    EXPECT_EQ(exportFileName("/out/survey", "a/b"), "/out/survey_a_b.csv");
}

TEST(TemplateExport, FieldsAreQuotedAsRfc4180Asks) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"with blank", "with blank"},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        // The field is appended to what the string already holds, so each case needs an empty one.
        // A comma, a quote or a line break brings the quotes, and a quote inside is doubled; a
        // blank alone brings none.
        appendCsvField(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
    }
}

TEST(TemplateExport, ATableIsWrittenWithTheTemplateColumnsInTemplateOrder) {
    TempFolder folder;
    TNPA table;
    // A header with a comma tests two things: the template entry must match it as a whole, and the
    // header line must quote it, or it would read as two columns.
    table.Initialize({"Spectrum No", "Lat", "Lon, E", "Total"}, 3);
    for (int r = 0; r < 3; ++r) {
        table.setValue(0, r, r);
        table.setValue(1, r, 52.1 + r);
        table.setValue(2, r, 1.0 / 3.0);
        table.setValue(3, r, 1e20 * (r + 1));
    }
    TableExportRequest request{&table, {"Total", "lon, e", "Missing"}};
    EXPECT_EQ(exported(request, folder),
              "Total,\"Lon, E\"\r\n"
              "1E20,0.333333333333333\r\n"
              "2E20,0.333333333333333\r\n"
              "3E20,0.333333333333333\r\n");
    // When no entry matches, the export falls back to all columns in table order rather than
    // writing a file without columns.
    request.templateEntries = {"Nothing"};
    EXPECT_EQ(textToList(exported(request, folder)).front(), "Spectrum No,Lat,\"Lon, E\",Total");
}

// One spectrum choice for a project of the given channel count, with the number of spectrum
// columns it must add after the table's own columns.
struct SpectraCase {
    TExportSpectra choice;
    int channels;
    int spectrumColumns;
};

// The header names as many spectrum fields as each line carries, for every choice.
TEST(TemplateExport, SpectrumColumnsFollowTheChoiceAndTheChannelCount) {
    // Raw follows the project's channel count, 512 or 1024. The other choices have a fixed width
    // whatever the project has, and None adds nothing.
    const SpectraCase cases[] = {
        {TExportSpectra::Raw, 1024, 1024},      {TExportSpectra::Raw, 512, 512},
        {TExportSpectra::Raw256, 1024, 256},    {TExportSpectra::Raw256, 512, 256},
        {TExportSpectra::Energy300, 512, 300},  {TExportSpectra::Energy256, 512, 256},
        {TExportSpectra::Energy512, 1024, 512}, {TExportSpectra::Fitted300, 512, 300},
        {TExportSpectra::None, 512, 0},
    };
    TempFolder folder;
    for (const SpectraCase& c : cases) {
        auto gsf = test::makeFullProject(CoreProfile::Main, 4, c.channels);
        const TStringList lines =
            textToList(exported({gsf.get(), {"Time", "Spectrum No"}, gsf.get(), c.choice}, folder));
        ASSERT_EQ(lines.size(), 5u);
        const TStringList header = fields(lines[0]);
        ASSERT_EQ(header.size(), static_cast<std::size_t>(2 + c.spectrumColumns)) << static_cast<int>(c.choice);
        EXPECT_EQ(header[0], "Time");
        // Without spectra the last header is a table column, so there is no Spec_ name to check.
        // Otherwise the last name carries the column count, such as Spec_300.
        if (c.spectrumColumns) {
            EXPECT_EQ(header.back(), "Spec_" + std::to_string(c.spectrumColumns));
        }
        for (std::size_t r = 1; r < lines.size(); ++r)
            EXPECT_EQ(fields(lines[r]).size(), header.size()) << static_cast<int>(c.choice) << " row " << r;
    }
}

// Rebinned raw channels hold the sums of the channels under them: pairs for 512, fours for 1024.
TEST(TemplateExport, RawSpectraRebinnedTo256ChannelsKeepTheirCounts) {
    TempFolder folder;
    for (int channels : {512, 1024}) {
        auto gsf = test::makeFullProject(CoreProfile::Main, 2, channels);
        const TStringList lines =
            textToList(exported({gsf.get(), {"Spectrum No"}, gsf.get(), TExportSpectra::Raw256}, folder));
        const TStringList row = fields(lines[2]);
        const TMCASpectrum& mca = gsf->spectrum(1).MCASpectrum();
        const int k = channels / 256;
        double first = 0;
        for (int c = 0; c < k; ++c) first += mca[static_cast<std::size_t>(c)];
        EXPECT_EQ(row[1], floatToStrF(first, 0)) << channels;
        const TStringList energy =
            fields(textToList(exported({gsf.get(), {"Spectrum No"}, gsf.get(), TExportSpectra::Energy300}, folder))[1]);
        const TEnergySpectrum expected = gsf->gammaTools().Stabilize(gsf->spectrum(0), 1.0f);
        EXPECT_EQ(energy[1 + 150], floatToStrF(expected[150], 2));
    }
}

TEST(TemplateExport, ACancelledExportLeavesThePreviousFile) {
    TempFolder folder;
    auto gsf = test::makeFullProject(CoreProfile::Main, 3);
    folder.write("t.csv", "previous");
    // Cancelling before the call makes the outcome certain: the export must throw before it has
    // touched the file that is already there.
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(FilterAndExportNPA({gsf.get(), {}}, folder.file("t.csv"), silentProgress(), cancel), Cancelled);
    EXPECT_EQ(folder.read("t.csv"), "previous");
    EXPECT_THROW(
        FilterAndExportNPA({gsf.get(), {}}, folder.file("missing/t.csv"), silentProgress(), CancelToken::none()),
        Error);
}

// A table of many rows with awkward headers, read back by python3's csv module (field counts,
// quoted headers) and by numpy (every value, to 15 significant digits).
TEST(TemplateExport, CsvFilesReadBackByPythonCsvAndNumpy) {
    if (!havePythonWithNumpy()) GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    TempFolder folder;
    constexpr int kRows = 20000;
    TNPA table;
    // The headers cover a comma, quotes and a non-ASCII letter. The values cover small steps on a
    // large number, negative fractions, sizes near 1e300 and sizes near 1e-9.
    table.Initialize({"Spectrum No", "Lat, N", "say \"x\"", "H\xc3\xb6he", "tiny"}, kRows);
    for (int r = 0; r < kRows; ++r) {
        table.setValue(0, r, r);
        table.setValue(1, r, 52.0 + r * 1e-6);
        table.setValue(2, r, -r / 7.0);
        table.setValue(3, r, 1e300 / (r + 1));
        table.setValue(4, r, 1e-9 * r);
    }
    const std::string file = folder.file("survey_Raw data.csv");
    FilterAndExportNPA({&table, {}}, file, silentProgress(), CancelToken::none());

    // The empty newline argument hands the line ends to the csv module unchanged. The set of row
    // lengths has the single member 5 when no line gained or lost a field, and 20001 counts the
    // header too.
    const std::string csvScript =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline=\"\",encoding=\"utf-8\")))\n"
        "print(len(rows), set(len(r) for r in rows), rows[0])";
    EXPECT_EQ(python(csvScript, file), "20001 {5} ['Spectrum No', 'Lat, N', 'say \"x\"', 'H\xc3\xb6he', 'tiny']\n");

    // Rounding to 15 significant digits changes a value by at most 5 parts in 1e15, which is
    // within rtol. The absolute tolerance must be 0, because numpy's default of 1e-8 would accept
    // wrong values in the first rows of the tiny column.
    const std::string numpyScript =
        "import numpy,sys\n"
        "a=numpy.loadtxt(sys.argv[1],delimiter=\",\",skiprows=1)\n"
        "r=numpy.arange(a.shape[0],dtype=float)\n"
        "e=numpy.column_stack([r,52.0+r*1e-6,-r/7.0,1e300/(r+1),1e-9*r])\n"
        "print(a.shape, numpy.allclose(a,e,rtol=1e-14,atol=0))";
    EXPECT_EQ(python(numpyScript, file), "(20000, 5) True\n");
}

}  // namespace
}  // namespace velkor
