/*
 * Turns position records into metric X, Y and Z, and their codes and times into display text. A
 * GPS load reads the fields, then converts latitude and longitude to UTM; a later call can switch
 * the same record to RD. Both conversions go through setMetric, which also names the grid, and
 * average blends coordinates only where the two grid names agree. Code that changes coordinates
 * has to refresh the lists afterwards, or the presented values stay behind.
 */
#include "import/ndl_position_records.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text_codec.h"
#include "base/utm_rdc.h"

namespace velkor {

namespace {

// Indexed directly by the quality byte, so the order has to follow TGPSQuality: 3 gives "RTK fix
// solution", while 14 and above are answered with "Unknown".
const char* const kQualityTexts[] = {
    "Fix not available or invalid",
    "Autonomous GPS fix",
    "RTK float solution",
    "RTK fix solution",
    "Differential",
    "SBAS solution \u2013 WAAS/EGNOS/MSAS",
    "RTK float or RTK location 3D Network solution",
    "RTK fixed 3D Network solution",
    "RTK float or RTK location 2D in a Network solution",
    "RTK fixed 2D Network solution",
    "OmniSTAR HP/XP solution",
    "OmniSTAR VBS solution",
    "Location RTK solution",
    "Beacon DGPS",
};

// The time of day of a TDateTime as "hh:nn:ss"; a value no calendar holds as its number text.
std::string timeOfDayText(double t) {
    // The negated test also catches NaN, which fails every such comparison.
    if (!(std::fabs(t) < 1e9)) return formatGeneral(t);
    const double frac = t - std::floor(t);
    long long ms = std::llround(frac * 86400000.0);
    // Rounding can reach a full day: a fraction of 0.999999999 becomes 86400000 ms, which wraps to
    // 00:00:00 instead of printing 24:00:00.
    if (ms >= 86400000) ms -= 86400000;
    return fmt::format("{:02}:{:02}:{:02}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
}

}  // namespace

// ---- TNDL_positionBase ----

TNDL_positionBase::TNDL_positionBase() : Table(Identity{kClassId, 2, "GPOS", "Generic position data"}) {
    finishConstruction();
}

void TNDL_positionBase::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
    // The casts are unchecked, so both records must be positions before the call.
    const auto& o = static_cast<const TNDL_positionBase&>(theOther);
    auto& t = static_cast<TNDL_positionBase&>(Target);
    if (o.metricSystem_ == metricSystem_) {
        const double w = averageWeight(*this, theOther, averageTime);
        t.X = interpolate(w, X, o.X);
        t.Y = interpolate(w, Y, o.Y);
        t.Z = interpolate(w, Z, o.Z);
    } else {
        t.X = X;
        t.Y = Y;
        t.Z = Z;
    }
    t.refreshLists();
}

bool TNDL_positionBase::translateToMetric() { return true; }

// The offsets add to the present coordinates, so two calls with offsetX 10 shift X by 20. A new
// UTM or RD conversion recomputes X, Y and Z and drops them.
bool TNDL_positionBase::translateToMetric(double offsetX, double offsetY, double offsetZ) {
    if (!translateToMetric()) return false;
    X += offsetX;
    Y += offsetY;
    Z += offsetZ;
    refreshLists();
    return true;
}

// Leaves the lists untouched; the caller runs refreshLists.
void TNDL_positionBase::setMetric(double x, double y, double z, std::string system) {
    X = x;
    Y = y;
    Z = z;
    metricSystem_ = std::move(system);
}

// ---- TNDL_positionGPS ----

TNDL_positionGPS::TNDL_positionGPS() : Table(Identity{kClassId, 2, "GPS", "Generic GPS position data"}) {
    finishConstruction();
}

void TNDL_positionGPS::loadFromBase(TNDL_Base& source) {
    loadFields(source);
    // Version-1 GPS records carry two more bytes; one written back by this reader has 62.
    ByteReader& b = source.dataBlock();
    // The fields take 62 bytes (seven doubles, two bytes, one float). The class test keeps the
    // skip away from derived records, whose own fields follow here in the shared block.
    if (ObjectVersion() == 1 && isEqualClass(kClassId) && b.remaining() >= 2) b.skip(2);
    translateToMetric(msUTM);  // refreshes the lists
}

std::string TNDL_positionGPS::fixTimeText(const TNDL_positionGPS& r) { return timeOfDayText(r.fixTime); }

bool TNDL_positionGPS::isValid() const {
    const bool somewhere = lat != 0 || lon != 0 || alt != 0;  // a NaN counts as somewhere
    return somewhere && fixTime > 0;
}

bool TNDL_positionGPS::translateToMetric(TMetricSystem metric) {
    switch (metric) {
        case msUTM: return translateToUTM();
        case msRDC: return translateToRDC();
    }
    return false;
}

bool TNDL_positionGPS::translateToUTM() {
    const UtmRdc::UtmPosition p = UtmRdc::toUTM(lat, lon);
    std::string name = fmt::format("UTM {}", p.zone);
    // The band completes the grid name, as in "UTM 31U", so average does not mix eastings of
    // different zones.
    appendUtf8(name, p.band);
    setMetric(p.easting, p.northing, alt, std::move(name));
    refreshLists();
    return true;
}

bool TNDL_positionGPS::translateToRDC() {
    const UtmRdc::RdPosition p = UtmRdc::toRD(lat, lon);
    setMetric(p.x, p.y, alt, "RDC");
    refreshLists();
    return true;
}

std::string TNDL_positionGPS::gpsQualityAsString(std::uint8_t q) {
    return q < std::size(kQualityTexts) ? kQualityTexts[q] : "Unknown";
}

std::string TNDL_positionGPS::gpsSystemAsString(std::uint8_t s) {
    switch (s) {
        case gpssGPS: return "GPS";
        case gpssGlonas: return "GLONAS";
        case gpssCombined: return "Combined";
        default: return "Unknown";
    }
}

char16_t TNDL_positionGPS::getUTMLatitudeBand(double latitude) { return UtmRdc::utmLatitudeBand(latitude); }

// ---- TNDL_positionEchoSounder ----

TNDL_positionEchoSounder::TNDL_positionEchoSounder()
    : Table(Identity{kClassId, 2, "EWD", "Echosounder waterdepth data"}) {
    finishConstruction();
}

// Replaces the GPS test rather than adding to it: depth 0 is valid even without a fix, and NaN is
// not.
bool TNDL_positionEchoSounder::isValid() const { return waterDepth >= 0; }

}  // namespace velkor
