/*
 * Holds the records of a measuring project and finds, creates, numbers and combines them. The
 * lists own their records through unique pointers, while the records refer to one another by plain
 * pointers, so a sensor, quantity or set must stay in its list as long as something refers to it.
 * Lookups by label can add what they do not find; a record added that way gets its position as id
 * when reIndex runs.
 */
#include "parser/velkor_project.h"

#include <algorithm>
#include <utility>

#include "base/error.h"

namespace velkor {
namespace {

// The last element for which pred holds, or null.
template <class T, class Pred>
T* findLast(const std::vector<std::unique_ptr<T>>& list, Pred pred) {
    // Searching from the back makes the latest added record win when several match.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (pred(**it)) return it->get();
    return nullptr;
}

template <class T>
void numberByPosition(std::vector<std::unique_ptr<T>>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->id = static_cast<std::int32_t>(i);
}

[[noreturn]] void deprecated(const char* successor) {
    throw Error(std::string("Deprecated, use TVelkorProject.") + successor + " instead.");
}

}  // namespace

// A null argument becomes an empty system, so system_ always points to an object.
void TVelkorProject::setSystem(std::unique_ptr<TRecordSystem> system) {
    system_ = system ? std::move(system) : std::make_unique<TRecordSystem>();
}

// The caller becomes the owner of the old system, and the project goes on with an empty one.
std::unique_ptr<TRecordSystem> TVelkorProject::takeSystem() {
    return std::exchange(system_, std::make_unique<TRecordSystem>());
}

void TVelkorProject::clear() {
    system_ = std::make_unique<TRecordSystem>();
    NCFStrings.clear();
    sensors.clear();
    sets.clear();
    quantities.clear();
    units.clear();
    measurements.clear();
    // Gives up the project's own share only; a holder of the pointer from arrayMemory keeps the
    // old memory alive, and the next request makes a new one.
    arrayMemory_.reset();
}

std::shared_ptr<TArrayMemory> TVelkorProject::arrayMemory() {
    if (!arrayMemory_) arrayMemory_ = std::make_shared<TArrayMemory>();
    return arrayMemory_;
}

void TVelkorProject::addNCFString(const std::string& ncfString, bool allowDuplicates) {
    // Enciphered texts differ in letter case where their contents differ: compared exactly.
    if (!allowDuplicates && std::find(NCFStrings.begin(), NCFStrings.end(), ncfString) != NCFStrings.end()) return;
    NCFStrings.push_back(ncfString);
}

// Ids become list positions: if the middle one of three sensors is removed, the last changes from
// id 2 to 1. Ids noted elsewhere before the call may then point to another record.
void TVelkorProject::reIndex() {
    numberByPosition(sets);
    numberByPosition(sensors);
    numberByPosition(quantities);
    numberByPosition(units);
    numberByPosition(measurements);
}

// Sets are compared by address, not by label. The measurements stay in the list even when emptied,
// and the set itself stays in sets; the result is the number of values removed.
int TVelkorProject::deleteDataBySet(const TRecordSet* dSet) {
    int removed = 0;
    for (auto& m : measurements) {
        auto& values = m->data;
        const auto before = values.size();
        values.erase(std::remove_if(values.begin(), values.end(), [&](const auto& d) { return d->dSet == dSet; }),
                     values.end());
        removed += static_cast<int>(before - values.size());
    }
    return removed;
}

void TVelkorProject::sortMeasurements() {
    // The stable sort keeps measurements of equal timestamp in their previous order.
    std::stable_sort(measurements.begin(), measurements.end(),
                     [](const auto& a, const auto& b) { return a->timestamp < b->timestamp; });
}

// Merges several measurements into a new one that the caller owns and that is not added to the
// project. Its time is the plain mean: timestamps 10, 20 and 60 give 30. The first measurement
// decides which quantities appear and in what order; a quantity found only in later ones is left
// out.
std::unique_ptr<TRecordMeasurement> TVelkorProject::combineSpectrumMeasurements(
    const std::vector<TRecordMeasurement*>& list, TRecordSet* targetSet) const {
    if (list.empty()) return nullptr;
    auto result = std::make_unique<TRecordMeasurement>();
    double sum = 0;
    for (const auto* m : list) sum += m->timestamp;
    result->timestamp = sum / static_cast<double>(list.size());

    for (TRecordQuantity* q : list.front()->quantities()) {
        std::vector<TRecordData*> collected;
        for (const auto* m : list)
            if (auto* d = m->getData(q, nullptr)) collected.push_back(d);
        // A quantity without any value gets no entry, which also makes collected.front() below
        // valid.
        if (collected.empty()) continue;

        std::vector<TRecordDataArray*> arrays;
        for (auto* d : collected)
            if (auto* a = dynamic_cast<TRecordDataArray*>(d)) arrays.push_back(a);
        const bool allArrays = arrays.size() == collected.size();
        auto* firstArray = dynamic_cast<TRecordDataArray*>(collected.front());

        std::unique_ptr<TRecordData> value;
        // Measuring times are added up because the spectra are too: two spectra of 60 s each
        // become one with a live time of 120 s, so counts divided by time still give a rate. This
        // test comes first, so these labels are summed as single values whatever their type.
        if (q && (q->qLabel == "Livetime" || q->qLabel == "Realtime")) {
            value = std::make_unique<TRecordData>(q, targetSet, 0);
            value->setValueAsSum(collected);
        } else if (firstArray && (q && q->isSpectrum())) {
            // The first array found sets the length of the result.
            auto a = std::make_unique<TRecordDataArray>(firstArray->arrayLength(), q, targetSet, 0);
            if (allArrays) a->setValueAsSum(arrays);  // a scalar among them refuses the sum
            value = std::move(a);
        } else if (firstArray) {
            // Arrays that are not spectra are averaged, as are the plain values in the last
            // branch.
            auto a = std::make_unique<TRecordDataArray>(firstArray->arrayLength(), q, targetSet, 0);
            if (allArrays) a->setValueAsAverage(arrays);
            value = std::move(a);
        } else {
            value = std::make_unique<TRecordData>(q, targetSet, 0);
            value->setValueAsAverage(collected);
        }
        result->data.push_back(std::move(value));
    }
    return result;
}

TRecordSensor* TVelkorProject::getSensor(const std::string& eId, bool addIfNotExists) {
    // The id must match exactly, letter case included.
    if (auto* s = findLast(sensors, [&](const TRecordSensor& x) { return x.eId == eId; })) return s;
    if (!addIfNotExists) return nullptr;
    auto s = std::make_unique<TRecordSensor>();
    s->eId = eId;
    sensors.push_back(std::move(s));
    // The pointer stays valid when the list grows, since only the unique pointers move and not the
    // records.
    return sensors.back().get();
}

// When a label occurs twice, the later quantity replaces the earlier one, which agrees with the
// backward search in getQuantity.
TTextMap<TRecordQuantity*> TVelkorProject::quantitiesByLabel(const TRecordSensor& sensor) const {
    TTextMap<TRecordQuantity*> out;
    for (const auto& q : quantities)
        if (q && q->sensor && q->sensor->isIdentical(sensor)) out[q->qLabel] = q.get();
    return out;
}

// Sensors are compared with isIdentical, so a quantity attached to another but identical sensor
// object is found too. A new quantity stores the pointer passed in, so that sensor must outlive
// it.
TRecordQuantity* TVelkorProject::getQuantity(TRecordSensor* sensor, const std::string& qLabel, bool addIfNotExists) {
    if (!sensor) return nullptr;
    if (auto* q = findLast(quantities, [&](const TRecordQuantity& x) {
            return x.qLabel == qLabel && x.sensor && x.sensor->isIdentical(*sensor);
        }))
        return q;
    if (!addIfNotExists) return nullptr;
    auto q = std::make_unique<TRecordQuantity>();
    q->sensor = sensor;
    q->qLabel = qLabel;
    quantities.push_back(std::move(q));
    return quantities.back().get();
}

// Adds at most the quantity: an unknown sensor gives null even when addIfNotExists is true.
TRecordQuantity* TVelkorProject::getQuantity(const std::string& eId, const std::string& qLabel, bool addIfNotExists) {
    TRecordSensor* sensor = getSensor(eId, false);
    return sensor ? getQuantity(sensor, qLabel, addIfNotExists) : nullptr;
}

TRecordSet* TVelkorProject::getSet(const std::string& sLabel, bool addIfNotExists) {
    if (auto* s = findLast(sets, [&](const TRecordSet& x) { return x.sLabel == sLabel; })) return s;
    if (!addIfNotExists) return nullptr;
    auto s = std::make_unique<TRecordSet>();
    s->sLabel = sLabel;
    sets.push_back(std::move(s));
    return sets.back().get();
}

// The second text plays no part in the search and is not stored in a new set.
TRecordSet* TVelkorProject::getSet(const std::string& sLabel, const std::string&, bool addIfNotExists) {
    return getSet(sLabel, addIfNotExists);
}

// Both labels must match, so units that share uLabel but differ in uLabelEx are separate records.
TRecordUnit* TVelkorProject::getUnit(const std::string& uLabel, const std::string& uLabelEx, bool addIfNotExists) {
    if (auto* u = findLast(units, [&](const TRecordUnit& x) { return x.uLabel == uLabel && x.uLabelEx == uLabelEx; }))
        return u;
    if (!addIfNotExists) return nullptr;
    units.push_back(std::make_unique<TRecordUnit>(uLabel, uLabelEx));
    return units.back().get();
}

// Compares the stored id, not the list position; the two agree after reIndex until the list or an
// id changes.
TRecordSensor* TVelkorProject::getSensor(int sensorId) const {
    return findLast(sensors, [&](const TRecordSensor& s) { return s.id == sensorId; });
}

TRecordQuantity* TVelkorProject::getQuantity(int quantityId) const {
    return findLast(quantities, [&](const TRecordQuantity& q) { return q.id == quantityId; });
}

TRecordUnit* TVelkorProject::getUnit(int unitId) const {
    return findLast(units, [&](const TRecordUnit& u) { return u.id == unitId; });
}

// Collects across all sensors of the class, so several sensors can each contribute a quantity of
// that label.
std::vector<TRecordQuantity*> TVelkorProject::getQuantities(const std::string& sensorClassID,
                                                            const std::string& qLabel) const {
    std::vector<TRecordQuantity*> out;
    for (const auto& q : quantities)
        if (q->sensor && q->sensor->classID == sensorClassID && q->qLabel == qLabel) out.push_back(q.get());
    return out;
}

std::vector<TRecordQuantity*> TVelkorProject::getQuantities(const TRecordSensor* sensor) const {
    std::vector<TRecordQuantity*> out;
    // Compares addresses here, so quantities of an identical but separate sensor object are not
    // included.
    for (const auto& q : quantities)
        if (q->sensor == sensor) out.push_back(q.get());
    return out;
}

std::vector<TRecordQuantity*> TVelkorProject::getSpectrumQuantities() const {
    std::vector<TRecordQuantity*> out;
    for (const auto& q : quantities)
        if (q->isSpectrum()) out.push_back(q.get());
    return out;
}

// A null dSet accepts values of every set. The result follows the order of measurements, which is
// by time after sortMeasurements.
std::vector<TRecordData*> TVelkorProject::getData(const TRecordQuantity* quantity, const TRecordSet* dSet) const {
    std::vector<TRecordData*> out;
    for (const auto& m : measurements)
        for (const auto& d : m->data)
            if (d->quantity == quantity && (!dSet || d->dSet == dSet)) out.push_back(d.get());
    return out;
}

// These old names still compile, but calling one throws an error that names its successor.
void TVelkorProject::getQuantitiesBySensor(const TRecordSensor*) const { deprecated("getQuantities"); }
void TVelkorProject::getQuantityBySensorAndLabel(const TRecordSensor*, const std::string&, bool) const {
    deprecated("getQuantity");
}
void TVelkorProject::getQuantityByEIdAndLabel(const std::string&, const std::string&, bool) const {
    deprecated("getQuantity");
}
void TVelkorProject::getQuantityById(int) const { deprecated("getQuantity"); }
void TVelkorProject::getSensorByEId(const std::string&, bool) const { deprecated("getSensor"); }
void TVelkorProject::getSensorById(int) const { deprecated("getSensor"); }
void TVelkorProject::getSetByLabel(const std::string&, bool) const { deprecated("getSet"); }
void TVelkorProject::getSetByLabelAndDescription(const std::string&, const std::string&, bool) const {
    deprecated("getSet");
}
void TVelkorProject::getUnitById(int) const { deprecated("getUnit"); }
void TVelkorProject::getUnitByLabels(const std::string&, const std::string&, bool) const { deprecated("getUnit"); }
void TVelkorProject::removeDataBySet(const TRecordSet*) const {
    throw Error("TVelkorProject.removeDataBySet is deprecated, use TVelkorProject.deleteDataBySet instead.");
}

}  // namespace velkor
