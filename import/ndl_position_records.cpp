#include "import/ndl_position_records.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text_codec.h"
#include "base/utm_rdc.h"

namespace velkor {

namespace {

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
    if (!(std::fabs(t) < 1e9)) return formatGeneral(t);
    const double frac = t - std::floor(t);
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms -= 86400000;
    return fmt::format("{:02}:{:02}:{:02}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
}

}  // namespace

// ---- TNDL_positionBase ----

TNDL_positionBase::TNDL_positionBase() : TNDL_positionBase(Identity{kClassId, 2, "GPOS", "Generic position data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_positionBase::clone() const { return std::make_unique<TNDL_positionBase>(*this); }

void TNDL_positionBase::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    refreshLists();
}

void TNDL_positionBase::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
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

std::unique_ptr<TNDL_Base> TNDL_positionBase::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_positionBase::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), {X, Y, Z}); }
void TNDL_positionBase::fillListDesc(TStringList& out) const { out.insert(out.end(), {"X", "Y", "Z"}); }
void TNDL_positionBase::fillListUnits(TStringList& out) const { out.insert(out.end(), {"m", "m", "m"}); }

void TNDL_positionBase::fillListFormatted(TStringList& out) const {
    for (double v : {X, Y, Z}) out.push_back(formatFixed(v, 3));
}

bool TNDL_positionBase::translateToMetric() { return true; }

bool TNDL_positionBase::translateToMetric(double offsetX, double offsetY, double offsetZ) {
    if (!translateToMetric()) return false;
    X += offsetX;
    Y += offsetY;
    Z += offsetZ;
    refreshLists();
    return true;
}

void TNDL_positionBase::setMetric(double x, double y, double z, std::string system) {
    X = x;
    Y = y;
    Z = z;
    metricSystem_ = std::move(system);
}

// ---- TNDL_positionGPS ----

