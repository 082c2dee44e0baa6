// The engine headless: the whole chain on generated kDAQ folders (import, synchronise, the four
// exports) with a recording dispatcher standing in for the dialog's thread, and its refusals.
// Test labels: threads

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>
#include <thread>

#include "core/calibration/calibration_json.h"
#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "core/support/calibration_fixture.h"
#include "base/support/temp_folder.h"
#include "parser/kdaq_parser.h"
#include "parser/parser_progress.h"
#include "parser/support/export_fixture.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/survey_folder.h"

namespace velkor {
namespace {

using test::KdaqFileBuilder;
using test::OwnerQueue;
using test::runTool;
using test::supportScript;
using test::TempFolder;

// A final empty item is lost, because std::getline reports nothing after the last separator:
// "a\nb\n" gives two items and "" gives none. The line counts below rest on this, since tool
// output that ends in a newline adds no extra entry.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep)) out.push_back(item);
    return out;
}

// Returns the same JSON text on each call. Survey writes it into every file, and the NGP check
// later expects it to be listed once.
std::string calibrationText() {
    TGammaTools tools(CoreProfile::Parser);
    testing_support::loadKutCalibration(tools);
    return toJSON(tools, true);
}

// A folder of kDAQ files: per second five GPS fixes, one 1024-channel spectrum and now and then a
// temperature, the files one after another in time.
struct Survey {
    TempFolder dir;
    std::vector<std::string> files;
    std::vector<KdaqFileBuilder> builders;
    // The pointers lead into the measurements held by builders. They stay valid only while
    // builders is neither changed nor moved from, and a copied Survey would still point into the
    // one it was copied from.
    std::vector<const test::ExpectedMeasurement*> spectra;  // in time order

    Survey(int fileCount, int secondsPerFile) {
        const std::string calibration = calibrationText();
        for (int k = 0; k < fileCount; ++k) {
            KdaqFileBuilder b = test::surveyFile(k, secondsPerFile, calibration);
            files.push_back(dir.file("survey_" + std::to_string(k) + ".json"));
            b.write(files.back());
            // b is moved from here, so the file has to be written before this line.
            builders.push_back(std::move(b));
        }
        // The pointers are gathered in a second pass, once builders has its final size. Growing
        // the vector relocates its elements, and pointers taken in the first loop could be left
        // dangling.
        for (const auto& b : builders)
            for (const auto& m : b.measurements)
                if (m.eId == "NaI_1234") spectra.push_back(&m);
    }
};

// Every event of the engine in order, as text; each checked for its sender and its thread.
struct Recorder {
    std::vector<std::string> events;
    // Set where the recorder is constructed, so the recorder must be made on the thread that is
    // expected to receive the events.
    std::thread::id owner = std::this_thread::get_id();
    int offThread = 0, wrongSender = 0;

    // A wrong thread or sender is counted, not asserted, and the event is still stored. The order
    // comparison therefore sees the complete sequence and the test checks both counters at its
    // end.
    void note(const void* sender, const TKDAQParser* engine, std::string text) {
        if (std::this_thread::get_id() != owner) ++offThread;
        if (sender != engine) ++wrongSender;
        events.push_back(std::move(text));
    }
    // Replaces all six handlers of the engine and captures both the recorder and the engine by
    // reference, so the recorder has to outlive every event. A test that wants its own handler as
    // well must save the attached one and call it, as the whole-chain test does with
    // onStateChange.
    void attach(TKDAQParser& p) {
        p.onProgress = [this, &p](const void* s, float v) { note(s, &p, "progress " + std::to_string(v)); };
        p.onError = [this, &p](const void* s, const std::string& m) { note(s, &p, "error " + m); };
        p.onWarning = [this, &p](const void* s, const std::string& m) { note(s, &p, "warning " + m); };
        p.onInfo = [this, &p](const void* s, const std::string& m) { note(s, &p, "info " + m); };
        p.onFileImported = [this, &p](const void* s, const std::string& f, std::int32_t n) {
            note(s, &p, "file " + extractFileName(f) + " " + std::to_string(n));
        };
        p.onStateChange = [this, &p](const void* s, TParseState a, TParseState b) {
            // States appear as their enum numbers. The expectations below show 0 for psIdle, 1 for
            // importing, 2 for synchronising and 3 for exporting, so the start of an import reads
            // "state 0>1".
            note(s, &p, "state " + std::to_string(a) + ">" + std::to_string(b));
        };
    }
    // The events without progress, except the progress right before each change into psIdle.
    std::vector<std::string> milestones() const {
        // Intermediate progress depends on timing and can't be compared exactly, so it is filtered
        // out. From "progress 0.400000", "progress 1.000000", "state 2>0" the last two remain.
        // rfind with position 0 tests for a prefix.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const bool progress = events[i].rfind("progress ", 0) == 0;
            // The last character of a state event is the new state, so '0' means a change into
            // psIdle. This works while state numbers have a single digit.
            const bool beforeIdle =
                i + 1 < events.size() && events[i + 1].rfind("state ", 0) == 0 && events[i + 1].back() == '0';
            if (!progress || beforeIdle) out.push_back(events[i]);
        }
        return out;
    }
};

