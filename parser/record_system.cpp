/*
 * Holds five descriptive texts of a system and moves them to and from JSON. Reading turns any
 * standard exception into a false result, so callers must test the return value.
 */
#include "parser/record_system.h"

#include <exception>

#include "parser/json_writer.h"

namespace velkor {

TRecordSystem::TRecordSystem(std::string host, std::string norrik, std::string objVersion, std::string carrier,
                             std::string psu)
    : hostName(std::move(host)),
      norrikId(std::move(norrik)),
      objectVersion(std::move(objVersion)),
      carrierVersion(std::move(carrier)),
      psuVersion(std::move(psu)) {}

std::string TRecordSystem::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    w.text("Hostname", hostName)
        .text("NorrikID", norrikId)
        .text("objectVersion", objectVersion)
        .text("CarrierVersion", carrierVersion)
        .text("PSUVersion", psuVersion);
    w.close();
    return out;
}

bool TRecordSystem::readFromJSON(const TJSONValue& v) {
    // The texts are assigned one by one. If the third read fails, the first two are already
    // replaced and the rest keep their old values. The id is not touched here.
    try {
        hostName = v.readText("Hostname", "");
        norrikId = v.readText("NorrikID", "");
        objectVersion = v.readText("objectVersion", "");
        carrierVersion = v.readText("CarrierVersion", "");
        psuVersion = v.readText("PSUVersion", "");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TRecordSystem::isIdentical(const TRecordSystem& s) const {
    return hostName == s.hostName && norrikId == s.norrikId && objectVersion == s.objectVersion &&
           carrierVersion == s.carrierVersion && psuVersion == s.psuVersion;
}

std::unique_ptr<TRecordSystem> TRecordSystem::clone() const {
    // Only the five texts go through the constructor; the copy has the id of a newly built record,
    // not this one's.
    return std::make_unique<TRecordSystem>(hostName, norrikId, objectVersion, carrierVersion, psuVersion);
}

}  // namespace velkor
