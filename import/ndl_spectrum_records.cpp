#include "import/ndl_spectrum_records.h"

#include <algorithm>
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

float TNDL_spectrumBase::getTotalCounts() const {
    float sum = 0;
    for (float c : spectrum) sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(c));
    totalCounts_ = sum;
    return sum;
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
