#pragma once
// A byte source read through another that tells how far the reading has come: the share of the
// stream's bytes handed out so far goes to the sink as the running stage's fraction, and a read
// after the token was cancelled ends with ProgressByteSource::Stopped. A long load over a file
// takes its progress and its stop from here without its reader knowing of either.
//
// Stopped is no velkor::Error on purpose: readers take an Error from their stream for a damaged
// record and read on, or name it in an error of their own; Stopped passes them by. Whoever made
// the source turns it into Cancelled.
//
// Any thread may read through it where the source it wraps allows that (copiesConcurrently).

#include <atomic>
#include <cstddef>

#include "base/byte_stream.h"
#include "base/progress.h"

namespace velkor {

class ProgressByteSource final : public ByteSource {
public:
    struct Stopped {};

    ProgressByteSource(ByteSource& source, ProgressSink& progress, const CancelToken& cancel)
        : source_(source), progress_(progress), cancel_(cancel) {}

    std::size_t size() const override { return source_.size(); }
    const std::uint8_t* view(std::size_t pos, std::size_t n) override;
    void copy(std::size_t pos, void* dest, std::size_t n) override;
    bool copiesConcurrently() const override { return source_.copiesConcurrently(); }
    void copyPieces(std::size_t pos, std::span<const std::span<std::uint8_t>> pieces) override;

private:
    void reading(std::size_t n);

    ByteSource& source_;
    ProgressSink& progress_;
    const CancelToken& cancel_;
    std::atomic<std::size_t> handedOut_{0};
};

}  // namespace velkor
