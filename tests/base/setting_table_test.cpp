// Settings tables: the keys written in table order with each member's format, read back with
// the held values as defaults and numbers clamped into their range, through member paths.

#include "base/setting_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/ini_file.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

struct Calibration {
    int TCal = 20;
};

struct Kept {
    int column = -1;
    bool fixed = false;
    double attenuation = 0.0068;
    int pressure = 1000;  // kept as a float
    double zmax = 0;      // kept as a whole number
    Calibration calibration;
    std::string folder;
    double shown = 5;
};

const SettingTable<Kept>& table() {
    using S = Kept;
    static const SettingTable<S> t{
        item<S, &S::column>("CB_Height", "height column"),
        whole<S, &S::calibration, &Calibration::TCal>("Edit_TCal", -100, 100, "calibration temperature"),
        checked<S, &S::fixed>("CB_Fixed", "fixed elevation"),
        number<S, &S::attenuation>("Edit_Katt", "FloatValue", 0.0001, 1.0, 4, "attenuation"),
        number<S, &S::pressure>("Edit_PCal", "FloatValue", 0, 2000, 0, "calibration pressure"),
        whole<S, &S::zmax>("Edit_zmax", -1000, 1000, "colour scale top"),
        text<S, &S::folder>("Opendialog_NSS", "InitialDir", "database folder").keptOnly(),
        number<S, &S::shown>("Edit_Shown", "Value", 0, 10, 1, "not kept").shownOnly(),
    };
    return t;
}

TEST(SettingTableTest, WritesTheKeysInTableOrderAndReadsThemBack) {
    test::TempFolder tmp;
    Kept changed;
    changed.column = 3, changed.calibration.TCal = -35, changed.fixed = true, changed.attenuation = 0.0123;
    changed.pressure = 850, changed.zmax = 42.6, changed.folder = "/surveys", changed.shown = 7;
    {
        TIniFile ini(tmp.file("a.ini"));
        writeSettings(ini, "Form", table(), changed);
    }
    EXPECT_EQ(tmp.read("a.ini"),
              "[Form]\r\nCB_Height.ItemIndex=3\r\nEdit_TCal.Value=-35\r\nCB_Fixed.Checked=1\r\n"
              "Edit_Katt.FloatValue=0.0123\r\nEdit_PCal.FloatValue=850\r\nEdit_zmax.Value=43\r\n"
              "Opendialog_NSS.InitialDir=/surveys\r\n");

    TIniFile ini(tmp.file("a.ini"));
    Kept read;
    readSettings(ini, "Form", table(), read);
    EXPECT_EQ(read.column, 3);
    EXPECT_EQ(read.calibration.TCal, -35);
    EXPECT_TRUE(read.fixed);
    EXPECT_EQ(read.attenuation, 0.0123);
    EXPECT_EQ(read.pressure, 850);
    EXPECT_EQ(read.zmax, 43);
    EXPECT_EQ(read.folder, "/surveys");
    EXPECT_EQ(read.shown, 5);  // never read
}

TEST(SettingTableTest, MissingKeysKeepTheHeldValuesAndNumbersAreClampedIntoTheirRange) {
    test::TempFolder tmp;
    tmp.write("b.ini",
              "[Form]\r\nEdit_TCal.Value=250\r\nEdit_Katt.FloatValue=0\r\nEdit_PCal.FloatValue=none\r\n"
              "CB_Height.ItemIndex=99\r\n");
    TIniFile ini(tmp.file("b.ini"));
    Kept held;
    held.pressure = 990, held.folder = "/held";
    readSettings(ini, "Form", table(), held);
    EXPECT_EQ(held.calibration.TCal, 100);
    EXPECT_EQ(held.attenuation, 0.0001);
    EXPECT_EQ(held.pressure, 990);  // no number
    EXPECT_EQ(held.column, 99);     // a list's index: the list decides
    EXPECT_EQ(held.folder, "/held");
    EXPECT_FALSE(held.fixed);
}

// A value that is no finite number is not written: the file keeps what it holds. A whole number
// beyond an int is written as the nearest one an int holds.
TEST(SettingTableTest, WhatIsNotAFiniteNumberIsNotWritten) {
    test::TempFolder tmp;
    tmp.write("c.ini", "[Form]\r\nEdit_Katt.FloatValue=0.5\r\nEdit_zmax.Value=7\r\n");
    Kept odd;
    odd.attenuation = std::numeric_limits<double>::quiet_NaN();
    odd.zmax = std::numeric_limits<double>::infinity();
    {
        TIniFile ini(tmp.file("c.ini"));
        writeSettings(ini, "Form", table(), odd);
        odd.zmax = -1e300;
        writeSettings(ini, "Form", table(), odd);
    }
    const std::string text = tmp.read("c.ini");
    EXPECT_NE(text.find("Edit_Katt.FloatValue=0.5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Edit_zmax.Value=-2147483648\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("NAN"), std::string::npos) << text;
    EXPECT_EQ(text.find("INF"), std::string::npos) << text;
}

// A key of another shape and a list's index kept within the buttons there are.
struct Format {
    int format = 0;
    std::string folder = "/program";
};

TEST(SettingTableTest, AKeyOfItsOwnShapeAndAListIndexWithinItsRange) {
    using S = Format;
    static const SettingTable<S> t{
        item<S, &S::format>("RG_Format", 0, 4, "one of five formats"),
        text<S, &S::folder>("Edit_Folder", "Text", "workbook folder").keptAs("WorkbookFolder"),
    };
    test::TempFolder tmp;
    {
        TIniFile ini(tmp.file("a.ini"));
        writeSettings(ini, "Form", t, Format{3, "/books"});
    }
    EXPECT_EQ(tmp.read("a.ini"), "[Form]\r\nRG_Format.ItemIndex=3\r\nWorkbookFolder=/books\r\n");
    for (const auto& [stored, read] : {std::pair{"9", 4}, std::pair{"-1", 0}, std::pair{"2", 2}}) {
        tmp.write("b.ini", std::string("[Form]\r\nRG_Format.ItemIndex=") + stored + "\r\nWorkbookFolder=/kept\r\n");
        TIniFile ini(tmp.file("b.ini"));
        Format f;
        readSettings(ini, "Form", t, f);
        EXPECT_EQ(f.format, read) << stored;
        EXPECT_EQ(f.folder, "/kept");
    }
}

}  // namespace
}  // namespace velkor
