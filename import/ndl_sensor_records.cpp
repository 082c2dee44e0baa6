/*
 * Gives each sensor record its identity and adds the steps that the field tables cannot express.
 * The ADC record turns voltages into physical values, and the xSens record turns vectors and a
 * quaternion into totals and angles, both once the stored fields are in place. The lists are
 * refreshed after that, because they hold copies of the column values.
 */
#include "import/ndl_sensor_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/environment.h"
#include "base/ini_file.h"

namespace velkor {

namespace {

bool processHasMPX4100A() {
    static const bool value = TNDL_adcQmca::readHasMPX4100A(findProgramFile("adcQMCA.ini"));
    return value;
}

// An angle from the single-precision arc functions in whole degrees.
float wholeDegrees(float radians) {
    return static_cast<float>(roundToWhole(static_cast<double>(radians) * (180.0 / std::numbers::pi)));
}

}  // namespace

TNDL_fieldcube::TNDL_fieldcube() : Table(Identity{kClassId, 1, "PTH", "Norrik PTH data"}) { finishConstruction(); }

// ---- TNDL_adcQmca ----

TNDL_adcQmca::TNDL_adcQmca()
    : Table(Identity{kClassId, 2, "PTH", "Norrik qMCA ADC readout"}), hasMPX4100A(processHasMPX4100A()) {
    finishConstruction();
}

bool TNDL_adcQmca::readHasMPX4100A(const std::string& iniFileName) {
    TIniFile ini(iniFileName);
    return ini.ReadInteger("QMCA_ADC", "hasMPX4100A", 1) != 0;
}

// Goes to TNDL_Base directly, since Table's loadFromBase would read the version-2 fields whatever
// the object version is.
void TNDL_adcQmca::loadFromBase(TNDL_Base& source) {
    TNDL_Base::loadFromBase(source);
    requireObjectVersion(kHighestVersion, kClassWord);
    ByteReader& b = source.dataBlock();
    if (ObjectVersion() >= 2) {
        Fields::read(*this, b);
    } else {
        // One channel per version-1 record; the other voltages carry their last values forward.
        wallClock = b.readF64();
        const std::uint8_t channel = b.readU8();
        // The null entry lets the channel numbers 1 to 3 serve as the index. Any other number
        // reads no voltage and leaves all three as they were.
        float* const target[] = {nullptr, &voltage1, &voltage2, &voltage3};
        if (channel >= 1 && channel <= 3) *target[channel] = b.readF32();
    }
    Calibrate();
}

void TNDL_adcQmca::serializeToStream(ByteWriter& w) {
    // Set before the write, so that a record loaded from version 1 does not go out under its old
    // number with the four version-2 fields.
    setObjectVersion(2);
    Table::serializeToStream(w);
}

void TNDL_adcQmca::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    Table::average(theOther, averageTime, Target);
    // Table::average has interpolated the voltages but not the values derived from them, so these
    // are worked out here with the target's own sensor choice.
    static_cast<TNDL_adcQmca&>(Target).Calibrate();
}

void TNDL_adcQmca::Calibrate() {
    const double v1 = voltage1, v2 = voltage2, v3 = voltage3;
    // With v1 = 4.5 the first formula gives (0.9 + 0.1518) / 0.001059 = 993.2, the second (0.9 +
    // 0.095) / 0.0009 = 1105.6.
    pressure = hasMPX4100A ? (v1 / 5.0 + 0.1518) / 0.001059 : (v1 / 5.0 + 0.095) / 0.0009;
    // 2.7315 V stands for 0 degrees and each 0.01 V adds one: 2.9315 gives 20.
    temperature = (v2 - 2.7315) * 100.0;
    humidity = (v3 - 0.958) / 0.03068;
    refreshLists();
}

// ---- the fixed layouts ----

TNDL_pressure::TNDL_pressure() : Table(Identity{kClassId, 1, "P_H2O", "Pressure"}) { finishConstruction(); }
TNDL_audio::TNDL_audio() : Table(Identity{kClassId, 1, "AUDIO", "Audio"}) { finishConstruction(); }
TNDL_Winch::TNDL_Winch() : Table(Identity{kClassId, 1, "Whinch", "Pulley and winch data"}) { finishConstruction(); }
TNDL_Altimeter::TNDL_Altimeter() : Table(Identity{kClassId, 1, "LSR", "LaserAltimeter H (m/ft)"}) {
    finishConstruction();
}
TNDL_IMUData::TNDL_IMUData() : Table(Identity{kClassId, 1, "Base", "Inertial Measurement Unit"}) {
    finishConstruction();
}

// ---- TNDL_xSensData ----

TNDL_xSensData::TNDL_xSensData() : Table(Identity{kClassId, 1, "xSENS_IMU", "Inertial Measurement Unit"}) {
    finishConstruction();
}

void TNDL_xSensData::loadFromBase(TNDL_Base& source) {
    loadFields(source);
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
    // Rounding can push the sine just past 1, where asin would return NaN; 1.0000001 becomes 1 and
    // gives 90 degrees.
    const double s = std::clamp(2 * (q0 * q2 - q3 * q1), -1.0, 1.0);
    pitch = wholeDegrees(std::asin(single(s)));
    // For q0 = q3 = 0.7071 and q1 = q2 = 0 the arguments are about 1 and 0, so yaw is 90.
    yaw = wholeDegrees(std::atan2(single(2 * (q0 * q3 + q1 * q2)), single(1 - 2 * (q2sq + q3 * q3))));
}

}  // namespace velkor
