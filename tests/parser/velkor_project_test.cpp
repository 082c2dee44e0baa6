/*
 * Checks a project's record lists through its lookups, renumbering, sorting, clearing, summing of
 * measurements and shared array storage. Each test builds its own project in memory, so no state
 * passes between tests. The helpers append a record and hand back a plain pointer to it, and most
 * checks compare such pointers, because what matters is which record a call returns and not just
 * an equal one. Sensors are added before the quantities that point to them, and both before the
 * measurements whose values refer to a quantity and a set.
 */
#include "parser/velkor_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/error.h"

using namespace velkor;

namespace {

// The project owns the sensor through a unique_ptr. A later push_back may move that unique_ptr to
// other memory but not the sensor itself, so the returned pointer stays good until the record is
// removed or the project cleared.
TRecordSensor* addSensor(TVelkorProject& p, const std::string& eId, const std::string& classID) {
    p.sensors.push_back(std::make_unique<TRecordSensor>(eId, "", "1", classID, "{}"));
    return p.sensors.back().get();
}

// The quantity keeps a plain pointer to its sensor, which therefore has to outlive it. The nullptr
// leaves the quantity without a unit.
TRecordQuantity* addQuantity(TVelkorProject& p, TRecordSensor* s, const std::string& label) {
    p.quantities.push_back(
        std::make_unique<TRecordQuantity>(s, label, "number", "", nullptr, 0, 0, 0, 0.01f, smInterpolate));
    return p.quantities.back().get();
}

// Adds at the end whatever the time is, so the list is in order of insertion until
// sortMeasurements is called.
TRecordMeasurement* addMeasurement(TVelkorProject& p, TDateTime t) {
    p.measurements.push_back(std::make_unique<TRecordMeasurement>(t));
    return p.measurements.back().get();
}

}  // namespace

// Two sensors share the eId "A" on purpose: a search that stopped at the first match would return
// the GPS and fail here.
TEST(VelkorProject, LookupsCompareExactlyAndReturnTheLastMatch) {
    TVelkorProject p;
    TRecordSensor* first = addSensor(p, "A", "GPS");
    TRecordSensor* second = addSensor(p, "A", "Spectrometer");
    EXPECT_EQ(p.getSensor("A", false), second);
    EXPECT_EQ(p.getSensor("a", false), nullptr);
    // The same rule for ids: with 7 given to both sensors, the later one is returned.
    first->id = 7;
    second->id = 7;
    EXPECT_EQ(p.getSensor(7), second);
    EXPECT_EQ(p.getSensor(8), nullptr);

    // A quantity is found through another sensor object with the same eId and classID.
    TRecordQuantity* q = addQuantity(p, second, "Spectrum");
    // Differs from the second sensor in name, in the third argument and in the configuration, and
    // none of these may count in the comparison.
    TRecordSensor twin("A", "other name", "9", "Spectrometer", "[]");
    EXPECT_EQ(p.getQuantity(&twin, "Spectrum", false), q);
    EXPECT_EQ(p.getQuantity(&twin, "spectrum", false), nullptr);
    EXPECT_EQ(p.getQuantity("A", "Spectrum", false), q);
    q->id = 3;
    EXPECT_EQ(p.getQuantity(3), q);

    // By eId: the last sensor "A" decides; an unknown eId adds nothing at all.
    EXPECT_EQ(p.getQuantity("B", "Spectrum", true), nullptr);
    // Although the call asked for the quantity to be added, neither a sensor "B" nor a quantity
    // without a sensor may be left behind.
    EXPECT_EQ(p.sensors.size(), 2u);
    EXPECT_EQ(p.quantities.size(), 1u);

    TRecordUnit* u = p.getUnit("cps", "", true);
    ASSERT_EQ(p.units.size(), 1u);
    // A record made by a lookup is not numbered: it keeps -1 until reIndex is called.
    EXPECT_EQ(u->id, -1);
    EXPECT_EQ(p.getUnit("cps", "", true), u);
    EXPECT_EQ(p.units.size(), 1u);
    // Both texts form the key, so "cps" with "x" is another unit than "cps" with an empty second
    // text.
    EXPECT_EQ(p.getUnit("cps", "x", false), nullptr);
    // Searching for -1 is no special case: it matches a unit that has not been numbered yet.
    EXPECT_EQ(p.getUnit(-1), u);
}

