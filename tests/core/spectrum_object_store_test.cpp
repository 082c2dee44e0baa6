// Test labels: threads
// A list keeps its spectrum objects in its object store: a record costs no allocation of its own,
// the objects never move as the list grows, a slot given back starts again as a zero spectrum,
// and spectra handed to the list stay the objects they were until the list ends them.
#include "core/spectra/spectrum_object_store.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/byte_stream.h"
#include "core/spectra/gamma_spectra.h"

using namespace velkor;

namespace {

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void stamp(TGammaSpectrum& s, double at) {
    s.TimeStamp = at;
    s._liveTime = 2.5f;
    s.A1 = 0.3f;
    s._stabValid = true;
}

bool isZero(const TGammaSpectrum& s) { return s.TimeStamp == 0 && s._liveTime == 0 && s.A1 == 0 && !s._stabValid; }

}  // namespace

TEST(SpectrumObjectStore, ObjectsNeverMoveAndSlotsGivenBackStartAsZero) {
    SpectrumObjectStore store;
    std::vector<TGammaSpectrum*> made;
    // Past the first block and several later ones, without a reservation.
    for (int i = 0; i < 200'000; ++i) {
        TGammaSpectrum* s = store.make();
        ASSERT_TRUE(isZero(*s) && s->getLength() == 0) << i;
        stamp(*s, i);
        made.push_back(s);
    }
    EXPECT_GT(store.blockBytes(), SpectrumObjectStore::kFirstBlockBytes);
    for (int i = 0; i < 200'000; ++i) {
        ASSERT_EQ(made[static_cast<std::size_t>(i)]->TimeStamp, i) << i;
        ASSERT_TRUE(store.holds(made[static_cast<std::size_t>(i)])) << i;
    }
    TGammaSpectrum elsewhere;
    EXPECT_FALSE(store.holds(&elsewhere));

    // A spectrum with channels of its own gives them back when it ends (the leak checker sees it).
    made[5]->_histogram = TMCASpectrum(4096, 1.0f);
    store.destroy(made[5]);
    store.destroy(made[9]);
    TGammaSpectrum* again = store.make();
    TGammaSpectrum* andAgain = store.make();
    EXPECT_TRUE((again == made[9] && andAgain == made[5]) || (again == made[5] && andAgain == made[9]));
    EXPECT_TRUE(isZero(*again) && again->getLength() == 0);
    EXPECT_TRUE(isZero(*andAgain) && andAgain->getLength() == 0);
    made[5] = again;
    made[9] = andAgain;
    for (TGammaSpectrum* s : made) store.destroy(s);

    // A reservation takes one block of the objects it still needs, and no other after it.
    SpectrumObjectStore reserved;
    reserved.reserve(100'000);
    const std::size_t bytes = reserved.blockBytes();
    EXPECT_GE(bytes, 100'000 * SpectrumObjectStore::kSlotBytes);
    EXPECT_LT(bytes, 100'000 * SpectrumObjectStore::kSlotBytes + 4096);
    std::vector<TGammaSpectrum*> taken;
    for (int i = 0; i < 100'000; ++i) taken.push_back(reserved.make());
    EXPECT_EQ(reserved.blockBytes(), bytes);
    for (TGammaSpectrum* s : taken) reserved.destroy(s);
}

// What a list of many spectra takes from the heap beyond its table of entries: nothing per record,
// however the list was made.
TEST(GammaSpectra, ARecordTakesNoAllocationOfItsOwn) {
    constexpr int kRecords = 20'000;
    ByteWriter w;
    {
        TGammaSpectra list;
        list.InitSpectra(16, kRecords);
        w.reserve(kRecords * 100);
        list.serializeToStream(w);
    }
    const std::vector<std::uint8_t> bytes = w.take();
    struct Case {
        const char* how;
        void (*make)(TGammaSpectra&, const std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"made whole", [](TGammaSpectra& l, const std::vector<std::uint8_t>&) { l.InitSpectra(16, kRecords); }},
        {"grown a row at a time",
         [](TGammaSpectra& l, const std::vector<std::uint8_t>&) {
             l.MCAchannels = 16;
             for (int i = 0; i < kRecords; ++i) l.AddSpectrum();
         }},
        {"read",
         [](TGammaSpectra& l, const std::vector<std::uint8_t>& b) {
             ByteReader r(b);
             l.serializeFromStream(r);
         }},
    };
    for (const Case& c : cases) {
        const std::size_t before = heapInUse();
        TGammaSpectra list;
        c.make(list, bytes);
        ASSERT_EQ(list.count(), kRecords) << c.how;
        const std::size_t used = heapInUse() - std::min(before, heapInUse());
        // The entries' table (a pointer each, grown by doubling) and the stores' own bookkeeping.
        EXPECT_LE(used, std::size_t{kRecords} * 2 * sizeof(void*) + 4096) << c.how;
    }
}

TEST(GammaSpectra, SpectraHandedInAndMadeAreEndedWhereTheyCameFrom) {
    TGammaSpectra list;
    TSpectra handed;
    for (int i = 0; i < 3; ++i) {
        handed.push_back(std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(8)));
        stamp(*handed.back(), 100 + i);
    }
    const TGammaSpectrum* second = handed[1].get();
    list.setSpectra(std::move(handed));
    // Spectra the list makes beside them live in its stores.
    list.AddSpectra(3);
    stamp(list.Spectrum(4), 4);
    TGammaSpectrum& inserted = list.insertSpectrum(0);
    stamp(inserted, -1);
    ASSERT_EQ(list.count(), 7);
    EXPECT_EQ(&list.Spectrum(2), second);

    // Removing either kind ends it; a spectrum made after takes a slot given back, zero again.
    list.removeSpectra(0, 2);
    std::vector<std::uint8_t> marks(5, 0);
    marks[2] = marks[3] = 1;
    list.removeMarkedSpectra(marks);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(&list.Spectrum(0), second);
    EXPECT_EQ(list.Spectrum(1).TimeStamp, 102);
    EXPECT_TRUE(isZero(list.Spectrum(2)));
    for (int i = 0; i < 3; ++i) {
        TGammaSpectrum& made = list.insertSpectrum(1);
        EXPECT_TRUE(isZero(made)) << i;
        EXPECT_EQ(made.MCASpectrum(), TMCASpectrum(8, 0.0f)) << i;
    }

    // A list moved over another ends the other's spectra; a shorter count ends the ones after it.
    TGammaSpectra other;
    other.InitSpectra(8, 4);
    other = std::move(list);
    EXPECT_EQ(other.count(), 6);
    EXPECT_EQ(&other.Spectrum(0), second);
    EXPECT_EQ(list.count(), 0);
    other.InitSpectra(8, 2);
    EXPECT_EQ(other.count(), 2);
    EXPECT_EQ(&other.Spectrum(0), second);
}
