// The parser dialog's work without its window: folder choice, the output queue, the chain of
// import, synchronisation and exports on the engine's workers with the owner's queue standing in
// for the dialog's thread, the automatic template's refusals, cancelling, and the GSF file the
// caller gets back.
// Test labels: threads

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "core/project/gsf_project.h"
#include "parser/parser_dialog_session.h"
#include "parser/support/export_fixture.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/survey_folder.h"

namespace velkor {
namespace {

using test::OwnerQueue;
using test::TempFolder;

// Adds the store folder and the extension, so a test names a template just as it later passes it
// in templateName. No separator is put in between, so the store folder's text has to end with one.
std::string storedTemplatePathFor(const std::string& name) {
    return TImportTemplate::getTemplateStore() + name + ".parser";
}

// A stored template of one sensor line.
void storeTemplate(const std::string& name, const std::string& sensorLine, const std::string& synchronizer) {
    TImportTemplate t;
    // A fatal assertion in a helper leaves only the helper: when the sensor line cannot be read,
    // no file is written, and the calling test goes on without its template.
    ASSERT_TRUE(t.sensorFromString(sensorLine));
    t.synchronizer = synchronizer;
    t.writeToFile(storedTemplatePathFor(name), false);
}

const std::vector<bool> kAllOutputs = {true, true, true, false};  // ngp, gsf, csv; gpx has no box

// Each test gets its own data folder, template store, queue and session. The session is built from
// the queue's dispatcher, so the queue has to be declared before it; destruction in reverse order
// then ends the session while queue and folders still exist.
struct SessionTest : ::testing::Test {
    TempFolder data, store;
    OwnerQueue queue;
    TParserDialogSession session{queue.dispatcher()};
    std::vector<std::string> lines;

