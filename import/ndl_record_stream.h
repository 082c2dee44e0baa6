#pragma once
// The NDL version-2 record stream as a whole: records read one after the other from memory or
// from a file (through a ByteSource) into a carrier, typed by their class GUID, and written back. A record of a class nobody knows is
// kept as its carrier and written back byte for byte. Any fault ends the read with an error that
// names the file; nothing after a bad record is read (its end is not known).

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "import/ndl_record.h"

namespace velkor {

class NdlRecordStream {
public:
    NdlRecordStream(std::span<const std::uint8_t> bytes, std::string fileName);
    // Over a file's source; a file that ends early or cannot be read is a fault of the record.
    NdlRecordStream(ByteSource& source, std::string fileName);

    // Reads the next record into the carrier; false at the end of the stream.
    bool next(TNDL_Base& carrier);
    std::size_t position() const { return reader_.position(); }
    std::size_t size() const { return reader_.size(); }
    // Moves to a record's offset, which must lie inside the stream.
    void seek(std::size_t position);

private:
    ByteReader reader_;
    std::string fileName_;
};

// Fills a typed record from a carrier; the error names the file.
void loadRecord(TNDL_Base& record, TNDL_Base& carrier, const std::string& fileName);

// Every record of the stream, typed where its class is known.
std::vector<std::unique_ptr<TNDL_Base>> readNdlRecords(std::span<const std::uint8_t> bytes,
                                                       const std::string& fileName);
void writeNdlRecords(const std::vector<std::unique_ptr<TNDL_Base>>& records, ByteWriter& w);

// The error text of a fault in the file: the reader's text and the file's name.
std::string ndlFileError(const std::string& text, const std::string& fileName);

}  // namespace velkor
