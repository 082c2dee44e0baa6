/*
 * Looks up fixed tables by linear search and spreads an energy spectrum over another number of
 * channels. A lookup that finds nothing answers with a default, such as the factor 1 or the
 * diameter -1, so an unlisted key raises no error; the re-binning throws on counts out of range
 * instead. The functions keep no state between calls.
 */
#include "core/spectra/nuclides.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace velkor {
namespace {

struct NuclideName {
    int code;
    const char* name;
    bool inParser;  // the parser library's table
    bool inNasvd;   // the NASVD tool's table
};

constexpr NuclideName kNames[] = {
    {kNuclideBe7, "7-Be", false, true},       {kNuclideK40, "40-K", true, true},
    {kNuclideCo60, "60-Co", true, true},      {kNuclideI131, "131-I", false, false},
    {kNuclideCs134, "134-Cs", false, false},  {kNuclideCs137, "137-Cs", true, true},
    {kNuclidePb212, "212-Pb", false, false},  {kNuclidePb214, "214-Pb", false, false},
    {kNuclideBi214, "214-Bi", false, false},  {kNuclideRn222, "222-Rn", true, true},
    {kNuclideTh232, "232-Th", true, true},    {kNuclideU238, "238-U", true, true},
    {kNuclideCosmics, "Cosmics", true, true}, {kNuclideCosmicsOuter, "CosmicsOuter", true, true},
    {kNuclideRn609, "222-Rn609", true, true},
};

struct UnitFactors {
    int code;
    float bq2ppmElement, bq2ppmOxide, ppm2bqElement, ppm2bqOxide;
};

// Both directions are stored and nothing derives one from the other, so a changed factor needs its
// counterpart changed too. For uranium as element, 12.3 Bq/kg times 0.08130081 gives about 1 ppm,
// and 1 ppm times 12.3 gives the 12.3 Bq/kg back.
constexpr UnitFactors kFactors[] = {
    {kNuclideK40, 0.003164557f, 0.003816794f, 316.0f, 262.0f},
    {kNuclideTh232, 0.24390244f, 0.28169015f, 4.1f, 3.55f},
    {kNuclideU238, 0.08130081f, 0.09615385f, 12.3f, 10.4f},
};

const UnitFactors* factorsOf(int code) {
    for (const auto& f : kFactors)
        if (f.code == code) return &f;
    return nullptr;
}

struct ToolDiameter {
    std::string_view id;
    int mm;
};

// Ids are compared as whole strings, so each spelling needs an entry of its own: GRS_1156 and GRS
// 1156 both stand here.
constexpr ToolDiameter kToolDiameters[] = {
    {"RG_8870", 60},         {"RG_8873", 60},
    {"RG_9441", 60},         {"RG_9442", 60},
    {"RG_9734", 60},         {"RG9735", 60},
    {"RG_10279", 60},        {"GRS_1312", 60},
    {"GRS_1313", 60},        {"EM_944", 60},
    {"EM_1126", 60},         {"EM_1511", 60},
    {"EM_1520", 60},         {"GRS_1155", 60},
    {"GRS_1156", 60},        {"GRS 1156", 60},
    {"GRS_1126", 60},        {"GRS_944", 60},
    {"GRS 1217", 60},        {"GRS 1305", 60},
    {"GRS 1306", 60},

    {"GRS_9211", 42},        {"9212", 42},
    {"Terratec823", 42},     {"Terratec645", 42},
    {"645rev2011", 42},      {"645StabOn", 42},
    {"Terratec_751", 42},    {"Terratec751", 42},
    {"Terratec0946", 42},    {"Terratec1128", 42},

    {"RG10345", 89},

    {"QL40-SGR-081101", 40}, {"082805", 40},
    {"QL40-SGR-125003", 40}, {"QL40-SGR-131301", 40},
    {"QL40-SGR-132906", 40}, {"QL40-SGR-132907", 40},
    {"QL40-SGR-132908", 40}, {"132908", 40},
    {"QL40-SGR-132909", 40}, {"QL40-SGR-132910", 40},
    {"QL40-SGR-135203", 40}, {"QL40-SGR-135204", 40},
    {"135204", 40},          {"QL40-SGR-135205", 40},
    {"135205", 40},          {"QL40-SGR-101405", 40},
    {"QL40-SGR-151306", 40}, {"QL40-SGR-151307", 40},
    {"QL40-SGR-151305", 40}, {"QL40-SGR-154903", 40},
    {"QL40-SGR-154904", 40}, {"QL40-SGR-154905", 40},
    {"QL40-SGR-155001", 40}, {"QL40-SGR-155002", 40},
    {"QL40-SGR-161302", 40}, {"QL40-SGR-162001", 40},
};

}  // namespace

