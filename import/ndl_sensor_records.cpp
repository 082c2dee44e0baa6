#include "import/ndl_sensor_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/environment.h"
#include "base/ini_file.h"

namespace velkor {

namespace {

template <std::size_t N>
void appendTexts(TStringList& out, const char* const (&texts)[N]) {
    out.insert(out.end(), std::begin(texts), std::end(texts));
}

void appendFixed(TStringList& out, std::initializer_list<double> values, int decimals) {
    for (double v : values) out.push_back(formatFixed(v, decimals));
}

// The records that carry a time and two Singles (water pressure, audio).
struct TimeAndPair {
    double& time;
    float& a;
    float& b;
    void read(ByteReader& r) const {
        time = r.readF64();
        a = r.readF32();
        b = r.readF32();
    }
    void write(ByteWriter& w) const {
        w.writeF64(time);
        w.writeF32(a);
        w.writeF32(b);
    }
};

// A new record of the class at averageTime, its fields set by fill(weight, target).
template <class Record, class Fill>
std::unique_ptr<TNDL_Base> directAverage(const Record& self, const TNDL_Base& theOther, double averageTime, Fill fill) {
    self.requireSameClass(theOther);
    auto target = std::make_unique<Record>();
    target->setTimeStamp(averageTime);
    fill(averageWeight(self, theOther, averageTime), static_cast<const Record&>(theOther), *target);
    return target;
}

bool processHasMPX4100A() {
    static const bool value = TNDL_adcQmca::readHasMPX4100A(findProgramFile("adcQMCA.ini"));
    return value;
}

// An angle from the single-precision arc functions in whole degrees.
float wholeDegrees(float radians) {
    return static_cast<float>(roundToWhole(static_cast<double>(radians) * (180.0 / std::numbers::pi)));
}

const char* const kIMUDesc[] = {
    "Acceleration X",          "Acceleration Y",     "Acceleration Z",          "Angular velocity X",
    "Angular velocity Y",      "Angular velocity Z", "Magnetic flux density X", "Magnetic flux density Y",
    "Magnetic flux density Z", "Temperature"};
const char* const kIMUUnits[] = {"m/s\u00B2", "m/s\u00B2", "m/s\u00B2", "\u00B0/s", "\u00B0/s",
                                 "\u00B0/s",  "mG",        "mG",        "mG",       "\u00B0C"};
const char* const kXSensDesc[] = {"Acc_X",     "Acc_Y",  "Acc_Z",  "Mag_X",  "Mag_Y",      "Mag_Z",
                                  "Quat_1",    "Quat_2", "Quat_3", "Quat_4", "Board_Temp", "Total_Mag",
                                  "Total_Acc", "Pitch",  "Roll",   "Yaw"};
const char* const kXSensUnits[] = {"m/s\u00B2", "m/s\u00B2", "m/s\u00B2", "mG", "mG",  "mG",  "-",   "-",
                                   "-",         "-",         "\u00B0C",   "mG", "m/s", "deg", "deg", "deg"};

}  // namespace

// ---- TNDL_fieldcube ----

TNDL_fieldcube::TNDL_fieldcube() : TNDL_Base(Identity{kClassId, 1, "PTH", "Norrik PTH data"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_fieldcube::clone() const { return std::make_unique<TNDL_fieldcube>(*this); }

void TNDL_fieldcube::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "fieldcube");
    ByteReader& b = source.dataBlock();
    for (double* d : {&pressureV, &pressure, &temperatureV, &temperature, &humidityV, &humidity}) *d = b.readF64();
    refreshLists();
}

void TNDL_fieldcube::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    for (double d : {pressureV, pressure, temperatureV, temperature, humidityV, humidity}) w.writeF64(d);
}

