#pragma once
// The whole of an imported project as bytes, to compare two imports of the same input: every
// column, spectrum, tag, header and the calibration as the project writes them, and each log
// entry without the moment it was written.

#include <string>

#include "base/byte_stream.h"
#include "core/project/gsf_project.h"

namespace velkor::test {

inline std::string projectBytes(const TGSF& project) {
    TGSF copy;
    ByteWriter w;
    project.serializeToStream(w);
    ByteReader r(w.data());
    copy.serializeFromStream(r);
    std::string entries;
    for (const TLogRecord& e : copy.projectLog().getLog())
        entries += std::to_string(e._eventID) + "|" + e._sender + "|" + e._event + "\n";
    copy.projectLog().clearAll();
    ByteWriter without;
    copy.serializeToStream(without);
    return std::string(without.data().begin(), without.data().end()) + entries;
}

}  // namespace velkor::test
