#pragma once
// One time-stamped record of the acquisition; it owns its values.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/date_time.h"
#include "parser/record_arena.h"
#include "parser/record_data.h"

namespace velkor {

// A measurement's values; reserved in the import's arena as the measurement is read.
using TRecordDataList = std::vector<std::unique_ptr<TRecordData>, FirstInArenaAllocator<std::unique_ptr<TRecordData>>>;

class TRecordMeasurement : public TRecordGeneric, public ArenaRecord {
public:
    TDateTime timestamp = 0;
    TRecordDataList data;     // scalar and array values, owned
    std::int32_t fileNr = 0;  // index of the imported file it came from

    // id and DBId 0; used by createFromJSON.
    TRecordMeasurement() : TRecordGeneric(0, 0) {}
    explicit TRecordMeasurement(TDateTime time) : timestamp(time) {}

    // "vT" holds whole milliseconds since 1970-01-01 00:00 (ties to even); "data" the values.
    std::string asJSONString() const override;
    // Reads "id" and "vT"; the data list is emptied, whatever "data" holds.
    bool readFromJSON(const TJSONValue& jsonValue) override;

    // First value of the quantity (and of the set, when given); objects compared by identity.
    TRecordData* getData(const TRecordQuantity* quantity, const TRecordSet* dSet) const;
    std::vector<TRecordData*> getAllData(const TRecordQuantity* quantity, const TRecordSet* dSet) const;
    // The quantity of every value, in value order, duplicates kept.
    std::vector<TRecordQuantity*> quantities() const;
    bool hasQuantity(const TRecordQuantity* quantity) const;
    bool hasRawSpectrumQuantity() const;
    TRecordData* getRawSpectrumData() const;
    TRecordQuantity* getRawSpectrumQuantity() const;

    using TRecordGeneric::isIdentical;
    // Equal times and values identical position by position (array values by their scalar value).
    bool isIdentical(const TRecordMeasurement& measurement) const;
    // Same time, every value cloned; fileNr not copied.
    std::unique_ptr<TRecordMeasurement> clone() const;

    // Obsolete: only raise, naming the operation to use.
    [[noreturn]] void filterDataByQuantityAndSet(const TRecordQuantity* quantity, const TRecordSet* dSet) const;
    [[noreturn]] void getDataByQuantityAndSet(const TRecordQuantity* quantity, const TRecordSet* dSet) const;
};

}  // namespace velkor
