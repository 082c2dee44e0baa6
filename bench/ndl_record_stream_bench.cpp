// NDL version-2 record streams of 1 GB, one core: spectra of 1,024 channels with GPS,
// environment, altimeter and motion-sensor records between them, read record by record into a
// carrier and the typed record of its class (as the import's factory does), and written record
// by record. The stream goes through a 64 MiB block in memory sixteen times, so the machine
// holds no gigabyte; bytes_per_second is the figure to hold (at least 500 MB/s each way).
//
// allocations_per_record counts the heap allocations of the timed part per record: none beyond
// a record's own arrays, which are reused from record to record.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "import/ndl_position_records.h"
#include "import/ndl_record_classes.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_sensor_records.h"
#include "import/ndl_spectrum_records.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is its counterpart.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace velkor;

namespace {

constexpr std::size_t kBlockBytes = 64u << 20;
constexpr int kBlocksPerGigabyte = 16;
constexpr int kChannels = 1024;

// The records of one second of a survey: a spectrum and the sensors logged beside it.
std::vector<std::unique_ptr<TNDL_Base>> surveySecond() {
    std::vector<std::unique_ptr<TNDL_Base>> records;
    auto spectrum = std::make_unique<TNDL_spectrumNorrik>();
    TRawSpectrum channels(kChannels);
    for (int i = 0; i < kChannels; ++i) channels[static_cast<std::size_t>(i)] = static_cast<float>((i * 37) % 101);
    spectrum->fillWithDummyData(45000.5, 1.0f, 0.98f, 12.0f, channels);
    auto gps = std::make_unique<TNDL_positionGPS>();
    gps->lat = 52.1;
    gps->lon = 5.3;
    gps->fixTime = 45000.5;
    auto cube = std::make_unique<TNDL_fieldcube>();
    cube->pressure = 101.3;
    auto altimeter = std::make_unique<TNDL_Altimeter>();
    altimeter->AltHeight_m = 60;
    auto xsens = std::make_unique<TNDL_xSensData>();
    xsens->setQuaternion(0, 1.0f);
    records.push_back(std::move(spectrum));
    records.push_back(std::move(gps));
    records.push_back(std::move(cube));
    records.push_back(std::move(altimeter));
    records.push_back(std::move(xsens));
    double t = 45000.0;
    for (auto& r : records) r->setTimeStamp(t += 1e-6);
    return records;
}

std::size_t secondBytes(std::vector<std::unique_ptr<TNDL_Base>>& second) {
    ByteWriter w;
    for (auto& r : second) r->serializeToStream(w);
    return w.size();
}

// Writes whole survey seconds until the block is full; the number of records written.
long long writeBlock(std::vector<std::unique_ptr<TNDL_Base>>& second, std::size_t cycles, ByteWriter& w) {
    w.data().clear();
    for (std::size_t c = 0; c < cycles; ++c)
        for (auto& r : second) r->serializeToStream(w);
    return static_cast<long long>(cycles * second.size());
}

// One typed record per class, found by the first word of the class GUID.
struct Prototypes {
    std::vector<std::pair<std::uint32_t, std::unique_ptr<TNDL_Base>>> byClass;
    TNDL_Base* find(const TGUID& id) {
        for (auto& [word, record] : byClass)
            if (word == id.Data1) return record.get();
        return nullptr;
    }
};

void BM_ReadNdlStream(benchmark::State& state) {
    auto second = surveySecond();
    const std::size_t cycles = kBlockBytes / secondBytes(second);
    ByteWriter block;
    block.reserve(kBlockBytes);
    writeBlock(second, cycles, block);
    Prototypes prototypes;
    for (auto& r : second) prototypes.byClass.emplace_back(r->classId().Data1, createNdlRecord(r->classId()));
    TNDL_Base carrier;
    long long records = 0;
    double checksum = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        NdlRecordStream stream(block.data(), "bench.ndl");
        while (stream.next(carrier)) {
            TNDL_Base* typed = prototypes.find(carrier.classId());
            typed->loadFromBase(carrier);
            checksum += typed->listData().front();
            ++records;
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
    state.counters["allocations_per_record"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(records);
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadNdlStream)->Iterations(kBlocksPerGigabyte)->Unit(benchmark::kMillisecond);

void BM_WriteNdlStream(benchmark::State& state) {
    auto second = surveySecond();
    const std::size_t cycles = kBlockBytes / secondBytes(second);
    ByteWriter block;
    block.reserve(kBlockBytes);
    long long records = 0;
    std::size_t bytes = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        records += writeBlock(second, cycles, block);
        bytes += block.size();
        benchmark::DoNotOptimize(block.data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocations_per_record"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(records);
}
BENCHMARK(BM_WriteNdlStream)->Iterations(kBlocksPerGigabyte)->Unit(benchmark::kMillisecond);

}  // namespace