void TNDL_fieldcube::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
    const auto& o = static_cast<const TNDL_fieldcube&>(theOther);
    auto& t = static_cast<TNDL_fieldcube&>(Target);
    const double w = averageWeight(*this, theOther, averageTime);
    t.pressureV = interpolate(w, pressureV, o.pressureV);
    t.pressure = interpolate(w, pressure, o.pressure);
    t.temperatureV = interpolate(w, temperatureV, o.temperatureV);
    t.temperature = interpolate(w, temperature, o.temperature);
    t.humidityV = interpolate(w, humidityV, o.humidityV);
    t.humidity = interpolate(w, humidity, o.humidity);
    t.refreshLists();
}

std::unique_ptr<TNDL_Base> TNDL_fieldcube::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

void TNDL_fieldcube::calculateDataSize() { setDataSize(48); }
void TNDL_fieldcube::fillListData(TNDL_ListDataArray& out) const {
    out.insert(out.end(), {pressure, temperature, humidity});
}
void TNDL_fieldcube::fillListDesc(TStringList& out) const { out.insert(out.end(), {"P_(kPa)", "T_(C)", "H_(%)"}); }
void TNDL_fieldcube::fillListUnits(TStringList& out) const { out.insert(out.end(), {"kPa", "\u00B0C", "%"}); }
void TNDL_fieldcube::fillListFormatted(TStringList& out) const {
    out.push_back(formatFixed(pressure, 2));
    out.push_back(formatFixed(temperature, 1));
    out.push_back(formatFixed(humidity, 2));
}

// ---- TNDL_adcQmca ----

TNDL_adcQmca::TNDL_adcQmca()
    : TNDL_Base(Identity{kClassId, 2, "PTH", "Norrik qMCA ADC readout"}), hasMPX4100A(processHasMPX4100A()) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_adcQmca::clone() const { return std::make_unique<TNDL_adcQmca>(*this); }

bool TNDL_adcQmca::readHasMPX4100A(const std::string& iniFileName) {
    TIniFile ini(iniFileName);
    return ini.ReadInteger("QMCA_ADC", "hasMPX4100A", 1) != 0;
}

void TNDL_adcQmca::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(2, "adcQmca");
    ByteReader& b = source.dataBlock();
    wallClock = b.readF64();
    if (ObjectVersion() >= 2) {
        for (float* f : {&voltage1, &voltage2, &voltage3}) *f = b.readF32();
    } else {
        // One channel per version-1 record; the other voltages carry their last values forward.
        const std::uint8_t channel = b.readU8();
        float* const target[] = {nullptr, &voltage1, &voltage2, &voltage3};
        if (channel >= 1 && channel <= 3) *target[channel] = b.readF32();
    }
    Calibrate();
}

void TNDL_adcQmca::serializeToStream(ByteWriter& w) {
    setObjectVersion(2);
    calculateDataSize();
    TNDL_Base::serializeToStream(w);
    w.writeF64(wallClock);
    for (float f : {voltage1, voltage2, voltage3}) w.writeF32(f);
}

std::unique_ptr<TNDL_Base> TNDL_adcQmca::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_adcQmca& o, TNDL_adcQmca& t) {
        t.wallClock = interpolate(w, wallClock, o.wallClock);
        t.voltage1 = interpolateSingle(w, voltage1, o.voltage1);
        t.voltage2 = interpolateSingle(w, voltage2, o.voltage2);
        t.voltage3 = interpolateSingle(w, voltage3, o.voltage3);
        t.Calibrate();
    });
}

void TNDL_adcQmca::Calibrate() {
    const double v1 = voltage1, v2 = voltage2, v3 = voltage3;
    pressure = hasMPX4100A ? (v1 / 5.0 + 0.1518) / 0.001059 : (v1 / 5.0 + 0.095) / 0.0009;
    temperature = (v2 - 2.7315) * 100.0;
    humidity = (v3 - 0.958) / 0.03068;
    refreshLists();
}

