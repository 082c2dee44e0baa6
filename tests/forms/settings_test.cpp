/*
 * Checks how settings travel between TSettings, the program's ini file and the settings file
 * beside a project. The fixture points the environment at a temporary folder, so the tests read
 * and write real files without touching the user's own. Program settings go through
 * readProgramSettings and writeProgramSettings, window settings through callbacks given to
 * loadSettings and saveSettings. The cipher key, the support address and the message services
 * belong to the whole process, so whoever changes them puts them back.
 */
#include "forms/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "base/environment.h"
#include "base/error.h"
#include "base/ini_file.h"
#include "base/text_codec.h"
#include "base/ui_services.h"
#include "base/support/scoped_env.h"
#include "base/support/temp_folder.h"
#include "core/project/gsf_project.h"
#include "core/support/survey_project.h"

using namespace velkor;
using velkor::test::ScopedEnv;
using velkor::test::TempFolder;

namespace {

// The program's data folders inside a temporary folder.
class SettingsFiles : public ::testing::Test {
protected:
    // Both variables must be set before a test makes its TSettings. LOCALAPPDATA leads to the
    // program file, HOMEPATH to the folder used when no calibration folder is available.
    SettingsFiles() { env_.set("LOCALAPPDATA", tmp_.file("local")).set("HOMEPATH", tmp_.file("home")); }
    std::string programFile() const { return tmp_.file("local/Velkor/Velkor.velini"); }
    std::string writeProgramFile(std::string_view text) const { return tmp_.write("local/Velkor/Velkor.velini", text); }
    std::string readProgramFile() const { return tmp_.read("local/Velkor/Velkor.velini"); }

    TempFolder tmp_;
    // Declared after tmp_, so it is destroyed first, while the folder still exists.
    ScopedEnv env_;
};

// Every key of section "Settings" in its order with a value other than its default.
constexpr const char* kAllKeysChanged =
    "[Settings]\r\n"
    "CB_ShowHints.Checked=1\r\n"
    "checkbox_asPPM.Checked=1\r\n"
    "CB_ShowPlotUpdate.Checked=1\r\n"
    "CB_DisplayRelErrors.Checked=1\r\n"
    "CB_Autoplot.Checked=0\r\n"
    "CB_ShowScripterWarning.Checked=1\r\n"
    "CB_asOxides.Checked=1\r\n"
    "Edit_DbCsI.Text=c.nss\r\n"
    "Edit_DbNaI.Text=n.nss\r\n"
    "Diredit_NCF.Text=/data/ncf\r\n"
    "CB_SlopeLog.Checked=1\r\n"
    "Edit_LLD.Value=12\r\n"
    "Edit_ULD.Value=250\r\n";

// The same values as kAllKeysChanged, and the two must change together. A new setting also has to
// be added to the file text that the first-start test expects.
TSettingsValues allKeysChangedValues() {
    TSettingsValues v;
    v.ShowHints = v.asPPM = v.ShowPlotUpdate = v.DisplayRelErrors = v.ShowScripterWarning = v.asOxides = true;
    v.Autoplot = false;
    v.DbCsI = "c.nss";
    v.DbNaI = "n.nss";
    v.NCFfolder = "/data/ncf";
    v.SlopeLog = true;
    v.LLD = 12;
    v.ULD = 250;
    return v;
}

// A window's settings as a dialog of the program keeps them: read with the held value as default.
struct WindowSettings {
    int combo = 0;
    bool box = false;
    void loadIni(TIniFile& ini) {
        // The held value is the default, so a key missing from the file leaves the field as it
        // was.
        combo = ini.ReadInteger("Form_Test", "Combo_X.ItemIndex", combo);
        box = ini.ReadBool("Form_Test", "CB_Box.Checked", box);
    }
    void saveIni(TIniFile& ini) const {
        ini.WriteInteger("Form_Test", "Combo_X.ItemIndex", combo);
        ini.WriteBool("Form_Test", "CB_Box.Checked", box);
    }
};

}  // namespace