std::string nuclideCode2name(int code, CoreProfile profile) {
    for (const auto& n : kNames) {
        if (n.code != code) continue;
        // A code the table has but the profile lacks gets the same text as one not in the table:
        // 7-Be is named for Main and Nasvd, yet is unknown for Parser.
        const bool known = profile == CoreProfile::Main || (profile == CoreProfile::Parser && n.inParser) ||
                           (profile == CoreProfile::Nasvd && n.inNasvd);
        return known ? n.name : "unknown code";
    }
    // TNSS::missingNuclideText compares with this exact text, so the two must change together.
    return "unknown code";
}

float Bq2PPM(int code, bool oxide) {
    const UnitFactors* f = factorsOf(code);
    return f ? (oxide ? f->bq2ppmOxide : f->bq2ppmElement) : 1.0f;
}

float PPM2Bq(int code, bool oxide) {
    const UnitFactors* f = factorsOf(code);
    return f ? (oxide ? f->ppm2bqOxide : f->ppm2bqElement) : 1.0f;
}

int getToolDiameter(const std::string& detectorID) {
    for (const auto& t : kToolDiameters)
        if (t.id == detectorID) return t.mm;
    return -1;
}

std::string detectorTypeName(int type, CoreProfile profile) {
    static constexpr const char* kTypes[] = {"NaI", "CsI", "BGO", "CeBr3", "EJ200"};
    // The profile's count cuts the list short, and it must not exceed the five names in kTypes,
    // which type indexes.
    const int known = profileFacts(profile).namedDetectorTypes;
    return type >= 0 && type < known ? kTypes[type] : "Unknown";
}

TMCASpectrum rebinEnergySpectrum(const TEnergySpectrum& spectrum, int newCount, int oldCount) {
    if (newCount <= 0) throw Error("Invalid channel count for re-binning: " + std::to_string(newCount));
    // The loop reads spectrum up to element oldCount - 1, and the array has 300.
    if (oldCount < 0 || oldCount > kEnergyChannels)
        throw Error("Invalid element count for re-binning: " + std::to_string(oldCount));
    // On a grid of oldCount * newCount cells, element i holds cells [i*N, (i+1)*N), each with
    // element / N, and channel c sums cells [c*M, (c+1)*M). Only the overlaps are visited.
    const std::int64_t n = newCount, m = oldCount;
    TMCASpectrum out(static_cast<std::size_t>(newCount), 0.0f);
    for (std::int64_t c = 0; c < n && m > 0; ++c) {
        // With 300 elements into 512 channels, channel 3 covers cells 900 to 1200: 124 cells of
        // element 1 and 176 of element 2, so it gets (124 * e1 + 176 * e2) / 512. The products
        // need 64 bits once newCount passes about 7 million.
        const std::int64_t lo = c * m, hi = lo + m;
        double sum = 0;
        for (std::int64_t i = lo / n; i < m && i * n < hi; ++i) {
            const std::int64_t overlap = std::min(hi, (i + 1) * n) - std::max(lo, i * n);
            const float cell = spectrum[static_cast<std::size_t>(i)] / static_cast<float>(newCount);
            sum += static_cast<double>(overlap) * cell;
        }
        out[static_cast<std::size_t>(c)] = static_cast<float>(sum);
    }
    // Replaces the share the loop worked out for channel 0, and sets it even when oldCount is 0
    // and the loop did not run.
    out[0] = spectrum[0];
    return out;
}

}  // namespace velkor
