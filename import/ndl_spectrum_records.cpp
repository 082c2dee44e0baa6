/*
 * Loads, averages, totals and checks gamma-ray spectrum records. A load chooses between an older
 * fixed block and the field table, and averaging blends two records with equally many channels
 * into a target. The channel total is cached: loading, averaging, filling and emptying set it
 * before they call refreshLists, and the count rate divides the cached value without summing
 * again. Code that edits the public channels itself must therefore call getTotalCounts before it
 * reads the total or the rate.
 */
#include "import/ndl_spectrum_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkor {

// ---- TNDL_spectrumBase ----

TNDL_spectrumBase::TNDL_spectrumBase() : Table(Identity{kClassId, 1, "GAM", "Generic gamma-ray spectrum data"}) {
    finishConstruction();
}

void TNDL_spectrumBase::readOldBlock(ByteReader& block) {
    // The parts add up to kOldBlockBytes: 120 bytes skipped, four 4-byte values and 512 channels
    // of 4 bytes, so 120 + 16 + 2048 = 2184. No wall clock is read, and setting it to 0 keeps a
    // reused record from showing the one loaded before.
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
    requireObjectVersion(kHighestVersion, kClassWord);
    ByteReader& block = source.dataBlock();
    // The block's size alone picks the layout. The older block brings its own total, which is kept
    // even if the channels sum to something else; the table has no total, so it is summed here.
    if (block.size() == kOldBlockBytes) {
        readOldBlock(block);
    } else {
        Fields::read(*this, block);
        getTotalCounts();
    }
    refreshLists();
}

void TNDL_spectrumBase::average(const TNDL_Base& theOther, double averageTime, TNDL_Base& Target) const {
    TNDL_Base::average(theOther, averageTime, Target);
    const auto& other = static_cast<const TNDL_spectrumBase&>(theOther);
    auto& target = static_cast<TNDL_spectrumBase&>(Target);
    // The base class has already averaged its part into the target by now; the target's channels
    // and total stay as they were.
    if (other.spectrum.size() != spectrum.size()) return;
    Fields::average(averageWeight(*this, theOther, averageTime), *this, other, target);
    target.getTotalCounts();
    target.refreshLists();
}

namespace {

// The channels' sum, each added in turn and rounded to a float. Channels of whole counts whose
// magnitudes add up to no more than 2^24 (a survey record's spectrum, counted over a second or
// a few) leave every partial sum exact in a float, so that any order of adding gives the same
// bits: those are added as whole numbers, four at a time. Any other spectrum is added in turn.
float channelSum(const TRawSpectrum& channels) {
    constexpr float kMostCounts = 16777216.0f;  // 2^24
    const float* c = channels.data();
    const std::size_t n = channels.size();
    std::int64_t sum = 0, magnitude = 0;
    bool whole = true;
    // Runs of 256 channels: each at most 2^24 in magnitude, so that no lane of a run overflows.
    for (std::size_t from = 0; from < n && whole && magnitude <= std::int64_t{1} << 24; from += 256) {
        // A lane takes at most 256 / 4 = 64 channels of up to 2^24 each, so it reaches 2^30 at
        // most and fits 32 bits.
        const std::size_t to = std::min(n, from + 256);
        std::size_t i = from;
#if defined(__SSE2__)
        const __m128 sign = _mm_set1_ps(-0.0f), most = _mm_set1_ps(kMostCounts);
        __m128i sums = _mm_setzero_si128(), sizes = _mm_setzero_si128();
        __m128 sound = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (; i + 4 <= to; i += 4) {
            const __m128 v = _mm_loadu_ps(c + i);
            const __m128 m = _mm_andnot_ps(sign, v);
            // A value that cannot be converted gives -2^31, which equals only -2^31 itself, and
            // the size test rejects that one.
            const __m128i counts = _mm_cvttps_epi32(v);
            // Whole (a value that is no number or out of range converts to no equal one) and small.
            sound = _mm_and_ps(sound, _mm_and_ps(_mm_cmpeq_ps(_mm_cvtepi32_ps(counts), v), _mm_cmple_ps(m, most)));
            sums = _mm_add_epi32(sums, counts);
            sizes = _mm_add_epi32(sizes, _mm_cvttps_epi32(m));
        }
        whole = _mm_movemask_ps(sound) == 0xF;
        alignas(16) std::int32_t lanes[4], sizeLanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(sizeLanes), sizes);
        for (int k = 0; k < 4; ++k) {
            sum += lanes[k];
            magnitude += sizeLanes[k];
        }
#endif
        for (; i < to && whole; ++i) {
            const float m = std::fabs(c[i]);
            whole = m <= kMostCounts && m == std::floor(m);
            // Leaves before the casts below, which are undefined for a NaN or a value too large
            // for 64 bits.
            if (!whole) break;
            sum += static_cast<std::int64_t>(c[i]);
            magnitude += static_cast<std::int64_t>(m);
        }
    }
    // Past the limit the order of adding matters: 16777216, 1, 1 added in turn stays at 16777216,
    // while the whole-number sum is 16777218. This test also discards the sums of a loop that
    // stopped early.
    if (whole && magnitude <= std::int64_t{1} << 24) return static_cast<float>(sum);
    float inTurn = 0;
    for (float v : channels) inTurn = static_cast<float>(static_cast<double>(inTurn) + static_cast<double>(v));
    return inTurn;
}

}  // namespace

// Although const, this overwrites the mutable total, including one stored by an older block, so
// threads sharing a record must not call it at the same time.
float TNDL_spectrumBase::getTotalCounts() const {
    totalCounts_ = channelSum(spectrum);
    return totalCounts_;
}

float TNDL_spectrumBase::getCountRate() const { return liveTime > 0 ? totalCounts_ / liveTime : 0.0f; }

bool TNDL_spectrumBase::isValid() const {
    // Written as a negation so that a live time that is NaN fails too.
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

TNDL_spectrumOrdane::TNDL_spectrumOrdane() : Table(Identity{kClassId, 1, "ORD", "Norrik underwater gamma-ray data"}) {
    finishConstruction();
}

// Both limits are strict: a voltage of exactly 10 fails.
bool TNDL_spectrumOrdane::isValid() const {
    return TNDL_spectrumBase::isValid() && voltage > 10.0f && temperature > 100.0f;
}

// ---- TNDL_spectrumSkytem ----

TNDL_spectrumSkytem::TNDL_spectrumSkytem() : Table(Identity{kClassId, 1, "SGAM", "SkyTEM specific gamma-ray data"}) {
    finishConstruction();
}

// ---- TNDL_spectrumNorrik ----

TNDL_spectrumNorrik::TNDL_spectrumNorrik()
    : TNDL_spectrumBase(Identity{kClassId, 1, "SPC", "Norrik Gammaray spectrum data"}) {
    finishConstruction();
}

// This class derives from the spectrum record directly, without an NdlTableRecord layer of its
// own, so it makes copies of its own type here.
std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::clone() const { return std::make_unique<TNDL_spectrumNorrik>(*this); }

std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

}  // namespace velkor