TEST(VelkorProject, LookupsAddBareRecordsAtTheEnd) {
    TVelkorProject p;
    TRecordSensor* s = p.getSensor("NaI_1234", true);
    ASSERT_EQ(p.sensors.size(), 1u);
    EXPECT_EQ(s->eId, "NaI_1234");
    EXPECT_EQ(s->id, -1);
    EXPECT_TRUE(s->sensorConfig.empty());

    // Given the sensor object, the lookup can add the quantity. The new record gets its sensor and
    // label, while its type, format and unit stay empty.
    TRecordQuantity* q = p.getQuantity(s, "Livetime", true);
    ASSERT_EQ(p.quantities.size(), 1u);
    EXPECT_EQ(q->sensor, s);
    EXPECT_EQ(q->qLabel, "Livetime");
    EXPECT_EQ(q->qType, "");
    EXPECT_EQ(q->floatFormat(), "");
    EXPECT_EQ(q->qUnit, nullptr);
    EXPECT_EQ(q->id, -1);
    EXPECT_EQ(p.getQuantity("NaI_1234", "Livetime", true), q);

    TRecordSet* set = p.getSet("Imported data.", true);
    // Unlike sensors, quantities and units, a new set starts with id 0 and not -1, so before
    // reIndex several sets can have the same id.
    EXPECT_EQ(set->id, 0);
    EXPECT_EQ(set->DBId, 0);
    // A set is found by its label alone. The differing description neither prevents the match nor
    // makes a second set.
    EXPECT_EQ(p.getSet("Imported data.", "another description", true), set);
    // The description passed in is not stored even when the call adds the set, so a caller who
    // needs one has to assign it afterwards.
    EXPECT_EQ(p.getSet("Other", "desc", true)->description, "");
    EXPECT_EQ(p.sets.size(), 2u);
    EXPECT_EQ(p.getSet("imported data.", false), nullptr);
}

TEST(VelkorProject, QuantityListsReferToTheProjectsRecords) {
    TVelkorProject p;
    TRecordSensor* gps = addSensor(p, "GPS_0001", "GPS");
    TRecordSensor* gps2 = addSensor(p, "GPS_0002", "GPS");
    TRecordSensor* nai = addSensor(p, "NaI_1", "Spectrometer");
    TRecordSensor* stab = addSensor(p, "STABSPECTRO", "Velkor");
    TRecordQuantity* date1 = addQuantity(p, gps, "Date");
    TRecordQuantity* lat = addQuantity(p, gps, "Lat");
    TRecordQuantity* date2 = addQuantity(p, gps2, "Date");
    TRecordQuantity* spectrum = addQuantity(p, nai, "Spectrum");
    TRecordQuantity* stabSpectrum = addQuantity(p, stab, "StabSpectrum");
    addQuantity(p, nai, "Livetime");

    // Selects by the sensor's classID and the label, across sensors, in the order of the project's
    // list.
    EXPECT_EQ(p.getQuantities("GPS", "Date"), (std::vector<TRecordQuantity*>{date1, date2}));
    EXPECT_TRUE(p.getQuantities("gps", "Date").empty());
    EXPECT_EQ(p.getQuantities(gps), (std::vector<TRecordQuantity*>{date1, lat}));
    TRecordSensor twin("GPS_0001", "", "", "GPS", "{}");
    EXPECT_TRUE(p.getQuantities(&twin).empty());  // identity, not equality
    // Both "Spectrum" and "StabSpectrum" count as spectra, while the Livetime of the same NaI
    // sensor is left out.
    EXPECT_EQ(p.getSpectrumQuantities(), (std::vector<TRecordQuantity*>{spectrum, stabSpectrum}));

    TRecordSet* imported = p.getSet("Imported data.", true);
    TRecordSet* synced = p.getSet("Synchronized data", true);
    TRecordMeasurement* m1 = addMeasurement(p, 1);
    TRecordMeasurement* m2 = addMeasurement(p, 2);
    m1->data.push_back(std::make_unique<TRecordData>(lat, imported, 1));
    m1->data.push_back(std::make_unique<TRecordData>(lat, synced, 2));
    m2->data.push_back(std::make_unique<TRecordData>(date1, imported, 3));
    m2->data.push_back(std::make_unique<TRecordData>(lat, imported, 4));
    // A null set means no filter by set. The values come measurement by measurement, in the order
    // they are stored: 1 and 2 from m1, then 4 from m2, whose date value is passed over.
    const auto all = p.getData(lat, nullptr);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->value, 1);
    EXPECT_EQ(all[1]->value, 2);
    EXPECT_EQ(all[2]->value, 4);
    EXPECT_EQ(p.getData(lat, synced).size(), 1u);

    // Deleting a set's values keeps the measurements and the set.
    TRecordSet unused;
    EXPECT_EQ(p.deleteDataBySet(&unused), 0);
    // Counts the removed values, whatever their quantity: 1 from m1 and 3 and 4 from m2. The value
    // 2 of the synchronized set stays.
    EXPECT_EQ(p.deleteDataBySet(imported), 3);
    EXPECT_EQ(m1->data.size(), 1u);
    EXPECT_TRUE(m2->data.empty());
    EXPECT_EQ(p.measurements.size(), 2u);
    EXPECT_EQ(p.sets.size(), 2u);
}

