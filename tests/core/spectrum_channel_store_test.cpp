// Test labels: threads
// A list's spectra keep their channels in the list's store: what is stored never moves as the list
// grows, slots of removed spectra are taken again (as zeros), and a spectrum copied or moved out
// of a list has channels of its own that outlive the list.
#include "core/spectra/spectrum_channel_store.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "core/spectra/gamma_spectra.h"

using namespace velkor;

namespace {

// Spectrum i holds i * 1000 + channel.
void number(TGammaSpectra& list, int from) {
    for (int i = from; i < list.count(); ++i) {
        TMCASpectrum& ch = list.Spectrum(i).MCASpectrum();
        for (std::size_t c = 0; c < ch.size(); ++c) ch[c] = static_cast<float>(i * 1000 + static_cast<int>(c));
    }
}

// Whether every page of [p, p + bytes) is resident.
bool resident(const void* p, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) / page * page;
    std::vector<unsigned char> pages((last - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0) return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char v) { return (v & 1) != 0; });
}

bool numbered(const TGammaSpectra& list, int i, int as) {
    const TMCASpectrum& ch = list.Spectrum(i).MCASpectrum();
    for (std::size_t c = 0; c < ch.size(); ++c)
        if (ch[c] != static_cast<float>(as * 1000 + static_cast<int>(c))) return false;
    return true;
}

}  // namespace

