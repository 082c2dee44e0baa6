#pragma once
// TBoreholeProps: one borehole measuring position (diameter, casing, formation and fluid
// density, fluid activity, tool position) and what it does to a logging tool's K, U and Th
// readings: a scaler (the tool's sensitivity relative to its calibration geometry) and a
// background (the fluid's own activity). Corrects concentrations alone or relative to a
// reference borehole, after a range check of the properties.

#include <array>
#include <cstdint>
#include <string>

#include "base/string_list.h"

namespace velkor {

class TBoreholeProps {
public:
    // Range-check flags.
    static constexpr std::uint32_t kDiameterFlag = 1;
    static constexpr std::uint32_t kCasingFlag = 2;
    static constexpr std::uint32_t kPositionFlag = 4;
    static constexpr std::uint32_t kFormationDensityFlag = 8;
    static constexpr std::uint32_t kFluidDensityFlag = 16;
    static constexpr std::uint32_t kCasingTypeFlag = 32;  // neither steel (0) nor PVC (1)
    static constexpr const char* kTestFileName = "BoreholeCorr_Testcase.csv";

    // D 70 mm, no casing (steel), formation 2.15 kg/l, fluid 1.0 kg/l without activity, along the wall.
    TBoreholeProps() = default;

    // Clears errorStr and adds one line per property out of range; 0 when all are in range.
    std::uint32_t check(TStringList& errorStr) const;
    void populate(double boreholeDiameter, double casingThickness, std::int32_t casingType, double fluidDensity,
                  double formationDensity, double flK, double flU, double flTh, std::int32_t position,
                  std::int32_t& error);
    // Scalers and backgrounds from the properties; the range-check flags (scalers 1 and
    // backgrounds 0 when any is set).
    std::uint32_t processFull();
    // (value - background) / scaler, or -1 for all three when the check fails; the flags.
    std::uint32_t process(double& K, double& U, double& Th);
    std::uint32_t process(float& K, float& U, float& Th);
    // The same times the reference's scaler of each nuclide (REF's processFull must have run);
    // errorStr receives the check lines.
    std::uint32_t processWithRef(double& K, double& U, double& Th, TStringList& errorStr, const TBoreholeProps& REF);
    std::uint32_t processWithRef(float& K, float& U, float& Th, const TBoreholeProps& REF);
    // processWithRef with the scalers, backgrounds and flags of the last processFull, for rows
    // that share one borehole.
    void applyWithRef(double& K, double& U, double& Th, const TBoreholeProps& REF) const {
        apply(K, U, Th, REF._scalers);
    }
    // The sweep of every property over its range into folder + kTestFileName (replaced whole).
    void testAll(const std::string& folder);

    const std::array<double, 3>& scalers() const { return _scalers; }
    const std::array<double, 3>& backgrounds() const { return _backgrounds; }
    const TStringList& errorStr() const { return _errorStr; }
    std::uint32_t checkResult() const { return _checkresult; }
    bool operator==(const TBoreholeProps& other) const;

    double BoreholeDiameter = 70;
    double TotalCasingThickness = 0;
    std::int32_t CasingType = 0;  // 0 steel, 1 PVC
    double FormationDensity = 2.15;
    double FluidDensity = 1.0;              // 0: no fluid
    std::array<double, 3> FluidActivity{};  // K %, U ppm eU, Th ppm
    std::int32_t Position = 0;              // 0 along the borehole wall, 1 centred

private:
    template <class T>
    std::uint32_t correct(T& K, T& U, T& Th, const std::array<double, 3>& refScalers);
    template <class T>
    void apply(T& K, T& U, T& Th, const std::array<double, 3>& refScalers) const;
    void sweepScalers(TStringList& lines, const char* title, double& property, double from, double step, double to);

    // The factors of the three nuclides that one property gives, kept for that property's last
    // value: a log that changes one property from row to row recomputes only its factors.
    struct TFactorMemo {
        double input = 0;
        bool valid = false;
        std::array<double, 3> factors{};
        template <class F>
        const std::array<double, 3>& of(double x, F factor);
    };

    TFactorMemo _diameterFactors, _casingFactors, _positionFactors, _fluidFactors;
    TStringList _errorStr;
    std::uint32_t _checkresult = 0;
    std::array<double, 3> _scalers{1, 1, 1};
    std::array<double, 3> _backgrounds{};
};

}  // namespace velkor