std::unique_ptr<TImportTemplate> defaultTemplateOf(const std::string& firstFile) {
    TKDAQParser probe;  // the dialog's way: a waiting engine that reads the first file alone
    probe.waitForThreads = true;
    probe.addFile(firstFile);
    // With waitForThreads set the import is finished when this call returns, so the template on
    // the next line is built from a filled project and no queue has to be run.
    probe.importFiles();
    // The engine is destroyed on return while the template lives on, so the template may not refer
    // to anything the engine owns. The waiting-engine test checks this for units and sensors.
    return probe.createDefaultTemplate();
}

TEST(KDAQParser, WholeChainHeadlessOnTheOwnersThread) {
    Survey survey(3, 40);
    OwnerQueue queue;
    Recorder rec;
    // Declared after the queue and the recorder, so it is destroyed before them and neither
    // vanishes while the engine still exists.
    TKDAQParser parser(queue.dispatcher());
    rec.attach(parser);
    // The template has to be in place before synchronize() runs. Without one that step ends with
    // an error, as the refusal cases further down show.
    parser.setImportTemplate(defaultTemplateOf(survey.files.front()));
    for (const auto& f : survey.files) parser.addFile(f);

    const std::string csv = survey.dir.file("out.csv"), gsf = survey.dir.file("out.gsf"),
                      ngp = survey.dir.file("out.ngp"), gpx = survey.dir.file("out.gpx");
    // The order here fixes the order of the expected events: CSV comes first and is the only
    // export that adds an info line. The CSV call passes ";" between cells and "," between the
    // channels inside the spectrum cell.
    std::deque<std::function<void()>> exports = {[&] { parser.exportToCSV(csv, ";", ",", -1, false); },
                                                 [&] { parser.exportToGSF(gsf); }, [&] { parser.exportToNGP(ngp); },
                                                 [&] { parser.exportToGPX(gpx); }};
    bool done = false;
    // The dialog's chain: import, synchronise, then the queued exports.
    auto chain = parser.onStateChange;
    // Each return to psIdle starts the next step from inside the event itself, so the engine must
    // accept a new step while it is still reporting the end of the last one. 1>0 starts the
    // synchronisation, 2>0 the first export, the next three 3>0 the other exports or, at the
    // fourth, the end.
    parser.onStateChange = [&](const void* s, TParseState oldState, TParseState newState) {
        // The recorder comes first. A step started below can raise events at once, and they would
        // otherwise be noted ahead of the change that triggered them.
        chain(s, oldState, newState);
        if (newState != psIdle) return;
        if (oldState == psImporting) {
            parser.synchronize();
        } else if (!exports.empty()) {
            // Taken out of the deque before it is called. An export that is refused goes back to
            // psIdle within the call and re-enters this handler, which must then find the
            // following export at the front.
            auto next = exports.front();
            exports.pop_front();
            next();
        } else {
            done = true;
        }
    };
    parser.importFiles();
    // The events arrive only while the queue is being run on this thread, so importFiles() alone
    // would leave the chain at its start.
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    // Run once more after the last step, so that a surplus event still waiting would show up in
    // the comparison below.
    queue.settle();

    EXPECT_EQ(rec.offThread, 0);
    EXPECT_EQ(rec.wrongSender, 0);
    const std::size_t n = survey.spectra.size();
    // The import has no progress line before "state 1>0", because the last event ahead of that
    // change is a file completion. In every later step a progress event comes directly before the
    // change.
    std::vector<std::string> expected = {"state 0>1"};
    for (std::size_t k = 0; k < 3; ++k)
        expected.push_back("file survey_" + std::to_string(k) + ".json " +
                           std::to_string(survey.builders[k].measurements.size()));
    expected.insert(expected.end(), {"state 1>0", "state 0>2", "progress 1.000000", "state 2>0", "state 0>3",
                                     "info " + std::to_string(n) + " lines written to CSV.", "progress 1.000000",
                                     "state 3>0", "state 0>3", "progress 1.000000", "state 3>0", "state 0>3",
                                     "progress 1.000000", "state 3>0", "state 0>3", "progress 1.000000", "state 3>0"});
    EXPECT_EQ(rec.milestones(), expected);
    // Each file completion reports (files done) / (file count) right before its count.
    for (std::size_t i = 1, k = 0; i < rec.events.size(); ++i)
        if (rec.events[i].rfind("file ", 0) == 0) {
            // With three files the values are 0.333333, 0.666667 and 1.000000. The cast to float
            // repeats the type of the event's argument, so both texts are rounded alike.
            EXPECT_EQ(rec.events[i - 1], "progress " + std::to_string(static_cast<float>((k + 1) / 3.0)));
            ++k;
        }

    // CSV: one line per spectrum, its channels as recorded, the GPS values synchronised onto it.
    {
        // The script prints one line per row with each cell as hex digits, so commas inside a cell
        // can't be mistaken for the commas between cells.
        const auto r = runTool("/usr/bin/python3 " + supportScript("csv_rows.py") + " '" + csv + "' ';'");
        ASSERT_EQ(r.status, 0) << r.output;
        const auto lines = split(r.output, '\n');
        ASSERT_EQ(lines.size(), n + 1);
        // Decodes cell i two hex digits at a time, so "4c6174" becomes "Lat". The comma added to
        // the line keeps an empty last cell, which split would otherwise drop and leave the index
        // out of range.
        const auto field = [](const std::string& line, std::size_t i) {
            const std::string hex = split(line + ",", ',')[i];
            std::string out;
            for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
                out.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
            return out;
        };
        EXPECT_EQ(field(lines[0], 0), "Timestamp");
        EXPECT_EQ(field(lines[0], 1), "Spectrum (cnts)");
        EXPECT_EQ(field(lines[0], 5), "Lat (degree)");
        for (std::size_t r2 = 0; r2 < n; ++r2) {
            SCOPED_TRACE(r2);
            const auto& m = *survey.spectra[r2];
            const double t = unixMsToDateTime(static_cast<double>(m.ms));
            // The time went through decimal text here, hence the tolerance. The GSF check below
            // compares the same time exactly.
            EXPECT_NEAR(std::stod(field(lines[r2 + 1], 0)), t, 5e-9);
            // Rebuilds the spectrum cell: counts 3, 0 and 7 give "3,0,7", whole numbers joined by
            // the second separator handed to exportToCSV.
            std::string channels;
            for (float v : m.values[0].elements)
                channels += (channels.empty() ? "" : ",") + std::to_string(static_cast<int>(v));
            EXPECT_EQ(field(lines[r2 + 1], 1), channels);
            const double lat = std::stod(field(lines[r2 + 1], 5));
            // The spectrum records carry no position, so this cell is filled only if the
            // synchronisation brought the GPS values over. The tolerance leaves room for the
            // movement of the survey around 52.1.
            EXPECT_NEAR(lat, 52.1, 2e-4);
        }
    }

    // GSF: the core's reader finds one row and one spectrum per record and the calibration.
    {
        TGSF project(CoreProfile::Parser);
        project.LoadFromFile(gsf);
        ASSERT_EQ(project.rows(), static_cast<int>(n));
        // The whole list is compared, so the order counts too: two fixed columns, then one for
        // each quantity in the order of the engine's project, then the stabilisation column. The
        // engine must still hold its project at this point.
        TStringList headers = {"Spectrum No", "Timestamp"};
        for (const auto& q : parser.velkorProject().quantities) headers.push_back(q->qLabel);
        headers.push_back("Stab");
        EXPECT_EQ(project.getHeaders(), headers);
        EXPECT_EQ(project.gammaTools().FDetectorID, "TEST-KUT");
        EXPECT_EQ(project.projectLog().eventCount(), 0);
        for (std::size_t r = 0; r < n; ++r) {
            SCOPED_TRACE(r);
            const auto& m = *survey.spectra[r];
            const auto& s = project.spectrum(static_cast<int>(r));
            EXPECT_EQ(project.value(0, static_cast<int>(r)), static_cast<double>(r));
            EXPECT_EQ(s.TimeStamp, unixMsToDateTime(static_cast<double>(m.ms)));
            // The second value of a generated spectrum record is its live time. It is narrowed to
            // float before the comparison because an exact match with the wider number could fail
            // on rounding alone.
            EXPECT_EQ(s._liveTime, static_cast<float>(m.values[1].scalar));
            // The 1024 recorded channels are folded into 512 by adding neighbours: channel 0 holds
            // 0 + 1 and channel 511 holds 1022 + 1023. ASSERT ends the test at the first wrong
            // channel, which avoids hundreds of repeated failures.
            for (std::size_t c = 0; c < 512; ++c)
                ASSERT_EQ(s._histogram[c], m.values[0].elements[2 * c] + m.values[0].elements[2 * c + 1]);
        }
    }

    // NGP: python's json reads it; the imported and the synchronised set, every record renumbered.
    {
        const auto r = runTool("/usr/bin/python3 " + supportScript("ngp_summary.py") + " '" + ngp + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        const auto lines = split(r.output, '\n');
        // Finds the first summary line with the given start. A missing line comes back as
        // "(none)", so the failure message shows what is absent, and the same text serves to
        // assert that a line doesn't exist.
        const auto line = [&](const std::string& start) {
            for (const auto& l : lines)
                if (l.rfind(start, 0) == 0) return l;
            return std::string("(none)");
        };
        EXPECT_EQ(line("keys"),
                  "keys file_content,file_version,date,system,sets,sensors,units,quantities,ncf_files,measurements");
        EXPECT_EQ(line("layout"), "layout 1");
        EXPECT_EQ(line("sets "), "sets 2 0,1");
        EXPECT_EQ(line("sensors "), "sensors 3 0,1,2");
        // The second word is the number of records. It equals the number of spectra, not the much
        // larger number of imported measurements.
        EXPECT_EQ(split(line("measurements "), ' ')[1], std::to_string(n));
        EXPECT_NE(line("ncf 0 "), "(none)");
        EXPECT_EQ(line("ncf 1 "), "(none)");  // the same calibration in every file counts once
    }

    // GPX: one point per spectrum, each with the synchronised position.
    {
        // xmllint only establishes that the file is well-formed XML; the script after it looks at
        // the points.
        EXPECT_EQ(runTool("xmllint --noout '" + gpx + "'").status, 0);
        const auto check = runTool("/usr/bin/python3 " + supportScript("gpx_check.py") + " '" + gpx + "'");
        ASSERT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(split(check.output, '\n').size(), n);
        // An independent reader converts the track to CSV, which gives one heading line and one
        // line per point, hence n + 1.
        const auto babel = runTool("gpsbabel -t -i gpx -f '" + gpx + "' -o unicsv -F -");
        ASSERT_EQ(babel.status, 0) << babel.output;
        EXPECT_EQ(split(babel.output, '\n').size(), n + 1);
    }
}

TEST(KDAQParser, WaitingEngineDeliversEverythingBeforeReturning) {
    Survey survey(2, 5);
    Recorder rec;
    // Made before the engine under test and examined after that engine is gone as well, at the end
    // of the test.
    auto tmpl = defaultTemplateOf(survey.files.front());
    {
        TKDAQParser parser;  // no dispatcher: every step waits
        rec.attach(parser);
        for (const auto& f : survey.files) parser.addFile(f);
        parser.addFile(survey.dir.file("missing.json"));
        parser.importFiles();
        // No queue is run here: the state and the measurements must already be final when
        // importFiles() returns.
        EXPECT_EQ(parser.parseState(), psIdle);
        EXPECT_EQ(parser.velkorProject().measurements.size(),
                  survey.builders[0].measurements.size() + survey.builders[1].measurements.size());
    }
    EXPECT_EQ(rec.offThread, 0);
    // A missing file is reported and the import still ends in psIdle.
    EXPECT_EQ(rec.milestones(),
              (std::vector<std::string>{
                  "state 0>1", "file survey_0.json " + std::to_string(survey.builders[0].measurements.size()),
                  "file survey_1.json " + std::to_string(survey.builders[1].measurements.size()),
                  "error File missing.json does not exist.", "file missing.json 0", "state 1>0"}));

    // The default template outlives the engine that made it: its units are its own.
    EXPECT_EQ(tmpl->synchronizer, "NaI_1234");
    EXPECT_FALSE(tmpl->useRegEx);
    ASSERT_EQ(tmpl->sensors.size(), 3u);
    ASSERT_EQ(tmpl->quantities.size(), 8u);
    for (const auto& q : tmpl->quantities) {
        EXPECT_TRUE(q->displayData);
        ASSERT_NE(q->qUnit, nullptr);
        // Compares addresses, not labels. A unit with the right text that still belonged to the
        // destroyed engine would fail here; the sensors are checked in the same way.
        EXPECT_TRUE(
            std::any_of(tmpl->units.begin(), tmpl->units.end(), [&](const auto& u) { return u.get() == q->qUnit; }));
        EXPECT_TRUE(std::any_of(tmpl->sensors.begin(), tmpl->sensors.end(),
                                [&](const auto& s) { return s.get() == q->sensor; }));
    }
    EXPECT_EQ(tmpl->quantities.front()->qUnit->uLabel, "cnts");
}

// Two files imported in one step must give a single stage text, with the fraction ending at
// exactly 1. The empty text for psIdle belongs to the same mapping: only working states have a
// name to show.
TEST(KDAQParser, ProgressEventsReachAProgressSinkAsStages) {
    Survey survey(2, 5);
    RecordingProgress progress;
    {
        TKDAQParser parser;  // no dispatcher: every step waits
        reportParserProgressTo(parser, progress);
        for (const auto& f : survey.files) parser.addFile(f);
        parser.importFiles();
    }
    EXPECT_EQ(progress.texts(), std::vector<std::string>{"Importing"});
    ASSERT_FALSE(progress.fractions().empty());
    EXPECT_EQ(progress.fractions().back(), 1.0);
    EXPECT_TRUE(progress.isDone());
    EXPECT_EQ(parseStateText(psSynchronising), "Synchronising");
    EXPECT_EQ(parseStateText(psExporting), "Exporting");
    EXPECT_EQ(parseStateText(psIdle), "");
}

// The queue is never run in this test. Each case's events are compared directly after the call, so
// a refused step has to report everything, including its return to psIdle, before it returns.
TEST(KDAQParser, StepsThatCannotRunEndIdleAtOnce) {
    struct Case {
        const char* what;
        std::function<void(TKDAQParser&, const std::string& folder)> run;
        std::vector<std::string> events;
    };
    // Makes a new template for each use, since setImportTemplate takes ownership. The pattern
    // matches NaI_1234, the sensor that two of the cases add by hand.
    const auto spectrometerTemplate = [] {
        auto t = std::make_unique<TImportTemplate>();
        t->synchronizer = "^NaI_[0-9]{4}$";
        return t;
    };
    const Case cases[] = {
        {"import without files",
         [](TKDAQParser& p, const std::string&) { p.importFiles(); },
         {"state 0>1", "state 1>0"}},
        {"synchronise without a template",
         [](TKDAQParser& p, const std::string&) { p.synchronize(); },
         {"state 0>2", "error The spectra specified in the template were not found, unable to synchronize the project.",
          "progress 1.000000", "state 2>0"}},
        {"synchronise on a spectrum without values",
         [&](TKDAQParser& p, const std::string&) {
             // A sensor with a Spectrum quantity but no measurements gets past the "not found"
             // error of the case above and reaches the later check for data.
             auto& project = p.velkorProject();
             project.sensors.push_back(std::make_unique<TRecordSensor>("NaI_1234", "", "1", "Spectrometer", "{}"));
             project.getQuantity(project.sensors.back().get(), "Spectrum", true);
             p.setImportTemplate(spectrometerTemplate());
             p.synchronize();
         },
         {"state 0>2",
          "error No data found for the spectra specified in the template, unable to synchronize the project.",
          "progress 1.000000", "state 2>0"}},
        {"synchronise with a pattern that does not compile",
         [&](TKDAQParser& p, const std::string&) {
             auto& project = p.velkorProject();
             project.sensors.push_back(std::make_unique<TRecordSensor>("NaI_1234", "", "1", "Spectrometer", "{}"));
             project.getQuantity(project.sensors.back().get(), "Spectrum", true);
             auto t = spectrometerTemplate();
             // The bracket is never closed, so the pattern can't compile. The text of that error
             // isn't fixed by this test, which is why the expected event is "error*".
             t->synchronizer = "NaI_[";
             p.setImportTemplate(std::move(t));
             p.synchronize();
         },
         {"state 0>2", "error*", "progress 1.000000", "state 2>0"}},
        {"GSF and CSV of a project without spectra",
         [](TKDAQParser& p, const std::string& folder) {
             // The second export can start only because the first has already returned to psIdle;
             // a step begun while another is running throws.
             p.exportToGSF(folder + "/x.gsf");
             p.exportToCSV(folder + "/x.csv", ",", ";", -1, false);
         },
         {"state 0>3", "error No spectra found, unable to export.", "state 3>0", "state 0>3",
          "error No spectra found, unable to export.", "state 3>0"}},
        {"NGP of a project without spectra",
         [](TKDAQParser& p, const std::string& folder) {
             // Unlike its neighbours this export really runs, as NGP needs no spectra. Waiting
             // makes it finish within the call although the engine has a dispatcher.
             p.waitForThreads = true;
             p.exportToNGP(folder + "/x.ngp");
             EXPECT_TRUE(fileExists(folder + "/x.ngp"));
         },
         {"state 0>3", "progress 1.000000", "state 3>0"}},
        {"an extension no exporter writes",
         [](TKDAQParser& p, const std::string& folder) { p.exportToFile(folder + "/x.txt"); },
         {}},
    };
    // Every case gets its own folder, queue, engine and recorder, so no project or template is
    // carried from one to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        OwnerQueue queue;
        TKDAQParser parser(queue.dispatcher());
        Recorder rec;
        rec.attach(parser);
        c.run(parser, dir.path());
        EXPECT_EQ(parser.parseState(), psIdle);
        // A slow machine lets intermediate progress through the 0.1 s thinning; only the end counts.
        std::erase_if(rec.events,
                      [](const std::string& e) { return e.rfind("progress ", 0) == 0 && e != "progress 1.000000"; });
        // The sizes are asserted first because the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(rec.events.size(), c.events.size()) << ::testing::PrintToString(rec.events);
        for (std::size_t i = 0; i < c.events.size(); ++i)
            if (c.events[i] == "error*") EXPECT_EQ(rec.events[i].rfind("error ", 0), 0u);
            else EXPECT_EQ(rec.events[i], c.events[i]);
        // A refused export must not leave an empty or partial file behind.
        EXPECT_FALSE(fileExists(dir.file("x.gsf")) || fileExists(dir.file("x.csv")));
    }
}

