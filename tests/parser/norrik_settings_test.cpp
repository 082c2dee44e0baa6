// The dialog settings store over an INI file: round trips through a fake owner, what a save
// leaves in the section, long values, unreadable files, the typed values and window placement.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/error.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/support/temp_folder.h"
#include "parser/norrik_settings.h"

namespace velkor {
namespace {

using test::TempFolder;

// Components with text, Boolean, integer and float properties, as a window's would be.
class FakeOwner : public TSettingsOwner {
public:
    // A float property needs an entry in both maps: this one makes it exist and supplies the text
    // for saving, the other marks it as a float and receives the number on loading.
    std::map<std::string, std::map<std::string, std::string>> values;  // component -> property -> text
    std::map<std::string, double> floats;                              // "component.property"

    std::string componentName() const override { return "form_main"; }
    bool hasComponent(const std::string& c) const override { return values.count(c) > 0; }
    bool hasProperty(const std::string& c, const std::string& p) const override {
        return values.count(c) && values.at(c).count(p);
    }
    bool isFloatProperty(const std::string& c, const std::string& p) const override {
        return floats.count(c + "." + p);
    }
    std::string propertyText(const std::string& c, const std::string& p) const override {
        if (!hasProperty(c, p)) throw Error("no property");
        return values.at(c).at(p);
    }
    void setPropertyText(const std::string& c, const std::string& p, const std::string& text) override {
        // Imitates a component that rejects unsuitable text. It throws before the assignment, so
        // the earlier value survives.
        if (p == "checked" && text != "True" && text != "False") throw Error("not a Boolean");
        values[c][p] = text;
    }
    void setFloatProperty(const std::string& c, const std::string& p, double v) override { floats[c + "." + p] = v; }
};

struct SettingsTest : ::testing::Test {
    TempFolder dir;
    FakeOwner owner;
    // Built from dir, which must therefore be declared before it.
    std::string ini = dir.file("kdaq_parser.ini");

    // The section is not set here. It comes from the owner's component name, which the first test
    // confirms as "form_main".
    TNorrikSettings store(TStringList props) {
        TNorrikSettings s(&owner);
        s.iniFile = ini;
        s.storedProps = std::move(props);
        return s;
    }
};

TEST_F(SettingsTest, SaveWritesExactlyTheListedEntriesAndLoadPutsThemBack) {
    {
        TIniFile old(ini);
        old.WriteString("form_main", "cb_oldOption.checked", "True");  // an earlier version's key
        old.WriteString("other", "kept", "1");
    }
    owner.values["cb_outputGSF"]["checked"] = "True";
    owner.values["cb_delimiter"]["itemIndex"] = "2";
    owner.values["fd_input"]["directory"] = "/data/survey 7";
    // Blanks around an entry are trimmed and an empty entry is skipped, so four list items give
    // three keys.
    TNorrikSettings s = store({" cb_outputGSF.checked ", "", "cb_delimiter.itemIndex", "fd_input.directory"});
    EXPECT_EQ(s.section, "form_main");
    s.saveSettings();

    TIniFile check(ini);
    // Compares the whole section, in list order. The key written beforehand is gone, so a save
    // replaces the section and doesn't merge into it, while the section "other" below is left
    // alone.
    EXPECT_EQ(check.ReadSection("form_main"),
              (TStringList{"cb_outputGSF.checked", "cb_delimiter.itemIndex", "fd_input.directory"}));
    EXPECT_EQ(check.ReadString("form_main", "cb_outputGSF.checked", ""), "True");
    EXPECT_EQ(check.ReadString("other", "kept", ""), "1");

    // The owner's values are changed first, so that only a working load can bring the saved ones
    // back.
    owner.values["cb_outputGSF"]["checked"] = "False";
    owner.values["cb_delimiter"]["itemIndex"] = "0";
    owner.values["fd_input"]["directory"] = "";
    s.loadSettings();
    EXPECT_EQ(owner.values["cb_outputGSF"]["checked"], "True");
    EXPECT_EQ(owner.values["cb_delimiter"]["itemIndex"], "2");
    EXPECT_EQ(owner.values["fd_input"]["directory"], "/data/survey 7");
}

TEST_F(SettingsTest, LongValuesComeBackWhole) {
    // 131072 characters are 128 KiB, far beyond an ordinary setting, so a fixed-size read buffer
    // would cut the value short.
    const std::string longValue(131072, 'x');
    owner.values["memo"]["text"] = longValue;
    TNorrikSettings s = store({"memo.text"});
    s.saveSettings();
    owner.values["memo"]["text"] = "";
    s.loadSettings();
    EXPECT_EQ(owner.values["memo"]["text"], longValue);
    s.writeString("long", longValue + "y");
    EXPECT_EQ(s.readString("long", ""), longValue + "y");
}

TEST_F(SettingsTest, UnreadableFileGivesTheDefaultsAndIsNeverOverwritten) {
    std::filesystem::create_directory(ini);  // a folder where the file should be: it cannot be read
    owner.values["cb_outputCSV"]["checked"] = "True";
    TNorrikSettings s = store({"cb_outputCSV.checked"});
    s.raiseExceptions = false;
    s.loadSettings();
    EXPECT_EQ(owner.values["cb_outputCSV"]["checked"], "True");
    s.saveSettings();
    // The folder still standing here shows that the save gave up and did not put a new file in its
    // place. With raiseExceptions set the same refusal becomes an Error.
    EXPECT_TRUE(std::filesystem::is_directory(ini));

    s.raiseExceptions = true;
    EXPECT_THROW(s.saveSettings(), Error);
    EXPECT_TRUE(std::filesystem::is_directory(ini));
}

TEST_F(SettingsTest, MissingComponentsAndUnsuitableTextsAreSkippedOrRaised) {
    owner.values["cb_a"]["checked"] = "True";
    // One entry is good, one names a missing component and one a missing property. With exceptions
    // on, the save raises for the missing component; with them off, only the good entry is
    // written.
    TNorrikSettings s = store({"cb_a.checked", "cb_gone.checked", "cb_a.nothing"});
    EXPECT_THROW(
        {
            try {
                s.saveSettings();
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "The component cb_gone does not exist");
                throw;
            }
        },
        Error);
    s.raiseExceptions = false;
    s.saveSettings();
    EXPECT_EQ(TIniFile(ini).ReadSection("form_main"), TStringList{"cb_a.checked"});

