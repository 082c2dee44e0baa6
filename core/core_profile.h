#pragma once
// The core is one library in all three deliverables; where their builds wrote or read a thing
// differently, the difference is this parameter, never a copy of the code. What differs is
// gathered in one table, `profileFacts`, which the code looks up instead of asking which build
// it is.

#include <array>
#include <cstdint>
#include <string_view>

namespace velkor {

enum class CoreProfile {
    Main,    // the program Velkor
    Parser,  // the parser library velkor_parser64/32
    Nasvd,   // the NASVD tool SVD4Velkor
};

// The form a build gives the calibration's JSON copy.
enum class CalibrationTextForm { Main, Parser, Nasvd };

struct CoreProfileFacts {
    // Spectra blocks of a project: the version written, and whether a newer one is refused.
    std::int32_t spectraObjectVersion;
    bool refusesNewerSpectra;
    // Calibration stream: the version written, and whether the JSON copy's length precedes it.
    std::int32_t ncfObjectVersion;
    bool writesCalibrationTextLength;
    CalibrationTextForm calibrationTextForm;
    // Project log: entries carry the program's sender; an entry without a sender is saved as
    // its bare event text; invalid stabilisations are logged.
    bool logsWithSender;
    bool savesBareEventWithoutSender;
    bool logsInvalidStabilization;
    // Fit result column names: prefixes of the concentrations and of their errors, and the
    // four columns after them.
    std::string_view fitResultPrefix;
    std::string_view fitErrorPrefix;
    std::array<std::string_view, 4> fitTailColumns;
    // Detector types with a name (NaI, CsI, BGO, CeBr3, EJ200 in that order).
    int namedDetectorTypes;
    // The instrument details in the calibration report; the scaling factors must be positive;
    // the window fit of the analysis uses plain windows instead of real windows.
    bool reportsInstrumentDetails;
    bool requiresPositiveScalingFactors;
    bool fitsPlainWindows;
    // The build whose fit result column names a project of this build may hold instead.
    CoreProfile otherFitHeaderBuild;
};

inline constexpr CoreProfileFacts kMainFacts{
    1259,
    true,
    1006,
    true,
    CalibrationTextForm::Main,
    true,
    false,
    true,
    "g_",
    "g_S_",
    {"g_cps", "g_scps", "g_Chi2", "g_A1"},
    3,
    false,
    false,
    false,
    CoreProfile::Parser,
};
inline constexpr CoreProfileFacts kParserFacts{
    1258,
    false,
    1004,
    false,
    CalibrationTextForm::Parser,
    false,
    true,
    false,
    "",
    "S ",
    {"Countrate", "S Cts", "Chi2", "Stab"},
    3,
    false,
    false,
    false,
    CoreProfile::Main,
};
inline constexpr CoreProfileFacts kNasvdFacts{
    1258,
    false,
    1006,
    true,
    CalibrationTextForm::Nasvd,
    false,
    true,
    false,
    "g_",
    "g_S_",
    {"g_cps", "g_scps", "g_Chi2", "g_A1"},
    5,
    true,
    true,
    true,
    CoreProfile::Parser,
};

constexpr const CoreProfileFacts& profileFacts(CoreProfile profile) {
    switch (profile) {
        case CoreProfile::Parser: return kParserFacts;
        case CoreProfile::Nasvd: return kNasvdFacts;
        case CoreProfile::Main: break;
    }
    return kMainFacts;
}

}  // namespace velkor
