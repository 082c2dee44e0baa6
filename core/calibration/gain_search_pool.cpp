#include "core/calibration/gain_search_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <utility>

#include <thread>

#include "core/calibration/gamma_tools.h"

namespace velkor {

namespace {

// Between two passes the caller only sums the next group, so a short spin catches the next pass
// without a system call; longer gaps put the workers to sleep.
constexpr auto kSpinTime = std::chrono::microseconds(50);
constexpr std::uint64_t kLowHalf = 0xffffffffu;
// A signalling NaN: no arithmetic produces it, so it cannot be a chi-square.
constexpr std::uint32_t kFailedTrial = 0x7f800001u;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until ready() holds or kSpinTime has passed; true when it holds.
template <class Ready>
bool spinUntil(Ready ready) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
        if (ready()) return true;
        cpuRelax();
        if ((spins & 255) == 0 && std::chrono::steady_clock::now() - start > kSpinTime) return ready();
    }
}

// Generations wrap around; a is later than b.
inline bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

GainSearchPool::GainSearchPool(const TGammaTools& calibration, ThreadPool& threads)
    : calibration_(&calibration),
      published_(std::make_unique<std::atomic<std::uint64_t>[]>(kMaxTrials)),
      recordWriter_(std::make_unique<std::atomic<std::uint32_t>[]>(kMaxTrials)) {
    const std::size_t helpers = threads.helperCount();
    try {
        for (std::size_t t = 0; t < helpers; ++t) {
            auto worker = std::make_unique<Worker>();
            worker->tools = calibration.workerCopy();
            // Sized now, so that no pass allocates, whichever threads take part in it.
            if (calibration.FMCAChannels >= 2) worker->tools->workspace_.loadChannels({}, calibration.FMCAChannels);
            workers_.push_back(std::move(worker));
        }
        if (!workers_.empty())
            lease_ = threads.lend(workers_.size(), [this](std::size_t i) { workerLoop(*workers_[i]); });
    } catch (...) {
        stopWorkers();
        throw;
    }
}

GainSearchPool::~GainSearchPool() { stopWorkers(); }

void GainSearchPool::stopWorkers() {
    stop_.store(true, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
    lease_.end();
}

void GainSearchPool::workerLoop(Worker& worker) {
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t now = 0;
        const auto changed = [&] { return (now = generation_.load(std::memory_order_acquire)) != seen; };
        if (!spinUntil(changed)) {
            sleepingWorkers_.fetch_add(1, std::memory_order_seq_cst);
            while ((now = generation_.load(std::memory_order_seq_cst)) == seen) generation_.wait(seen);
            sleepingWorkers_.fetch_sub(1, std::memory_order_seq_cst);
        }
        seen = now;
        if (stop_.load(std::memory_order_acquire)) return;
        workOnBlocks(*worker.tools, &worker.loadedSpectrum);
    }
}

float GainSearchPool::trialChi2(std::size_t k) const {
    return std::bit_cast<float>(static_cast<std::uint32_t>(published_[k].load(std::memory_order_acquire)));
}

bool GainSearchPool::trialFailed(std::size_t k) const {
    return static_cast<std::uint32_t>(published_[k].load(std::memory_order_acquire)) == kFailedTrial;
}

// Done for this pass, or for a later one (a pass the caller has already moved past).
bool GainSearchPool::trialDone(std::uint32_t generation, std::size_t k) const {
    return !later(generation, static_cast<std::uint32_t>(published_[k].load(std::memory_order_acquire) >> 32));
}

void GainSearchPool::evaluate(TGammaTools& caller, std::span<const float> channels, std::uint64_t spectrumId,
                              float liveTime, std::span<const float> gains, bool keepRecords) {
    const std::size_t n = std::min(gains.size(), kMaxTrials);
    if (keepRecords && records_.size() < n) {
        inputs_.resize(n);
        records_.resize(n, TFitresults(static_cast<std::uint16_t>(caller.getNoOfSS())));
    }
    pass_ = Pass{channels, caller.FMCAChannels, spectrumId, {caller.FStabPar[0], 0.0f, caller.FStabPar[2]}, liveTime,
                 n,        keepRecords};
    gains_ = gains.first(n);
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1u;
    const std::uint64_t high = static_cast<std::uint64_t>(generation) << 32;
    limit_.store(high | n, std::memory_order_seq_cst);
    claim_.store(high, std::memory_order_seq_cst);
    generation_.store(generation, std::memory_order_seq_cst);
    if (sleepingWorkers_.load(std::memory_order_seq_cst) != 0) generation_.notify_all();

    if (beside_ && n >= kTrialsBesideWork * threads()) runBesideWork();
    workOnBlocks(caller, nullptr);
    // Every block is taken; what is still open is either being worked on or held up elsewhere.
    const StabilizationGeometry geometry = pass_.geometry;
    for (std::size_t k = n; k-- > 0;) runTrial(caller, generation, k, gains_[k], geometry, liveTime, keepRecords);
    // Only a record being copied out can still be open.
    for (std::size_t k = 0; k < n; ++k)
        while (!trialDone(generation, k)) std::this_thread::yield();

    // Close the pass, and wait until no thread still copies it, before the caller moves on.
    limit_.store(high, std::memory_order_seq_cst);
    while (readers_.load(std::memory_order_seq_cst) != 0) cpuRelax();
}

