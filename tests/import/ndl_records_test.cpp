// The NDL record classes read from fixtures laid out with Python's struct (tests/tools/
// ndl_fixtures.py), written back, averaged, and refused where their data are wrong.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "base/error.h"
#include "base/utm_rdc.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"
#include "support/ndl_fixture.h"

namespace velkor {
namespace {

using test::classNameOf;
using test::loadAs;
using test::ndlFixture;
using test::throughStream;
using test::written;

// Only Error is caught, so an exception of another type escapes and fails the test. When nothing
// is thrown the returned text is "no error", which makes a comparison with an expected message
// fail with readable output.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// ---- every class read from its fixture and written back ----

struct FixtureCase {
    const char* file;
    // Expected class names in stream order, one entry per record, so the list also fixes how many
    // records the fixture must give.
    std::vector<std::string> classes;
    // False for the fixtures in an older layout: they load, but are written in the layout in use
    // now, so the output differs from the input. For a true entry the bytes must match exactly.
    bool writtenBackByteForByte;
};

TEST(NdlRecords, FixturesReadAsTheirClassesAndWriteBackByteForByte) {
    const FixtureCase cases[] = {
        {"spectrum_base", {"TNDL_spectrumBase"}, true},
        {"spectrum_norrik", {"TNDL_spectrumNorrik"}, true},
        {"spectrum_ordane", {"TNDL_spectrumOrdane"}, true},
        {"spectrum_skytem", {"TNDL_spectrumSkytem"}, true},
        {"spectrum_old_block", {"TNDL_spectrumNorrik"}, false},
        {"position_base", {"TNDL_positionBase"}, true},
        {"position_gps", {"TNDL_positionGPS"}, true},
        {"position_gps_version1", {"TNDL_positionGPS"}, false},
        {"position_echosounder", {"TNDL_positionEchoSounder"}, true},
        {"fieldcube", {"TNDL_fieldcube"}, true},
        {"adc_qmca", {"TNDL_adcQmca"}, true},
        {"adc_qmca_version1", {"TNDL_adcQmca", "TNDL_adcQmca", "TNDL_adcQmca"}, false},
        {"pressure", {"TNDL_pressure"}, true},
        {"audio", {"TNDL_audio"}, true},
        {"winch", {"TNDL_Winch"}, true},
        {"altimeter", {"TNDL_Altimeter"}, true},
        {"imu", {"TNDL_IMUData"}, true},
        {"xsens", {"TNDL_xSensData"}, true},
        {"satinfo", {"TNDL_satInfo"}, true},
        {"marker", {"TNDL_marker"}, true},
        {"sensor_info", {"TNDL_sensorInfo"}, true},
        {"tick_count", {"TNDL_tickCount"}, true},
        {"gpr_trace", {"TNDL_GPRTraceBase"}, true},
        {"gpr_trace_zonde", {"TNDL_GPRTraceZonde"}, true},
        {"unknown_class", {"carrier"}, true},
        {"base_version2_wide_device", {"TNDL_marker", "TNDL_tickCount"}, false},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ndlFixture(c.file);
        // The second argument only names the source in error messages; the data come from the
        // bytes.
        const auto records = readNdlRecords(bytes, c.file);
        // An ASSERT leaves the whole test, not just this pass, so the later fixtures are not tried
        // once a count is wrong. It has to come before the loop, which indexes c.classes by record
        // number.
        ASSERT_EQ(records.size(), c.classes.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(classNameOf(*records[i]), c.classes[i]);
            // Values and formatted texts must pair up with the descriptions by index. Units are
            // left out here because some classes give fewer of them: TNDL_positionGPS has 13
            // descriptions but 3 units.
            EXPECT_EQ(records[i]->listData().size(), records[i]->listDesc().size());
            EXPECT_EQ(records[i]->listFormatted().size(), records[i]->listDesc().size());
        }
        ByteWriter w;
        writeNdlRecords(records, w);
        if (c.writtenBackByteForByte) {
            EXPECT_EQ(w.data(), bytes);
        }
        // Whatever was normalised on the way, a written stream reads back to the same bytes.
        const auto again = readNdlRecords(w.data(), c.file);
        ByteWriter w2;
        writeNdlRecords(again, w2);
        // Compared with the first output, not with the fixture, so this also holds for the older
        // layouts: one pass normalises them and a second pass must change nothing more.
        EXPECT_EQ(w2.data(), w.data());
    }
}

// A class id that createNdlRecord does not know yields no object of its own, so the reader hands
// back the plain carrier with its block untouched. That is what lets such a record be written back
// unchanged. Its object version, 9 here, is not checked against anything.
TEST(NdlRecords, UnknownClassKeepsItsRawBlock) {
    const auto records = readNdlRecords(ndlFixture("unknown_class"), "unknown_class.ndl");
    const TNDL_Base& r = *records.at(0);
    EXPECT_EQ(r.classId().toString(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(r.ObjectVersion(), 9);
    EXPECT_EQ(r.dataBlockBytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(r.dataSize(), 7u);
}

TEST(NdlRecords, BaseVersionTwoHeaderKeepsTheLowDeviceBitsAndSkipsItsExtraBytes) {
    const auto bytes = ndlFixture("base_version2_wide_device");
    const auto records = readNdlRecords(bytes, "wide.ndl");
    ASSERT_EQ(records.size(), 2u);
    // The fixture's device number is wider than the 16 bits a record keeps, so only the low part,
    // 0xABCD, is left.
    EXPECT_EQ(records[0]->deviceID(), 0xABCD);
    EXPECT_EQ(static_cast<const TNDL_marker&>(*records[0]).remark(), "Z");
    // The second record proves that the first header was skipped at its full length. If its extra
    // bytes were left unread, this record would start at a wrong offset and 77 would not come out.
    EXPECT_EQ(static_cast<const TNDL_tickCount&>(*records[1]).tickCount, 77);
    ByteWriter w;
    records[0]->serializeToStream(w);
    // An empty marker takes 3 bytes of data and the remark "Z" adds one, which gives the 4 after
    // the header.
    EXPECT_EQ(w.size(), TNDL_Base::kHeaderBytes + 4);
    EXPECT_EQ(w.data()[2], 3);  // base version written
}

// ---- spectrum records ----

TEST(NdlSpectrumRecords, VersionOneLayoutGivesTheFieldsAndTheDerivedValues) {
    auto s = loadAs<TNDL_spectrumNorrik>(ndlFixture("spectrum_norrik"));
    EXPECT_EQ(s.wallClock, 45123.5);
    EXPECT_EQ(s.realTime, 10.5f);
    EXPECT_EQ(s.liveTime, 9.75f);
    EXPECT_EQ(s.cosmics, 12.0f);
    EXPECT_EQ(s.spectrum, (TRawSpectrum{0, 1.5f, 2, 100}));
    // 0 + 1.5 + 2 + 100 = 103.5. The rate below divides this by the live time of 9.75 s, not by
    // the real time of 10.5 s, and so shows as 10.6.
    EXPECT_EQ(s.getTotalCounts(), 103.5f);
    EXPECT_FLOAT_EQ(s.getCountRate(), 103.5f / 9.75f);
    EXPECT_TRUE(s.isValid());
    // 24 fixed bytes, then four channels of 4 bytes each.
    EXPECT_EQ(s.dataSize(), 24u + 16u);
    EXPECT_EQ(s.listFormatted(), (TStringList{"45123.50000000", "10.500", "9.750", "12.000", "103.5", "10.6"}));
    EXPECT_EQ(s.listUnits(), (TStringList{"", "s", "s", "-", "-", "1/s"}));
}

// The total counts are the channels added one after the other, each sum rounded to a float, bit
// for bit: whole counts, halves, sums beyond 2^24 where the order of adding shows, negative and
// missing values, and lengths that are no multiple of eight.
TEST(NdlSpectrumRecords, TotalCountsAreTheChannelsAddedInTurn) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The empty spectrum must give plain zero. The pair of negative zeros must give positive zero,
    // because the sum starts at +0 and adding -0 to it leaves +0.
    std::vector<TRawSpectrum> cases = {{}, {7}, {1.5f, 2, 3}, {-0.0f, -0.0f}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    TRawSpectrum counts(512);
    // Whole numbers from 0 to 299 in scattered order. Their sum stays far below 2^24, so a float
    // holds each partial sum exactly and the order of adding cannot show.
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<float>((i * 7919) % 300);
    cases.push_back(counts);
    TRawSpectrum big(513, 1.0f);
    big[0] = 16777216.0f;  // 2^24: each 1 added after it is lost, added before it is not
    cases.push_back(big);
    // 64 channels of 262144 (2^18) make 2^24, the point up to which a float holds each whole
    // number. This tests the limit itself rather than a value past it.
    TRawSpectrum edge(64, 262144.0f);  // exactly 2^24 in all
    cases.push_back(edge);
    // 0.1 has no exact binary form, so each addition rounds, and a sum made in another grouping
    // may differ in its last bits.
    TRawSpectrum fractions(100, 0.1f);
    cases.push_back(fractions);
    TRawSpectrum negative = counts;
    negative[3] = -50;
    cases.push_back(negative);
    TRawSpectrum missing = counts;
    missing[300] = kNaN;
    cases.push_back(missing);
    for (const TRawSpectrum& c : cases) {
        float inTurn = 0;
        // The reference adds in double and rounds back to float after each channel. Keeping the
        // double until the end would preserve the ones added after 2^24 in the case above and give
        // a different total.
        for (float v : c) inTurn = static_cast<float>(static_cast<double>(inTurn) + static_cast<double>(v));
        TNDL_spectrumNorrik s;
        s.spectrum = c;
        const float total = s.getTotalCounts();
        // Comparing bits instead of values matters twice: a NaN is unequal to itself, so the case
        // with a missing channel could not pass as floats, and +0 equals -0, so a wrong sign of
        // zero would go unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(total), std::bit_cast<std::uint32_t>(inTurn))
            << c.size() << " channels: " << total << " against " << inTurn;
        // totalCounts() is asked after getTotalCounts() and must then give the same bits.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.totalCounts()), std::bit_cast<std::uint32_t>(inTurn));
    }
}

TEST(NdlSpectrumRecords, OlderFixedBlockIsReadAsWholeNumberChannelsAndWrittenInTheCurrentLayout) {
    auto s = loadAs<TNDL_spectrumNorrik>(ndlFixture("spectrum_old_block"));
    EXPECT_EQ(s.resolution(), 512);
    EXPECT_EQ(s.wallClock, 0.0);
    EXPECT_EQ(s.realTime, 11.0f);
    EXPECT_EQ(s.liveTime, 10.0f);
    // Read before getTotalCounts() is called on this object, so that the figure comes from loading
    // alone.
    EXPECT_EQ(s.totalCounts(), 999.0f);
    EXPECT_EQ(s.cosmics, 7.0f);
    EXPECT_EQ(s.spectrum[511], 511.0f);
    const auto bytes = written(s);
    // The 512 channels go out as 4-byte floats, 512 * 4 = 2048, after the 24 fixed bytes.
    EXPECT_EQ(bytes.size(), TNDL_Base::kHeaderBytes + 24 + 2048);
    auto back = loadAs<TNDL_spectrumNorrik>(bytes);
    EXPECT_EQ(back.spectrum, s.spectrum);
}

TEST(NdlSpectrumRecords, OrdaneAndSkytemFieldsFollowTheSpectrum) {
    auto o = loadAs<TNDL_spectrumOrdane>(ndlFixture("spectrum_ordane"));
    EXPECT_EQ(o.voltage, 12.5f);
    EXPECT_EQ(o.temperature, 101.0f);
    EXPECT_TRUE(o.isValid());
    // The six columns shared by the spectrum classes come first and the class's own follow: 6 + 6
    // here, 6 + 22 for the Skytem record below.
    EXPECT_EQ(o.listDesc().size(), 12u);
    EXPECT_EQ(o.listFormatted().back(), "101.0");

    auto k = loadAs<TNDL_spectrumSkytem>(ndlFixture("spectrum_skytem"));
    EXPECT_EQ(k.line, 42);
    EXPECT_EQ(k.date, 20230615);
    EXPECT_EQ(k.lat, 52.7654321);
    EXPECT_EQ(k.tempExtC, 19.5f);
    // An ASSERT, because the lines below index up to 16 into the list.
    ASSERT_EQ(k.listFormatted().size(), 28u);
    // Indexes are written as 6 + n so that n counts within the class's own columns, after the six
    // shared ones.
    EXPECT_EQ(k.listFormatted()[6 + 10], "5.1234567");
    EXPECT_EQ(k.listFormatted()[6 + 1], "42");
    EXPECT_EQ(k.listFormatted()[6 + 6], "1.5");
}

TEST(NdlSpectrumRecords, ValidityNeedsCountsAfterTheFirstChannelAndLiveTime) {
    TNDL_spectrumNorrik s;
    // The arguments are wall clock, real time, live time, cosmics and the channels. The 5 counts
    // stand in the first channel, which validity ignores, so the record is invalid until a later
    // channel holds something.
    s.fillWithDummyData(1, 1, 1, 0, {5, 0, 0});
    EXPECT_FALSE(s.isValid());
    s.spectrum[2] = 1;
    EXPECT_TRUE(s.isValid());
    s.liveTime = 0;
    EXPECT_FALSE(s.isValid());
    // With no live time the rate is given as 0 instead of the result of a division by zero.
    EXPECT_EQ(s.getCountRate(), 0.0f);
}

TEST(NdlSpectrumRecords, ChannelCountsBeyondTheBlockAreRefused) {
    // The block holds two channels. -1 is a negative count, 3 is one more than there is data for,
    // and 1 << 30 channels of 4 bytes make 2^32 bytes, a product that wraps to 0 in 32 bits and
    // would then seem to fit.
    for (std::int32_t n : {-1, 3, 1 << 30}) {
        SCOPED_TRACE(n);
        TNDL_spectrumNorrik s;
        s.fillWithDummyData(1, 1, 1, 0, {1, 2});
        auto bytes = written(s);
        // The channel count is the last of the 24 fixed bytes' fields, at offset 20 of the data
        // block. Only the count is overwritten, so the block keeps its true length.
        std::memcpy(bytes.data() + TNDL_Base::kHeaderBytes + 20, &n, 4);
        EXPECT_THROW(loadAs<TNDL_spectrumNorrik>(bytes), Error);
    }
}

TEST(NdlSpectrumRecords, AveragingInterpolatesAndGivesUpOnDifferentChannelCounts) {
    TNDL_spectrumNorrik a, b;
    a.setTimeStamp(10);
    b.setTimeStamp(20);
    a.fillWithDummyData(100, 1, 2, 3, {0, 10, 20});
    b.fillWithDummyData(200, 3, 4, 5, {10, 20, 40});
    // 15 lies halfway between the stamps 10 and 20, so each value is the mean: the wall clock (100
    // + 200) / 2 = 150, and the last channel (20 + 40) / 2 = 30.
    auto mid = a.getAverageRecord(b, 15);
    auto& m = static_cast<TNDL_spectrumNorrik&>(*mid);
    EXPECT_EQ(m.timeStamp(), 15);
    EXPECT_EQ(m.wallClock, 150);
    EXPECT_EQ(m.liveTime, 3.0f);
    EXPECT_EQ(m.spectrum, (TRawSpectrum{5, 15, 30}));
    // The total is not interpolated but belongs to the averaged channels: 5 + 15 + 30 = 50.
    EXPECT_EQ(m.listData()[4], 50.0);  // total of the new spectrum

    // At the record's own time the other one has no weight, and the channels come out unchanged.
    auto atOwn = a.getAverageRecord(b, 10);
    EXPECT_EQ(static_cast<TNDL_spectrumNorrik&>(*atOwn).spectrum, a.spectrum);
    // Equal stamps leave no interval to interpolate over, which would mean dividing by zero. The
    // result is then the plain mean of both records, even though the requested time equals the
    // record's own stamp.
    b.setTimeStamp(10);
    auto same = a.getAverageRecord(b, 10);
    EXPECT_EQ(static_cast<TNDL_spectrumNorrik&>(*same).spectrum, (TRawSpectrum{5, 15, 30}));

    // 1024 channels against 3 cannot be paired. The result is still a record with the requested
    // time, but it has no channels and its live time is zero, so callers have to check it and
    // cannot rely on an exception.
    b.spectrum.resize(1024);
    auto differing = a.getAverageRecord(b, 12);
    const auto& d = static_cast<TNDL_spectrumNorrik&>(*differing);
    EXPECT_EQ(d.timeStamp(), 12);
    EXPECT_EQ(d.resolution(), 0);
    EXPECT_EQ(d.liveTime, 0.0f);
}

TEST(NdlSpectrumRecords, SkytemAverageLeavesLineAndDateAtZero) {
    TNDL_spectrumSkytem a, b;
    a.setTimeStamp(1);
    b.setTimeStamp(3);
    a.line = b.line = 42;
    a.date = b.date = 20230615;
    a.lat = 50;
    b.lat = 52;
    a.baromBar = 1000;
    b.baromBar = 1010;
    // Line and date stay at zero even though both inputs agree on them. Only the measured values,
    // such as position and pressure, are averaged.
    auto mid = a.getAverageRecord(b, 2);
    const auto& m = static_cast<const TNDL_spectrumSkytem&>(*mid);
    EXPECT_EQ(m.lat, 51);
    EXPECT_EQ(m.baromBar, 1005.0f);
    EXPECT_EQ(m.line, 0);
    EXPECT_EQ(m.date, 0);
}

// ---- position records ----

TEST(NdlPositionRecords, GpsFixGetsUtmCoordinatesOnLoad) {
    auto g = loadAs<TNDL_positionGPS>(ndlFixture("position_gps"));
    const UtmRdc::UtmPosition utm = UtmRdc::toUTM(52.0, 5.0);
    // The easting and northing are worked out from latitude and longitude while loading, by the
    // same conversion as the expected values, which is why exact equality holds.
    EXPECT_EQ(g.X, utm.easting);
    EXPECT_EQ(g.Y, utm.northing);
    EXPECT_EQ(g.Z, 10.0);
    EXPECT_EQ(g.metricSystem(), "UTM 31U");
    ASSERT_EQ(g.listDesc().size(), 13u);
    EXPECT_EQ(g.listDesc()[0], "X");
    // Only X, Y and Z have units; the ten GPS columns after them have none. A unit must therefore
    // not be looked up by a column's index without checking the length.
    EXPECT_EQ(g.listUnits().size(), 3u);
    EXPECT_EQ(g.listFormatted()[3], "52.0000000");
    EXPECT_EQ(g.listFormatted()[9], "12:00:00");
    EXPECT_EQ(g.listFormatted()[10], "SBAS solution \u2013 WAAS/EGNOS/MSAS");
    EXPECT_EQ(g.listFormatted()[11], "Combined");
    // Column 10 holds the quality as a number here, while the formatted list shows its description
    // in the same place.
    EXPECT_EQ(g.listData()[10], 5.0);
    EXPECT_TRUE(g.isValid());
    // The conversion replaces X and Y in the record itself and changes metricSystem() with them,
    // so the UTM values are gone afterwards. Latitude and longitude are the source for converting
    // again.
    EXPECT_TRUE(g.translateToMetric(msRDC));
    EXPECT_EQ(g.metricSystem(), "RDC");
    EXPECT_NEAR(g.X, 128409.900, 0.001);
    EXPECT_NEAR(g.Y, 445806.276, 0.001);
}

TEST(NdlPositionRecords, VersionOneGpsRecordsCarryTwoMoreBytesAndReadBackWhenWritten) {
    const auto bytes = ndlFixture("position_gps_version1");
    TNDL_Base carrier;
    ByteReader r(bytes);
    carrier.serializeFromStream(r);
    // 62 bytes of fields plus the two more that version 1 records bring.
    EXPECT_EQ(carrier.dataSize(), 64u);
    TNDL_positionGPS g;
    g.loadFromBase(carrier);
    EXPECT_EQ(g.dop, 1.25f);
    // Loading reads through the carrier's own data block, so nothing remaining means that the two
    // additional bytes were consumed as well.
    EXPECT_EQ(carrier.dataBlock().remaining(), 0u);
    const auto again = written(g);
    // The writer leaves the two bytes out but keeps version 1, so the reader must accept version 1
    // at 62 bytes as well as at 64. A change that goes by the version number alone would break one
    // of the two.
    EXPECT_EQ(again.size(), TNDL_Base::kHeaderBytes + 62);
    EXPECT_EQ(again[20], 1);  // still version 1
    EXPECT_EQ(loadAs<TNDL_positionGPS>(again).dop, 1.25f);
}

TEST(NdlPositionRecords, EchoSounderAddsDepthAndItsOwnValidity) {
    auto e = loadAs<TNDL_positionEchoSounder>(ndlFixture("position_echosounder"));
    EXPECT_EQ(e.waterDepth, 12.5f);
    EXPECT_EQ(e.temperature, 8.25f);
    EXPECT_EQ(e.lat, 52.0);
    // The 13 GPS columns plus three of its own; the units grow likewise from 3 to 6.
    EXPECT_EQ(e.listDesc().size(), 16u);
    EXPECT_EQ(e.listUnits().size(), 6u);
    EXPECT_TRUE(e.isValid());
    // The fix is as good as before, yet a missing depth alone makes the record invalid.
    e.waterDepth = NAN;
    EXPECT_FALSE(e.isValid());
}

TEST(NdlPositionRecords, QualityAndSystemTexts) {
    EXPECT_EQ(TNDL_positionGPS::gpsQualityAsString(13), "Beacon DGPS");
    // 14 is the first number past the last known quality, so numbers outside the table get a text
    // rather than an error.
    EXPECT_EQ(TNDL_positionGPS::gpsQualityAsString(14), "Unknown");
    EXPECT_EQ(TNDL_positionGPS::gpsSystemAsString(0), "Unknown");
    EXPECT_EQ(TNDL_positionGPS::gpsSystemAsString(2), "GLONAS");
    // 80 degrees south is the southern edge of the UTM grid and still belongs to its first band,
    // C.
    EXPECT_EQ(TNDL_positionGPS::getUTMLatitudeBand(-80.0), u'C');
}

TEST(NdlPositionRecords, AveragingAcrossZonesKeepsTheOwnMetricCoordinates) {
    TNDL_positionGPS a, b;
    a.setTimeStamp(1);
    b.setTimeStamp(3);
    a.lat = b.lat = 52;
    // UTM zones are 6 degrees wide and the edge between 31 and 32 lies at 6 degrees east, so 5.9
    // and 6.1 fall in different zones. Eastings count from each zone's own central meridian, and a
    // mean of two such numbers would point to no real place between them.
    a.lon = 5.9;
    b.lon = 6.1;
    a.fixTime = 1;
    b.fixTime = 3;
    a.quality = 4;
    b.quality = 1;
    a.translateToUTM();
    b.translateToUTM();
    auto mid = a.getAverageRecord(b, 2);
    const auto& m = static_cast<const TNDL_positionGPS&>(*mid);
    // Longitude is still averaged, to 6.0, while X and Y stay those of the record the call was
    // made on. Within one result the two kinds of coordinates then describe different points.
    EXPECT_EQ(m.X, a.X);
    EXPECT_EQ(m.Y, a.Y);
    EXPECT_DOUBLE_EQ(m.lon, 6.0);
    EXPECT_EQ(m.fixTime, 2);
    // Quality is a code and not a measurement, so it is taken from the own record. The mean of 4
    // and 1 would mean nothing.
    EXPECT_EQ(m.quality, 4);

    // 5.7 lies in zone 31 like 5.9, so the metric coordinates can be averaged again.
    b.lon = 5.7;
    b.translateToUTM();
    auto sameZone = a.getAverageRecord(b, 2);
    EXPECT_DOUBLE_EQ(static_cast<const TNDL_positionGPS&>(*sameZone).X, (a.X + b.X) / 2);
}

// ---- environmental and motion records ----

TEST(NdlSensorRecords, QmcaVoltagesAreCalibrated) {
    auto q = loadAs<TNDL_adcQmca>(ndlFixture("adc_qmca"));
    q.hasMPX4100A = true;
    // The flag picks the pressure formula and takes effect only when Calibrate() runs, so it has
    // to be set first. The same voltages give 332.20 with it and 327.78 without it.
    q.Calibrate();
    EXPECT_NEAR(q.pressure, 332.20, 0.005);
    EXPECT_NEAR(q.temperature, 26.85, 1e-6);
    EXPECT_NEAR(q.humidity, 33.96, 0.005);
    EXPECT_EQ(q.listFormatted(), (TStringList{"332", "27", "34"}));
    EXPECT_EQ(q.listUnits()[1], "\u00BAC");
    q.hasMPX4100A = false;
    q.Calibrate();
    EXPECT_NEAR(q.pressure, 327.78, 0.005);
}

TEST(NdlSensorRecords, QmcaVersionOneRecordsCarryTheOtherChannelsForward) {
    const auto bytes = ndlFixture("adc_qmca_version1");
    ByteReader r(bytes);
    TNDL_Base carrier;
    TNDL_adcQmca q;
    // Voltages 1 and 3 are set by hand beforehand, so that a channel a version 1 record does not
    // supply can be seen to keep its earlier value.
    q.voltage1 = 1;
    q.voltage3 = 3;
    const float expected[][3] = {{1, 2.5f, 3}, {1, 2.5f, 3}, {1, 2.5f, 3}};
    for (const auto& v : expected) {
        carrier.serializeFromStream(r);
        // The same object is loaded three times on purpose. A fresh one for each record would lose
        // the channels carried over from before.
        q.loadFromBase(carrier);
        EXPECT_EQ(q.voltage1, v[0]);
        EXPECT_EQ(q.voltage2, v[1]);
        EXPECT_EQ(q.voltage3, v[2]);
    }
    const auto again = written(q);
    // Once loaded, the record holds three voltages and is written with the 20 bytes of version 2,
    // whichever version it was read from.
    EXPECT_EQ(again.size(), TNDL_Base::kHeaderBytes + 20);
    EXPECT_EQ(again[20], 2);  // written as version 2
}

TEST(NdlSensorRecords, QmcaSettingsFileDecidesTheSensor) {
    const std::string folder = testing::TempDir();
    struct Case {
        const char* text;
        bool expected;
    };
    // Only a plain 0 in the right section turns the sensor off. Section and key match in either
    // case, other numbers count as yes, and a value that is no number or a key in another section
    // falls back to the default, true.
    const Case cases[] = {{"[QMCA_ADC]\r\nhasMPX4100A=0\r\n", false},
                          {"[qmca_adc]\r\nHASMPX4100A=2\r\n", true},
                          {"[QMCA_ADC]\r\nhasMPX4100A=no\r\n", true},
                          {"[Other]\r\nhasMPX4100A=0\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases write to the same path one after the other, so each must be read before the
        // next replaces it.
        const std::string path = folder + "adcQMCA.ini";
        writeFileAtomic(path, std::string_view(c.text));
        EXPECT_EQ(TNDL_adcQmca::readHasMPX4100A(path), c.expected);
    }
    EXPECT_TRUE(TNDL_adcQmca::readHasMPX4100A(folder + "missing/adcQMCA.ini"));
    // No settings file beside the test program: a new record uses the MPX4100A formula.
    EXPECT_TRUE(TNDL_adcQmca().hasMPX4100A);
}

TEST(NdlSensorRecords, XSensDerivedValuesAndAngles) {
    auto x = loadAs<TNDL_xSensData>(ndlFixture("xsens"));
    EXPECT_EQ(x.totalMag, 5.0f);
    EXPECT_FLOAT_EQ(x.totalAcc, 9.81f);
    EXPECT_EQ(x.roll, 0.0f);
    EXPECT_EQ(x.pitch, 0.0f);
    EXPECT_EQ(x.yaw, 0.0f);
    EXPECT_EQ(x.listFormatted()[10], "31.5");

    struct Case {
        // Components in the order w, x, y, z: the first case, with w and x set, is a turn about x.
        float q[4];
        float roll, pitch, yaw;
    };
    // A turn by an angle has the cosine and sine of half of it as components; for 90 degrees both
    // are the square root of 0.5.
    const float h = static_cast<float>(std::sqrt(0.5));
    const Case cases[] = {
        {{h, h, 0, 0}, 90, 0, 0},           // a quarter turn about x
        {{h, 0, 0, h}, 0, 0, 90},           // a quarter turn about z
        {{0.75f, 0, 0.7f, 0}, 0, 90, 0},    // pitch sine 1.05: clamped
        {{0.75f, 0, -0.7f, 0}, 0, -90, 0},  // pitch sine -1.05: clamped
    };
    for (const Case& c : cases) {
        // Each case sets all four components, so nothing of the previous rotation is left, and the
        // angles are then worked out by an explicit call. For the third case the sine of the pitch
        // is 2 * 0.75 * 0.7 = 1.05, for which an arc sine without clamping gives NaN.
        for (std::uint8_t i = 0; i < 4; ++i) x.setQuaternion(i, c.q[i]);
        x.calculateEulerAngles();
        EXPECT_EQ(x.roll, c.roll);
        EXPECT_EQ(x.pitch, c.pitch);
        EXPECT_EQ(x.yaw, c.yaw);
    }
}

TEST(NdlSensorRecords, FixedLayoutsReadTheirFields) {
    EXPECT_EQ(loadAs<TNDL_fieldcube>(ndlFixture("fieldcube")).listFormatted(),
              (TStringList{"101.30", "18.5", "55.25"}));
    EXPECT_EQ(loadAs<TNDL_pressure>(ndlFixture("pressure")).listFormatted(), (TStringList{"1.500", "2.500"}));
    EXPECT_EQ(loadAs<TNDL_audio>(ndlFixture("audio")).listFormatted(), (TStringList{"0.25", "0.50"}));
    EXPECT_EQ(loadAs<TNDL_Winch>(ndlFixture("winch")).listFormatted(), (TStringList{"120.50", "3000.0"}));
    const auto alt = loadAs<TNDL_Altimeter>(ndlFixture("altimeter"));
    EXPECT_EQ(alt.listFormatted(), (TStringList{"61.25", "200.95"}));
    // No units are offered for this class although it has two columns.
    EXPECT_TRUE(alt.listUnits().empty());
    const auto imu = loadAs<TNDL_IMUData>(ndlFixture("imu"));
    EXPECT_EQ(imu.wallClock, 1686830400123);
    EXPECT_EQ(imu.values[9], 5.0f);
    EXPECT_EQ(imu.listFormatted()[9], "5.0");
    EXPECT_EQ(imu.Mnemonic(), "Base");
}

TEST(NdlSensorRecords, AveragesKeepTimesAsDoublesAndTheAverageTime) {
    TNDL_pressure a, b;
    a.setTimeStamp(1);
    b.setTimeStamp(3);
    a.internalTimestamp = 45000.25;
    b.internalTimestamp = 45000.75;
    a.pressure1 = 1;
    b.pressure1 = 2;
    auto p = a.getAverageRecord(b, 2);
    EXPECT_EQ(static_cast<const TNDL_pressure&>(*p).internalTimestamp, 45000.5);
    EXPECT_EQ(static_cast<const TNDL_pressure&>(*p).pressure1, 1.5f);
    EXPECT_EQ(p->timeStamp(), 2);

    TNDL_Altimeter h1, h2;
    h1.setTimeStamp(1);
    h2.setTimeStamp(3);
    h1.AltHeight_m = 10;
    h2.AltHeight_m = 20;
    // 2.5 is three quarters of the way from 1 to 3, so the height is 10 + 0.75 * 10 = 17.5. A
    // weight applied the wrong way round would give 12.5, which the halfway cases cannot show.
    auto h = h1.getAverageRecord(h2, 2.5);
    EXPECT_EQ(h->timeStamp(), 2.5);
    EXPECT_EQ(static_cast<const TNDL_Altimeter&>(*h).AltHeight_m, 17.5);

    TNDL_IMUData i1, i2;
    i1.setTimeStamp(1);
    i2.setTimeStamp(3);
    i1.wallClock = 100;
    i2.wallClock = 103;
    auto i = i1.getAverageRecord(i2, 2);
    EXPECT_EQ(classNameOf(*i), "TNDL_IMUData");
    // Truncating would give 101, so the wall clock must be rounded before it is stored as a whole
    // number.
    EXPECT_EQ(static_cast<const TNDL_IMUData&>(*i).wallClock, 102);  // 101.5 to even

    TNDL_fieldcube f1, f2;
    f1.setTimeStamp(1);
    f2.setTimeStamp(1);
    f1.humidity = 40;
    f2.humidity = 50;
    // Both stamps are 1, so the plain mean is taken, as for spectra with equal stamps.
    EXPECT_EQ(static_cast<const TNDL_fieldcube&>(*f1.getAverageRecord(f2, 1)).humidity, 45);
}

TEST(NdlSensorRecords, AveragingRecordsOfDifferentClassesIsRefused) {
    TNDL_fieldcube f;
    TNDL_adcQmca q;
    // The message names the class of the argument first and that of the record the call was made
    // on second.
    EXPECT_EQ(errorOf([&] { f.getAverageRecord(q, 0); }),
              "NDL classes unequal in GetAverageRecord\r\nTrying to match Norrik qMCA ADC readout to Norrik PTH data");
    EXPECT_THROW(q.getAverageRecord(f, 0), Error);
    TNDL_spectrumNorrik s;
    TNDL_spectrumOrdane o;
    // Two spectrum classes are refused too: sharing the common spectrum fields is not enough, the
    // classes must be the same.
    EXPECT_THROW(s.getAverageRecord(o, 0), Error);
}

// ---- satellite, marker, information and radar records ----

TEST(NdlInfoRecords, MarkerAndSensorInformationTexts) {
    auto m = loadAs<TNDL_marker>(ndlFixture("marker"));
    EXPECT_EQ(m.number, 7);
    EXPECT_EQ(m.remark(), "ABC");
    EXPECT_EQ(m.listData(), (TNDL_ListDataArray{7}));
    EXPECT_EQ(m.listFormatted(), (TStringList{"7"}));
    // The remark is cut to 255 characters when it is set, so the length, the data size of 3 + 255
    // and the written text agree from then on.
    m.setRemark(std::string(300, 'r'));
    EXPECT_EQ(m.remarkLength(), 255);
    EXPECT_EQ(m.dataSize(), 258u);
    EXPECT_EQ(throughStream(m).remark(), std::string(255, 'r'));

    auto s = loadAs<TNDL_sensorInfo>(ndlFixture("sensor_info"));
    EXPECT_EQ(s.listFormatted(), (TStringList{"4294967295", "2", "3"}));
    EXPECT_EQ(s.extraInfo(), "kDAQ \u00E9");
    // The length counts characters as stored in the record. The accented letter counts once,
    // though it takes two bytes in the UTF-8 text that extraInfo() returns.
    EXPECT_EQ(s.extraInfoLength(), 6);
    EXPECT_EQ(s.listUnits(), (TStringList{"", "", ""}));
}

TEST(NdlInfoRecords, SatelliteAndTickCountFields) {
    auto sat = loadAs<TNDL_satInfo>(ndlFixture("satinfo"));
    EXPECT_EQ(sat.getSatInfo(23), (TSatInfo{23, 33, 123, -23}));
    EXPECT_TRUE(sat.listDesc().empty());
    sat.setTimeStamp(5);
    TNDL_satInfo earlier;
    // Satellite data are not interpolated. The result is a copy of the own record with its own
    // stamp, 5, and not the requested time, 4.
    auto kept = sat.getAverageRecord(earlier, 4);
    EXPECT_EQ(kept->timeStamp(), 5);
    EXPECT_EQ(static_cast<const TNDL_satInfo&>(*kept).satInfo, sat.satInfo);
    EXPECT_EQ(loadAs<TNDL_tickCount>(ndlFixture("tick_count")).listFormatted(), (TStringList{"-5"}));
}

TEST(NdlInfoRecords, RadarTraces) {
    auto g = loadAs<TNDL_GPRTraceBase>(ndlFixture("gpr_trace"));
    EXPECT_EQ(g.traceLength(), 1000);
    EXPECT_EQ(g.timeRange, 50);
    EXPECT_EQ(g.trace[150], 50);
    auto z = loadAs<TNDL_GPRTraceZonde>(ndlFixture("gpr_trace_zonde"));
    EXPECT_EQ(z.trace, (TSmallIntArray{-1, 0, 1}));
    EXPECT_EQ(z.listFormatted(), (TStringList{"-12.000"}));

    TNDL_GPRTraceBase fresh;
    EXPECT_EQ(fresh.traceLength(), 256);
    // 256 samples of 2 bytes after 4 bytes of fixed fields: 512 + 4 = 516.
    EXPECT_EQ(fresh.dataSize(), 516u);
    // A trace of nothing but zeros counts as no measurement; one sample other than zero is enough
    // to make it valid.
    EXPECT_FALSE(fresh.isValid());
    fresh.trace[3] = 1;
    EXPECT_TRUE(fresh.isValid());
    EXPECT_EQ(TNDL_GPRTraceZonde().dataSize(), 968u);

    TNDL_GPRTraceBase huge;
    // The largest count that 16 bits can hold is 65535. Setting the length is accepted and the
    // refusal comes on writing; otherwise the count would wrap to 0.
    huge.setTraceLength(65536);
    EXPECT_THROW(written(huge), Error);  // its 16-bit sample count cannot say so many

    TNDL_GPRTraceBase empty;
    empty.setTraceLength(0);
    // A trace without samples can be written, but loading refuses it, with the same text that is
    // used for an unsupported version.
    EXPECT_EQ(errorOf([&] { throughStream(empty); }), "Loading invalidly formatted GPRTraceBase object (version1.");
}

TEST(NdlInfoRecords, SynchronisedCopiesTakeTheNearerIdentityOrInterpolatedCounts) {
    TNDL_marker early, late;
    early.setTimeStamp(1);
    late.setTimeStamp(3);
    early.number = 1;
    late.number = 2;
    late.setRemark("late");
    // 1.2 is 0.2 away from the early marker and 1.8 from the late one. The number therefore comes
    // from the argument, not from the record the call was made on.
    EXPECT_EQ(static_cast<const TNDL_marker&>(*late.getAverageRecord(early, 1.2)).number, 1);
    const auto tie = late.getAverageRecord(early, 2);
    EXPECT_EQ(static_cast<const TNDL_marker&>(*tie).number, 1);  // equally near: the other
    const auto nearLate = late.getAverageRecord(early, 2.9);
    EXPECT_EQ(static_cast<const TNDL_marker&>(*nearLate).remark(), "late");
    // The identity is taken over whole, but the stamp is the requested time and not that of the
    // marker copied.
    EXPECT_EQ(nearLate->timeStamp(), 2.9);

    TNDL_tickCount t1, t2;
    t1.setTimeStamp(0);
    t2.setTimeStamp(4);
    t1.tickCount = 100;
    t2.tickCount = 200;
    // Counts are interpolated instead: a quarter of the way from 0 to 4 gives 100 + 100 / 4 = 125.
    // The call is made on the later record, so the order of the two must not matter.
    EXPECT_EQ(static_cast<const TNDL_tickCount&>(*t2.getAverageRecord(t1, 1)).tickCount, 125);

    TNDL_GPRTraceZonde z1, z2;
    z1.setTimeStamp(0);
    z2.setTimeStamp(2);
    z1.trace[0] = 10;
    z2.trace[0] = 21;
    z1.wheelPosition = 4;
    z2.wheelPosition = 8;
    const auto z = z2.getAverageRecord(z1, 1);
    EXPECT_EQ(static_cast<const TNDL_GPRTraceZonde&>(*z).trace[0], 16);  // 15.5 to even
    EXPECT_EQ(static_cast<const TNDL_GPRTraceZonde&>(*z).wheelPosition, 6);
}

// ---- what every class has in common ----

struct ClassShape {
    const char* name;
    // Counted separately, since several classes give units for fewer columns than they describe,
    // or for none.
    std::size_t descriptions, units;
    // Bytes of data in a newly created record: no channels and no remark, but for the radar
    // classes the samples they start out with.
    std::uint32_t dataSize;
    int highestVersion;  // -1: no check
    // The word the class uses in its refusal message, which tests compare letter by letter.
    // Derived classes can share one: the spectrum classes here say "spectrumBase" and
    // TNDL_xSensData says "IMUData".
    const char* classWord;
};

// Rows stand in the order of ndlRecordClasses() and are matched by index, so a new class needs its
// row at the same place. The name check below reports rows that have slipped.
const ClassShape kShapes[] = {
    {"TNDL_Base", 0, 0, 0, -1, ""},
    {"TNDL_spectrumBase", 6, 6, 24, 1, "spectrumBase"},
    {"TNDL_spectrumOrdane", 12, 6, 48, 1, "spectrumBase"},
    {"TNDL_spectrumSkytem", 28, 6, 144, 1, "spectrumBase"},
    {"TNDL_spectrumNorrik", 6, 6, 24, 1, "spectrumBase"},
    {"TNDL_positionBase", 3, 3, 0, -1, ""},
    {"TNDL_positionGPS", 13, 3, 62, 2, "gpsBase"},
    {"TNDL_positionEchoSounder", 16, 6, 74, 2, "gpsBase"},
    {"TNDL_fieldcube", 3, 3, 48, 1, "fieldcube"},
    {"TNDL_adcQmca", 3, 3, 20, 2, "adcQmca"},
    {"TNDL_pressure", 2, 2, 16, 1, "pressure"},
    {"TNDL_audio", 2, 2, 16, 1, "audio"},
    {"TNDL_Winch", 2, 2, 8, 1, "Winch"},
    {"TNDL_Altimeter", 2, 0, 16, 1, "Altimeter"},
    {"TNDL_IMUData", 10, 10, 48, 1, "IMUData"},
    {"TNDL_xSensData", 16, 16, 52, 1, "IMUData"},
    {"TNDL_satInfo", 0, 0, 384, 1, "SatInfo"},
    {"TNDL_marker", 1, 0, 3, 1, "Marker"},
    {"TNDL_sensorInfo", 3, 3, 13, 1, "sensor info"},
    {"TNDL_tickCount", 1, 0, 4, 1, "tickCOunt"},
    {"TNDL_GPRTraceBase", 0, 0, 516, -1, ""},
    {"TNDL_GPRTraceZonde", 1, 0, 968, 1, "GPRTraceZonde"},
};

TEST(NdlRecordClasses, NewRecordsShowOneNanPerDescriptionAndTheirEmptySize) {
    ASSERT_EQ(ndlRecordClasses().size(), std::size(kShapes));
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const ClassShape& shape = kShapes[i];
        SCOPED_TRACE(shape.name);
        const NdlRecordClass& c = ndlRecordClasses()[i];
        EXPECT_STREQ(c.name, shape.name);
        auto r = c.create();
        EXPECT_TRUE(r->isEqualClass(c.classId));
        // -1 marks a record that has not been given a time yet.
        EXPECT_EQ(r->timeStamp(), -1.0);
        EXPECT_EQ(r->listDesc().size(), shape.descriptions);
        EXPECT_EQ(r->listUnits().size(), shape.units);
        EXPECT_EQ(r->dataSize(), shape.dataSize);
        ASSERT_EQ(r->listData().size(), shape.descriptions);
        // Tested with isnan because a NaN does not compare equal to anything, itself included.
        for (double v : r->listData()) EXPECT_TRUE(std::isnan(v));
        EXPECT_EQ(r->listFormatted(), TStringList(shape.descriptions, "NAN"));
        // What a new record writes is what its data size says, and it reads back.
        EXPECT_EQ(written(*r).size(), TNDL_Base::kHeaderBytes + shape.dataSize);
    }
}

TEST(NdlRecordClasses, FirstGuidWordsTellTheClassesApart) {
    std::set<std::uint32_t> words;
    // insert() reports false in .second when the word is already in the set, so a failure names
    // the second class of a clashing pair.
    for (const NdlRecordClass& c : ndlRecordClasses()) EXPECT_TRUE(words.insert(c.classId.Data1).second) << c.name;
    EXPECT_EQ(createNdlRecord(TGUID::fromString("01234567-89AB-CDEF-0123-456789ABCDEF")), nullptr);
}

TEST(NdlRecordClasses, RecordsNewerThanTheirClassAreRefused) {
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const ClassShape& shape = kShapes[i];
        if (shape.highestVersion < 0) continue;
        SCOPED_TRACE(shape.name);
        auto r = ndlRecordClasses()[i].create();
        r->setObjectVersion(static_cast<std::uint8_t>(shape.highestVersion + 1));
        auto bytes = written(*r);
        // Byte 20 of a written record is its object version. It is patched in the bytes because
        // some classes write a version of their own choosing, as the ADC record does with 2.
        bytes[20] = static_cast<std::uint8_t>(shape.highestVersion + 1);  // a writer may normalise it
        TNDL_Base carrier;
        ByteReader reader(bytes);
        // The carrier takes a record of any version; the check belongs to the class and comes with
        // loadFromBase(). Reading stays outside errorOf so that a failure here is not mistaken for
        // the refusal.
        carrier.serializeFromStream(reader);
        auto fresh = ndlRecordClasses()[i].create();
        EXPECT_EQ(errorOf([&] { fresh->loadFromBase(carrier); }),
                  fmt::format("Loading invalidly formatted {} object (version{}.", shape.classWord,
                              shape.highestVersion + 1));
    }
}

TEST(NdlRecordClasses, AveragingClassesWithoutARuleGiveAnEmptyBaseRecord) {
    TNDL_Base a, b;
    const auto r = a.getAverageRecord(b, 5);
    EXPECT_EQ(r->Mnemonic(), "Base");
    // The requested time of 5 is not taken over either, so the result looks like a newly created
    // record.
    EXPECT_EQ(r->timeStamp(), -1.0);
    EXPECT_EQ(r->dataSize(), 0u);
    auto gps = std::make_unique<TNDL_positionBase>();
    EXPECT_EQ(classNameOf(*gps->getAverageRecord(TNDL_positionBase(), 1)), "TNDL_positionBase");
}

TEST(NdlRecordClasses, RecordsReadFromLongerBlocksAreWrittenWithTheirOwnSize) {
    // A header that announced the longer block with only the class's fields behind it would
    // leave the next record at a wrong offset.
    for (const char* name : {"fieldcube", "position_base", "tick_count"}) {
        SCOPED_TRACE(name);
        auto bytes = ndlFixture(name);
        // The size is worked out before the five bytes are added, hence the + 5. It replaces the
        // 4-byte data size at offset 31 of the header, so header and block agree and the record
        // itself is well formed.
        const std::uint32_t longer = static_cast<std::uint32_t>(bytes.size() - TNDL_Base::kHeaderBytes + 5);
        std::memcpy(bytes.data() + 31, &longer, 4);
        bytes.insert(bytes.end(), 5, 0xEE);
        const auto records = readNdlRecords(bytes, name);
        ByteWriter w;
        writeNdlRecords(records, w);
        // Five bytes less than what was read: the surplus is dropped, and the announced size
        // shrinks with it, as the second reading confirms.
        EXPECT_EQ(w.size(), bytes.size() - 5);
        EXPECT_EQ(readNdlRecords(w.data(), name).size(), 1u);
    }
}

// ---- the stream ----

TEST(NdlRecordStream, HeaderFaultsAreRefusedWithTheirTextsAndTheFileName) {
    // Position 2 shows that the stream version is checked as soon as it has been read, before the
    // rest of the header.
    EXPECT_EQ(errorOf([] { readNdlRecords(ndlFixture("stream_version1"), "old.ndl"); }),
              "Reading invalidly formatted NDL stream. Stream version 1, stream.position = 2, stream.size = 100 "
              "(file \"old.ndl\")");
    EXPECT_EQ(errorOf([] { readNdlRecords(ndlFixture("base_version1"), "b1.ndl"); }),
              "This NDL version 2 stream has base object version 1 and is unreadable (file \"b1.ndl\")");
    // Base versions 2 and 3 are readable; below that the data are called unreadable, above it the
    // reader asks for an upgrade. The text includes the name of the running program, so renaming
    // the test program changes what is expected here.
    EXPECT_EQ(errorOf([] { readNdlRecords(ndlFixture("base_version4"), "b4.ndl"); }),
              "This NDL file is new and cannot be handled by import_ndl_records_test\r\nPlease contact Norrik "
              "Sensing for an upgrade. (file \"b4.ndl\")");
}

TEST(NdlRecordStream, ARefusedRecordLeavesTheCarrierAsItWas) {
    const auto good = ndlFixture("marker");
    auto cut = ndlFixture("tick_count");
    // One byte short: the header is complete and announces more data than are left, so the failure
    // comes after the new header has been read. A carrier filled field by field would by then hold
    // the tick count's class id.
    cut.pop_back();
    TNDL_Base carrier;
    ByteReader r(good);
    carrier.serializeFromStream(r);
    ByteReader bad(cut);
    EXPECT_THROW(carrier.serializeFromStream(bad), Error);
    EXPECT_TRUE(carrier.isEqualClass(TNDL_marker::kClassId));
    EXPECT_EQ(carrier.dataSize(), 6u);
    TNDL_marker m;
    // The old block must still be loadable and not just keep its size, so the failed read may not
    // have moved or emptied it.
    m.loadFromBase(carrier);
    EXPECT_EQ(m.remark(), "ABC");
}

TEST(NdlRecordStream, DataSizeBeyondTheStreamIsRefusedBeforeAnythingIsAllocated) {
    auto bytes = ndlFixture("marker");
    // So close to 2^32 that adding the header length in 32 bits would wrap to a small number and
    // pass a careless comparison. The check has to compare the size with the bytes that are left.
    const std::uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(bytes.data() + 31, &huge, 4);
    const std::string text = errorOf([&] { readNdlRecords(bytes, "huge.ndl"); });
    EXPECT_NE(text.find("Reading invalidly formatted NDL stream"), std::string::npos);
    EXPECT_NE(text.find("4294967280"), std::string::npos);
    EXPECT_NE(text.find("huge.ndl"), std::string::npos);
}

TEST(NdlRecordOrder, TimeStampsThatAreNoNumberGoLastAndKeepTheirOrder) {
    struct Item {
        double t;
        int id;
    };
    std::vector<Item> items = {{NAN, 0}, {3, 1}, {-1, 2}, {NAN, 3}, {3, 4}, {INFINITY, 5}, {0, 6}};
    // A plain less-than is no valid ordering once a NaN is present: it would seem equal to 3 and
    // to 0, which are not equal to each other, and sorting with such a comparison is undefined.
    // The stable sort keeps records with equal stamps in file order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return ndlTimeBefore(a.t, b.t); });
    std::vector<int> order;
    for (const Item& i : items) order.push_back(i.id);
    // -1 and 0 come first, then the two 3s as 1 before 4, then infinity as an ordinary number, and
    // the two NaN items last as 0 before 3.
    EXPECT_EQ(order, (std::vector<int>{2, 6, 1, 4, 5, 0, 3}));
}

TEST(NdlGuid, RegistryFormAndDiskLayout) {
    const TGUID g = TGUID::fromString("676F98C5-692C-423D-BCC9-759F054A0A8D");
    ByteWriter w;
    g.write(w);
    // The first three groups are numbers stored low byte first, so 676F98C5 becomes c5 98 6f 67.
    // The last eight bytes keep the order in which they are written.
    EXPECT_EQ(w.data(), (std::vector<std::uint8_t>{0xc5, 0x98, 0x6f, 0x67, 0x2c, 0x69, 0x3d, 0x42, 0xbc, 0xc9, 0x75,
                                                   0x9f, 0x05, 0x4a, 0x0a, 0x8d}));
    EXPECT_EQ(g.toString(), "676F98C5-692C-423D-BCC9-759F054A0A8D");
    // Braces and lower case are accepted on reading, while toString() gives upper case without
    // braces.
    EXPECT_EQ(TGUID::fromString("{676f98c5-692c-423d-bcc9-759f054a0a8d}"), g);
    EXPECT_THROW(TGUID::fromString("676F98C5-692C-423D-BCC9"), Error);
    // The right length with one character that is no hex digit, so that the digits are checked and
    // not only the shape.
    EXPECT_THROW(TGUID::fromString("676F98C5-692C-423D-BCC9-759F054A0AXD"), Error);
}

}  // namespace
}  // namespace velkor
