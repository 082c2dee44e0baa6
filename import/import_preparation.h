#pragma once
// The first part of an import whose dialog lets the user choose the project's columns between
// two parts (NDL, kDAQ json): what the dialog has done before its layout step, handed to the
// format's builder in ImportRequest::prepared so that the builder goes on from there instead of
// doing it again. A headless build leaves the request's `prepared` empty and does both parts
// itself; the project is the same either way.

#include <memory>
#include <string>

#include "base/string_list.h"
#include "import/kdaq_json_import.h"
#include "import/ndl_v1_build.h"
#include "import/ndl_v2_build.h"

namespace velkor {

class ImportPreparation {
public:
    virtual ~ImportPreparation() = default;
};

// The NDL import. The builder fills in what is still missing and leaves what it found here.
struct NdlImportPreparation final : ImportPreparation {
    int version = 0;                          // of the files, as checked; 0: not checked yet
    std::unique_ptr<NdlV2Prepared> version2;  // version 2: listed and synchronised
    NdlV1Descriptors version1;                // version 1: the files' descriptors, once read
    TStringList informed;                     // information for the user from the listing
};

// The kDAQ json import: converted, listed and synchronised (KdaqJsonImport::prepare done).
struct KdaqJsonImportPreparation final : ImportPreparation {
    std::unique_ptr<KdaqJsonImport> import;
};

}  // namespace velkor
