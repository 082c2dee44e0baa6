#pragma once
// The NGP file: the whole parser project as one JSON object, every record in the object form it
// writes itself, in 7-bit ASCII with CR LF line breaks:
//   {
//   "file_content":"VelkorProject",
//   "file_version":"1.0",
//   "date":<local time of writing, ms since 1970>,
//   "system":{...},
//   "sets":[            then "sensors", "units", "quantities", "ncf_files" (JSON strings)
//     {...},
//     {...}
//   ],
//   "measurements":[    the accepted measurements only
//   ...
//   ]
//   }
// The records' ids are their list positions: the project is re-indexed first and keeps the ids.

#include <string>
#include <string_view>

#include "parser/exporter_generic.h"

namespace velkor {

class TExporterNGP : public TExporterGeneric {
public:
    bool compress = false;  // not consulted: the file is always plain text

    explicit TExporterNGP(TVelkorProject* project = nullptr) : TExporterGeneric(project) {}
    ~TExporterNGP() override { stopThread(); }

    // JSON text with every character from U+0080 up as a \u escape, so that it is pure ASCII.
    static void appendAsciiJson(std::string& out, std::string_view json);

protected:
    void Execute() override;
};

}  // namespace velkor
