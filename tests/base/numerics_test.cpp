/*
 * Checks the numeric routines in two ways: against stored reference tables, and against small
 * cases whose answers can be worked out by hand. The curve fits, the regression and the spline
 * must raise Error on input they cannot solve, and the parabola cases also compare the message
 * through errorText. The 2x2 solver reports failure in its result instead, and the smoother
 * accepts odd input and falls back to a defined result.
 */
#include "base/numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/error.h"
#include "base/support/numerics_reference.h"
#include "base/support/error_text.h"

using namespace velkor;
using velkor::test::errorText;

namespace {}  // namespace

TEST(TCubicSpline, MatchesScipysNaturalSplineInsideAndOutsideTheKnots) {
    for (const auto& ref : reference::kSplines) {
        TCubicSpline spline;
        spline.Fit(ref.x, ref.y);
        EXPECT_EQ(spline.FN, static_cast<int>(ref.x.size()));
        // Starting at 1 keeps the tolerance at 2e-6 for small data, and larger values widen it in
        // proportion, as single-precision error grows with them.
        double scale = 1;
        for (double v : ref.value) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < ref.at.size(); ++i)
            EXPECT_NEAR(spline.Interpolate(ref.at[i]), ref.value[i], 2e-6 * scale) << ref.name << " at " << ref.at[i];
    }
}

TEST(TCubicSpline, EndsHaveNoCurvatureAndOnePointIsFlat) {
    TCubicSpline peak;
    // By symmetry the slope at the middle knot is 0. With no curvature at the ends, the second
    // derivative there is -3, which gives the last segment its -1.5 and, falling back to 0 over
    // one unit, its 0.5.
    peak.Fit({0, 1, 2}, {0, 1, 0});
    EXPECT_EQ(peak.FC.front(), 0.0f);
    EXPECT_EQ(peak.FC.back(), 0.0f);
    // Beyond the last knot the last segment continues: 1 + 0*d - 1.5*d^2 + 0.5*d^3 at d = 2.
    EXPECT_FLOAT_EQ(peak.Interpolate(3), -1.0f);

    TCubicSpline one;
    one.Fit({5}, {2.5f});
    for (float x : {-100.0f, 5.0f, 1e6f}) EXPECT_EQ(one.Interpolate(x), 2.5f);
}

TEST(TCubicSpline, RefusesPointsItCannotFit) {
    TCubicSpline s;
    EXPECT_THROW(s.Interpolate(1), Error) << "no fit yet";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In turn: no points, different lengths, a repeated x, a falling x and a NaN among the x
    // values. A check that only looks for x[i] <= x[i-1] would let the NaN through, since
    // comparisons with NaN are false.
    const std::vector<std::pair<TSingleArray, TSingleArray>> bad = {
        {{}, {}}, {{0, 1}, {1}}, {{0, 1, 1}, {1, 2, 3}}, {{0, 2, 1}, {1, 2, 3}}, {{0, nan, 2}, {1, 2, 3}},
    };
    for (const auto& [x, y] : bad) EXPECT_THROW(s.Fit(x, y), Error) << x.size();
}

TEST(ParabolaFit, MatchesNumpyPolyfit) {
    double a, b, c, vertex, width;
    parabolaFit(reference::kParabolaX, reference::kParabolaY, a, b, c, vertex, width);
    EXPECT_NEAR(a, reference::kParabolaA, 1e-10);
    EXPECT_NEAR(b, reference::kParabolaB, 1e-10);
    EXPECT_NEAR(c, reference::kParabolaC, 1e-10);
    EXPECT_NEAR(vertex, reference::kParabolaVertex, 1e-10);
    EXPECT_NEAR(width, reference::kParabolaWidth, 1e-10);
}

