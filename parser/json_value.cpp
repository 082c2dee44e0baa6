#include "parser/json_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <simdjson.h>

#include "base/error.h"
#include "parser/json_writer.h"

namespace velkor {

namespace od = simdjson::ondemand;

struct JsonDocument::Impl {
    od::parser parser;
    std::string padded;  // the text with simdjson's padding behind it, reused
};

namespace {

struct ParseFailure {
    simdjson::error_code code;
};

void check(simdjson::error_code e) {
    if (e) throw ParseFailure{e};
}

std::string_view trimTrailingBlanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view rawToken(od::value& v) { return v.raw_json_token(); }
std::string_view rawToken(od::document& d) {
    std::string_view raw;
    check(d.raw_json_token().get(raw));
    return raw;
}

}  // namespace

// Walks a simdjson on-demand value depth first and appends its nodes; every part is consumed, so
// everything simdjson would validate lazily is validated here.
struct JsonTreeBuilder {
    JsonDocument& doc;

    std::uint32_t store(std::string_view s) {
        const auto offset = static_cast<std::uint32_t>(doc.arena_.size());
        doc.arena_.append(s);
        return offset;
    }

    std::uint32_t newNode(JsonKind kind) {
        doc.nodes_.emplace_back();
        doc.nodes_.back().kind = kind;
        return static_cast<std::uint32_t>(doc.nodes_.size() - 1);
    }

    template <class V>
    std::uint32_t walk(V& v) {
        od::json_type type;
        check(v.type().get(type));
        switch (type) {
            case od::json_type::object: {
                od::object obj;
                check(v.get_object().get(obj));
                const std::uint32_t self = newNode(JsonKind::Object);
                std::uint32_t prev = 0;
                for (auto field : obj) {
                    check(field.error());
                    std::string_view key;
                    check(field.unescaped_key().get(key));
                    const std::uint32_t keyOffset = store(key);
                    od::value child;
                    check(field.value().get(child));
                    const std::uint32_t c = walk(child);
                    doc.nodes_[c].keyOffset = keyOffset;
                    doc.nodes_[c].keyLength = static_cast<std::uint32_t>(key.size());
                    link(self, prev, c);
                    prev = c;
                }
                return self;
            }
            case od::json_type::array: {
                od::array arr;
                check(v.get_array().get(arr));
                const std::uint32_t self = newNode(JsonKind::Array);
                std::uint32_t prev = 0;
                for (auto element : arr) {
                    od::value child;
                    check(element.get(child));
                    const std::uint32_t c = walk(child);
                    link(self, prev, c);
                    prev = c;
                }
                return self;
            }
            case od::json_type::string: {
                std::string_view s;
                check(v.get_string().get(s));
                const std::uint32_t self = newNode(JsonKind::String);
                doc.nodes_[self].textOffset = store(s);
                doc.nodes_[self].textLength = static_cast<std::uint32_t>(s.size());
                return self;
            }
            case od::json_type::number: {
                const std::string_view raw = trimTrailingBlanks(rawToken(v));
                od::number n;
                double big = 0;
                const bool fits = v.get_number().get(n) == simdjson::SUCCESS;
                // Integers beyond 64 bits are valid JSON: kept as written, read as a double.
                if (!fits) check(v.get_double().get(big));
                const std::uint32_t self = newNode(JsonKind::Number);
                auto& node = doc.nodes_[self];
                node.textOffset = store(raw);
                node.textLength = static_cast<std::uint32_t>(raw.size());
                if (!fits) {
                    node.doubleValue = big;
                } else if (n.is_int64()) {
                    node.isInteger = true;
                    node.intValue = n.get_int64();
                    node.doubleValue = static_cast<double>(node.intValue);
                } else if (n.is_uint64()) {
                    node.doubleValue = static_cast<double>(n.get_uint64());
                } else {
                    node.doubleValue = n.get_double();
                }
                return self;
            }
            case od::json_type::boolean: {
                bool b = false;
                check(v.get_bool().get(b));
                const std::uint32_t self = newNode(JsonKind::Boolean);
                doc.nodes_[self].boolValue = b;
                return self;
            }
            case od::json_type::null: {
                bool isNull = false;
                check(v.is_null().get(isNull));
                if (!isNull) throw ParseFailure{simdjson::N_ATOM_ERROR};
                return newNode(JsonKind::Null);
            }
        }
        throw ParseFailure{simdjson::INCORRECT_TYPE};
    }

