// The project build from NDL version-1 files.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "import/ndl_v1_build.h"
#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"

using namespace velkor;

namespace {

const std::string kData = std::string(VELKOR_TEST_DATA_DIR) + "/sdf/";

// A record names its field by position in this list, so the order matters: 0 is the spectrum, 1 a
// one-float height, 2 a type 20 field that has no byte size, 3 a spectrum of device 2, and 4 a
// type 3 field of 8 bytes that yields no number. A field added in front would shift the indices
// used below.
TSDF_DDList stopFields() {
    TSDF_DDList list;
    list.CreateItem("Norrik", "Spectrum", "", 1, 17, 512, 0);
    list.CreateItem("Norrik", "Height", "", 1, 17, 1, 0);
    list.CreateItem("Norrik", "Flag", "", 1, 20, 1, 0);
    list.CreateItem("Norrik", "Spectrum", "", 2, 17, 512, 0);
    list.CreateItem("Norrik", "Position", "", 1, 3, 1, 0);
    return list;
}

// Writes the 12 bytes in front of a record's data: the descriptor index, two zero bytes and the
// time in days. Nothing here states the length of the data, so the caller must append exactly as
// many bytes as the descriptor calls for.
void record(ByteWriter& w, std::uint16_t index, double time) {
    w.writeU16(index);
    w.writeU16(0);
    w.writeF64(time);
}

// Height 1, then a record of the given descriptor and time with `bytes` data bytes, then Height 2.
std::vector<std::uint8_t> streamWith(std::uint16_t middle, std::size_t bytes, double time = 40000.2) {
    // The two heights bracket the middle record and so show what the reader did with it: 1 alone
    // means that it stopped there, 1 and 2 that it stepped over the record, and three items that
    // it kept it.
    TNDF_Stream out;
    out.SetDDList(stopFields());
    ByteWriter w;
    out.WriteHeader(w);
    record(w, 1, 40000.1);
    w.writeF32(1.0f);
    record(w, middle, time);
    w.writeBytes(std::vector<std::uint8_t>(bytes, 0));
    record(w, 1, 40000.3);
    w.writeF32(2.0f);
    return w.take();
}

// The tests' readings share descriptors and warnings. readOne starts the descriptors afresh but
// leaves the warnings alone, so a test that reads more than once must clear them before each
// reading.
class NdlV1 : public ::testing::Test {
protected:
    void SetUp() override {
        ncf = folder.file("detector.ncf");
        test::makeSurveyCalibration()->SaveAs(ncf);
    }
    std::unique_ptr<TGSF> import(const TStringList& files) {
        return importVersion1(files, ncf, descriptors, warnings, silentProgress(), CancelToken::none());
    }
    // The records of one stream in memory, read as the only input file.
    NdlV1Records readOne(const std::vector<std::uint8_t>& bytes) {
        TNDF_Stream stream("mem.ndl", bytes);
        stream.ReadHeader();
        descriptors = {};
        descriptors.DDlist = stream.GetDDList();
        // Field 0 is the one spectrum of this reading, so a record of another spectrum field, such
        // as index 3 of stopFields, ends the file.
        descriptors.spectrumIndex = 0;
        NdlV1Records records;
        readVersion1File(stream, 0, descriptors, records, warnings, silentProgress(), CancelToken::none());
        return records;
    }

