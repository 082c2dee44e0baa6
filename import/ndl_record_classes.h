#pragma once
// The NDL record classes by class GUID: the one place that knows which classes exist.

#include <memory>
#include <span>

#include "import/ndl_record.h"

namespace velkor {

struct NdlRecordClass {
    const char* name;  // the class name, "TNDL_marker"
    TGUID classId;
    std::unique_ptr<TNDL_Base> (*create)();
};

// Every record class, the base class first.
std::span<const NdlRecordClass> ndlRecordClasses();
// A new record of the class with that GUID; nullptr for a class nobody knows.
std::unique_ptr<TNDL_Base> createNdlRecord(const TGUID& classId);

}  // namespace velkor
