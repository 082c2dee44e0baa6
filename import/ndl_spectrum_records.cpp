#include "import/ndl_spectrum_records.h"

#include <algorithm>
#include <cstring>

namespace velkor {

namespace {

const char* const kSpectrumDesc[] = {"Wall_clock", "Real_time", "Live_time", "Cosmics", "Total_counts", "Count_rate"};
const char* const kSpectrumUnits[] = {"", "s", "s", "-", "-", "1/s"};
const char* const kOrdaneDesc[] = {"Sensor_V", "Depth", "Sound", "Tension", "Cable_length", "Temperature"};
const char* const kSkytemDesc[] = {"Fiducial", "Line_No",  "Flight_No",  "Date&Time", "GPS_Date", "GPS_Time",
                                   "Angle_X",  "Angle_Y",  "Height",     "DTM",       "Lon",      "Lat",
                                   "E_metric", "N_metric", "Alt",        "GdSpeed",   "Baro_V",   "Baro_mBar",
                                   "Temp_V",   "Temp_C",   "Ext_Temp_V", "Ext_Temp_C"};

template <std::size_t N>
void appendTexts(TStringList& out, const char* const (&texts)[N]) {
    out.insert(out.end(), std::begin(texts), std::end(texts));
}

const TNDL_spectrumBase& asSpectrum(const TNDL_Base& r) { return static_cast<const TNDL_spectrumBase&>(r); }

}  // namespace

// ---- TNDL_spectrumBase ----

TNDL_spectrumBase::TNDL_spectrumBase()
    : TNDL_spectrumBase(Identity{kClassId, 1, "GAM", "Generic gamma-ray spectrum data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumBase::clone() const { return std::make_unique<TNDL_spectrumBase>(*this); }

void TNDL_spectrumBase::readOldBlock(ByteReader& block) {
    block.seek(120);
    wallClock = 0;
    realTime = block.readF32();
    liveTime = block.readF32();
    totalCounts_ = static_cast<float>(block.readI32());
    cosmics = static_cast<float>(block.readI32());
    spectrum.resize(512);
    const auto counts = block.readSpan(512 * 4);
    for (std::size_t i = 0; i < 512; ++i) {
        std::int32_t c;
        std::memcpy(&c, counts.data() + 4 * i, 4);
        spectrum[i] = static_cast<float>(c);
    }
    block.seek(0);
}

void TNDL_spectrumBase::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "spectrumBase");
    ByteReader& block = source.dataBlock();
    if (block.size() == kOldBlockBytes) {
        readOldBlock(block);
    } else {
        wallClock = block.readF64();
        realTime = block.readF32();
        liveTime = block.readF32();
        cosmics = block.readF32();
        const std::int32_t n = block.readI32();
        block.requireCount(n, sizeof(float), "Spectrum channel");
        spectrum.resize(static_cast<std::size_t>(n));
        block.readFloats(spectrum);
        getTotalCounts();
    }
    refreshLists();
}

void TNDL_spectrumBase::serializeToStream(ByteWriter& w) {
    calculateDataSize();
    TNDL_Base::serializeToStream(w);
    w.writeF64(wallClock);
    w.writeF32(realTime);
    w.writeF32(liveTime);
    w.writeF32(cosmics);
    w.writeI32(static_cast<std::int32_t>(spectrum.size()));
    w.writeFloats(spectrum);
}

void TNDL_spectrumBase::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
    const auto& other = asSpectrum(theOther);
    auto& target = static_cast<TNDL_spectrumBase&>(Target);
    if (other.spectrum.size() != spectrum.size()) return;
    const double w = averageWeight(*this, theOther, averageTime);
    target.wallClock = interpolate(w, wallClock, other.wallClock);
    target.realTime = interpolateSingle(w, realTime, other.realTime);
    target.liveTime = interpolateSingle(w, liveTime, other.liveTime);
    target.cosmics = interpolateSingle(w, cosmics, other.cosmics);
    target.spectrum.resize(spectrum.size());
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        target.spectrum[i] = interpolateSingle(w, spectrum[i], other.spectrum[i]);
    target.getTotalCounts();
    target.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumBase::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_spectrumBase::calculateDataSize() { setDataSize(spectrumDataSize()); }

void TNDL_spectrumBase::fillListData(TNDL_ListDataArray& out) const {
    out.insert(out.end(), {wallClock, realTime, liveTime, cosmics, totalCounts_, getCountRate()});
}

void TNDL_spectrumBase::fillListDesc(TStringList& out) const { appendTexts(out, kSpectrumDesc); }
void TNDL_spectrumBase::fillListUnits(TStringList& out) const { appendTexts(out, kSpectrumUnits); }

void TNDL_spectrumBase::fillListFormatted(TStringList& out) const {
    out.push_back(formatFixed(wallClock, 8));
    out.push_back(formatFixed(realTime, 3));
    out.push_back(formatFixed(liveTime, 3));
    out.push_back(formatFixed(cosmics, 3));
    out.push_back(formatFixed(totalCounts_, 1));
    out.push_back(formatFixed(getCountRate(), 1));
}

float TNDL_spectrumBase::getTotalCounts() const {
    float sum = 0;
    for (float c : spectrum) sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(c));
    totalCounts_ = sum;
    return sum;
}

