#pragma once
// The position records of the NDL stream: metric X, Y, Z in a named grid, the GPS fix that
// they are computed from (UTM on every load, RD on request) and the echo sounder's fix with
// its water depth.

#include <string>

#include "import/ndl_record_table.h"

namespace velkor {

enum TGPSQuality : std::uint8_t {
    gpsqNone = 0,
    gpsqNormal,
    gpsqRTKFloat,
    gpsqRTKFix,
    gpsqDifferential,
    gpsqSBAS,
    gpsqRTKFloatOr3DNetwork,
    gpsqRTK3DNetwork,
    gpsqRTKFloatOr2DNetwork,
    gpsqRTK2DNetwork,
    gpsqOmniStarHPXP,
    gpsqOmnistarVBS,
    gpsqRTK,
    gpsqBeaconDGPS,
};

enum TGPSSystem : std::uint8_t { gpssUnknown = 0, gpssGPS, gpssGlonas, gpssCombined };

enum TMetricSystem { msUTM, msRDC };

class TNDL_positionBase : public NdlTableRecord<TNDL_positionBase, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("28929E0B-E99B-4287-AF21-8CA680116046");
    TNDL_positionBase();

    // X, Y and Z interpolated in one grid; across grids the own coordinates.
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    // 9: the generic position is metric already.
    virtual bool translateToMetric();

    // Runs slot 9 and, when it succeeds, adds the offsets.
    bool translateToMetric(double offsetX, double offsetY, double offsetZ);

    double X = 0, Y = 0, Z = 0;
    const std::string& metricSystem() const { return metricSystem_; }

    // Nothing stored: the coordinates are computed.
    using R = TNDL_positionBase;
    static constexpr int kHighestVersion = -1;
    static constexpr const char* kClassWord = "";
    using Fields = NdlFields<>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::X>("X", "m", ndlFixed(3)),
        C::of<&R::Y>("Y", "m", ndlFixed(3)),
        C::of<&R::Z>("Z", "m", ndlFixed(3)),
    };

protected:
    using Table::Table;
    void setMetric(double x, double y, double z, std::string system);

private:
    std::string metricSystem_;
};

class TNDL_positionGPS : public NdlTableRecord<TNDL_positionGPS, TNDL_positionBase> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("6798D342-68F9-4C2C-A185-88BF1F964622");
    static constexpr std::uint32_t kDataBytes = 62;
    TNDL_positionGPS();

    // The fix in UTM after the fields read.
    void loadFromBase(TNDL_Base& source) override;
    using TNDL_positionBase::translateToMetric;
    // 10: a fix somewhere (latitude, longitude or altitude not 0) at a fix time above 0.
    virtual bool isValid() const;

    bool translateToMetric(TMetricSystem system);
    bool translateToUTM();
    bool translateToRDC();
    static std::string gpsQualityAsString(std::uint8_t quality);
    std::string gpsQualityAsString() const { return gpsQualityAsString(quality); }
    static std::string gpsSystemAsString(std::uint8_t system);
    std::string gpsSystemAsString() const { return gpsSystemAsString(system); }
    static char16_t getUTMLatitudeBand(double latitude);

    double lat = 0, sigmaLat = 0, lon = 0, sigmaLon = 0, alt = 0, sigmaAlt = 0, fixTime = 0;
    std::uint8_t quality = gpsqNone;
    std::uint8_t system = gpssUnknown;
    float dop = 0;

    using R = TNDL_positionGPS;
    static constexpr int kHighestVersion = 2;
    static constexpr const char* kClassWord = "gpsBase";
    using Fields = NdlFields<NdlField<&R::lat>, NdlField<&R::sigmaLat>, NdlField<&R::lon>, NdlField<&R::sigmaLon>,
                             NdlField<&R::alt>, NdlField<&R::sigmaAlt>, NdlField<&R::fixTime>,
                             NdlField<&R::quality, NdlAverage::KeepOwn>, NdlField<&R::system, NdlAverage::KeepOwn>,
                             NdlField<&R::dop>>;
    // The time of day of the fix, the quality and system as words.
    static std::string fixTimeText(const TNDL_positionGPS& r);
    static std::string qualityText(const TNDL_positionGPS& r) { return r.gpsQualityAsString(); }
    static std::string systemText(const TNDL_positionGPS& r) { return r.gpsSystemAsString(); }
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::lat>("Latitude", nullptr, ndlFixed(7)),
        C::of<&R::sigmaLat>("s_Latitude", nullptr, ndlFixed(7)),
        C::of<&R::lon>("Longitude", nullptr, ndlFixed(7)),
        C::of<&R::sigmaLon>("s_Longitude", nullptr, ndlFixed(7)),
        C::of<&R::alt>("Altitude", nullptr, ndlFixed(2)),
        C::of<&R::sigmaAlt>("s_Altitude", nullptr, ndlFixed(2)),
        NdlColumn<R>{"Fix_time", nullptr, &ndlMemberValue<&R::fixTime, R>, kNdlGeneral, &fixTimeText},
        NdlColumn<R>{"GPS_quality", nullptr, &ndlMemberValue<&R::quality, R>, kNdlGeneral, &qualityText},
        NdlColumn<R>{"GPS_system", nullptr, &ndlMemberValue<&R::system, R>, kNdlGeneral, &systemText},
        C::of<&R::dop>("GPS_DOP", nullptr, ndlFixed(3)),
    };

protected:
    using Table::Table;
};

class TNDL_positionEchoSounder : public NdlTableRecord<TNDL_positionEchoSounder, TNDL_positionGPS> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("5B784E2F-DE16-4109-B19C-0D7EC4184C98");
    TNDL_positionEchoSounder();
    // A water depth of at least 0.
    bool isValid() const override;

    float waterDepth = 0, depthOffset = 0, temperature = 0;

    using R = TNDL_positionEchoSounder;
    static constexpr int kHighestVersion = -1;  // the GPS part checks
    static constexpr const char* kClassWord = "";
    using Fields = NdlFields<NdlField<&R::waterDepth>, NdlField<&R::depthOffset>, NdlField<&R::temperature>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::waterDepth>("Water_depth", "m", ndlFixed(2)),
        C::of<&R::depthOffset>("Sensor_offset", "m", ndlFixed(2)),
        C::of<&R::temperature>("Temperature", "\u00B0C", ndlFixed(1)),
    };
};

}  // namespace velkor
