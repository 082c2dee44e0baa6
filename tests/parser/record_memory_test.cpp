// The memory of an import: array blocks kept for the next import up to a limit, and records
// taken from an arena that outlive it and are freed on any thread in any order.
// Test labels: threads

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "parser/array_memory.h"
#include "parser/record_arena.h"
#include "parser/record_measurement.h"

namespace velkor {
namespace {

// Whether the page at p is still mapped into the process.
bool mapped(const void* p) {
    unsigned char state = 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) / page * page);
    return ::mincore(start, page, &state) == 0 || errno != ENOMEM;
}

struct CacheLimit {
    // Starts from an empty cache: nothing left over from other tests.
    explicit CacheLimit(std::size_t bytes) {
        TArrayMemory::setCacheLimit(0);
        TArrayMemory::setCacheLimit(bytes);
    }
    ~CacheLimit() { TArrayMemory::setCacheLimit(TArrayMemory::kDefaultCacheLimit); }
};

// Fills 1,024-element arrays in a store until it holds `blocks` blocks; answers where each lies.
std::vector<std::unique_ptr<TRecordDataArray>> fill(const std::shared_ptr<TArrayMemory>& memory, int blocks,
                                                    float base) {
    std::vector<std::unique_ptr<TRecordDataArray>> arrays;
    std::vector<float> values(1024);
    while (memory->reserved() < static_cast<std::size_t>(blocks) * TArrayMemory::kBlockSize ||
           arrays.size() % 512 != 0) {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = base + static_cast<float>(arrays.size() + i);
        arrays.push_back(std::make_unique<TRecordDataArray>(nullptr, nullptr, memory));
        arrays.back()->setElements(values);
    }
    return arrays;
}

TEST(ArrayMemory, FreedBlocksServeTheNextImportUpToTheLimitAndTheRestGoesBack) {
    const CacheLimit limit(3 * TArrayMemory::kBlockSize);
    std::vector<const void*> first;
    {
        auto memory = std::make_shared<TArrayMemory>();
        auto arrays = fill(memory, 5, 0.0f);
        for (std::size_t k = 0; k < arrays.size(); k += 512) first.push_back(arrays[k]->elements().data());
        memory.reset();
        ASSERT_EQ(first.size(), 5u);
    }
    // Five blocks went: three kept, two given back to the system.
    EXPECT_EQ(TArrayMemory::cachedBytes(), 3 * TArrayMemory::kBlockSize);
    int unmapped = 0;
    for (const void* p : first) unmapped += mapped(p) ? 0 : 1;
    EXPECT_EQ(unmapped, 2);

    // The next store writes into the kept blocks; every array holds its own values.
    auto memory = std::make_shared<TArrayMemory>();
    auto arrays = fill(memory, 4, 0.5f);
    EXPECT_EQ(TArrayMemory::cachedBytes(), 0u);
    int reused = 0;
    for (std::size_t k = 0; k < arrays.size(); k += 512)
        for (const void* p : first) reused += arrays[k]->elements().data() == p ? 1 : 0;
    EXPECT_GE(reused, 3);  // a fresh block may be mapped where a given-back one was
    for (std::size_t k = 0; k < arrays.size(); ++k)
        for (std::size_t i = 0; i < 1024; i += 97)
            ASSERT_EQ(arrays[k]->getValue(static_cast<std::uint16_t>(i)), 0.5f + static_cast<float>(k + i)) << k;

    // Lowering the limit gives back what is kept above it.
    arrays.clear();
    memory.reset();
    EXPECT_EQ(TArrayMemory::cachedBytes(), 3 * TArrayMemory::kBlockSize);
    TArrayMemory::setCacheLimit(TArrayMemory::kBlockSize);
    EXPECT_EQ(TArrayMemory::cachedBytes(), TArrayMemory::kBlockSize);
    TArrayMemory::releaseCache();
    EXPECT_EQ(TArrayMemory::cachedBytes(), 0u);
}

// Records of an arena keep their values after the arena is gone, are freed in any order, partly
// on another thread, beside records of the heap; blocks are let go only when their last record
// goes (AddressSanitizer sees any early or double release).
TEST(RecordArena, RecordsOutliveTheArenaAndAreFreedAnywhere) {
    std::vector<std::unique_ptr<TRecordMeasurement>> kept, elsewhere;
    {
        RecordArena arena;
        for (int k = 0; k < 60000; ++k) {
            std::unique_ptr<TRecordMeasurement> m(new (arena) TRecordMeasurement(k));
            m->data.push_back(std::unique_ptr<TRecordData>(new (arena) TRecordData(nullptr, nullptr, k * 0.5)));
            m->data.push_back(std::make_unique<TRecordData>(nullptr, nullptr, -k));  // from the heap
            if (k % 3 == 0) continue;                                                // freed at once
            (k % 3 == 1 ? kept : elsewhere).push_back(std::move(m));
        }
    }
    std::thread other([&] { elsewhere.clear(); });
    for (std::size_t i = 0; i < kept.size(); i += 2) kept[i].reset();
    other.join();
    for (const auto& m : kept) {
        if (!m) continue;
        const auto k = static_cast<int>(m->timestamp);
        ASSERT_EQ(m->data[0]->value, k * 0.5);
        ASSERT_EQ(m->data[1]->value, -k);
    }
}

// A measurement's value list reserved in the arena: it grows on the heap once the reservation is
// used up (after the arena went, or on another thread), a copy and a moved list keep every value,
// and a list too large for the arena comes from the heap at once.
TEST(RecordArena, ValueListsReservedInTheArenaGrowAndMoveAnywhere) {
    using Allocator = FirstInArenaAllocator<std::unique_ptr<TRecordData>>;
    std::vector<std::unique_ptr<TRecordMeasurement>> ms;
    {
        RecordArena arena;
        for (int k = 0; k < 2000; ++k) {
            std::unique_ptr<TRecordMeasurement> m(new (arena) TRecordMeasurement(k));
            m->data = TRecordDataList(Allocator(arena));
            m->data.reserve(k % 7 == 0 ? 10000 : 2);
            for (int i = 0; i < 2; ++i)
                m->data.push_back(std::unique_ptr<TRecordData>(new (arena) TRecordData(nullptr, nullptr, k + i)));
            ms.push_back(std::move(m));
        }
    }
    std::thread other([&] {
        for (std::size_t k = 0; k < ms.size(); k += 2)
            for (int i = 2; i < 40; ++i) ms[k]->data.push_back(std::make_unique<TRecordData>(nullptr, nullptr, k + i));
    });
    other.join();
    for (std::size_t k = 1; k < ms.size(); k += 2)
        ms[k]->data.push_back(std::make_unique<TRecordData>(nullptr, nullptr, k + 2));
    std::vector<std::unique_ptr<TRecordMeasurement>> copies;
    for (std::size_t k = 0; k < ms.size(); k += 3) copies.push_back(ms[k]->clone());
    TRecordDataList moved = std::move(ms[5]->data);
    ms[5]->data = std::move(ms[6]->data);
    ms[6]->data = std::move(moved);
    std::swap(ms[5], ms[6]);

    for (std::size_t k = 0; k < ms.size(); ++k) {
        const auto& data = ms[k]->data;
        ASSERT_EQ(data.size(), k % 2 == 0 ? 40u : 3u) << k;
        for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i]->value, static_cast<double>(k + i)) << k;
    }
    for (std::size_t c = 0; c < copies.size(); ++c)
        ASSERT_EQ(copies[c]->data.back()->value, ms[3 * c]->data.back()->value);
}

}  // namespace
}  // namespace velkor
