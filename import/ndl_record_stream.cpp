/*
 * Splits a run of bytes into records in two stages: NdlRecordStream::next fills an untyped
 * carrier, then readNdlRecords makes a record of the carrier's class and loadRecord fills it from
 * that carrier. Both stages catch Error and rethrow it through ndlFileError, so the code that
 * parses a record needs no file name.
 */
#include "import/ndl_record_stream.h"

#include <fmt/format.h>

#include "base/error.h"
#include "import/ndl_record_classes.h"

namespace velkor {

std::string ndlFileError(const std::string& text, const std::string& fileName) {
    return fmt::format("{} (file \"{}\")", text, fileName);
}

NdlRecordStream::NdlRecordStream(std::span<const std::uint8_t> bytes, std::string fileName)
    : reader_(bytes), fileName_(std::move(fileName)) {}

NdlRecordStream::NdlRecordStream(ByteSource& source, std::string fileName)
    : reader_(source), fileName_(std::move(fileName)) {}

void NdlRecordStream::seek(std::size_t position) {
    // The end itself is refused as well: in a 100-byte stream 99 is the last offset allowed, and
    // an empty stream has none.
    if (position >= reader_.size())
        throw Error(fmt::format("Record offset {} lies outside the file \"{}\"", position, fileName_));
    reader_.seek(position);
}

bool NdlRecordStream::next(TNDL_Base& carrier) {
    if (reader_.atEnd()) return false;
    try {
        carrier.serializeFromStream(reader_);
    } catch (const Error& e) {
        throw Error(ndlFileError(e.what(), fileName_));
    }
    return true;
}

void loadRecord(TNDL_Base& record, TNDL_Base& carrier, const std::string& fileName) {
    try {
        record.loadFromBase(carrier);
    } catch (const Error& e) {
        throw Error(ndlFileError(e.what(), fileName));
    }
}

std::vector<std::unique_ptr<TNDL_Base>> readNdlRecords(std::span<const std::uint8_t> bytes,
                                                       const std::string& fileName) {
    std::vector<std::unique_ptr<TNDL_Base>> records;
    NdlRecordStream stream(bytes, fileName);
    TNDL_Base carrier;
    while (stream.next(carrier)) {
        std::unique_ptr<TNDL_Base> typed = createNdlRecord(carrier.classId());
        // The base class has an entry in the class table too, so a null test alone would not keep
        // its records as carriers. The clone is needed because the next pass overwrites the
        // carrier.
        if (!typed || carrier.isEqualClass(TNDL_Base::kClassId)) {
            records.push_back(carrier.clone());
            continue;
        }
        loadRecord(*typed, carrier, fileName);
        records.push_back(std::move(typed));
    }
    return records;
}

void writeNdlRecords(const std::vector<std::unique_ptr<TNDL_Base>>& records, ByteWriter& w) {
    for (const auto& r : records) r->serializeToStream(w);
}

}  // namespace velkor
