/*
 * Describes sensor readings to NdlTableRecord, which does the loading, writing, sizing, averaging
 * and listing from each class's Fields and kColumns. The order in Fields is the byte order in the
 * file, so moving an entry changes the format, while kColumns affects the lists alone.
 * TNDL_adcQmca and TNDL_xSensData also hold values that are derived after a load and are not
 * stored. Code that changes members by hand must bring the derived values, and then the lists, up
 * to date itself.
 */
#pragma once
// The environmental and motion sensor records of the NDL stream: the fieldcube environment
// box, the qMCA ADC readout with its calibration, water pressure, audio level, winch cable,
// laser altimeter and two inertial measurement units. Each has a fixed layout after the header,
// which its field table gives.

#include <array>
#include <string>

#include "import/ndl_record_table.h"

namespace velkor {

class TNDL_fieldcube : public NdlTableRecord<TNDL_fieldcube, TNDL_Base> {
public:
    // Stored records carry this GUID and readNdlRecords picks the class by it; under another
    // value, existing records would no longer load as this class.
    static constexpr TGUID kClassId = TGUID::fromString("96D8B211-2CB9-4717-A5E8-364ECD21BCEE");
    TNDL_fieldcube();

    // The three members ending in V are stored and averaged like the others but have no list
    // column. Nothing here computes one member from another; all six come from the data block, 48
    // bytes in all.
    double pressureV = 0, pressure = 0, temperatureV = 0, temperature = 0, humidityV = 0, humidity = 0;

    using R = TNDL_fieldcube;
    // Checked after the base part is loaded and before the first field is read, so a newer layout
    // is refused rather than misread. Raise it only together with code that reads the new layout.
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "fieldcube";
    using Fields = NdlFields<NdlField<&R::pressureV>, NdlField<&R::pressure>, NdlField<&R::temperatureV>,
                             NdlField<&R::temperature>, NdlField<&R::humidityV>, NdlField<&R::humidity>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::pressure>("P_(kPa)", "kPa", ndlFixed(2)),
        C::of<&R::temperature>("T_(C)", "\u00B0C", ndlFixed(1)),
        C::of<&R::humidity>("H_(%)", "%", ndlFixed(2)),
    };
};

// Stores a time and three voltages, 20 bytes in version 2. Its own loadFromBase is needed because
// version 1 has a different layout, and both it and average end in Calibrate.
class TNDL_adcQmca : public NdlTableRecord<TNDL_adcQmca, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("C9D109ED-EEB3-4C87-BF5C-8E73B96C33B3");
    // The sensor choice from "adcQMCA.ini" beside the program ([QMCA_ADC] hasMPX4100A), read
    // once per process.
    TNDL_adcQmca();
    // A version-1 record carries one channel; the others keep their last values.
    void loadFromBase(TNDL_Base& source) override;
    // Always as version 2.
    void serializeToStream(ByteWriter& w) override;
    // The voltages interpolated, then calibrated.
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;

    // Pressure (mbar), temperature (degrees C) and humidity (%) from the three voltages.
    void Calibrate();

    // [QMCA_ADC] hasMPX4100A of the settings file: 0 is false; any other number, and a
    // missing file, section, key or number, true.
    static bool readHasMPX4100A(const std::string& iniFileName);

    double wallClock = 0;
    float voltage1 = 0, voltage2 = 0, voltage3 = 0;
    // Not in Fields, so they are neither written nor counted in the data size. After a change of
    // the voltages they are out of date until Calibrate runs.
    double pressure = 0, temperature = 0, humidity = 0;
    // The constructor replaces this default with the setting of the process. It is not stored with
    // the record, so the same voltages can give another pressure on a machine with another
    // setting.
    bool hasMPX4100A = true;

    using R = TNDL_adcQmca;
    static constexpr int kHighestVersion = 2;
    static constexpr const char* kClassWord = "adcQmca";
    using Fields =
        NdlFields<NdlField<&R::wallClock>, NdlField<&R::voltage1>, NdlField<&R::voltage2>, NdlField<&R::voltage3>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::pressure>("P_(mBar)", "mBar", ndlFixed(0)),
        C::of<&R::temperature>("T_(C)", "\u00BAC", ndlFixed(0)),
        C::of<&R::humidity>("H_(%)", "%", ndlFixed(0)),
    };
};

