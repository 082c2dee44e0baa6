// The NDL record factory, the listing into a scratch file and the synchronisation onto one kind.
// Test labels: threads

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>

#include "base/byte_stream.h"
#include "base/error.h"
#include "base/file_io.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_record_classes.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"
#include "import/ndl_tools_v2.h"
#include "tests/base/support/callback_progress.h"
#include "tests/base/support/temp_folder.h"
#include "tests/import/support/ndl_stream_generator.h"

using namespace velkor;

namespace {

std::string asText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

template <class Record>
std::vector<std::uint8_t> recordAt(double time, void (*fill)(Record&) = nullptr) {
    Record r;
    r.setTimeStamp(time);
    if (fill) fill(r);
    ByteWriter w;
    r.serializeToStream(w);
    return w.take();
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint8_t> repeatXSens(int n, double t0) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) {
        const auto r = recordAt<TNDL_xSensData>(t0 + i);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

void fillSpectrum(TNDL_spectrumNorrik& s) {
    s.setResolution(512);
    s.spectrum.assign(512, 3.0f);
    s.liveTime = 1.0f;
}

// The neighbours as the plain outward search over the index finds them, and the stream they
// give: the reference the one-pass search is held to. With reloaded, each kind's earlier and
// later neighbour are loaded into one record each for the whole run, as a class whose load keeps
// earlier values (a version-1 QMCA record) is synchronised; else each neighbour is a new record.
std::vector<std::uint8_t> referenceSync(const std::vector<std::uint8_t>& listing, const TNDL_V2list& index,
                                        const NdlKindList& kinds, const TGUID& sync, bool reloaded = false) {
    auto readRecord = [&](std::int64_t item, TNDL_Base& carrier) {
        NdlRecordStream s(
            std::span<const std::uint8_t>(listing).subspan(static_cast<std::size_t>(index[item].position)), "listing");
        s.next(carrier);
    };
    std::map<std::pair<std::uint32_t, int>, std::unique_ptr<TNDL_Base>> kept;
    auto typed = [&](std::int64_t item, int side) -> TNDL_Base& {
        TNDL_Base carrier;
        readRecord(item, carrier);
        auto& r = kept[{reloaded ? carrier.classId().Data1 : 0u, side}];
        if (!reloaded || !r || !r->isEqualClass(carrier.classId())) r = createNdlRecord(carrier.classId());
        if (!r || typeid(*r) == typeid(TNDL_Base)) r = carrier.clone();
        else r->loadFromBase(carrier);
        return *r;
    };
    ByteWriter out;
    const auto n = static_cast<std::int64_t>(index.size());
    for (std::int64_t i = 0; i < n; ++i) {
        if (index[i].classId.Data1 != sync.Data1) continue;
        for (const NdlKind& k : kinds) {
            const std::uint32_t word = k.record->classId().Data1;
            if (word == sync.Data1) continue;
            std::int64_t before = i - 1, after = i + 1;
            while (before >= 0 && index[before].classId.Data1 != word) --before;
            while (after < n && index[after].classId.Data1 != word) ++after;
            if (before < 0 && after >= n) continue;
            if (before < 0 || after >= n) {
                typed(before < 0 ? after : before, 0).serializeToStream(out);
                continue;
            }
            TNDL_Base& e = typed(before, 0);
            TNDL_Base& l = typed(after, 1);
            auto a = l.getAverageRecord(e, index[i].timeStamp);
            (a ? *a : l).serializeToStream(out);
        }
        TNDL_Base carrier;
        readRecord(i, carrier);
        carrier.serializeToStream(out);
    }
    return out.take();
}

struct Listed {
    TNDL_V2list index;
    NdlKindList kinds;
    std::vector<std::string> warnings;
};

Listed listFiles(TNDL_ToolsV2& tools, const TStringList& files, const std::string& temp,
                 ProgressSink& progress = silentProgress()) {
    Listed l;
    l.index = tools.listAndSortNDL(
        files, temp, l.kinds, [&](const std::string& w) { l.warnings.push_back(w); }, progress);
    return l;
}

}  // namespace

TEST(NdlTools, FactoryKnowsEveryRecognisedClassAndTreatsTheRestAsCarriers) {
    TNDL_ToolsV2 tools;
    EXPECT_TRUE(dynamic_cast<TNDL_positionGPS*>(tools.createFromGUID(TNDL_positionGPS::kClassId).get()));
    EXPECT_TRUE(dynamic_cast<TNDL_Altimeter*>(tools.createFromGUID(TNDL_Altimeter::kClassId).get()));
    for (const TGUID& id : {TNDL_spectrumBase::kClassId, TNDL_positionBase::kClassId, TNDL_GPRTraceBase::kClassId})
        EXPECT_EQ(typeid(*tools.createFromGUID(id)), typeid(TNDL_Base)) << id.toString();
    EXPECT_TRUE(TNDL_ToolsV2::IsSpectrumClass(TNDL_spectrumSkytem::kClassId));
    EXPECT_FALSE(TNDL_ToolsV2::IsSpectrumClass(TNDL_spectrumBase::kClassId));

    // A parse reuses the class's prototype, which then holds the second record's values.
    TNDL_Base c1, c2;
    auto b1 = recordAt<TNDL_Altimeter>(1.0, [](TNDL_Altimeter& a) { a.AltHeight_m = 10; });
    auto b2 = recordAt<TNDL_Altimeter>(2.0, [](TNDL_Altimeter& a) { a.AltHeight_m = 20; });
    ByteReader r1(b1), r2(b2);
    c1.serializeFromStream(r1);
    c2.serializeFromStream(r2);
    TNDL_Base& p1 = tools.serializeFromBase(c1);
    TNDL_Base& p2 = tools.serializeFromBase(c2);
    EXPECT_EQ(&p1, &p2);
    EXPECT_EQ(static_cast<TNDL_Altimeter&>(p2).AltHeight_m, 20);

    // An unknown class made from a carrier writes back whole, data included.
    TNDL_Base unknown;
    auto raw = concat({recordAt<TNDL_marker>(3.0)});
    raw[4] ^= 0x5A;  // a class GUID nobody knows
    ByteReader ru(raw);
    unknown.serializeFromStream(ru);
    ByteWriter w;
    tools.createFromBase(unknown)->serializeToStream(w);
    EXPECT_EQ(asText(w.data()), asText(raw));
}

TEST(NdlTools, ProbesVersionsAndSerialNumbers) {
    test::TempFolder folder;
    const std::string v2 =
        folder.write("a.ndl", asText(test::generateNdlSurvey({.spectra = 2, .serialNumber = 4294967295u})));
    const std::string v1 = folder.write("b.ndl", std::string("\x01\x00rest", 6));
    const std::string plain = folder.write("c.ndl", asText(recordAt<TNDL_marker>(1.0)));
    const std::string shortFile = folder.write("d.ndl", "\x02");
    TNDL_ToolsV2 tools;
    EXPECT_EQ(TNDL_ToolsV2::check_NDLversions({v2}), 2);
    EXPECT_EQ(TNDL_ToolsV2::check_NDLversions({v2, plain}), 2);
    EXPECT_EQ(TNDL_ToolsV2::check_NDLversions({v2, v1}), -1);
    EXPECT_THROW(TNDL_ToolsV2::check_NDLversion(shortFile), Error);
    EXPECT_THROW(TNDL_ToolsV2::check_NDLversion(folder.file("none.ndl")), Error);
    EXPECT_EQ(tools.getSerialNumber(v2), 4294967295u);
    EXPECT_EQ(tools.getSerialNumber(plain), 0u);
}

TEST(NdlTools, ListingKeepsEveryTwentyFifthXSensRecordOverAllFiles) {
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    const std::string few = folder.write("few.ndl", asText(repeatXSens(24, 100)));
    Listed none = listFiles(tools, {few}, folder.file("t1"));
    EXPECT_TRUE(none.index.empty());
    EXPECT_TRUE(none.kinds.empty());

    const std::string a = folder.write("a.ndl", asText(repeatXSens(30, 100)));
    const std::string b = folder.write("b.ndl", asText(repeatXSens(30, 130)));
    Listed two = listFiles(tools, {a, b}, folder.file("t2"));
    ASSERT_EQ(two.index.size(), 2u);
    EXPECT_EQ(two.index[0].timeStamp, 124.0);  // the 25th of file a
    EXPECT_EQ(two.index[1].timeStamp, 149.0);  // the 50th overall, the 20th of file b
    EXPECT_EQ(two.index[1].fileIndex, 1);
    ASSERT_EQ(two.kinds.size(), 1u);
}

TEST(NdlTools, FilesListedOnSeveralThreadsGiveTheListingOfOneThread) {
    test::TempFolder folder;
    // Four surveys over the same hours, so that the sort mixes their records, the third cut short
    // in the middle of a record.
    TStringList files;
    for (std::uint32_t k = 0; k < 4; ++k) {
        auto bytes = test::generateNdlSurvey({.spectra = 300,
                                              .gpsPerSpectrum = 2,
                                              .sensorsPerSpectrum = 3,
                                              .seed = k + 1,
                                              .startTime = 43599.5 + k * 1e-3});
        if (k == 2) bytes.resize(bytes.size() * 3 / 5 + 7);
        files.push_back(folder.write(std::to_string(k) + ".ndl", asText(bytes)));
    }
    struct Listing {
        std::vector<std::tuple<std::uint64_t, std::string, std::int32_t>> index;  // the offsets may differ
        std::vector<std::string> kinds, warnings, stages;
        std::vector<std::uint8_t> records;  // as the listing holds them at the index's offsets
    };
    auto list = [&](unsigned threads) {
        Listing l;
        std::vector<std::size_t> offsets;
        NdlKindList kinds;
        RecordingProgress progress;
        const std::string temp = folder.file("listing" + std::to_string(threads));
        TNDL_ToolsV2 tools;
        for (const TNDL_V2listItem& item : tools.listAndSortNDL(
                 files, temp, kinds, [&](const std::string& w) { l.warnings.push_back(w); }, progress,
                 CancelToken::none(), threads)) {
            l.index.emplace_back(std::bit_cast<std::uint64_t>(item.timeStamp), item.classId.toString(), item.fileIndex);
            offsets.push_back(static_cast<std::size_t>(item.position));
        }
        for (const NdlKind& k : kinds) l.kinds.push_back(k.description + " " + k.record->classId().toString());
        l.stages = progress.texts();
        const std::vector<std::uint8_t> listing = readWholeFile(temp);
        for (const std::size_t offset : offsets) {
            const auto at = std::span<const std::uint8_t>(listing).subspan(offset);
            NdlRecordStream s(at, temp);
            TNDL_Base c;
            EXPECT_TRUE(s.next(c));
            l.records.insert(l.records.end(), at.begin(), at.begin() + static_cast<std::ptrdiff_t>(s.position()));
        }
        return l;
    };
    const Listing serial = list(1);
    ASSERT_GT(serial.index.size(), 1500u);
    ASSERT_GE(serial.kinds.size(), 4u);
    EXPECT_EQ(serial.warnings,
              std::vector<std::string>{files[2] + " appears to be corrupt - will try to load good part"});
    for (const unsigned threads : {2u, 4u}) {
        const Listing parallel = list(threads);
        EXPECT_TRUE(parallel.index == serial.index) << threads;
        EXPECT_EQ(parallel.kinds, serial.kinds);
        EXPECT_EQ(parallel.warnings, serial.warnings);
        EXPECT_EQ(parallel.stages, serial.stages);
        EXPECT_TRUE(parallel.records == serial.records);
    }
}

TEST(NdlTools, CorruptRecordEndsOnlyItsFile) {
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    const auto rec = [](double t) { return recordAt<TNDL_Altimeter>(t); };
    const std::string f1 = folder.write("1.ndl", asText(concat({rec(5), rec(1)})));
    auto damaged = concat({rec(2), rec(3), rec(4)});
    damaged.resize(damaged.size() - rec(4).size() + 10);  // the third record cut short
    const std::string f2 = folder.write("2.ndl", asText(damaged));
    const std::string f3 = folder.write("3.ndl", asText(concat({rec(7), rec(6)})));
    RecordingProgress progress;
    Listed l = listFiles(tools, {f1, f2, f3}, folder.file("t"), progress);
    ASSERT_EQ(l.warnings.size(), 1u);
    EXPECT_EQ(l.warnings[0], f2 + " appears to be corrupt - will try to load good part");
    std::vector<double> times;
    for (const auto& item : l.index) times.push_back(item.timeStamp);
    EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(progress.texts(),
              (std::vector<std::string>{"Parsing file: 0 of 3", "Parsing file: 1 of 3", "Parsing file: 2 of 3"}));
    EXPECT_EQ(progress.fractions(), (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    // The scratch file holds the records in reading order at the index's offsets.
    const auto listing = readWholeFile(folder.file("t"));
    for (const auto& item : l.index) {
        TNDL_Base c;
        NdlRecordStream s(std::span<const std::uint8_t>(listing).subspan(static_cast<std::size_t>(item.position)), "t");
        ASSERT_TRUE(s.next(c));
        EXPECT_EQ(c.timeStamp(), item.timeStamp);
    }
}

TEST(NdlTools, SortIsStableAndPutsTimesThatAreNoNumberLast) {
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string f =
        folder.write("f.ndl", asText(concat({recordAt<TNDL_Altimeter>(nan), recordAt<TNDL_pressure>(2),
                                             recordAt<TNDL_marker>(2), recordAt<TNDL_Altimeter>(1)})));
    Listed l = listFiles(tools, {f}, folder.file("t"));
    ASSERT_EQ(l.index.size(), 4u);
    EXPECT_EQ(l.index[0].timeStamp, 1.0);
    EXPECT_EQ(l.index[1].classId, TNDL_pressure::kClassId);
    EXPECT_EQ(l.index[2].classId, TNDL_marker::kClassId);
    EXPECT_TRUE(std::isnan(l.index[3].timeStamp));
    // Kinds in the order first met.
    ASSERT_EQ(l.kinds.size(), 3u);
    EXPECT_TRUE(l.kinds[0].record->isEqualClass(TNDL_Altimeter::kClassId));
    EXPECT_TRUE(l.kinds[2].record->isEqualClass(TNDL_marker::kClassId));
}

// The index is in the order of a stable sort by time: equal times (minus and plus zero among them)
// and times that are no number (last) keep their reading order.
TEST(NdlTools, ListingIsInTheOrderOfAStableSortByTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> cases = {
        {2, nan, -0.0, 1, 0.0, -inf, 2, nan, -1, inf, 0.0, -0.0, 1e-300, -1e-300},
        {1, 2, 3, 3, 4},  // already in order
        {nan, nan, 5, 4, 4, 3},
        {1, 3, 2, 2, 4, 6, 5, 5, 7, 7, 6},  // records written a little out of turn
    };
    // Far out of order (more moves than items): a reversed run of pairs of equal times, after an
    // ordered start with a record out of turn.
    std::vector<double> reversed = {0, 2, 1, 1};
    for (int i = 40; i > 0; --i) reversed.push_back(i / 2);
    cases.push_back(reversed);
    for (const auto& times : cases) {
        std::vector<std::uint8_t> records;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const auto r = i % 2 ? recordAt<TNDL_pressure>(times[i]) : recordAt<TNDL_marker>(times[i]);
            records.insert(records.end(), r.begin(), r.end());
        }
        test::TempFolder folder;
        TNDL_ToolsV2 tools;
        const Listed l = listFiles(tools, {folder.write("f.ndl", asText(records))}, folder.file("t"));
        ASSERT_EQ(l.index.size(), times.size());
        // The records' offsets grow in reading order.
        TNDL_V2list expected = l.index;
        std::sort(expected.begin(), expected.end(),
                  [](const TNDL_V2listItem& a, const TNDL_V2listItem& b) { return a.position < b.position; });
        std::stable_sort(expected.begin(), expected.end(), [](const TNDL_V2listItem& a, const TNDL_V2listItem& b) {
            return ndlTimeBefore(a.timeStamp, b.timeStamp);
        });
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l.index[i].position, expected[i].position) << i;
    }
}

TEST(NdlTools, SyncTakesTheOnlyNeighbourAtTheEdgesAndAveragesBetween) {
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    auto alt = [](double t, double h) {
        TNDL_Altimeter a;
        a.setTimeStamp(t);
        a.AltHeight_m = h;
        ByteWriter w;
        a.serializeToStream(w);
        return w.take();
    };
    const std::string f =
        folder.write("f.ndl", asText(concat({recordAt<TNDL_spectrumNorrik>(1, fillSpectrum), alt(2, 100),
                                             recordAt<TNDL_spectrumNorrik>(3, fillSpectrum), alt(4, 200),
                                             recordAt<TNDL_spectrumNorrik>(5, fillSpectrum)})));
    const std::string temp = folder.file("t");
    Listed l = listFiles(tools, {f}, temp);
    auto synced = tools.semi_Sync(temp, l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
    EXPECT_FALSE(std::filesystem::exists(temp + ".bak"));
    auto records = readNdlRecords(readWholeFile(synced->path()), "synced");
    ASSERT_EQ(records.size(), 6u);
    std::vector<double> heights;
    for (std::size_t i = 0; i < records.size(); i += 2) {
        ASSERT_TRUE(records[i]->isEqualClass(TNDL_Altimeter::kClassId));
        EXPECT_TRUE(records[i + 1]->isEqualClass(TNDL_spectrumNorrik::kClassId));
        heights.push_back(static_cast<TNDL_Altimeter&>(*records[i]).AltHeight_m);
    }
    EXPECT_EQ(heights, (std::vector<double>{100, 150, 200}));
    EXPECT_EQ(records[2]->timeStamp(), 3.0);
}

TEST(NdlTools, SyncMatchesTheOutwardSearchOnGeneratedSurveys) {
    const test::NdlSurveyShape cases[] = {
        {.spectra = 60, .gapEvery = 0, .swapEvery = 0},
        {.spectra = 80, .jitterSeconds = 0.4, .gapEvery = 10, .swapEvery = 3, .seed = 7},
        {.spectra = 50, .gpsPerSpectrum = 0, .sensorsPerSpectrum = 1, .swapEvery = 2, .seed = 9},
        {.spectra = 40, .spectrumSeconds = 0.2, .gpsPerSpectrum = 1, .gapEvery = 4, .swapEvery = 5, .seed = 3},
        // Synchronised in several blocks, the neighbours of a block far apart where the files
        // overlap and the sensor description at the start of each file.
        {.spectra = 700, .jitterSeconds = 0.3, .gapEvery = 150, .swapEvery = 4, .seed = 11},
    };
    for (const auto& survey : cases) {
        SCOPED_TRACE(survey.seed);
        test::TempFolder folder;
        TNDL_ToolsV2 tools;
        const std::string a = folder.write("a.ndl", asText(test::generateNdlSurvey(survey)));
        auto second = survey;
        second.startTime += 30.0 / 86400.0;  // overlaps the first file
        second.seed += 100;
        const std::string b = folder.write("b.ndl", asText(test::generateNdlSurvey(second)));
        const std::string temp = folder.file("t");
        Listed l = listFiles(tools, {a, b}, temp);
        const auto listing = readWholeFile(temp);
        const auto expected = referenceSync(listing, l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
        // The blocks handed over one after the other are the same stream, read from the listing,
        // which stays as it was; and so they are from the records listed where they lie in the
        // files, listed in turn or on the pool.
        auto synchronised = [&](const NdlListing& from, const TNDL_V2list& index, const NdlKindList& kinds) {
            std::vector<std::uint8_t> handed;
            tools.synchronise(
                from, TNDL_ToolsV2::planSync(index, kinds, TNDL_spectrumNorrik::kClassId),
                [&](std::span<const std::uint8_t> block) { handed.insert(handed.end(), block.begin(), block.end()); });
            return handed;
        };
        EXPECT_TRUE(synchronised(NdlListing{{temp}, {}, {}}, l.index, l.kinds) == expected);
        EXPECT_TRUE(readWholeFile(temp) == listing);
        // Each item holds the length of its record, and the plan the longest. The blocks read the
        // stretches of their records that far past each; a record reaching past them (a length
        // not known, or one too short) is read on its own, to the same stream.
        {
            std::size_t longest = 0;
            for (const TNDL_V2listItem& item : l.index) {
                ASSERT_GT(item.length, 0u);
                ASSERT_LE(static_cast<std::size_t>(item.position) + item.length, listing.size());
                NdlRecordStream one(std::span<const std::uint8_t>(listing).subspan(item.position, item.length), "one");
                TNDL_Base carrier;
                ASSERT_TRUE(one.next(carrier)) << item.position;
                EXPECT_FALSE(one.next(carrier)) << item.position;
                longest = std::max<std::size_t>(longest, item.length);
            }
            const NdlSyncPlan plan = TNDL_ToolsV2::planSync(l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
            EXPECT_EQ(plan.longestRecord, longest);
            TNDL_V2list unknown = l.index;
            unknown[unknown.size() / 2].length = 0;
            EXPECT_EQ(TNDL_ToolsV2::planSync(unknown, l.kinds, TNDL_spectrumNorrik::kClassId).longestRecord, 0u);
            for (const std::size_t reach : {std::size_t{0}, std::size_t{1}, longest / 2}) {
                NdlSyncPlan cut = plan;
                cut.longestRecord = reach;
                std::vector<std::uint8_t> handed;
                tools.synchronise(NdlListing{{temp}, {}, {}}, cut, [&](std::span<const std::uint8_t> block) {
                    handed.insert(handed.end(), block.begin(), block.end());
                });
                EXPECT_TRUE(handed == expected) << reach;
            }
        }
        // Made ready block by block on the pool: each block's bytes are those handed over next in
        // its slot, which no other block takes until then.
        {
            const NdlSyncPlan plan = TNDL_ToolsV2::planSync(l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
            const std::size_t window = TNDL_ToolsV2::syncWindow(plan);
            std::vector<std::vector<std::uint8_t>> ready(window);
            std::vector<std::uint8_t> handed;
            std::atomic<bool> outside{false};
            tools.synchronise(
                NdlListing{{temp}, {}, {}}, plan,
                [&](std::size_t slot, std::span<const std::uint8_t> block) {
                    if (slot >= window) outside = true;
                    else ready[slot].assign(block.begin(), block.end());
                },
                [&](std::size_t slot, std::span<const std::uint8_t> block) {
                    ASSERT_LT(slot, window);
                    EXPECT_TRUE(std::equal(block.begin(), block.end(), ready[slot].begin(), ready[slot].end()));
                    handed.insert(handed.end(), ready[slot].begin(), ready[slot].end());
                    ready[slot].clear();
                },
                silentProgress(), CancelToken::none());
            EXPECT_FALSE(outside);
            EXPECT_TRUE(handed == expected);
        }
        for (const unsigned threads : {1u, 0u}) {
            NdlListing inPlace;
            NdlKindList kinds;
            std::vector<std::string> warnings;
            const TNDL_V2list index = tools.listAndSortInPlace(
                {a, b}, inPlace, kinds, [&](const std::string& w) { warnings.push_back(w); }, silentProgress(),
                CancelToken::none(), threads);
            ASSERT_EQ(index.size(), l.index.size());
            for (std::size_t i = 0; i < index.size(); ++i) EXPECT_EQ(index[i].length, l.index[i].length) << i;
            EXPECT_EQ(inPlace.files, (TStringList{a, b}));
            EXPECT_EQ(inPlace.sizes,
                      (std::vector<std::uint64_t>{std::filesystem::file_size(a), std::filesystem::file_size(b)}));
            EXPECT_EQ(warnings, l.warnings);
            ASSERT_EQ(kinds.size(), l.kinds.size());
            for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(kinds[k].description, l.kinds[k].description);
            EXPECT_TRUE(synchronised(inPlace, index, kinds) == expected);
        }
        auto synced = tools.semi_Sync(temp, l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
        const auto bytes = readWholeFile(synced->path());
        ASSERT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    }
}

// Records read where they lie: a file cut shorter since it was listed, or written again at its
// listed size, is refused by name; one that grew is read as it was listed.
TEST(NdlTools, SyncFromTheFilesRefusesAFileCutShorterOrWrittenAgainSinceItWasListed) {
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    const std::string f = folder.write("f.ndl", asText(test::generateNdlSurvey({.spectra = 30})));
    NdlListing listing;
    NdlKindList kinds;
    const TNDL_V2list index = tools.listAndSortInPlace({f}, listing, kinds, nullptr);
    const NdlSyncPlan plan = TNDL_ToolsV2::planSync(index, kinds, TNDL_spectrumNorrik::kClassId);
    auto synchronised = [&] {
        std::vector<std::uint8_t> handed;
        tools.synchronise(listing, plan, [&](std::span<const std::uint8_t> block) {
            handed.insert(handed.end(), block.begin(), block.end());
        });
        return handed;
    };
    const std::vector<std::uint8_t> before = synchronised();
    ASSERT_FALSE(before.empty());
    std::ofstream(f, std::ios::binary | std::ios::app) << "more bytes of a growing file";
    EXPECT_TRUE(synchronised() == before);
    auto expectRefused = [&](const char* what) {
        try {
            synchronised();
            ADD_FAILURE() << "a file " << what << " was read";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("f.ndl"), std::string::npos) << e.what();
        }
    };
    // The file written again at its listed size with one count changed: the records lie where
    // they were listed, so only its time of change tells.
    std::vector<std::uint8_t> again = test::generateNdlSurvey({.spectra = 30});
    again[again.size() - 3] ^= 0x01;
    const auto listedTime = std::filesystem::last_write_time(f);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << asText(again);
    std::filesystem::last_write_time(f, listedTime + std::chrono::seconds(2));
    expectRefused("written again");
    std::filesystem::resize_file(f, listing.sizes[0] - 1);
    expectRefused("cut shorter");
}

// A survey of more files than the soft limit of open files leaves room for: the synchronisation,
// which keeps every file open while it reads the records where they lie, still reads them all.
TEST(NdlTools, SyncReadsASurveyOfMoreFilesThanTheSoftLimitOfOpenFilesLeaves) {
    test::TempFolder folder;
    TStringList files;
    for (int k = 0; k < 40; ++k)
        files.push_back(folder.write("part" + std::to_string(k) + ".ndl",
                                     asText(test::generateNdlSurvey({.spectra = 3, .startTime = 43599.5 + k / 1440.0}))));
    TNDL_ToolsV2 tools;
    NdlListing listing;
    NdlKindList kinds;
    const TNDL_V2list index = tools.listAndSortInPlace(files, listing, kinds, nullptr);
    const NdlSyncPlan plan = TNDL_ToolsV2::planSync(index, kinds, TNDL_spectrumNorrik::kClassId);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(open + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::size_t records = 0;
    try {
        tools.synchronise(listing, plan, [&](std::span<const std::uint8_t> block) { records += !block.empty(); });
    } catch (const Error& e) {
        ADD_FAILURE() << e.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_GT(records, 0u);
}

// A version-1 QMCA record sets one voltage and carries the others from the record loaded before
// it: the synchronisation keeps each neighbour's record over the whole run, across blocks.
TEST(NdlTools, SyncCarriesVersion1QmcaVoltagesAcrossTheWholeRun) {
    auto qmcaVersion1 = [](double t, std::uint8_t channel, float volts) {
        ByteWriter w;
        w.writeU16(TNDL_Base::kStreamVersion);
        w.writeU16(TNDL_Base::kBaseVersionWritten);
        TNDL_adcQmca::kClassId.write(w);
        w.writeU8(1);
        w.writeF64(t);
        w.writeU16(0);
        w.writeU32(13);
        w.writeF64(t);
        w.writeU8(channel);
        w.writeF32(volts);
        return w.take();
    };
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 900; ++i) {
        const auto spectrum = recordAt<TNDL_spectrumNorrik>(1 + i, fillSpectrum);
        const auto qmca = qmcaVersion1(1.5 + i, static_cast<std::uint8_t>(1 + i % 3), 1.0f + 0.25f * (i % 11));
        bytes.insert(bytes.end(), spectrum.begin(), spectrum.end());
        bytes.insert(bytes.end(), qmca.begin(), qmca.end());
    }
    test::TempFolder folder;
    TNDL_ToolsV2 tools;
    const std::string temp = folder.file("t");
    Listed l = listFiles(tools, {folder.write("q.ndl", asText(bytes))}, temp);
    const auto listing = readWholeFile(temp);
    const auto expected = referenceSync(listing, l.index, l.kinds, TNDL_spectrumNorrik::kClassId, true);
    ASSERT_NE(expected, referenceSync(listing, l.index, l.kinds, TNDL_spectrumNorrik::kClassId));
    auto synced = tools.semi_Sync(temp, l.index, l.kinds, TNDL_spectrumNorrik::kClassId);
    EXPECT_TRUE(readWholeFile(synced->path()) == expected);
}

TEST(NdlTools, ScratchFolderIsPrivateAndGoesWithEverythingInIt) {
    std::string path;
    {
        NdlScratchFolder scratch;
        path = scratch.path();
        std::ofstream(scratch.file("x.ndl")) << "x";
        const auto perms = std::filesystem::status(path).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The writer's thread writes each full buffer while the next one fills: the file holds every
// byte in the order given, however it was given; a write that failed on that thread is the
// error of close, and a writer given up on (an import that failed) ends its thread.
TEST(NdlTools, ScratchWriterKeepsTheOrderAndReportsAFailedWrite) {
    test::TempFolder folder;
    std::vector<std::uint8_t> expected;
    {
        NdlScratchWriter out(folder.file("s.ndl"));
        std::vector<std::uint8_t> part(NdlScratchWriter::kBuffer * 5 / 2);
        for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        for (int round = 0; round < 3; ++round) {
            for (int r = 0; r < 1000; ++r) {  // records through the buffer, as the listing writes them
                out.out().writeU32(static_cast<std::uint32_t>(round * 1000 + r));
                out.flushIfFull();
            }
            out.write(part);  // a block's stream, as the synchronisation writes them
            expected.resize(expected.size() + 4000);
            for (int r = 0; r < 1000; ++r) {
                const auto v = static_cast<std::uint32_t>(round * 1000 + r);
                std::memcpy(expected.data() + expected.size() - 4000 + 4 * r, &v, 4);
            }
            expected.insert(expected.end(), part.begin(), part.end());
            EXPECT_EQ(out.position(), static_cast<std::int64_t>(expected.size()));
        }
        out.close();
    }
    EXPECT_TRUE(readWholeFile(folder.file("s.ndl")) == expected);

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::vector<std::uint8_t> block(NdlScratchWriter::kBuffer, 1);
    {
        NdlScratchWriter out("/dev/full");
        try {
            for (int i = 0; i < 3; ++i) out.write(block);
            out.close();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Cannot write file \"/dev/full\": No space left on device");
        }
    }
    {
        NdlScratchWriter abandoned("/dev/full");
        abandoned.write(block);  // handed to its thread, which fails
        abandoned.out().writeU32(1);
    }
}

TEST(NdlTools, AFileCutShortDuringTheListingKeepsItsGoodPart) {
    // Larger than the reader's window, so that the cut lies ahead of what was read.
    test::TempFolder folder;
    const auto bytes = test::generateNdlSurvey({.spectra = 1500, .sensorsPerSpectrum = 2});
    ASSERT_GT(bytes.size(), 3u << 20);
    const std::string f = folder.write("shrinks.ndl", asText(bytes));
    TNDL_ToolsV2 tools;
    bool cut = false;
    std::vector<std::string> warnings;
    NdlKindList kinds;
    // The first report comes once the file is open and its size taken, before its records are read.
    test::CallbackProgress cutter([&](double) {
        if (cut) return;
        std::filesystem::resize_file(f, 1u << 20);  // another program cuts the file
        cut = true;
    });
    const TNDL_V2list index = tools.listAndSortNDL(
        {f}, folder.file("t"), kinds, [&](const std::string& w) { warnings.push_back(w); }, cutter);
    ASSERT_TRUE(cut);
    EXPECT_EQ(warnings, std::vector<std::string>{f + " appears to be corrupt - will try to load good part"});
    EXPECT_GT(index.size(), 100u);
    EXPECT_LT(index.size(), 1500u * 5);
}
