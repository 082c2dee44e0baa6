#include "base/bulk_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

using namespace velkor;

// Elements come back zero whatever the memory held before (a freed column of the same size, so
// that the allocator may hand it out again), around and beyond the huge-page size; a vector that
// has elements keeps them.
TEST(ResizeLarge, GivesZeroedElementsAndKeepsWhatIsThere) {
    constexpr std::size_t kPage = (std::size_t{2} << 20) / sizeof(double);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kPage - 1, kPage, 5 * kPage + 3}) {
        SCOPED_TRACE(n);
        { std::vector<double> garbage(n, std::numeric_limits<double>::quiet_NaN()); }
        std::vector<double> v;
        resizeLarge(v, n);
        ASSERT_EQ(v.size(), n);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
    }
    std::vector<std::uint32_t> some{7, 8, 9};
    resizeLarge(some, 3 * kPage);
    ASSERT_EQ(some.size(), 3 * kPage);
    EXPECT_EQ(some[0], 7u);
    EXPECT_EQ(some[2], 9u);
    EXPECT_TRUE(std::all_of(some.begin() + 3, some.end(), [](std::uint32_t x) { return x == 0; }));
}

// Faulting pages in ahead keeps what they hold, for a range that starts and ends inside pages.
TEST(PrefaultForWriting, KeepsTheContents) {
    std::vector<double> v(3 << 18);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
    prefaultForWriting(v.data() + 3, (v.size() - 7) * sizeof(double));
    prefaultForWriting(nullptr, 100);
    for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<double>(i) * 0.5) << i;
}

// Pages given back read as zero; the partly covered pages at both ends keep what they hold.
TEST(ReleasePages, GivesBackTheWholePagesInsideTheRangeOnly) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    BulkBlock block(4 * page);
    auto* bytes = static_cast<unsigned char*>(block.data());
    std::fill_n(bytes, 4 * page, std::uint8_t{7});
    releasePages(bytes + 100, 2 * page);
    EXPECT_TRUE(std::all_of(bytes, bytes + page, [](unsigned char b) { return b == 7; }));
    EXPECT_TRUE(std::all_of(bytes + page, bytes + 2 * page, [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(bytes + 2 * page, bytes + 4 * page, [](unsigned char b) { return b == 7; }));
    releasePages(nullptr, page);
}
