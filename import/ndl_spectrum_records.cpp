#include "import/ndl_spectrum_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkor {

// ---- TNDL_spectrumBase ----

TNDL_spectrumBase::TNDL_spectrumBase() : Table(Identity{kClassId, 1, "GAM", "Generic gamma-ray spectrum data"}) {
    finishConstruction();
}

void TNDL_spectrumBase::readOldBlock(ByteReader& block) {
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
    if (other.spectrum.size() != spectrum.size()) return;
    Fields::average(averageWeight(*this, theOther, averageTime), *this, other, target);
    target.getTotalCounts();
    target.refreshLists();
}

namespace {

// The channels' sum, each added in turn and rounded to a float. Channels of whole counts whose
// magnitudes add up to no more than 2^24 (a survey record's spectrum, counted over a second or
// a few) leave every partial sum exact in a float, so that any order of adding gives the same
// bits: those are added in eight independent lanes.
float channelSum(const TRawSpectrum& channels) {
    constexpr std::size_t kLanes = 8;
    constexpr double kWhole = 4503599627370496.0;  // 2^52: added and taken away, it rounds to a whole number
    double total[kLanes] = {}, magnitude[kLanes] = {};
    bool whole = true;
    auto add = [&](std::size_t k, double c) {
        const double m = std::fabs(c);
        whole &= (m + kWhole) - kWhole == m;
        total[k] += c;
        magnitude[k] += m;
    };
    std::size_t i = 0;
    for (; i + kLanes <= channels.size(); i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) add(k, channels[i + k]);
    for (std::size_t k = 0; i < channels.size(); ++i, ++k) add(k, channels[i]);
    double sum = 0, size = 0;
    for (std::size_t k = 0; k < kLanes; ++k) {
        sum += total[k];
        size += magnitude[k];
    }
    if (whole && size <= 16777216.0) return static_cast<float>(sum);
    float inTurn = 0;
    for (float c : channels) inTurn = static_cast<float>(static_cast<double>(inTurn) + static_cast<double>(c));
    return inTurn;
}

}  // namespace

float TNDL_spectrumBase::getTotalCounts() const {
    totalCounts_ = channelSum(spectrum);
    return totalCounts_;
}

float TNDL_spectrumBase::getCountRate() const { return liveTime > 0 ? totalCounts_ / liveTime : 0.0f; }

bool TNDL_spectrumBase::isValid() const {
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

std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::clone() const { return std::make_unique<TNDL_spectrumNorrik>(*this); }

std::unique_ptr<TNDL_Base> TNDL_spectrumNorrik::getAverageRecord(const TNDL_Base& theOther, double averageTime) const {
    return checkedAverageRecord(*this, theOther, averageTime);
}

}  // namespace velkor
