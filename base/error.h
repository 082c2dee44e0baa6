#pragma once
// The one exception type of the suite: a fixed English text that a window shows as it stands.

#include <stdexcept>
#include <string>

namespace velkor {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// Raised where a stream or file ends before the data it announces.
class StreamError : public Error {
public:
    explicit StreamError(const std::string& text) : Error(text) {}
};

}  // namespace velkor
