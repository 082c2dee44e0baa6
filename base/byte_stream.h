#pragma once
// Little-endian byte streams over memory, used by every file format of the suite.
// Readers check every count against the bytes that remain before anything is allocated.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velkor {

static_assert(std::endian::native == std::endian::little, "the stream code assumes a little-endian host");

class ByteWriter {
public:
    ByteWriter() = default;

    void reserve(std::size_t bytes) { buf_.reserve(bytes); }
    std::size_t size() const { return buf_.size(); }
    const std::vector<std::uint8_t>& data() const { return buf_; }
    std::vector<std::uint8_t>& data() { return buf_; }
    std::vector<std::uint8_t> take() { return std::move(buf_); }

    void writeU8(std::uint8_t v) { buf_.push_back(v); }
    void writeU16(std::uint16_t v) { put(v); }
    void writeI16(std::int16_t v) { put(v); }
    void writeU32(std::uint32_t v) { put(v); }
    void writeI32(std::int32_t v) { put(v); }
    void writeI64(std::int64_t v) { put(v); }
    void writeF32(float v) { put(v); }
    void writeF64(double v) { put(v); }
    // A project-file flag: 32-bit -1 for true, 0 for false.
    void writeBool32(bool v) { writeI32(v ? -1 : 0); }
    void writeBytes(const void* p, std::size_t n);
    void writeBytes(std::span<const std::uint8_t> s) { writeBytes(s.data(), s.size()); }
    void writeFloats(std::span<const float> v) { writeBytes(v.data(), v.size_bytes()); }
    void writeDoubles(std::span<const double> v) { writeBytes(v.data(), v.size_bytes()); }
    // 32-bit byte count, then the text in Windows-1252 (the streams' 8-bit text form).
    void writeAnsiString(std::string_view utf8);
    // 32-bit byte count, then the text in UTF-16LE.
    void writeUtf16String(std::string_view utf8);

    // Overwrite 4 bytes at an earlier position (lengths known only after the block is written).
    void patchI32(std::size_t pos, std::int32_t v);

private:
    // Appended without zero-filling first: records of a few kilobytes are written by the million.
    template <class T>
    void put(T v) {
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        buf_.insert(buf_.end(), bytes, bytes + sizeof(T));
    }
    std::vector<std::uint8_t> buf_;
};

// The bytes of a stream too large to hold in memory at once (a file being read): a reader over
// a source sees the whole stream, and the source keeps only a window of it in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t size() const = 0;
    // The bytes [pos, pos + n) of the stream, valid until the next call on this source.
    virtual const std::uint8_t* view(std::size_t pos, std::size_t n) = 0;
    // Copies the bytes [pos, pos + n) of the stream to dest.
    virtual void copy(std::size_t pos, void* dest, std::size_t n) = 0;
    // Whether copyPieces may be called from several threads at once, beside each other only.
    virtual bool copiesConcurrently() const { return false; }
    // Copies the bytes from pos on into the pieces in turn (they must lie inside the stream).
    virtual void copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces);
};

// Copies of a reader share its memory or its source and keep their own position. Over a
// source, a span from readSpan, peek or rest stays valid only until the next read.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data), size_(data.size()) {}
    ByteReader(const void* p, std::size_t n) : data_(static_cast<const std::uint8_t*>(p), n), size_(n) {}
    explicit ByteReader(ByteSource& source) : source_(&source), size_(source.size()) {}

    std::size_t size() const { return size_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    void seek(std::size_t pos);
    void skip(std::size_t n);
    // The bytes [pos, pos + n) wherever the reader stands; they must lie inside the stream.
    std::span<const std::uint8_t> peek(std::size_t pos, std::size_t n) const;
    std::span<const std::uint8_t> rest() const { return peek(pos_, remaining()); }

    std::uint8_t readU8() { return get<std::uint8_t>(); }
    std::uint16_t readU16() { return get<std::uint16_t>(); }
    std::int16_t readI16() { return get<std::int16_t>(); }
    std::uint32_t readU32() { return get<std::uint32_t>(); }
    std::int32_t readI32() { return get<std::int32_t>(); }
    std::int64_t readI64() { return get<std::int64_t>(); }
    float readF32() { return get<float>(); }
    double readF64() { return get<double>(); }
    bool readBool32() { return readI32() != 0; }
    void readBytes(void* dest, std::size_t n);
    std::span<const std::uint8_t> readSpan(std::size_t n);
    void readFloats(std::span<float> dest) { readBytes(dest.data(), dest.size_bytes()); }
    // Whether readPiecesAt may be called on this reader (and its copies) from several threads at
    // once: true over memory and over a source that allows it.
    bool readsConcurrently() const { return !source_ || source_->copiesConcurrently(); }
    // Copies the bytes from pos on into the pieces in turn, wherever the reader stands, and
    // leaves it there. The bytes must lie inside the stream.
    void readPiecesAt(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) const;
    void readDoubles(std::span<double> dest) { readBytes(dest.data(), dest.size_bytes()); }
    // The counterpart of ByteWriter::writeAnsiString; a count of 0 or less is the empty text.
    std::string readAnsiString();
    std::string readUtf16String();

    // Refuses a count read from the stream that is negative or needs more bytes than remain.
    // Call before allocating count * elementSize bytes.
    void requireCount(std::int64_t count, std::size_t elementSize, const char* what) const;
    void require(std::size_t n) const;

private:
    template <class T>
    T get() {
        require(sizeof(T));
        T v;
        std::memcpy(&v, source_ ? source_->view(pos_, sizeof(T)) : data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::span<const std::uint8_t> data_;
    ByteSource* source_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace velkor
