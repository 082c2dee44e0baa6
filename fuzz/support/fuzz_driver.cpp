#include "fuzz/support/fuzz_driver.h"

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error.h"

namespace velkor::fuzz {
namespace {

// ---- memory watch: live bytes of the process and their peak while one input runs ----
// Signed: blocks allocated before the hooks were in place are freed without having been counted.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void onMalloc(const volatile void*, std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t now = liveBytes.fetch_add(n, std::memory_order_relaxed) + n;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* p) {
    if (p && __sanitizer_get_ownership(p))
        liveBytes.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

// What one input may take beyond what was live before it: a fixed allowance for the libraries'
// working buffers plus a generous multiple of the input (records of a few bytes become objects
// of a few hundred). A reader that trusts a count from the input blows far past it.
constexpr std::int64_t kFixedAllowance = 64 << 20;

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

void removeScratchFolder() {
    std::error_code ec;
    if (!scratchFolder().empty()) std::filesystem::remove_all(scratchFolder(), ec);
}

void makeScratchFolder() {
    std::string base;
    if (const char* env = std::getenv("VELKOR_FUZZ_SCRATCH"); env && *env) {
        base = env;
    } else if (::access("/dev/shm", W_OK) == 0) {
        base = "/dev/shm";
    } else {
        base = std::filesystem::temp_directory_path().string();
    }
    std::string pattern = base + "/velkor-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) finding("cannot create a scratch folder under " + base);
    scratchFolder() = pattern;
    std::atexit(removeScratchFolder);
}

void writeSeeds(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const Seed& s : seeds()) {
        std::ofstream out(folder + "/" + s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        if (!out) finding("cannot write seed " + s.name);
    }
}

}  // namespace

__attribute__((weak)) std::int64_t bytesPerInputByte() { return 512; }

void finding(std::string_view what) {
    std::fprintf(stderr, "\n==== FUZZ FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

std::string scratchPath(std::string_view name) { return scratchFolder() + "/" + std::string(name); }

void writeScratchFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) finding("cannot create " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) finding("cannot write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) finding("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velkor::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace velkor::fuzz;
    makeScratchFolder();
    if (const char* folder = std::getenv("VELKOR_FUZZ_WRITE_SEEDS"); folder && *folder) {
        writeSeeds(folder);
        std::exit(0);
    }
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkor::fuzz;
    const std::int64_t before = liveBytes.load(std::memory_order_relaxed);
    peakBytes.store(before, std::memory_order_relaxed);
    try {
        fuzzOne({data, size});
    } catch (const velkor::Error&) {
        // The reader refused the input clearly: what every reader must do with bad bytes.
    }
    const std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    const std::int64_t allowed = kFixedAllowance + bytesPerInputByte() * static_cast<std::int64_t>(size);
    if (peak - before > allowed)
        finding("an input of " + std::to_string(size) + " bytes took " + std::to_string(peak - before) +
                " bytes of memory at its peak (allowed " + std::to_string(allowed) + ")");
    return 0;
}