float TNDL_spectrumBase::getCountRate() const { return liveTime > 0 ? totalCounts_ / liveTime : 0.0f; }

bool TNDL_spectrumBase::isValid() const {
    if (!(liveTime > 0)) return false;
    for (std::size_t i = 1; i < spectrum.size(); ++i)
        if (spectrum[i] > 0) return true;
    return false;
}

void TNDL_spectrumBase::fillWithDummyData(double wallclock, float realTime_, float liveTime_, float cosmics_,
                                          TRawSpectrum spectrum_) {
    wallClock = wallclock;
    realTime = realTime_;
    liveTime = liveTime_;
    cosmics = cosmics_;
    spectrum = std::move(spectrum_);
    getTotalCounts();
    refreshLists();
}

void TNDL_spectrumBase::empty() {
    wallClock = 0;
    realTime = liveTime = cosmics = 0;
    totalCounts_ = 0;
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    refreshLists();
}

// ---- TNDL_spectrumOrdane ----

TNDL_spectrumOrdane::TNDL_spectrumOrdane()
    : TNDL_spectrumBase(Identity{kClassId, 1, "ORD", "Norrik underwater gamma-ray data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumOrdane::clone() const { return std::make_unique<TNDL_spectrumOrdane>(*this); }

void TNDL_spectrumOrdane::loadFromBase(TNDL_Base& source) {
    TNDL_spectrumBase::loadFromBase(source);
    ByteReader& block = source.dataBlock();
    for (float* f : {&voltage, &depth, &sound, &tension, &cableLength, &temperature}) *f = block.readF32();
    refreshLists();
}

void TNDL_spectrumOrdane::serializeToStream(ByteWriter& w) {
    TNDL_spectrumBase::serializeToStream(w);
    for (float f : {voltage, depth, sound, tension, cableLength, temperature}) w.writeF32(f);
}

void TNDL_spectrumOrdane::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_spectrumBase::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_spectrumOrdane&>(theOther);
    auto& t = static_cast<TNDL_spectrumOrdane&>(Target);
    const double w = averageWeight(*this, theOther, averageTime);
    t.voltage = interpolateSingle(w, voltage, o.voltage);
    t.depth = interpolateSingle(w, depth, o.depth);
    t.sound = interpolateSingle(w, sound, o.sound);
    t.tension = interpolateSingle(w, tension, o.tension);
    t.cableLength = interpolateSingle(w, cableLength, o.cableLength);
    t.temperature = interpolateSingle(w, temperature, o.temperature);
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumOrdane::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_spectrumOrdane::calculateDataSize() { setDataSize(spectrumDataSize() + 24); }

void TNDL_spectrumOrdane::fillListData(TNDL_ListDataArray& out) const {
    TNDL_spectrumBase::fillListData(out);
    out.insert(out.end(), {voltage, depth, sound, tension, cableLength, temperature});
}

void TNDL_spectrumOrdane::fillListDesc(TStringList& out) const {
    TNDL_spectrumBase::fillListDesc(out);
    appendTexts(out, kOrdaneDesc);
}

void TNDL_spectrumOrdane::fillListFormatted(TStringList& out) const {
    TNDL_spectrumBase::fillListFormatted(out);
    const float values[] = {voltage, depth, sound, tension, cableLength, temperature};
    const int decimals[] = {1, 2, 2, 1, 2, 1};
    for (int i = 0; i < 6; ++i) out.push_back(formatFixed(values[i], decimals[i]));
}

bool TNDL_spectrumOrdane::isValid() const {
    return TNDL_spectrumBase::isValid() && voltage > 10.0f && temperature > 100.0f;
}

// ---- TNDL_spectrumSkytem ----

TNDL_spectrumSkytem::TNDL_spectrumSkytem()
    : TNDL_spectrumBase(Identity{kClassId, 1, "SGAM", "SkyTEM specific gamma-ray data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumSkytem::clone() const { return std::make_unique<TNDL_spectrumSkytem>(*this); }

void TNDL_spectrumSkytem::loadFromBase(TNDL_Base& source) {
    TNDL_spectrumBase::loadFromBase(source);
    ByteReader& b = source.dataBlock();
    fID = b.readF64();
    line = b.readI32();
    flight = b.readF64();
    dateTime = b.readF64();
    date = b.readI32();
    time = b.readF64();
    for (float* f : {&angleX, &angleY, &height, &dTM}) *f = b.readF32();
    for (double* d : {&lon, &lat, &e, &n}) *d = b.readF64();
    for (float* f : {&alt, &gdSpeed, &baroV, &baromBar, &tempV, &tempC, &tempExtV, &tempExtC}) *f = b.readF32();
    refreshLists();
}

void TNDL_spectrumSkytem::serializeToStream(ByteWriter& w) {
    TNDL_spectrumBase::serializeToStream(w);
    w.writeF64(fID);
    w.writeI32(line);
    w.writeF64(flight);
    w.writeF64(dateTime);
    w.writeI32(date);
    w.writeF64(time);
    for (float f : {angleX, angleY, height, dTM}) w.writeF32(f);
    for (double d : {lon, lat, e, n}) w.writeF64(d);
    for (float f : {alt, gdSpeed, baroV, baromBar, tempV, tempC, tempExtV, tempExtC}) w.writeF32(f);
}

void TNDL_spectrumSkytem::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_spectrumBase::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_spectrumSkytem&>(theOther);
    auto& t = static_cast<TNDL_spectrumSkytem&>(Target);
    const double w = averageWeight(*this, theOther, averageTime);
    t.fID = interpolate(w, fID, o.fID);
    t.flight = interpolate(w, flight, o.flight);
    t.dateTime = interpolate(w, dateTime, o.dateTime);
    t.time = interpolate(w, time, o.time);
    t.angleX = interpolateSingle(w, angleX, o.angleX);
    t.angleY = interpolateSingle(w, angleY, o.angleY);
    t.height = interpolateSingle(w, height, o.height);
    t.dTM = interpolateSingle(w, dTM, o.dTM);
    t.lon = interpolate(w, lon, o.lon);
    t.lat = interpolate(w, lat, o.lat);
    t.e = interpolate(w, e, o.e);
    t.n = interpolate(w, n, o.n);
    t.alt = interpolateSingle(w, alt, o.alt);
    t.gdSpeed = interpolateSingle(w, gdSpeed, o.gdSpeed);
    t.baroV = interpolateSingle(w, baroV, o.baroV);
    t.baromBar = interpolateSingle(w, baromBar, o.baromBar);
    t.tempV = interpolateSingle(w, tempV, o.tempV);
    t.tempC = interpolateSingle(w, tempC, o.tempC);
    t.tempExtV = interpolateSingle(w, tempExtV, o.tempExtV);
    t.tempExtC = interpolateSingle(w, tempExtC, o.tempExtC);
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumSkytem::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_spectrumSkytem::calculateDataSize() { setDataSize(spectrumDataSize() + 120); }

void TNDL_spectrumSkytem::fillListData(TNDL_ListDataArray& out) const {
    TNDL_spectrumBase::fillListData(out);
    out.insert(out.end(), {fID,
                           static_cast<double>(line),
                           flight,
                           dateTime,
                           static_cast<double>(date),
                           time,
                           angleX,
                           angleY,
                           height,
                           dTM,
                           lon,
                           lat,
                           e,
                           n,
                           alt,
                           gdSpeed,
                           baroV,
                           baromBar,
                           tempV,
                           tempC,
                           tempExtV,
                           tempExtC});
}

void TNDL_spectrumSkytem::fillListDesc(TStringList& out) const {
    TNDL_spectrumBase::fillListDesc(out);
    appendTexts(out, kSkytemDesc);
}

void TNDL_spectrumSkytem::fillListFormatted(TStringList& out) const {
    TNDL_spectrumBase::fillListFormatted(out);
    TNDL_ListDataArray own;
    fillListData(own);
    constexpr std::size_t kLon = 6 + 10, kLat = 6 + 11;
    for (std::size_t i = 6; i < own.size(); ++i)
        out.push_back(i == kLon || i == kLat ? formatFixed(own[i], 7) : formatGeneral(own[i]));
}

// ---- TNDL_spectrumNorrik ----

TNDL_spectrumNorrik::TNDL_spectrumNorrik()
    : TNDL_spectrumBase(Identity{kClassId, 1, "SPC", "Norrik Gammaray spectrum data"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::clone() const { return std::make_unique<TNDL_spectrumNorrik>(*this); }

std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

}  // namespace velkor