TEST_F(SettingsFiles, FirstStartGivesTheDesignedValuesAndClosingWritesAllKeys) {
    TSettings settings;
    settings.readProgramSettings();
    EXPECT_EQ(settings.values(), TSettingsValues{});
    EXPECT_FALSE(std::filesystem::exists(programFile())) << "reading creates no file";
    EXPECT_EQ(settings.programOptions().developerLanGroup, "QUIVAR");

    settings.writeProgramSettings();
    // Comparing the whole text fixes the order of the keys, the CR LF line ends and the default
    // values at once.
    EXPECT_EQ(readProgramFile(),
              "[Settings]\r\n"
              "CB_ShowHints.Checked=0\r\n"
              "checkbox_asPPM.Checked=0\r\n"
              "CB_ShowPlotUpdate.Checked=0\r\n"
              "CB_DisplayRelErrors.Checked=0\r\n"
              "CB_Autoplot.Checked=1\r\n"
              "CB_ShowScripterWarning.Checked=0\r\n"
              "CB_asOxides.Checked=0\r\n"
              "Edit_DbCsI.Text=4x4x16_CsI.nss\r\n"
              "Edit_DbNaI.Text=4x4x16_NaI.nss\r\n"
              "Diredit_NCF.Text=\r\n"
              "CB_SlopeLog.Checked=0\r\n"
              "Edit_LLD.Value=10\r\n"
              "Edit_ULD.Value=30\r\n");
}

TEST_F(SettingsFiles, EveryKeyIsReadAndWrittenBackUnchanged) {
    writeProgramFile(kAllKeysChanged);
    TSettings settings;
    settings.readProgramSettings();
    // Since each value differs from its default, a key that was not read would show here.
    EXPECT_EQ(settings.values(), allKeysChangedValues());
    settings.writeProgramSettings();
    EXPECT_EQ(readProgramFile(), kAllKeysChanged);
}

TEST_F(SettingsFiles, MissingOrInvalidKeysKeepTheValueHeld) {
    TSettings settings;
    TSettingsValues held = allKeysChangedValues();
    settings.setValues(held);
    // Keys matched without regard to case; an unreadable number keeps what was there.
    writeProgramFile("[settings]\r\ncb_autoplot.checked=1\r\nEdit_LLD.Value=ten\r\nEdit_ULD.Value=\r\n");
    settings.readProgramSettings();
    // Of the three lines only the Autoplot one holds a usable value. "ten" and the empty text
    // leave the held limits 12 and 250 in place, and keys absent from the file keep theirs too.
    held.Autoplot = true;
    EXPECT_EQ(settings.values(), held);
}

