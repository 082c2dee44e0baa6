#pragma once
// Geographic coordinates on the WGS84 ellipsoid (decimal degrees, north and east positive) to
// map coordinates: Universal Transverse Mercator (the transverse Mercator forward series) and
// the Dutch RD grid (the published polynomial approximation around Amersfoort). No state.
//
// The zone follows from the longitude and the central meridian from the zone, so the two always
// agree: zone = floor((lon + 180) / 6) + 1 kept within 1..60, central meridian = 6 zone - 183.

namespace velkor::UtmRdc {

constexpr double kSemiMajorAxis = 6378137.0;
constexpr double kEccentricitySquared = 0.00669438;
constexpr double kScaleFactor = 0.9996;
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthingSouth = 10000000.0;
constexpr double kDegToRad = 0.017453292519943295;

struct UtmPosition {
    double easting;
    double northing;
    int zone;
    char16_t band;
};

struct RdPosition {
    double x;
    double y;
};

// 1..60; a longitude that is not a number gives zone 1.
int utmZone(double lon);
// Degrees east of the zone's central meridian.
double utmCentralMeridian(int zone);
// 8-degree bands 'C'..'X' from -80 up to 80, 'Z' outside (and for a latitude that is no number).
char16_t utmLatitudeBand(double lat);
// Northing gets 10000000 added for southern latitudes (not on the equator itself).
UtmPosition toUTM(double lat, double lon);
RdPosition toRD(double lat, double lon);

}  // namespace velkor::UtmRdc
