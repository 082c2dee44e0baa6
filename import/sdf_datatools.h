#pragma once
// The maker's two self-describing record files: the SDF file (a table of synchronised records
// of one fixed size) and the NDF stream (the container of NDL version-1 logger files). Both
// begin with a 16-byte header, a text block and a list of 784-byte data descriptors that name
// and type the fields; the records follow.
//
// Descriptor items are values: lists copy them, so two lists never share an item. Texts are
// UTF-8 in memory and Windows-1252 on disk. Every size a header announces is checked against
// the bytes that follow before anything is read or allocated; a refused header leaves the
// stream's lists empty.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/string_list.h"

namespace velkor {

class TSDF_DDItem {
public:
    static constexpr std::int32_t getSize() { return 784; }
    static constexpr std::size_t kShortStringBytes = 256;

    // Creator "Default plugin", descriptor "Default descriptor", type 18, the rest empty or 0.
    TSDF_DDItem();

    // The text setters store the value with its first letter upper-cased and the rest
    // lower-cased (ASCII letters), cut to the 255 bytes of a short string.
    const std::string& ddCreator() const { return fdCreator; }
    void setddCreator(std::string_view v);
    const std::string& ddExternalName() const { return fdExternalName; }
    void setddExternalName(std::string_view v);
    const std::string& ddDescriptor() const { return fdDescriptor; }
    void setddDescriptor(std::string_view v);
    std::int32_t ddDeviceID() const { return fdDeviceID; }
    void setddDeviceID(std::int32_t v) { fdDeviceID = v; }
    std::int32_t ddType() const { return fdType; }
    void setddType(std::int32_t v) { fdType = v; }
    std::int32_t ddlength() const { return fdLength; }
    void setddlength(std::int32_t v) { fdLength = v; }
    std::int32_t ddDigits() const { return fdDigits; }
    void setddDigits(std::int32_t v) { fdDigits = v; }

    // Bytes per element of the type code: 4, 1, 2 or 8; 0 for a code without a size.
    static std::int32_t elementBytes(std::int32_t type);
    // Field size in bytes: elements times bytes per element.
    std::int64_t fieldSize() const;

    // The 784 bytes on disk; the reader keeps the texts as stored (no capitalising) and refuses
    // a negative element count.
    void readFromStream(ByteReader& in);
    void writeToStream(ByteWriter& out) const;

private:
    std::string fdCreator, fdExternalName, fdDescriptor;
    std::int32_t fdDeviceID = 0, fdType = 18, fdLength = 0, fdDigits = 0;
};

// Which fields of two descriptors an `ItemLocate` compares.
struct TSDF_DDCompareRec {
    bool CompareCreator = false;
    bool CompareExternalName = false;
    bool CompareDescriptor = false;
    bool CompareDeviceId = false;
    bool CompareType = false;
    bool CompareLength = false;
    bool CompareDigits = false;
};

// The comparison the importers use: type and length.
inline constexpr TSDF_DDCompareRec kCompareTypeAndLength{false, false, false, false, true, true, false};

// Index arguments are taken as 16-bit unsigned values, as on disk; an index outside the list
// raises velkor::Error.
class TSDF_DDList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const TSDF_DDItem& Item(int Index) const;
    const std::vector<TSDF_DDItem>& items() const { return items_; }
    void Add(const TSDF_DDItem& item) { items_.push_back(item); }
    void Clear() { items_.clear(); }

    void CreateItem(std::string_view ACreator, std::string_view ADescriptor, std::string_view AExternalName,
                    std::int32_t ADeviceID, std::int32_t AType, std::int32_t ALength, std::int32_t ADigits);
    void WriteToStream(ByteWriter& out) const;
    // Empties the list and reads Size / 784 items; their number minus one.
    int ReadFromStream(ByteReader& in, std::int32_t Size);
    void CopyFrom(const TSDF_DDList& Source) { items_ = Source.items_; }

    const std::string& GetCreator(int Index) const { return Item(Index).ddCreator(); }
    const std::string& GetExternalName(int Index) const { return Item(Index).ddExternalName(); }
    const std::string& GetDescriptor(int Index) const { return Item(Index).ddDescriptor(); }
    std::int32_t GetDeviceID(int Index) const { return Item(Index).ddDeviceID(); }
    std::int32_t GetType(int Index) const { return Item(Index).ddType(); }
    std::int32_t GetLength(int Index) const { return Item(Index).ddlength(); }
    std::int32_t GetDigits(int Index) const { return Item(Index).ddDigits(); }
    std::int64_t GetSize(int Index) const { return Item(Index).fieldSize(); }
    std::int64_t GetPos(int Index) const;
    std::int32_t GetDDListSize() const { return TSDF_DDItem::getSize() * Count(); }
    // The size of one record: the end of the last field (0 for an empty list).
    std::int64_t recordSize() const;

