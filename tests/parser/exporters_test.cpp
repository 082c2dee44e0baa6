// The four file exporters on small projects built in code; files read back by independent readers
// (python3's csv and json, xmllint, gpsbabel, the core's GSF reader).
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "base/byte_stream.h"
#include "core/calibration/calibration_json.h"
#include "base/date_time.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "core/support/calibration_fixture.h"
#include "base/support/temp_folder.h"
#include "parser/exporter_csv.h"
#include "parser/exporter_gpx.h"
#include "parser/exporter_gsf.h"
#include "parser/exporter_ngp.h"
#include "parser/support/export_fixture.h"
#include "parser/value_format.h"

namespace velkor {
namespace {

using test::runTool;
using test::supportScript;
using test::SurveyFixture;
using test::TempFolder;

// What an exporter reported, in order.
struct Reports {
    std::vector<std::string> errors, warnings, infos;
    std::vector<float> progress;
    // The callbacks keep the address of this object, so it must stay where it is until the export
    // has ended. They add to the lists without a lock, so they count on not being called by two
    // threads at once.
    void attach(TExporterGeneric& e) {
        e.onError = [this](const void*, const std::string& m) { errors.push_back(m); };
        e.onWarning = [this](const void*, const std::string& m) { warnings.push_back(m); };
        e.onInfo = [this](const void*, const std::string& m) { infos.push_back(m); };
        e.onProgress = [this](const void*, float p) { progress.push_back(p); };
    }
};

// Works as getline does: a separator at the very end adds no empty item, and empty text gives no
// items. So "a\nb\n" has two lines, and "a,," has the two items "a" and an empty one.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep)) out.push_back(item);
    return out;
}

// Turns two hex digits into one byte, so "2c" becomes a comma. A single digit left at the end is
// ignored.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The rows python3's csv module reads from the file.
std::vector<std::vector<std::string>> pythonCsv(const std::string& path, const std::string& delimiter) {
    // The script prints one row per line, with its fields in hex and commas between them. Fields
    // that hold commas, quotes or line breaks themselves therefore survive the trip through plain
    // output.
    const auto r = runTool("/usr/bin/python3 " + supportScript("csv_rows.py") + " '" + path + "' '" + delimiter + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : split(r.output, '\n')) {
        std::vector<std::string> fields;
        // The added comma saves an empty last field, which split() would drop: "31," becomes
        // "31,," and so gives two fields instead of one.
        for (const auto& f : split(line + ",", ',')) fields.push_back(unhex(f));
        if (line.empty()) fields = {""};
        rows.push_back(fields);
    }
    return rows;
}

// The bytes are taken as unsigned, because a negative char from a non-ASCII text would index
// outside the digits. The byte 0xb5 gives "b5".
std::string hexOf(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Starts at 1, so even a step of 0 gives counts: a step of 0.3 gives 1, 1.3, 1.6 and so on, and
// neighbouring channels can be told apart.
std::vector<float> ramp(int channels, float step) {
    std::vector<float> v(static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i) * step + 1.0f;
    return v;
}

// Finds names with ".tmp" anywhere in them, directly in the folder. Subfolders are not searched.
bool noTemporaryFiles(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return false;
    return true;
}

// ------------------------------------------------------------------------------------ CSV

TEST(ExporterCSV, HeaderAndLinesReadBackByPythonCsv) {
    SurveyFixture f;
    // The comma and the quotes in the label force the header to be quoted, with the inner quotes
    // doubled. The accuracy of 0.01 gives two decimals, so -3.14159 is written as -3.14.
    auto* odd = f.addQuantity(f.doseMeter, "Temp, \"inner\"", "", 0.01f);
    // A unit with an empty label must leave no empty brackets in the header: the column is called
    // "Counter" and nothing more.
    f.project.units.push_back(std::make_unique<TRecordUnit>("", "none"));
    auto* noLabelUnit = f.addQuantity(f.doseMeter, "Counter", "", 1.0f);
    noLabelUnit->qUnit = f.project.units.back().get();
    auto& m1 = f.addMeasurement(encodeDate(2024, 1, 1));
    f.addArray(m1, f.spectrum, {1, 2, 3});
    f.addValue(m1, f.livetime, 0.98765);
    f.addValue(m1, f.dose, 12.34);
    f.addValue(m1, odd, -3.14159);
    auto& m2 = f.addMeasurement(45292.5);  // no spectrum: not exported
    f.addValue(m2, f.lat, 52.0);
    auto& m3 = f.addMeasurement(45292.75);
    f.addArray(m3, f.spectrum, {4, 5, 6});
    f.addValue(m3, f.lat, 52.12345678);
    f.addValue(m3, noLabelUnit, 7);

    TempFolder dir;
    TExporterCSV csv(&f.project);
    Reports reports;
    reports.attach(csv);
    // The two lists have different jobs: the required quantities decide which measurements get a
    // line, the exported ones which columns there are and in what order. The measurement without a
    // spectrum is dropped although its latitude is an exported column.
    csv.requiredQuantities = {f.spectrum};
    for (const auto& q : f.project.quantities) csv.exportedQuantities.push_back(q.get());
    csv.spectrumDelimiter = ";";
    csv.runExport(dir.file("out.csv"));

    // Values follow the accuracy of their quantity, so 0.98765 becomes 0.988 and 12.34 becomes
    // 12.3. A missing value leaves its field empty, which keeps the columns in place. In the data
    // lines a delimiter follows the last field as well, but not in the header.
    EXPECT_EQ(dir.read("out.csv"),
              "Timestamp,Spectrum (cnts),Livetime (s),Lat (degree),Lon (degree),Height (meter),Dose rate (nSv/h),"
              "\"Temp, \"\"inner\"\"\",Counter\r\n"
              "45292.00000000,1;2;3,0.988,,,,12.3,-3.14,,\r\n"
              "45292.75000000,4;5;6,,52.1234568,,,,,7,\r\n");
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_EQ(reports.infos, std::vector<std::string>{"2 lines written to CSV."});
    ASSERT_FALSE(reports.progress.empty());
    // Progress is a fraction, and the last report must be exactly 1.
    EXPECT_EQ(reports.progress.back(), 1.0f);

    const auto rows = pythonCsv(dir.file("out.csv"), ",");
    ASSERT_EQ(rows.size(), 3u);
    // The independent reader must give back the label as it was set, with the doubled quotes
    // undone.
    EXPECT_EQ(rows[0][7], "Temp, \"inner\"");
    EXPECT_EQ(rows[1].size(), 10u);  // every field followed by the delimiter: one empty field at the end
    EXPECT_EQ(rows[1][1], "1;2;3");
    EXPECT_TRUE(noTemporaryFiles(dir.path()));
}

TEST(ExporterCSV, SpectrumFieldAndDataFieldsQuotedWhenTheyHoldTheDelimiter) {
    // Both delimiters "," and a line-break label: RFC 4180 keeps each spectrum in one field.
    SurveyFixture f;
    f.spectrum->qLabel = "Spec\r\ntrum";
    auto& m = f.addMeasurement(45292.0);
    f.addArray(m, f.spectrum, {1, 2, 3});
    TempFolder dir;
    // Both delimiters are left as they are, a comma each, so the channels can be told from the
    // columns just by the quotes around the spectrum.
    TExporterCSV csv(&f.project);
    csv.exportedQuantities = {f.spectrum};
    csv.runExport(dir.file("q.csv"));
    // The header is quoted for its line break and the spectrum for its commas. The timestamp needs
    // no quotes and gets none.
    EXPECT_EQ(dir.read("q.csv"), "Timestamp,\"Spec\r\ntrum (cnts)\"\r\n45292.00000000,\"1,2,3\",\r\n");
    const auto rows = pythonCsv(dir.file("q.csv"), ",");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "Spec\r\ntrum (cnts)");
    EXPECT_EQ(rows[1][1], "1,2,3");
}

// A spectrum longer than the channel writer's block, with whole, split and non-finite channels,
// gives each channel's own text, with a delimiter of one character and of several.
TEST(ExporterCSV, LongSpectrumGivesEachChannelsText) {
    std::vector<float> channels;
    // Three kinds of channel are mixed without a regular rhythm: 3 gives 3.5, 5 gives NaN and 4
    // gives 148. Where both remainders fit, as for 38, the half wins. From 2703 on the product
    // passes 100000 and starts again from small numbers.
    for (int i = 0; i < 3000; ++i)
        channels.push_back(i % 7 == 3    ? static_cast<float>(i) + 0.5f
                           : i % 11 == 5 ? NAN
                                         : static_cast<float>(i * 37 % 100000));
    for (const std::string delimiter : {";", " | "}) {
        SurveyFixture f;
        auto& m = f.addMeasurement(45292.0);
        f.addArray(m, f.spectrum, channels);
        TempFolder dir;
        TExporterCSV csv(&f.project);
        csv.requiredQuantities = {f.spectrum};
        csv.exportedQuantities = {f.spectrum};
        csv.spectrumDelimiter = delimiter;
        csv.runExport(dir.file("out.csv"));
        std::string expected;
        // Builds the expected text one channel at a time with the plain formatter, so that a
        // faster block-wise writer is held to the same result. The delimiter stands between
        // channels, not after the last.
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (i) expected += delimiter;
            expected += formatFloatPattern(channels[i], f.spectrum->floatFormat());
        }
        EXPECT_EQ(dir.read("out.csv"), "Timestamp,Spectrum (cnts)\r\n45292.00000000," + expected + ",\r\n")
            << delimiter;
    }
}