    test::TempFolder folder;
    std::string ncf;
    NdlV1Descriptors descriptors;
    ImportWarnings warnings;
};

// Three leading columns are followed by one for each of the five fields in the union. Temp stands
// there twice because the two files' items do not count as the same field, unlike their Height and
// Spectrum.
TEST_F(NdlV1, TwoLoggerFilesBecomeOneProject) {
    auto gsf = import({kData + "logger_a.ndl", kData + "logger_b.ndl"});
    EXPECT_EQ(descriptors.DDlist.Count(), 5);  // Height and Spectrum of the second file are the first's
    EXPECT_EQ(gsf->getHeaders(), (TStringList{"Spectrum No", "NDL#", "Date: 2009-07-06", "Spectrum", "Height",
                                              "Gpstime", "Temp", "Temp"}));
    ASSERT_EQ(gsf->rows(), 3);
    EXPECT_EQ(warnings.items(), (TStringList{"1 bad spectra skipped"}));
    const double tenMs = kV1TimeSpread;
    struct Row {
        double file, timeOfDay, live, height, gpsTime, tempA, tempB, acquired;
    };
    // A row carries the latest value of each field up to its spectrum, and 0 before the first:
    // tempA is 0 in row 0 and 21.5 from row 1 on. Row 0 lies one spread step after 40000.5, where
    // spreadEqualTimes puts a record that shares its time with the one before. The time of day
    // starts again at midnight, so 40001.0 gives 0.0.
    const Row rows[] = {
        {0, 0.5 + tenMs, 1, 120.5, 0.75, 0, 0, 40000.5 + tenMs},  // a field recorded once holds on
        {0, 0.7, 2, 120.5, 0.75, 21.5, 0, 40000.7},
        {1, 0.0, 3, 130.0, 0.75, 21.5, 22.5, 40001.0},  // the end-of-data mark hid 999
    };
    for (int r = 0; r < 3; ++r) {
        const Row& e = rows[r];
        EXPECT_DOUBLE_EQ(gsf->value(1, r), e.file) << r;
        // A double near 40000 resolves only about 7e-12 days, so the fraction of the day is
        // compared with a tolerance, here under a tenth of a millisecond.
        EXPECT_NEAR(gsf->value(2, r), e.timeOfDay, 1e-9) << r;
        EXPECT_DOUBLE_EQ(gsf->value(3, r), e.live) << r;
        EXPECT_DOUBLE_EQ(gsf->value(4, r), e.height) << r;
        EXPECT_DOUBLE_EQ(gsf->value(5, r), e.gpsTime) << r;
        EXPECT_DOUBLE_EQ(gsf->value(6, r), e.tempA) << r;
        EXPECT_DOUBLE_EQ(gsf->value(7, r), e.tempB) << r;
        EXPECT_DOUBLE_EQ(gsf->spectrum(r).TimeStamp, e.acquired) << r;
        EXPECT_FLOAT_EQ(gsf->spectrum(r)._liveTime, static_cast<float>(e.live)) << r;
    }
    EXPECT_GE(gsf->projectLog().locateEventText("NDL file index 1 corresponds to " + kData + "logger_b.ndl"), 0);
    EXPECT_GE(gsf->projectLog().locateEventText("Created GSF from NDL files. Calibration data from detector"), 0);
}

// Spectra out of time order within and across files, bad ones among them: each row gets the
// channels of its own record.
TEST_F(NdlV1, SpectraOutOfTimeOrderKeepTheirChannels) {
    struct Spectrum {
        int file;
        double second;
        float live;
        float firstChannel;  // then each channel one more
    };
    // By time the entries run 6, 3, 1, 4, 2, 0, 5. Without the skipped 2 and 5 this gives the
    // order expected below.
    const Spectrum spectra[] = {
        {0, 5, 1.5f, 500},  {0, 2, 2.5f, 200}, {0, 4, 0.0f, 400},   // no live time: skipped
        {1, 1, 3.5f, 100},  {1, 3, 4.5f, 300}, {1, 6, 5.5f, -600},  // a negative channel: skipped
        {1, 0.5, 6.5f, 50},
    };
    TStringList files;
    for (int f = 0; f < 2; ++f) {
        TNDF_Stream out;
        out.SetDDList(stopFields());
        ByteWriter w;
        out.WriteHeader(w);
        for (const Spectrum& s : spectra) {
            if (s.file != f) continue;
            record(w, 0, 40000.0 + s.second / 86400.0);
            w.writeF32(s.live);
            // The live time takes the slot of channel 0, so the counts start at c = 1: the first
            // spectrum holds 1.5, 501, 502 and so on. No two spectra have the same count in the
            // same channel, so a mix-up of records shows.
            for (int c = 1; c < kV1SpectrumChannels; ++c) w.writeF32(s.firstChannel + static_cast<float>(c));
        }
        files.push_back(folder.write(fmt::format("f{}.ndl", f), std::string(w.data().begin(), w.data().end())));
    }
    auto gsf = import(files);
    EXPECT_EQ(warnings.items(), (TStringList{"2 bad spectra skipped"}));
    const int order[] = {6, 3, 1, 4, 0};
    ASSERT_EQ(gsf->rows(), 5);
    ASSERT_EQ(gsf->getSpectra().count(), 5);
    for (int r = 0; r < 5; ++r) {
        const Spectrum& e = spectra[order[r]];
        const TGammaSpectrum& s = gsf->spectrum(r);
        ASSERT_EQ(s.getLength(), kV1SpectrumChannels) << r;
        EXPECT_EQ(s.MCASpectrum()[0], e.live) << r;
        for (int c = 1; c < kV1SpectrumChannels; ++c)
            ASSERT_EQ(s.MCASpectrum()[c], e.firstChannel + static_cast<float>(c)) << r << " channel " << c;
        EXPECT_EQ(s._liveTime, e.live) << r;
        EXPECT_DOUBLE_EQ(s.TimeStamp, 40000.0 + e.second / 86400.0) << r;
        EXPECT_EQ(s.A1, -1.0f) << r;
        EXPECT_FALSE(s._stabValid) << r;
        EXPECT_DOUBLE_EQ(gsf->value(1, r), e.file) << r;
        EXPECT_DOUBLE_EQ(gsf->value(3, r), e.live) << r;
    }
}

TEST_F(NdlV1, UnreadableFilesAreNamedAndLeftOut) {
    // The explicit length of 9 keeps the zero byte; without it the string would end after the
    // first character.
    const std::string broken = folder.write("broken.ndl", std::string("\x02\x00garbage", 9));
    auto gsf = import({kData + "logger_a.ndl", broken});
    EXPECT_EQ(descriptors.unreadable, TStringList{broken});
    EXPECT_EQ(descriptors.readable, TStringList{kData + "logger_a.ndl"});
    ASSERT_GE(warnings.size(), 1u);
    EXPECT_NE(warnings.items()[0].find(broken), std::string::npos);
    EXPECT_EQ(gsf->rows(), 2);
}

// The height record is complete, so the refusal comes from the absence of a spectrum field and not
// from damaged data.
TEST_F(NdlV1, NoSpectrumFieldIsRefused) {
    TNDF_Stream out;
    TSDF_DDList list;
    list.CreateItem("Norrik", "Height", "", 1, 17, 1, 0);
    out.SetDDList(list);
    ByteWriter w;
    out.WriteHeader(w);
    record(w, 0, 40000.0);
    w.writeF32(1.0f);
    const std::string file = folder.write("heights.ndl", std::string(w.data().begin(), w.data().end()));
    try {
        import({file});
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kNoSpectraInNdl);
    }
}

