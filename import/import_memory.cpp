/*
 * Gives an import's memory failure a message naming its input files: the exception in flight is
 * rethrown, caught by type and replaced, while other types pass through.
 */
#include "import/import_memory.h"

#include <fmt/format.h>

#include <new>
#include <vector>

namespace velkor {

namespace {

std::string outOfMemoryText(std::span<const std::string> files) {
    if (files.empty()) return "Not enough memory to import the files";
    if (files.size() == 1) return "Not enough memory to import file \"" + files.front() + "\"";
    return fmt::format("Not enough memory to import the {} files \"{}\" ... \"{}\"", files.size(), files.front(),
                       files.back());
}

}  // namespace

ImportOutOfMemory::ImportOutOfMemory(std::span<const std::string> files) : Error(outOfMemoryText(files)) {}

void rethrowNamingFiles(std::span<const std::string> files) {
    try {
        // Rethrows the exception being handled; with none in flight this would end the program
        // through std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        throw ImportOutOfMemory(files);
    } catch (const ImportOutOfMemory&) {
        throw ImportOutOfMemory(files);
    }
}

void rethrowNamingFiles(std::initializer_list<std::string> files) {
    // The span borrows the list's array, which outlives this call.
    rethrowNamingFiles(std::span<const std::string>(files.begin(), files.size()));
}

}  // namespace velkor
