/*
 * Runs the synchroniser on projects built in code and on one imported from generated files, and
 * compares what it writes with worked values or with a slow direct search. An anchor is a
 * measurement that holds the sync quantity; the run sorts the measurements by time and gives
 * anchors, in a new output set, values of other quantities worked out from the neighbours before
 * and after them. SyncProject appends measurements in call order, so tests keep references to find
 * them again after the sort. The later tests cover the repair of a failed clock, the refusals and
 * the callbacks.
 */
#include "parser/synchronizer.h"
// Test labels: threads

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/date_time.h"
#include "base/file_io.h"
#include "support/kdaq_generator.h"
#include "support/kdaq_import.h"

using namespace velkor;
using namespace velkor::test;
namespace fs = std::filesystem;

namespace {

const TDateTime kDay = encodeDate(2024, 5, 1);
// Timestamps count in days, so a second is 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

// A project of a spectrometer and a GPS, its measurements made in code.
struct SyncProject {
    TVelkorProject project;
    TRecordSet* imported;
    // These point to objects the project holds, so they are good only as long as this fixture
    // lives.
    TRecordQuantity *spectrum, *lat, *lon, *profile;
    TRecordSensor *nai, *gps;

    SyncProject() {
        prepareProject(project);
        imported = project.sets[0].get();
        nai = sensor("NaI_1234", "Spectrometer");
        gps = sensor("GPS_0001", "GPS");
        spectrum = quantity(nai, "Spectrum");
        lat = quantity(gps, "Lat");
        lon = quantity(gps, "Lon");
        profile = quantity(gps, "Profile");
    }
    TRecordSensor* sensor(const std::string& eId, const std::string& classID) {
        auto* s = project.getSensor(eId, true);
        s->classID = classID;
        return s;
    }
    TRecordQuantity* quantity(TRecordSensor* s, const std::string& label) {
        return project.getQuantity(s, label, true);
    }
    // Appends without sorting, so the order of calls decides between equal times. The reference
    // survives later appends and the sort, because the list holds pointers and the measurement
    // itself does not move.
    TRecordMeasurement& at(double seconds, std::int32_t fileNr = 0) {
        project.measurements.push_back(std::make_unique<TRecordMeasurement>(kDay + seconds * kSecond));
        project.measurements.back()->fileNr = fileNr;
        return *project.measurements.back();
    }
    // What makes this an anchor is the array of the spectrum quantity, which synchronize() sets as
    // the sync quantity.
    TRecordMeasurement& anchor(double seconds) {
        auto& m = at(seconds);
        m.data.push_back(std::make_unique<TRecordDataArray>(4, spectrum, imported, 1.0));
        return m;
    }
    TRecordMeasurement& value(double seconds, TRecordQuantity* q, double v) {
        auto& m = at(seconds);
        m.data.push_back(std::make_unique<TRecordData>(q, imported, v));
        return m;
    }
    // The default window is 30 s in days (30 / 86400). An error message fails the test here, so
    // runs that are meant to be refused set up their own TSynchronizer. The returned set stays
    // usable after the local synchroniser is gone, since it is the project's set list that holds
    // it.
    TRecordSet* synchronize(float maxTimeDifference = 0.00034722223f) {
        TSynchronizer sync(&project);
        sync.syncQuantity = spectrum;
        sync.maxTimeDifference = maxTimeDifference;
        sync.onError = [](const void*, const std::string& msg) { ADD_FAILURE() << msg; };
        sync.runSynchronize();
        return sync.outputSet;
    }
};

// The synchronised value of q at the anchor, or none.
std::optional<double> synced(const TRecordMeasurement& anchor, const TRecordQuantity* q, const TRecordSet* set) {
    const auto* d = anchor.getData(q, set);
    if (!d) return std::nullopt;
    return d->value;
}

TEST(Synchronizer, AnchorsTakeTheirValueFromTheNeighboursInsideTheWindow) {
    struct Case {
        const char* name;
        std::vector<std::tuple<double, char, double>> records;  // seconds, 'A' anchor / 'v' Lat value / 'p' profile
        TSynchronisationMethod method;
        std::vector<std::optional<double>> expected;  // per anchor, in time order
        float window = 0.00034722223f;
    };
    // The records of each case stand in time order, and at equal times their place in the list
    // decides which side of the anchor a value is on. In the first case the anchor at 10.0 lies
    // halfway between 1 and 2 and gets 1.5, the one at 11.0 halfway between 2 and 4 and gets 3.0.
    // The window includes its limit: 30 s on both sides still gives (1 + 3) / 2 = 2.0, while 31 s
    // on either side gives nothing.
    const std::vector<Case> cases = {
        {"mean of 9.5 and 10.5; 11.0 from the next pair",
         {{9.5, 'v', 1}, {10.0, 'A', 0}, {10.5, 'v', 2}, {11.0, 'A', 0}, {11.5, 'v', 4}},
         smInterpolate,
         {1.5, 3.0}},
        {"anchor at the previous value's time", {{10, 'v', 1}, {10, 'A', 0}, {12, 'v', 3}}, smInterpolate, {1.0}},
        {"closest at b = 0.5 is the previous", {{10, 'v', 1}, {11, 'A', 0}, {12, 'v', 3}}, smClosest, {1.0}},
        {"closest past the middle", {{10, 'v', 1}, {11.5, 'A', 0}, {12, 'v', 3}}, smClosest, {3.0}},
        {"first", {{10, 'v', 1}, {11.5, 'A', 0}, {12, 'v', 3}}, smFirst, {1.0}},
        {"last", {{10, 'v', 1}, {10.5, 'A', 0}, {12, 'v', 3}}, smLast, {3.0}},
        {"equal times span the anchor: b = 0.5", {{10, 'v', 1}, {10, 'A', 0}, {10, 'v', 3}}, smInterpolate, {2.0}},
        {"after the last value", {{10, 'v', 1}, {12, 'v', 3}, {13, 'A', 0}}, smInterpolate, {std::nullopt}},
        {"before the first value", {{9, 'A', 0}, {10, 'v', 1}, {12, 'v', 3}}, smInterpolate, {std::nullopt}},
        {"31 s after the previous value", {{0, 'v', 1}, {31, 'A', 0}, {32, 'v', 3}}, smInterpolate, {std::nullopt}},
        {"31 s before the next value", {{0, 'v', 1}, {1, 'A', 0}, {32, 'v', 3}}, smInterpolate, {std::nullopt}},
        {"30 s either side", {{0, 'v', 1}, {30, 'A', 0}, {60, 'v', 3}}, smInterpolate, {2.0}},
        {"array values take no part", {{10, 'p', 5}, {11, 'A', 0}, {12, 'p', 7}}, smInterpolate, {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project per case, so that no measurement or output set of an earlier case takes
        // part.
        SyncProject p;
        p.lat->synchronisationMethod = c.method;
        std::vector<TRecordMeasurement*> anchors;
        for (const auto& [t, kind, v] : c.records) {
            if (kind == 'A') anchors.push_back(&p.anchor(t));
            if (kind == 'v') p.value(t, p.lat, v);
            if (kind == 'p') p.at(t).data.push_back(std::make_unique<TRecordDataArray>(3, p.profile, p.imported, v));
        }
        const TRecordSet* out = p.synchronize(c.window);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(anchors.size(), c.expected.size());
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const auto got = synced(*anchors[i], p.lat, out);
            EXPECT_EQ(got.has_value(), c.expected[i].has_value()) << "anchor " << i;
            if (got && c.expected[i]) {
                // A day number plus a fraction of a day is rounded, so the weights are not exact
                // and the values need a tolerance.
                EXPECT_NEAR(*got, *c.expected[i], 1e-5) << "anchor " << i;
            }
            // Profile must stay without a value at the anchors in each case, not just in the one
            // that has array records.
            EXPECT_FALSE(synced(*anchors[i], p.profile, nullptr)) << "anchor " << i;
        }
    }
}

TEST(Synchronizer, AnAnchorKeepsWhatItHoldsAndOnlyInputSetValuesAreUsed) {
    SyncProject p;
    auto* other = p.project.getSet("Processed", true);
    p.value(0, p.lat, 1);
    auto& holding = p.anchor(1);
    holding.data.push_back(std::make_unique<TRecordData>(p.lat, other, 42));
    auto& plain = p.anchor(1.5);
    // This value lies nearer to the plain anchor than the one at 2 s, but belongs to another set.
    // Were it used, the anchor would get about 833.5 instead of 2.5.
    p.at(1.8).data.push_back(std::make_unique<TRecordData>(p.lat, other, 1000));
    p.value(2, p.lat, 3);

    TSynchronizer sync(&p.project);
    sync.syncQuantity = p.spectrum;
    sync.inputSet = p.imported;
    sync.runSynchronize();
    ASSERT_NE(sync.outputSet, nullptr);
    // The anchor held Lat = 42 in the other set before the run. A second entry here would mean
    // that an interpolated 2.0 had been added beside it.
    EXPECT_EQ(holding.getAllData(p.lat, nullptr).size(), 1u);
    ASSERT_TRUE(synced(plain, p.lat, sync.outputSet));
    // Between 1 at 0 s and 3 at 2 s the weight at 1.5 s is b = 0.75, so 0.25 * 1 + 0.75 * 3 = 2.5.
    EXPECT_NEAR(*synced(plain, p.lat, sync.outputSet), 2.5, 1e-5);
    // The output set: a copy of the input set, appended.
    ASSERT_EQ(p.project.sets.back().get(), sync.outputSet);
    EXPECT_EQ(sync.outputSet->sLabel, "Synchronized data");
    EXPECT_EQ(sync.outputSet->description, "Data synchronized on Spectrum.");
    EXPECT_TRUE(sync.outputSet->synchronized);
    EXPECT_TRUE(sync.outputSet->raw);
}

// The synchronised values of every anchor against a direct search of each quantity's values:
// the first consecutive pair around the anchor, both inside the window, the later one met after
// the anchor in time order.
void expectReferenceValues(const TVelkorProject& project, const TRecordQuantity* syncQuantity, const TRecordSet* input,
                           const TRecordSet* output, double window) {
    // The index is kept beside the time because at equal times only the position tells whether a
    // value comes before or after an anchor.
    struct Value {
        std::size_t pos;
        double t, v;
    };
    std::map<const TRecordQuantity*, std::vector<Value>> sequences;
    std::vector<std::size_t> anchors;
    for (std::size_t i = 0; i < project.measurements.size(); ++i) {
        const auto& m = *project.measurements[i];
        if (i) {
            // The search below relies on sorted measurements. A failed ASSERT leaves only this
            // function, so the calling test goes on.
            ASSERT_GE(m.timestamp, project.measurements[i - 1]->timestamp);
        }
        // Values that lie in an anchor are not neighbours for other anchors, so the anchor's data
        // never enter the sequences.
        if (m.hasQuantity(syncQuantity)) {
            anchors.push_back(i);
            continue;
        }
        for (const auto& d : m.data)
            if (d->dSet == input && !dynamic_cast<const TRecordDataArray*>(d.get()))
                sequences[d->quantity].push_back({i, m.timestamp, d->value});
    }
    std::size_t synchronisedValues = 0;
    for (const std::size_t pos : anchors) {
        const auto& a = *project.measurements[pos];
        for (const auto& [q, seq] : sequences) {
            bool held = false;
            // A quantity the anchor already has in a set other than the output blocks a new value.
            // The output set must be left out of this test, because the run has already written to
            // it.
            for (const auto& d : a.data) held = held || (d->quantity == q && d->dSet != output);
            std::optional<double> expected;
            for (std::size_t k = 0; !held && k + 1 < seq.size(); ++k) {
                const Value &p = seq[k], &n = seq[k + 1];
                // The later value is judged by position, the earlier one by time. So a value that
                // follows the anchor at the very same time can still serve as the earlier one of a
                // pair.
                if (n.pos > pos && p.t <= a.timestamp && a.timestamp - p.t <= window && n.t - a.timestamp <= window) {
                    // With 1 at 10 s, 3 at 12 s and the anchor at 11.5 s, b is 1.5 / 2 = 0.75 and
                    // the value 2.5. Equal times would divide by zero and take the middle instead.
                    const double b = p.t != n.t ? (a.timestamp - p.t) / (n.t - p.t) : 0.5;
                    expected = (1 - b) * p.v + b * n.v;
                    break;
                }
            }
            const auto all = a.getAllData(q, output);
            ASSERT_LE(all.size(), 1u);
            ASSERT_EQ(all.size(), expected ? 1u : 0u) << q->qLabel << " at anchor " << pos;
            if (expected) {
                // EXPECT_DOUBLE_EQ allows only the last few bits to differ, so a change to the
                // formula above that rounds in another way can fail here.
                EXPECT_DOUBLE_EQ(all[0]->value, *expected) << q->qLabel << " at anchor " << pos;
                ++synchronisedValues;
            }
        }
    }
    // Keeps the comparison from passing on a survey where hardly anything was synchronised: on
    // average each anchor must have received more than one value.
    EXPECT_GT(synchronisedValues, anchors.size());
}

TEST(Synchronizer, RandomSurveyMatchesTheDirectSearchAndSortsStably) {
    // The fixed seed gives the same survey in each run, so a failure can be repeated.
    std::mt19937 random(7);
    SyncProject p;
    // Its values come at 0, 4, 8, 12 and 16 s of each minute. An anchor at 20 s is 4 s past the
    // last value but 40 s before the next, so it gets none; one at 35 s is 19 s and 25 s away from
    // them and does get a value.
    auto* temperature = p.quantity(p.sensor("PT100_0001", "Thermometer"), "Temperature");
    std::uniform_int_distribution<int> tenths(0, 36000);  // one hour, many equal times
    std::uniform_real_distribution<double> value(-100, 100);
    // Each anchor already holds either Lon or, for every seventh, Lat, so at most one of the two
    // can be synchronised there. The closing check of expectReferenceValues, more values than
    // anchors, can thus be met only with the help of the temperatures.
    for (int i = 0; i < 3000; ++i)
        p.anchor(tenths(random) / 10.0)
            .data.push_back(i % 7 ? std::make_unique<TRecordData>(p.lon, p.imported, 0.0)
                                  : std::make_unique<TRecordData>(p.lat, p.imported, 9.0));
    for (int i = 0; i < 6000; ++i) {
        auto& m = p.value(tenths(random) / 10.0, p.lat, value(random));
        if (i % 3 == 0) m.data.push_back(std::make_unique<TRecordData>(p.lon, p.imported, value(random)));
        // Puts a second Lat value into the same measurement, so that two values in a row share
        // both position and time.
        if (i % 5 == 0) m.data.push_back(std::make_unique<TRecordData>(p.lat, p.imported, value(random)));
    }
    // Temperature in bursts with gaps wider than the window.
    for (int burst = 0; burst < 60; ++burst)
        for (int k = 0; k < 5; ++k) p.value(burst * 60.0 + k * 4.0, temperature, value(random));

    // The order must be noted before the run, which sorts the project's own list.
    std::vector<TRecordMeasurement*> before;
    for (const auto& m : p.project.measurements) before.push_back(m.get());
    const TRecordSet* out = p.synchronize();
    // Stable: measurements of equal time keep the order they were in.
    std::stable_sort(before.begin(), before.end(), [](auto* x, auto* y) { return x->timestamp < y->timestamp; });
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(p.project.measurements[i].get(), before[i]);
    // The window goes through the same float as the default of synchronize(). A double literal
    // would differ slightly and could decide otherwise for a value right at the limit.
    expectReferenceValues(p.project, p.spectrum, p.imported, out, static_cast<double>(0.00034722223f));
}

TEST(Synchronizer, AnImportedSurveyMatchesTheDirectSearch) {
    const fs::path root = fs::temp_directory_path() / ("velkor_sync_survey_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const std::int64_t start = 1714558830000;
    std::vector<std::string> files;
    for (int f = 0; f < 2; ++f) {
        KdaqFileBuilder b(f, 100 + static_cast<std::uint32_t>(f));
        b.system("carrier").declareSpectrometer("NaI_1234").declareGps("GPS_0001").declareThermometer("PT100_0001");
        for (int s = 0; s < 120; ++s) {
            // The second file starts at 150 s, while the first has its last spectrum at 119 s, so
            // the files do not overlap.
            const std::int64_t t = start + 1000 * (s + 150 * f);
            b.spectrum("NaI_1234", t, 64);
            // Fixes come 37 to 837 ms after the spectrum, so none falls on the time of an anchor.
            // In the gap a spectrum at 60 s is 10 s past the last fix but 31 s before the next and
            // gets no position, whereas one at 70 s has both within 30 s.
            for (int k = 0; k < 5; ++k)
                if (s < 50 || s > 90) b.gps("GPS_0001", t + 200 * k + 37);  // a 40 s gap in the GPS
            if (s % 20 == 0) b.temperature("PT100_0001", t + 500);
        }
        files.push_back((root / ("f" + std::to_string(f) + ".json")).string());
        b.write(files.back());
    }
    TVelkorProject project;
    prepareProject(project);
    ASSERT_TRUE(importFiles(project, files).empty());
    TSynchronizer sync(&project);
    sync.syncQuantity = project.getQuantity("NaI_1234", "Spectrum", false);
    sync.maxTimeDifference = 30.0f / 86400.0f;
    sync.runSynchronize();
    expectReferenceValues(project, sync.syncQuantity, project.sets[0].get(), sync.outputSet,
                          static_cast<double>(sync.maxTimeDifference));
    // Spectra, live and real times are the anchors' own; the array spectrum is never a neighbour.
    const auto& anchor = *project.measurements[200];
    EXPECT_EQ(anchor.getAllData(project.getQuantity("NaI_1234", "Livetime", false), sync.outputSet).size(), 0u);
    fs::remove_all(root);
}

TEST(Synchronizer, AFailedLoggerClockIsMovedOntoTheGpsTimeFileByFile) {
    SyncProject p;
    auto* date = p.quantity(p.gps, "Date");
    const TDateTime restart = encodeDate(2000, 1, 1);
    const double gpsMs = 1714558830000.0;  // the real time of the first dated measurement
    // at() counts from kDay, so the time is overwritten with one shortly after the restart date.
    // The offsets are in days: 0.0001 is 8.64 s.
    auto add = [&](double offsetDays, std::int32_t fileNr, std::optional<double> dateMs) -> TRecordMeasurement& {
        auto& m = p.at(0, fileNr);
        m.timestamp = restart + offsetDays;
        m.data.push_back(std::make_unique<TRecordData>(p.lat, p.imported, 1.0));
        if (dateMs) m.data.push_back(std::make_unique<TRecordData>(date, p.imported, *dateMs));
        return m;
    };
    // In file 0 the date comes with the second measurement, so the shift has to reach back to this
    // one as well as on to the next.
    auto& waiting = add(0.0001, 0, std::nullopt);
    auto& dated = add(0.0002, 0, gpsMs);
    auto& after = add(0.0003, 0, std::nullopt);
    auto& undatedFile = add(0.0004, 1, std::nullopt);  // its file has no date: it keeps its time
    auto& nextFile = add(0.0005, 2, std::nullopt);
    // A day later than in file 0, so the two files need different shifts and one shift for the
    // whole project would fail.
    auto& nextDated = add(0.0006, 2, gpsMs + 86400000.0);

    std::vector<std::string> warnings;
    TSynchronizer sync(&p.project);
    sync.syncQuantity = p.spectrum;
    sync.onWarning = [&](const void* sender, const std::string& msg) {
        EXPECT_EQ(sender, &sync);
        warnings.push_back(msg);
    };
    // Asked before the run, because the run moves the timestamps this answer depends on.
    EXPECT_FALSE(sync.clockIsValid());
    sync.runSynchronize();
    // One warning for the whole recovery, although two files are moved.
    EXPECT_EQ(warnings, std::vector<std::string>{"Internal clock failure detected, starting recovery."});
    // The shift is the GPS time less the logger time of the measurement that carries the date.
    // Added to a whole file it keeps the distances: the first measurement stays 8.64 s before the
    // dated one.
    const double shift0 = unixMsToDateTime(gpsMs) - (restart + 0.0002);
    const double shift2 = unixMsToDateTime(gpsMs + 86400000.0) - (restart + 0.0006);
    EXPECT_DOUBLE_EQ(waiting.timestamp, restart + 0.0001 + shift0);
    EXPECT_DOUBLE_EQ(dated.timestamp, unixMsToDateTime(gpsMs));
    EXPECT_DOUBLE_EQ(after.timestamp, restart + 0.0003 + shift0);
    EXPECT_DOUBLE_EQ(undatedFile.timestamp, restart + 0.0004);
    EXPECT_DOUBLE_EQ(nextFile.timestamp, restart + 0.0005 + shift2);
    EXPECT_DOUBLE_EQ(nextDated.timestamp, unixMsToDateTime(gpsMs + 86400000.0));
    EXPECT_EQ(p.project.measurements.front().get(), &undatedFile) << "sorted after the recovery";

    // A good clock is left alone, without warning.
    SyncProject good;
    good.value(5, good.lat, 1);
    TSynchronizer check(&good.project);
    EXPECT_TRUE(check.clockIsValid());
    // A project without measurements also counts as having a valid clock.
    TVelkorProject empty;
    EXPECT_TRUE(TSynchronizer(&empty).clockIsValid());
}

TEST(Synchronizer, RefusalsProgressAndThread) {
    // Without a sync quantity or without sets: the error, sorted measurements, no output set.
    for (const bool noSets : {false, true}) {
        SyncProject p;
        // Added in reverse time order, so that the check at the end can tell that even a refused
        // run has sorted them.
        p.value(5, p.lat, 1);
        p.value(1, p.lat, 2);
        if (noSets) p.project.sets.clear();
        std::vector<std::string> errors;
        TSynchronizer sync(&p.project);
        if (noSets) sync.syncQuantity = p.spectrum;
        sync.onError = [&](const void*, const std::string& msg) { errors.push_back(msg); };
        sync.runSynchronize();
        EXPECT_EQ(errors, std::vector<std::string>{noSets ? "No sets are available, synchronizing is not possible."
                                                          : "No quantity to synchronize to has been set."});
        EXPECT_EQ(sync.outputSet, nullptr);
        EXPECT_EQ(p.project.sets.size(), noSets ? 0u : 1u);
        EXPECT_LT(p.project.measurements[0]->timestamp, p.project.measurements[1]->timestamp);
    }
    // Whatever escapes the work is reported.
    {
        SyncProject p;
        // A thousand measurements are just enough for one progress report, which is where the
        // exception below comes from.
        for (int i = 0; i < 1000; ++i) p.value(i, p.lat, i);
        std::vector<std::string> errors;
        TSynchronizer sync(&p.project);
        sync.syncQuantity = p.spectrum;
        sync.onProgress = [](const void*, float) { throw std::runtime_error("display gone"); };
        sync.onError = [&](const void*, const std::string& msg) { errors.push_back(msg); };
        sync.runSynchronize();
        EXPECT_EQ(errors, std::vector<std::string>{"Unexpected error: display gone"});
    }
    // Only anchors: an empty output set.
    {
        SyncProject p;
        p.anchor(1);
        p.anchor(2);
        const TRecordSet* out = p.synchronize();
        ASSERT_NE(out, nullptr);
        for (const auto& m : p.project.measurements) EXPECT_EQ(m->getData(nullptr, out), nullptr);
        EXPECT_EQ(p.project.deleteDataBySet(out), 0);
    }
    // Progress every 1000 measurements, on the synchroniser's thread.
    for (const int count : {999, 2500}) {
        SyncProject p;
        for (int i = 0; i < count; ++i) i % 2 ? p.anchor(i) : p.value(i, p.lat, i);
        std::vector<float> progress;
        // The callbacks set these from the other thread, hence the atomics. The plain progress
        // vector is read only after waitFor() has returned.
        std::atomic<bool> onWorker{true};
        std::atomic<int> finished{0};
        const auto caller = std::this_thread::get_id();
        TSynchronizer sync(&p.project);
        sync.syncQuantity = p.spectrum;
        sync.onProgress = [&](const void*, float f) {
            progress.push_back(f);
            if (std::this_thread::get_id() == caller) onWorker = false;
        };
        // Counts only calls that name this synchroniser as sender, so 1 means one call with the
        // right sender.
        sync.onFinished = [&](const void* sender) { finished += sender == &sync; };
        sync.start();
        sync.waitFor();
        EXPECT_EQ(finished.load(), 1);
        EXPECT_TRUE(onWorker.load());
        EXPECT_EQ(progress, (count == 999 ? std::vector<float>{} : std::vector<float>{0.4f, 0.8f}));
    }
}

}  // namespace
