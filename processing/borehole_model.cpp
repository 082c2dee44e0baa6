/*
 * Works out how a borehole changes the K, U and Th readings of a logging tool and corrects them
 * for it. processFull checks the properties and turns them into three scalers and three
 * backgrounds; apply then uses these stored results, so processFull must run again after a
 * property changes. A scaler is a product of factors, most of them remembered between runs for the
 * last value of their property. Index 0, 1 and 2 mean K, U and Th in the coefficients, the
 * activities and the results alike. testAll takes the same path over ranges of values and
 * overwrites the object's properties.
 */
#include "processing/borehole_model.h"

#include <cmath>
#include <fmt/format.h>

#include "base/file_io.h"
#include "base/number_text.h"

namespace velkor {

namespace {

// The table below fills this struct by position, so moving a field here changes which number a
// formula uses without a compile error.
struct Coefficients {
    double a, b, c;             // diameter factor
    double ca, cb, cc;          // casing factor
    double p0, p1, p2, p3, p4;  // tool-position factor
    double d, e, f;             // background
};
constexpr std::array<Coefficients, 3> kCoefficients = {{
    {0.479, 0.66, 0.0037, 0.0928, 0.908, 0.0268, 0.998, 0.00101, -1e-06, 0.00073, 2e-06, -0.349, 0.00633, -2.22e-06},
    {0.467, 0.71, 0.00437, 0.13, 0.871, 0.0347, 1.003, 0.00081, -1e-06, 0.00058, 3e-06, -0.421, 0.0086, -4.19e-06},
    {0.475, 0.686, 0.00412, 0.2016, 0.8, 0.0367, 0.995, 0.00137, -1e-06, 0.00099, 3e-06, -0.465, 0.00915, -4.23e-06},
}};
constexpr double kFormationConstant = 0.9267241379310345;  // 1.075 / 1.16

std::string fixed2(double v) { return fmt::format("{:.2f}", v); }

}  // namespace

// Compares just the seven inputs, and exactly. Scalers, backgrounds and remembered factors are
// left out, so two equal objects can still hold different results if one has not run processFull
// since its last change.
bool TBoreholeProps::operator==(const TBoreholeProps& o) const {
    return BoreholeDiameter == o.BoreholeDiameter && TotalCasingThickness == o.TotalCasingThickness &&
           CasingType == o.CasingType && FormationDensity == o.FormationDensity && FluidDensity == o.FluidDensity &&
           FluidActivity == o.FluidActivity && Position == o.Position;
}

std::uint32_t TBoreholeProps::check(TStringList& errorStr) const {
    errorStr.clear();
    std::uint32_t flags = 0;
    // Sets the flag and adds its line together, so the number of lines matches the number of bits
    // set. A diameter of 60 with a casing of 120 returns 1 + 2 = 3 and two lines.
    auto fail = [&](std::uint32_t flag, std::string line) {
        flags |= flag;
        errorStr.push_back(std::move(line));
    };
    const double D = BoreholeDiameter, t = TotalCasingThickness, rho = FormationDensity, rhoF = FluidDensity;
    // The ranges are written as a negated "inside" test so that NaN, for which every comparison is
    // false, is reported as out of range too.
    if (!(D >= 70 && D <= 2000)) fail(kDiameterFlag, "Borehole diameter out of (70-2000 mm) range: " + fixed2(D));
    if (!(t >= 0 && t <= 100)) fail(kCasingFlag, "Casing thickness out of (0-100 mm) range: " + fixed2(t));
    if (Position != 0 && Position != 1) fail(kPositionFlag, "Position unknown: " + std::to_string(Position));
    if (!(rho >= 1 && rho <= 3))
        fail(kFormationDensityFlag, "Formation density out of (1.0-3.0 kg/l) range: " + fixed2(rho));
    // Zero is accepted besides 1 to 2 because it stands for a borehole without fluid; processFull
    // then skips the fluid factor.
    if (!(rhoF == 0 || (rhoF >= 1 && rhoF <= 2)))
        fail(kFluidDensityFlag, "Fluid density out of (1.0-2.0 kg/l) range: " + fixed2(rhoF));
    if (CasingType != 0 && CasingType != 1) fail(kCasingTypeFlag, "Casing type unknown: " + std::to_string(CasingType));
    return flags;
}

// Fluid density comes before formation density here, while the members are declared the other way
// round; both are doubles, so the compiler will not notice a swap. The scalers, backgrounds and
// stored check result stay as they were until processFull runs.
void TBoreholeProps::populate(double boreholeDiameter, double casingThickness, std::int32_t casingType,
                              double fluidDensity, double formationDensity, double flK, double flU, double flTh,
                              std::int32_t position, std::int32_t& error) {
    BoreholeDiameter = boreholeDiameter;
    TotalCasingThickness = casingThickness;
    CasingType = casingType;
    FluidDensity = fluidDensity;
    FormationDensity = formationDensity;
    FluidActivity = {flK, flU, flTh};
    Position = position;
    error = static_cast<std::int32_t>(check(_errorStr));
}

namespace {

// The factor each property gives a nuclide's scaler.
double diameterFactor(const Coefficients& k, double D) { return k.a + k.b * std::exp(-k.c * D); }
// Without casing this is ca + cb, close to 1 for the three rows (0.0928 + 0.908 = 1.0008 for K),
// so zero thickness needs no special case.
double casingFactor(const Coefficients& k, double tEff) { return k.ca + k.cb * std::exp(-k.cc * tEff); }
double positionFactor(const Coefficients& k, double D) {
    return (k.p0 + k.p1 * D + k.p2 * D * D) / (1 + k.p3 * D + k.p4 * D * D);
}
// Gives the same value for the three nuclides; the unused parameter keeps the signature that
// TFactorMemo::of calls. At density 1.0 it is about 1.00, but at 0 it would be 1.527, which is why
// processFull leaves it out when there is no fluid.
double fluidFactor(const Coefficients&, double rhoF) { return 0.612 + 0.915 * std::exp(-0.859 * rhoF); }

}  // namespace

// The stored key is the value alone, not the formula, so one memo must be used with one factor
// function. The returned reference points into the memo and shows new numbers after a call with
// another value.
template <class F>
const std::array<double, 3>& TBoreholeProps::TFactorMemo::of(double x, F factor) {
    // The valid flag is needed because input starts at 0, which is a real value for an uncased
    // hole and would otherwise match the empty factors. NaN equals nothing, so it is computed
    // anew.
    if (!valid || !(x == input)) {
        for (std::size_t i = 0; i < 3; ++i) factors[i] = factor(kCoefficients[i], x);
        input = x;
        valid = true;
    }
    return factors;
}

std::uint32_t TBoreholeProps::processFull() {
    // Reset before the check, so that a failed check leaves neutral results instead of those of
    // the previous run. The product below also starts from these ones.
    _scalers = {1, 1, 1};
    _backgrounds = {0, 0, 0};
    _checkresult = check(_errorStr);
    if (_checkresult != 0) return _checkresult;
    const double D = BoreholeDiameter, rho = FormationDensity, rhoF = FluidDensity;
    // PVC is converted to an equivalent steel thickness, since the casing formula takes one
    // thickness: 10 mm of PVC counts as 10 * 1.4 / 7.85, about 1.78 mm.
    const double tEff = CasingType == 1 ? TotalCasingThickness * 1.4 / 7.85 : TotalCasingThickness;
    // A factor that does not apply is 1, which leaves the product as it is.
    static constexpr std::array<double, 3> kNone{1, 1, 1};
    const auto& diameter = _diameterFactors.of(D, diameterFactor);
    const auto& casing = _casingFactors.of(tEff, casingFactor);
    // The position factor applies when the tool is centred or when there is casing, even with the
    // tool along the wall. Both branches are lvalues of the same type, so the reference binds
    // without a copy.
    const auto& position = Position == 1 || TotalCasingThickness > 0 ? _positionFactors.of(D, positionFactor) : kNone;
    const auto& fluid = rhoF != 0 ? _fluidFactors.of(rhoF, fluidFactor) : kNone;
    // The polynomial stays positive over the checked range of 1 to 3 (0.142 at 1, 1.238 at 3),
    // which keeps the scaler from becoming zero through it. With the default properties the whole
    // product for K is about 0.912.
    const double formation = kFormationConstant * (-1.09 + 1.46 * rho - 0.228 * rho * rho);
    for (std::size_t i = 0; i < 3; ++i) {
        const Coefficients& k = kCoefficients[i];
        _scalers[i] = _scalers[i] * diameter[i] * casing[i] * position[i] * formation * fluid[i];
        _backgrounds[i] = FluidActivity[i] * (k.d + k.e * D + k.f * D * D);
    }
    return 0;
}

template <class T>
void TBoreholeProps::apply(T& K, T& U, T& Th, const std::array<double, 3>& refScalers) const {
    // Lets one loop handle three separate variables; the order must match the rows of
    // kCoefficients. With a reading of 2.0, a background of 0.1, a scaler of 0.95 and a reference
    // of 1, the result is 1.9 / 0.95 = 2.0.
    T* values[3] = {&K, &U, &Th};
    for (std::size_t i = 0; i < 3; ++i)
        *values[i] =
            _checkresult ? T(-1) : static_cast<T>(refScalers[i] * (*values[i] - _backgrounds[i]) / _scalers[i]);
}

template <class T>
std::uint32_t TBoreholeProps::correct(T& K, T& U, T& Th, const std::array<double, 3>& refScalers) {
    // Must come before apply, which reads the check result, scalers and backgrounds set here. If
    // the reference is this same object, its scalers are refreshed here too and cancel out,
    // leaving the reading minus the background.
    const std::uint32_t flags = processFull();
    apply(K, U, Th, refScalers);
    return flags;
}

std::uint32_t TBoreholeProps::process(double& K, double& U, double& Th) { return correct(K, U, Th, {1, 1, 1}); }
std::uint32_t TBoreholeProps::process(float& K, float& U, float& Th) { return correct(K, U, Th, {1, 1, 1}); }

std::uint32_t TBoreholeProps::processWithRef(double& K, double& U, double& Th, TStringList& errorStr,
                                             const TBoreholeProps& REF) {
    // A reference scaler of 0.9 against 0.6 here multiplies the net reading by 1.5. A REF whose
    // check failed has scalers of 1, which gives the same result as process.
    const std::uint32_t flags = correct(K, U, Th, REF._scalers);
    errorStr = _errorStr;
    return flags;
}

std::uint32_t TBoreholeProps::processWithRef(float& K, float& U, float& Th, const TBoreholeProps& REF) {
    return correct(K, U, Th, REF._scalers);
}

namespace {

std::string valuesLine(const std::string& swept, const std::array<double, 3>& values) {
    return fmt::format("{},{:.3f},{:.3f},{:.3f},", swept, values[0], values[1], values[2]);
}

}  // namespace

// The property must be a member of this object, passed by reference, because processFull reads the
// members. Its value is put back at the end, but the scalers remain those of the last step.
void TBoreholeProps::sweepScalers(TStringList& lines, const char* title, double& property, double from, double step,
                                  double to) {
    const double kept = property;
    lines.push_back(title);
    for (property = from; property <= to; property += step) {
        processFull();
        lines.push_back(valuesLine(floatToStr(property), _scalers));
    }
    property = kept;
}

void TBoreholeProps::testAll(const std::string& folder) {
    std::int32_t error = 0;
    // Sets the base case that the sweeps vary one property at a time: 70 mm, uncased, fluid 1.0,
    // formation 2.15, tool along the wall. In the casing sweep the position factor therefore joins
    // in at the second row, 10 mm.
    populate(70, 0, 0, 1.0, 2.15, 0, 0, 0, 0, error);
    TStringList lines;
    sweepScalers(lines, "Borehole diameter (mm)", BoreholeDiameter, 70, 10, 2000);
    sweepScalers(lines, "Casing thickness", TotalCasingThickness, 0, 10, 100);
    sweepScalers(lines, "Formation density", FormationDensity, 1.0, 0.2, 3.0);
    sweepScalers(lines, "Fluid density", FluidDensity, 1.0, 0.1, 2.0);
    lines.push_back("Fluid activity vs borehole diameter (mm)");
    // Unit activities make each background equal to its diameter polynomial, so the rows show that
    // curve directly, about 0.083 for K at 70 mm.
    FluidActivity = {1, 1, 1};
    const double kept = BoreholeDiameter;
    for (BoreholeDiameter = 70; BoreholeDiameter <= 2000; BoreholeDiameter += 10) {
        processFull();
        lines.push_back(valuesLine(floatToStr(BoreholeDiameter), _backgrounds));
    }
    BoreholeDiameter = kept;
    FluidActivity = {0, 0, 0};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    writeFileAtomic(includeTrailingPathDelimiter(folder) + kTestFileName, text);
}

}  // namespace velkor