void GainSearchPool::runBeside(std::function<void()> work) {
    beside_ = std::move(work);
    besideFailure_ = nullptr;
}

void GainSearchPool::runBesideWork() {
    // Taken first, so that a failure does not run it twice; the failure waits for finishBeside,
    // so that the pass ends as usual.
    const std::function<void()> work = std::move(beside_);
    beside_ = nullptr;
    try {
        work();
    } catch (...) {
        besideFailure_ = std::current_exception();
    }
}

void GainSearchPool::finishBeside() {
    if (beside_) runBesideWork();
    if (std::exception_ptr failure = std::exchange(besideFailure_, nullptr)) std::rethrow_exception(failure);
}

void GainSearchPool::workOnBlocks(TGammaTools& tools, std::uint64_t* loaded) {
    std::array<float, kMaxBlock> gains{};
    // A block takes the trials left over the threads: a trial (a stabilisation and a fit of 300
    // elements) is short, and a claim the threads meet at costs more than the unevenness at the
    // end of a pass that smaller blocks would spare.
    const std::size_t shares = threads();
    for (;;) {
        readers_.fetch_add(1, std::memory_order_seq_cst);
        // Blocks shrink as the pass nears its end, so that the threads finish together.
        std::uint64_t claim = claim_.load(std::memory_order_seq_cst);
        std::size_t first = 0, count = 0;
        for (;;) {
            const std::uint64_t limit = limit_.load(std::memory_order_seq_cst);
            first = static_cast<std::size_t>(claim & kLowHalf);
            const auto trials = static_cast<std::size_t>(limit & kLowHalf);
            // A pass already closed, or every trial handed out: nothing (more) to do.
            if ((claim >> 32) != (limit >> 32) || first >= trials) break;
            count = std::clamp<std::size_t>((trials - first) / shares, 1, kMaxBlock);
            if (claim_.compare_exchange_weak(claim, claim + count, std::memory_order_seq_cst)) break;
            count = 0;
        }
        if (count == 0) {
            readers_.fetch_sub(1, std::memory_order_release);
            return;
        }
        // Copy what the block needs; the caller may move on to another pass once it is done.
        const auto generation = static_cast<std::uint32_t>(claim >> 32);
        const Pass& pass = pass_;
        const StabilizationGeometry geometry = pass.geometry;
        const float liveTime = pass.liveTime;
        const bool keepRecords = pass.keepRecords;
        std::copy_n(gains_.begin() + static_cast<std::ptrdiff_t>(first), count, gains.begin());
        bool loadFailed = false;
        if (loaded && *loaded != pass.spectrumId) {
            try {
                tools.workspace_.loadChannels(pass.channels, pass.mcaChannels);
                *loaded = pass.spectrumId;
            } catch (...) {
                loadFailed = true;  // the caller meets the same error on its own thread
                *loaded = 0;
            }
        }
        readers_.fetch_sub(1, std::memory_order_release);
        if (loadFailed) continue;
        for (std::size_t i = 0; i < count; ++i)
            runTrial(tools, generation, first + i, gains[i], geometry, liveTime, keepRecords);
    }
}

void GainSearchPool::runTrial(TGammaTools& tools, std::uint32_t generation, std::size_t k, float gain,
                              const StabilizationGeometry& trialGeometry, float liveTime, bool keepRecords) {
    if (trialDone(generation, k)) return;
    StabilizationGeometry geometry = trialGeometry;
    geometry.A1 = gain;
    std::uint32_t result = kFailedTrial;
    try {
        result = std::bit_cast<std::uint32_t>(
            tools.fitTrial(geometry, liveTime, tools.searchBuffer_, *tools.searchResults_));
    } catch (...) {
        result = kFailedTrial;
    }
    const std::uint64_t value = (static_cast<std::uint64_t>(generation) << 32) | result;
    if (keepRecords) {
        // One thread per pass copies the record out, then publishes it.
        std::uint32_t writer = recordWriter_[k].load(std::memory_order_acquire);
        do {
            if (!later(generation, writer)) return;
        } while (!recordWriter_[k].compare_exchange_weak(writer, generation, std::memory_order_acq_rel));
        if (result != kFailedTrial) {
            inputs_[k] = tools.searchBuffer_;
            records_[k] = *tools.searchResults_;
        }
        published_[k].store(value, std::memory_order_release);
        return;
    }
    // Every thread computes the same bits; the first to publish for this pass counts.
    std::uint64_t current = published_[k].load(std::memory_order_acquire);
    while (later(generation, static_cast<std::uint32_t>(current >> 32)))
        if (published_[k].compare_exchange_weak(current, value, std::memory_order_acq_rel)) return;
}

}  // namespace velkor