    void SetUp() override {
        // Sends the template store into the temporary folder, so stored templates neither come
        // from nor end up in the real program data.
        TImportTemplate::setProgramDataFolderFunction([this] { return store.path(); });
        session.onLine = [this](const std::string& l) { lines.push_back(l); };
    }
    // The function set in SetUp captures this fixture and would dangle once the test is over, so
    // it is replaced here by an empty one.
    void TearDown() override { TImportTemplate::setProgramDataFolderFunction({}); }

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Runs a parse to its end on the test's thread: the workers hand their results to the owner's
    // queue, which moves only while runUntil drives it. Settling afterwards lets late entries
    // arrive before the test looks at the lines.
    void parse(const TParserDialogOptions& options) {
        session.startParsing(options);
        ASSERT_TRUE(queue.runUntil([&] { return session.idle(); }));
        queue.settle();
    }
};

TEST_F(SessionTest, WholeChainQueuesTheOutputsInOrderAndReturnsTheCompletedGsf) {
    test::writeSurveyFolder(data.path(), 2, 30);
    ASSERT_EQ(session.selectFolder(data.path()), TFolderChoice::Added);
    EXPECT_EQ(session.selectedFolderText(), data.path() + "/");
    // Only the GSF target exists beforehand, so the overwrite question must come once, for
    // run1.gsf, and not for the NGP and CSV files beside it.
    writeFileAtomic(data.file("run1.gsf"), std::string("old"));
    std::vector<std::string> asked;
    session.selectOutputFiles(data.file("run1.gsf"), kAllOutputs, [&](const std::string& name) {
        asked.push_back(name);
        return true;
    });
    EXPECT_EQ(asked, std::vector<std::string>{"run1.gsf"});
    EXPECT_EQ(std::vector<std::string>(session.outputQueue().begin(), session.outputQueue().end()),
              (std::vector<std::string>{data.file("run1.ngp"), data.file("run1.gsf"), data.file("run1.csv")}));
    EXPECT_FALSE(session.canClose());

    TParserDialogOptions options;
    // Index 1 is the semicolon, which the header check at the end of this test relies on.
    options.delimiterIndex = 1;
    parse(options);

    const std::vector<std::string> expected = {"Determining default configuration.",
                                               "186 measurements imported from file survey_0.json.",
                                               "186 measurements imported from file survey_1.json.",
                                               "Importing done.",
                                               "Synchronizing done.",
                                               "Exporting to run1.ngp done.",
                                               "Exporting to run1.gsf done.",
                                               "Exporting to run1.csv done."};
    // Errors and warnings may come between the steps; they are dropped so that just the order of
    // the milestones is compared.
    std::vector<std::string> milestones;
    for (const auto& l : lines)
        if (l.rfind("Error", 0) != 0 && l.rfind("Warning", 0) != 0) milestones.push_back(l);
    EXPECT_EQ(milestones, expected);
    EXPECT_TRUE(session.canClose());
    EXPECT_EQ(session.lastGsfExport(), data.file("run1.gsf"));

    TGSF project(CoreProfile::Parser);
    project.LoadFromFile(session.lastGsfExport());
    // Two files written with 30 each give 60 rows once synchronised, far fewer than the 2 x 186
    // measurements imported.
    EXPECT_EQ(project.rows(), 60);
    const std::string csv = readTextFile(data.file("run1.csv"));
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_NE(header.find("Timestamp;"), std::string::npos) << header;
}

// A "done" line says that a step has ended, not that it succeeded: both exports report done
// although an error was logged. The caller must go by lastGsfExport(), which stays empty here.
TEST_F(SessionTest, FailedStepsStillRunTheQueueButReturnNoGsf) {
    test::writeSurveyFolder(data.path(), 1, 5);
    ASSERT_EQ(session.selectFolder(data.path()), TFolderChoice::Added);
    // A stored template that keeps the GPS only: nothing to synchronise on, no spectra to export.
    storeTemplate(
        "gps",
        R"(GPS={"classID":"GPS","eID":"GPS_0001","objectVersion":"1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","displayData":true}]})",
        "GPS_0001");
    session.selectOutputFiles(data.file("out.gsf"), {false, true, true, false},
                              [](const std::string&) { return true; });
    TParserDialogOptions options;
    options.templateAuto = false;
    options.templateName = "gps";
    parse(options);
    EXPECT_TRUE(has("Synchronizing done."));
    EXPECT_TRUE(has("Exporting to out.gsf done."));
    EXPECT_TRUE(has("Exporting to out.csv done."));
    EXPECT_TRUE(has("Error: No spectra found, unable to export.")) << ::testing::PrintToString(lines);
    EXPECT_EQ(session.lastGsfExport(), "");
    EXPECT_TRUE(session.outputQueue().empty());
}

TEST_F(SessionTest, AutomaticTemplateRefusesSeveralSpectrometersAndKeepsTheQueue) {
    test::KdaqFileBuilder b(0);
    b.system("pc").declareSpectrometer("NaI_1234").declareSpectrometer("NaI_5678");
    b.spectrum("NaI_1234", test::kSurveyStartMs, 16).spectrum("NaI_5678", test::kSurveyStartMs + 10, 16);
    b.write(data.file("two.json"));
    ASSERT_EQ(session.selectFolder(data.path()), TFolderChoice::Added);
    session.selectOutputFiles(data.file("x.gsf"), {false, true, false, false}, [](const std::string&) { return true; });
    // Default options ask for the automatic template. With two spectrometers declared, the chain
    // ends before the import, so the comparison covers every line and no GSF file may appear.
    parse(TParserDialogOptions{});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Determining default configuration.",
                                        "Multi sensor system detected, unable to automatically create a template.",
                                        "Please select a template from the list.", "Parsing aborted."}));
    EXPECT_FALSE(fileExists(data.file("x.gsf")));
    EXPECT_TRUE(session.idle());
    EXPECT_FALSE(session.canClose());  // the queue stays until the next parse
}

TEST_F(SessionTest, StoredTemplateThatCannotBeUsedAborts) {
    test::writeSurveyFolder(data.path(), 1, 2);
    session.selectFolder(data.path());
    session.selectOutputFiles(data.file("x.csv"), {false, false, true, false}, [](const std::string&) { return true; });
    TParserDialogOptions options;
    options.templateAuto = false;
    options.templateName = "missing";
    parse(options);
    // The template is looked up before any file is imported, so these two lines are the whole
    // output.
    EXPECT_EQ(lines, (std::vector<std::string>{"Invalid template.", "Parsing aborted."}));
}

TEST_F(SessionTest, FolderChoice) {
    EXPECT_EQ(session.selectFolder(data.file("absent")), TFolderChoice::NotFound);
    // The name is matched by case: with a small first letter the file does not count and the
    // folder is as good as empty, while the capitalised name below is accepted and is the only one
    // listed.
    writeFileAtomic(data.file("suggestedSampleLocations.json"), std::string("[]"));
    EXPECT_EQ(session.selectFolder(data.path()), TFolderChoice::NoFiles);
    EXPECT_EQ(session.selectedFolderText(), "No files have been selected.");
    writeFileAtomic(data.file("SuggestedSampleLocations.json"), std::string("[]"));
    EXPECT_EQ(session.selectFolder(data.path()), TFolderChoice::Added);
    EXPECT_EQ(session.engine().files(), TStringList{data.file("SuggestedSampleLocations.json")});
    EXPECT_FALSE(session.canParse(true, false));
    EXPECT_TRUE(session.canParse(true, true));
}