TEST_F(SettingsFiles, ReadValuesFollowTheUnitAndChannelRules) {
    struct Case {
        const char* text;
        bool ppm, oxides;
        int lld, uld;
    };
    // Oxides count only together with ppm, and any number but 0 reads as true. The limits are held
    // within 5 to 299, so 4 becomes 5, 300 becomes 299 and -7 becomes 5; $10 is hexadecimal for
    // 16. Each limit is bounded by itself: the last case ends with 16 above 5.
    const Case cases[] = {
        {"checkbox_asPPM.Checked=0\r\nCB_asOxides.Checked=1\r\n", false, false, 10, 30},
        {"checkbox_asPPM.Checked=-1\r\nCB_asOxides.Checked=2\r\n", true, true, 10, 30},
        {"Edit_LLD.Value=4\r\nEdit_ULD.Value=300\r\n", false, false, 5, 299},
        {"Edit_LLD.Value=$10\r\nEdit_ULD.Value=-7\r\n", false, false, 16, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeProgramFile(std::string("[Settings]\r\n") + c.text);
        TSettings settings;
        settings.readProgramSettings();
        EXPECT_EQ(settings.asPPM(), c.ppm);
        EXPECT_EQ(settings.asOxides(), c.oxides);
        int lld = 0, uld = 0;
        // Starts as true so that the false expected below proves the call wrote it.
        bool log = true;
        settings.getSlopeSettings(lld, uld, log);
        EXPECT_EQ(lld, c.lld);
        EXPECT_EQ(uld, c.uld);
        EXPECT_FALSE(log);
    }
    // Oxides on with ppm off go back to the file as off.
    writeProgramFile("[Settings]\r\ncheckbox_asPPM.Checked=0\r\nCB_asOxides.Checked=1\r\n");
    TSettings settings;
    settings.readProgramSettings();
    settings.writeProgramSettings();
    EXPECT_NE(readProgramFile().find("CB_asOxides.Checked=0\r\n"), std::string::npos);
}

TEST_F(SettingsFiles, UnitsText) {
    struct Case {
        bool ppm, oxides;
        const char* text;
    };
    // The last case has oxides without ppm and must read as plain Bq/kg, so the rule holds for
    // values set directly as well as for those from a file.
    for (const Case& c : {Case{false, false, "Data in Bq/kg"}, Case{true, false, "Data in ppm"},
                          Case{true, true, "Data in ppm O"}, Case{false, true, "Data in Bq/kg"}}) {
        TSettings settings;
        TSettingsValues v;
        v.asPPM = c.ppm;
        v.asOxides = c.oxides;
        settings.setValues(v);
        EXPECT_EQ(settings.getUnitsAsString(), c.text);
    }
}

// Shows the user's messages to the test while it lives.
class RecordedMessages {
public:
    RecordedMessages() : previous_(installUiServices(ui_)) {}
    ~RecordedMessages() { installUiServices(previous_); }
    const std::vector<ScriptedUiServices::Message>& messages() const { return ui_->messages; }

private:
    // Must stay declared before previous_: members are initialised in this order, and the
    // initialiser of previous_ already installs ui_.
    std::shared_ptr<ScriptedUiServices> ui_ = std::make_shared<ScriptedUiServices>();
    std::shared_ptr<UiServices> previous_;
};

TEST_F(SettingsFiles, AnUnreadableFileGivesTheDefaultsAndIsNeverOverwritten) {
    // A folder in the file's place cannot be read by anyone, root included.
    std::filesystem::create_directories(programFile());
    const RecordedMessages shown;
    TSettings settings;
    settings.readProgramSettings();
    EXPECT_EQ(settings.values(), TSettingsValues{});
    // Written twice, so that the single message expected below also covers repeated attempts.
    settings.writeProgramSettings();
    settings.writeProgramSettings();
    EXPECT_TRUE(std::filesystem::is_directory(programFile()));
    // Told once, naming the file.
    ASSERT_EQ(shown.messages().size(), 1u);
    EXPECT_EQ(shown.messages()[0].kind, "error");
    EXPECT_NE(shown.messages()[0].text.find(programFile()), std::string::npos) << shown.messages()[0].text;
}

TEST_F(SettingsFiles, ABinaryFileBesideAProjectIsLeftAsItIs) {
    const RecordedMessages shown;
    auto gsf = test::makeFullProject(CoreProfile::Main, 2);
    // The project's file name decides which settings file is used, here survey.settings in the
    // same folder.
    gsf->setFileName(tmp_.file("survey.gsf"));
    std::string binary(1 << 20, '\0');
    // A fixed formula gives varied bytes that are the same on every run, so the comparison after
    // the saves is exact.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 131) >> 2);
    tmp_.write("survey.settings", binary);
    TSettings settings;
    settings.setGSF(gsf.get());
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        settings.saveSettings(
            [&](TIniFile& ini) {
                ++calls;
                ini.WriteInteger("Form_Test", "Edit_A.Value", 1);
            },
            true);
    }
    // The callback is not run at all when the file cannot be taken as settings, so a window never
    // writes into a file that would then be dropped.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tmp_.read("survey.settings"), binary);
    // Three saves, one message.
    ASSERT_EQ(shown.messages().size(), 1u);
    EXPECT_NE(shown.messages()[0].text.find(tmp_.file("survey.settings")), std::string::npos);
}

