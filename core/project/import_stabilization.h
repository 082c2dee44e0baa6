#pragma once
// The re-stabilisation every import ends with (TGSF::RedoStabilization): the counts summed per
// group, the lower channel limit, the fit's chi-square limit and the least live time of a group.

namespace velkor {

inline constexpr int kImportStabCounts = 10000;
inline constexpr int kImportStabLLD = 50;
inline constexpr float kImportStabChi2 = 3.0f;
inline constexpr float kImportMinElapsedLifetime = 60.0f;

}  // namespace velkor