TEST(ExporterCSV, SpectrumLengthAndRounding) {
    struct Case {
        int channels, length;
        bool round;
        int decimals;   // of every written channel
        bool pairSums;  // 1024 -> 512: each written channel is the sum of two neighbours
    };
    // A length of -1 or 0 keeps the spectrum as it is. Going from 1024 to 512 keeps the one
    // decimal of the pattern, while 300 does not divide evenly and gives three. With rounding
    // there are no decimals, whether the length changes or not.
    const Case cases[] = {
        {1024, -1, false, 1, false}, {1024, 0, false, 1, false},   {1024, 1024, false, 1, false},
        {1024, 512, false, 1, true}, {1024, 300, false, 3, false}, {1024, 512, true, 0, true},
        {1024, 300, true, 0, false}, {3, -1, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " -> " + std::to_string(c.length) + (c.round ? " rounded" : ""));
        SurveyFixture f;
        f.spectrum->setAccuracy(0.1f);  // pattern "0.0"
        const auto channels = ramp(c.channels, 0.3f);
        auto& m = f.addMeasurement(45292.0);
        f.addArray(m, f.spectrum, channels);
        TempFolder dir;
        TExporterCSV csv(&f.project);
        // Differs from the comma between the channels, so the spectrum can be split by commas once
        // the row has been read.
        csv.valuesDelimiter = ";";
        csv.exportedQuantities = {f.spectrum};
        csv.spectrumlength = c.length;
        csv.roundSpectrumChannels = c.round;
        csv.runExport(dir.file("s.csv"));
        const auto rows = pythonCsv(dir.file("s.csv"), ";");
        ASSERT_EQ(rows.size(), 2u);
        const auto values = split(rows[1][1], ',');
        // Without a wanted length the spectrum keeps its own number of channels, which for the
        // last case is 3.
        const std::size_t expectedCount = c.length > 0 ? static_cast<std::size_t>(c.length) : channels.size();
        ASSERT_EQ(values.size(), expectedCount);
        // The sums of the channels before and after are compared at the end. The allowance there
        // is half of the last written digit for each value: 300 values with three decimals may
        // differ by 0.5 * 0.001 * 300 = 0.15.
        double total = 0, expectedTotal = 0;
        for (float v : channels) expectedTotal += v;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto point = values[i].find('.');
            // Counts the digits behind the point: "12.345" has 6 characters with the point at 2,
            // which leaves 6 - 2 - 1 = 3. Text without a point has none.
            const int decimals = point == std::string::npos ? 0 : static_cast<int>(values[i].size() - point - 1);
            ASSERT_EQ(decimals, c.decimals) << values[i];
            const double v = std::stod(values[i]);
            total += v;
            if (c.pairSums) {
                // The first two channels of the ramp are 1.0 and 1.3, so the first written channel
                // must be 2.3, or 2 when rounded. The allowance of 0.5 covers that rounding.
                EXPECT_NEAR(v, channels[2 * i] + channels[2 * i + 1], 0.5) << i;
            }
            if (expectedCount == channels.size()) {
                EXPECT_NEAR(v, channels[i], 0.5) << i;
            }
        }
        // Re-binning keeps the counts (within the rounding of the written values).
        EXPECT_NEAR(total, expectedTotal, 0.5 * std::pow(10.0, -c.decimals) * static_cast<double>(values.size()));
    }
}