TEST_F(SessionTest, CancelStopsTheRunningStepAndNothingOfItArrivesAfterwards) {
    test::writeSurveyFolder(data.path(), 4, 400);
    session.selectFolder(data.path());
    session.selectOutputFiles(data.file("c.gsf"), {false, true, false, false}, [](const std::string&) { return true; });
    TParserDialogOptions options;
    options.templateAuto = false;
    storeTemplate(
        "spectra",
        R"(S={"classID":"Spectrometer","eID":"NaI_1234","objectVersion":"1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Spectrum","measureType":"array","displayData":true}]})",
        "NaI_1234");
    options.templateName = "spectra";
    session.startParsing(options);
    // Nothing has driven the owner's queue yet, so the chain cannot have finished, however fast
    // the workers are.
    EXPECT_FALSE(session.idle());
    session.cancel();
    EXPECT_TRUE(session.idle());
    EXPECT_TRUE(session.canClose());
    // Counted after cancelling: whatever the workers still post is handled by settle() and must
    // not add a line. Unlike an aborted parse, a cancelled one also lets the dialog close.
    const std::size_t before = lines.size();
    queue.settle();
    EXPECT_EQ(lines.size(), before);
    EXPECT_EQ(lines.back(), "Parsing cancelled.");
    EXPECT_EQ(session.lastGsfExport(), "");
}

TEST(ParserDialogTexts, DelimitersLengthsAndDialogs) {
    // Index -1, nothing selected, falls back to the comma just as index 0 does.
    EXPECT_EQ(csvDelimiter(-1), ",");
    EXPECT_EQ(csvDelimiter(0), ",");
    EXPECT_EQ(csvDelimiter(1), ";");
    EXPECT_EQ(csvDelimiter(2), "\t");
    // The delimiter inside a spectrum must differ from the one between columns: it is the comma,
    // unless the columns already use that, in which case it is the semicolon.
    EXPECT_EQ(csvSpectrumDelimiter(","), ";");
    EXPECT_EQ(csvSpectrumDelimiter(";"), ",");
    EXPECT_EQ(csvSpectrumDelimiter("\t"), ",");
    EXPECT_EQ(csvSpectrumLength("Original"), -1);
    EXPECT_EQ(csvSpectrumLength("256 channels"), 256);
    EXPECT_EQ(csvSpectrumLength("512 channels"), 512);

    // A single ticked output brings its own title and filter; with several, the user picks one
    // base name and no filter applies.
    const FileDialogOptions one = TParserDialogSession::outputDialogOptions({false, true, false, false});
    EXPECT_EQ(one.title, "Save to Velkor GSF file");
    EXPECT_EQ(one.filter, "Velkor GSF files|*.gsf");
    const FileDialogOptions several = TParserDialogSession::outputDialogOptions({true, false, true, false});
    EXPECT_EQ(several.title, "Basic file name");
    EXPECT_EQ(several.filter, "");
}

TEST(ParserDialogTexts, ReturnedPathIsCopiedWholeOrNotAtAll) {
    for (const std::size_t length : {0u, 1u, 255u, 256u, 300u}) {
        const std::string path(length, 'p');
        char buffer[256];
        // Filling the buffer with a visible letter makes a missing terminator show up as extra
        // characters in the comparison.
        std::memset(buffer, 'z', sizeof buffer);
        const int copied = copyReturnedPath(path, buffer, sizeof buffer);
        // The terminator needs a place too: 255 characters fill the 256 bytes exactly, while 256
        // characters do not fit and leave an empty text instead of a shortened path. A result of 0
        // therefore stands for an empty path as well as for a refused one.
        if (length <= 255) {
            EXPECT_EQ(copied, static_cast<int>(length));
            EXPECT_EQ(std::string(buffer), path);
        } else {
            EXPECT_EQ(copied, 0) << length;
            EXPECT_EQ(buffer[0], '\0');
        }
    }
    EXPECT_EQ(copyReturnedPath("abc", nullptr, 256), 0);
}

}  // namespace
}  // namespace velkor