    void link(std::uint32_t parent, std::uint32_t prev, std::uint32_t child) {
        if (prev == 0) doc.nodes_[parent].first = child;
        else doc.nodes_[prev].next = child;
        ++doc.nodes_[parent].count;
    }
};

JsonDocument::JsonDocument() : impl_(std::make_unique<Impl>()) {}
JsonDocument::~JsonDocument() = default;

bool JsonDocument::parse(std::string_view text) {
    nodes_.clear();
    arena_.clear();
    error_.clear();
    auto& buf = impl_->padded;
    buf.assign(text);
    buf.append(simdjson::SIMDJSON_PADDING, ' ');
    try {
        od::document d;
        check(impl_->parser.iterate(simdjson::padded_string_view(buf.data(), text.size(), buf.size())).get(d));
        JsonTreeBuilder builder{*this};
        builder.walk(d);
        // Anything after the one value makes the text invalid.
        const char* at = nullptr;
        if (d.current_location().get(at) == simdjson::SUCCESS) throw ParseFailure{simdjson::TAPE_ERROR};
        return true;
    } catch (const ParseFailure& f) {
        nodes_.clear();
        arena_.clear();
        error_ = simdjson::error_message(f.code);
        return false;
    }
}

void JsonDocument::parseOrThrow(std::string_view text) {
    if (!parse(text)) throw Error("Invalid JSON: " + error_);
}

std::unique_ptr<JsonDocument> JsonDocument::fromText(std::string_view text) {
    auto doc = std::make_unique<JsonDocument>();
    if (!doc->parse(text)) return nullptr;
    return doc;
}

// ---- TJSONValue ----

JsonKind TJSONValue::kind() const { return doc_->nodes_[index_].kind; }

std::size_t TJSONValue::size() const { return doc_->nodes_[index_].count; }

std::vector<TJSONValue> TJSONValue::elements() const {
    std::vector<TJSONValue> out;
    const auto& node = doc_->nodes_[index_];
    if (node.kind != JsonKind::Array && node.kind != JsonKind::Object) return out;
    out.reserve(node.count);
    for (std::uint32_t c = node.first; c != 0; c = doc_->nodes_[c].next) out.emplace_back(*doc_, c);
    return out;
}

std::vector<std::pair<std::string_view, TJSONValue>> TJSONValue::members() const {
    std::vector<std::pair<std::string_view, TJSONValue>> out;
    const auto& node = doc_->nodes_[index_];
    if (node.kind != JsonKind::Object) return out;
    out.reserve(node.count);
    for (std::uint32_t c = node.first; c != 0; c = doc_->nodes_[c].next) {
        const auto& child = doc_->nodes_[c];
        out.emplace_back(doc_->slice(child.keyOffset, child.keyLength), TJSONValue(*doc_, c));
    }
    return out;
}

std::optional<TJSONValue> TJSONValue::find(std::string_view key) const {
    const auto& node = doc_->nodes_[index_];
    if (node.kind != JsonKind::Object) return std::nullopt;
    for (std::uint32_t c = node.first; c != 0; c = doc_->nodes_[c].next) {
        const auto& child = doc_->nodes_[c];
        if (doc_->slice(child.keyOffset, child.keyLength) == key) return TJSONValue(*doc_, c);
    }
    return std::nullopt;
}

std::string_view TJSONValue::text() const {
    const auto& node = doc_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::String:
        case JsonKind::Number: return doc_->slice(node.textOffset, node.textLength);
        case JsonKind::Boolean: return node.boolValue ? "true" : "false";
        default: return "null";
    }
}

bool TJSONValue::boolean() const { return doc_->nodes_[index_].boolValue; }

