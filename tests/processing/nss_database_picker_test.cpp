// The standard-spectra database picker: which files it offers and opens, the texts its users show,
// the caesium choice, broadening to the project's resolution and its settings section.

#include "processing/nss_database_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ini_file.h"
#include "tests/base/support/temp_folder.h"

using namespace velkor;

namespace {

// Two resolutions that differ in their first two values, so isbroadened can tell which of them a
// loaded histogram was broadened to.
const TResolution kNarrow{0.5f, 1.25f, 0.001f};
const TResolution kWide{1.5f, 3.0f, 0.001f};

// A database of potassium at two heights, with caesium when asked.
void writeDatabase(const std::string& path, bool withCaesium) {
    TNSS nss;
    // Each histogram holds just two filled channels, 146 and 150, and zeros elsewhere. The 1.0 in
    // channel 146 is the value ReloadingBroadensToTheNewResolution looks for in the unbroadened
    // copy, so change both together.
    const auto add = [&](int code, float height) {
        auto h = std::make_unique<THistogram>();
        h->nuclideCode = code, h->height = height;
        TEnergySpectrum v{};
        v[146] = 1.0f, v[150] = 0.5f;
        h->setHistogram(v);
        nss.addHistogram(std::move(h));
    };
    add(19040, 0), add(19040, 1);
    if (withCaesium) add(NssDatabasePicker::kCaesium137, 0);
    nss.saveToFile(path);
}

// The pickers from picker() know only the data folder. The outside folder holds a valid database
// with caesium, so a refusal to open it comes from where it lies and not from what it contains.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeDatabase(data.file("plain.nss"), false);
        writeDatabase(data.file("caesium.nss"), true);
        writeDatabase(outside.file("outside.nss"), true);
        data.write("notes.txt", "not a database");
        // A directory whose name ends like a database: the extension alone must not get an entry
        // listed or opened.
        std::filesystem::create_directories(data.file("folder.nss"));
    }
    // Gives a new picker on each call, so the cases of a table share no chosen file, box state or
    // loaded database.
    NssDatabasePicker picker() const { return NssDatabasePicker(data.path()); }

    test::TempFolder data, outside;
};

TEST_F(PickerTest, OffersTheNssFilesOfItsFolderSortedByName) {
    // The exact list also shows that notes.txt and the directory folder.nss are left out.
    EXPECT_EQ(picker().listDatabases(), (TStringList{"caesium.nss", "plain.nss"}));
}

// The program's folder and the user's data folder: the databases of both, a name in both opened
// from the first; a folder with none of its own adds nothing.
TEST_F(PickerTest, OffersTheDatabasesOfTheProgramsAndTheUsersFolder) {
    test::TempFolder user, empty;
    writeDatabase(user.file("mine.nss"), true);
    // This copy has caesium while the one of the same name in the data folder has none, so the
    // hidden caesium box below shows which of the two was read.
    writeDatabase(user.file("plain.nss"), true);
    NssDatabasePicker p(std::vector<std::string>{data.path(), user.path(), empty.path(), ""});
    // Of the four entries only the empty string is dropped; a folder without databases still
    // counts.
    EXPECT_EQ(p.folders().size(), 3u);
    EXPECT_EQ(p.listDatabases(), (TStringList{"caesium.nss", "mine.nss", "plain.nss"}));
    p.setFileName("mine.nss");
    ASSERT_TRUE(p.load(kNarrow));
    EXPECT_EQ(p.getNSSName(), user.file("mine.nss"));
    EXPECT_TRUE(p.includeCsVisible());
    p.setFileName("plain.nss");
    ASSERT_TRUE(p.load(kNarrow));
    EXPECT_EQ(p.getNSSName(), data.file("plain.nss"));
    EXPECT_FALSE(p.includeCsVisible());
    // The file exists, but in neither folder of this picker. The load returns false, and the
    // warning names the user's folder too, not just the first one searched.
    p.setFileName("outside.nss");
    EXPECT_FALSE(p.load(kNarrow));
    EXPECT_NE(p.warning().find(user.path()), std::string::npos) << p.warning();

    // The default picker looks into the user's data folder as well.
    EXPECT_NE(NssDatabasePicker::userFolder(), "");
    const NssDatabasePicker standard;
    EXPECT_EQ(standard.folders().back(), NssDatabasePicker::userFolder());
}