TEST_F(SettingsFiles, AUnicodeProgramFileKeepsEveryKey) {
    // FF FE is the byte order mark of little-endian UTF-16. The additional section belongs to no
    // program setting and shows whether foreign content survives the rewrite.
    const std::string utf16 = "\xFF\xFE" + utf8ToUtf16le(std::string(kAllKeysChanged) + "[Form_X]\r\nk=v\r\n");
    writeProgramFile(utf16);
    TSettings settings;
    settings.readProgramSettings();
    EXPECT_EQ(settings.values(), allKeysChangedValues());
    TSettingsValues v = settings.values();
    v.LLD = 13;
    settings.setValues(v);
    settings.writeProgramSettings();
    // Read through a new TIniFile, so the values come from the disk and not from what TSettings
    // holds.
    TIniFile ini(programFile());
    EXPECT_EQ(ini.ReadInteger("Settings", "Edit_LLD.Value", 0), 13);
    EXPECT_EQ(ini.ReadInteger("Settings", "Edit_ULD.Value", 0), 250);
    EXPECT_EQ(ini.ReadString("Form_X", "k", ""), "v");
    // The rewritten file stays in UTF-16 instead of turning into a single-byte text.
    EXPECT_TRUE(readProgramFile().starts_with("\xFF\xFE"));
}

TEST_F(SettingsFiles, ACallbackThatRaisesReleasesTheFileAndKeepsWhatItWrote) {
    TSettings settings;
    // The exception has to reach the caller, but the line written before it must still be saved.
    EXPECT_THROW(settings.saveSettings(
                     [](TIniFile& ini) {
                         ini.WriteString("Form_Test", "Edit_A.Text", "kept");
                         throw std::runtime_error("writer failed");
                     },
                     false),
                 std::runtime_error);
    EXPECT_EQ(readProgramFile(), "[Form_Test]\r\nEdit_A.Text=kept\r\n");
    // A second write succeeds only if the failed call let go of the file. Its section is added
    // beside the one already there.
    settings.writeProgramSettings();
    EXPECT_NE(readProgramFile().find("[Settings]\r\nCB_ShowHints.Checked=0"), std::string::npos);
}

TEST_F(SettingsFiles, ProjectRequestsUseTheFileBesideTheBoundProject) {
    TSettings settings;
    int calls = 0;
    // Counts its runs, so a count of 0 shows that a request was passed over without opening a file
    // for the callback.
    const TFormSettings counting = [&calls](TIniFile&) { ++calls; };
    settings.saveSettings(counting, true);
    settings.loadSettings(counting, true);
    EXPECT_EQ(calls, 0) << "no project bound";

    TGSF unnamed;
    settings.setGSF(&unnamed);
    settings.saveSettings(counting, true);
    EXPECT_EQ(calls, 0) << "a project without a file name has no settings file";

    const std::string folder = tmp_.file("survey");
    std::filesystem::create_directories(folder);
    TGSF run1;
    // SaveAs gives the project its file name, and with it a settings file: run1.gsf leads to
    // run1.settings.
    run1.SaveAs(folder + "/run1.gsf");
    settings.setGSF(&run1);
    const WindowSettings window{3, true};
    settings.saveSettings([&window](TIniFile& ini) { window.saveIni(ini); }, true);
    EXPECT_EQ(tmp_.read("survey/run1.settings"), "[Form_Test]\r\nCombo_X.ItemIndex=3\r\nCB_Box.Checked=1\r\n");

    // With the project unbound the load does nothing, and combo keeps the 7 it started with.
    settings.setGSF(nullptr);
    WindowSettings unchanged{7, false};
    settings.loadSettings([&unchanged](TIniFile& ini) { unchanged.loadIni(ini); }, true);
    EXPECT_EQ(unchanged.combo, 7);
    // A request for project settings must not fall back to the program file, even with no project
    // bound.
    EXPECT_FALSE(std::filesystem::exists(programFile()));
}