bool TJSONValue::toInt64(std::int64_t& out) const {
    const auto& node = doc_->nodes_[index_];
    if (node.kind != JsonKind::Number || !node.isInteger) return false;
    out = node.intValue;
    return true;
}

bool TJSONValue::toDouble(double& out) const {
    const auto& node = doc_->nodes_[index_];
    if (node.kind != JsonKind::Number || !std::isfinite(node.doubleValue)) return false;
    out = node.doubleValue;
    return true;
}

bool TJSONValue::toFloat(float& out) const {
    double d = 0;
    if (!toDouble(d)) return false;
    const auto f = static_cast<float>(d);
    if (std::isinf(f)) return false;
    out = f;
    return true;
}

void TJSONValue::writeCompact(std::string& out) const {
    const auto& node = doc_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Object: {
            out.push_back('{');
            for (std::uint32_t c = node.first; c != 0; c = doc_->nodes_[c].next) {
                const auto& child = doc_->nodes_[c];
                if (c != node.first) out.push_back(',');
                out.push_back('"');
                appendJsonEscaped(out, doc_->slice(child.keyOffset, child.keyLength), true);
                out += "\":";
                TJSONValue(*doc_, c).writeCompact(out);
            }
            out.push_back('}');
            return;
        }
        case JsonKind::Array: {
            out.push_back('[');
            for (std::uint32_t c = node.first; c != 0; c = doc_->nodes_[c].next) {
                if (c != node.first) out.push_back(',');
                TJSONValue(*doc_, c).writeCompact(out);
            }
            out.push_back(']');
            return;
        }
        case JsonKind::String:
            out.push_back('"');
            appendJsonEscaped(out, text(), true);
            out.push_back('"');
            return;
        default: out += text();
    }
}

std::string TJSONValue::compactText() const {
    std::string out;
    writeCompact(out);
    return out;
}

// ---- reading rules ----

std::string TJSONValue::readText(std::string_view key, std::string_view def) const {
    const auto v = find(key);
    if (v && (v->isString() || v->isNumber())) return std::string(v->text());
    return std::string(def);
}

std::int64_t TJSONValue::readInt64(std::string_view key, std::int64_t def) const {
    std::int64_t out = 0;
    const auto v = find(key);
    return v && v->toInt64(out) ? out : def;
}

std::int32_t TJSONValue::readInt(std::string_view key, std::int32_t def) const {
    std::int64_t out = 0;
    const auto v = find(key);
    if (!v || !v->toInt64(out)) return def;
    if (out < std::numeric_limits<std::int32_t>::min() || out > std::numeric_limits<std::int32_t>::max()) return def;
    return static_cast<std::int32_t>(out);
}

float TJSONValue::readFloat(std::string_view key, float def) const {
    float out = 0;
    const auto v = find(key);
    return v && v->toFloat(out) ? out : def;
}

double TJSONValue::readDouble(std::string_view key, double def) const {
    double out = 0;
    const auto v = find(key);
    return v && v->toDouble(out) ? out : def;
}

bool TJSONValue::readBool(std::string_view key, bool def) const {
    const auto v = find(key);
    return v && v->kind() == JsonKind::Boolean ? v->boolean() : def;
}

TJSONValue TJSONValue::require(std::string_view key) const {
    const auto v = find(key);
    if (!v) throw Error("Required key \"" + std::string(key) + "\" not found.");
    return *v;
}

std::string TJSONValue::requireText(std::string_view key) const {
    const auto v = require(key);
    if (!v.isString() && !v.isNumber()) throw Error("Required key \"" + std::string(key) + "\" does not hold a text.");
    return std::string(v.text());
}

std::int32_t TJSONValue::requireInt(std::string_view key) const {
    const auto v = require(key);
    std::int64_t out = 0;
    if (!v.toInt64(out) || out < std::numeric_limits<std::int32_t>::min() ||
        out > std::numeric_limits<std::int32_t>::max())
        throw Error("Required key \"" + std::string(key) + "\" does not hold an integer.");
    return static_cast<std::int32_t>(out);
}

}  // namespace velkor
