/*
 * Fits and evaluates curves, smooths sampled values and answers small algebraic and geometric
 * questions, all on the caller's data. The spline is the only part with state: a fit stores knots
 * and coefficients that later interpolations read. The other routines are pure calculations whose
 * results depend on their arguments alone. The fits raise an error for unusable input, while the
 * non-negative solve reports failure through a flag and the smoothing replaces an unsupported
 * window.
 */
#include "base/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/error.h"

namespace velkor {
namespace {

// The run-time's text for what IEEE arithmetic would silently turn into an infinity.
constexpr const char* kDivisionByZero = "Floating point division by zero";

void requireSameLength(std::size_t nx, std::size_t ny, const char* routine) {
    if (nx != ny) throw Error(std::string(routine) + ": X and Y differ in length");
}

// The floor of a channel value as a whole number; NaN counts as 0 and the range is bounded so
// that the weighted sums cannot overflow.
std::int64_t floorCount(float v) {
    // NaN would pass through the clamp unchanged, and its cast to an integer is undefined.
    if (std::isnan(v)) return 0;
    // The absolute weights of the widest window add up to 1469, so a sum stays below 1.5e18, well
    // within 64 bits.
    constexpr double kLimit = 1e15;
    return static_cast<std::int64_t>(std::clamp(std::floor(static_cast<double>(v)), -kLimit, kLimit));
}

}  // namespace

// The second-order coefficients come from a tridiagonal system, solved by a forward sweep and a
// back substitution; the others follow from them. For the points (0,0), (1,1), (2,0) FC is 0,
// -1.5, 0 and FB starts with 1.5, 0.
void TCubicSpline::Fit(const TSingleArray& X, const TSingleArray& Y) {
    const std::size_t n = X.size();
    if (n == 0) throw Error("Cubic spline: no points to fit");
    requireSameLength(n, Y.size(), "Cubic spline");
    // The checks precede every assignment to a member, so rejected input leaves an earlier fit in
    // place. The negated comparison also refuses NaN among two or more knots.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(X[i + 1] > X[i])) throw Error("Cubic spline: X values must be strictly increasing");

    FN = static_cast<int>(n);
    FX = X;
    FY = Y;
    FA = Y;
    FB.assign(n, 0.0f);
    FC.assign(n, 0.0f);
    FD.assign(n, 0.0f);
    if (n == 1) return;

    // The starting values at index 0 (mu and z zero) already state the natural end condition, so
    // the sweep can begin at 1.
    std::vector<double> h(n - 1), alpha(n, 0.0), l(n, 1.0), mu(n, 0.0), z(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = static_cast<double>(X[i + 1]) - X[i];
    for (std::size_t i = 1; i + 1 < n; ++i)
        alpha[i] = 3.0 / h[i] * (static_cast<double>(FA[i + 1]) - FA[i]) -
                   3.0 / h[i - 1] * (static_cast<double>(FA[i]) - FA[i - 1]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Stays positive, because the steps are positive and mu never reaches one half; the
        // divisions below rely on it.
        l[i] = 2.0 * (static_cast<double>(X[i + 1]) - X[i - 1]) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
    }
    FC[n - 1] = 0.0f;
    // Runs from right to left, since each segment needs the FC of its right-hand knot. The
    // decrement sits in the condition because the index is unsigned.
    for (std::size_t j = n - 1; j-- > 0;) {
        FC[j] = static_cast<float>(z[j] - mu[j] * FC[j + 1]);
        FB[j] = static_cast<float>((static_cast<double>(FA[j + 1]) - FA[j]) / h[j] -
                                   h[j] * (static_cast<double>(FC[j + 1]) + 2.0 * FC[j]) / 3.0);
        FD[j] = static_cast<float>((static_cast<double>(FC[j + 1]) - FC[j]) / (3.0 * h[j]));
    }
}

float TCubicSpline::Interpolate(float x) const {
    if (FN <= 0) throw Error("Cubic spline: interpolation before a fit");
    if (FN == 1) return FY[0];
    // The first segment whose right knot is not left of x; the last one beyond the knots.
    const auto last = FX.begin() + (FN - 1);
    // The search leaves out the first and the last knot, so the index stays within 0 to FN - 2 for
    // any x. With knots 0, 1, 2 an x of 5 uses segment 1 and an x of -3 segment 0.
    const auto right = std::lower_bound(FX.begin() + 1, last, x);
    const std::size_t i = static_cast<std::size_t>(right - FX.begin()) - 1;
    const double d = static_cast<double>(x) - FX[i];
    return static_cast<float>(FA[i] + FB[i] * d + FC[i] * d * d + FD[i] * d * d * d);
}

double determinant3x3(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
                      double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}

void parabolaFit(std::span<const double> X, std::span<const double> Y, double& a, double& b, double& c, double& vertex,
                 double& width) {
    requireSameLength(X.size(), Y.size(), "Parabola fit");
    double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
    for (std::size_t i = 0; i < X.size(); ++i) {
        const double x = X[i], y = Y[i], x2 = x * x;
        sx += x;
        sx2 += x2;
        sx3 += x2 * x;
        sx4 += x2 * x2;
        sy += y;
        sxy += x * y;
        sx2y += x2 * y;
    }
    const double n = static_cast<double>(X.size());
    const double d = determinant3x3(sx4, sx3, sx2, sx3, sx2, sx, sx2, sx, n);
    // Written negated so that a NaN determinant is refused as well. Empty input gives a
    // determinant of 0 and ends here.
    if (!(std::fabs(d) >= 1e-12)) throw Error("Singular matrix in least squares fit");
    a = determinant3x3(sx2y, sx3, sx2, sxy, sx2, sx, sy, sx, n) / d;
    b = determinant3x3(sx4, sx2y, sx2, sx3, sxy, sx, sx2, sy, n) / d;
    c = determinant3x3(sx4, sx3, sx2y, sx3, sx2, sxy, sx2, sx, sy) / d;
    // Without curvature there is no vertex. By this point a, b and c have been written, vertex and
    // width have not.
    if (a == 0) throw Error(kDivisionByZero);
    vertex = -b / (2 * a);
    width = a < 0 ? 2 * std::sqrt(std::log(2.0) / std::fabs(a)) : 0;
}

void linearRegression(std::span<const double> X, std::span<const double> Y, double& slope, double& intercept) {
    requireSameLength(X.size(), Y.size(), "Linear regression");
    // Equal X values are looked for directly, as rounding could leave the denominator below
    // slightly off zero.
    if (X.empty() || std::all_of(X.begin(), X.end(), [&](double x) { return x == X[0]; })) throw Error(kDivisionByZero);
    double sx = 0, sy = 0, sxy = 0, sx2 = 0;
    for (std::size_t i = 0; i < X.size(); ++i) {
        sx += X[i];
        sy += Y[i];
        sxy += X[i] * Y[i];
        sx2 += X[i] * X[i];
    }
    const double n = static_cast<double>(X.size());
    const double den = n * sx2 - sx * sx;
    if (den == 0) throw Error(kDivisionByZero);
    // The points (0,1) and (1,3) give den = 2 * 1 - 1 = 1, slope = 2 * 3 - 1 * 4 = 2 and intercept
    // = (4 - 2) / 2 = 1.
    slope = (n * sxy - sx * sy) / den;
    intercept = (sy - slope * sx) / n;
}

double linearInterpolate(double x1, double x2, double x, double y1, double y2) {
    // Avoids a division by zero. An x outside the two points is extrapolated.
    if (x1 == x2) return y1;
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

TSingleArray savitzkyGolaySmooth(std::span<const float> values, int window) {
    // Weight of the centre, then of distance 1, 2, ...
    static constexpr int kRows[6][8] = {
        {17, 12, -3, 0, 0, 0, 0, 0},    {7, 6, 3, -2, 0, 0, 0, 0},      {59, 54, 39, 14, -21, 0, 0, 0},
        {89, 84, 69, 44, 9, -36, 0, 0}, {25, 24, 21, 16, 9, 0, -11, 0}, {167, 162, 147, 122, 87, 42, -13, -78},
    };
    // Other windows would reach past the weights of their row.
    if (window < 5 || window > 15 || window % 2 == 0) window = 5;
    // Window 5 takes row 0 and window 15 row 5; each row holds one half of the symmetric weights.
    const int* row = kRows[(window - 5) / 2];
    const int h = window / 2;

    const auto n = static_cast<std::ptrdiff_t>(values.size());
    TSingleArray out(values.size(), 0.0f);
    for (std::ptrdiff_t j = 0; j < n; ++j) {
        std::int64_t acc = 0, weights = 0;
        // The bounds cut the window at both ends of the data. With window 5 and at least three
        // values, the first one uses 17 + 12 - 3 = 26 as divisor instead of the full 35.
        for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(-h, -j); k <= h && j + k < n; ++k) {
            const int w = row[k < 0 ? -k : k];
            weights += w;
            acc += w * floorCount(values[static_cast<std::size_t>(j + k)]);
        }
        if (weights > 0)
            out[static_cast<std::size_t>(j)] =
                static_cast<float>(std::max(0.0, static_cast<double>(acc) / static_cast<double>(weights)));
    }
    return out;
}

TNonNegativeSolution solveNonNegative2x2(double y1, double y2, double a1, double a2, double b1, double b2) {
    TNonNegativeSolution best;
    const double d = a1 * b2 - a2 * b1;
    if (!(std::fabs(d) >= 1e-12)) return best;
    const double u1 = (y1 * b2 - y2 * b1) / d;
    const double u2 = (a1 * y2 - a2 * y1) / d;
    // The one-sided candidates reuse u1 and u2 and are not fitted again. For x1 = -1, x2 = 2 the
    // exact pair is skipped and (0, 2) is taken.
    const double candidates[3][2] = {{u1, u2}, {0, u2}, {u1, 0}};
    double bestResidual = 1e300;
    for (const auto& cand : candidates) {
        const double x1 = cand[0], x2 = cand[1];
        if (x1 < 0 || x2 < 0) continue;
        const double r1 = y1 - a1 * x1 - b1 * x2, r2 = y2 - a2 * x1 - b2 * x2;
        const double residual = r1 * r1 + r2 * r2;
        // The strict comparison lets the earlier candidate win a tie, and a NaN residual is never
        // accepted.
        if (residual < bestResidual) {
            bestResidual = residual;
            best = {x1, x2, true};
        }
    }
    return best;
}

bool pointInPolygon(const TFloatPoint& point, std::span<const TFloatPoint> polygon) {
    bool inside = false;
    if (polygon.empty()) return inside;
    // Starts with the edge from the last vertex to the first, so the polygon need not repeat its
    // first point.
    std::size_t j = polygon.size() - 1;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const TFloatPoint& pi = polygon[i];
        const TFloatPoint& pj = polygon[j];
        // Counts the edges crossed to the left of the point. Including only the upper end of an
        // edge makes a vertex passed by the outline count once, and it rules out horizontal edges,
        // whose division would be by zero.
        if (((pi.Y < point.Y && point.Y <= pj.Y) || (pj.Y < point.Y && point.Y <= pi.Y)) &&
            point.X > pi.X + (point.Y - pi.Y) / (pj.Y - pi.Y) * (pj.X - pi.X))
            inside = !inside;
        j = i;
    }
    return inside;
}

}  // namespace velkor