TEST(ChannelArray, AViewIsWrittenInPlaceUntilItsLengthChanges) {
    std::vector<float> memory{1, 2, 3};
    TMCASpectrum view = TMCASpectrum::viewOf(memory.data(), memory.size());

    // A copy and a move of a view have values of their own.
    TMCASpectrum copy = view;
    TMCASpectrum moved = std::move(view);
    EXPECT_FALSE(copy.isView());
    EXPECT_FALSE(moved.isView());
    copy[0] = 9;
    moved[1] = 9;
    EXPECT_EQ(memory, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(view.isView()) << "a moved-from view still views";

    // Values of the same length go in place, from a copy, a temporary or a list of values.
    view = TMCASpectrum{4, 5, 6};
    EXPECT_EQ(memory, (std::vector<float>{4, 5, 6}));
    view = std::vector<float>{7, 8, 9};
    view.assign(3, 1.0f);
    view.assign(copy.begin(), copy.end());
    EXPECT_EQ(memory, (std::vector<float>{9, 2, 3}));
    EXPECT_EQ(view.data(), memory.data());
    view.resize(3);
    EXPECT_TRUE(view.isView());

    // Another length gives it values of its own; what it viewed stays.
    view.resize(5);
    EXPECT_FALSE(view.isView());
    EXPECT_EQ(view, (TMCASpectrum{9, 2, 3, 0, 0}));
    view[0] = 42;
    EXPECT_EQ(memory, (std::vector<float>{9, 2, 3}));
    TMCASpectrum other = TMCASpectrum::viewOf(memory.data(), memory.size());
    other = TMCASpectrum{1, 2};
    EXPECT_EQ(memory, (std::vector<float>{9, 2, 3}));
    EXPECT_EQ(other, (TMCASpectrum{1, 2}));
}

// Channels of its own behave as a view's do, through every change of their count.
TEST(ChannelArray, ChannelsOfItsOwnKeepTheirValuesThroughEveryChange) {
    TMCASpectrum own{1, 2, 3};
    const float* at = own.data();
    // The same count is written in place; another one keeps the first values.
    own.assign(3, 7.0f);
    const TMCASpectrum values{4, 5, 6};
    own = values;
    EXPECT_EQ(own.data(), at);
    own.resize(5, 9.0f);
    EXPECT_EQ(own, (TMCASpectrum{4, 5, 6, 9, 9}));
    own.resize(2);
    EXPECT_EQ(own, (TMCASpectrum{4, 5}));
    own.assign(own.begin(), own.end());
    const TMCASpectrum& same = own;
    own = same;
    EXPECT_EQ(own, (TMCASpectrum{4, 5}));

    // A move passes channels of its own on and leaves an empty spectrum that works.
    TMCASpectrum moved = std::move(own);
    EXPECT_EQ(moved, (TMCASpectrum{4, 5}));
    EXPECT_TRUE(own.empty());
    own.resize(2, 1.0f);
    EXPECT_EQ(own, (TMCASpectrum{1, 1}));
    own = std::move(moved);
    EXPECT_EQ(own, (TMCASpectrum{4, 5}));

    // Swapped with a view, each keeps the other's values; the view's memory is left alone.
    std::vector<float> memory{8, 8};
    TMCASpectrum view = TMCASpectrum::viewOf(memory.data(), memory.size());
    view.swap(own);
    EXPECT_EQ(view, (TMCASpectrum{4, 5}));
    EXPECT_EQ(own, (TMCASpectrum{8, 8}));
    own.clear();
    EXPECT_TRUE(own.empty());
    EXPECT_FALSE(own.isView());

    if constexpr (SIZE_MAX > TMCASpectrum::kMaxChannels) {
        EXPECT_THROW(TMCASpectrum(TMCASpectrum::kMaxChannels + 1), std::bad_alloc);
        EXPECT_THROW(own.resize(TMCASpectrum::kMaxChannels + 1), std::bad_alloc);
        EXPECT_TRUE(own.empty()) << "a refused count changes nothing";
    }
}

// A reservation for a known count of slots (a block read from a file) takes their bytes and no
// rest of a block nobody fills.
TEST(SpectrumChannelStore, AReservationTakesTheSlotsItAsksFor) {
    struct Case {
        std::size_t count, channels;
    };
    for (const Case c : {Case{100'000, 1024}, Case{40'000, 256}, Case{17'000, 4096}, Case{1'000, 65536}}) {
        SpectrumChannelStore store;
        store.reserve(c.count, c.channels);
        const std::size_t bytes = c.count * c.channels * sizeof(float);
        // Each block is whole pages.
        const std::size_t blocks = bytes / SpectrumChannelStore::kBlockBytes + 1;
        EXPECT_GE(store.blockBytes(), bytes) << c.count << " x " << c.channels;
        EXPECT_LT(store.blockBytes(), bytes + blocks * 4096) << c.count << " x " << c.channels;
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_NE(store.take(c.channels), nullptr);
        EXPECT_GE(store.blockBytes(), bytes);
        EXPECT_LT(store.blockBytes(), bytes + blocks * 4096) << "no block after the reserved ones";
    }
}

// Faulting in the next slots ahead covers the fresh ones take() hands out next, after a slot given
// back, from the rest of the current block on into the reserved one; a rest too small to be worth
// it is left to its first writes, and the slots stay zero.
TEST(SpectrumChannelStore, PrefaultingTheNextSlotsCoversTheFreshOnesTakenNext) {
    constexpr std::size_t kChannels = 2048;  // 8 KiB slots
    constexpr std::size_t kSlotBytes = kChannels * sizeof(float);
    SpectrumChannelStore store;
    float* given = store.take(kChannels);
    for (int i = 0; i < 9; ++i) store.take(kChannels);
    store.giveBack(TMCASpectrum::viewOf(given, kChannels));
    // The first block (256 KiB) has 22 slots left; the reservation adds one block for the rest.
    store.reserve(2000, kChannels);
    store.prefaultNext(1500, kChannels);
    std::vector<float*> slots;
    for (int i = 0; i < 1800; ++i) slots.push_back(store.take(kChannels));
    EXPECT_EQ(slots[0], given);
    for (std::size_t i = 1; i <= 22; ++i) EXPECT_FALSE(resident(slots[i], kSlotBytes)) << i;
    // qemu-user answers the advice to fault pages in as done and faults nothing in: there the
    // prefault only fails to save time, and nothing shows it.
    if (std::string(VELKOR_TEST_EMULATOR).empty()) {
        for (std::size_t i = 23; i < 1500; ++i) ASSERT_TRUE(resident(slots[i], kSlotBytes)) << i;
    }
    // Past the slots asked for (and past the huge page the last of them ends in) nothing is.
    EXPECT_FALSE(resident(slots[1799], kSlotBytes));
    for (std::size_t i = 1; i < 1800; i += 97)
        EXPECT_TRUE(std::all_of(slots[i], slots[i] + kChannels, [](float v) { return v == 0.0f; })) << i;
}

TEST(SpectrumChannelStore, SlotsNeverMoveAndStartAsZero) {
    SpectrumChannelStore store;
    // Slots of 4 MiB: the store grows over several blocks.
    constexpr std::size_t kChannels = std::size_t{1} << 20;
    std::vector<float*> slots;
    for (int i = 0; i < 40; ++i) {
        float* p = store.take(kChannels);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[kChannels - 1], 0.0f);
        p[0] = static_cast<float>(i);
        p[kChannels - 1] = static_cast<float>(-i);
        slots.push_back(p);
    }
    EXPECT_GT(store.blockBytes(), SpectrumChannelStore::kBlockBytes);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(slots[static_cast<std::size_t>(i)][0], static_cast<float>(i));
        EXPECT_EQ(slots[static_cast<std::size_t>(i)][kChannels - 1], static_cast<float>(-i));
        for (int j = 0; j < i; ++j) {
            // No two slots overlap.
            const float* a = slots[static_cast<std::size_t>(i)];
            const float* b = slots[static_cast<std::size_t>(j)];
            EXPECT_TRUE(a + kChannels <= b || b + kChannels <= a) << i << " " << j;
        }
    }

    // A slot given back is the next one of its length, zero again; other channels are left alone.
    store.giveBack(TMCASpectrum::viewOf(slots[7], kChannels));
    TMCASpectrum own(kChannels, 1.0f);
    store.giveBack(own);
    EXPECT_EQ(store.take(kChannels), slots[7]);
    EXPECT_EQ(slots[7][0], 0.0f);
    EXPECT_NE(store.take(kChannels), own.data());

    // A reservation takes whole blocks once; the slots after it come from them.
    SpectrumChannelStore reserved;
    reserved.reserve(100'000, 1024);
    const std::size_t bytes = reserved.blockBytes();
    EXPECT_GE(bytes, std::size_t{100'000} * 1024 * sizeof(float));
    EXPECT_LE(bytes, std::size_t{100'000} * 1024 * sizeof(float) + SpectrumChannelStore::kBlockBytes);
    for (int i = 0; i < 100'000; ++i) reserved.take(1024);
    EXPECT_EQ(reserved.blockBytes(), bytes);
}

TEST(GammaSpectra, AppendingNeverMovesWhatIsStored) {
    TGammaSpectra list;
    list.InitSpectra(1024, 3);
    number(list, 0);
    std::vector<const float*> at;
    // Grown a row at a time as an import grows it, then in large steps, past several blocks.
    for (int i = 0; i < 2000; ++i) list.AddSpectrum();
    list.AddSpectra(40'000);
    number(list, 3);
    for (int i = 0; i < list.count(); ++i) at.push_back(list.Spectrum(i).MCASpectrum().data());
    list.AddSpectra(20'000);
    for (int i = 0; i < 42'003; ++i) {
        ASSERT_EQ(list.Spectrum(i).MCASpectrum().data(), at[static_cast<std::size_t>(i)]) << i;
        ASSERT_TRUE(numbered(list, i, i)) << i;
    }
    for (int i = 42'003; i < list.count(); ++i)
        ASSERT_EQ(list.Spectrum(i).MCASpectrum(), TMCASpectrum(1024, 0.0f)) << i;
    EXPECT_TRUE(list.Spectrum(0).MCASpectrum().isView());
}

TEST(GammaSpectra, RowsRemovedGiveTheirChannelsToLaterOnes) {
    TGammaSpectra list;
    list.InitSpectra(64, 10);
    number(list, 0);
    const float* third = list.Spectrum(3).MCASpectrum().data();
    list.removeSpectra(3, 1);
    std::vector<std::uint8_t> marks(9, 0);
    marks[0] = 1;
    const float* first = list.Spectrum(0).MCASpectrum().data();
    list.removeMarkedSpectra(marks);
    // The new spectra take the freed slots, as zeros; the others keep their values.
    TGammaSpectrum& inserted = list.insertSpectrum(2);
    list.AddSpectrum();
    EXPECT_EQ(inserted.MCASpectrum().data(), first);
    EXPECT_EQ(list.Spectrum(list.count() - 1).MCASpectrum().data(), third);
    EXPECT_EQ(inserted.MCASpectrum(), TMCASpectrum(64, 0.0f));
    EXPECT_EQ(list.Spectrum(list.count() - 1).MCASpectrum(), TMCASpectrum(64, 0.0f));
    const int kept[] = {1, 2, 4, 5, 6, 7, 8, 9};
    for (int i = 0, j = 0; i < list.count() - 1; ++i) {
        if (i == 2) continue;
        EXPECT_TRUE(numbered(list, i, kept[j++])) << i;
    }
}

TEST(GammaSpectra, SpectraCopiedOrMovedOutOutliveTheList) {
    TGammaSpectrum copied, moved;
    std::unique_ptr<TGammaSpectrum> made;
    TGammaSpectra survivor;
    {
        auto list = std::make_unique<TGammaSpectra>();
        list->InitSpectra(512, 600);
        number(*list, 0);
        copied = list->Spectrum(5);
        moved = std::move(list->Spectrum(6));
        made = list->copySpectrum(7, 2);
        // A list moved keeps its spectra; the one it was moved from is an empty list that works.
        survivor = std::move(*list);
        list->AddSpectra(3);
        number(*list, 0);
        EXPECT_EQ(list->count(), 3);
    }
    EXPECT_FALSE(copied.MCASpectrum().isView());
    EXPECT_EQ(copied.MCASpectrum()[10], 5010.0f);
    EXPECT_EQ(moved.MCASpectrum()[10], 6010.0f);
    EXPECT_EQ(made->MCASpectrum()[10], 7010.0f + 8010.0f);
    for (int i : {0, 5, 599}) EXPECT_TRUE(numbered(survivor, i, i)) << i;
}

// A block read from memory lands in the store, the same for any thread count.
TEST(GammaSpectra, ABlockIsReadIntoTheStore) {
    TGammaSpectra list;
    list.InitSpectra(300, 3000);
    number(list, 0);
    ByteWriter w;
    list.serializeToStream(w);
    const std::vector<std::uint8_t> bytes = w.take();
    for (unsigned threads : {1u, 4u}) {
        TGammaSpectra read;
        withThreads(threads, [&](ThreadPool&) {
            ByteReader r(bytes);
            read.serializeFromStream(r);
        });
        ASSERT_EQ(read.count(), 3000);
        EXPECT_TRUE(read.Spectrum(0).MCASpectrum().isView());
        EXPECT_TRUE(read.Spectrum(2999).MCASpectrum().isView());
        ByteWriter back;
        read.serializeToStream(back);
        EXPECT_EQ(back.take(), bytes) << threads;
    }
}