TEST_F(PickerTest, WithNothingToOfferItSaysWhereToPutADatabaseAndHowToMakeOne) {
    test::TempFolder program, user;
    const NssDatabasePicker p(std::vector<std::string>{program.path(), user.path()});
    EXPECT_TRUE(p.listDatabases().empty());
    const std::string text = p.emptyListText();
    for (const std::string& part : {program.path(), user.path(), std::string("CSV2NSS"), std::string(".nss")})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

TEST_F(PickerTest, WithoutAChosenFileThereIsNoDatabase) {
    NssDatabasePicker p = picker();
    // The name a picker starts with stands for no choice: load returns false without a warning,
    // whereas a chosen name that cannot be found sets one.
    EXPECT_EQ(p.fileName(), "Edit_nssFilename");
    EXPECT_FALSE(p.load(kNarrow));
    EXPECT_EQ(p.warning(), "");
    EXPECT_EQ(p.getNSS(), nullptr);
    EXPECT_EQ(p.getNSSName(), "no elevation database selected yet");
    EXPECT_EQ(p.getNSSInfo(), "no elevation database selected yet");
    EXPECT_FALSE(p.IncludeCs());
    EXPECT_EQ(p.getNSSunbroadened(), nullptr);
}

// Names from a settings file or the user never leave the folder.
TEST_F(PickerTest, OpensOnlyDatabasesListedInItsFolder) {
    struct Case {
        std::string name;
        bool loads;
    } cases[] = {
        {"plain.nss", true},
        {"sub/plain.nss", true},  // reduced to its base name in the folder
        {"../" + std::filesystem::path(outside.path()).filename().string() + "/outside.nss", false},
        {outside.file("outside.nss"), false},
        {"notes.txt", false},
        {"folder.nss", false},
        {"missing.nss", false},
    };
    // The paths to outside.nss fail although the file is there and valid, since the data folder
    // lists no database of that name. The three results must agree: a refused name gives false, no
    // database and a warning.
    for (const Case& c : cases) {
        NssDatabasePicker p = picker();
        p.setFileName(c.name);
        EXPECT_EQ(p.load(kNarrow), c.loads) << c.name;
        EXPECT_EQ(p.getNSS() != nullptr, c.loads) << c.name;
        EXPECT_EQ(p.warning().empty(), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(p.getNSSName(), data.file("plain.nss"));
        }
    }
}

TEST_F(PickerTest, InfoAndCaesiumFollowTheDatabaseAndTheBox) {
    struct Case {
        const char* file;
        bool checked;
        bool visible;
        bool includeCs;
        const char* ending;
    } cases[] = {
        {"plain.nss", true, false, false, " - no 137Cs incuded"},
        {"plain.nss", false, false, false, " - no 137Cs incuded"},
        {"caesium.nss", true, true, true, " - including 137Cs"},
        {"caesium.nss", false, true, false, " - no 137Cs incuded"},
    };
    // Caesium is included only when the database has it and the box is checked. In the first row
    // the box is checked, but plain.nss has no caesium, so IncludeCs stays false and the text says
    // so.
    for (const Case& c : cases) {
        NssDatabasePicker p = picker();
        p.setFileName(c.file);
        p.setIncludeCsChecked(c.checked);
        ASSERT_TRUE(p.load(kNarrow)) << c.file;
        EXPECT_EQ(p.includeCsVisible(), c.visible) << c.file;
        EXPECT_EQ(p.IncludeCs(), c.includeCs) << c.file << c.checked;
        EXPECT_EQ(p.getNSSInfo(), "Using " + data.file(c.file) + c.ending);
    }
}

TEST_F(PickerTest, AMissingFileKeepsTheBoxVisibility) {
    NssDatabasePicker p = picker();
    p.setFileName("caesium.nss");
    ASSERT_TRUE(p.load(kNarrow));
    // The failed load drops the database but leaves the visibility that caesium.nss set.
    p.setFileName("missing.nss");
    EXPECT_FALSE(p.load(kNarrow));
    EXPECT_TRUE(p.includeCsVisible());
    EXPECT_EQ(p.getNSS(), nullptr);
}

// A user that holds the database keeps it while another resolution loads a fresh one.
TEST_F(PickerTest, ReloadingBroadensToTheNewResolution) {
    NssDatabasePicker p = picker();
    p.setFileName("plain.nss");
    ASSERT_TRUE(p.load(kNarrow));
    const std::shared_ptr<TNSS> held = p.getNSS();
    ASSERT_TRUE(p.load(kWide));
    // The held pointer keeps the first database alive, so its address cannot be reused and
    // different pointers do mean a fresh object.
    ASSERT_NE(p.getNSS(), held);
    EXPECT_TRUE(held->histograms()[0]->isbroadened(kNarrow));
    EXPECT_TRUE(p.getNSS()->histograms()[0]->isbroadened(kWide));
    EXPECT_FALSE(p.getNSS()->histograms()[0]->isbroadened(kNarrow));

    // The caller owns this separate copy. It carries the values as written to the file, even
    // though the picker's own database is broadened to kWide by now.
    const std::unique_ptr<TNSS> plain = p.getNSSunbroadened();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->histograms()[0]->isbroadened(kWide));
    EXPECT_EQ(plain->histograms()[0]->histogram()[146], 1.0f);
}

