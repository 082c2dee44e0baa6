#pragma once
// Number patterns of the parser library's values ("0.00", "0.", "0"): a "0" after the point
// stands for one decimal. Values are rounded half away from zero on their 18-digit decimal
// expansion; the point is the decimal separator; a result of zero carries no minus sign.

#include <string>
#include <string_view>

namespace velkor {

// An empty pattern gives the general 15-digit form (floatToStr). Not finite: "NAN", "INF", "-INF".
std::string formatFloatPattern(double value, std::string_view pattern);
// The same text appended to out; whole numbers (spectrum counts) are written straight into it.
void appendFloatPattern(std::string& out, double value, std::string_view pattern);
// As above with the pattern's decimals counted once by the caller, for runs of values.
void appendFloatPattern(std::string& out, double value, std::string_view pattern, int decimals);
// The number of decimals a pattern asks for (the "0"s after its point).
int patternDecimalCount(std::string_view pattern);

}  // namespace velkor
