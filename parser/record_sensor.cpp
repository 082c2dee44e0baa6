/*
 * Turns a sensor record into JSON text and SQL values, fills it from JSON and copies it. The
 * configuration passes through all of these as one string of compact JSON. An empty string stands
 * for no configuration: it is written as null, and a null that is read becomes empty again.
 */
#include "parser/record_sensor.h"

#include "parser/json_writer.h"

namespace velkor {

TRecordSensor::TRecordSensor(std::string eid, std::string sensorName, std::string objVersion, std::string cls,
                             std::string_view config)
    : eId(std::move(eid)), objectVersion(std::move(objVersion)), classID(std::move(cls)), name(std::move(sensorName)) {
    if (!config.empty()) {
        JsonDocument doc;
        doc.parseOrThrow(config);
        // The JSON text "null" leaves the member empty, the same state as no configuration at all.
        if (!doc.root().isNull()) sensorConfig = doc.root().compactText();
    }
}

std::string TRecordSensor::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    // The configuration goes in raw because it is JSON already, not a string value to be quoted.
    w.text("classID", classID)
        .text("eID", eId)
        .text("objectVersion", objectVersion)
        .raw("sensorConfig", sensorConfig.empty() ? std::string_view("null") : std::string_view(sensorConfig));
    w.close();
    return out;
}

std::string TRecordSensor::asSQLInsert() const { return id >= 0 ? sqlPlaceholders(5) : std::string(); }

TStringList TRecordSensor::sqlValues() const {
    if (id < 0) return {};
    // Five values for the five placeholders of asSQLInsert, under the same id test; change the two
    // together.
    return {std::to_string(id), classID, eId, objectVersion, sensorConfig.empty() ? "null" : sensorConfig};
}

bool TRecordSensor::readFromJSON(const TJSONValue& v) {
    id = v.readInt("id", -1);
    classID = v.readText("classID", "");
    eId = v.readText("eID", "");
    objectVersion = v.readText("objectVersion", "");
    // Read last: when it raises, the four fields above have already been overwritten.
    const TJSONValue config = v.require("sensorConfig");
    sensorConfig = config.isNull() ? std::string() : config.compactText();
    return true;
}

bool TRecordSensor::isIdentical(const TRecordSensor& other) const {
    return eId == other.eId && classID == other.classID;
}

std::string TRecordSensor::getLabel() const {
    if (!name.empty()) return name;
    if (!classID.empty()) return classID;
    return "Unknown";
}

std::unique_ptr<TRecordSensor> TRecordSensor::clone() const {
    auto copy = std::make_unique<TRecordSensor>();
    copy->id = id >= 0 ? id : -1;
    copy->classID = classID;
    copy->eId = eId;
    copy->objectVersion = objectVersion;
    copy->sensorConfig = sensorConfig;
    return copy;
}

}  // namespace velkor