TEST(ParabolaFit, ExactParabolasAndTheirWidth) {
    const std::vector<double> x{-1, 0, 1, 2, 3.5};
    std::vector<double> down, up;
    for (double v : x) {
        down.push_back(-2 * v * v + 4 * v + 1);
        up.push_back(0.5 * v * v - 3);
    }
    double a, b, c, vertex, width;
    parabolaFit(x, down, a, b, c, vertex, width);
    EXPECT_NEAR(a, -2, 1e-12);
    EXPECT_NEAR(b, 4, 1e-12);
    EXPECT_NEAR(c, 1, 1e-12);
    // The vertex is -b / (2a) = -4 / -4 = 1.
    EXPECT_NEAR(vertex, 1, 1e-12);
    // The width spans the two points where the parabola lies ln 2 below its vertex: 2 * sqrt(0.693
    // / 2) is about 1.177. If y holds logarithms, that is the full width at half height.
    EXPECT_NEAR(width, 2 * std::sqrt(std::log(2.0) / 2), 1e-12);

    parabolaFit(x, up, a, b, c, vertex, width);
    EXPECT_NEAR(vertex, 0, 1e-12);
    EXPECT_EQ(width, 0) << "an upward parabola has no peak width";
}

TEST(ParabolaFit, FailuresRaiseInsteadOfReturningInfinities) {
    double a, b, c, vertex, width;
    const std::vector<double> two{1, 2}, three{1, 2, 3}, same{2, 2, 2, 2};
    // Two points cannot fix three coefficients.
    EXPECT_EQ(errorText([&] { parabolaFit(two, two, a, b, c, vertex, width); }),
              "Singular matrix in least squares fit");
    // These x values are all equal as well, so the message shows that the lengths are compared
    // before the system is solved.
    EXPECT_EQ(errorText([&] { parabolaFit(same, three, a, b, c, vertex, width); }),
              "Parabola fit: X and Y differ in length");
    EXPECT_EQ(errorText([&] { parabolaFit(same, same, a, b, c, vertex, width); }),
              "Singular matrix in least squares fit");
    // Points on a straight line: a = 0, no vertex.
    EXPECT_EQ(errorText([&] { parabolaFit(three, three, a, b, c, vertex, width); }), "Floating point division by zero");
}

TEST(LinearRegression, MatchesNumpyAndRefusesXWithoutSpread) {
    double slope, intercept;
    linearRegression(reference::kLineX, reference::kLineY, slope, intercept);
    EXPECT_NEAR(slope, reference::kLineSlope, 1e-12);
    EXPECT_NEAR(intercept, reference::kLineIntercept, 1e-10);

    // In binary, three times 0.1 sums to slightly more than 0.3, so the computed mean can differ
    // from 0.1 and leave a tiny spread. The equal x values must be refused all the same.
    const std::vector<double> tenths{0.1, 0.1, 0.1}, y{1, 2, 3}, one{5};
    EXPECT_THROW(linearRegression(tenths, y, slope, intercept), Error);
    EXPECT_THROW(linearRegression(one, one, slope, intercept), Error);
    EXPECT_THROW(linearRegression({}, {}, slope, intercept), Error);
    EXPECT_THROW(linearRegression(y, one, slope, intercept), Error);
}