// The water-pressure and audio records share one layout: a time and two Singles.
class TNDL_pressure : public NdlTableRecord<TNDL_pressure, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("99516DE8-B443-41BC-93F4-0C61489E0B1A");
    TNDL_pressure();

    // Separate from the record's timeStamp(): it is read from the data block and interpolated like
    // the pressures, and has no column.
    double internalTimestamp = 0;
    float pressure1 = 0, pressure2 = 0;

    using R = TNDL_pressure;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "pressure";
    using Fields = NdlFields<NdlField<&R::internalTimestamp>, NdlField<&R::pressure1>, NdlField<&R::pressure2>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::pressure1>("Pressure_1", "Bar", ndlFixed(3)),
        C::of<&R::pressure2>("Pressure_2", "Bar", ndlFixed(3)),
    };
};

class TNDL_audio : public NdlTableRecord<TNDL_audio, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("4A7B4455-8696-43A5-BE7E-3F1B000FAC7B");
    TNDL_audio();

    double internalTimestamp = 0;
    float audioRaw = 0, audioEnvelope = 0;

    using R = TNDL_audio;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "audio";
    using Fields = NdlFields<NdlField<&R::internalTimestamp>, NdlField<&R::audioRaw>, NdlField<&R::audioEnvelope>>;
    using C = NdlColumnsOf<R>;
    // The columns run in the opposite order to Fields: the envelope is listed first, though the
    // raw value comes first in the data block. Values, descriptions and units all follow this
    // order.
    static constexpr std::array kColumns = {
        C::of<&R::audioEnvelope>("ENv_Sound", "V", ndlFixed(2)),
        C::of<&R::audioRaw>("Raw_Sound", "V", ndlFixed(2)),
    };
};

class TNDL_Winch : public NdlTableRecord<TNDL_Winch, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("E5607630-954F-40F7-8C76-6F3AF78119DA");
    TNDL_Winch();

    // The whole data block, 8 bytes. Unlike the pressure and audio records it has no time of its
    // own, only the timeStamp() of the base.
    float cableLength = 0, cableTension = 0;

    using R = TNDL_Winch;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "Winch";
    using Fields = NdlFields<NdlField<&R::cableLength>, NdlField<&R::cableTension>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::cableLength>("Cable_length", "m", ndlFixed(2)),
        C::of<&R::cableTension>("Cable_tension", "N", ndlFixed(1)),
    };
};

class TNDL_Altimeter : public NdlTableRecord<TNDL_Altimeter, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("72A948DA-E74D-4883-8D86-523A67503644");
    TNDL_Altimeter();

    // The same height in two units, both stored. Neither is derived from the other, so code that
    // sets one must set the other too.
    double AltHeight_m = 0, AltHeight_ft = 0;

    using R = TNDL_Altimeter;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "Altimeter";
    using Fields = NdlFields<NdlField<&R::AltHeight_m>, NdlField<&R::AltHeight_ft>>;
    using C = NdlColumnsOf<R>;
    // With no units, this class adds two descriptions and no unit, so an index into the
    // description list does not fit the unit list.
    static constexpr std::array kColumns = {
        C::of<&R::AltHeight_m>("lAlt_(m)", nullptr, ndlFixed(2)),
        C::of<&R::AltHeight_ft>("lAlt_(ft)", nullptr, ndlFixed(2)),
    };
};