TEST_F(NdlV1, RecordsThatCannotBePlacedEndTheirFileAndUndatedOnesAreSkipped) {
    struct Case {
        const char* what;
        std::uint16_t descriptor;
        std::size_t bytes;
        double time;
        std::size_t items;
        const char* warning;
    };
    // The item count tells the outcomes apart. Without a size the next record cannot be found, so
    // descriptor 9 and type 20 end the file after one item. A second spectrum ends it too,
    // although its 2048 bytes, 512 floats of 4, are all there. A bad time costs one record and
    // leaves 2 items, while a type 3 field has a size and is kept, which makes 3.
    const Case cases[] = {
        {"a descriptor the file lacks", 9, 0, 40000.2, 1, "names descriptor 9 of 5"},
        {"a second spectrum", 3, 2048, 40000.2, 1, "second spectrum"},
        {"a type without a size", 2, 0, 40000.2, 1, "unknown type 20"},
        // A time stamp that is no date loses its record only: its size is known.
        {"a time after the last date", 1, 4, 1e300, 2,
         "1 record whose time stamp is no date skipped (the first at byte"},
        {"a time that is not a number", 1, 4, NAN, 2, ": nan)"},
        {"a sized type without a value", 4, 8, 40000.2, 3, ""},
    };
    for (const Case& c : cases) {
        warnings = {};
        const NdlV1Records records = readOne(streamWith(c.descriptor, c.bytes, c.time));
        ASSERT_EQ(records.items.size(), c.items) << c.what;
        EXPECT_FLOAT_EQ(static_cast<float>(records.items[0].value), 1.0f) << c.what;
        // When the reading went on, the last item is the closing height, which also proves that it
        // resumed at the right byte.
        EXPECT_FLOAT_EQ(static_cast<float>(records.items.back().value), c.items == 1 ? 1.0f : 2.0f) << c.what;
        if (c.items == 3) {
            EXPECT_FLOAT_EQ(static_cast<float>(records.items[1].value), 1.0e38f) << c.what;
            EXPECT_TRUE(warnings.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_NE(warnings.items()[0].find(c.warning), std::string::npos) << warnings.items()[0];
        EXPECT_NE(warnings.items()[0].find("mem.ndl"), std::string::npos) << c.what;
    }
}

TEST_F(NdlV1, UndatedRecordsAmongManyLoseOnlyThemselves) {
    TNDF_Stream out;
    out.SetDDList(stopFields());
    ByteWriter w;
    out.WriteHeader(w);
    for (int s = 0; s < 200; ++s) {
        // Each record carries its own number as the height, so a gap shows: with record 10 gone,
        // place 10 holds 11, and 200 less two leaves 198.
        record(w, 1, s == 10 || s == 50 ? NAN : 40000.0 + s / 86400.0);
        w.writeF32(static_cast<float>(s));
    }
    const NdlV1Records records = readOne(w.take());
    ASSERT_EQ(records.items.size(), 198u);
    EXPECT_FLOAT_EQ(static_cast<float>(records.items[10].value), 11.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(records.items.back().value), 199.0f);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.items()[0].find("2 records whose time stamp is no date skipped"), std::string::npos)
        << warnings.items()[0];
}

TEST_F(NdlV1, EveryTruncationKeepsTheWholeRecordsOrNamesTheFile) {
    const auto bytes = readWholeFile(kData + "logger_b.ndl");
    const std::size_t header = 16 + 5 + 3 * 784;
    // The header above comes to 2373 bytes. Each record is 12 bytes plus its data of 4, 8 or 2048,
    // so the records end 16, 36 and 2096 bytes after it.
    const std::size_t ends[] = {header + 16, header + 36, header + 2096};
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const bool whole = cut == header || std::find(std::begin(ends), std::end(ends), cut) != std::end(ends);
        warnings = {};
        try {
            const auto records = readOne(part);
            EXPECT_GE(cut, header) << "a header cut at " << cut << " accepted";
            // The third record is a second spectrum for this reading: it ends the file.
            const auto kept = std::min<std::size_t>(
                2, static_cast<std::size_t>(
                       std::count_if(std::begin(ends), std::end(ends), [&](std::size_t end) { return end <= cut; })));
            // With a cut 20 bytes after the header, one record is complete and the next has only 4
            // bytes: one item is kept and one warning given.
            EXPECT_EQ(records.items.size(), kept) << cut;
            const bool cutShort = warnings.summary().find("cut short by the end of the file") != std::string::npos;
            EXPECT_EQ(cutShort, !whole) << cut << ": " << warnings.summary();
            if (!whole) {
                EXPECT_EQ(warnings.size(), 1u) << cut;
                EXPECT_EQ(warnings.summary().rfind("mem.ndl: the record at byte ", 0), 0u) << cut;
            }
        } catch (const Error& e) {
            // A cut inside the header is an error instead of a warning, since records cannot be
            // sized without their descriptors.
            EXPECT_LT(cut, header) << "cut at " << cut << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("mem.ndl"), std::string::npos) << cut;
        }
    }
}

