#pragma once
// The position records of the NDL stream: metric X, Y, Z in a named grid, the GPS fix that
// they are computed from (UTM on every load, RD on request) and the echo sounder's fix with
// its water depth.

#include <string>

#include "import/ndl_record.h"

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

class TNDL_positionBase : public TNDL_Base {
public:
    static constexpr TGUID kClassId = TGUID::fromString("28929E0B-E99B-4287-AF21-8CA680116046");
    TNDL_positionBase();
    std::unique_ptr<TNDL_Base> clone() const override;

    void loadFromBase(TNDL_Base& source) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListUnits(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;
    // 9: the generic position is metric already.
    virtual bool translateToMetric();

    // Runs slot 9 and, when it succeeds, adds the offsets.
    bool translateToMetric(double offsetX, double offsetY, double offsetZ);

    double X = 0, Y = 0, Z = 0;
    const std::string& metricSystem() const { return metricSystem_; }

protected:
    explicit TNDL_positionBase(const Identity& id) : TNDL_Base(id) {}
    void setMetric(double x, double y, double z, std::string system);

private:
    std::string metricSystem_;
};

class TNDL_positionGPS : public TNDL_positionBase {
public:
    static constexpr TGUID kClassId = TGUID::fromString("6798D342-68F9-4C2C-A185-88BF1F964622");
    static constexpr std::uint32_t kDataBytes = 62;
    TNDL_positionGPS();
    std::unique_ptr<TNDL_Base> clone() const override;

    void loadFromBase(TNDL_Base& source) override;
    void serializeToStream(ByteWriter& w) override;
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
    void calculateDataSize() override;
    void fillListData(TNDL_ListDataArray& out) const override;
    void fillListDesc(TStringList& out) const override;
    void fillListFormatted(TStringList& out) const override;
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

protected:
    explicit TNDL_positionGPS(const Identity& id) : TNDL_positionBase(id) {}
};

class TNDL_positionEchoSounder : public TNDL_positionGPS {
public:
    static constexpr TGUID kClassId = TGUID::fromString("5B784E2F-DE16-4109-B19C-0D7EC4184C98");
    TNDL_positionEchoSounder();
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
    // A water depth of at least 0.
    bool isValid() const override;

    float waterDepth = 0, depthOffset = 0, temperature = 0;
};

}  // namespace velkor
