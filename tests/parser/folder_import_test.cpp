// The files of a folder read side by side end as the files read one after another: the same
// project record by record and the same messages in the same order, for one thread and for
// several, also where a file depends on what earlier files declared.
// Test labels: threads

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "parser/folder_import.h"
#include "parser/kdaq_parser.h"
#include "parser/support/kdaq_generator.h"
#include "parser/support/kdaq_import.h"
#include "parser/support/survey_folder.h"

namespace velkor {
namespace {

using test::KdaqFileBuilder;
using test::TempFolder;

constexpr std::int64_t kStart = test::kSurveyStartMs;

// Everything the project holds, as text: records by their list positions.
std::string dump(TVelkorProject& p) {
    p.reIndex();
    std::string out = p.system().asJSONString() + "\n";
    for (const auto& s : p.NCFStrings) out += "ncf " + s.substr(0, 40) + "\n";
    for (const auto& s : p.sets) out += s->asJSONString() + "\n";
    for (const auto& s : p.sensors) out += s->asJSONString() + "\n";
    for (const auto& q : p.quantities) out += q->asJSONString() + "\n";
    for (const auto& u : p.units) out += u->asJSONString() + "\n";
    for (const auto& m : p.measurements) out += std::to_string(m->fileNr) + " " + m->asJSONString() + "\n";
    return out;
}

std::string messages(const std::vector<test::ReportedError>& errors) {
    std::string out;
    for (const auto& e : errors) out += std::to_string(e.lineNr) + " " + e.message + "\n";
    return out;
}

// A survey file as the generator writes it, but with its header and declarations chosen.
KdaqFileBuilder file(int k, const std::function<void(KdaqFileBuilder&)>& head, int seconds = 6) {
    KdaqFileBuilder b(k, static_cast<std::uint32_t>(k + 7));
    head(b);
    for (int s = 0; s < seconds; ++s) {
        const std::int64_t t = kStart + (k * seconds + s) * 1000;
        b.gps("GPS_0001", t);
        if (s % 3 == 0) b.temperature("TH_0001", t + 50);
        b.spectrum("NaI_1234", t + 100, 16);
    }
    return b;
}

void usual(KdaqFileBuilder& b) {
    b.system("survey-pc").declareSpectrometer("NaI_1234").declareGps("GPS_0001").declareThermometer("TH_0001");
}

struct Case {
    const char* name;
    std::vector<std::function<void(KdaqFileBuilder&)>> heads;  // one per file
};

TEST(FolderImport, FilesReadSideBySideEndAsReadOneAfterAnother) {
    const auto noSystem = [](KdaqFileBuilder& b) {
        b.declareSpectrometer("NaI_1234").declareGps("GPS_0001").declareThermometer("TH_0001");
    };
    const std::vector<Case> cases = {
        {"every file declares its sensors", {usual, usual, usual, usual, usual}},
        // The GPS of file 1 and the thermometer of file 2 are declared by file 0 only.
        {"sensors declared by an earlier file",
         {usual,
          [](KdaqFileBuilder& b) {
              b.system("survey-pc").declareSpectrometer("NaI_1234").declareThermometer("TH_0001");
          },
          [](KdaqFileBuilder& b) { b.system("survey-pc").declareSpectrometer("NaI_1234").declareGps("GPS_0001"); },
          usual}},
        // Declared again with fewer quantities (the first declaration holds), or first declared later.
        {"declarations that differ",
         {[](KdaqFileBuilder& b) { b.system("survey-pc").declareSpectrometer("NaI_1234"); },
          [](KdaqFileBuilder& b) {
              b.system("survey-pc")
                  .raw(
                      R"([{"classID":"GPS","eID":"GPS_0001","objectVersion":"1","sensorConfig":{},"sensorMeasures":[{"measureLabel":"Lat","measureUnit":"deg"}]}])")
                  .declareSpectrometer("NaI_1234");
          },
          usual, usual}},
        // File 2 comes from another system and is left after its first record; file 0 has none.
        {"systems",
         {noSystem, usual,
          [](KdaqFileBuilder& b) {
              b.system("other-pc");
              usual(b);
          },
          noSystem, usual}},
        // File 1 declares a sensor of file 0 again, faultily: read after file 0, the repeat is passed
        // over before its faults are looked at.
        {"a faulty repeat of an earlier declaration",
         {[](KdaqFileBuilder& b) {
              usual(b);
              b.declareGps("GPS_0002");
          },
          [](KdaqFileBuilder& b) {
              usual(b);
              b.raw(R"([{"classID":"GPS","eID":"GPS_0002","objectVersion":"1","sensorConfig":{},"sensorMeasures":5}])");
          },
          usual}},
        {"faulty lines and a calibration",
         {[](KdaqFileBuilder& b) {
              usual(b);
              b.faulty("[{\"eID\":", "Invalid data").calibration(test::calibrationRecordJson("first"));
          },
          usual,
          [](KdaqFileBuilder& b) {
              usual(b);
              b.faulty("[{\"what\":1}]", "Unknown data").calibration(test::calibrationRecordJson("first"));
          }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        std::vector<std::string> files;
        for (std::size_t k = 0; k < c.heads.size(); ++k) {
            files.push_back(dir.file("f" + std::to_string(k) + ".json"));
            file(static_cast<int>(k), c.heads[k]).write(files.back());
        }
        files.insert(files.begin() + 2, dir.file("missing.json"));
        TVelkorProject serial;
        test::prepareProject(serial);
        const std::string expectedMessages = messages(test::importFiles(serial, files));
        const std::string expected = dump(serial);
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            TVelkorProject project;
            test::prepareProject(project);
            std::vector<test::ReportedError> errors;
            std::vector<std::string> done;
            FolderImport folder;
            folder.threads = threads;
            folder.onError = [&](const void*, std::uint32_t line, const std::string& m) {
                errors.push_back({line, m});
            };
            folder.onFileImported = [&](int k, std::int32_t n) {
                done.push_back(std::to_string(k) + ":" + std::to_string(n));
            };
            folder.run(project, files);
            EXPECT_EQ(messages(errors), expectedMessages);
            EXPECT_EQ(dump(project), expected);
            EXPECT_EQ(done.size(), files.size());
        }
    }
}

// The engine on a survey folder: the import and the exports on one thread, three or eight, the
// same files written byte for byte. 600 rows: the CSV export's blocks of rows end unevenly, and
// the GSF export's re-stabilisation searches many groups.
TEST(FolderImport, EngineWritesTheSameFilesForAnyThreadCount) {
    TempFolder dir;
    const auto files = test::writeSurveyFolder(dir.path(), 6, 100);
    std::vector<std::string> outputs;
    const unsigned threadCounts[] = {1u, 3u, 8u};
    for (const unsigned threads : threadCounts) {
        TKDAQParser engine;
        engine.waitForThreads = true;
        engine.importThreads = threads;
        engine.exportThreads = threads;
        std::string errors;
        engine.onError = [&](const void*, const std::string& m) { errors += m + "\n"; };
        for (const auto& f : files) engine.addFile(f);
        engine.importFiles();
        auto defaults = engine.createDefaultTemplate();
        engine.setImportTemplate(std::move(defaults));
        engine.importFiles();
        engine.synchronize();
        const std::string base = dir.file("run" + std::to_string(threads) + "/out");
        std::filesystem::create_directories(dir.file("run" + std::to_string(threads)));
        engine.exportToCSV(base + ".csv", ";", ",", -1, true);
        engine.exportToNGP(base + ".ngp");
        engine.exportToGSF(base + ".gsf");
        EXPECT_EQ(errors, "");
        for (const char* ext : {".csv", ".ngp", ".gsf"}) outputs.push_back(readTextFile(base + ext));
        // The NGP file tells when it was written.
        std::string& ngp = outputs[outputs.size() - 2];
        const std::size_t date = ngp.find("\"date\":");
        ASSERT_NE(date, std::string::npos);
        ngp.erase(date, ngp.find(',', date) - date);
    }
    ASSERT_EQ(outputs.size(), 3 * std::size(threadCounts));
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(outputs[k].size(), 10000u);
        for (std::size_t run = 1; run < std::size(threadCounts); ++run)
            EXPECT_TRUE(outputs[k] == outputs[3 * run + k]) << threadCounts[run] << " threads";
    }
}

}  // namespace
}  // namespace velkor
