// The project file commands' file work: the save with its backup (a failing write keeps the
// project file and the old backup), the spectrum exports, background files, record numbers and
// the name of a new project.

// Test labels: threads

#include "shell/project_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/progress.h"
#include "base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::TempFolder;

// Writes with SaveAs, not saveWithBackup, so a test starts with the project file alone and no
// backup beside it. The project returned carries the name it was saved under, and its row count
// serves as the mark by which later checks tell one version from another.
std::unique_ptr<TGSF> savedProject(const std::string& file, int rows) {
    auto gsf = test::makeFullProject(CoreProfile::Main, rows);
    gsf->SaveAs(file);
    return gsf;
}

// Loads into a fresh project, so a count that comes back also shows that the file can be read as a
// project. Text such as "an old backup" cannot pass for a version here.
int rowsInFile(const std::string& file) {
    TGSF read;
    read.LoadFromFile(file);
    return read.rows();
}

// Writes larger than the limit fail (EFBIG) while the object lives.
class FileSizeLimit {
public:
    // The signal has to be ignored before the limit drops: by default SIGXFSZ ends the process,
    // while an ignored one lets the write return EFBIG. Only the soft limit is lowered, because an
    // unprivileged process could not raise a lowered hard limit again. Both settings hold for the
    // whole process, so every file written meanwhile falls under them.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order, so that no moment has the low limit together with the default
    // signal action.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(ProjectFiles, BackupNames) {
    EXPECT_EQ(backupFileName("/d/survey.gsf"), "/d/survey.bak");
    EXPECT_EQ(backupFileName("/d/survey"), "/d/survey.bak");
    // A project that itself ends in .BAK gets a second extension. Swapping it would give
    // /d/old.bak, which is the project file itself where file names ignore case.
    EXPECT_EQ(backupFileName("/d/old.BAK"), "/d/old.BAK.bak");
}

TEST(ProjectFiles, SaveKeepsThePreviousFileAsBackupAndReplacesAnOldBackup) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 3);
    folder.write("survey.bak", "an old backup");
    // Saved elsewhere first and then renamed in memory, so the save meets an existing survey.gsf
    // with 3 rows while the project holds 5.
    auto gsf = savedProject(folder.file("other.gsf"), 5);
    gsf->setFileName(file);
    saveWithBackup(*gsf);
    EXPECT_EQ(rowsInFile(file), 5);
    EXPECT_EQ(rowsInFile(folder.file("survey.bak")), 3);
    // Nothing else is left in the folder.
    int entries = 0;
    // The iterator skips "." and ".." but does return hidden names, so a leftover .bak-tmp file
    // would raise the count above survey.gsf, survey.bak and other.gsf.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 3);
}

// The moment the new file takes the project's name, the previous version is already the backup;
// a save never leaves the previous version under a hidden name only.
TEST(ProjectFiles, TheBackupIsInPlaceBeforeTheNewFileReplacesTheOld) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 3);
    folder.write("survey.bak", "an old backup");
    auto gsf = test::makeFullProject(CoreProfile::Main, 5);
    gsf->setFileName(file);
    int seen = 0;
    // The callback takes the place of the writing step and so must call Save itself. The observer
    // lives across that call and runs just before the new file takes the name: survey.gsf still
    // has 3 rows, and survey.bak must already have the same 3 in place of the old text.
    saveWithBackup(*gsf, [&](TGSF& project) {
        const BeforeReplacing observe(file, [&] {
            ++seen;
            EXPECT_EQ(rowsInFile(file), 3);
            EXPECT_EQ(rowsInFile(folder.file("survey.bak")), 3);
        });
        project.Save();
    });
    // Without this count, a hook that never ran would skip the two checks inside it and the test
    // would still pass.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(rowsInFile(file), 5);
    EXPECT_EQ(rowsInFile(folder.file("survey.bak")), 3);
}

