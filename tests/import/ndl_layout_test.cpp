// The project data layout: default arrangement, stored layouts and the headers they give.

#include <gtest/gtest.h>

#include "base/ini_file.h"
#include "import/ndl_layout.h"
#include "import/ndl_tools_v2.h"
#include "tests/base/support/temp_folder.h"
#include "tests/import/support/ndl_stream_generator.h"

using namespace velkor;

namespace {

// Checks how the layout model arranges the kinds of sensor data as rows, keeps arrangements as
// named sections of an ini file, and turns the shown rows into project headers. The fixture
// generates a small NDL survey for each test and lists its kinds. A test opens a model on the
// template path and hands it the kinds before it reads any row. A second model or a fresh TIniFile
// on that path shows what was really stored.
class NdlLayout : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bytes = test::generateNdlSurvey({.spectra = 3});
        const std::string file = folder.write("s.ndl", std::string(bytes.begin(), bytes.end()));
        TNDL_ToolsV2 tools;
        tools.listAndSortNDL({file}, folder.file("t"), kinds, nullptr);
    }
    std::string templates() const { return folder.file("NDL templates.ini"); }
    static std::vector<std::string> types(const NdlLayoutModel& m) {
        std::vector<std::string> out;
        for (const auto& r : m.rows()) out.push_back(r.sensorType);
        return out;
    }
    // A type that is not there gives the number of rows, one past the last, so a caller has to
    // check before using it as an index.
    int rowOf(const NdlLayoutModel& m, const std::string& type) const {
        const auto t = types(m);
        return static_cast<int>(std::find(t.begin(), t.end(), type) - t.begin());
    }

    test::TempFolder folder;
    NdlKindList kinds;
};

}  // namespace

TEST_F(NdlLayout, WithoutTemplateFileAllKindsShowSortedByDescription) {
    NdlLayoutModel m(templates());
    m.setObjectData(kinds);
    EXPECT_EQ(m.templates(), TStringList{"Default"});
    const auto t = types(m);
    ASSERT_EQ(t.size(), kinds.size());
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    for (const auto& r : m.rows()) EXPECT_TRUE(r.display);
    const int gps = rowOf(m, "Generic GPS position data");
    ASSERT_LT(gps, static_cast<int>(t.size()));
    EXPECT_EQ(m.rows()[gps].sensorId, "GPS");
}

TEST_F(NdlLayout, HeadersFollowTheShownRowsInGridOrder) {
    NdlLayoutModel m(templates());
    m.setObjectData(kinds);
    for (int i = 0; i < static_cast<int>(m.rows().size()); ++i) m.setDisplay(i, false);
    const int gps = rowOf(m, "Generic GPS position data");
    const int laser = rowOf(m, "LaserAltimeter H (m/ft)");
    m.setDisplay(gps, true);
    m.setDisplay(laser, true);
    // Moving a row shifts the others, so the index found for the GPS row may no longer fit; it is
    // looked up again below.
    m.moveRow(laser, 0);
    TStringList expected;
    for (const auto& f : m.rows()[0].fields) expected.push_back(f + "_LSR");
    for (const auto& f : m.rows()[rowOf(m, "Generic GPS position data")].fields) expected.push_back(f + "_GPS");
    EXPECT_EQ(m.getGSFheaders(), expected);
    // The GPS headers form the last block, so the total less the number of GPS fields is the place
    // of the first of them.
    EXPECT_EQ(m.getGSFheaders().at(expected.size() - m.rows()[rowOf(m, "Generic GPS position data")].fields.size()),
              "X_GPS");
}

TEST_F(NdlLayout, StoredLayoutComesBackAndNewKindsGoLastShown) {
    {
        NdlLayoutModel m(templates());
        m.setObjectData(kinds);
        const int gps = rowOf(m, "Generic GPS position data");
        m.setDisplay(gps, false);
        m.moveRow(gps, 0);
        ASSERT_TRUE(m.storeLayout("Flight A"));
        EXPECT_EQ(m.templates(), (TStringList{"Default", "Flight A"}));
        EXPECT_EQ(m.templateIndex(), 1);
    }
    TIniFile ini(templates());
    // The hidden row at the top is stored as -1. The default of 0 differs from that, so the key
    // was really found.
    EXPECT_EQ(ini.ReadInteger("Flight A", "Generic GPS position data", 0), -1);
    // A kind the layout does not know: only in a later import.
    ini.DeleteKey("Flight A", "Pressure");
    // Makes the stored layout the chosen one when the next model opens the file.
    ini.WriteInteger("CB_Templates", "itemindex", 1);

    NdlLayoutModel later(templates());
    later.setObjectData(kinds);
    EXPECT_EQ(later.templateIndex(), 1);
    EXPECT_EQ(later.rows().front().sensorType, "Generic GPS position data");
    EXPECT_FALSE(later.rows().front().display);
    EXPECT_EQ(later.rows().back().sensorType, "Pressure");
    EXPECT_TRUE(later.rows().back().display);

    later.chooseTemplate(0);
    const auto sortedTypes = types(later);
    EXPECT_TRUE(std::is_sorted(sortedTypes.begin(), sortedTypes.end()));
    // Read through a new TIniFile, so the choice has reached the disk and not just the model.
    EXPECT_EQ(TIniFile(templates()).ReadInteger("CB_Templates", "itemindex", -1), 0);

    later.chooseTemplate(1);
    later.deleteLayout();
    EXPECT_EQ(later.templates(), TStringList{"Default"});
    EXPECT_FALSE(TIniFile(templates()).SectionExists("Flight A"));
}

TEST_F(NdlLayout, NamesThatWouldBreakTheFileAreRefused) {
    NdlLayoutModel m(templates());
    m.setObjectData(kinds);
    // The default's name is refused in any case, as are blank names, those with brackets, equals
    // signs or line breaks, which have a meaning in an ini file, and the section that holds the
    // chosen index.
    for (const std::string name :
         {"default", "Default", "DEFAULT", "", "  ", "a]b", "[x", "a=b", "two\nlines", "cr\r", "CB_Templates"})
        EXPECT_FALSE(m.storeLayout(name)) << name;
    EXPECT_EQ(m.templates(), TStringList{"Default"});
    EXPECT_TRUE(m.storeLayout("Flight B (2024)"));
}