void TNDL_adcQmca::calculateDataSize() { setDataSize(20); }
void TNDL_adcQmca::fillListData(TNDL_ListDataArray& out) const {
    out.insert(out.end(), {pressure, temperature, humidity});
}
void TNDL_adcQmca::fillListDesc(TStringList& out) const { out.insert(out.end(), {"P_(mBar)", "T_(C)", "H_(%)"}); }
void TNDL_adcQmca::fillListUnits(TStringList& out) const { out.insert(out.end(), {"mBar", "\u00BAC", "%"}); }
void TNDL_adcQmca::fillListFormatted(TStringList& out) const { appendFixed(out, {pressure, temperature, humidity}, 0); }

// ---- TNDL_pressure ----

TNDL_pressure::TNDL_pressure() : TNDL_Base(Identity{kClassId, 1, "P_H2O", "Pressure"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_pressure::clone() const { return std::make_unique<TNDL_pressure>(*this); }

void TNDL_pressure::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "pressure");
    TimeAndPair{internalTimestamp, pressure1, pressure2}.read(source.dataBlock());
    refreshLists();
}

void TNDL_pressure::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    TimeAndPair{internalTimestamp, pressure1, pressure2}.write(w);
}

std::unique_ptr<TNDL_Base> TNDL_pressure::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_pressure& o, TNDL_pressure& t) {
        t.internalTimestamp = interpolate(w, internalTimestamp, o.internalTimestamp);
        t.pressure1 = interpolateSingle(w, pressure1, o.pressure1);
        t.pressure2 = interpolateSingle(w, pressure2, o.pressure2);
        t.refreshLists();
    });
}

void TNDL_pressure::calculateDataSize() { setDataSize(16); }
void TNDL_pressure::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), {pressure1, pressure2}); }
void TNDL_pressure::fillListDesc(TStringList& out) const { out.insert(out.end(), {"Pressure_1", "Pressure_2"}); }
void TNDL_pressure::fillListUnits(TStringList& out) const { out.insert(out.end(), {"Bar", "Bar"}); }
void TNDL_pressure::fillListFormatted(TStringList& out) const { appendFixed(out, {pressure1, pressure2}, 3); }

// ---- TNDL_audio ----

TNDL_audio::TNDL_audio() : TNDL_Base(Identity{kClassId, 1, "AUDIO", "Audio"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_audio::clone() const { return std::make_unique<TNDL_audio>(*this); }

void TNDL_audio::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "audio");
    TimeAndPair{internalTimestamp, audioRaw, audioEnvelope}.read(source.dataBlock());
    refreshLists();
}

void TNDL_audio::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    TimeAndPair{internalTimestamp, audioRaw, audioEnvelope}.write(w);
}

std::unique_ptr<TNDL_Base> TNDL_audio::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_audio& o, TNDL_audio& t) {
        t.internalTimestamp = interpolate(w, internalTimestamp, o.internalTimestamp);
        t.audioRaw = interpolateSingle(w, audioRaw, o.audioRaw);
        t.audioEnvelope = interpolateSingle(w, audioEnvelope, o.audioEnvelope);
        t.refreshLists();
    });
}

void TNDL_audio::calculateDataSize() { setDataSize(16); }
void TNDL_audio::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), {audioEnvelope, audioRaw}); }
void TNDL_audio::fillListDesc(TStringList& out) const { out.insert(out.end(), {"ENv_Sound", "Raw_Sound"}); }
void TNDL_audio::fillListUnits(TStringList& out) const { out.insert(out.end(), {"V", "V"}); }
void TNDL_audio::fillListFormatted(TStringList& out) const { appendFixed(out, {audioEnvelope, audioRaw}, 2); }

// ---- TNDL_Winch ----

TNDL_Winch::TNDL_Winch() : TNDL_Base(Identity{kClassId, 1, "Whinch", "Pulley and winch data"}) { finishConstruction(); }

std::unique_ptr<TNDL_Base> TNDL_Winch::clone() const { return std::make_unique<TNDL_Winch>(*this); }

void TNDL_Winch::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "Winch");
    cableLength = source.dataBlock().readF32();
    cableTension = source.dataBlock().readF32();
    refreshLists();
}