    {
        TIniFile edit(ini);
        edit.WriteString("form_main", "cb_a.checked", "maybe");  // no Boolean: skipped
        edit.WriteString("form_main", "cb_removed.checked", "True");
    }
    s.loadSettings();
    // The fake owner throws on "maybe"; with exceptions off the load passes over it and the old
    // value stays.
    EXPECT_EQ(owner.values["cb_a"]["checked"], "True");
    s.raiseExceptions = true;
    try {
        s.loadSettings();
        // Reached only if nothing was raised, which would otherwise go unnoticed. The expected
        // error names the missing component although the unsuitable "maybe" is still stored too.
        ADD_FAILURE() << "a stored component the owner lacks must raise";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The component cb_removed does not exist!");
    }
}

TEST_F(SettingsTest, EmptyListTouchesNothingAndFloatsUseThePoint) {
    TNorrikSettings empty = store({});
    empty.saveSettings();
    empty.loadSettings();
    // With nothing listed, neither call may even create the file.
    EXPECT_FALSE(fileExists(ini));

    owner.values["se_gain"]["value"] = "1.25";
    // The number starts at 0, so 1.25 can only come from the stored text, read with a decimal
    // point.
    owner.floats["se_gain.value"] = 0;
    TNorrikSettings s = store({"se_gain.value"});
    s.saveSettings();
    s.loadSettings();
    EXPECT_DOUBLE_EQ(owner.floats["se_gain.value"], 1.25);
}

TEST_F(SettingsTest, TypedValuesInTheCommonSection) {
    // The typed values work with an empty property list; they go to the section "common", apart
    // from the owner's section.
    TNorrikSettings s = store({});
    s.writeInteger("count", -12);
    s.writeFloat("gain", 0.125);
    s.writeBoolean("flag", true);
    EXPECT_EQ(s.readInteger("count", 0), -12);
    EXPECT_DOUBLE_EQ(s.readFloat("gain", 0), 0.125);
    EXPECT_EQ(TIniFile(ini).ReadString("common", "flag", ""), "true");
    EXPECT_TRUE(s.keyExists("flag"));
    s.deleteKey("flag");
    EXPECT_FALSE(s.keyExists("flag"));

    // Only "true" and "false" are recognised, in any case; other text gives the default. Since the
    // default here is true, "1" and "yes" prove nothing alone, so "1" is read again below with
    // false as the default.
    const struct {
        const char* text;
        bool expected;
    } booleans[] = {{"TRUE", true}, {"false", false}, {"1", true}, {"", true}, {"yes", true}};
    for (const auto& c : booleans) {
        s.writeString("b", c.text);
        EXPECT_EQ(s.readBoolean("b", true), c.expected) << c.text;
    }
    s.writeString("b", "1");
    EXPECT_FALSE(s.readBoolean("b", false));
    // The text must be a number as a whole: "12x" gives the default 7, not 12.
    s.writeString("n", "12x");
    EXPECT_EQ(s.readInteger("n", 7), 7);
    EXPECT_DOUBLE_EQ(s.readFloat("n", 2.5), 2.5);
}

class FakeForm : public TPlacedForm {
public:
    // In order: window state, left, top, width, height.
    TFormPlacement now{0, 10, 20, 300, 200};
    std::string formName() const override { return "form_main"; }
    TFormPlacement placement() const override { return now; }
    void setPlacement(const TFormPlacement& p) override { now = p; }
};

TEST_F(SettingsTest, WindowPlacement) {
    TNorrikSettings s = store({});
    FakeForm form;
    // In window state 2 only the state is saved, without the position, so no left key appears. In
    // state 0, further down, all five values are saved and come back.
    form.now = {2, 1, 2, 3, 4};
    s.writeFormPositions(form);
    EXPECT_FALSE(s.keyExists("form_main_left"));
    form.now = {0, 5, 6, 7, 8};
    s.readFormPositions(form);
    EXPECT_EQ(form.now.windowState, 2);

    form.now = {0, 40, 50, 640, 480};
    s.writeFormPositions(form);
    form.now = {0, 0, 0, 10, 10};
    s.readFormPositions(form);
    EXPECT_EQ(form.now.windowState, 0);
    EXPECT_EQ(form.now.left, 40);
    EXPECT_EQ(form.now.top, 50);
    EXPECT_EQ(form.now.width, 640);
    EXPECT_EQ(form.now.height, 480);
}

}  // namespace
}  // namespace velkor
