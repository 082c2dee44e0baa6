#include "parser/kdaq_line_reader.h"

#include <algorithm>
#include <cstring>

#include <simdjson.h>

#include "base/error.h"
#include "base/text_codec.h"

namespace velkor {

KdaqLineReader::KdaqLineReader(std::FILE* file, std::uint64_t fileSize, std::size_t maxLineLength)
    : file_(file), size_(fileSize), maxLineLength_(maxLineLength) {
    buffer_.resize(kChunk + simdjson::SIMDJSON_PADDING);
    fill();
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    if (filled_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        start_ = 3;
    } else if (filled_ >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        convertUtf16(b[0] == 0xFE);
    }
    consumed_ = start_;
}

bool KdaqLineReader::next(std::string_view& line) {
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const std::size_t available = filled_ - start_;
        const char* lf = nextLineFeed();
        const std::size_t searchLength = lf ? static_cast<std::size_t>(lf - begin) : available;
        const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', searchLength));
        if (cr && (cr + 1 < begin + available || eof_)) {
            const std::size_t length = static_cast<std::size_t>(cr - begin);
            std::size_t skip = length + 1;
            if (cr + 1 < begin + available && cr[1] == '\n') ++skip;
            return take(line, length, skip);
        }
        if (lf && !cr)
            return take(line, static_cast<std::size_t>(lf - begin), static_cast<std::size_t>(lf - begin) + 1);
        // One byte more than the bound may be the CR of a line end whose LF is still unread.
        if (available > maxLineLength_ + 1) {
            skipLine();
            throw KdaqLineTooLong(maxLineLength_);
        }
        if (eof_) {
            if (available == 0) return false;
            return take(line, available, available);
        }
        refill();
    }
}

// The next line feed at or after the line's start, or none in what the buffer holds. It is
// looked for once per stretch of buffer, not once per line: in a file whose lines end with
// CR alone there is none, and looking at every line would read the rest of the buffer again
// for each line.
const char* KdaqLineReader::nextLineFeed() {
    if (lineFeedAt_ == kUnknown || lineFeedAt_ < start_) {
        const auto* lf = static_cast<const char*>(std::memchr(buffer_.data() + start_, '\n', filled_ - start_));
        lineFeedAt_ = lf ? static_cast<std::size_t>(lf - buffer_.data()) : filled_;
    }
    return lineFeedAt_ < filled_ ? buffer_.data() + lineFeedAt_ : nullptr;
}

bool KdaqLineReader::take(std::string_view& line, std::size_t length, std::size_t skip) {
    line = std::string_view(buffer_.data() + start_, length);
    start_ += skip;
    consumed_ += skip;
    if (length > maxLineLength_) {
        line = {};
        throw KdaqLineTooLong(maxLineLength_);
    }
    return true;
}

void KdaqLineReader::fill() {
    if (memory_) {
        const std::size_t n =
            std::min(buffer_.size() - simdjson::SIMDJSON_PADDING - filled_, memory_->size() - memoryAt_);
        std::memcpy(buffer_.data() + filled_, memory_->data() + memoryAt_, n);
        memoryAt_ += n;
        filled_ += n;
        eof_ = memoryAt_ == memory_->size();
        return;
    }
    const std::size_t room = buffer_.size() - simdjson::SIMDJSON_PADDING - filled_;
    const std::size_t n = std::fread(buffer_.data() + filled_, 1, room, file_);
    filled_ += n;
    if (n < room) {
        if (std::ferror(file_)) throw Error("read");
        eof_ = true;
    }
}

// Keeps the unfinished line, grows the buffer when that line fills it, reads on.
void KdaqLineReader::refill() {
    const std::size_t rest = filled_ - start_;
    std::memmove(buffer_.data(), buffer_.data() + start_, rest);
    start_ = 0;
    filled_ = rest;
    lineFeedAt_ = kUnknown;
    if (rest + simdjson::SIMDJSON_PADDING >= buffer_.size() / 2) {
        // Room for one byte beyond the bound is enough to tell a line too long.
        const std::size_t room =
            std::max(std::min((buffer_.size() - simdjson::SIMDJSON_PADDING) * 2, maxLineLength_ + 2 + kChunk),
                     buffer_.size() - simdjson::SIMDJSON_PADDING);
        buffer_.resize(room + simdjson::SIMDJSON_PADDING);
    }
    fill();
}

// Reads past the rest of a line too long to keep, through its line end (CR LF, LF or CR),
// holding no more than a buffer of it at a time.
void KdaqLineReader::skipLine() {
    bool afterCr = false;
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const std::size_t available = filled_ - start_;
        lineFeedAt_ = kUnknown;
        if (afterCr && available > 0) {
            const std::size_t lf = *begin == '\n' ? 1 : 0;
            start_ += lf;
            consumed_ += lf;
            return;
        }
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        const auto* cr =
            static_cast<const char*>(std::memchr(begin, '\r', lf ? static_cast<std::size_t>(lf - begin) : available));
        if (const char* end = cr ? cr : lf) {
            const std::size_t n = static_cast<std::size_t>(end - begin) + 1;
            start_ += n;
            consumed_ += n;
            if (!cr) return;
            afterCr = true;
            continue;
        }
        consumed_ += available;
        start_ = filled_ = 0;
        if (eof_) return;
        fill();
        if (filled_ == 0) return;
    }
}

void KdaqLineReader::convertUtf16(bool bigEndian) {
    std::string bytes(buffer_.data() + 2, filled_ - 2);
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) bytes.append(chunk, n);
    if (std::ferror(file_)) throw Error("read");
    if (bigEndian)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    memory_ = std::make_unique<std::string>(utf16leToUtf8(bytes));
    size_ = memory_->size();
    filled_ = 0;
    start_ = 0;
    lineFeedAt_ = kUnknown;
    eof_ = false;
    fill();
}

}  // namespace velkor
