#pragma once
// What an import skipped or repaired without stopping: bad lines counted, corrupt records
// passed over, values clamped. Errors that stop an import are velkor::Error exceptions; these
// are kept beside the data, shown to the user when the import ends and written to the new
// project's log. One import fills one list on one thread; there is no locking.

#include <string>

#include "base/string_list.h"

namespace velkor {

class TGSF;

class ImportWarnings {
public:
    void add(std::string text);
    // "<file name>: <text>", for what concerns one input file.
    void add(const std::string& fileName, const std::string& text);

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    const TStringList& items() const { return items_; }

    // The warnings one a line (CR LF between them), for the box at the end of an import.
    std::string summary() const;
    // Each warning as a project-log entry of the kind Warning.
    void logTo(TGSF& project) const;

private:
    TStringList items_;
};

}  // namespace velkor
