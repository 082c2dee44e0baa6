// Every kept number of every settings table of the program, read from a file that holds a hostile
// value under its key: what is not a finite number leaves the row's default, a number is clamped
// into the row's range, a whole-number member kept as a float takes it rounded as its edit shows
// it, and what is written back is a finite number that reads back the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/ini_file.h"
#include "base/number_text.h"
#include "base/setting_table.h"
#include "forms/settings.h"
#include "processing/airborne_correction.h"
#include "processing/borehole_corrections.h"
#include "processing/calibration_creator.h"
#include "processing/coordinate_conversion.h"
#include "processing/cosmic_carrier_classic.h"
#include "processing/cosmic_model.h"
#include "processing/csv_export.h"
#include "processing/elevation_correction.h"
#include "processing/nss_database_picker.h"
#include "processing/radon_estimation.h"
#include "processing/restabilization.h"
#include "processing/spectrum_batch.h"
#include "processing/spectrum_display.h"
#include "shell/data_graph_plot.h"
#include "shell/template_export.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

// A text under a key and what it means: as any number (a float key) and as a whole number (an
// integer key); nullopt where it is none.
struct Hostile {
    const char* text;
    std::optional<double> asFloat;
    std::optional<double> asWhole;
};

const std::vector<Hostile> kHostile = {
    {"NAN", {}, {}},
    {"nan", {}, {}},
    {"INF", {}, {}},
    {"inf", {}, {}},
    {"-INF", {}, {}},
    {"+INF", {}, {}},
    {"1e400", {}, {}},
    {"-1e400", {}, {}},
    {"abc", {}, {}},
    {"", {}, {}},
    {"  ", {}, {}},
    {"12abc", {}, {}},
    {"1e10", 1e10, {}},
    {"-1e10", -1e10, {}},
    {"2147483648", 2147483648.0, {}},
    {"-99999999999", -99999999999.0, {}},
    {"20.6", 20.6, {}},
    {"-20.5", -20.5, {}},
    {"0.00005", 0.00005, {}},
    {"1e-300", 1e-300, {}},
    {"7", 7.0, 7.0},
    {"-3", -3.0, -3.0},
};

// The number members of a table's kept rows: (row, member) for each.
template <class S, class F>
void forEachKeptNumber(const SettingTable<S>& table, F&& f) {
    for (const Setting<S>& row : table) {
        if (!row.kept()) continue;
        std::visit(
            [&](auto get) {
                using T = std::remove_reference_t<decltype(get(std::declval<S&>()))>;
                if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double>) f(row, get);
            },
            row.access);
    }
}

// Each hostile value under every kept key of the table at once: read, checked row by row, written
// back and read again.
template <class S>
void checkTable(const char* name, const SettingTable<S>& table, const test::TempFolder& tmp, int& checked) {
    const S defaults{};
    for (const Hostile& h : kHostile) {
        std::string file = "[Form]\r\n";
        forEachKeptNumber(table, [&](const Setting<S>& row, auto) { file += row.key() + "=" + h.text + "\r\n"; });
        tmp.write("in.ini", file);
        S read{};
        {
            TIniFile ini(tmp.file("in.ini"));
            readSettings(ini, "Form", table, read);
        }
        TIniFile out(tmp.file("out.ini"));
        writeSettings(out, "Form", table, read);
        S again{};
        readSettings(out, "Form", table, again);

        forEachKeptNumber(table, [&](const Setting<S>& row, auto get) {
            using T = std::remove_reference_t<decltype(get(read))>;
            SCOPED_TRACE(testing::Message() << name << " " << row.key() << "=\"" << h.text << "\"");
            const T got = get(read);
            T expected = get(const_cast<S&>(defaults));
            const std::optional<double> number = row.format == IniFormat::Integer ? h.asWhole : h.asFloat;
            if (number) {
                const double x = row.hasRange() ? std::clamp(*number, row.min, row.max) : *number;
                if constexpr (std::is_same_v<T, int>) {
                    const double whole = std::round(x);  // 20.6 -> 21, -20.5 -> -21
                    if (whole >= -2147483648.0 && whole <= 2147483647.0) expected = static_cast<int>(whole);
                } else {
                    expected = x;
                }
            }
            EXPECT_EQ(got, expected);
            EXPECT_TRUE(std::isfinite(static_cast<double>(got)));
            if (row.hasRange()) {
                EXPECT_GE(got, row.min);
                EXPECT_LE(got, row.max);
            }
            // Written back as a finite number that reads back the same.
            double written = 0;
            EXPECT_TRUE(tryStrToFloat(out.ReadString("Form", row.key(), ""), written));
            EXPECT_TRUE(std::isfinite(written));
            EXPECT_EQ(get(again), got);
            ++checked;
        });
    }
}

TEST(SettingTables, EveryKeptNumberOfEveryTableRefusesWhatIsNotAFiniteNumber) {
    test::TempFolder tmp;
    int checked = 0;
    checkTable("settings", settingsValueTable(), tmp, checked);
    checkTable("create NCF", createNcfSettingTable(), tmp, checked);
    checkTable("borehole reference", boreholeReferenceSettingTable(), tmp, checked);
    checkTable("borehole corrections", boreholeCorrSettingTable(), tmp, checked);
    checkTable("spectrum viewer", spectrumViewerSettingTable(), tmp, checked);
    checkTable("coordinates", coordinateSettingTable(), tmp, checked);
    checkTable("elevation correction", elevationCorrSettingTable(), tmp, checked);
    checkTable("cosmic classic", cosmicClassicSettingTable(), tmp, checked);
    checkTable("airborne correction", airborneCorrSettingTable(), tmp, checked);
    checkTable("spectrum processor", spectrumProcessorSettingTable(), tmp, checked);
    checkTable("export", exportSettingTable(), tmp, checked);
    checkTable("radon finder", radonFinderSettingTable(), tmp, checked);
    checkTable("re-stabilization", stabSettingTable(), tmp, checked);
    checkTable("cosmic model", cosmicModelSettingTable(), tmp, checked);
    checkTable("standard-spectra database", NssDatabasePicker::settingTable(), tmp, checked);
    checkTable("data graph", dataGraphSettingTable(), tmp, checked);
    checkTable("export template", exportTemplateSettingTable(), tmp, checked);
    EXPECT_GT(checked, 0);
}

// The calibration point of the elevation correction: whole numbers kept as floats.
TEST(SettingTables, TheElevationCorrectionsCalibrationPointIsRoundedAsItsEditShowsIt) {
    test::TempFolder tmp;
    const TElevationCorrSettings defaults;
    struct Case {
        const char* text;
        std::optional<int> read;  // nullopt: the defaults
    };
    for (const Case& c : {Case{"20.6", 21}, Case{"20.4", 20}, Case{"-20.5", -21}, Case{"1013.5", 1014},
                          Case{"1e10", 1000000000}, Case{"nan", {}}, Case{"inf", {}}, Case{"1e400", {}}}) {
        tmp.write("in.ini", std::string("[Form]\r\nEdit_PCal.FloatValue=") + c.text +
                                "\r\nEdit_TCal.FloatValue=" + c.text + "\r\n");
        TIniFile ini(tmp.file("in.ini"));
        TElevationCorrSettings read;
        readSettings(ini, "Form", elevationCorrSettingTable(), read);
        EXPECT_EQ(read.calibrationPoint.PCal, c.read.value_or(defaults.calibrationPoint.PCal)) << c.text;
        EXPECT_EQ(read.calibrationPoint.TCal, c.read.value_or(defaults.calibrationPoint.TCal)) << c.text;
    }
}

}  // namespace
}  // namespace velkor
