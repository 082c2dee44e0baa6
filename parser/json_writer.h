#pragma once
// The one JSON writer of the record formats: objects built by concatenation, compact, keys in
// the order they are written.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace velkor {

// The record texts' escaping: backslash and double quotation mark, and control characters, so
// that every text written is valid JSON.
std::string escapeJSONString(std::string_view text);

// A number as the record formats write it: the general 15-digit form with a point; NaN and the
// infinities, which JSON cannot hold, as null.
void appendJsonNumber(std::string& out, double v);

class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    JsonObjectWriter& text(std::string_view key, std::string_view value);
    JsonObjectWriter& integer(std::string_view key, std::int64_t value);
    JsonObjectWriter& number(std::string_view key, double value);
    JsonObjectWriter& boolean(std::string_view key, bool value);
    // A value that already is JSON text.
    JsonObjectWriter& raw(std::string_view key, std::string_view json);
    void close() { out_.push_back('}'); }

private:
    void key(std::string_view name);
    std::string& out_;
    bool first_ = true;
};

}  // namespace velkor