    // The first index from AOffset on with the creator, descriptor and device ID of AItem; -1 when none.
    int ItemIndexOf(const TSDF_DDItem& AItem, int AOffset = 0) const;
    // The first index from AOffset on where every enabled comparison holds; -1 when none or
    // when nothing is compared.
    int ItemLocate(const TSDF_DDItem& AItem, const TSDF_DDCompareRec& CompareRec, int AOffset = 0) const;
    bool Equals(const TSDF_DDList& DL) const;
    bool EqualsOneToOne(const TSDF_DDList& DL) const;
    bool StringEquals(const TStringList& ACreators, const TStringList& ADescriptors, int AOffset = 0) const;
    void AddTo(const TSDF_DDList& DL);
    // Appends each item of DL that ItemIndexOf does not find here, in DL's order.
    void Union(const TSDF_DDList& DL);
    // Removes every item that DL does not hold.
    void Section(const TSDF_DDList& DL);

private:
    std::vector<TSDF_DDItem> items_;
};

struct TSDF_StreamHeader {
    std::uint16_t FileVersion = 1;
    std::int32_t InfoSize = 0;
    std::int32_t DataDescriptorSize = 0;
    std::int32_t DataSize = 0;
};

struct TNDF_StreamHeader {
    std::uint16_t FileVersion = 1;
    std::uint16_t Dummy = 0;
    std::int32_t LogReferenceSize = 0;
    std::int32_t DataDescriptorSize = 0;
    std::int32_t DataSize = 0;
};

// What the SDF file and the NDF stream share: the 16-byte header, a text block of comma text
// and the descriptor list. A stream reads a file (through a window of it) or bytes in memory;
// the writer writes to a ByteWriter.
class TDescriptorStream {
public:
    static constexpr std::size_t kHeaderBytes = 16;

    const std::string& GetFileName() const { return FN; }
    // Seeks to 0 and returns the first word without judging it.
    std::uint16_t CheckVersion();
    // Header, text block and descriptors; a version other than 1, a block larger than the file or
    // a descriptor block that is not a whole number of items raises velkor::Error naming the file.
    void ReadHeader();
    void SkipHeader();
    std::int32_t GetHeaderSize();
    const TSDF_DDList& GetDDList() const { return DataDescriptor; }
    TSDF_DDList& GetDDList() { return DataDescriptor; }
    void SetDDList(const TSDF_DDList& list) { DataDescriptor.CopyFrom(list); }
    // The stream, standing after what was read last.
    ByteReader& reader() { return reader_; }
    std::size_t fileSize() const { return reader_.size(); }

protected:
    TDescriptorStream(std::string fileName, std::span<const std::uint8_t> bytes);
    TDescriptorStream(const std::string& fileName);  // opens the file read-only
    TDescriptorStream() = default;                   // a stream to write
    virtual ~TDescriptorStream();

    // The header's sizes, read from or for the 16 bytes.
    struct Sizes {
        std::uint16_t version, dummy;
        std::int32_t text, descriptors, data;
    };
    virtual void takeSizes(const Sizes& s) = 0;
    virtual const char* versionError() const = 0;
    void writeBlocks(ByteWriter& out, const TStringList& text, std::uint16_t dummy, std::int32_t dataSize) const;
    void setText(const TStringList& lines) { text_ = lines; }
    const TStringList& text() const { return text_; }

    std::string FN;
    TSDF_DDList DataDescriptor;
    std::int32_t HeaderSize = 0;

private:
    std::string readError(const std::string& what) const;
    Sizes readSizes();

    std::unique_ptr<ByteSource> source_;
    ByteReader reader_;
    TStringList text_;
};

class TSDF_Stream : public TDescriptorStream {
public:
    TSDF_Stream(std::string FileName, std::span<const std::uint8_t> bytes)
        : TDescriptorStream(std::move(FileName), bytes) {}
    explicit TSDF_Stream(const std::string& FileName) : TDescriptorStream(FileName) {}
    TSDF_Stream() = default;

    std::int32_t GetDataSize() const { return HD.DataSize; }
    // Whole and partial records after the header, rounded to the nearest (halves to even); 0
    // without a record size.
    std::int64_t getRecordNum();
    void SetInfo(const TStringList* list);
    const TStringList& GetInfo() const { return text(); }
    // Version 1, the text block, the descriptors, and a record size that ends with the last field.
    void WriteHeader(ByteWriter& out) const;

    TSDF_StreamHeader HD;

protected:
    void takeSizes(const Sizes& s) override;
    const char* versionError() const override { return "This is not a version 1 SDF file"; }
};

class TNDF_Stream : public TDescriptorStream {
public:
    TNDF_Stream(std::string FileName, std::span<const std::uint8_t> bytes)
        : TDescriptorStream(std::move(FileName), bytes) {}
    explicit TNDF_Stream(const std::string& FileName) : TDescriptorStream(FileName) {}
    TNDF_Stream() = default;

    void SetLogReference(const TStringList* list);
    TStringList GetLogReference() const { return text(); }
    void WriteHeader(ByteWriter& out) const;

    TNDF_StreamHeader HD;

protected:
    void takeSizes(const Sizes& s) override;
    const char* versionError() const override { return "This is not a version 1 NDF file"; }
};

// The text of an error in a descriptor file: the reader's text and the file's name.
std::string sdfFileError(const std::string& text, const std::string& fileName);

}  // namespace velkor