TEST(ExporterCSV, ExportedSetsChooseTheValue) {
    SurveyFixture f;
    // A second set beside the raw one. The sets list given to the exporter further down holds just
    // this one, so raw values must not reach the file.
    f.project.sets.push_back(std::make_unique<TRecordSet>("Synchronized data", "", f.raw, false, true, false));
    TRecordSet* synced = f.project.sets.back().get();
    auto& both = f.addMeasurement(45292.0);
    f.addValue(both, f.dose, 1.0);          // raw, not exported
    f.addValue(both, f.dose, 2.0, synced);  // the later value in an exported set is taken
    auto& rawOnly = f.addMeasurement(45292.1);
    f.addValue(rawOnly, f.dose, 3.0);
    f.addValue(rawOnly, f.lat, 50.0, synced);  // accepted: one value in an exported set
    auto& none = f.addMeasurement(45292.2);
    f.addValue(none, f.dose, 4.0);  // no value in an exported set: not accepted

    TempFolder dir;
    TExporterCSV csv(&f.project);
    csv.exportedQuantities = {f.dose};
    csv.exportedSets = {synced};
    csv.runExport(dir.file("sets.csv"));
    // The first line takes 2.0 from the exported set and not the raw 1.0. The second is there
    // thanks to its latitude in that set, but its dose is raw and stays empty. The third
    // measurement has nothing in the set and gets no line.
    EXPECT_EQ(dir.read("sets.csv"), "Timestamp,Dose rate (nSv/h)\r\n45292.00000000,2.0,\r\n45292.10000000,,\r\n");
}

TEST(ExporterCSV, EmptyProjectAndNoQuantities) {
    SurveyFixture f;
    TempFolder dir;
    {
        TExporterCSV csv(&f.project);
        Reports reports;
        reports.attach(csv);
        csv.runExport(dir.file("empty.csv"));
        // Nothing to export is no failure: the file is written with its header, and the progress
        // goes straight to 1.
        EXPECT_EQ(dir.read("empty.csv"), "Timestamp\r\n");
        EXPECT_EQ(reports.progress, std::vector<float>{1.0f});
        EXPECT_EQ(reports.infos, std::vector<std::string>{"0 lines written to CSV."});
    }
    // With no required quantities and no sets given, even a measurement without values is
    // accepted. Its line is the timestamp and the delimiter after it.
    f.addMeasurement(45292.0);
    TExporterCSV csv(&f.project);
    csv.valuesDelimiter = "\t";
    csv.runExport(dir.file("tab.csv"));
    EXPECT_EQ(dir.read("tab.csv"), "Timestamp\r\n45292.00000000\t\r\n");
}

// The rows are formatted in blocks on several threads and written in order: the file of 3 or 8
// threads is the one thread's, byte for byte, for projects of no row, one row, a few rows, and
// many rows in blocks of uneven length (spectra of different lengths, rows left out); with
// quoted fields and re-binned spectra, which use per-block scratch space.
TEST(ExporterCSV, RowsFormattedOnSeveralThreadsGiveTheSameFile) {
    struct Options {
        const char *values, *channels;
        int length;
        bool round;
    };
    // The first pair needs no quotes around the spectrum and keeps its length. The second has
    // commas for both and so needs quotes, and re-bins to 300 channels. The third re-bins to 512
    // and rounds.
    const Options options[] = {{",", ";", -1, true}, {",", ",", 300, false}, {";", ",", 512, true}};
    for (const std::size_t measurements : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1061}}) {
        SurveyFixture f;
        std::size_t withSpectrum = 0;
        for (std::size_t i = 0; i < measurements; ++i) {
            auto& m = f.addMeasurement(45292.0 + static_cast<double>(i) / 86400.0);
            if (i % 7 != 3) {  // the others are left out
                // Spectra of 1024, of 3 and of 600 to 696 channels take turns, so blocks of
                // equally many rows differ widely in bytes. That would expose blocks placed by a
                // guessed size or written in the order they finish.
                const int channels = i % 5 == 0 ? 1024 : i % 5 == 1 ? 3 : 600 + static_cast<int>(i % 97);
                f.addArray(m, f.spectrum, ramp(channels, 0.25f * static_cast<float>(i % 4)));
                // Counted here, because just these measurements may become lines. The reported
                // number and the rows read back are checked against it.
                ++withSpectrum;
            }
            f.addValue(m, f.livetime, 0.9 + 1e-4 * static_cast<double>(i));
            if (i % 3 == 0) f.addValue(m, f.lat, 52.0 + 1e-6 * static_cast<double>(i));
        }
        for (const Options& o : options) {
            SCOPED_TRACE(std::to_string(measurements) + " measurements, '" + o.values + "' '" + o.channels + "' " +
                         std::to_string(o.length));
            TempFolder dir;
            std::string serial;
            // One thread must come first: its file is the reference for the other two.
            for (const unsigned threads : {1u, 3u, 8u}) {
                TExporterCSV csv(&f.project);
                Reports reports;
                reports.attach(csv);
                csv.threads = threads;
                csv.requiredQuantities = {f.spectrum};
                for (const auto& q : f.project.quantities) csv.exportedQuantities.push_back(q.get());
                csv.valuesDelimiter = o.values;
                csv.spectrumDelimiter = o.channels;
                csv.spectrumlength = o.length;
                csv.roundSpectrumChannels = o.round;
                const std::string name = "t" + std::to_string(threads) + ".csv";
                csv.runExport(dir.file(name));
                EXPECT_TRUE(reports.errors.empty());
                EXPECT_EQ(reports.infos,
                          std::vector<std::string>{std::to_string(withSpectrum) + " lines written to CSV."});
                const std::string text = dir.read(name);
                if (threads == 1) {
                    serial = text;
                    // One row more than the lines, for the header. The independent reader checks
                    // the reference alone, since the other files must equal it byte for byte.
                    EXPECT_EQ(pythonCsv(dir.file(name), o.values).size(), withSpectrum + 1);
                } else {
                    // Compared as a plain condition, so that a difference does not print two whole
                    // files.
                    EXPECT_TRUE(text == serial) << threads << " threads";
                }
            }
        }
    }
}

