#pragma once
// Large arrays filled in one pass (a column read from a file): backed by huge pages where the
// system grants them on request, so that the first write takes one page fault per 2 MiB instead
// of one per 4 KiB page, which is most of the cost of filling fresh memory.

#include <cstddef>
#include <vector>

namespace velkor {

// Asks the system to back the whole 2 MiB-aligned pages inside [p, p + bytes) with huge pages.
// Only a hint, for memory not yet written: ignored where the system has none, or grants them
// to every allocation anyway. The pages outside the range, shared with other allocations, are
// left as they are.
void adviseHugePages(void* p, std::size_t bytes);

// Faults in the whole pages inside [p, p + bytes) at once, ready for writing, rather than page by
// page as they are first written (on some machines each such fault costs many microseconds).
// Only advice, for memory not yet written: its contents stay as they were.
void prefaultForWriting(void* p, std::size_t bytes);

// Sizes v to n value-initialised elements; an empty v gets its memory with the advice above.
template <class T>
void resizeLarge(std::vector<T>& v, std::size_t n) {
    if (v.empty()) {
        v.reserve(n);
        adviseHugePages(v.data(), n * sizeof(T));
    }
    v.resize(n);
}

}  // namespace velkor