TEST_F(SettingsFiles, AKeyMissingFromTheNextProjectKeepsThePreviousProjectsValue) {
    const std::string first =
        tmp_.write("a/first.settings", "[Form_Test]\r\nCombo_X.ItemIndex=4\r\nCB_Box.Checked=1\r\n");
    tmp_.write("b/second", "");
    tmp_.write("b/second.settings", "[Form_Test]\r\nCB_Box.Checked=0\r\n");
    TGSF a, b;
    // The extension is recognised in capitals too, so first.GSF finds first.settings.
    a.SaveAs(tmp_.file("a/first.GSF"));
    b.SaveAs(tmp_.file("b/second"));  // no extension: ".settings" appended
    TSettings settings;
    WindowSettings window;
    const TFormSettings reader = [&window](TIniFile& ini) { window.loadIni(ini); };
    settings.setGSF(&a);
    settings.loadSettings(reader, true);
    EXPECT_EQ(window.combo, 4);
    EXPECT_TRUE(window.box);
    settings.setGSF(&b);
    settings.loadSettings(reader, true);
    // The second file has no Combo_X key. loadIni passes the held 4 as default, so the value of
    // the first project carries over, while the box follows the file.
    EXPECT_EQ(window.combo, 4);
    EXPECT_FALSE(window.box);
    EXPECT_EQ(TSettings::projectSettingsFileName("/x/run1.gsf"), "/x/run1.settings");
    // The dot in the folder name is not taken for an extension: the ending is appended to run1 and
    // /x.y stays whole.
    EXPECT_EQ(TSettings::projectSettingsFileName("/x.y/run1"), "/x.y/run1.settings");
}

TEST_F(SettingsFiles, CalibrationFolderFallsBackToTheProjectsFolderWithoutWriting) {
    const std::string existing = tmp_.file("ncf");
    std::filesystem::create_directories(existing);
    TSettings settings;
    settings.setNCFpath(existing);
    // setNCFpath writes the file at once, without a call of writeProgramSettings.
    EXPECT_NE(readProgramFile().find("Diredit_NCF.Text=" + existing + "\r\n"), std::string::npos);
    EXPECT_NE(readProgramFile().find("Edit_ULD.Value=30\r\n"), std::string::npos) << "the whole section";
    EXPECT_EQ(settings.getNCFpath(), existing);

    std::filesystem::remove(existing);
    const std::string before = readProgramFile();
    // The configured folder is gone, so the default below HOMEPATH is returned, with its closing
    // slash.
    EXPECT_EQ(settings.getNCFpath(), tmp_.file("home/Velkor Projects/"));
    EXPECT_EQ(settings.values().NCFfolder, tmp_.file("home/Velkor Projects/"));
    // The held value has changed, but the file keeps the configured folder, so a drive that is
    // missing for a while does not cost the user the setting.
    EXPECT_EQ(readProgramFile(), before);
}