// ------------------------------------------------------------------ failures of every exporter

TEST(Exporters, UnwritableTargetReportsTheNameAndLeavesNoFile) {
    SurveyFixture f;
    f.addMeasurement(45292.0);
    TempFolder dir;
    // The folder of the target does not exist. The export must fail on that and not create the
    // folder.
    const std::string missing = dir.file("no such folder/out.ext");
    std::vector<std::unique_ptr<TExporterGeneric>> exporters;
    exporters.push_back(std::make_unique<TExporterCSV>(&f.project));
    exporters.push_back(std::make_unique<TExporterNGP>(&f.project));
    exporters.push_back(std::make_unique<TExporterGPX>(&f.project));
    for (auto& e : exporters) {
        Reports reports;
        reports.attach(*e);
        e->runExport(missing);
        // The shared message carries the file name without its path. The GSF exporter is not in
        // this list, as it reports file errors in other words.
        EXPECT_EQ(reports.errors, std::vector<std::string>{"Writing to file out.ext failed."});
        EXPECT_TRUE(reports.infos.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no such folder")));
}

TEST(Exporters, ReplaceAnExistingFileWhole) {
    SurveyFixture f;
    f.addMeasurement(45292.0);
    TempFolder dir;
    // The old file is far longer than the new text. Had it been overwritten in place and not cut,
    // the old bytes would still follow the new lines.
    const std::string target = dir.write("old.csv", std::string(500000, 'x'));
    TExporterCSV csv(&f.project);
    csv.runExport(target);
    EXPECT_EQ(dir.read("old.csv"), "Timestamp\r\n45292.00000000,\r\n");
    EXPECT_TRUE(noTemporaryFiles(dir.path()));
}

TEST(Exporters, RunOnTheirOwnThreadAndFinishLast) {
    SurveyFixture f;
    for (int i = 0; i < 2500; ++i) f.addValue(f.addMeasurement(45292.0 + i / 86400.0), f.dose, i);
    TempFolder dir;
    TExporterCSV csv(&f.project);
    csv.exportedQuantities = {f.dose};
    std::vector<std::string> order;
    std::thread::id worker;
    // Runs on the exporter's thread and writes to locals of the test. They are read again after
    // waitFor() has returned, when that thread is done, so no lock is needed.
    csv.onInfo = [&](const void* sender, const std::string& m) {
        EXPECT_EQ(sender, &csv);
        worker = std::this_thread::get_id();
        order.push_back(m);
    };
    // Must come on the same thread as the info message and after it. Reading the file here shows
    // that its writing ended before the notice was given.
    csv.onFinished = [&](const void*) {
        EXPECT_EQ(std::this_thread::get_id(), worker);
        // The file is complete once the exporter says it is done.
        order.push_back(std::to_string(split(dir.read("t.csv"), '\n').size()));
    };
    csv.start(dir.file("t.csv"));
    csv.waitFor();
    // The work must have left the calling thread: the id noted by the callback is not the test's
    // own.
    EXPECT_NE(worker, std::this_thread::get_id());
    // The file has 2501 lines, the header and 2500 measurements. The line break at its end adds no
    // item, because split() ignores it.
    EXPECT_EQ(order, (std::vector<std::string>{"2500 lines written to CSV.", "2501"}));
}

// ------------------------------------------------------------------------------------ GPX

TEST(ExporterGPX, TrackPoints) {
    struct Case {
        const char* what;
        std::function<void(SurveyFixture&, TRecordMeasurement&)> values;
        std::string line;  // empty: no point
    };
    // The 750 milliseconds must be cut off and not rounded up: the expected points say 10:20:30.
    const TDateTime t = encodeDateTime(2024, 5, 1, 10, 20, 30, 750);
    // A point needs a latitude and a longitude from the GPS sensor, both within the globe, and is
    // left out otherwise. A height is optional, so a missing or infinite one drops just the height
    // and keeps the point. The numbers are written without an exponent, because 1e-06 is not a
    // valid decimal in the GPX schema.
    const Case cases[] = {
        {"position, height and time",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             f.addValue(m, f.lat, 52.1);
             f.addValue(m, f.lon, 5.2);
             f.addValue(m, f.height, 12.5);
         },
         "<trkpt lat=\"52.1\" lon=\"5.2\"><ele>12.5</ele><time>2024-05-01T10:20:30Z</time></trkpt>\r\n"},
        {"no height, later values win, sets not looked at",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             f.addValue(m, f.lat, 1.0);
             f.addValue(m, f.lon, -77.0365);
             f.addValue(m, f.lat, -33.8688, nullptr);
         },
         "<trkpt lat=\"-33.8688\" lon=\"-77.0365\"><time>2024-05-01T10:20:30Z</time></trkpt>\r\n"},
        {"a tiny longitude in fixed notation",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             f.addValue(m, f.lat, 0.0);
             f.addValue(m, f.lon, 1e-6);
         },
         "<trkpt lat=\"0\" lon=\"0.000001\"><time>2024-05-01T10:20:30Z</time></trkpt>\r\n"},
        {"Lat of a sensor that is no GPS",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             // The label is that of the real latitude, but the sensor is the dose meter. A search
             // by label alone would take this value and write a wrong point.
             auto* other = f.addQuantity(f.doseMeter, "Lat", "", 1e-7f);
             f.addValue(m, other, 52.0);
             f.addValue(m, f.lon, 5.0);
         },
         ""},
        {"no longitude", [](SurveyFixture& f, TRecordMeasurement& m) { f.addValue(m, f.lat, 52.0); }, ""},
        {"off the globe",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             f.addValue(m, f.lat, 95.0);
             f.addValue(m, f.lon, 5.0);
         },
         ""},
        {"infinite height left out",
         [](SurveyFixture& f, TRecordMeasurement& m) {
             f.addValue(m, f.lat, 10.0);
             f.addValue(m, f.lon, 180.0 - 1e-9);
             f.addValue(m, f.height, INFINITY);
         },
         "<trkpt lat=\"10\" lon=\"179.999999999\"><time>2024-05-01T10:20:30Z</time></trkpt>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SurveyFixture f;
        auto& m = f.addMeasurement(t);
        c.values(f, m);
        std::string out;
        // Appends to the text it is given, so leaving a point out means that the text stays as it
        // was, here empty.
        TExporterGPX::appendTrackPoint(out, m);
        EXPECT_EQ(out, c.line);
    }
}