TEST(LinearInterpolate, StraightLineThroughTwoPoints) {
    struct Case {
        double x1, x2, x, y1, y2, y;
    };
    // The second row extrapolates past x2. When x1 equals x2 the result is y1, with no division by
    // zero. The last row runs from 10 down to 0: at 2.5 it has covered 0.75 of the way, and 0.75 *
    // 4 = 3.
    const Case cases[] = {
        {0, 10, 5, 0, 100, 50}, {0, 10, 15, 0, 100, 150}, {2, 4, 2, 7, 9, 7},
        {3, 3, 99, 7, 9, 7},    {10, 0, 2.5, 0, 4, 3},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(linearInterpolate(c.x1, c.x2, c.x, c.y1, c.y2), c.y) << c.x;
}

TEST(Determinant3x3, ExpandsAlongTheFirstRow) {
    // 2 * (0 + 4) + 3 * (10 + 1) + 1 * (8 - 0) = 8 + 33 + 8 = 49.
    EXPECT_DOUBLE_EQ(determinant3x3(2, -3, 1, 2, 0, -1, 1, 4, 5), 49);
    EXPECT_DOUBLE_EQ(determinant3x3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_DOUBLE_EQ(determinant3x3(1, 0, 0, 0, 1, 0, 0, 0, 1), 1);
}

TEST(SavitzkyGolaySmooth, InteriorWeightsAreThePublishedCoefficients) {
    // A unit impulse of height `norm` on a flat baseline returns baseline + weight, exactly.
    constexpr float kBase = 100000;
    // Twenty points on either side keep the impulse clear of the ends, since a window of 15
    // reaches only 7. The high baseline keeps negative weights from being clipped at zero, and
    // floats hold whole numbers of this size exactly.
    constexpr int kAt = 20;
    for (const auto& row : reference::kSavitzkyGolay) {
        TSingleArray v(41, kBase);
        v[kAt] += static_cast<float>(row.norm);
        const TSingleArray out = savitzkyGolaySmooth(v, row.window);
        const int h = row.window / 2;
        for (int j = 0; j < 41; ++j) {
            // Output j sees the impulse k places from its window's centre. For window 5 and j =
            // 18, k is 2, so the last weight, at index 4, applies.
            const int k = kAt - j;
            const float expected = std::abs(k) <= h ? kBase + static_cast<float>(row.weights[h + k]) : kBase;
            EXPECT_EQ(out[j], expected) << "window " << row.window << " index " << j;
        }
    }
}

TEST(SavitzkyGolaySmooth, FloorsInputsRenormalisesAtTheEndsAndNeverGoesNegative) {
    EXPECT_EQ(savitzkyGolaySmooth(TSingleArray(9, 7.0f), 5), TSingleArray(9, 7.0f));
    EXPECT_EQ(savitzkyGolaySmooth(TSingleArray(9, 10.7f), 5), TSingleArray(9, 10.0f));

    const TSingleArray ramp{1, 2, 4, 8, 16, 32};
    const TSingleArray out = savitzkyGolaySmooth(ramp, 5);
    // At index 0 only the weights 17, 12 and -3 fall on data, so the divisor is their sum, 26,
    // instead of the full 35. The result 29 / 26 keeps its fraction, because only the inputs are
    // floored.
    EXPECT_FLOAT_EQ(out[0], (17 * 1 + 12 * 2 - 3 * 4) / 26.0f);
    EXPECT_FLOAT_EQ(out[1], (12 * 1 + 17 * 2 + 12 * 4 - 3 * 8) / 38.0f);
    EXPECT_FLOAT_EQ(out[5], (17 * 32 + 12 * 16 - 3 * 8) / 26.0f);

    TSingleArray spike(15, 0.0f);
    spike[7] = 1000;
    for (float v : savitzkyGolaySmooth(spike, 15)) EXPECT_GE(v, 0.0f);
    EXPECT_EQ(savitzkyGolaySmooth(spike, 5)[5], 0.0f) << "side lobe -3000/35 clipped";

    EXPECT_TRUE(savitzkyGolaySmooth(TSingleArray{}, 5).empty());
    EXPECT_EQ(savitzkyGolaySmooth(TSingleArray{3}, 15), TSingleArray{3});
}

TEST(SavitzkyGolaySmooth, OtherWindowsSmoothAsWindowFive) {
    const TSingleArray v{0, 5, 9, 30, 2, 8, 100, 7, 3, 0, 1, 60};
    const TSingleArray five = savitzkyGolaySmooth(v, 5);
    // A width without its own weights, even or negative ones included, falls back to 5 without an
    // error.
    for (int w : {-1, 0, 1, 3, 4, 6, 8, 16, 17}) EXPECT_EQ(savitzkyGolaySmooth(v, w), five) << w;
}

TEST(SavitzkyGolaySmooth, LargeCountsAndNaNsDoNotOverflow) {
    // 3e9 is beyond a 32-bit int, so the floored counts must not pass through one.
    EXPECT_EQ(savitzkyGolaySmooth(TSingleArray(20, 3e9f), 15), TSingleArray(20, 3e9f));
    TSingleArray v(5, 10.0f);
    v[2] = std::numeric_limits<float>::quiet_NaN();
    const TSingleArray out = savitzkyGolaySmooth(v, 5);
    // The NaN counts as 0 but its weight 17 stays in the divisor: 180 / 35 is about 5.14.
    EXPECT_FLOAT_EQ(out[2], (12 * 10 * 2 - 3 * 10 * 2) / 35.0f);
}

TEST(SolveNonNegative2x2, PrefersTheExactSolutionThenTheBoundaries) {
    struct Case {
        const char* what;
        double y1, y2, a1, a2, b1, b2;
        bool valid;
        double x1, x2;
    };
    // The a values multiply x1 and the b values x2. When one unknown comes out negative it is set
    // to 0 and the other keeps its value from the exact solution, with no new fit: u = (-1, 2)
    // gives (0, 2), where least squares with x1 = 0 would give 1.4. A determinant of about 1e-13
    // already counts as singular.
    const Case cases[] = {
        // x1 + x2 = 3, x1 - x2 = 1
        {"exact", 3, 1, 1, 1, 1, -1, true, 2, 1},
        // x1 + x2 = 1, x1 + 2 x2 = 3: u = (-1, 2)
        {"u1 < 0 <= u2", 1, 3, 1, 1, 1, 2, true, 0, 2},
        // x1 + x2 = 1, 2 x1 + x2 = 3: u = (2, -1)
        {"u2 < 0 <= u1", 1, 3, 1, 2, 1, 1, true, 2, 0},
        // x1 + x2 = -1, x1 - x2 = 0: u = (-0.5, -0.5)
        {"both negative", -1, 0, 1, 1, 1, -1, false, 0, 0},
        {"singular", 1, 2, 1, 2, 2, 4, false, 0, 0},
        {"nearly singular", 1, 2, 1, 1, 1, 1 + 1e-13, false, 0, 0},
        {"zero solution", 0, 0, 1, 0, 0, 1, true, 0, 0},
    };
    for (const auto& c : cases) {
        const TNonNegativeSolution r = solveNonNegative2x2(c.y1, c.y2, c.a1, c.a2, c.b1, c.b2);
        EXPECT_EQ(r.valid, c.valid) << c.what;
        if (!c.valid) continue;
        EXPECT_NEAR(r.x1, c.x1, 1e-12) << c.what;
        EXPECT_NEAR(r.x2, c.x2, 1e-12) << c.what;
    }
}

TEST(PointInPolygon, EvenOddRule) {
    // A point is inside when a ray from it crosses the outline an odd number of times. In the U,
    // going right from (5, 8) crosses x = 7 and x = 10, so it is outside, while (5, 2) crosses
    // only x = 10.
    const std::vector<TFloatPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A U shape: the notch between x = 3 and 7 above y = 4 is outside.
    const std::vector<TFloatPoint> u{{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 4}, {3, 4}, {3, 10}, {0, 10}};
    struct Case {
        const std::vector<TFloatPoint>* polygon;
        TFloatPoint p;
        bool inside;
    };
    const Case cases[] = {
        {&square, {5, 5}, true},     {&square, {-1, 5}, false}, {&square, {11, 5}, false}, {&square, {5, 11}, false},
        {&square, {5, -0.5}, false}, {&u, {1.5, 8}, true},      {&u, {5, 8}, false},       {&u, {8.5, 8}, true},
        {&u, {5, 2}, true},          {&u, {12, 8}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pointInPolygon(c.p, *c.polygon), c.inside) << c.p.X << "," << c.p.Y;
    EXPECT_FALSE(pointInPolygon({0, 0}, std::vector<TFloatPoint>{}));
}