class TNDL_IMUData : public NdlTableRecord<TNDL_IMUData, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("FC428A75-02A0-4365-9FB5-1D5746EAB2FE");
    TNDL_IMUData();

    // Being an integer, it is averaged through interpolateInteger and stays a whole number, while
    // the ten values are interpolated one by one in single precision.
    std::int64_t wallClock = 0;
    // accelerationX..Z, angularVelocityX..Z, magneticFluxDensityX..Z, temperature
    std::array<float, 10> values{};

    using R = TNDL_IMUData;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "IMUData";
    using Fields = NdlFields<NdlField<&R::wallClock>, NdlField<&R::values>>;
    using C = NdlColumnsOf<R>;
    // The indexes are tied to the order of the stored array; a change of that order must be made
    // here as well.
    static constexpr std::array kColumns = {
        C::element<&R::values, 0>("Acceleration X", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::values, 1>("Acceleration Y", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::values, 2>("Acceleration Z", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::values, 3>("Angular velocity X", "\u00B0/s", ndlFixed(3)),
        C::element<&R::values, 4>("Angular velocity Y", "\u00B0/s", ndlFixed(3)),
        C::element<&R::values, 5>("Angular velocity Z", "\u00B0/s", ndlFixed(3)),
        C::element<&R::values, 6>("Magnetic flux density X", "mG", ndlFixed(3)),
        C::element<&R::values, 7>("Magnetic flux density Y", "mG", ndlFixed(3)),
        C::element<&R::values, 8>("Magnetic flux density Z", "mG", ndlFixed(3)),
        C::element<&R::values, 9>("Temperature", "\u00B0C", ndlFixed(1)),
    };
};

// Stores 52 bytes: a time, two vectors, a quaternion and a temperature. Its loadFromBase uses
// loadFields rather than Table's loadFromBase, so that the lists are filled once, after the totals
// and angles are known.
class TNDL_xSensData : public NdlTableRecord<TNDL_xSensData, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("F7717DFC-15C7-421E-B85D-A1B5BB6EFF5A");
    TNDL_xSensData();
    // The totals and the angles follow the fields read.
    void loadFromBase(TNDL_Base& source) override;

    // The at() calls throw std::out_of_range for an index past the end: above 2 for the two
    // vectors, above 3 for the quaternion.
    float getAcceleration(std::uint8_t i) const { return accelerations.at(i); }
    float getMagnetic(std::uint8_t i) const { return magnetic.at(i); }
    float getQuaternion(std::uint8_t i) const { return quaternions.at(i); }
    // totalAcc keeps its old value after this call, as totalMag does after setMagnetic; both are
    // worked out in loadFromBase only.
    void setAcceleration(std::uint8_t i, float v) { accelerations.at(i) = v; }
    void setMagnetic(std::uint8_t i, float v) { magnetic.at(i) = v; }
    // The angles stay as they were until calculateEulerAngles is called, and that in turn leaves
    // the lists to refreshLists. Set all four parts first, since the formulas expect a quaternion
    // of length 1.
    void setQuaternion(std::uint8_t i, float v) { quaternions.at(i) = v; }
    // Roll, pitch and yaw in whole degrees from the quaternion (q0 the scalar part).
    void calculateEulerAngles();

    double internalTimestamp = 0;
    std::array<float, 3> accelerations{};
    std::array<float, 3> magnetic{};
    std::array<float, 4> quaternions{};
    float temperature = 0;
    // Derived from the stored fields and absent from Fields, so they are not written to the
    // stream.
    float totalMag = 0, totalAcc = 0, pitch = 0, roll = 0, yaw = 0;

    using R = TNDL_xSensData;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "IMUData";
    using Fields = NdlFields<NdlField<&R::internalTimestamp>, NdlField<&R::accelerations>, NdlField<&R::magnetic>,
                             NdlField<&R::quaternions>, NdlField<&R::temperature>>;
    using C = NdlColumnsOf<R>;
    // The last five columns show derived members, so a refreshLists before those are set would
    // list old values. Quat_1 is element 0, the scalar part.
    static constexpr std::array kColumns = {
        C::element<&R::accelerations, 0>("Acc_X", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::accelerations, 1>("Acc_Y", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::accelerations, 2>("Acc_Z", "m/s\u00B2", ndlFixed(3)),
        C::element<&R::magnetic, 0>("Mag_X", "mG", ndlFixed(3)),
        C::element<&R::magnetic, 1>("Mag_Y", "mG", ndlFixed(3)),
        C::element<&R::magnetic, 2>("Mag_Z", "mG", ndlFixed(3)),
        C::element<&R::quaternions, 0>("Quat_1", "-", ndlFixed(3)),
        C::element<&R::quaternions, 1>("Quat_2", "-", ndlFixed(3)),
        C::element<&R::quaternions, 2>("Quat_3", "-", ndlFixed(3)),
        C::element<&R::quaternions, 3>("Quat_4", "-", ndlFixed(3)),
        C::of<&R::temperature>("Board_Temp", "\u00B0C", ndlFixed(1)),
        C::of<&R::totalMag>("Total_Mag", "mG", ndlFixed(3)),
        C::of<&R::totalAcc>("Total_Acc", "m/s", ndlFixed(3)),
        C::of<&R::pitch>("Pitch", "deg", ndlFixed(3)),
        C::of<&R::roll>("Roll", "deg", ndlFixed(3)),
        C::of<&R::yaw>("Yaw", "deg", ndlFixed(3)),
    };
};

}  // namespace velkor