void TNDL_Winch::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    w.writeF32(cableLength);
    w.writeF32(cableTension);
}

std::unique_ptr<TNDL_Base> TNDL_Winch::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_Winch& o, TNDL_Winch& t) {
        t.cableLength = interpolateSingle(w, cableLength, o.cableLength);
        t.cableTension = interpolateSingle(w, cableTension, o.cableTension);
        t.refreshLists();
    });
}

void TNDL_Winch::calculateDataSize() { setDataSize(8); }
void TNDL_Winch::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), {cableLength, cableTension}); }
void TNDL_Winch::fillListDesc(TStringList& out) const { out.insert(out.end(), {"Cable_length", "Cable_tension"}); }
void TNDL_Winch::fillListUnits(TStringList& out) const { out.insert(out.end(), {"m", "N"}); }
void TNDL_Winch::fillListFormatted(TStringList& out) const {
    out.push_back(formatFixed(cableLength, 2));
    out.push_back(formatFixed(cableTension, 1));
}

// ---- TNDL_Altimeter ----

TNDL_Altimeter::TNDL_Altimeter() : TNDL_Base(Identity{kClassId, 1, "LSR", "LaserAltimeter H (m/ft)"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_Altimeter::clone() const { return std::make_unique<TNDL_Altimeter>(*this); }

void TNDL_Altimeter::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "Altimeter");
    AltHeight_m = source.dataBlock().readF64();
    AltHeight_ft = source.dataBlock().readF64();
    refreshLists();
}

void TNDL_Altimeter::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    w.writeF64(AltHeight_m);
    w.writeF64(AltHeight_ft);
}

std::unique_ptr<TNDL_Base> TNDL_Altimeter::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_Altimeter& o, TNDL_Altimeter& t) {
        t.AltHeight_m = interpolate(w, AltHeight_m, o.AltHeight_m);
        t.AltHeight_ft = interpolate(w, AltHeight_ft, o.AltHeight_ft);
        t.refreshLists();
    });
}

void TNDL_Altimeter::calculateDataSize() { setDataSize(16); }
void TNDL_Altimeter::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), {AltHeight_m, AltHeight_ft}); }
void TNDL_Altimeter::fillListDesc(TStringList& out) const { out.insert(out.end(), {"lAlt_(m)", "lAlt_(ft)"}); }
void TNDL_Altimeter::fillListFormatted(TStringList& out) const { appendFixed(out, {AltHeight_m, AltHeight_ft}, 2); }

// ---- TNDL_IMUData ----

TNDL_IMUData::TNDL_IMUData() : TNDL_Base(Identity{kClassId, 1, "Base", "Inertial Measurement Unit"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_IMUData::clone() const { return std::make_unique<TNDL_IMUData>(*this); }

void TNDL_IMUData::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "IMUData");
    wallClock = source.dataBlock().readI64();
    source.dataBlock().readFloats(values);
    refreshLists();
}

void TNDL_IMUData::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    w.writeI64(wallClock);
    w.writeFloats(values);
}

std::unique_ptr<TNDL_Base> TNDL_IMUData::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_IMUData& o, TNDL_IMUData& t) {
        t.wallClock = interpolateInteger(w, wallClock, o.wallClock);
        for (std::size_t i = 0; i < values.size(); ++i) t.values[i] = interpolateSingle(w, values[i], o.values[i]);
        t.refreshLists();
    });
}

void TNDL_IMUData::calculateDataSize() { setDataSize(48); }
void TNDL_IMUData::fillListData(TNDL_ListDataArray& out) const { out.insert(out.end(), values.begin(), values.end()); }
void TNDL_IMUData::fillListDesc(TStringList& out) const { appendTexts(out, kIMUDesc); }
void TNDL_IMUData::fillListUnits(TStringList& out) const { appendTexts(out, kIMUUnits); }
void TNDL_IMUData::fillListFormatted(TStringList& out) const {
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back(formatFixed(values[i], i + 1 < values.size() ? 3 : 1));
}

