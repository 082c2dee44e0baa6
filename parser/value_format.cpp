#include "parser/value_format.h"

#include <cmath>

#include "base/number_text.h"

namespace velkor {

std::string formatFloatPattern(double value, std::string_view pattern) {
    if (pattern.empty() || !std::isfinite(value)) return floatToStr(value);
    const auto point = pattern.find('.');
    int decimals = 0;
    if (point != std::string_view::npos)
        for (char c : pattern.substr(point + 1))
            if (c == '0') ++decimals;
    return fixedHalfAwayFromZero(value, decimals, 18);
}

}  // namespace velkor
