/*
 * Owns a list of gamma spectra, adds ranges of them into new spectra, and writes and reads the
 * list as a block of version, channel count, spectrum count and records. Index-based access goes
 * through checkRange first, so a bad index throws instead of touching the vector. Writing either
 * fills one buffer or hands out batches of 256 records through hooks. Reading first walks the
 * records in order to find where they start, then builds them in parallel. The loaded list
 * replaces the current one only after the last record succeeded.
 */
#include "core/gamma_spectra.h"

#include "core/environment.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "core/error.h"

namespace velkor {
namespace {

// part(from, to) over 0 .. count-1 in consecutive shares of at least minimumShare, each share on a
// thread of its own; the first failure is raised on the calling thread once all have ended.
void runInShares(std::int32_t count, std::int32_t minimumShare,
                 const std::function<void(std::int32_t, std::int32_t)>& part) {
    // The share count is limited by the cores and by count / minimumShare, then held within 1 to
    // 64; the lower limit also covers hardware_concurrency returning 0. With 3000 items, a minimum
    // of 1024 and four cores, 3000 / 1024 gives 2 shares: 0 .. 1499 and 1500 .. 2999.
    const auto threads = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::min<std::int64_t>(std::thread::hardware_concurrency(), count / std::max(1, minimumShare)), 1, 64));
    if (threads == 1) {
        part(0, count);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    auto share = [&](std::int32_t t) {
        // An exception that left a thread's function would end the process, so it is kept here.
        // The lock is needed because several shares can fail at once.
        try {
            part(static_cast<std::int32_t>(static_cast<std::int64_t>(count) * t / threads),
                 static_cast<std::int32_t>(static_cast<std::int64_t>(count) * (t + 1) / threads));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        // The inner scope matters: the jthread destructors join at its end, so failure is read
        // only when no worker can still write it.
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(threads - 1));
        for (std::int32_t t = 1; t < threads; ++t) workers.emplace_back(share, t);
        share(0);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TGammaSpectra::checkRange(int index, int count, const char* operation) const {
    // Adding in 64 bits keeps a large index plus count from wrapping. A count of 0 passes even
    // with index equal to the list size.
    if (index < 0 || count < 0 || static_cast<std::int64_t>(index) + count > this->count())
        throw std::out_of_range(fmt::format("TGammaSpectra.{}: spectra {} .. {} outside the list of {}", operation,
                                            index, static_cast<std::int64_t>(index) + count - 1, this->count()));
}

void TGammaSpectra::InitSpectra(int mcaChannels, int count) {
    if (count < 0) throw std::out_of_range(fmt::format("TGammaSpectra.InitSpectra: negative count {}", count));
    MCAchannels = mcaChannels;
    Spectra.resize(static_cast<std::size_t>(count));
    // Resizing leaves null pointers only in added slots, so spectra already in the list are kept
    // as they are.
    for (auto& s : Spectra)
        if (!s) s = std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(MCAchannels));
}

void TGammaSpectra::AddSpectrum() {
    Spectra.push_back(std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(MCAchannels)));
}

void TGammaSpectra::AddSpectra(int count) {
    if (count < 0) throw std::out_of_range(fmt::format("TGammaSpectra.AddSpectra: negative count {}", count));
    Spectra.reserve(Spectra.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) AddSpectrum();
}

TGammaSpectrum& TGammaSpectra::Spectrum(int index) {
    checkRange(index, 1, "Spectrum");
    return *Spectra[static_cast<std::size_t>(index)];
}

const TGammaSpectrum& TGammaSpectra::Spectrum(int index) const {
    checkRange(index, 1, "Spectrum");
    return *Spectra[static_cast<std::size_t>(index)];
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom) const {
    auto s = std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(MCAchannels));
    if (copyFrom) s->copyFrom(*copyFrom);
    return s;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::copySpectrum(int index, int count) const {
    // A count of 0 or less is checked as 1 and yields a copy of the spectrum at index alone,
    // because the loop below then never runs.
    checkRange(index, std::max(count, 1), "copySpectrum");
    auto sum = createNewGammaSpectrumObject(Spectra[static_cast<std::size_t>(index)].get());
    for (int i = index + 1; i < index + count; ++i) sum->add(*Spectra[static_cast<std::size_t>(i)]);
    return sum;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::getSpectrumSummedTC(int& index, float minimumTC, int LLD, int ULD,
                                                                   float minElapsedLifetime) const {
    checkRange(index, 1, "getSpectrumSummedTC");
    auto sum = createNewGammaSpectrumObject(Spectra[static_cast<std::size_t>(index)].get());
    ++index;
    // Both the count total and the live time must reach their minimum, or the list must end, so
    // the last sum may fall short. If the running total goes 40, 90, 120 against a minimum of 100,
    // with enough live time, three spectra are used and index moves on by 3, ready for the next
    // call.
    while ((sum->getTC(LLD, ULD) < minimumTC || sum->_liveTime < minElapsedLifetime) && index < count()) {
        sum->add(*Spectra[static_cast<std::size_t>(index)]);
        ++index;
    }
    return sum;
}

void TGammaSpectra::removeSpectra(int index, int count) {
    checkRange(index, count, "removeSpectra");
    const auto first = Spectra.begin() + index;
    Spectra.erase(first, first + count);
}

void TGammaSpectra::serializeToStream(ByteWriter& stream, CoreProfile profile) const {
    serializeToStream(stream, profile, WrittenHook{});
}

void TGammaSpectra::serializeToStream(ByteWriter& stream, CoreProfile profile, const WrittenHook& written) const {
    // Without a hook the whole block stays in the buffer, so its size is reserved up front; 16
    // bytes cover the three 32-bit values at the start.
    if (!written) {
        std::size_t bytes = 16;
        for (const auto& s : Spectra) bytes += s->recordBytes();
        stream.reserve(stream.size() + bytes);
    }
    serializeBlockStart(stream, profile);
    for (std::size_t i = 0; i < Spectra.size(); ++i) {
        Spectra[i]->serializeToStream(stream);
        // Runs after each full 256 records only. With 600 spectra it is called after 256 and 512,
        // and the caller must still deal with the last 88 when this returns.
        if (written && (i & 255) == 255) written(stream);
    }
}

void TGammaSpectra::serializeToStream(ByteWriter& stream, CoreProfile profile, const WrittenHook& written,
                                      const GatheredHook& gathered) const {
    serializeBlockStart(stream, profile);
    written(stream);
    constexpr std::size_t kRecordsPerCall = 256;
    ByteWriter headers;
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(2 * kRecordsPerCall);
    for (std::size_t first = 0; first < Spectra.size(); first += kRecordsPerCall) {
        const std::size_t count = std::min(kRecordsPerCall, Spectra.size() - first);
        headers.data().clear();
        // Reserved whole, so the pieces' pointers into it stay valid.
        headers.reserve(count * TGammaSpectrum::kRecordHeaderBytes);
        for (std::size_t i = first; i < first + count; ++i) Spectra[i]->serializeHeaderToStream(headers);
        pieces.clear();
        for (std::size_t j = 0; j < count; ++j) {
            const TMCASpectrum& channels = Spectra[first + j]->_histogram;
            // The offset relies on each header taking exactly kRecordHeaderBytes. The channel
            // piece points straight into the spectrum, so no channel data is copied here.
            pieces.emplace_back(headers.data().data() + j * TGammaSpectrum::kRecordHeaderBytes,
                                TGammaSpectrum::kRecordHeaderBytes);
            pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(channels.data()), channels.size() * sizeof(float));
        }
        // The hook must finish with the pieces before it returns, since the next batch overwrites
        // the headers they point to.
        gathered(pieces);
    }
}

void TGammaSpectra::serializeBlockStart(ByteWriter& stream, CoreProfile profile) const {
    stream.writeI32(profile == CoreProfile::Main ? kObjectVersion : kOtherBuildsObjectVersion);
    stream.writeI32(MCAchannels);
    stream.writeI32(static_cast<std::int32_t>(Spectra.size()));
}

void TGammaSpectra::serializeFromStream(ByteReader& stream, CoreProfile profile) {
    serializeFromStream(stream, profile, ConsumedHook{});
}

void TGammaSpectra::serializeFromStream(ByteReader& stream, CoreProfile profile, const ConsumedHook& consumed) {
    if (stream.remaining() < 4) throw StreamError("cannot read objectversion in Unit_GammaSpectra");
    const std::int32_t version = stream.readI32();
    if (profile == CoreProfile::Main && version > kObjectVersion)
        throw Error(newerVersionMessage());
    // Blocks of these older versions carry a length-prefixed text and four more bytes before the
    // channel count; both are skipped.
    if (version < kOtherBuildsObjectVersion) {
        const std::int32_t textBytes = stream.readI32();
        if (textBytes > 0) stream.skip(static_cast<std::size_t>(textBytes));
        stream.skip(4);
    }
    const std::int32_t mcaChannels = stream.readI32();
    const std::int32_t spectrumCount = stream.readI32();
    if (mcaChannels < 0) throw Error(fmt::format("Invalid MCA channel count {} in Unit_GammaSpectra", mcaChannels));
    if (spectrumCount < 0) throw Error(fmt::format("Invalid spectrum count {} in Unit_GammaSpectra", spectrumCount));

    TSpectra spectra;
    // A record takes at least its header, so the stream bounds what is worth reserving.
    spectra.reserve(std::min<std::size_t>(static_cast<std::size_t>(spectrumCount),
                                          stream.remaining() / TGammaSpectrum::kRecordHeaderBytes));
    // Records are checked in file order, a part at a time; the checked records of a part are then
    // built on the machine's cores, since the new spectra's memory is most of a large load's time.
    constexpr std::int32_t kRecordsPerPart = 8192;
    constexpr std::int32_t kRecordsPerThread = 1024;
    std::vector<std::size_t> starts;
    for (std::int32_t first = 0; first < spectrumCount; first += kRecordsPerPart) {
        const std::int32_t count = std::min(kRecordsPerPart, spectrumCount - first);
        starts.clear();
        for (std::int32_t i = first; i < first + count; ++i) {
            try {
                starts.push_back(stream.position());
                TGammaSpectrum::skipRecord(stream);
            } catch (const StreamError&) {
                // The number reported counts the records not read, including the failing one: 10
                // expected and a failure at i = 7 gives 3.
                throw StreamError(
                    fmt::format("Amount of spectra in this GSF differs from the rowcount: {}", spectrumCount - i));
            } catch (const Error& e) {
                throw Error(fmt::format("Unknown error reading spectra{}\r\n{}", spectrumCount - i, e.what()));
            }
        }
        // Sized before the threads start, so the vector cannot move while they fill it. Each
        // thread has its own reader and writes separate slots, which is why no lock is needed.
        spectra.resize(static_cast<std::size_t>(first + count));
        const std::span<const std::uint8_t> bytes = stream.bytes();
        runInShares(count, kRecordsPerThread, [&](std::int32_t from, std::int32_t to) {
            for (std::int32_t j = from; j < to; ++j) {
                ByteReader record(bytes);
                record.seek(starts[static_cast<std::size_t>(j)]);
                spectra[static_cast<std::size_t>(first + j)] =
                    std::make_unique<TGammaSpectrum>(TGammaSpectrum::readRecord(record));
            }
        });
        // Called only once the part is built, because the workers read the bytes before the
        // stream's current position.
        if (consumed) consumed(stream);
    }
    // Members change only here, so an exception above leaves the previous list and channel count
    // intact.
    MCAchannels = mcaChannels;
    Spectra = std::move(spectra);
}

}  // namespace velkor