// ---- TNDL_xSensData ----

TNDL_xSensData::TNDL_xSensData() : TNDL_Base(Identity{kClassId, 1, "xSENS_IMU", "Inertial Measurement Unit"}) {
    finishConstruction();
}

std::unique_ptr<TNDL_Base> TNDL_xSensData::clone() const { return std::make_unique<TNDL_xSensData>(*this); }

void TNDL_xSensData::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(1, "IMUData");
    ByteReader& b = source.dataBlock();
    internalTimestamp = b.readF64();
    b.readFloats(accelerations);
    b.readFloats(magnetic);
    b.readFloats(quaternions);
    temperature = b.readF32();
    auto norm = [](const std::array<float, 3>& v) {
        return static_cast<float>(std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
    };
    totalMag = norm(magnetic);
    totalAcc = norm(accelerations);
    calculateEulerAngles();
    refreshLists();
}

void TNDL_xSensData::calculateEulerAngles() {
    const double q0 = quaternions[0], q1 = quaternions[1], q2 = quaternions[2], q3 = quaternions[3];
    const double q2sq = static_cast<float>(q2 * q2);
    const auto single = [](double v) { return static_cast<float>(v); };
    roll = wholeDegrees(std::atan2(single(2 * (q0 * q1 + q2 * q3)), single(1 - 2 * (q1 * q1 + q2sq))));
    const double s = std::clamp(2 * (q0 * q2 - q3 * q1), -1.0, 1.0);
    pitch = wholeDegrees(std::asin(single(s)));
    yaw = wholeDegrees(std::atan2(single(2 * (q0 * q3 + q1 * q2)), single(1 - 2 * (q2sq + q3 * q3))));
}

void TNDL_xSensData::serializeToStream(ByteWriter& w) {
    TNDL_Base::serializeToStream(w);
    w.writeF64(internalTimestamp);
    w.writeFloats(accelerations);
    w.writeFloats(magnetic);
    w.writeFloats(quaternions);
    w.writeF32(temperature);
}

std::unique_ptr<TNDL_Base> TNDL_xSensData::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return directAverage(*this, theOther, averageTime, [this](double w, const TNDL_xSensData& o, TNDL_xSensData& t) {
        t.internalTimestamp = interpolate(w, internalTimestamp, o.internalTimestamp);
        auto each = [w](auto& target, const auto& own, const auto& other) {
            for (std::size_t i = 0; i < own.size(); ++i) target[i] = interpolateSingle(w, own[i], other[i]);
        };
        each(t.accelerations, accelerations, o.accelerations);
        each(t.magnetic, magnetic, o.magnetic);
        each(t.quaternions, quaternions, o.quaternions);
        t.temperature = interpolateSingle(w, temperature, o.temperature);
        t.refreshLists();
    });
}

void TNDL_xSensData::calculateDataSize() { setDataSize(52); }

void TNDL_xSensData::fillListData(TNDL_ListDataArray& out) const {
    out.insert(out.end(), accelerations.begin(), accelerations.end());
    out.insert(out.end(), magnetic.begin(), magnetic.end());
    out.insert(out.end(), quaternions.begin(), quaternions.end());
    out.insert(out.end(), {temperature, totalMag, totalAcc, pitch, roll, yaw});
}

void TNDL_xSensData::fillListDesc(TStringList& out) const { appendTexts(out, kXSensDesc); }
void TNDL_xSensData::fillListUnits(TStringList& out) const { appendTexts(out, kXSensUnits); }

void TNDL_xSensData::fillListFormatted(TStringList& out) const {
    TNDL_ListDataArray values;
    fillListData(values);
    constexpr std::size_t kBoardTemp = 10;
    for (std::size_t i = 0; i < values.size(); ++i) out.push_back(formatFixed(values[i], i == kBoardTemp ? 1 : 3));
}

}  // namespace velkor