// Each test gets its own folder and checks the finished file with tools that share no code with
// the exporter. Agreement among them covers well-formed XML, the structure and the number of
// points a GPS program would read.
class GpxFile : public ::testing::Test {
protected:
    // The file passes xmllint, our structural check of the 1.1 schema and gpsbabel; gives the
    // points as the structural check prints them and gpsbabel's point count.
    std::vector<std::string> validate(const std::string& path, int& gpsbabelPoints) {
        // Checks just that the XML is well formed. The structure is left to the script that
        // follows.
        const auto lint = runTool("xmllint --noout '" + path + "'");
        EXPECT_EQ(lint.status, 0) << lint.output;
        const auto check = runTool("/usr/bin/python3 " + supportScript("gpx_check.py") + " '" + path + "'");
        EXPECT_EQ(check.status, 0) << check.output;
        const auto babel = runTool("gpsbabel -t -i gpx -f '" + path + "' -o unicsv -F -");
        EXPECT_EQ(babel.status, 0) << babel.output;
        gpsbabelPoints = static_cast<int>(split(babel.output, '\n').size()) - 1;  // less the header
        return split(check.output, '\n');
    }
    TempFolder dir;
};

TEST_F(GpxFile, WithoutGpsIsAnEmptySegment) {
    SurveyFixture f;
    // The measurement has a spectrum but no position, so it gives no point. The track and its
    // segment are still written, which keeps the file valid.
    f.addArray(f.addMeasurement(45292.0), f.spectrum, {1, 2});
    TExporterGPX gpx(&f.project);
    gpx.runExport(dir.file("empty.gpx"));
    EXPECT_EQ(
        dir.read("empty.gpx"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><gpx version=\"1.1\" creator=\"kDAQ parser\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\r\n</trkseg></trk></gpx>");
    // Begins at a value that cannot be a count, so the zero below must come from gpsbabel's
    // output.
    int points = -1;
    EXPECT_TRUE(validate(dir.file("empty.gpx"), points).empty());
    EXPECT_EQ(points, 0);
}

TEST_F(GpxFile, OnePointPerAcceptedMeasurement) {
    SurveyFixture f;
    for (int i = 0; i < 3000; ++i) {
        auto& m = f.addMeasurement(encodeDateTime(2024, 5, 1, 10, 0, 0) + i / 86400.0);
        // Leaves 2000 of the 3000 measurements with the required spectrum. The others have
        // positions too, so writing them would show in both counts.
        if (i % 3 != 2) f.addArray(m, f.spectrum, {1, 2});  // every third lacks the spectrum
        f.addValue(m, f.lat, 52.0 + i * 1e-5);
        f.addValue(m, f.lon, 5.0 - i * 1e-5);
        // Only odd measurements have a height: 10.5 for number 1 and 11.5 for number 3.
        if (i % 2) f.addValue(m, f.height, 10 + i * 0.5);
    }
    TExporterGPX gpx(&f.project);
    Reports reports;
    reports.attach(gpx);
    gpx.requiredQuantities = {f.spectrum};
    gpx.runExport(dir.file("track.gpx"));
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_EQ(reports.progress.back(), 1.0f);
    int babelPoints = 0;
    const auto points = validate(dir.file("track.gpx"), babelPoints);
    ASSERT_EQ(points.size(), 2000u);
    EXPECT_EQ(babelPoints, 2000);
    EXPECT_EQ(points[0], "52 5 - 2024-05-01T10:00:00Z");
    EXPECT_EQ(points[1], "52.00001 4.99999 10.5 2024-05-01T10:00:01Z");
    // The third point is measurement 3, because number 2 has no spectrum. Its time therefore jumps
    // from second 1 to second 3.
    EXPECT_EQ(points[2], "52.00003 4.99997 11.5 2024-05-01T10:00:03Z");
}

// ------------------------------------------------------------------------------------ NGP

std::vector<std::string> ngpSummary(const std::string& path) {
    // The script condenses the project into short lines of text, each beginning with a keyword.
    // The tests pick out single lines instead of comparing whole files.
    const auto r = runTool("/usr/bin/python3 " + supportScript("ngp_summary.py") + " '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return split(r.output, '\n');
}

// Gives the first line with that beginning, or a text naming what was looked for, so a failed
// comparison says which line is absent. Callers end the text with a blank where needed, so that
// "measurement 1 " matches neither "measurements" nor number 10.
std::string lineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines)
        if (l.rfind(start, 0) == 0) return l;
    return "(none: " + start + ")";
}

TEST(ExporterNGP, LayoutOfAnEmptyProject) {
    TVelkorProject project;
    project.system().hostName = "h";
    TempFolder dir;
    TExporterNGP ngp(&project);
    ngp.runExport(dir.file("e.ngp"));
    const std::string text = dir.read("e.ngp");
    // The date is the one part of the file that changes from run to run. It is cut out, checked by
    // itself and put back into the expected text. The key with its quotes and colon is 7
    // characters long, so the number starts there.
    const auto dateAt = text.find("\"date\":");
    ASSERT_NE(dateAt, std::string::npos);
    const auto dateEnd = text.find(',', dateAt);
    const std::string date = text.substr(dateAt + 7, dateEnd - dateAt - 7);
    const double ms = std::stod(date);
    // The date counts milliseconds from the start of 1970 in local time, and may lie up to a
    // minute from now.
    EXPECT_NEAR(ms, (nowLocal() - kUnixEpochDays) * kMsPerDay, 60000.0);
    EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos);
    // Every list is present even when it is empty, and an empty one keeps an empty line between
    // its brackets.
    EXPECT_EQ(text, "{\r\n\"file_content\":\"VelkorProject\",\r\n\"file_version\":\"1.0\",\r\n\"date\":" + date +
                        ",\r\n\"system\":" + project.system().asJSONString() +
                        ",\r\n\"sets\":[\r\n\r\n],\r\n\"sensors\":[\r\n\r\n],\r\n\"units\":[\r\n\r\n],\r\n"
                        "\"quantities\":[\r\n\r\n],\r\n\"ncf_files\":[\r\n\r\n],\r\n\"measurements\":[\r\n\r\n]\r\n}");
    const auto summary = ngpSummary(dir.file("e.ngp"));
    EXPECT_EQ(lineStarting(summary, "keys "),
              "keys file_content,file_version,date,system,sets,sensors,units,quantities,ncf_files,measurements");
}

