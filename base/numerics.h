#pragma once
// Small numerical routines of the processing and import dialogs: a natural cubic spline,
// least-squares parabola and line, linear interpolation, Savitzky-Golay smoothing, a
// two-component non-negative solve and a point-in-polygon test.

#include <span>
#include <vector>

namespace velkor {

using TSingleArray = std::vector<float>;  // the same type as the spectrum layer's
using TDoubleArray = std::vector<double>;

struct TFloatPoint {
    double X = 0;
    double Y = 0;
};

// Natural cubic spline (second derivative 0 at both ends). Arithmetic in double, coefficients
// stored as Single. Segment i is FA[i] + FB[i]*d + FC[i]*d^2 + FD[i]*d^3 with d = x - FX[i].
class TCubicSpline {
public:
    // X strictly increasing, as many Y as X, at least one point; raises velkor::Error otherwise.
    void Fit(const TSingleArray& X, const TSingleArray& Y);
    // Outside the knots the end segments extrapolate; one knot gives its value everywhere.
    // Raises velkor::Error before a successful Fit.
    float Interpolate(float x) const;

    TSingleArray FX, FY, FA, FB, FC, FD;
    int FN = 0;
};

// y = a*x^2 + b*x + c by least squares (normal equations solved by Cramer's rule); vertex =
// -b/(2a); width = 2*sqrt(ln 2/|a|) when a < 0 (the FWHM of the Gaussian whose logarithm the
// parabola is), else 0. Raises "Singular matrix in least squares fit" when |det| < 1e-12.
void parabolaFit(std::span<const double> X, std::span<const double> Y, double& a, double& b, double& c, double& vertex,
                 double& width);

// Least-squares straight line. Raises velkor::Error when X has fewer than two distinct values.
void linearRegression(std::span<const double> X, std::span<const double> Y, double& slope, double& intercept);

// y1 when x1 = x2.
double linearInterpolate(double x1, double x2, double x, double y1, double y2);

// Expansion along the first row.
double determinant3x3(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
                      double a33);

// Quadratic Savitzky-Golay smoothing with the integer weights of windows 5, 7, ..., 15 (any other
// window is taken as 5). Values are taken by their floor; near the ends the partial window is
// renormalised by the weights used; results below 0 become 0.
TSingleArray savitzkyGolaySmooth(std::span<const float> values, int window);

struct TNonNegativeSolution {
    double x1 = 0;
    double x2 = 0;
    bool valid = false;
};

// a1*x1 + b1*x2 = y1 and a2*x1 + b2*x2 = y2 with x1, x2 >= 0: the exact solution, else (0, u2)
// or (u1, 0), whichever leaves the smaller squared residual (the first on a tie); invalid when
// |det| < 1e-12 or no candidate is non-negative.
TNonNegativeSolution solveNonNegative2x2(double y1, double y2, double a1, double a2, double b1, double b2);

// Even-odd rule.
bool pointInPolygon(const TFloatPoint& point, std::span<const TFloatPoint> polygon);

}  // namespace velkor
