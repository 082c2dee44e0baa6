/*
 * Turns the header of an SDF or NDF stream into text lines and a descriptor list, and writes such
 * headers back. ReadHeader parses the sizes, the text and the descriptors, and hands the sizes to
 * the derived stream through takeSizes; WriteHeader goes the other way through writeBlocks, with
 * sizes worked out from the contents rather than taken from HD. HeaderSize is shared state: 0
 * means that no header has been read, and SkipHeader and GetHeaderSize then read it themselves.
 * The descriptors' field sizes, summed in list order, give the byte position of a field within a
 * record and the size of the record.
 */
#include "import/sdf_datatools.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/file_io.h"
#include "base/text_codec.h"

namespace velkor {

namespace {

constexpr std::size_t kShortStringChars = TSDF_DDItem::kShortStringBytes - 1;

// Works byte by byte, so the bytes of non-ASCII UTF-8 characters pass through unchanged: "MCA
// Type" becomes "Mca type", while a capital umlaut inside a word stays a capital.
std::string capitalised(std::string_view v) {
    std::string out(v);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (i == 0 && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
        if (i > 0 && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Cut to what a short string holds on disk, without splitting a character.
std::string shortString(std::string_view utf8) {
    // The cut is made in Windows-1252, where a character is one byte; cutting the UTF-8 text at
    // 255 bytes could split one. Converting back keeps the text in memory equal to what is written
    // later.
    std::string ansi = utf8ToCp1252(utf8);
    if (ansi.size() > kShortStringChars) ansi.resize(kShortStringChars);
    return cp1252ToUtf8(ansi);
}

// Takes the full 256-byte block whatever the text's length, so the next field starts at the right
// place. Byte 0 is the length, at most 255, which cannot reach past the block; bytes after the
// text are ignored.
std::string readShortString(ByteReader& in) {
    const auto bytes = in.readSpan(TSDF_DDItem::kShortStringBytes);
    const std::string ansi(reinterpret_cast<const char*>(bytes.data()) + 1, bytes[0]);
    return cp1252ToUtf8(ansi);
}

void writeShortString(ByteWriter& out, const std::string& utf8) {
    std::string ansi = utf8ToCp1252(utf8);
    if (ansi.size() > kShortStringChars) ansi.resize(kShortStringChars);
    // Zeroed so that the bytes behind a short text are written as 0 and not as leftover memory.
    std::uint8_t block[TSDF_DDItem::kShortStringBytes] = {};
    block[0] = static_cast<std::uint8_t>(ansi.size());
    std::copy(ansi.begin(), ansi.end(), block + 1);
    out.writeBytes(block, sizeof block);
}

// The identity of a field for the set operations and list comparisons: type, length, digits and
// external name play no part. Texts are compared exactly, case included, and those read from a
// file have not been through the capitalising setters.
bool sameSource(const TSDF_DDItem& a, const TSDF_DDItem& b) {
    return a.ddCreator() == b.ddCreator() && a.ddDescriptor() == b.ddDescriptor() && a.ddDeviceID() == b.ddDeviceID();
}

// A comparison that is switched off counts as fulfilled, so a record with no flag set would match
// any item; ItemLocate rules that out beforehand with comparesAnything.
bool matches(const TSDF_DDItem& a, const TSDF_DDItem& b, const TSDF_DDCompareRec& c) {
    return (!c.CompareCreator || a.ddCreator() == b.ddCreator()) &&
           (!c.CompareExternalName || a.ddExternalName() == b.ddExternalName()) &&
           (!c.CompareDescriptor || a.ddDescriptor() == b.ddDescriptor()) &&
           (!c.CompareDeviceId || a.ddDeviceID() == b.ddDeviceID()) && (!c.CompareType || a.ddType() == b.ddType()) &&
           (!c.CompareLength || a.ddlength() == b.ddlength()) && (!c.CompareDigits || a.ddDigits() == b.ddDigits());
}

bool comparesAnything(const TSDF_DDCompareRec& c) {
    return c.CompareCreator || c.CompareExternalName || c.CompareDescriptor || c.CompareDeviceId || c.CompareType ||
           c.CompareLength || c.CompareDigits;
}

// Keeps the low 16 bits: -1 becomes 65535 and 65536 becomes 0. A negative index therefore turns
// into a large one and fails the upper bound check in a shorter list.
int listIndex(int index) { return static_cast<std::uint16_t>(index); }

}  // namespace

// ---------------------------------------------------------------- TSDF_DDItem

TSDF_DDItem::TSDF_DDItem() {
    setddCreator("Default plugin");
    setddDescriptor("Default descriptor");
}

void TSDF_DDItem::setddCreator(std::string_view v) { fdCreator = shortString(capitalised(v)); }
void TSDF_DDItem::setddExternalName(std::string_view v) { fdExternalName = shortString(capitalised(v)); }
void TSDF_DDItem::setddDescriptor(std::string_view v) { fdDescriptor = shortString(capitalised(v)); }

std::int32_t TSDF_DDItem::elementBytes(std::int32_t type) {
    switch (type) {
        case 0:
        case 17: return 4;
        case 1: return 1;
        case 2:
        case 4:
        case 19: return 2;
        case 3:
        case 16:
        case 18: return 8;
        // A field of an unlisted type takes no room in the record, whatever its length, so the
        // positions of the fields after it do not move.
        default: return 0;
    }
}

// Widened before the multiplication, since 8 bytes times a large 32-bit length would overflow 32
// bits. Type 0 with length 512 gives 4 * 512 = 2048 bytes.
std::int64_t TSDF_DDItem::fieldSize() const { return std::int64_t{elementBytes(fdType)} * fdLength; }

void TSDF_DDItem::readFromStream(ByteReader& in) {
    // Asks for the whole item at once, 3 * 256 bytes of text plus 4 * 4 bytes of numbers = 784,
    // before a field is overwritten.
    in.require(getSize());
    fdCreator = readShortString(in);
    fdExternalName = readShortString(in);
    fdDescriptor = readShortString(in);
    fdDeviceID = in.readI32();
    fdType = in.readI32();
    fdLength = in.readI32();
    fdDigits = in.readI32();
    // A negative length would give a negative field size and move the later fields backwards in
    // GetPos and recordSize.
    if (fdLength < 0)
        throw StreamError(fmt::format("The descriptor \"{}\" has the negative length {}", fdDescriptor, fdLength));
}

void TSDF_DDItem::writeToStream(ByteWriter& out) const {
    writeShortString(out, fdCreator);
    writeShortString(out, fdExternalName);
    writeShortString(out, fdDescriptor);
    out.writeI32(fdDeviceID);
    out.writeI32(fdType);
    out.writeI32(fdLength);
    out.writeI32(fdDigits);
}

// ---------------------------------------------------------------- TSDF_DDList

const TSDF_DDItem& TSDF_DDList::Item(int Index) const {
    const int i = listIndex(Index);
    if (i >= Count()) throw Error(fmt::format("List index out of bounds ({})", i));
    return items_[static_cast<std::size_t>(i)];
}

// The arguments run creator, descriptor, external name, whereas on disk the external name comes
// before the descriptor.
void TSDF_DDList::CreateItem(std::string_view ACreator, std::string_view ADescriptor, std::string_view AExternalName,
                             std::int32_t ADeviceID, std::int32_t AType, std::int32_t ALength, std::int32_t ADigits) {
    TSDF_DDItem item;
    item.setddCreator(ACreator);
    item.setddDescriptor(ADescriptor);
    item.setddExternalName(AExternalName);
    item.setddDeviceID(ADeviceID);
    item.setddType(AType);
    item.setddlength(ALength);
    item.setddDigits(ADigits);
    items_.push_back(std::move(item));
}

void TSDF_DDList::WriteToStream(ByteWriter& out) const {
    for (const TSDF_DDItem& item : items_) item.writeToStream(out);
}

int TSDF_DDList::ReadFromStream(ByteReader& in, std::int32_t Size) {
    if (Size < 0 || Size % TSDF_DDItem::getSize() != 0)
        throw StreamError("size is not an integer multiple of TSDF_DDItem.getSize");
    in.requireCount(Size / TSDF_DDItem::getSize(), TSDF_DDItem::getSize(), "descriptor");
    // Read into a separate vector, so an exception part way leaves the list as it was. A Size of
    // 1568 gives two items and the result 1; a Size of 0 empties the list and gives -1.
    std::vector<TSDF_DDItem> read(static_cast<std::size_t>(Size / TSDF_DDItem::getSize()));
    for (TSDF_DDItem& item : read) item.readFromStream(in);
    items_ = std::move(read);
    return Count() - 1;
}

std::int64_t TSDF_DDList::GetPos(int Index) const {
    const int end = listIndex(Index);
    // Called for its bounds check alone: it throws before the loop could run past the items.
    Item(end);
    std::int64_t pos = 0;
    // Fields lie end to end without padding: with sizes 8, 4 and 2048, the field at index 2 starts
    // at byte 12.
    for (int i = 0; i < end; ++i) pos += items_[static_cast<std::size_t>(i)].fieldSize();
    return pos;
}

std::int64_t TSDF_DDList::recordSize() const {
    std::int64_t size = 0;
    for (const TSDF_DDItem& item : items_) size += item.fieldSize();
    return size;
}

int TSDF_DDList::ItemIndexOf(const TSDF_DDItem& AItem, int AOffset) const {
    for (int i = listIndex(AOffset); i < Count(); ++i)
        if (sameSource(items_[static_cast<std::size_t>(i)], AItem)) return i;
    return -1;
}

int TSDF_DDList::ItemLocate(const TSDF_DDItem& AItem, const TSDF_DDCompareRec& CompareRec, int AOffset) const {
    if (!comparesAnything(CompareRec)) return -1;
    for (int i = listIndex(AOffset); i < Count(); ++i)
        if (matches(items_[static_cast<std::size_t>(i)], AItem, CompareRec)) return i;
    return -1;
}

// Compares regardless of order by counting the pairs with the same source. The count stands for
// equality when the sources within each list are distinct: each item then finds at most one
// partner, and Count() pairs mean that all found one.
bool TSDF_DDList::Equals(const TSDF_DDList& DL) const {
    if (DL.Count() != Count()) return false;
    int pairs = 0;
    for (const TSDF_DDItem& a : items_)
        pairs += static_cast<int>(
            std::count_if(DL.items_.begin(), DL.items_.end(), [&](const TSDF_DDItem& b) { return sameSource(a, b); }));
    return pairs == Count();
}

bool TSDF_DDList::EqualsOneToOne(const TSDF_DDList& DL) const {
    // The counts must be compared first, because std::equal takes the length from this list and
    // would otherwise read past the end of a shorter DL.
    return DL.Count() == Count() && std::equal(items_.begin(), items_.end(), DL.items_.begin(), sameSource);
}

bool TSDF_DDList::StringEquals(const TStringList& ACreators, const TStringList& ADescriptors, int AOffset) const {
    const std::size_t first = static_cast<std::size_t>(listIndex(AOffset));
    // The first AOffset strings are skipped and the rest must number exactly as many as the items:
    // offset 2 with 3 items needs 5 creators. The descriptors may be more, but not fewer, as both
    // lists are read at the same index.
    if (ACreators.size() != first + items_.size() || ADescriptors.size() < ACreators.size()) return false;
    int pairs = 0;
    for (std::size_t k = first; k < ACreators.size(); ++k)
        for (const TSDF_DDItem& item : items_)
            pairs += item.ddCreator() == ACreators[k] && item.ddDescriptor() == ADescriptors[k];
    return pairs == Count();
}

// Appends without looking for duplicates, unlike Union. DL must be another list, since a vector
// cannot insert a range of its own elements.
void TSDF_DDList::AddTo(const TSDF_DDList& DL) { items_.insert(items_.end(), DL.items_.begin(), DL.items_.end()); }

void TSDF_DDList::Union(const TSDF_DDList& DL) {
    // Items just appended are seen by the next lookup, so a source that occurs twice in DL is
    // added once.
    for (const TSDF_DDItem& item : DL.items_)
        if (ItemIndexOf(item) < 0) items_.push_back(item);
}

void TSDF_DDList::Section(const TSDF_DDList& DL) {
    std::erase_if(items_, [&](const TSDF_DDItem& item) { return DL.ItemIndexOf(item) < 0; });
}

// ---------------------------------------------------------------- the streams

std::string sdfFileError(const std::string& text, const std::string& fileName) {
    return fmt::format("{} (file \"{}\")", text, fileName);
}

TDescriptorStream::TDescriptorStream(std::string fileName, std::span<const std::uint8_t> bytes)
    : FN(std::move(fileName)), reader_(bytes) {}

// The reader is built on source_, which must therefore stay declared before reader_ in the class:
// members are constructed in declaration order.
TDescriptorStream::TDescriptorStream(const std::string& fileName)
    : FN(fileName), source_(std::make_unique<FileByteSource>(fileName)), reader_(*source_) {}

TDescriptorStream::~TDescriptorStream() = default;

std::string TDescriptorStream::readError(const std::string& what) const { return sdfFileError(what, FN); }

// Leaves the descriptors, the text and HeaderSize untouched; the reader stands behind the 16
// header bytes afterwards.
std::uint16_t TDescriptorStream::CheckVersion() {
    reader_.seek(0);
    try {
        return readSizes().version;
    } catch (const StreamError& e) {
        throw StreamError(readError(e.what()));
    }
}

TDescriptorStream::Sizes TDescriptorStream::readSizes() {
    Sizes s{};
    s.version = reader_.readU16();
    s.dummy = reader_.readU16();
    s.text = reader_.readI32();
    s.descriptors = reader_.readI32();
    s.data = reader_.readI32();
    return s;
}

void TDescriptorStream::ReadHeader() {
    reader_.seek(0);
    // Emptied before parsing and filled after the last block has been read, so a failure leaves
    // empty lists and HeaderSize 0, and the next SkipHeader or GetHeaderSize tries again.
    DataDescriptor.Clear();
    text_.clear();
    HeaderSize = 0;
    try {
        const Sizes s = readSizes();
        if (s.version != 1) throw StreamError(versionError());
        reader_.requireCount(s.text, 1, "text block byte");
        const auto text = reader_.readSpan(static_cast<std::size_t>(s.text));
        TStringList lines = commaTextToList(cp1252ToUtf8({reinterpret_cast<const char*>(text.data()), text.size()}));
        TSDF_DDList descriptors;
        descriptors.ReadFromStream(reader_, s.descriptors);
        takeSizes(s);
        text_ = std::move(lines);
        DataDescriptor = std::move(descriptors);
        // The offset of the first record: a text of 100 bytes and two descriptors give 16 + 100 +
        // 1568 = 1684.
        HeaderSize = static_cast<std::int32_t>(reader_.position());
    } catch (const Error& e) {
        throw StreamError(readError(e.what()));
    }
}

// Either way the reader ends at the first record, as ReadHeader stops right behind the
// descriptors.
void TDescriptorStream::SkipHeader() {
    if (HeaderSize == 0) ReadHeader();
    else reader_.seek(static_cast<std::size_t>(HeaderSize));
}

// While HeaderSize is 0 the call replaces the descriptors and the text and moves the reader to the
// first record; later calls leave the reader where it is.
std::int32_t TDescriptorStream::GetHeaderSize() {
    if (HeaderSize == 0) ReadHeader();
    return HeaderSize;
}

void TDescriptorStream::writeBlocks(ByteWriter& out, const TStringList& text, std::uint16_t dummy,
                                    std::int32_t dataSize) const {
    // Encoded first, because the size in the header counts Windows-1252 bytes, which can be fewer
    // than the UTF-8 ones. An empty list gives a text block of 0 bytes.
    const std::string ansi = utf8ToCp1252(text.empty() ? std::string() : listToCommaText(text));
    out.writeU16(1);
    out.writeU16(dummy);
    out.writeI32(static_cast<std::int32_t>(ansi.size()));
    out.writeI32(DataDescriptor.GetDDListSize());
    out.writeI32(dataSize);
    out.writeBytes(ansi.data(), ansi.size());
    DataDescriptor.WriteToStream(out);
}

std::int64_t TSDF_Stream::getRecordNum() {
    // The record size comes from HD, which ReadHeader fills, so the result is 0 until the header
    // has been read. This also keeps the division below from dividing by zero.
    if (GetDataSize() <= 0) return 0;
    // With a header of 1684 bytes and records of 1000, a file of 4684 bytes gives 3, and one of
    // 4184 bytes gives 2.5, rounded to 2.
    const double records = static_cast<double>(fileSize() - static_cast<std::size_t>(GetHeaderSize())) / GetDataSize();
    return static_cast<std::int64_t>(std::nearbyint(records));
}

void TSDF_Stream::SetInfo(const TStringList* list) {
    // The trip through comma text stores the lines as a reader of the written file would get them.
    // A null list leaves the present text in place.
    if (list) setText(commaTextToList(listToCommaText(*list)));
}

void TSDF_Stream::WriteHeader(ByteWriter& out) const {
    writeBlocks(out, text(), 0, static_cast<std::int32_t>(DataDescriptor.recordSize()));
}

void TSDF_Stream::takeSizes(const Sizes& s) { HD = {s.version, s.text, s.descriptors, s.data}; }

void TNDF_Stream::SetLogReference(const TStringList* list) {
    if (list) setText(*list);
}

// Passes on the Dummy word held in HD, so one read from a file is written back unchanged; the SDF
// header writes 0 there.
void TNDF_Stream::WriteHeader(ByteWriter& out) const {
    writeBlocks(out, text(), HD.Dummy, static_cast<std::int32_t>(DataDescriptor.recordSize()));
}

void TNDF_Stream::takeSizes(const Sizes& s) { HD = {s.version, s.dummy, s.text, s.descriptors, s.data}; }

}  // namespace velkor