// The measurement list written in blocks on several threads: each accepted measurement on a line
// of its own, apart by commas, in the project's order, for one measurement, a whole number of
// blocks, and a list whose last block is short, with measurements left out.
TEST(ExporterNGP, MeasurementListOnAnyThreadCount) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{256}, std::size_t{700}}) {
        SurveyFixture f;
        for (std::size_t i = 0; i < count; ++i) {
            auto& m = f.addMeasurement(45292.0 + static_cast<double>(i) / 86400.0);
            // The spectra have 1 to 40 channels, so the entries differ in length, and every ninth
            // measurement is left out from number 4 on. For a count of 1 nothing is left out.
            if (i % 9 != 4) f.addArray(m, f.spectrum, ramp(1 + static_cast<int>(i % 40), 1.0f));
            f.addValue(m, f.livetime, 0.5 + 1e-3 * static_cast<double>(i));
        }
        // Numbers the project before the expected text is built. The entries carry ids, and they
        // must be the ones the export will write.
        f.project.reIndex();
        std::string expected = "\"measurements\":[\r\n";
        bool first = true;
        for (const auto& m : f.project.measurements) {
            if (!m->hasQuantity(f.spectrum)) continue;
            // The comma is written in front of each entry but the first. Putting it after an entry
            // would need to know whether another accepted one follows.
            expected += (first ? "  " : ",\r\n  ") + m->asJSONString();
            first = false;
        }
        expected += "\r\n]\r\n}";
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(count) + " measurements, " + std::to_string(threads) + " threads");
            TempFolder dir;
            TExporterNGP ngp(&f.project);
            ngp.threads = threads;
            ngp.requiredQuantities = {f.spectrum};
            ngp.runExport(dir.file("m.ngp"));
            const std::string text = dir.read("m.ngp");
            // Compares from this key to the end of the file, which leaves out the date near the
            // top that differs between runs.
            const auto list = text.find("\"measurements\":[");
            ASSERT_NE(list, std::string::npos);
            EXPECT_TRUE(text.substr(list) == expected);
        }
    }
}

TEST(ExporterNGP, WholeProjectReadBackByPythonJson) {
    SurveyFixture f;
    f.project.system().hostName = "survey-pc";
    f.project.sets.push_back(std::make_unique<TRecordSet>("Synchronized data", "", f.raw, false, true, false));
    f.dose->qLabel = "Dosisleistung \xc2\xb5Sv";  // non-ASCII: written as \u escapes
    // Holds what is hard to write in JSON: quotes, backslashes, a tab, a control byte and a
    // character outside ASCII. The summary shows it in hex, so it must come back byte for byte.
    const std::string calibration = "{\"a\":\"q\\\"uote\",\"b\":\"back\\\\slash\"}\ttab\x01 \xe2\x82\xac";
    f.project.addNCFString(calibration, false);
    f.project.addNCFString("second", false);
    for (int i = 0; i < 5; ++i) {
        auto& m = f.addMeasurement(unixMsToDateTime(1714558830750.0 + 1000.0 * i));
        if (i != 1) f.addArray(m, f.spectrum, {1, 2, 3});
        f.addValue(m, f.dose, 0.5 * i, f.project.sets.back().get());
    }
    for (auto& s : f.project.sets) s->id = 77;  // stale ids: the export numbers everything again

    TempFolder dir;
    // Exports the same project twice. The first run changes the ids in the project, and the second
    // must still write the same file.
    for (const char* name : {"a.ngp", "b.ngp"}) {
        TExporterNGP ngp(&f.project);
        Reports reports;
        reports.attach(ngp);
        ngp.requiredQuantities = {f.spectrum};
        ngp.runExport(dir.file(name));
        EXPECT_TRUE(reports.errors.empty());
    }
    auto summary = ngpSummary(dir.file("a.ngp"));
    auto again = ngpSummary(dir.file("b.ngp"));
    // The date is removed from both sides, since the two exports may fall on different
    // milliseconds.
    const auto withoutDate = [](std::vector<std::string> lines) {
        std::erase_if(lines, [](const std::string& l) { return l.rfind("date ", 0) == 0; });
        return lines;
    };
    EXPECT_EQ(withoutDate(summary), withoutDate(again));  // two exports write the same ids

    EXPECT_EQ(lineStarting(summary, "ascii"), "ascii 1");
    EXPECT_EQ(lineStarting(summary, "layout"), "layout 1");
    EXPECT_EQ(lineStarting(summary, "file_content"), "file_content VelkorProject");
    EXPECT_EQ(lineStarting(summary, "file_version"), "file_version 1.0");
    EXPECT_NE(lineStarting(summary, "date "), "date not-an-integer");
    EXPECT_EQ(lineStarting(summary, "system"), "system Hostname,NorrikID,objectVersion,CarrierVersion,PSUVersion");
    EXPECT_EQ(lineStarting(summary, "sets"), "sets 2 0,1");
    EXPECT_EQ(lineStarting(summary, "sensors"), "sensors 3 0,1,2");
    EXPECT_EQ(lineStarting(summary, "quantities"), "quantities 6 0,1,2,3,4,5");
    // The measurement without the spectrum is left out; the others keep their project ids.
    EXPECT_EQ(lineStarting(summary, "measurements"), "measurements 4 0,2,3,4");
    // After the number and the time comes the count of values, then set/quantity pairs: 0/0 is the
    // spectrum in the raw set, 1/5 the dose in the added set.
    EXPECT_EQ(lineStarting(summary, "measurement 0 "), "measurement 0 1714558830750 2 0/0,1/5");
    // This is the second measurement written, not project number 1, which lacks the spectrum. It
    // is the one for i = 2, and its time is 2000 ms after the first.
    EXPECT_EQ(lineStarting(summary, "measurement 1 "), "measurement 1 1714558832750 2 0/0,1/5");
    EXPECT_EQ(lineStarting(summary, "ncf 0 "), "ncf 0 " + hexOf(calibration));
    EXPECT_EQ(lineStarting(summary, "ncf 1 "), "ncf 1 7365636f6e64");
    EXPECT_EQ(lineStarting(summary, "quantity 5 "), "quantity 5 " + hexOf("Dosisleistung \xc2\xb5Sv") + " 2 4");
    EXPECT_EQ(f.project.sets.front()->id, 0);  // the project keeps the new ids
}

