#pragma once
// The spectrum records of the NDL stream: the generic gamma-ray spectrum and the three
// spectrometer kinds that NDL files carry (underwater Ordane, airborne SkyTEM, the maker's own).

#include <vector>

#include "import/ndl_record_table.h"

namespace velkor {

using TRawSpectrum = std::vector<float>;

class TNDL_spectrumBase : public NdlTableRecord<TNDL_spectrumBase, TNDL_Base> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("23D6EE4F-35FF-42D2-B376-B8417DB90CCA");
    // A data block of exactly this size is the older fixed layout of 512 whole-number channels.
    static constexpr std::size_t kOldBlockBytes = 2184;

    TNDL_spectrumBase();

    // The older fixed block, or the fields of the table; the total follows.
    void loadFromBase(TNDL_Base& source) override;
    // Records of different channel counts give the time stamp alone.
    void average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const override;

    // Sums all channels (each step in double precision, rounded to Single) into totalCounts.
    float getTotalCounts() const;
    // totalCounts per second of live time; 0 when the live time is not above 0.
    float getCountRate() const;
    // Counts in a channel after the first and a live time above 0.
    bool isValid() const;
    void fillWithDummyData(double wallclock, float realTime, float liveTime, float cosmics, TRawSpectrum spectrum);
    // Times, cosmics, total and every channel to 0; the channel count stays.
    void empty();

    double wallClock = 0;
    float realTime = 0;
    float liveTime = 0;
    float cosmics = 0;
    TRawSpectrum spectrum;

    int resolution() const { return static_cast<int>(spectrum.size()); }
    void setResolution(int channels) { spectrum.resize(channels > 0 ? static_cast<std::size_t>(channels) : 0); }
    // The channel total of the last load or change; after the older fixed block its stored total.
    float totalCounts() const { return totalCounts_; }

    using R = TNDL_spectrumBase;
    static constexpr int kHighestVersion = 1;
    static constexpr const char* kClassWord = "spectrumBase";
    // The channels after their count.
    using Fields = NdlFields<NdlField<&R::wallClock>, NdlField<&R::realTime>, NdlField<&R::liveTime>,
                             NdlField<&R::cosmics>, NdlField<&R::spectrum>>;
    static double totalCountsValue(const R& r) { return r.totalCounts_; }
    static double countRateValue(const R& r) { return r.getCountRate(); }
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::wallClock>("Wall_clock", "", ndlFixed(8)),
        C::of<&R::realTime>("Real_time", "s", ndlFixed(3)),
        C::of<&R::liveTime>("Live_time", "s", ndlFixed(3)),
        C::of<&R::cosmics>("Cosmics", "-", ndlFixed(3)),
        NdlColumn<R>{"Total_counts", "-", &totalCountsValue, ndlFixed(1)},
        NdlColumn<R>{"Count_rate", "1/s", &countRateValue, ndlFixed(1)},
    };

protected:
    using Table::Table;

private:
    void readOldBlock(ByteReader& block);
    mutable float totalCounts_ = 0;
};

class TNDL_spectrumOrdane : public NdlTableRecord<TNDL_spectrumOrdane, TNDL_spectrumBase> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("456CABB1-9FDC-43A1-BC98-2CEF1DD11DDA");
    TNDL_spectrumOrdane();

    // The spectrum test, a sensor voltage above 10 and a temperature above 100.
    bool isValid() const;

    float voltage = 0, depth = 0, sound = 0, tension = 0, cableLength = 0, temperature = 0;

    using R = TNDL_spectrumOrdane;
    static constexpr int kHighestVersion = -1;  // the spectrum part checks
    static constexpr const char* kClassWord = "";
    using Fields = NdlFields<NdlField<&R::voltage>, NdlField<&R::depth>, NdlField<&R::sound>, NdlField<&R::tension>,
                             NdlField<&R::cableLength>, NdlField<&R::temperature>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::voltage>("Sensor_V", nullptr, ndlFixed(1)),
        C::of<&R::depth>("Depth", nullptr, ndlFixed(2)),
        C::of<&R::sound>("Sound", nullptr, ndlFixed(2)),
        C::of<&R::tension>("Tension", nullptr, ndlFixed(1)),
        C::of<&R::cableLength>("Cable_length", nullptr, ndlFixed(2)),
        C::of<&R::temperature>("Temperature", nullptr, ndlFixed(1)),
    };
};

