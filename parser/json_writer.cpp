/*
 * Appends JSON members straight to a string the caller owns. Each typed method has key() write the
 * separator and the quoted name, then adds its value and returns the writer, so calls can be
 * chained. The closing brace comes only from close().
 */
#include "parser/json_writer.h"

#include <cmath>

#include "base/json_writer.h"
#include "base/number_text.h"

namespace velkor {

std::string escapeJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendJsonEscaped(out, text);
    return out;
}

void appendJsonNumber(std::string& out, double v) {
    if (std::isfinite(v)) out += floatToStr(v);
    else out += "null";
}

// Leaves the text waiting for a value, so one must follow at once: after {"a":1 a call for b adds
// ,"b": while the first member gets no comma.
void JsonObjectWriter::key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    appendJsonEscaped(out_, name);
    out_ += "\":";
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view name, std::string_view value) {
    key(name);
    out_.push_back('"');
    appendJsonEscaped(out_, value);
    out_.push_back('"');
    return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::number(std::string_view name, double value) {
    key(name);
    appendJsonNumber(out_, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::raw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
}

}  // namespace velkor
