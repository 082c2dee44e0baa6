#pragma once
// One device of the acquisition system, as declared in the kDAQ files.

#include <memory>
#include <string>

#include "parser/record_generic.h"

namespace velkor {

class TRecordSensor : public TRecordGeneric {
public:
    std::string eId;  // identifier in the acquisition files; measurements name their sensor by it
    std::string objectVersion;
    std::string classID;  // kind of sensor: "Spectrometer", "GPS", "Velkor" (stabilised spectra) ...
    // The configuration exactly as declared, as compact JSON text (members in order, numbers as
    // written); empty for a sensor without configuration, which writes null.
    std::string sensorConfig;
    std::string name;  // display name, not part of the JSON object

    TRecordSensor() = default;
    // sensorConfig: JSON text (any kind, stored compactly; null or empty for none); velkor::Error
    // when it is not valid JSON.
    TRecordSensor(std::string eId, std::string name, std::string objectVersion, std::string classID,
                  std::string_view sensorConfig);

    std::string asJSONString() const override;
    std::string asSQLInsert() const override;
    TStringList sqlValues() const override;
    // "sensorConfig" is required; its absence raises velkor::Error.
    bool readFromJSON(const TJSONValue& jsonValue) override;
    using TRecordGeneric::isIdentical;
    bool isIdentical(const TRecordSensor& other) const;  // equal eId and classID
    // name, else classID, else "Unknown".
    std::string getLabel() const;
    // Same id (when 0 or more), classID, eId, version and configuration; no name; DBId -1.
    std::unique_ptr<TRecordSensor> clone() const;
};

}  // namespace velkor
