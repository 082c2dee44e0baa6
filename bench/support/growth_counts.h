#pragma once
// The record counts of a benchmark's growth rows: VELKOR_BENCH_GROWTH_RECORDS, a comma-separated
// list (each count from 1 to 100,000,000; others are left out), or 10,000 and 100,000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace velkor::bench {

inline void growthRecordCounts(benchmark::internal::Benchmark* b) {
    std::vector<long> counts;
    const char* env = std::getenv("VELKOR_BENCH_GROWTH_RECORDS");
    const std::string listed = env ? env : "";
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t comma = std::min(listed.find(',', at), listed.size());
        const long n = std::strtol(listed.substr(at, comma - at).c_str(), nullptr, 10);
        if (n > 0 && n <= 100'000'000) counts.push_back(n);
        at = comma + 1;
    }
    if (counts.empty()) counts = {10'000, 100'000};
    for (const long n : counts) b->Arg(n);
}

}  // namespace velkor::bench