TEST(VelkorProject, RenumberingSortingAndClearing) {
    TVelkorProject p;
    TRecordSensor* s = addSensor(p, "S", "Spectrometer");
    addSensor(p, "T", "GPS");
    TRecordQuantity* q = addQuantity(p, s, "Spectrum");
    p.getSet("a", true);
    p.getSet("b", true);
    p.getUnit("u", "", true);
    // Two pairs of equal times, 5 and 3, make it visible whether the sort is stable.
    const TDateTime times[] = {5, 3, 5, 1, 3};
    for (TDateTime t : times) {
        TRecordMeasurement* m = addMeasurement(p, t);
        m->data.push_back(std::make_unique<TRecordData>(q, p.sets[0].get(), t));
    }
    // Taken before the sort, so that the records can be told apart by address afterwards, which
    // equal times would not allow.
    std::vector<TRecordMeasurement*> before;
    for (auto& m : p.measurements) before.push_back(m.get());

    p.reIndex();
    for (std::size_t i = 0; i < p.sets.size(); ++i) EXPECT_EQ(p.sets[i]->id, static_cast<int>(i));
    for (std::size_t i = 0; i < p.sensors.size(); ++i) EXPECT_EQ(p.sensors[i]->id, static_cast<int>(i));
    EXPECT_EQ(p.quantities[0]->id, 0);
    EXPECT_EQ(p.units[0]->id, 0);
    for (std::size_t i = 0; i < p.measurements.size(); ++i) EXPECT_EQ(p.measurements[i]->id, static_cast<int>(i));
    // Numbering stops at the measurements: the values inside them keep -1.
    EXPECT_EQ(p.measurements[0]->data[0]->id, -1);

    // Equal times keep their order.
    p.sortMeasurements();
    // The times 5, 3, 5, 1, 3 at indexes 0 to 4 become 1, 3, 3, 5, 5, which are the indexes 3, 1,
    // 4, 0, 2.
    const std::vector<TRecordMeasurement*> expected = {before[3], before[1], before[4], before[0], before[2]};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.measurements[i].get(), expected[i]) << i;

    // With false a string that is already listed is skipped, compared with case, so the second
    // "ABC" is dropped and "abc" is added. With true it is appended regardless, which gives the
    // last "ABC".
    p.addNCFString("ABC", false);
    p.addNCFString("ABC", false);
    p.addNCFString("abc", false);
    p.addNCFString("ABC", true);
    EXPECT_EQ(p.NCFStrings, (TStringList{"ABC", "abc", "ABC"}));

    p.system().hostName = "h";
    p.fileVersion = "1.0";
    p.fileDate = 45000;
    p.clear();
    EXPECT_EQ(p.system().hostName, "");
    EXPECT_EQ(p.system().id, -1);
    EXPECT_TRUE(p.NCFStrings.empty());
    EXPECT_TRUE(p.sets.empty() && p.sensors.empty() && p.quantities.empty() && p.units.empty() &&
                p.measurements.empty());
    // clear() empties the records and resets the system record but leaves the version and date of
    // the file, so code that reuses a project has to set these itself.
    EXPECT_EQ(p.fileVersion, "1.0");
    EXPECT_EQ(p.fileDate, 45000);
}

