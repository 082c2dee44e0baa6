#pragma once
// A named data set, such as the imported or the synchronised data.

#include <memory>
#include <string>

#include "parser/record_generic.h"

namespace velkor {

// The set's identifier is the inherited id: its JSON, the "s" key of values and the project's
// renumbering all use it. It is 0 after every constructor.
class TRecordSet : public TRecordGeneric {
public:
    std::string sLabel;  // for example "Imported data." or "Synchronized data"
    std::string description;
    TRecordSet* parent = nullptr;  // not owned
    bool raw = false, synchronized = false, processed = false;
    std::string script;

    // DBId 0; used by createFromJSON, clone and the project's set lookup.
    TRecordSet() : TRecordGeneric(0, 0) {}
    // DBId -1.
    explicit TRecordSet(TRecordSet* parent) : TRecordGeneric(0, -1), parent(parent) {}
    TRecordSet(std::string sLabel, std::string description, TRecordSet* parent, bool raw, bool synchronized,
               bool processed);

    std::string asJSONString() const override;
    bool readFromJSON(const TJSONValue& jsonValue) override;
    using TRecordGeneric::isIdentical;
    // Equal label, description and flags; identifiers, parent and script not compared.
    bool isIdentical(const TRecordSet& other) const;
    // Same id (when 0 or more), label, description, flags and script; no parent.
    std::unique_ptr<TRecordSet> clone() const;
};

}  // namespace velkor
