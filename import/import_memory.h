#pragma once
// An import that runs out of memory ends with an error that names the files it was reading, as
// the loads of a project, a calibration or a standard-spectra database do, never with the
// library's "std::bad_alloc". Every import's entry point ends in one handler:
//
//     std::unique_ptr<TGSF> importX(const std::string& file, ...) try {
//         ...
//     } catch (...) {
//         rethrowNamingFiles({file});
//     }
//
// Where one import runs another (the kDAQ import builds through the NDL import of the files it
// converted), the outer one names the files the user chose.

#include <initializer_list>
#include <span>
#include <string>

#include "base/error.h"

namespace velkor {

// The error of an import that ran out of memory: "Not enough memory to import file "<path>"", or
// for several "Not enough memory to import the <n> files "<first>" ... "<last>"".
class ImportOutOfMemory : public Error {
public:
    explicit ImportOutOfMemory(std::span<const std::string> files);
};

// Call inside a catch: a std::bad_alloc, or the ImportOutOfMemory of an import inside this one,
// becomes the ImportOutOfMemory naming files; any other exception is rethrown as it is.
[[noreturn]] void rethrowNamingFiles(std::span<const std::string> files);
[[noreturn]] void rethrowNamingFiles(std::initializer_list<std::string> files);

}  // namespace velkor
