#pragma once
// The text of the velkor::Error an action raises, or kNoError when it raises none.

#include <string>
#include <utility>

#include "base/error.h"

namespace velkor::test {

inline constexpr const char* kNoError = "(no error)";

template <class F>
std::string errorText(F&& action) {
    try {
        std::forward<F>(action)();
    } catch (const Error& e) {
        return e.what();
    }
    return kNoError;
}

}  // namespace velkor::test