// What saves killed in earlier runs left is removed; a running writer's pending backup stays.
TEST(ProjectFiles, ASaveRemovesThePendingBackupsOfEndedWriters) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 3);
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    // _exit leaves out the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise print test output twice.
    if (ended == 0) _exit(0);
    int status = 0;
    // Until it is waited for, an ended child stays in the process table and its id still looks
    // alive. After this call the id belongs to no process.
    waitpid(ended, &status, 0);
    const std::string stray = ".survey.bak." + std::to_string(ended) + ".bak-tmp";
    // The parent process outlives this test, so its id stands for another writer that is still
    // running.
    const std::string running = ".survey.bak." + std::to_string(::getppid()) + ".bak-tmp";
    folder.write(stray, "the previous version of a killed save");
    folder.write(running, "a save still running");
    folder.write(".other.bak.1.bak-tmp", "not this project's");
    auto gsf = test::makeFullProject(CoreProfile::Main, 5);
    gsf->setFileName(file);
    saveWithBackup(*gsf);
    EXPECT_FALSE(fileExists(folder.file(stray)));
    EXPECT_TRUE(fileExists(folder.file(running)));
    EXPECT_TRUE(fileExists(folder.file(".other.bak.1.bak-tmp")));
    EXPECT_EQ(rowsInFile(folder.file("survey.bak")), 3);
}

// Where the previous file cannot be kept (a read-only folder; here, for root as well, a folder
// in the way of the hidden link), the save is refused naming the project's folder, not the
// hidden name, and nothing changes.
TEST(ProjectFiles, ASaveThatCannotKeepTheBackupNamesTheFolder) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 3);
    // The hidden name carries the id of the saving process, which here is the test itself, so this
    // is exactly the name the save will want.
    const std::string hidden = ".survey.bak." + std::to_string(::getpid()) + ".bak-tmp";
    // Writing a file below that name turns it into a folder that is not empty, which neither a
    // link nor a plain remove can displace, whatever the user's rights.
    folder.write(hidden + "/in the way", "x");
    auto gsf = test::makeFullProject(CoreProfile::Main, 5);
    gsf->setFileName(file);
    // Stays empty if nothing is thrown, and then the search for the folder name below fails, so a
    // save that wrongly succeeds is caught too.
    std::string error;
    try {
        saveWithBackup(*gsf);
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("the folder \"" + folder.path() + "/\""), std::string::npos) << error;
    EXPECT_EQ(error.find(".bak-tmp"), std::string::npos) << error;
    EXPECT_EQ(rowsInFile(file), 3);
    EXPECT_FALSE(fileExists(folder.file("survey.bak")));
}

TEST(ProjectFiles, SaveOfANewFileMakesNoBackup) {
    TempFolder folder;
    auto gsf = test::makeFullProject(CoreProfile::Main, 2);
    gsf->setFileName(folder.file("default.gsf"));
    saveWithBackup(*gsf);
    EXPECT_EQ(rowsInFile(folder.file("default.gsf")), 2);
    EXPECT_FALSE(fileExists(folder.file("default.bak")));
    // With no name there is nowhere to write, and the save must say so with an Error.
    gsf->setFileName("");
    EXPECT_THROW(saveWithBackup(*gsf), Error);
}

// A write that fails half-way (the file size limit) leaves the project file and the old backup.
TEST(ProjectFiles, AFailingWriteLeavesFileAndBackupIntact) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 2);
    folder.write("survey.bak", "an old backup");
    // The bytes are kept, not just the row count, so even a partial overwrite would show.
    const std::string before = folder.read("survey.gsf");
    auto big = test::makeFullProject(CoreProfile::Main, 400, 1024);
    big->setFileName(file);
    {
        // The old size plus 4096 bytes lets the larger project start writing and then run out of
        // room. The block ends before the checks so that they run without the limit.
        FileSizeLimit limit(before.size() + 4096);
        EXPECT_THROW(saveWithBackup(*big), Error);
    }
    EXPECT_EQ(folder.read("survey.gsf"), before);
    EXPECT_EQ(folder.read("survey.bak"), "an old backup");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

// Cancels its token at the first fraction it is given above 0, for a stop half way.
class StoppingProgress final : public RecordingProgress {
public:
    // Handed to the save or load together with this object, so that the progress report itself
    // triggers the stop.
    CancelToken token;

protected:
    // The base class records the fraction before the token is cancelled, so the list is not empty
    // after a stop. A report of 0 is passed over because no work is done by then. Cancelling only
    // marks the token; the exception comes from the operation that was given it.
    void onFraction(double fraction) override {
        RecordingProgress::onFraction(fraction);
        if (fraction > 0) token.cancel();
    }
};