// ------------------------------------------------------------------------------------ GSF

std::string kutCalibrationText(bool encipher, const std::string& detector = "TEST-KUT") {
    TGammaTools tools(CoreProfile::Parser);
    testing_support::loadKutCalibration(tools);  // 512 channels, as the exported spectra
    tools.FDetectorID = detector;
    // The same record comes out enciphered or plain, so the tests can give the exporter both
    // forms.
    return toJSON(tools, encipher);
}

TEST(ExporterGSF, RefusalsWriteNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> ncf;
        bool required;
        std::vector<std::string> errors, warnings;
    };
    // Two conditions are needed, a calibration text that can be read and a spectrum among the
    // required quantities. In the last case the warning about two texts is still given, and the
    // second, good text is not used in place of the first.
    const Case cases[] = {
        {"no calibration text", {}, true, {"No NCF data found, unable to export to GSF."}, {}},
        {"no required spectrum",
         {kutCalibrationText(false)},
         false,
         {"The spectra specified in the template were not found in the project, unable to export to GSF."},
         {}},
        {"calibration text neither JSON nor cipher",
         {"this is no calibration"},
         true,
         {"The imported NCF calibration data is invalid. Export to GSF has failed."},
         {}},
        {"JSON that is no calibration record",
         {"{\"FDetectorID\":[1,2]}"},
         true,
         {"The imported NCF calibration data is invalid. Export to GSF has failed."},
         {}},
        {"first of two texts invalid",
         {"[]", kutCalibrationText(false)},
         true,
         {"The imported NCF calibration data is invalid. Export to GSF has failed."},
         {"The imported contains different NCF calibration data. Using the first for exporting to GSF."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SurveyFixture f;
        for (const auto& t : c.ncf) f.project.addNCFString(t, false);
        // The measurement has a usable spectrum in every case, so a refusal can come just from the
        // texts or from the required quantities.
        f.addArray(f.addMeasurement(45292.0), f.spectrum, ramp(512, 1));
        TempFolder dir;
        TExporterGSF gsf(&f.project);
        Reports reports;
        reports.attach(gsf);
        if (c.required) gsf.requiredQuantities = {f.spectrum};
        gsf.runExport(dir.file("x.gsf"));
        EXPECT_EQ(reports.errors, c.errors);
        EXPECT_EQ(reports.warnings, c.warnings);
        EXPECT_FALSE(fileExists(dir.file("x.gsf")));
    }
}

TEST(ExporterGSF, RowsColumnsSpectraAndCalibrationThroughTheCoreReader) {
    SurveyFixture f;
    f.project.addNCFString(kutCalibrationText(true), false);  // enciphered, read like a plain one
    // Differs from the first text by its detector name, which tells which of the two ended up in
    // the file. The warning about different texts depends on this second one.
    f.project.addNCFString(kutCalibrationText(false, "OTHER"), false);
    std::vector<std::vector<float>> sources;
    std::vector<TDateTime> times;
    std::vector<float> lives;
    const TDateTime t0 = encodeDateTime(2024, 5, 1, 10, 0, 0);
    for (int j = 0; j < 2000; ++j) {
        auto& m = f.addMeasurement(t0 + j / 86400.0);
        f.addValue(m, f.dose, 100.0 + j);
        // Leaves before the three lists are filled, so they hold one entry per exported row. The
        // dose given above must not bring the measurement into the file.
        if (j % 4 == 3) continue;  // 1500 of 2000 carry the spectrum
        // Neither 256 nor 1024 is the 512 channels of the calibration, so every spectrum must be
        // re-binned, some of them up and the others down.
        const int channels = j % 8 == 0 ? 256 : 1024;
        std::vector<float> s(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(c)] = static_cast<float>((c * 7 + j) % 50 + (c < 600 ? 200 : 5));
        f.addArray(m, f.spectrum, s);
        // One in ten measurements has no live time, and for those a zero is expected in the
        // spectrum.
        const bool hasLive = j % 10 != 1;
        if (hasLive) f.addValue(m, f.livetime, 0.9 + j * 1e-5);
        f.addValue(m, f.dose, 200.0 + j);  // the last item of the quantity wins
        sources.push_back(s);
        times.push_back(m.timestamp);
        lives.push_back(hasLive ? static_cast<float>(0.9 + j * 1e-5) : 0.0f);
    }
    TempFolder dir;
    TExporterGSF exporter(&f.project);
    Reports reports;
    reports.attach(exporter);
    exporter.requiredQuantities = {f.spectrum};
    for (const auto& q : f.project.quantities) exporter.exportedQuantities.push_back(q.get());
    exporter.runExport(dir.file("survey.gsf"));
    EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
    EXPECT_EQ(reports.warnings,
              std::vector<std::string>{
                  "The imported contains different NCF calibration data. Using the first for exporting to GSF."});
    // The exporter's own reports end at two thirds here and do not reach 1, unlike those of the
    // other exporters.
    for (float p : reports.progress) EXPECT_LE(p, 2.0f / 3.0f + 1e-6f);

    TGSF gsf(CoreProfile::Parser);
    gsf.LoadFromFile(dir.file("survey.gsf"));
    ASSERT_EQ(gsf.rows(), 1500);
    // The row number and the time come first, then the exported quantities in project order, and a
    // "Stab" column is added at the end.
    EXPECT_EQ(gsf.getHeaders(), (TStringList{"Spectrum No", "Timestamp", "Spectrum", "Livetime", "Lat", "Lon", "Height",
                                             "Dose rate", "Stab"}));
    ASSERT_EQ(gsf.getSpectra().count(), 1500);
    EXPECT_EQ(gsf.gammaTools().FDetectorID, "TEST-KUT");
    EXPECT_EQ(gsf.gammaTools().getNoOfSS(), 3);
    EXPECT_EQ(gsf.projectLog().eventCount(), 0);
    for (int r = 0; r < 1500; ++r) {
        SCOPED_TRACE(r);
        // Finds the measurement behind a row: out of every four, the fourth is missing. Row 4
        // gives 4 / 3 * 4 + 4 % 3 = 5, and row 3 gives 4, stepping over measurement 3.
        const int j = r / 3 * 4 + r % 3;
        EXPECT_EQ(gsf.value(0, r), r);
        EXPECT_EQ(gsf.value(1, r), times[static_cast<std::size_t>(r)]);
        EXPECT_EQ(gsf.value(2, r), 0.0);  // the spectrum's own column
        EXPECT_EQ(gsf.value(7, r), 200.0 + j);
        const TGammaSpectrum& s = gsf.spectrum(r);
        EXPECT_EQ(gsf.value(8, r), s.A1);
        EXPECT_EQ(s.TimeStamp, times[static_cast<std::size_t>(r)]);
        EXPECT_EQ(s._liveTime, lives[static_cast<std::size_t>(r)]);
        ASSERT_EQ(s.getLength(), 512);
        const auto& src = sources[static_cast<std::size_t>(r)];
        for (std::size_t c = 0; c < 512; ++c) {
            // Halving the channels adds two neighbours, so channel 5 is the sum of 10 and 11.
            // Doubling splits each channel into two equal halves, so channel 5 gets half of
            // channel 2. Both keep the total, and both are exact in float here, so the comparison
            // needs no allowance.
            const float expected = src.size() == 1024 ? src[2 * c] + src[2 * c + 1] : 0.5f * src[c / 2];
            ASSERT_EQ(s._histogram[c], expected) << "channel " << c;
        }
    }
    // The file is exactly the parser library's written form of what was read.
    ByteWriter w;
    // Writing what was read must give the same bytes. This catches differences the checks on
    // single values do not look at.
    gsf.serializeToStream(w, CoreProfile::Parser);
    const auto bytes = readWholeFile(dir.file("survey.gsf"));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), w.data().begin(), w.data().end()));
}

