#pragma once
// Background spectrum text files: 300 lines, line k holding energy element k (k x 10 keV), one
// number per line with a decimal point.

#include <string>
#include <string_view>

#include "core/spectra/spectrum_types.h"

namespace velkor {

inline constexpr const char* kInvalidSpectrumFile = "Invalid spectrumfile - file must contain 300 channels data";

// The leading number of a line: blanks, optional sign, digits, optional point and digits,
// optional exponent. Reading stops at the first other character and what was read so far counts;
// a line without a number gives 0.
double leadingNumber(std::string_view line);

// Reads lines 0 to 299; later lines are ignored. Fewer lines, or a file that cannot be read,
// raise velkor::Error with kInvalidSpectrumFile and the file's name.
TEnergySpectrum readTXTspectrum(const std::string& filename);

// Writes the 300 elements, each in the shortest form that reads back to the same value. The
// previous file stays intact when writing fails.
void writeTXTspectrum(const std::string& filename, const TEnergySpectrum& spectrum);

}  // namespace velkor
