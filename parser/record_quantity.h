#pragma once
// One measured quantity of a sensor: its range, accuracy, number pattern and synchronisation.

#include <cstdint>
#include <memory>
#include <string>

#include "parser/record_sensor.h"
#include "parser/record_unit.h"

namespace velkor {

enum TSynchronisationMethod : std::uint8_t { smInterpolate = 0, smClosest = 1, smFirst = 2, smLast = 3 };

class TRecordQuantity : public TRecordGeneric {
public:
    TRecordSensor* sensor = nullptr;  // not owned
    std::string qLabel;               // measurement lines carry the values under this name
    std::string descriptor;
    std::string qType;  // "number" unless declared otherwise
    float minimum = 0, maximum = 0, resolution = 0;
    TSynchronisationMethod synchronisationMethod = smInterpolate;
    TRecordUnit* qUnit = nullptr;  // not owned

    // A bare quantity: every text empty (also the number pattern), the floats 0.
    TRecordQuantity() = default;
    TRecordQuantity(TRecordSensor* sensor, std::string qLabel, std::string qType, std::string description,
                    TRecordUnit* qUnit, float qMinimum, float qMaximum, float resolution, float accuracy,
                    TSynchronisationMethod synchronisationMethod);

    float accuracy() const { return accuracy_; }
    // Also derives floatFormat: "0." followed by -round(log10(x)) zeros for a negative exponent,
    // "0." for the others, "0.00" for 0, negative values and NaN.
    void setAccuracy(float x);
    // The number pattern for writing this quantity's values.
    const std::string& floatFormat() const { return floatFormat_; }

    bool isRawSpectrum() const;   // sensor classID "Spectrometer", label "Spectrum"
    bool isStabSpectrum() const;  // sensor classID "Velkor", label "StabSpectrum"
    bool isSpectrum() const { return isRawSpectrum() || isStabSpectrum(); }

    std::string asJSONString() const override;
    // Needs a sensor and a unit; empty without them or without id.
    std::string asSQLInsert() const override;
    TStringList sqlValues() const override;
    bool readFromJSON(const TJSONValue& jsonValue) override;
    using TRecordGeneric::isIdentical;
    // Identical sensors (TRecordSensor::isIdentical) and equal labels.
    bool isIdentical(const TRecordQuantity& quantity) const;
    // Always a plain quantity: the fields of this one's JSON text, its sensor and unit; DBId -1.
    std::unique_ptr<TRecordQuantity> clone() const;
    // What clone copies, into a quantity of any kind.
    void copyFieldsTo(TRecordQuantity& copy) const;

protected:
    // The JSON object without its closing brace, for records that add keys.
    std::string openJSONObject() const;

private:
    float accuracy_ = 0;
    std::string floatFormat_;
};

}  // namespace velkor