TEST_F(SettingsFiles, DeveloperPageFollowsTheLanGroupInAnyCase) {
    struct Case {
        const char* configured;  // nullptr: the built-in name
        const char* lanGroup;
        bool developer;
    };
    const Case cases[] = {
        {nullptr, "QUIVAR", true}, {nullptr, "quivar", true}, {nullptr, "Admin", false},
        {nullptr, "", false},      {"admin", "ADMIN", true},  {"admin", "QUIVAR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configured ? c.configured : "-") + " / " + c.lanGroup);
        // Without a configured name the file is empty, which leaves the built-in group in force.
        writeProgramFile(c.configured ? std::string("[Program]\r\nDeveloperLanGroup=") + c.configured + "\r\n" : "");
        // The constructor takes a function that supplies the LAN group, so the result does not
        // depend on the machine running the test.
        TSettings settings([&c] { return std::string(c.lanGroup); });
        settings.readProgramSettings();
        EXPECT_EQ(settings.isDeveloperWorkstation(), c.developer);
    }
}

TEST_F(SettingsFiles, ProgramSectionSetsTheCipherAndSupportAddress) {
    const TCipherKey builtIn;
    const std::string builtInAddress = supportEmailAddress();
    std::string table = std::string(builtIn.codeTable());
    // Swapping two characters gives a table that differs from the built-in one yet still holds 64
    // different characters, so it is accepted.
    std::swap(table[0], table[1]);
    writeProgramFile(
        "[Program]\r\nSupportEmail=help@example.org\r\nCipherStartKey=$1234\r\nCipherMultiplier=77\r\n"
        "CipherCodeTable=" +
        table + "\r\n");
    TSettings settings;
    settings.readProgramSettings();
    settings.applyProgramOptions();
    const TCipherKey applied = calibrationCipherKey();
    // The file names no addend, so the built-in one stays; $1234 is read as hexadecimal.
    EXPECT_EQ(applied, TCipherKey(0x1234, 77, builtIn.addend(), table));
    EXPECT_EQ(supportEmailAddress(), "help@example.org");
    // Both values are process-wide. Putting them back here keeps other tests unaffected and gives
    // the refusal below a known state to compare with.
    setCalibrationCipherKey(builtIn);
    setSupportEmailAddress(builtInAddress);

    // The section is never written by the program.
    settings.writeProgramSettings();
    EXPECT_NE(readProgramFile().find("CipherStartKey=$1234"), std::string::npos);

    // 70000 does not fit the 16-bit range, which ends at 65535.
    writeProgramFile("[Program]\r\nCipherAddend=70000\r\n");
    TSettings invalid;
    invalid.readProgramSettings();
    try {
        invalid.applyProgramOptions();
        FAIL() << "an invalid cipher value was taken";
    } catch (const Error& e) {
        // The message has to name both the file and the value, so that the user can find the line
        // to correct.
        EXPECT_NE(std::string(e.what()).find(programFile()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Addend"), std::string::npos) << e.what();
    }
    // A refused value leaves the key and the address in use as they were.
    EXPECT_EQ(calibrationCipherKey(), builtIn);
    EXPECT_EQ(supportEmailAddress(), builtInAddress);
}

TEST_F(SettingsFiles, UnitChangesConvertTheStoredConcentrationsOnce) {
    auto gsf = velkor::test::makeFullProject();
    // The project's own columns come first in these tables, so the index equal to their number is
    // the first fit result. With the four headers of makeFullProject that is column 4, and row 1
    // holds 10 + 0.5 * 4 = 12.
    const int col = gsf->cols();
    const double bq = gsf->getOutput().value(col, 1);
    // Table 0 is the batch table, whose cells were all filled with 7.5.
    const double bqEx = gsf->getOutputEX(0)->value(col, 0);
    TSettings settings;
    EXPECT_FALSE(settings.applyConcUnits(*gsf)) << "Bq/kg already";

    TSettingsValues ppm;
    ppm.asPPM = true;
    settings.setValues(ppm);
    EXPECT_TRUE(settings.applyConcUnits(*gsf));
    EXPECT_TRUE(gsf->asPPM());
    const double converted = gsf->getOutput().value(col, 1);
    EXPECT_NE(converted, bq);
    EXPECT_NE(gsf->getOutputEX(0)->value(col, 0), bqEx);
    // The second call finds the project in ppm already and must return false; converting again
    // would apply the factor twice.
    EXPECT_FALSE(settings.applyConcUnits(*gsf));
    EXPECT_EQ(gsf->getOutput().value(col, 1), converted);

    settings.setValues(TSettingsValues{});
    EXPECT_TRUE(settings.applyConcUnits(*gsf));
    // Converting there and back loses a little to rounding, so a relative difference of 1e-4 is
    // allowed: 0.0012 on a value of 12.
    EXPECT_NEAR(gsf->getOutput().value(col, 1), bq, 1e-4 * std::abs(bq));
    EXPECT_NEAR(gsf->getOutputEX(0)->value(col, 0), bqEx, 1e-4 * std::abs(bqEx));
}