TEST(KDAQParser, FileListAndExportByExtension) {
    Survey survey(1, 3);
    TKDAQParser parser;
    // The inner handler checks the text and rethrows, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                parser.getFile(0);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Index out of bounds in TKDAQParser.getFile");
                throw;
            }
        },
        Error);
    parser.addFile(survey.files[0]);
    EXPECT_EQ(parser.getFile(0), survey.files[0]);
    EXPECT_THROW(parser.getFile(-1), Error);
    parser.setImportTemplate(defaultTemplateOf(survey.files[0]));
    parser.importFiles();
    EXPECT_EQ(parser.getSpectrometerCount(), 1);
    // The extension is in capitals, so the exporter must be chosen without regard to case. There
    // was no synchronisation before it: CSV can be written straight after an import.
    parser.exportToFile(survey.dir.file("OUT.CSV"));
    const std::string text = survey.dir.read("OUT.CSV");
    EXPECT_EQ(text.rfind("Timestamp;Spectrum (cnts);", 0), 0u) << text.substr(0, 80);
    // Four lines are the heading and three spectra, one for each second of the survey.
    EXPECT_EQ(split(text, '\n').size(), 4u);
    parser.clear();
    EXPECT_EQ(parser.fileCount(), 0);
    EXPECT_TRUE(parser.velkorProject().measurements.empty());
}

TEST(KDAQParser, DestroyedWhileAWorkerRuns) {
    // Four files of 200 seconds give the worker enough to do that it is likely to be still reading
    // when the engine is destroyed.
    Survey survey(4, 200);
    OwnerQueue queue;
    // Must stay 0. The queue isn't run while the engine lives, so a call could only come directly
    // from the worker or after the engine's destruction.
    int calls = 0;
    {
        TKDAQParser parser(queue.dispatcher());
        parser.onProgress = [&](const void*, float) { ++calls; };
        parser.onFileImported = [&](const void*, const std::string&, std::int32_t) { ++calls; };
        for (const auto& f : survey.files) parser.addFile(f);
        parser.importFiles();
        EXPECT_THROW(parser.synchronize(), Error);  // one step at a time
    }
    queue.settle();  // what the worker posted before it was stopped reaches nobody
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace velkor
