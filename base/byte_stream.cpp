/*
 * Writes values and counted texts to the end of a growing buffer, and reads them back from plain
 * memory or, when source_ is set, from a ByteSource. A read that moves the position first checks
 * the bytes left and moves only once it has them, so a refused read leaves the position alone. A
 * text is two such reads, the count and then its bytes: when the second is refused, the reader
 * stands after the count.
 */
#include "base/byte_stream.h"

#include <fmt/format.h>

#include "base/text_codec.h"

namespace velkor {

void ByteWriter::writeBytes(const void* p, std::size_t n) {
    // An empty range may come with a null pointer, so it ends here.
    if (n == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    buf_.insert(buf_.end(), bytes, bytes + n);
}

void ByteWriter::writeAnsiString(std::string_view utf8) {
    const std::string ansi = utf8ToCp1252(utf8);
    // The count is that of the converted bytes, not of the UTF-8 ones: "é" is two bytes in UTF-8
    // but is written as count 1 and one byte.
    writeI32(static_cast<std::int32_t>(ansi.size()));
    writeBytes(ansi.data(), ansi.size());
}

void ByteWriter::writeUtf16String(std::string_view utf8) {
    const std::string bytes = utf8ToUtf16le(utf8);
    writeI32(static_cast<std::int32_t>(bytes.size()));
    writeBytes(bytes.data(), bytes.size());
}

void ByteWriter::patchI32(std::size_t pos, std::int32_t v) {
    // Only four bytes already written can be replaced, so the caller writes a placeholder first;
    // the stream does not grow here.
    if (pos + 4 > buf_.size()) throw Error("ByteWriter.patchI32: position outside the stream");
    std::memcpy(buf_.data() + pos, &v, 4);
}

void ByteReader::require(std::size_t n) const {
    if (n > remaining())
        throw StreamError(
            fmt::format("Unexpected end of stream at byte {} (needs {} more bytes, {} left)", pos_, n, remaining()));
}

void ByteReader::requireCount(std::int64_t count, std::size_t elementSize, const char* what) const {
    if (count < 0) throw StreamError(fmt::format("Invalid {} count {} at byte {}", what, count, pos_));
    // Divides rather than multiplies, as a huge count times elementSize could overflow: with 10
    // bytes left and elements of 4, 10 / 4 is 2 and a count of 3 is refused.
    if (elementSize != 0 && static_cast<std::uint64_t>(count) > remaining() / elementSize)
        throw StreamError(fmt::format("{} count {} at byte {} exceeds the {} bytes left in the stream", what, count,
                                      pos_, remaining()));
}

void ByteReader::seek(std::size_t pos) {
    // The end itself is a valid position, with nothing left to read.
    if (pos > size_) throw StreamError(fmt::format("Seek to byte {} beyond the end of the stream", pos));
    pos_ = pos;
}

void ByteReader::skip(std::size_t n) {
    require(n);
    pos_ += n;
}

void ByteReader::readBytes(void* dest, std::size_t n) {
    require(n);
    if (source_ && n) source_->copy(pos_, dest, n);
    else if (n) std::memcpy(dest, data_.data() + pos_, n);
    pos_ += n;
}

void ByteSource::copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) {
    for (const auto& piece : pieces) {
        if (!piece.empty()) copy(pos, piece.data(), piece.size());
        pos += piece.size();
    }
}

void ByteReader::readPiecesAt(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) const {
    std::size_t n = 0;
    for (const auto& piece : pieces) n += piece.size();
    // n is compared with what follows pos, because pos + n could wrap around.
    if (pos > size_ || n > size_ - pos)
        throw StreamError(fmt::format("Bytes {} to {} lie beyond the end of the stream", pos, pos + n));
    if (source_) {
        source_->copyPieces(pos, pieces);
        return;
    }
    for (const auto& piece : pieces) {
        if (!piece.empty()) std::memcpy(piece.data(), data_.data() + pos, piece.size());
        pos += piece.size();
    }
}

std::span<const std::uint8_t> ByteReader::peek(std::size_t pos, std::size_t n) const {
    if (pos > size_ || n > size_ - pos)
        throw StreamError(fmt::format("Bytes {} to {} lie beyond the end of the stream", pos, pos + n));
    if (!source_) return data_.subspan(pos, n);
    if (n == 0) return {};
    return {source_->view(pos, n), n};
}

std::span<const std::uint8_t> ByteReader::readSpan(std::size_t n) {
    require(n);
    auto s = peek(pos_, n);
    pos_ += n;
    return s;
}

std::string ByteReader::readAnsiString() {
    const std::int32_t n = readI32();
    if (n <= 0) return {};
    require(static_cast<std::size_t>(n));
    auto s = readSpan(static_cast<std::size_t>(n));
    return cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

std::string ByteReader::readUtf16String() {
    const std::int32_t n = readI32();
    // Also keeps a negative count from becoming a huge std::size_t below.
    if (n <= 0) return {};
    auto s = readSpan(static_cast<std::size_t>(n));
    return utf16leToUtf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace velkor
