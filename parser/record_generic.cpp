/*
 * Helpers shared by the record classes for writing ids and building SQL tuples; three values give
 * "(?, ?, ?)".
 */
#include "parser/record_generic.h"

#include "parser/json_writer.h"

namespace velkor {

void TRecordGeneric::writeId(JsonObjectWriter& w) const {
    if (id >= 0) w.integer("id", id);
}

std::string sqlPlaceholders(int count) {
    std::string out = "(";
    for (int i = 0; i < count; ++i) out += i ? ", ?" : "?";
    return out + ")";
}

}  // namespace velkor