TEST(VelkorProject, CombiningSpectrumMeasurements) {
    TVelkorProject p;
    TRecordSensor* nai = addSensor(p, "NaI_1", "Spectrometer");
    TRecordSensor* gps = addSensor(p, "GPS_1", "GPS");
    TRecordQuantity* spectrum = addQuantity(p, nai, "Spectrum");
    TRecordQuantity* live = addQuantity(p, nai, "Livetime");
    TRecordQuantity* real = addQuantity(p, nai, "Realtime");
    // Differs from "Livetime" in case alone, to show that the choice between summing and averaging
    // compares labels exactly.
    TRecordQuantity* lower = addQuantity(p, nai, "livetime");
    TRecordQuantity* height = addQuantity(p, gps, "Height");
    TRecordQuantity* vector = addQuantity(p, gps, "Vector");
    TRecordSet* in = p.getSet("in", true);
    TRecordSet* out = p.getSet("out", true);

    // Without measurements there is neither a time nor a value to combine, so the result is null
    // and callers have to test for it.
    EXPECT_EQ(p.combineSpectrumMeasurements({}, out), nullptr);

    // Builds a measurement with six values in a fixed order, and the checks on the result index
    // into that order. With base 1 these are a spectrum of three ones, 1, 2, 1, 10 and an array of
    // two ones.
    auto fill = [&](TDateTime t, float base) {
        TRecordMeasurement* m = addMeasurement(p, t);
        auto s = std::make_unique<TRecordDataArray>(3, spectrum, in, base);
        m->data.push_back(std::move(s));
        m->data.push_back(std::make_unique<TRecordData>(live, in, base));
        m->data.push_back(std::make_unique<TRecordData>(real, in, base + 1));
        m->data.push_back(std::make_unique<TRecordData>(lower, in, base));
        m->data.push_back(std::make_unique<TRecordData>(height, in, base * 10));
        m->data.push_back(std::make_unique<TRecordDataArray>(2, vector, in, base));
        return m;
    };
    TRecordMeasurement* a = fill(10.0, 1);
    TRecordMeasurement* b = fill(12.0, 3);
    const auto combined = p.combineSpectrumMeasurements({a, b}, out);
    ASSERT_TRUE(combined);
    // The mean of 10 and 12.
    EXPECT_EQ(combined->timestamp, 11.0);
    EXPECT_EQ(p.measurements.size(), 2u);  // not added
    ASSERT_EQ(combined->data.size(), 6u);
    for (const auto& d : combined->data) EXPECT_EQ(d->dSet, out);
    auto* s = dynamic_cast<TRecordDataArray*>(combined->data[0].get());
    ASSERT_NE(s, nullptr);
    // Spectrum channels are summed, 1 + 3 in each.
    EXPECT_EQ(s->elements(), (std::pmr::vector<float>{4, 4, 4}));
    EXPECT_EQ(combined->data[1]->value, 4);   // Livetime summed
    EXPECT_EQ(combined->data[2]->value, 6);   // Realtime summed
    EXPECT_EQ(combined->data[3]->value, 2);   // "livetime" averaged
    // (10 + 30) / 2: a value that is neither a spectrum nor a live or real time is averaged, as
    // are the elements of the plain array below, (1 + 3) / 2.
    EXPECT_EQ(combined->data[4]->value, 20);  // averaged
    auto* v = dynamic_cast<TRecordDataArray*>(combined->data[5].get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->elements(), (std::pmr::vector<float>{2, 2}));

    // A spectrum of another length refuses the sum: the new value keeps its zeros.
    TRecordMeasurement* c = addMeasurement(p, 14.0);
    c->data.push_back(std::make_unique<TRecordDataArray>(4, spectrum, in, 1));
    const auto refused = p.combineSpectrumMeasurements({a, c}, out);
    auto* zero = dynamic_cast<TRecordDataArray*>(refused->data[0].get());
    ASSERT_NE(zero, nullptr);
    // The length is that of the first measurement's spectrum, three channels. Not even the first
    // spectrum's ones are kept, so a refused sum shows as all zeros and not as a partial result.
    EXPECT_EQ(zero->elements(), (std::pmr::vector<float>{0, 0, 0}));
    EXPECT_EQ(refused->data[1]->value, 1);  // only the first measurement has a live time
}