TEST_F(PickerTest, AnUnreadableDatabaseIsAnErrorNamingItAndLoadsNothing) {
    data.write("broken.nss", "this is no zlib stream");
    NssDatabasePicker p = picker();
    // A good database is loaded first, so the null pointer at the end shows that the failed load
    // let go of it and did not leave the old one in use.
    p.setFileName("plain.nss");
    ASSERT_TRUE(p.load(kNarrow));
    p.setFileName("broken.nss");
    try {
        p.load(kNarrow);
        FAIL() << "a broken database loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.nss"), std::string::npos) << e.what();
    }
    EXPECT_EQ(p.getNSS(), nullptr);
    EXPECT_EQ(p.getNSSName(), "no elevation database selected yet");
}

TEST_F(PickerTest, SettingsRoundTripUnderTheirKeys) {
    TIniFile ini(data.file("project.ini"));
    NssDatabasePicker p = picker();
    p.setFileName("caesium.nss");
    p.setIncludeCsChecked(true);
    // Loading before saving makes the box visible, so the saved Visible key is true and differs
    // from the default given to ReadBool.
    ASSERT_TRUE(p.load(kNarrow));
    p.saveIni(ini);
    EXPECT_EQ(ini.ReadString("Form_SelectNSSDB", "Edit_nssFilename.Text", ""), "caesium.nss");
    // Section and key are in lower case here on purpose: finding them must not depend on case.
    EXPECT_TRUE(ini.ReadBool("form_selectnssdb", "cb_includecs.checked", false));
    EXPECT_TRUE(ini.ReadBool("Form_SelectNSSDB", "CB_IncludeCs.Visible", false));

    NssDatabasePicker again = picker();
    again.loadIni(ini);
    EXPECT_EQ(again.fileName(), "caesium.nss");
    EXPECT_TRUE(again.includeCsChecked());
    // No database has been loaded by this picker, so the visibility comes from the settings alone.
    EXPECT_TRUE(again.includeCsVisible());

    // With no keys to read, loadIni leaves the starting name and the unchecked box.
    TIniFile empty(data.file("empty.ini"));
    NssDatabasePicker fresh = picker();
    fresh.loadIni(empty);
    EXPECT_EQ(fresh.fileName(), "Edit_nssFilename");
    EXPECT_FALSE(fresh.includeCsChecked());
}

}  // namespace
