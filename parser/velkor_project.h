#pragma once
// The parser library's in-memory project: everything read from a folder of kDAQ JSON files.
// Lookups compare texts exactly, records by identity unless a comparison is named, return the
// last match, and return lists that refer to the project's records without owning them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/date_time.h"
#include "base/string_list.h"
#include "parser/array_memory.h"
#include "parser/record_measurement.h"
#include "parser/record_system.h"

namespace velkor {

// Texts as keys that a string_view finds as well.
struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TTextMap = std::unordered_map<std::string, T, TTextHash, std::equal_to<>>;

class TVelkorProject {
public:
    TStringList NCFStrings;  // calibration-file strings as read (enciphered)
    TDateTime fileDate = 0;
    std::string fileVersion;
    std::vector<std::unique_ptr<TRecordSet>> sets;
    std::vector<std::unique_ptr<TRecordSensor>> sensors;
    std::vector<std::unique_ptr<TRecordQuantity>> quantities;
    std::vector<std::unique_ptr<TRecordUnit>> units;
    std::vector<std::unique_ptr<TRecordMeasurement>> measurements;

    TVelkorProject() : system_(std::make_unique<TRecordSystem>()) {}
    TVelkorProject(const TVelkorProject&) = delete;
    TVelkorProject& operator=(const TVelkorProject&) = delete;

    // There is always one system record; assigning frees the previous one.
    TRecordSystem& system() const { return *system_; }
    void setSystem(std::unique_ptr<TRecordSystem> system);
    // Hands the system record over, leaving a new empty one.
    std::unique_ptr<TRecordSystem> takeSystem();

    // A new empty system record, no NCF strings and five empty lists; fileDate and fileVersion stay.
    // The array storage of what was imported before is let go.
    void clear();
    // Where the importers put the arrays they read; one store until the next clear.
    std::shared_ptr<TArrayMemory> arrayMemory();
    // Puts the arrays of the imports to come into that storage (another project's, so that
    // files read apart keep their arrays where the project they join keeps its own).
    void setArrayMemory(std::shared_ptr<TArrayMemory> memory) { arrayMemory_ = std::move(memory); }
    // Appends the text; without allowDuplicates nothing happens when the list already holds it.
    void addNCFString(const std::string& ncfString, bool allowDuplicates);
    // Every set, sensor, quantity, unit and measurement gets its list position as id; values keep theirs.
    void reIndex();
    // Removes and frees every value of that set (identity) from every measurement; returns the count.
    int deleteDataBySet(const TRecordSet* dSet);
    // By time, ascending; measurements of equal time keep their order.
    void sortMeasurements();
    // One new measurement (owned by the caller, not added): mean time; "Livetime" and "Realtime"
    // summed, spectra summed element by element, everything else averaged; all in targetSet.
    std::unique_ptr<TRecordMeasurement> combineSpectrumMeasurements(
        const std::vector<TRecordMeasurement*>& measurements, TRecordSet* targetSet) const;

    // Lookups that may add a bare record at the end of its list when nothing matches.
    TRecordSensor* getSensor(const std::string& eId, bool addIfNotExists);
    TRecordQuantity* getQuantity(TRecordSensor* sensor, const std::string& qLabel, bool addIfNotExists);
    TRecordQuantity* getQuantity(const std::string& eId, const std::string& qLabel, bool addIfNotExists);
    // What getQuantity finds for each label of the sensor's (without adding): of each label, the
    // last quantity of an identical sensor.
    TTextMap<TRecordQuantity*> quantitiesByLabel(const TRecordSensor& sensor) const;
    TRecordSet* getSet(const std::string& sLabel, bool addIfNotExists);
    // The description takes no part in the match nor in the new set.
    TRecordSet* getSet(const std::string& sLabel, const std::string& description, bool addIfNotExists);
    TRecordUnit* getUnit(const std::string& uLabel, const std::string& uLabelEx, bool addIfNotExists);

    // By id: the last record with that id, or null.
    TRecordSensor* getSensor(int sensorId) const;
    TRecordQuantity* getQuantity(int quantityId) const;
    TRecordUnit* getUnit(int unitId) const;

    std::vector<TRecordQuantity*> getQuantities(const std::string& sensorClassID, const std::string& qLabel) const;
    std::vector<TRecordQuantity*> getQuantities(const TRecordSensor* sensor) const;
    std::vector<TRecordQuantity*> getSpectrumQuantities() const;
    // Every value of the quantity (in the set, when given) over all measurements, in order.
    std::vector<TRecordData*> getData(const TRecordQuantity* quantity, const TRecordSet* dSet) const;

    // Obsolete: only raise, naming the operation to use.
    [[noreturn]] void getQuantitiesBySensor(const TRecordSensor* sensor) const;
    [[noreturn]] void getQuantityBySensorAndLabel(const TRecordSensor* sensor, const std::string& qLabel,
                                                  bool addIfNotExists) const;
    [[noreturn]] void getQuantityByEIdAndLabel(const std::string& eId, const std::string& qLabel,
                                               bool addIfNotExists) const;
    [[noreturn]] void getQuantityById(int quantityId) const;
    [[noreturn]] void getSensorByEId(const std::string& eId, bool addIfNotExists) const;
    [[noreturn]] void getSensorById(int sensorId) const;
    [[noreturn]] void getSetByLabel(const std::string& sLabel, bool addIfNotExists) const;
    [[noreturn]] void getSetByLabelAndDescription(const std::string& sLabel, const std::string& description,
                                                  bool addIfNotExists) const;
    [[noreturn]] void getUnitById(int unitId) const;
    [[noreturn]] void getUnitByLabels(const std::string& uLabel, const std::string& uLabelEx,
                                      bool addIfNotExists) const;
    [[noreturn]] void removeDataBySet(const TRecordSet* dSet) const;

private:
    std::unique_ptr<TRecordSystem> system_;
    std::shared_ptr<TArrayMemory> arrayMemory_;
};

}  // namespace velkor