TNDL_positionGPS::TNDL_positionGPS() : TNDL_positionGPS(Identity{kClassId, 2, "GPS", "Generic GPS position data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_positionGPS::clone() const { return std::make_unique<TNDL_positionGPS>(*this); }

void TNDL_positionGPS::loadFromBase(TNDL_Base& source) {
    TNDL_positionBase::loadFromBase(source);
    requireObjectVersion(2, "gpsBase");
    ByteReader& b = source.dataBlock();
    for (double* d : {&lat, &sigmaLat, &lon, &sigmaLon, &alt, &sigmaAlt, &fixTime}) *d = b.readF64();
    quality = b.readU8();
    system = b.readU8();
    dop = b.readF32();
    // Version-1 GPS records carry two more bytes; one written back by this reader has 62.
    if (ObjectVersion() == 1 && isEqualClass(kClassId) && b.remaining() >= 2) b.skip(2);
    translateToMetric(msUTM);
    refreshLists();
}

void TNDL_positionGPS::serializeToStream(ByteWriter& w) {
    calculateDataSize();
    TNDL_positionBase::serializeToStream(w);
    for (double d : {lat, sigmaLat, lon, sigmaLon, alt, sigmaAlt, fixTime}) w.writeF64(d);
    w.writeU8(quality);
    w.writeU8(system);
    w.writeF32(dop);
}

void TNDL_positionGPS::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_positionBase::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_positionGPS&>(theOther);
    auto& t = static_cast<TNDL_positionGPS&>(Target);
    const double w = averageWeight(*this, theOther, averageTime);
    t.lat = interpolate(w, lat, o.lat);
    t.sigmaLat = interpolate(w, sigmaLat, o.sigmaLat);
    t.lon = interpolate(w, lon, o.lon);
    t.sigmaLon = interpolate(w, sigmaLon, o.sigmaLon);
    t.alt = interpolate(w, alt, o.alt);
    t.sigmaAlt = interpolate(w, sigmaAlt, o.sigmaAlt);
    t.fixTime = interpolate(w, fixTime, o.fixTime);
    t.quality = quality;
    t.system = system;
    t.dop = interpolateSingle(w, dop, o.dop);
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_positionGPS::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_positionGPS::calculateDataSize() { setDataSize(kDataBytes); }

void TNDL_positionGPS::fillListData(TNDL_ListDataArray& out) const {
    TNDL_positionBase::fillListData(out);
    out.insert(out.end(), {lat, sigmaLat, lon, sigmaLon, alt, sigmaAlt, fixTime, static_cast<double>(quality),
                           static_cast<double>(system), dop});
}

void TNDL_positionGPS::fillListDesc(TStringList& out) const {
    TNDL_positionBase::fillListDesc(out);
    out.insert(out.end(), {"Latitude", "s_Latitude", "Longitude", "s_Longitude", "Altitude", "s_Altitude", "Fix_time",
                           "GPS_quality", "GPS_system", "GPS_DOP"});
}

void TNDL_positionGPS::fillListFormatted(TStringList& out) const {
    TNDL_positionBase::fillListFormatted(out);
    for (double v : {lat, sigmaLat, lon, sigmaLon}) out.push_back(formatFixed(v, 7));
    for (double v : {alt, sigmaAlt}) out.push_back(formatFixed(v, 2));
    out.push_back(timeOfDayText(fixTime));
    out.push_back(gpsQualityAsString());
    out.push_back(gpsSystemAsString());
    out.push_back(formatFixed(dop, 3));
}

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
    : TNDL_positionGPS(Identity{kClassId, 2, "EWD", "Echosounder waterdepth data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_positionEchoSounder::clone() const {
    return std::make_unique<TNDL_positionEchoSounder>(*this);
}

void TNDL_positionEchoSounder::loadFromBase(TNDL_Base& source) {
    TNDL_positionGPS::loadFromBase(source);
    ByteReader& b = source.dataBlock();
    for (float* f : {&waterDepth, &depthOffset, &temperature}) *f = b.readF32();
    refreshLists();
}

void TNDL_positionEchoSounder::serializeToStream(ByteWriter& w) {
    TNDL_positionGPS::serializeToStream(w);
    for (float f : {waterDepth, depthOffset, temperature}) w.writeF32(f);
}

void TNDL_positionEchoSounder::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_positionGPS::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_positionEchoSounder&>(theOther);
    auto& t = static_cast<TNDL_positionEchoSounder&>(Target);
    const double w = averageWeight(*this, theOther, averageTime);
    t.waterDepth = interpolateSingle(w, waterDepth, o.waterDepth);
    t.depthOffset = interpolateSingle(w, depthOffset, o.depthOffset);
    t.temperature = interpolateSingle(w, temperature, o.temperature);
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_positionEchoSounder::getAverageRecord(const TNDL_Base& theOther,
                                                                      double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_positionEchoSounder::calculateDataSize() { setDataSize(kDataBytes + 12); }

void TNDL_positionEchoSounder::fillListData(TNDL_ListDataArray& out) const {
    TNDL_positionGPS::fillListData(out);
    out.insert(out.end(), {waterDepth, depthOffset, temperature});
}

void TNDL_positionEchoSounder::fillListDesc(TStringList& out) const {
    TNDL_positionGPS::fillListDesc(out);
    out.insert(out.end(), {"Water_depth", "Sensor_offset", "Temperature"});
}

void TNDL_positionEchoSounder::fillListUnits(TStringList& out) const {
    TNDL_positionGPS::fillListUnits(out);
    out.insert(out.end(), {"m", "m", "\u00B0C"});
}

void TNDL_positionEchoSounder::fillListFormatted(TStringList& out) const {
    TNDL_positionGPS::fillListFormatted(out);
    out.push_back(formatFixed(waterDepth, 2));
    out.push_back(formatFixed(depthOffset, 2));
    out.push_back(formatFixed(temperature, 1));
}

bool TNDL_positionEchoSounder::isValid() const { return waterDepth >= 0; }

}  // namespace velkor