// The save and the load report the share done, and a stop half way ends them with Cancelled
// (not an error of the file): the file, its backup and the loading project are as they were.
TEST(ProjectFiles, AStoppedSaveOrLoadLeavesEverythingAsItWas) {
    TempFolder folder;
    const std::string file = folder.file("survey.gsf");
    savedProject(file, 2);
    folder.write("survey.bak", "an old backup");
    const std::string before = folder.read("survey.gsf");
    auto big = test::makeFullProject(CoreProfile::Main, 2000, 1024);
    big->setFileName(file);
    StoppingProgress stopping;
    EXPECT_THROW(saveWithBackup(*big, stopping, stopping.token), Cancelled);
    EXPECT_FALSE(stopping.fractions().empty());
    EXPECT_EQ(folder.read("survey.gsf"), before);
    EXPECT_EQ(folder.read("survey.bak"), "an old backup");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 2);

    RecordingProgress saving;
    // The same project is saved again, which shows that the stop left it usable. This time the old
    // text in survey.bak gives way to the exact bytes of the two-row file.
    saveWithBackup(*big, saving, CancelToken::none());
    const std::vector<double> saved = saving.fractions();
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
    EXPECT_EQ(saved.back(), 1.0);
    EXPECT_EQ(folder.read("survey.bak"), before);

    TGSF loading;
    StoppingProgress stopLoad;
    EXPECT_THROW(loading.LoadFromFile(file, stopLoad, stopLoad.token), Cancelled);
    EXPECT_FALSE(stopLoad.fractions().empty());
    EXPECT_EQ(loading.rows(), 0);
    EXPECT_TRUE(loading.fileName().empty());
    RecordingProgress reading;
    // Loads into the very object whose first load was stopped, so nothing from that attempt may
    // get in the way.
    loading.LoadFromFile(file, reading, CancelToken::none());
    EXPECT_EQ(loading.rows(), 2000);
    EXPECT_FALSE(reading.fractions().empty());
}

TEST(ProjectFiles, SaveAsKeepsTheOldNameWhenTheWriteFails) {
    TempFolder folder;
    auto gsf = savedProject(folder.file("a.gsf"), 2);
    // The folder "missing" does not exist, so the write fails. The project must keep the name
    // a.gsf, or its next plain save would go to a file that was never written.
    EXPECT_THROW(saveProjectAs(*gsf, folder.file("missing/b.gsf")), Error);
    EXPECT_EQ(gsf->fileName(), folder.file("a.gsf"));
    saveProjectAs(*gsf, folder.file("b.gsf"));
    EXPECT_EQ(gsf->fileName(), folder.file("b.gsf"));
    EXPECT_EQ(rowsInFile(folder.file("b.gsf")), 2);
}

TEST(ProjectFiles, EnergySpectrumLinesCoverZeroTo2990) {
    const TStringList lines = energySpectrumLines(test::rampSpectrum(0.5f, 0.25f));
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines[0], "0,0.50000");
    EXPECT_EQ(lines[1], "10,0.75000");
    EXPECT_EQ(lines[299], "2990,75.25000");
}

TEST(ProjectFiles, AllEnergySpectraGiveOneLineOf301FieldsPerRecord) {
    TempFolder folder;
    auto gsf = test::makeFullProject(CoreProfile::Main, 7);
    RecordingProgress progress;
    exportAllEnergySpectra(*gsf, folder.file("all.csv"), progress, CancelToken::none());
    const TStringList lines = textToList(folder.read("all.csv"));
    ASSERT_EQ(lines.size(), 7u);
    for (const std::string& line : lines) EXPECT_EQ(commaTextToList(line).size(), 301u);
    EXPECT_EQ(commaTextToList(lines[0])[0], "45292.500000");
    const TEnergySpectrum first = gsf->gammaTools().Stabilize(gsf->spectrum(0), 1.0f);
    // Field 0 comes before the 300 spectrum values, so value 100 stands in field 101. It is worked
    // out here separately, with the record stabilized and then rounded to two decimals.
    EXPECT_EQ(commaTextToList(lines[0])[101], floatToStrF(first[100], 2));
    EXPECT_TRUE(progress.isDone());

    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(exportAllEnergySpectra(*gsf, folder.file("all.csv"), progress, cancel), Cancelled);
    // The token was cancelled before the export began, and the seven lines of the earlier export
    // must survive that.
    EXPECT_EQ(textToList(folder.read("all.csv")).size(), 7u);
}

