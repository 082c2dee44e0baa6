#pragma once
// JSON as the parser library reads it: simdjson parses and validates, and the result is kept as a
// small tree of nodes that holds members in their written order and numbers as they were written.
// The records read themselves from a TJSONValue (a view of one node) with a default for every
// missing, null or unconvertible key.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

enum class JsonKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class JsonDocument;

// A read-only view of one value of a JsonDocument; valid until the document parses again.
class TJSONValue {
public:
    TJSONValue(const JsonDocument& doc, std::uint32_t index) : doc_(&doc), index_(index) {}

    JsonKind kind() const;
    bool isNull() const { return kind() == JsonKind::Null; }
    bool isObject() const { return kind() == JsonKind::Object; }
    bool isArray() const { return kind() == JsonKind::Array; }
    bool isNumber() const { return kind() == JsonKind::Number; }
    bool isString() const { return kind() == JsonKind::String; }

    // Members of an object or elements of an array, in written order.
    std::size_t size() const;
    std::vector<TJSONValue> elements() const;
    std::vector<std::pair<std::string_view, TJSONValue>> members() const;
    // The first member of that name (exact); none for a missing member or when this is no object.
    std::optional<TJSONValue> find(std::string_view key) const;

    // Scalar contents. A string's text; a number's text as written; "true"/"false"; "null".
    std::string_view text() const;
    bool boolean() const;                   // meaningful for Boolean only
    bool toInt64(std::int64_t& out) const;  // a number written as an integer in range
    bool toDouble(double& out) const;       // any finite number
    bool toFloat(float& out) const;         // any number inside the 32-bit range

    // Compact text of the value: no blanks, numbers as written; in member names and texts '"' and
    // '\' get a backslash, \b \t \n \f \r their short forms, other characters below 32 and all
    // above 127 \uXXXX with upper-case hexadecimal digits (UTF-16 code units).
    void writeCompact(std::string& out) const;
    std::string compactText() const;

    // Reading rules of the record formats.
    std::string readText(std::string_view key, std::string_view def) const;
    std::int32_t readInt(std::string_view key, std::int32_t def) const;
    std::int64_t readInt64(std::string_view key, std::int64_t def) const;
    float readFloat(std::string_view key, float def) const;
    double readDouble(std::string_view key, double def) const;
    bool readBool(std::string_view key, bool def) const;
    // Required keys: velkor::Error when missing or not convertible.
    std::string requireText(std::string_view key) const;
    std::int32_t requireInt(std::string_view key) const;
    TJSONValue require(std::string_view key) const;

private:
    const JsonDocument* doc_;
    std::uint32_t index_;
    friend class JsonDocument;
};

// One parsed JSON text. Reusing a document for many texts reuses its buffers.
class JsonDocument {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // False (and no root) when the text is not exactly one valid JSON value.
    bool parse(std::string_view text);
    // As parse; velkor::Error with simdjson's reason when the text is not valid JSON.
    void parseOrThrow(std::string_view text);
    // Valid after a successful parse.
    TJSONValue root() const { return TJSONValue(*this, 0); }
    bool hasRoot() const { return !nodes_.empty(); }

    // A new document holding the text parsed; null when it is not valid JSON.
    static std::unique_ptr<JsonDocument> fromText(std::string_view text);

private:
    struct Node {
        JsonKind kind = JsonKind::Null;
        bool boolValue = false;
        bool isInteger = false;
        std::uint32_t textOffset = 0, textLength = 0;  // string (unescaped) or number as written
        std::uint32_t keyOffset = 0, keyLength = 0;    // member name inside an object
        std::uint32_t count = 0;                       // children
        std::uint32_t first = 0, next = 0;             // first child, next sibling (0 = none)
        std::int64_t intValue = 0;
        double doubleValue = 0;
    };
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Node> nodes_;
    std::string arena_;
    std::string error_;

    std::string_view slice(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(arena_).substr(offset, length);
    }
    friend class TJSONValue;
    friend struct JsonTreeBuilder;
};

}  // namespace velkor
