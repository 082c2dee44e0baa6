#pragma once
// Root of the parser library's records. Every record writes its own compact JSON object
// (asJSONString) and reads itself back from a parsed value (readFromJSON); those objects are the
// record formats of the library's files.

#include <cstdint>
#include <memory>
#include <string>

#include "base/string_list.h"
#include "parser/json_value.h"

namespace velkor {

class JsonObjectWriter;

class TRecordGeneric {
public:
    std::int32_t id = -1;    // identifier within its project; -1 means none
    std::int32_t DBId = -1;  // identifier given by a remote database; -1 means none

    TRecordGeneric() = default;
    virtual ~TRecordGeneric() = default;
    TRecordGeneric(const TRecordGeneric&) = delete;
    TRecordGeneric& operator=(const TRecordGeneric&) = delete;

    virtual std::string asJSONString() const { return {}; }
    // Records never put their texts into SQL: asSQLInsert gives the placeholder tuple of an
    // INSERT ("(?, ?, ...)", empty when the record has no id) and sqlValues the values to bind
    // to it, in the same order.
    virtual std::string asSQLInsert() const { return {}; }
    virtual TStringList sqlValues() const { return {}; }
    virtual std::string asDataSQLInsert() const { return {}; }
    // The record's JSON text parsed; null when the text is not valid JSON.
    std::unique_ptr<JsonDocument> asJSONValue() const { return JsonDocument::fromText(asJSONString()); }

    // Through the base type two records are identical when their JSON texts are equal; each
    // record class has its own comparison that hides this one.
    bool isIdentical(const TRecordGeneric& other) const { return asJSONString() == other.asJSONString(); }

    virtual bool readFromJSON(const TJSONValue& jsonValue) { return true; }

    // A new T made by its parameterless constructor that reads the value; the reader's result is
    // not looked at, its exceptions reach the caller.
    template <class T>
    static std::unique_ptr<T> createFromJSON(const TJSONValue& jsonValue) {
        auto record = std::make_unique<T>();
        record->readFromJSON(jsonValue);
        return record;
    }

    // The suite has no record database: reading sets the id and finds nothing, writing stores
    // nothing.
    template <class T>
    static std::unique_ptr<T> createFromId(std::int32_t recordId) {
        auto record = std::make_unique<T>();
        record->readFromDB(recordId);
        return record;
    }
    bool readFromDB(std::int32_t recordId) {
        id = recordId;
        return false;
    }
    bool writeToDB(std::int32_t) { return false; }

protected:
    TRecordGeneric(std::int32_t recordId, std::int32_t dbId) : id(recordId), DBId(dbId) {}
    // Writes "id" as the first key when it is 0 or more.
    void writeId(JsonObjectWriter& w) const;
};

// The placeholder tuple of n values, "(?, ?, ...)".
std::string sqlPlaceholders(int count);

}  // namespace velkor
