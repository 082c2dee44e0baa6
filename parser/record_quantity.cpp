/*
 * Keeps a quantity's description and turns it into JSON, SQL values and copies. The accuracy and
 * the number pattern derived from it change together in setAccuracy, which construction, reading
 * and copying all go through. The sensor and unit are borrowed pointers: they are written as ids,
 * but reading does not look them up, so the caller has to set them.
 */
#include "parser/record_quantity.h"

#include <cfloat>
#include <cmath>

#include "base/number_text.h"
#include "parser/json_writer.h"

namespace velkor {

TRecordQuantity::TRecordQuantity(TRecordSensor* s, std::string label, std::string type, std::string description,
                                 TRecordUnit* unit, float qMinimum, float qMaximum, float qResolution, float qAccuracy,
                                 TSynchronisationMethod method)
    : sensor(s),
      qLabel(std::move(label)),
      descriptor(std::move(description)),
      qType(std::move(type)),
      minimum(qMinimum),
      maximum(qMaximum),
      resolution(qResolution),
      synchronisationMethod(method),
      qUnit(unit) {
    // Called instead of initialising accuracy_ directly, so that the number pattern is derived as
    // well.
    setAccuracy(qAccuracy);
}

void TRecordQuantity::setAccuracy(float x) {
    accuracy_ = x;
    floatFormat_ = "0.00";
    // False for NaN too, which therefore keeps the pattern "0.00".
    if (x > 0) {
        // An accuracy of 0.05 has the logarithm -1.3, rounded to -1, giving "0.0"; 0.03 has -1.52,
        // rounded to -2, giving "0.00"; 0.5 rounds to 0 and gives "0.".
        const auto n = roundHalfEven(std::log10(static_cast<double>(x)));
        floatFormat_ = n < 0 ? "0." + std::string(static_cast<std::size_t>(-n), '0') : "0.";
    }
}

bool TRecordQuantity::isRawSpectrum() const {
    return sensor && sensor->classID == "Spectrometer" && qLabel == "Spectrum";
}

bool TRecordQuantity::isStabSpectrum() const {
    return sensor && sensor->classID == "Velkor" && qLabel == "StabSpectrum";
}

// The writer is deliberately not closed: asJSONString adds the brace, and a record with more keys
// appends them first. The sensor and unit keys are left out when the pointer is null.
std::string TRecordQuantity::openJSONObject() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    w.text("measureLabel", qLabel).text("measureDescriptor", descriptor);
    if (sensor) w.integer("sensor_id", sensor->id);
    if (qUnit) w.integer("unit_id", qUnit->id);
    w.text("measureType", qType)
        .number("measureLow", minimum)
        .number("measureHigh", maximum)
        .number("measureResolution", resolution)
        .number("measureAccuracy", accuracy_)
        .integer("synchronisation_method", synchronisationMethod);
    return out;
}

std::string TRecordQuantity::asJSONString() const { return openJSONObject() + "}"; }

std::string TRecordQuantity::asSQLInsert() const {
    // The count and the condition must match sqlValues, which lists eleven values in the order of
    // the placeholders.
    return id >= 0 && sensor && qUnit ? sqlPlaceholders(11) : std::string();
}

TStringList TRecordQuantity::sqlValues() const {
    if (id < 0 || !sensor || !qUnit) return {};
    return {std::to_string(id),
            qLabel,
            descriptor,
            std::to_string(sensor->id),
            std::to_string(qUnit->id),
            qType,
            floatToStr(minimum),
            floatToStr(maximum),
            floatToStr(resolution),
            floatToStr(accuracy_),
            std::to_string(synchronisationMethod)};
}

bool TRecordQuantity::readFromJSON(const TJSONValue& v) {
    id = v.readInt("id", -1);
    qLabel = v.readText("measureLabel", "Unknown");
    descriptor = v.readText("measureDescriptor", "");
    qType = v.readText("measureType", "number");
    minimum = v.readFloat("measureLow", -FLT_MAX);
    maximum = v.readFloat("measureHigh", FLT_MAX);
    resolution = v.readFloat("measureResolution", 1e-7f);
    // Through the setter, so the pattern follows; the default 0.01 gives "0.00".
    setAccuracy(v.readFloat("measureAccuracy", 0.01f));
    // Only the four known methods; any other ordinal reads as the default.
    const auto method = v.readInt64("synchronisation_method", 0);
    // The range is checked on the 64-bit number, before narrowing: 256 cast to the 8-bit enum
    // first would wrap to 0 and pass as a known method. So 2 reads as smFirst and 7 as
    // smInterpolate.
    synchronisationMethod =
        method >= 0 && method <= smLast ? static_cast<TSynchronisationMethod>(method) : smInterpolate;
    return true;
}

// Range, accuracy, type and unit are not compared. Two quantities without a sensor match by label
// alone; if just one has a sensor, they differ.
bool TRecordQuantity::isIdentical(const TRecordQuantity& q) const {
    if (qLabel != q.qLabel) return false;
    if (!sensor || !q.sensor) return sensor == q.sensor;
    return sensor->isIdentical(*q.sensor);
}

std::unique_ptr<TRecordQuantity> TRecordQuantity::clone() const {
    auto copy = std::make_unique<TRecordQuantity>();
    copyFieldsTo(*copy);
    return copy;
}

void TRecordQuantity::copyFieldsTo(TRecordQuantity& copy) const {
    // The fields the JSON object carries, copied directly.
    copy.id = id >= 0 ? id : -1;
    copy.qLabel = qLabel;
    copy.descriptor = descriptor;
    copy.qType = qType;
    copy.minimum = minimum;
    copy.maximum = maximum;
    copy.resolution = resolution;
    // Derives the pattern anew instead of copying it: a bare quantity has an empty pattern, but
    // its copy gets "0.00".
    copy.setAccuracy(accuracy_);
    copy.synchronisationMethod = synchronisationMethod;
    // The copy points to the same sensor and unit objects, which must outlive it too.
    copy.sensor = sensor;
    copy.qUnit = qUnit;
}

}  // namespace velkor
