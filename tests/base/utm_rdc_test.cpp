// UTM and RD against PROJ (tests/tools/utm_rd_reference.py), and the zone, meridian and band
// rules where the published series leave a choice.

#include "base/utm_rdc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/utm_rdc_reference.h"

namespace velkor {
namespace {

using namespace UtmRdc;

TEST(UtmRdc, UtmMatchesProjWithinAMillimetreOnBothHemispheresAndAtZoneEdges) {
    for (const auto& ref : test::kUtmReference) {
        SCOPED_TRACE(testing::Message() << "lat " << ref.lat << " lon " << ref.lon);
        const UtmPosition p = toUTM(ref.lat, ref.lon);
        EXPECT_EQ(p.zone, ref.zone);
        EXPECT_NEAR(p.easting, ref.easting, 0.001);
        EXPECT_NEAR(p.northing, ref.northing, 0.001);
    }
}

TEST(UtmRdc, RdMatchesProjWithinHalfAMetreOverTheNetherlands) {
    for (const auto& ref : test::kRdReference) {
        SCOPED_TRACE(testing::Message() << "lat " << ref.lat << " lon " << ref.lon);
        const RdPosition p = toRD(ref.lat, ref.lon);
        EXPECT_NEAR(p.x, ref.x, 0.5);
        EXPECT_NEAR(p.y, ref.y, 0.5);
    }
}

// At the RD reference point both coordinate differences are zero, so the series leaves just its
// constant terms and exact comparison is right. The same holds on the equator at the central
// meridian of a UTM zone, where just the false easting of 500000 remains.
TEST(UtmRdc, ReferencePointsAreExact) {
    const RdPosition amersfoort = toRD(52.1551744, 5.38720621);
    EXPECT_EQ(amersfoort.x, 155000.0);
    EXPECT_EQ(amersfoort.y, 463000.0);
    const UtmPosition onMeridian = toUTM(0.0, 3.0);
    EXPECT_EQ(onMeridian.easting, 500000.0);
    EXPECT_EQ(onMeridian.northing, 0.0);
    const UtmPosition netherlands = toUTM(52.0, 5.0);
    EXPECT_NEAR(netherlands.easting, 637294.366, 0.001);
    EXPECT_NEAR(netherlands.northing, 5762926.813, 0.001);
    EXPECT_EQ(netherlands.band, u'U');
    const RdPosition rd = toRD(52.0, 5.0);
    EXPECT_NEAR(rd.x, 128409.900, 0.001);
    EXPECT_NEAR(rd.y, 445806.276, 0.001);
}

// A zone is 6 degrees wide, counted from -180: 5.5 gives floor(185.5 / 6) + 1 = 31, with meridian
// 31 * 6 - 183 = 3. Longitude 180 would come out as zone 61 and is held at 60; values below -180
// and NaN go to zone 1.
TEST(UtmRdc, ZoneAndCentralMeridianAgreeAndStayWithinTheSixtyZones) {
    struct Case {
        double lon;
        int zone;
        double meridian;
    };
    const Case cases[] = {{5.5, 31, 3},     {-0.5, 30, -3},    {13, 33, 15},      {-6.0, 30, -3}, {-3.0, 30, -3},
                          {7.5, 32, 9},     {-7.5, 29, -9},    {-12.0, 29, -9},   {0.0, 31, 3},   {-180.0, 1, -177},
                          {180.0, 60, 177}, {179.99, 60, 177}, {-200.0, 1, -177}, {NAN, 1, -177}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lon);
        EXPECT_EQ(utmZone(c.lon), c.zone);
        EXPECT_EQ(utmCentralMeridian(utmZone(c.lon)), c.meridian);
        EXPECT_EQ(toUTM(45.0, c.lon).zone, c.zone);
    }
    // Longitude -6 lies on the western edge of zone 30: its easting is that zone's, not zone 29's.
    EXPECT_LT(toUTM(52.0, -6.0).easting, 500000.0);
}

TEST(UtmRdc, LatitudeBandsAreClosedBelowAndOpenAbove) {
    const std::pair<double, char16_t> cases[] = {{80.0, u'Z'},   {79.9, u'X'}, {72.0, u'X'},  {71.99, u'W'},
                                                 {52.0, u'U'},   {0.0, u'N'},  {-0.01, u'M'}, {-80.0, u'C'},
                                                 {-80.01, u'Z'}, {90.0, u'Z'}, {NAN, u'Z'}};
    for (const auto& [lat, band] : cases) {
        SCOPED_TRACE(lat);
        EXPECT_EQ(utmLatitudeBand(lat), band);
    }
}

// 1e-9 degrees is about 0.1 mm on the ground, below the 1 mm tolerance, so the two northings
// differ by the false northing of 10000000 alone.
TEST(UtmRdc, SouthernNorthingsCarryTheFalseNorthing) {
    const UtmPosition north = toUTM(1e-9, 3.5);
    const UtmPosition south = toUTM(-1e-9, 3.5);
    EXPECT_NEAR(north.northing, 0.0, 0.001);
    EXPECT_NEAR(south.northing, 10000000.0, 0.001);
    EXPECT_LT(toUTM(0.0, 3.5).northing, 1.0);  // the equator itself is northern
}

}  // namespace
}  // namespace velkor
