#pragma once
// NDL fixtures of tests/data/ndl (made by tests/tools/ndl_fixtures.py) and small helpers that
// read and write records through the stream.

#include <memory>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/file_io.h"
#include "import/ndl_record.h"
#include "import/ndl_record_classes.h"

namespace velkor::test {

inline std::vector<std::uint8_t> ndlFixture(const std::string& name) {
    return readWholeFile(std::string(VELKOR_TEST_DATA_DIR) + "/ndl/" + name + ".ndl");
}

// The record's class name from the class table; "carrier" for a class nobody knows.
inline std::string classNameOf(const TNDL_Base& record) {
    if (typeid(record) != typeid(TNDL_Base) || record.isEqualClass(TNDL_Base::kClassId))
        for (const NdlRecordClass& c : ndlRecordClasses())
            if (record.isEqualClass(c.classId)) return c.name;
    return "carrier";
}

// The first record of the bytes loaded into a new record of the class.
template <class Record>
Record loadAs(const std::vector<std::uint8_t>& bytes) {
    TNDL_Base carrier;
    ByteReader r(bytes);
    carrier.serializeFromStream(r);
    Record record;
    record.loadFromBase(carrier);
    return record;
}

inline std::vector<std::uint8_t> written(TNDL_Base& record) {
    ByteWriter w;
    record.serializeToStream(w);
    return w.take();
}

// The record written and read back into a new record of its class.
template <class Record>
Record throughStream(Record& record) {
    return loadAs<Record>(written(record));
}

}  // namespace velkor::test
