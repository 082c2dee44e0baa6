/*
 * Writes a unit as JSON or SQL values and reads it back from JSON, where no field has a fallback.
 */
#include "parser/record_unit.h"

#include "parser/json_writer.h"

namespace velkor {

std::string TRecordUnit::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    w.text("label", uLabel).text("label_ex", uLabelEx);
    w.close();
    return out;
}

std::string TRecordUnit::asSQLInsert() const { return id >= 0 ? sqlPlaceholders(3) : std::string(); }

TStringList TRecordUnit::sqlValues() const {
    if (id < 0) return {};
    // Three values, matching the three placeholders of asSQLInsert.
    return {std::to_string(id), uLabel, uLabelEx};
}

bool TRecordUnit::readFromJSON(const TJSONValue& v) {
    // A missing later member raises after the earlier ones were assigned.
    id = v.requireInt("id");
    uLabel = v.requireText("label");
    uLabelEx = v.requireText("label_ex");
    return true;
}

}  // namespace velkor
