#pragma once
// One MCA spectrum of a survey row, and the stand-alone channel functions of the importers.

#include <cstdint>
#include <span>
#include <string>

#include "base/byte_stream.h"
#include "base/date_time.h"
#include "core/spectra/spectrum_types.h"
#include "base/string_list.h"

namespace velkor {

class TGammaSpectrum {
public:
    static constexpr std::int32_t kObjectVersion = 1325;
    // Version, time stamp, live time, A1, valid flag and channel count: the bytes before the channels.
    static constexpr std::size_t kRecordHeaderBytes = 4 + 8 + 4 + 4 + 1 + 4;

    // A spectrum without channels (filled by reading).
    TGammaSpectrum() = default;
    // noOfChannels channels, everything zero.
    static TGammaSpectrum CreateSized(int noOfChannels);
    // 512 channels filled from the values (setData), stamped now, gain -1 and not stabilised.
    static TGammaSpectrum create(std::span<const float> values, float liveTime);

    void setData(TDateTime timestamp, float livetime, std::span<const float> spectrum, float a1, bool stabValid);
    // Copies the values into the channels, as many as this spectrum has; channels beyond a shorter
    // source become 0. The length never changes.
    void setSpectrum(std::span<const float> spectrum);
    // Adds the values to the channels, over the shorter of the two lengths.
    void addSpectrum(std::span<const float> spectrum);
    void addData(TDateTime timestamp, float livetime, std::span<const float> spectrum);
    // Adds the other's live time and channels; time stamp, A1 and valid flag stay.
    void add(const TGammaSpectrum& gammaSpectrum);
    // Copies time stamp, live time, A1, valid flag and the channel values over this spectrum's length.
    void copyFrom(const TGammaSpectrum& gammaSpectrum);
    // Time stamp, live time, valid flag and channels to 0; A1 stays.
    void clear();
    void clearData() { clear(); }
    void setStabilization(float a1, bool valid);
    // Counts per second; a spectrum with live time 0 is left as it is.
    void normalize();

    // Total counts of channels lld .. uld (clamped to the spectrum), Single accumulation, never negative.
    float getTC(int lld, int uld) const;
    int getLength() const { return static_cast<int>(_histogram.size()); }
    TMCASpectrum& MCASpectrum() { return _histogram; }
    const TMCASpectrum& MCASpectrum() const { return _histogram; }
    // 0 for a spectrum without channels.
    float getLastChannelContent() const;

    TStringList getDataAsStrings() const;
    std::string getSpectrumAsCSV() const;

    void serializeToStream(ByteWriter& stream) const;
    // The record's bytes before the channels (kRecordHeaderBytes of them).
    void serializeHeaderToStream(ByteWriter& stream) const;
    // Replaces the whole spectrum by the record; on failure the spectrum is unchanged.
    void serializeFromStream(ByteReader& stream);
    // The record as a new spectrum with channels of its own.
    static TGammaSpectrum readRecord(ByteReader& stream);
    // The record's header into s (time stamp, live time, A1, valid flag); answers its channel
    // count, checked against what the stream holds. The stream is left before the channels.
    static std::size_t readRecordHeader(ByteReader& stream, TGammaSpectrum& s);
    std::size_t recordBytes() const { return kRecordHeaderBytes + _histogram.size() * sizeof(float); }

    // Channels of its own, or a view of its list's store (TGammaSpectra). First, so that the flag
    // after it takes the rest of its last word: a list holds one spectrum per survey record, and
    // each takes 32 bytes.
    [[no_unique_address]] TMCASpectrum _histogram;
    bool _stabValid = false;
    float _liveTime = 0;
    float A1 = 0;  // -1 from importers until a stabilisation has run
    TDateTime TimeStamp = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(TGammaSpectrum) == 32, "a list's spectrum objects take 32 bytes each");

// Spreads a 256-channel spectrum over 512 channels (missing input values count as 0).
void expand256to512(std::span<const float> values, TMCASpectrum& spectrum);
// Redistributes source over the channel count target already has, each target channel taking the
// overlap-weighted share of the source channels under it.
void rebinSpectrum(std::span<const float> source, TMCASpectrum& target);
// Triangular-weighted moving average over width / 2 elements each side; width below 2 changes nothing.
TEnergySpectrum smoothEnergySpectrum(const TEnergySpectrum& spectrum, int width);

}  // namespace velkor