TEST(VelkorProject, ObsoleteOperationsNameTheirSuccessor) {
    TVelkorProject p;
    // The calls are wrapped in functions so that each one throws inside the loop's try block and
    // not while the table is built.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { p.getQuantitiesBySensor(nullptr); }, "Deprecated, use TVelkorProject.getQuantities instead."},
        {[&] { p.getQuantityBySensorAndLabel(nullptr, "a", true); },
         "Deprecated, use TVelkorProject.getQuantity instead."},
        {[&] { p.getQuantityByEIdAndLabel("e", "a", false); }, "Deprecated, use TVelkorProject.getQuantity instead."},
        {[&] { p.getQuantityById(1); }, "Deprecated, use TVelkorProject.getQuantity instead."},
        {[&] { p.getSensorByEId("e", true); }, "Deprecated, use TVelkorProject.getSensor instead."},
        {[&] { p.getSensorById(1); }, "Deprecated, use TVelkorProject.getSensor instead."},
        {[&] { p.getSetByLabel("l", true); }, "Deprecated, use TVelkorProject.getSet instead."},
        {[&] { p.getSetByLabelAndDescription("l", "d", true); }, "Deprecated, use TVelkorProject.getSet instead."},
        {[&] { p.getUnitById(1); }, "Deprecated, use TVelkorProject.getUnit instead."},
        {[&] { p.getUnitByLabels("u", "v", true); }, "Deprecated, use TVelkorProject.getUnit instead."},
        {[&] { p.removeDataBySet(nullptr); },
         "TVelkorProject.removeDataBySet is deprecated, use TVelkorProject.deleteDataBySet instead."},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            // Reached when the call returned without throwing. It records the failure and lets the
            // loop go on to the remaining cases.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
    // Several of the calls asked for a missing record to be added; they have to throw before they
    // change the project.
    EXPECT_TRUE(p.sensors.empty() && p.sets.empty() && p.units.empty());
}

// The arrays of an import share the project's storage: thousands of them take a few blocks,
// each keeps its own values whatever its length, one written to after it was read grows apart
// from its neighbours, and an array taken out of the project outlives the clear that lets the
// storage go.
TEST(VelkorProject, ArraysShareTheStorageOfTheImportAndOutliveItsClear) {
    TVelkorProject p;
    // Kept from before the clear, to be measured while the arrays fill it and to be compared with
    // the project's storage afterwards.
    const auto memory = p.arrayMemory();
    std::vector<std::unique_ptr<TRecordDataArray>> arrays;
    std::size_t bytes = 0;
    for (int k = 0; k < 3000; ++k) {
        // Mixes long, tiny and middle lengths so that blocks end at uneven places. Multiples of 7
        // come first: 35 gets 65,535 elements and not 3.
        const std::size_t length = k % 7 == 0 ? 65535 : k % 5 == 0 ? 3 : 1024;
        std::vector<float> values(length);
        for (std::size_t i = 0; i < length; ++i) values[i] = static_cast<float>(k * 7 + i % 1000);
        arrays.push_back(std::make_unique<TRecordDataArray>(nullptr, nullptr, p.arrayMemory()));
        arrays.back()->setElements(values);
        bytes += length * sizeof(float);
    }
    // Array 11 has 1,024 elements, as 11 is a multiple of neither 7 nor 5, and grows to 2,001. Its
    // neighbours are compared below to show that the growth did not write over them.
    arrays[11]->setValue(2000, -1.0f);  // grows past its 1,024 elements
    EXPECT_GE(memory->reserved(), bytes);
    // A block's end stays unused where the next array does not fit: at most an eighth of the block
    // for arrays of 65,535 elements.
    EXPECT_LE(memory->reserved(), bytes / 7 * 8 + 2 * TArrayMemory::kBlockSize);
    p.clear();
    EXPECT_NE(p.arrayMemory(), memory);
    for (int k = 0; k < 3000; ++k) {
        const auto& e = arrays[static_cast<std::size_t>(k)]->elements();
        ASSERT_EQ(e.size(), k == 11 ? 2001u : k % 7 == 0 ? 65535u : k % 5 == 0 ? 3u : 1024u) << k;
        // Up to 1,024 elements are compared per array, which limits the time taken and also stays
        // below the part that array 11 gained.
        for (std::size_t i = 0; i < std::min<std::size_t>(e.size(), 1024); ++i)
            ASSERT_EQ(e[i], static_cast<float>(k * 7 + i % 1000)) << k << " " << i;
    }
    EXPECT_EQ(arrays[11]->getValue(2000), -1.0f);
}