TEST(NdlV1Times, EqualTimesAreSpreadAndSortedStably) {
    auto items = [](std::initializer_list<double> times) {
        std::vector<TNDL_V1DataItem> out;
        int k = 0;
        for (double t : times) out.push_back({t, 0, k++, {0.0}});
        return out;
    };
    const double d = kV1TimeSpread;
    // Three equal times t become t, t + d and t + 2d. The second list ends with such a run, where
    // no later time follows to close it.
    auto middle = items({40000.5, 40000.5, 40000.5, 40000.6});
    spreadEqualTimes(middle);
    auto atEnd = items({40000.4, 40000.5, 40000.5, 40000.5});
    spreadEqualTimes(atEnd);
    const double middleTimes[] = {40000.5, 40000.5 + d, 40000.5 + 2 * d, 40000.6};
    const double endTimes[] = {40000.4, 40000.5, 40000.5 + d, 40000.5 + 2 * d};
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(middle[k].time, middleTimes[k]) << k;
        EXPECT_DOUBLE_EQ(atEnd[k].time, endTimes[k]) << k;
    }

    // NaN compares false with every number, which breaks the ordering that standard sorts require,
    // so sortByTime has to place it by a rule of its own.
    auto mixed = items({40000.3, NAN, 40000.1, 40000.3, 40000.2});
    sortByTime(mixed);
    std::vector<int> order;
    for (const auto& i : mixed) order.push_back(i.unionIndex);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 0, 3, 1}));  // equal times keep their order, NaN last
}

}  // namespace
