#pragma once
// The acquisition system a kDAQ project comes from.

#include <memory>
#include <string>

#include "parser/record_generic.h"

namespace velkor {

class TRecordSystem : public TRecordGeneric {
public:
    std::string hostName, norrikId, objectVersion, carrierVersion, psuVersion;

    TRecordSystem() = default;
    TRecordSystem(std::string hostName, std::string norrikId, std::string objectVersion, std::string carrierVersion,
                  std::string psuVersion);

    std::string asJSONString() const override;
    // Never raises: false when reading failed.
    bool readFromJSON(const TJSONValue& jsonValue) override;
    using TRecordGeneric::isIdentical;
    bool isIdentical(const TRecordSystem& system) const;  // the five texts
    std::unique_ptr<TRecordSystem> clone() const;
};

}  // namespace velkor
