/*
 * Builds a survey's bytes in memory: each record is serialized as soon as it is made and kept
 * beside its time, so records of different classes can be sorted as one list. The sensor info
 * comes first, then one interval per spectrum, and the list is sorted, partly disordered again and
 * joined. The intervals draw their jitter from one seeded generator, so the order of the calls
 * decides which record gets which shift.
 */
#include "tests/import/support/ndl_stream_generator.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/byte_stream.h"
#include "import/ndl_info_records.h"
#include "import/ndl_position_records.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"

namespace velkor::test {

namespace {

// Record times count in days, so a second is 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

struct Timed {
    double time;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> bytesOf(TNDL_Base& record) {
    ByteWriter w;
    record.serializeToStream(w);
    return w.take();
}

class Survey {
public:
    explicit Survey(const NdlSurveyShape& survey) : shape_(survey), rng_(survey.seed) {}

    std::vector<std::uint8_t> make() {
        TNDL_sensorInfo info;
        info.serialNumber = shape_.serialNumber;
        // A second before the start keeps this record first after the sort, even when jitter moves
        // a reading slightly before the start.
        info.setTimeStamp(shape_.startTime - kSecond);
        records_.push_back({info.timeStamp(), bytesOf(info)});
        for (int s = 0; s < shape_.spectra; ++s) addInterval(s);
        std::stable_sort(records_.begin(), records_.end(),
                         [](const Timed& a, const Timed& b) { return a.time < b.time; });
        // Starts at index 2, so the sensor info stays in front; with 7 the pairs are 2 and 3, 9
        // and 10, 16 and 17.
        if (shape_.swapEvery > 0)
            for (std::size_t i = 2; i + 1 < records_.size(); i += static_cast<std::size_t>(shape_.swapEvery))
                std::swap(records_[i], records_[i + 1]);
        std::vector<std::uint8_t> out;
        for (const Timed& t : records_) out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        return out;
    }

private:
    double jittered(double t) {
        std::uniform_real_distribution<double> d(-shape_.jitterSeconds, shape_.jitterSeconds);
        return t + d(rng_) * kSecond;
    }

    void addInterval(int s) {
        const double t0 = shape_.startTime + s * shape_.spectrumSeconds * kSecond;
        addSpectrum(s, t0 + shape_.spectrumSeconds * kSecond);
        // With gapEvery 10, spectra 10 to 12 and 20 to 22 have no fixes; the last condition spares
        // spectra 0 to 2.
        const bool gap = shape_.gapEvery > 0 && s % shape_.gapEvery < 3 && s >= shape_.gapEvery;
        // Fixes sit in the middle of equal slots: two in one second fall at 0.25 s and 0.75 s
        // before jitter.
        for (int g = 0; g < shape_.gpsPerSpectrum && !gap; ++g)
            addGps(jittered(t0 + (g + 0.5) * shape_.spectrumSeconds / shape_.gpsPerSpectrum * kSecond));
        for (int k = 0; k < shape_.sensorsPerSpectrum; ++k)
            addSensor(k, jittered(t0 + (k + 0.5) * shape_.spectrumSeconds / shape_.sensorsPerSpectrum * kSecond));
    }

    void addSpectrum(int s, double t) {
        TNDL_spectrumNorrik spectrum;
        spectrum.setResolution(shape_.channels);
        // With invalidEvery 5 these are spectra 4, 9 and 14; they keep their real time but have a
        // live time of 0.
        const bool invalid = shape_.invalidEvery > 0 && s % shape_.invalidEvery == shape_.invalidEvery - 1;
        for (int c = 0; c < shape_.channels && !invalid; ++c)
            spectrum.spectrum[static_cast<std::size_t>(c)] =
                static_cast<float>(std::floor(1000.0 * std::exp(-c / 80.0)) + (c + s) % 5);
        spectrum.liveTime = invalid ? 0.0f : static_cast<float>(shape_.spectrumSeconds * 0.98);
        spectrum.realTime = static_cast<float>(shape_.spectrumSeconds);
        spectrum.wallClock = t;
        spectrum.setTimeStamp(t);
        records_.push_back({t, bytesOf(spectrum)});
    }

    void addGps(double t) {
        TNDL_positionGPS gps;
        gps.lat = 52.1 + (t - shape_.startTime) * 10.0;
        gps.lon = 5.3 + (t - shape_.startTime) * 5.0;
        gps.alt = 120.0 + std::sin(t * 1000.0);
        gps.fixTime = t;
        gps.quality = 1;
        gps.setTimeStamp(t);
        records_.push_back({t, bytesOf(gps)});
    }

    void addSensor(int k, double t) {
        // k restarts with each spectrum, so an odd number of sensors gives one more altimeter
        // reading than pressure readings.
        if (k % 2 == 0) {
            TNDL_Altimeter alt;
            alt.AltHeight_m = 80.0 + 20.0 * std::sin(t * 500.0);
            alt.AltHeight_ft = alt.AltHeight_m / 0.3048;
            alt.setTimeStamp(t);
            records_.push_back({t, bytesOf(alt)});
        } else {
            TNDL_pressure p;
            p.internalTimestamp = t;
            p.pressure1 = static_cast<float>(1013.0 + std::cos(t * 700.0));
            p.pressure2 = p.pressure1 - 1.0f;
            p.setTimeStamp(t);
            records_.push_back({t, bytesOf(p)});
        }
    }

    // Held by reference, so the shape must outlive this object.
    const NdlSurveyShape& shape_;
    std::mt19937 rng_;
    std::vector<Timed> records_;
};

}  // namespace

std::vector<std::uint8_t> generateNdlSurvey(const NdlSurveyShape& survey) { return Survey(survey).make(); }

}  // namespace velkor::test
