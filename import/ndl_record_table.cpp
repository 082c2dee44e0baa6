/*
 * Turns a column value into list text: Whole cuts the fraction toward zero, so 2.9 gives "2", and
 * General leaves the switch for formatGeneral.
 */
#include "import/ndl_record_table.h"

#include <fmt/format.h>

#include <cstdint>

namespace velkor {

std::string ndlColumnText(double value, NdlText text) {
    switch (text.kind) {
        case NdlText::Fixed: return formatFixed(value, text.decimals);
        case NdlText::Whole: return fmt::format("{}", static_cast<std::int64_t>(value));
        case NdlText::General: break;
    }
    return formatGeneral(value);
}

}  // namespace velkor
