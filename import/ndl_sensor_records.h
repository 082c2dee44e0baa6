#pragma once
// The environmental and motion sensor records of the NDL stream: the fieldcube environment
// box, the qMCA ADC readout with its calibration, water pressure, audio level, winch cable,
// laser altimeter and two inertial measurement units. Each has a fixed layout after the header.

#include <array>
#include <string>

#include "import/ndl_record.h"

namespace velkor {

class TNDL_fieldcube : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("96D8B211-2CB9-4717-A5E8-364ECD21BCEE");
    TNDL_fieldcube();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    double pressureV = 0, pressure = 0, temperatureV = 0, temperature = 0, humidityV = 0, humidity = 0;
};

class TNDL_adcQmca : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("C9D109ED-EEB3-4C87-BF5C-8E73B96C33B3");
    // The sensor choice from "adcQMCA.ini" beside the program ([QMCA_ADC] hasMPX4100A), read
    // once per process.
    TNDL_adcQmca();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    // Pressure (mbar), temperature (degrees C) and humidity (%) from the three voltages.
    void Calibrate();

    // [QMCA_ADC] hasMPX4100A of the settings file: 0 is false; any other number, and a
    // missing file, section, key or number, true.
    static bool readHasMPX4100A(const std::string& iniFileName);

    double wallClock = 0;
    float voltage1 = 0, voltage2 = 0, voltage3 = 0;
    double pressure = 0, temperature = 0, humidity = 0;
    bool hasMPX4100A = true;
};

// The water-pressure and audio records share one layout: a time and two Singles.
class TNDL_pressure : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("99516DE8-B443-41BC-93F4-0C61489E0B1A");
    TNDL_pressure();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    double internalTimestamp = 0;
    float pressure1 = 0, pressure2 = 0;
};

class TNDL_audio : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("4A7B4455-8696-43A5-BE7E-3F1B000FAC7B");
    TNDL_audio();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    double internalTimestamp = 0;
    float audioRaw = 0, audioEnvelope = 0;
};

class TNDL_Winch : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("E5607630-954F-40F7-8C76-6F3AF78119DA");
    TNDL_Winch();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    float cableLength = 0, cableTension = 0;
};

class TNDL_Altimeter : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("72A948DA-E74D-4883-8D86-523A67503644");
    TNDL_Altimeter();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    double AltHeight_m = 0, AltHeight_ft = 0;
};

class TNDL_IMUData : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("FC428A75-02A0-4365-9FB5-1D5746EAB2FE");
    TNDL_IMUData();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    std::int64_t wallClock = 0;
    // accelerationX..Z, angularVelocityX..Z, magneticFluxDensityX..Z, temperature
    std::array<float, 10> values{};
};

class TNDL_xSensData : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("F7717DFC-15C7-421E-B85D-A1B5BB6EFF5A");
    TNDL_xSensData();
    std::unique_ptr<TNDL_Base> clone() const override;
    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;

    float getAcceleration(std::uint8_t i) const { return accelerations.at(i); }
    float getMagnetic(std::uint8_t i) const { return magnetic.at(i); }
    float getQuaternion(std::uint8_t i) const { return quaternions.at(i); }
    void setAcceleration(std::uint8_t i, float v) { accelerations.at(i) = v; }
    void setMagnetic(std::uint8_t i, float v) { magnetic.at(i) = v; }
    void setQuaternion(std::uint8_t i, float v) { quaternions.at(i) = v; }
    // Roll, pitch and yaw in whole degrees from the quaternion (q0 the scalar part).
    void calculateEulerAngles();

    double internalTimestamp = 0;
    std::array<float, 3> accelerations{};
    std::array<float, 3> magnetic{};
    std::array<float, 4> quaternions{};
    float temperature = 0;
    float totalMag = 0, totalAcc = 0, pitch = 0, roll = 0, yaw = 0;
};

}  // namespace velkor