TEST(ProjectFiles, BackgroundLineValues) {
    struct Case {
        const char* line;
        bool ok;
        float value;
    };
    // A lone number is the value itself; after a comma, semicolon or tab, the second field is.
    // "10," is refused and does not fall back to the 10.
    const Case cases[] = {
        {"12.5", true, 12.5f},  {"10,12.5", true, 12.5f}, {"10;1E-3", true, 0.001f},
        {"1e-3", true, 0.001f}, {"-2.5 ", true, -2.5f},   {"20\t7", true, 7.0f},
        {"abc", false, 0},      {"", false, 0},           {"10,", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a call that reports success without setting the value fails the
        // comparison.
        float v = -99;
        EXPECT_EQ(backgroundLineValue(c.line, v), c.ok) << c.line;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.line;
        }
    }
}

TEST(ProjectFiles, BackgroundFilesNeed300ReadableLines) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(10 * i) + "," + std::to_string(i) + ".5\r\n";
    const TEnergySpectrum s = readBackgroundSpectrum(folder.write("bg.txt", text));
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[299], 299.5f);

    // Cuts at the start of the last line, which leaves 299 complete lines, one too few.
    std::string short299 = text.substr(0, text.rfind("2990,"));
    EXPECT_THROW(readBackgroundSpectrum(folder.write("short.txt", short299)), Error);
    std::string broken = text;
    // "20,2.5" is the entry for i = 2 and so the third line; the message counts lines from 1.
    broken.replace(broken.find("20,2.5"), 6, "20,x");
    try {
        readBackgroundSpectrum(folder.write("broken.txt", broken));
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("broken.txt"), std::string::npos) << e.what();
    }
}

TEST(ProjectFiles, DefaultProjectNamesNeverPointAtAnExistingFile) {
    TempFolder folder;
    EXPECT_EQ(freshDefaultProjectName(folder.path()), folder.file("default.gsf"));
    folder.write("default.gsf", "x");
    folder.write("default (2).gsf", "x");
    // With the plain name and (2) taken, the next free number is 3. The contents "x" are no
    // project, so it is the existence of a file that counts.
    EXPECT_EQ(freshDefaultProjectName(folder.path()), folder.file("default (3).gsf"));
}

TEST(ProjectFiles, RecordNumbersGoIntoTheColumnOfThatName) {
    auto gsf = std::make_unique<TGSF>();
    // The column is spelled in lower case here, while the program's own header is "Spectrum No",
    // so the match must ignore case. The values 100 to 103 are overwritten with 0 to 3, and no
    // fourth column appears.
    gsf->Initialize({"Time", "spectrum no", "Total"}, 4);
    gsf->getSpectra().InitSpectra(512, 4);
    for (int r = 0; r < 4; ++r) gsf->setValue(1, r, 100 + r);
    numberRecords(*gsf);
    EXPECT_EQ(gsf->cols(), 3);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(gsf->value(1, r), r);

    auto fresh = std::make_unique<TGSF>();
    fresh->Initialize({"Time"}, 3);
    fresh->getSpectra().InitSpectra(512, 3);
    TempFolder folder;
    folder.write("default.gsf", "x");
    prepareImportedProject(*fresh, false, false, folder.path());
    // Without such a column, one is inserted at the front and Time moves to column 1. The output
    // headers must follow, and the name skips the default.gsf already in the folder.
    EXPECT_EQ(fresh->getHeaders(), (TStringList{"Spectrum No", "Time"}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(fresh->value(0, r), r);
    EXPECT_EQ(fresh->getOutput().getHeaders().front(), "Spectrum No");
    EXPECT_EQ(fresh->fileName(), folder.file("default (2).gsf"));
}

TEST(ProjectFiles, CalibrationFilesAreCopiedIntoTheCalibrationFolderWithoutReplacingOthers) {
    TempFolder source, target;
    const std::string ncf = source.write("det.ncf", "calibration");
    UploadResult result = importCalibrationFile(ncf, target.path());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Calibration file succesfully uploaded");
    EXPECT_EQ(target.read("det.ncf"), "calibration");
    EXPECT_EQ(source.read("det.ncf"), "calibration");
    // The file itself, chosen inside the calibration folder: nothing to do.
    EXPECT_TRUE(importCalibrationFile(target.file("det.ncf"), target.path()).ok);
    // Same name but different contents: the import must refuse and leave the copy in the
    // calibration folder untouched.
    source.write("det.ncf", "another calibration");
    result = importCalibrationFile(ncf, target.path());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("exists already"), std::string::npos);
    EXPECT_EQ(target.read("det.ncf"), "calibration");
    // A missing source comes back as a result that is not ok, not as an exception.
    EXPECT_FALSE(importCalibrationFile(source.file("missing.ncf"), target.path()).ok);
}

}  // namespace
}  // namespace velkor