class TNDL_spectrumSkytem : public NdlTableRecord<TNDL_spectrumSkytem, TNDL_spectrumBase> {
public:
    static constexpr TGUID kClassId = TGUID::fromString("44905E0A-294E-404D-AF77-B887E7DBBA5D");
    TNDL_spectrumSkytem();

    double fID = 0;
    std::int32_t line = 0;
    double flight = 0, dateTime = 0;
    std::int32_t date = 0;
    double time = 0;
    float angleX = 0, angleY = 0, height = 0, dTM = 0;
    double lon = 0, lat = 0, e = 0, n = 0;
    float alt = 0, gdSpeed = 0, baroV = 0, baromBar = 0, tempV = 0, tempC = 0, tempExtV = 0, tempExtC = 0;

    using R = TNDL_spectrumSkytem;
    static constexpr int kHighestVersion = -1;  // the spectrum part checks
    static constexpr const char* kClassWord = "";
    // The line and the date are not synchronised.
    using Fields = NdlFields<NdlField<&R::fID>, NdlField<&R::line, NdlAverage::Leave>, NdlField<&R::flight>,
                             NdlField<&R::dateTime>, NdlField<&R::date, NdlAverage::Leave>, NdlField<&R::time>,
                             NdlField<&R::angleX>, NdlField<&R::angleY>, NdlField<&R::height>, NdlField<&R::dTM>,
                             NdlField<&R::lon>, NdlField<&R::lat>, NdlField<&R::e>, NdlField<&R::n>, NdlField<&R::alt>,
                             NdlField<&R::gdSpeed>, NdlField<&R::baroV>, NdlField<&R::baromBar>, NdlField<&R::tempV>,
                             NdlField<&R::tempC>, NdlField<&R::tempExtV>, NdlField<&R::tempExtC>>;
    using C = NdlColumnsOf<R>;
    static constexpr std::array kColumns = {
        C::of<&R::fID>("Fiducial", nullptr),
        C::of<&R::line>("Line_No", nullptr),
        C::of<&R::flight>("Flight_No", nullptr),
        C::of<&R::dateTime>("Date&Time", nullptr),
        C::of<&R::date>("GPS_Date", nullptr),
        C::of<&R::time>("GPS_Time", nullptr),
        C::of<&R::angleX>("Angle_X", nullptr),
        C::of<&R::angleY>("Angle_Y", nullptr),
        C::of<&R::height>("Height", nullptr),
        C::of<&R::dTM>("DTM", nullptr),
        C::of<&R::lon>("Lon", nullptr, ndlFixed(7)),
        C::of<&R::lat>("Lat", nullptr, ndlFixed(7)),
        C::of<&R::e>("E_metric", nullptr),
        C::of<&R::n>("N_metric", nullptr),
        C::of<&R::alt>("Alt", nullptr),
        C::of<&R::gdSpeed>("GdSpeed", nullptr),
        C::of<&R::baroV>("Baro_V", nullptr),
        C::of<&R::baromBar>("Baro_mBar", nullptr),
        C::of<&R::tempV>("Temp_V", nullptr),
        C::of<&R::tempC>("Temp_C", nullptr),
        C::of<&R::tempExtV>("Ext_Temp_V", nullptr),
        C::of<&R::tempExtC>("Ext_Temp_C", nullptr),
    };
};

class TNDL_spectrumNorrik : public TNDL_spectrumBase {
public:
    static constexpr TGUID kClassId = TGUID::fromString("3B321F35-CF37-41D0-AEE5-57B12684D8E6");
    TNDL_spectrumNorrik();
    std::unique_ptr<TNDL_Base> clone() const override;
    std::unique_ptr<TNDL_Base> getAverageRecord(const TNDL_Base& theOther, double averageTime) const override;
};

}  // namespace velkor
