/*
 * Turns latitude and longitude into map coordinates by two separate routes that share no state.
 * toUTM picks the zone from the longitude, measures the angle from that zone's central meridian
 * and evaluates a power series in it. toRD sums two tables of polynomial terms in the scaled
 * offsets from one fixed point.
 */
#include "base/utm_rdc.h"

#include <cmath>

namespace velkor::UtmRdc {

namespace {

// RD polynomial terms: coefficient, power of d-latitude, power of d-longitude, in the
// published order.
struct RdTerm {
    double c;
    int p, q;
};
// No term here or in kRdY has both powers zero, so the sums vanish at the reference point and toRD
// gives exactly 155000, 463000 there.
constexpr RdTerm kRdX[] = {{190094.945, 0, 1}, {-11832.228, 1, 1}, {-114.221, 2, 1}, {-32.391, 0, 3}, {-0.705, 1, 0},
                           {-2.34, 3, 1},      {-0.608, 1, 3},     {-0.008, 0, 2},   {0.148, 2, 3}};
constexpr RdTerm kRdY[] = {{309056.544, 1, 0}, {3638.893, 0, 2}, {73.077, 2, 0}, {-157.984, 1, 2}, {59.788, 3, 0},
                           {0.433, 0, 1},      {-6.439, 2, 2},   {-0.032, 1, 1}, {0.092, 0, 4},    {-0.054, 1, 4}};
constexpr double kRdLat0 = 52.1551744, kRdLon0 = 5.38720621, kRdX0 = 155000.0, kRdY0 = 463000.0;

double ipow(double v, int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r *= v;
    return r;
}

template <std::size_t N>
double rdSum(const RdTerm (&terms)[N], double dPhi, double dLambda) {
    double s = 0.0;
    for (const RdTerm& t : terms) s += t.c * ipow(dPhi, t.p) * ipow(dLambda, t.q);
    return s;
}

}  // namespace

int utmZone(double lon) {
    const double z = std::floor((lon + 180.0) / 6.0) + 1.0;
    // Written as a negation so that NaN ends here too. Both limits come before the cast, which is
    // undefined for values an int cannot hold; longitude 180 gives 61 and is kept at 60.
    if (!(z >= 1.0)) return 1;
    if (z > 60.0) return 60;
    return static_cast<int>(z);
}

double utmCentralMeridian(int zone) { return 6.0 * zone - 183.0; }

char16_t utmLatitudeBand(double lat) {
    static constexpr char16_t kBands[] = u"CDEFGHJKLMNPQRSTUVWX";
    if (!(lat >= -80.0 && lat < 80.0)) return u'Z';
    // Latitude 52.2 gives floor(132.2 / 8) = 16, the letter U; the test above keeps the index
    // within 0..19.
    const int band = static_cast<int>(std::floor((lat + 80.0) / 8.0));
    return kBands[band];
}

UtmPosition toUTM(double lat, double lon) {
    const int zone = utmZone(lon);
    const double e2 = kEccentricitySquared, e4 = e2 * e2, e6 = e4 * e2;
    const double ep2 = e2 / (1.0 - e2);
    const double phi = lat * kDegToRad;
    const double dLambda = (lon - utmCentralMeridian(zone)) * kDegToRad;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = sinPhi / cosPhi;
    const double N = kSemiMajorAxis / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    const double T = tanPhi * tanPhi;
    const double C = ep2 * cosPhi * cosPhi;
    const double A = cosPhi * dLambda;
    // Length of the meridian arc from the equator to phi, negative in the south.
    const double M = kSemiMajorAxis * ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0) * phi -
                                       (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi) +
                                       (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi) -
                                       (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));
    const double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;
    UtmPosition out{};
    out.zone = zone;
    out.band = utmLatitudeBand(lat);
    out.easting = kScaleFactor * N *
                      (A + (1.0 - T + C) * A3 / 6.0 + (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * ep2) * A5 / 120.0) +
                  kFalseEasting;
    out.northing = kScaleFactor * (M + N * tanPhi *
                                           (A2 / 2.0 + (5.0 - T + 9.0 * C + 4.0 * C * C) * A4 / 24.0 +
                                            (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * ep2) * A6 / 720.0));
    // South of the equator the series is negative; the offset makes the northing positive.
    if (lat < 0) out.northing += kFalseNorthingSouth;
    return out;
}

RdPosition toRD(double lat, double lon) {
    // One degree is 3600 seconds of arc, so the factor gives units of 10,000 seconds.
    const double dPhi = 0.36 * (lat - kRdLat0);
    const double dLambda = 0.36 * (lon - kRdLon0);
    return {kRdX0 + rdSum(kRdX, dPhi, dLambda), kRdY0 + rdSum(kRdY, dPhi, dLambda)};
}

}  // namespace velkor::UtmRdc
