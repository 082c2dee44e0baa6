#pragma once
// A unit of measure as declared with a quantity.

#include <memory>
#include <string>

#include "parser/record_generic.h"

namespace velkor {

class TRecordUnit : public TRecordGeneric {
public:
    std::string uLabel;    // kDAQ "measureUnit"
    std::string uLabelEx;  // kDAQ "measureUnitEx"

    TRecordUnit() = default;
    TRecordUnit(std::string uLabel, std::string uLabelEx) : uLabel(std::move(uLabel)), uLabelEx(std::move(uLabelEx)) {}

    std::string asJSONString() const override;
    std::string asSQLInsert() const override;
    TStringList sqlValues() const override;
    // "id", "label" and "label_ex" are all required: velkor::Error when one is missing.
    bool readFromJSON(const TJSONValue& jsonValue) override;
    using TRecordGeneric::isIdentical;
    bool isIdentical(const TRecordUnit& qUnit) const { return uLabel == qUnit.uLabel && uLabelEx == qUnit.uLabelEx; }
    std::unique_ptr<TRecordUnit> clone() const { return std::make_unique<TRecordUnit>(uLabel, uLabelEx); }
};

}  // namespace velkor
