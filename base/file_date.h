#pragma once
// The dates of files, as the imports that go by them read them.

#include <string>

#include "base/date_time.h"

namespace velkor {

// The file's last-modification time as local time; raises velkor::Error naming the file when it
// cannot be looked at.
TDateTime fileModifiedLocal(const std::string& path);

}  // namespace velkor