TEST(ExporterGSF, AFileErrorIsReportedInItsOwnWords) {
    SurveyFixture f;
    f.project.addNCFString(kutCalibrationText(false), false);
    auto& m = f.addMeasurement(45292.0);
    f.addArray(m, f.spectrum, std::vector<float>(1024, 3.0f));
    TempFolder dir;
    const std::string missing = dir.file("no such folder/out.gsf");
    TExporterGSF exporter(&f.project);
    Reports reports;
    reports.attach(exporter);
    exporter.requiredQuantities = {f.spectrum};
    exporter.runExport(missing);
    // The message has the full path and the system's reason, where the other exporters give just
    // the file name.
    EXPECT_EQ(reports.errors,
              std::vector<std::string>{"Cannot create file \"" + missing + "\": No such file or directory"});
}

TEST(ExporterGSF, WithoutSpectrumRequiredTheStabilisationIsSetToOne) {
    SurveyFixture f;
    f.project.addNCFString(kutCalibrationText(false), false);
    auto& m = f.addMeasurement(45292.0);
    f.addValue(m, f.dose, 5.0);
    TempFolder dir;
    TExporterGSF exporter(&f.project);
    // The dose takes the place of the spectrum as the required quantity, so this export is allowed
    // although no spectrum is there.
    exporter.requiredQuantities = {f.dose};
    exporter.exportedQuantities = {f.dose};
    exporter.runExport(dir.file("flat.gsf"));
    TGSF gsf(CoreProfile::Parser);
    gsf.LoadFromFile(dir.file("flat.gsf"));
    // Without a spectrum there is neither a "Spectrum" nor a "Stab" column.
    EXPECT_EQ(gsf.getHeaders(), (TStringList{"Spectrum No", "Timestamp", "Dose rate"}));
    EXPECT_EQ(gsf.gammaTools().getStabPar(0), 0.0f);
    EXPECT_EQ(gsf.gammaTools().getStabPar(1), 1.0f);
    EXPECT_EQ(gsf.gammaTools().getStabPar(2), 0.0f);
    ASSERT_EQ(gsf.getSpectra().count(), 1);
    // The row still owns a spectrum, with the 512 channels of the calibration.
    EXPECT_EQ(gsf.spectrum(0).getLength(), 512);
}

TEST(ExporterGSF, LabelsTheFileCannotHoldAreStoredInTheirNearestFormAndSaidOnce) {
    SurveyFixture f;
    f.project.addNCFString(kutCalibrationText(false), false);
    f.dose->qLabel = "\xD0\x94\xD0\xBE\xD0\xB7\xD0\xB0";  // Доза
    f.livetime->qLabel = "\xE8\xA1\xA8";                  // 表
    f.height->qLabel = "\xE5\x9B\xB3";                    // 図
    auto& m = f.addMeasurement(45292.0);
    f.addValue(m, f.dose, 5.0);
    TempFolder dir;
    TExporterGSF exporter(&f.project);
    Reports reports;
    reports.attach(exporter);
    exporter.requiredQuantities = {f.dose};
    exporter.exportedQuantities = {f.dose, f.livetime, f.height};
    exporter.runExport(dir.file("named.gsf"));
    // Three labels had to be changed, yet there must be one warning and not three.
    ASSERT_EQ(reports.warnings.size(), 1u);
    EXPECT_NE(reports.warnings[0].find("\"\xD0\x94\xD0\xBE\xD0\xB7\xD0\xB0\" as \"Doza\""), std::string::npos)
        << reports.warnings[0];
    TGSF gsf(CoreProfile::Parser);
    gsf.LoadFromFile(dir.file("named.gsf"));
    // The Cyrillic label is spelled in Latin letters. The other two have no such form and both
    // become "_", so the second gets a number to keep the column names apart.
    EXPECT_EQ(gsf.getHeaders(), (TStringList{"Spectrum No", "Timestamp", "Doza", "_", "__2"}));
}

}  // namespace
}  // namespace velkor
