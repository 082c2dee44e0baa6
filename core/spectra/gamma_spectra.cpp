#include "core/spectra/gamma_spectra.h"

#include "base/environment.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "base/error.h"
#include "base/thread_pool.h"

namespace velkor {
namespace {

// Records read together by one thread: about a megabyte of 1,024-channel spectra.
constexpr std::size_t kRecordsPerBlock = 256;

std::int32_t i32At(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads, over the pool, the records from the reader's position on that have the layout of the
// first: a version this program reads and the first's channel count. Each thread reads a block of
// records at a time straight into their channels. Stops before the first record of another layout,
// before a record the stream does not hold whole, and before a block whose read failed: the caller
// reads from there one record at a time, and so raises the errors a record-by-record read would.
// The channels go to slots of the store, one preadv a block of records; the spectra are made in the
// object store. Returns how many records were read into spectra[0 ..) and leaves the reader after
// them.
std::size_t readUniformRecords(ByteReader& stream, std::size_t count, std::vector<TGammaSpectrum*>& spectra,
                               SpectrumChannelStore& store, SpectrumObjectStore& objects) {
    constexpr std::size_t kHeader = TGammaSpectrum::kRecordHeaderBytes;
    constexpr std::size_t kChannelsAt = kHeader - 4;
    if (count < 2 * kRecordsPerBlock || !stream.readsConcurrently() || stream.remaining() < kHeader) return 0;
    const std::size_t base = stream.position();
    const auto first = stream.peek(base, kHeader);
    const std::int32_t version = i32At(first.data());
    const std::int32_t channels = i32At(first.data() + kChannelsAt);
    if (version > TGammaSpectrum::kObjectVersion || channels < 0) return 0;
    // A channel count the stream cannot hold is left to the record-by-record reader's error (and
    // keeps the record size below from wrapping where size_t has 32 bits).
    if (static_cast<std::uint64_t>(channels) > (stream.remaining() - kHeader) / sizeof(float)) return 0;
    const std::size_t recordBytes = kHeader + static_cast<std::size_t>(channels) * sizeof(float);
    const std::size_t records = std::min(count, stream.remaining() / recordBytes);
    if (records < 2 * kRecordsPerBlock) return 0;

    const std::size_t blocks = (records + kRecordsPerBlock - 1) / kRecordsPerBlock;
    // Per block, how many of its records from the first on were read (0 until it ends well).
    std::vector<std::size_t> read(blocks, 0);
    // Every record's spectrum and channels' slot, taken here in order (the stores are not shared
    // between threads); the spectra are written by the threads that read them.
    try {
        store.reserve(records, static_cast<std::size_t>(channels));
        objects.reserve(records);
        spectra.reserve(records);
        for (std::size_t r = 0; r < records; ++r) {
            TGammaSpectrum* s = objects.make();
            spectra.push_back(s);
            s->_histogram.setView(store.take(static_cast<std::size_t>(channels)), static_cast<std::size_t>(channels));
        }
    } catch (const std::bad_alloc&) {
        for (TGammaSpectrum* s : spectra) objects.destroy(s);
        spectra.clear();
        return 0;
    }
    try {
        parallelFor(records, kRecordsPerBlock, [&](std::size_t begin, std::size_t end) {
            // On the thread's stack: a pool thread that reads takes nothing from the heap.
            std::array<std::uint8_t, kRecordsPerBlock * kHeader> headers;
            std::array<std::span<std::uint8_t>, 2 * kRecordsPerBlock> pieces;
            for (std::size_t r = begin; r < end; ++r) {
                TMCASpectrum& c = spectra[r]->_histogram;
                pieces[2 * (r - begin)] = {headers.data() + (r - begin) * kHeader, kHeader};
                pieces[2 * (r - begin) + 1] = {reinterpret_cast<std::uint8_t*>(c.data()), c.size() * sizeof(float)};
            }
            stream.readPiecesAt(base + begin * recordBytes, std::span(pieces.data(), 2 * (end - begin)));
            std::size_t good = 0;
            for (std::size_t r = begin; r < end; ++r, ++good) {
                const std::uint8_t* h = headers.data() + (r - begin) * kHeader;
                if (i32At(h) > TGammaSpectrum::kObjectVersion || i32At(h + kChannelsAt) != channels) break;
                TGammaSpectrum& s = *spectra[r];
                std::memcpy(&s.TimeStamp, h + 4, 8);
                std::memcpy(&s._liveTime, h + 12, 4);
                std::memcpy(&s.A1, h + 16, 4);
                s._stabValid = h[20] != 0;
            }
            read[(begin / kRecordsPerBlock)] = good;
        });
    } catch (const Error&) {
        // Read again one record at a time from the first block that did not end well.
    } catch (const std::bad_alloc&) {
    }
    std::size_t whole = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        whole += read[b];
        if (read[b] != std::min(kRecordsPerBlock, records - b * kRecordsPerBlock)) break;
    }
    // The spectra after them are read again one at a time (their slots stay unused).
    for (std::size_t r = whole; r < records; ++r) objects.destroy(spectra[r]);
    spectra.resize(whole);
    stream.seek(base + whole * recordBytes);
    return whole;
}

}  // namespace

void TGammaSpectra::checkRange(int index, int count, const char* operation) const {
    if (index < 0 || count < 0 || static_cast<std::int64_t>(index) + count > this->count())
        throw std::out_of_range(fmt::format("TGammaSpectra.{}: spectra {} .. {} outside the list of {}", operation,
                                            index, static_cast<std::int64_t>(index) + count - 1, this->count()));
}

TGammaSpectra::~TGammaSpectra() { endSpectra(Spectra.begin(), Spectra.end()); }

TGammaSpectra::TGammaSpectra(TGammaSpectra&& other) noexcept
    : MCAchannels(other.MCAchannels),
      store_(std::move(other.store_)),
      objects_(std::move(other.objects_)),
      Spectra(std::exchange(other.Spectra, {})) {}

TGammaSpectra& TGammaSpectra::operator=(TGammaSpectra&& other) noexcept {
    if (this != &other) {
        TGammaSpectra gone(std::move(*this));
        MCAchannels = other.MCAchannels;
        store_ = std::move(other.store_);
        objects_ = std::move(other.objects_);
        Spectra = std::exchange(other.Spectra, {});
    }
    return *this;
}

TGammaSpectrum* TGammaSpectra::newStoredSpectrum() {
    TGammaSpectrum* s = objects_.make();
    try {
        store_.takeChannels(s->_histogram, static_cast<std::size_t>(std::max(MCAchannels, 0)));
    } catch (...) {
        objects_.destroy(s);
        throw;
    }
    return s;
}

void TGammaSpectra::giveBackChannels(Entries::const_iterator first, Entries::const_iterator last) noexcept {
    try {
        for (auto it = first; it != last; ++it)
            if (*it) store_.giveBack((*it)->_histogram);
    } catch (const std::bad_alloc&) {
        // The slots not given back stay unused.
    }
}

void TGammaSpectra::endSpectrum(TGammaSpectrum* s) noexcept {
    if (!s) return;
    if (objects_.holds(s)) objects_.destroy(s);
    else delete s;
}

void TGammaSpectra::endSpectra(Entries::const_iterator first, Entries::const_iterator last) noexcept {
    for (auto it = first; it != last; ++it) endSpectrum(*it);
}

void TGammaSpectra::createMissing(std::size_t from) {
    // The slots come from the stores in order (fresh channels there are zero and are first
    // written by whoever fills the spectrum). Their memory is faulted in at once, on the pool's
    // threads when there is much of it: a list grows by many places only to fill them next.
    const auto channels = static_cast<std::size_t>(std::max(MCAchannels, 0));
    try {
        // Room only for the places still empty: spectra handed in keep their own channels.
        const auto missing = static_cast<std::size_t>(
            std::count(Spectra.begin() + static_cast<std::ptrdiff_t>(from), Spectra.end(), nullptr));
        store_.reserve(missing, channels);
        store_.prefaultNext(missing, channels);
        objects_.reserve(missing);
        for (std::size_t i = from; i < Spectra.size(); ++i)
            if (!Spectra[i]) Spectra[i] = newStoredSpectrum();
    } catch (...) {
        // Out of memory: the list keeps the spectra that were made and no empty place.
        std::erase(Spectra, nullptr);
        throw;
    }
}

void TGammaSpectra::InitSpectra(int mcaChannels, int count) {
    if (count < 0) throw std::out_of_range(fmt::format("TGammaSpectra.InitSpectra: negative count {}", count));
    MCAchannels = mcaChannels;
    const auto n = static_cast<std::size_t>(count);
    if (n < Spectra.size()) {
        giveBackChannels(Spectra.begin() + count, Spectra.end());
        endSpectra(Spectra.begin() + count, Spectra.end());
    }
    Spectra.resize(n);
    createMissing(0);
}

void TGammaSpectra::AddSpectrum() {
    TGammaSpectrum* s = newStoredSpectrum();
    try {
        Spectra.push_back(s);
    } catch (...) {
        endSpectrum(s);
        throw;
    }
}

void TGammaSpectra::reserveEntries(std::size_t count) {
    // Grown by at least half, so that projects grown a few rows at a time stay linear.
    const std::size_t needed = Spectra.size() + count;
    if (needed > Spectra.capacity()) Spectra.reserve(std::max(needed, Spectra.capacity() + Spectra.capacity() / 2));
}

void TGammaSpectra::reserve(int count) {
    if (count < 0) throw std::out_of_range(fmt::format("TGammaSpectra.reserve: negative count {}", count));
    const auto n = static_cast<std::size_t>(count);
    reserveEntries(n);
    store_.reserve(n, static_cast<std::size_t>(std::max(MCAchannels, 0)));
    objects_.reserve(n);
}

void TGammaSpectra::AddSpectra(int count) {
    if (count < 0) throw std::out_of_range(fmt::format("TGammaSpectra.AddSpectra: negative count {}", count));
    const std::size_t before = Spectra.size();
    reserveEntries(static_cast<std::size_t>(count));
    Spectra.resize(before + static_cast<std::size_t>(count));
    createMissing(before);
}

TGammaSpectrum& TGammaSpectra::insertSpectrum(int index) {
    if (index < 0 || index > count())
        throw std::out_of_range(fmt::format("TGammaSpectra.insertSpectrum: index {} outside 0 .. {}", index, count()));
    TGammaSpectrum* made = newStoredSpectrum();
    try {
        Spectra.insert(Spectra.begin() + index, made);
    } catch (...) {
        endSpectrum(made);
        throw;
    }
    return *made;
}

void TGammaSpectra::setSpectra(TSpectra spectra) {
    for (std::size_t i = 0; i < spectra.size(); ++i)
        if (!spectra[i]) throw Error(fmt::format("TGammaSpectra.setSpectra: entry {} holds no spectrum", i));
    Entries taken;
    taken.reserve(spectra.size());
    for (auto& s : spectra) taken.push_back(s.release());
    if (!taken.empty()) MCAchannels = taken.front()->getLength();
    endSpectra(Spectra.begin(), Spectra.end());
    Spectra = std::move(taken);
    // None of the spectra now in the list lives in the stores.
    store_ = SpectrumChannelStore();
    objects_ = SpectrumObjectStore();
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
    checkRange(index, std::max(count, 1), "copySpectrum");
    auto sum = createNewGammaSpectrumObject(Spectra[static_cast<std::size_t>(index)]);
    for (int i = index + 1; i < index + count; ++i) sum->add(*Spectra[static_cast<std::size_t>(i)]);
    return sum;
}

std::unique_ptr<TGammaSpectrum> TGammaSpectra::getSpectrumSummedTC(int& index, float minimumTC, int LLD, int ULD,
                                                                   float minElapsedLifetime) const {
    checkRange(index, 1, "getSpectrumSummedTC");
    auto sum = createNewGammaSpectrumObject(Spectra[static_cast<std::size_t>(index)]);
    ++index;
    while ((sum->getTC(LLD, ULD) < minimumTC || sum->_liveTime < minElapsedLifetime) && index < count()) {
        sum->add(*Spectra[static_cast<std::size_t>(index)]);
        ++index;
    }
    return sum;
}

void TGammaSpectra::removeSpectra(int index, int count) {
    checkRange(index, count, "removeSpectra");
    const auto first = Spectra.begin() + index;
    giveBackChannels(first, first + count);
    endSpectra(first, first + count);
    Spectra.erase(first, first + count);
}

void TGammaSpectra::removeMarkedSpectra(std::span<const std::uint8_t> marks) {
    if (marks.size() != Spectra.size())
        throw Error(
            fmt::format("TGammaSpectra.removeMarkedSpectra: {} marks for {} spectra", marks.size(), Spectra.size()));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Spectra.size(); ++i) {
        if (!marks[i]) {
            Spectra[kept++] = Spectra[i];
        } else {
            giveBackChannels(Spectra.begin() + static_cast<std::ptrdiff_t>(i),
                             Spectra.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            endSpectrum(Spectra[i]);
        }
    }
    Spectra.resize(kept);
}

void TGammaSpectra::serializeToStream(ByteWriter& stream, CoreProfile profile) const {
    serializeToStream(stream, profile, WrittenHook{});
}

void TGammaSpectra::serializeToStream(ByteWriter& stream, CoreProfile profile, const WrittenHook& written) const {
    if (!written) {
        std::size_t bytes = 16;
        for (const auto& s : Spectra) bytes += s->recordBytes();
        stream.reserve(stream.size() + bytes);
    }
    serializeBlockStart(stream, profile);
    for (std::size_t i = 0; i < Spectra.size(); ++i) {
        Spectra[i]->serializeToStream(stream);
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
            pieces.emplace_back(headers.data().data() + j * TGammaSpectrum::kRecordHeaderBytes,
                                TGammaSpectrum::kRecordHeaderBytes);
            pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(channels.data()),
                                channels.size() * sizeof(float));
        }
        gathered(pieces);
    }
}

static_assert(kMainFacts.spectraObjectVersion == TGammaSpectra::kObjectVersion &&
              kParserFacts.spectraObjectVersion == TGammaSpectra::kOtherBuildsObjectVersion &&
              kNasvdFacts.spectraObjectVersion == TGammaSpectra::kOtherBuildsObjectVersion);

void TGammaSpectra::serializeBlockStart(ByteWriter& stream, CoreProfile profile) const {
    stream.writeI32(profileFacts(profile).spectraObjectVersion);
    stream.writeI32(MCAchannels);
    stream.writeI32(static_cast<std::int32_t>(Spectra.size()));
}

void TGammaSpectra::serializeFromStream(ByteReader& stream, CoreProfile profile) {
    if (stream.remaining() < 4) throw StreamError("cannot read objectversion in Unit_GammaSpectra");
    const std::int32_t version = stream.readI32();
    if (profileFacts(profile).refusesNewerSpectra && version > kObjectVersion) throw Error(newerVersionMessage());
    if (version < kOtherBuildsObjectVersion) {
        const std::int32_t textBytes = stream.readI32();
        if (textBytes > 0) stream.skip(static_cast<std::size_t>(textBytes));
        stream.skip(4);
    }
    const std::int32_t mcaChannels = stream.readI32();
    const std::int32_t spectrumCount = stream.readI32();
    if (mcaChannels < 0) throw Error(fmt::format("Invalid MCA channel count {} in Unit_GammaSpectra", mcaChannels));
    if (spectrumCount < 0) throw Error(fmt::format("Invalid spectrum count {} in Unit_GammaSpectra", spectrumCount));
    // The count sizes every spectrum the list creates later: a forged one would cost gigabytes.
    const auto refuseChannelCount = [&](const std::string& why) {
        throw Error(
            fmt::format("Unknown error reading spectra{}\r\nMCA channel count {} {}", spectrumCount, mcaChannels, why));
    };
    if (mcaChannels > kMaxMCAChannels)
        refuseChannelCount(fmt::format("exceeds the largest an analyser records ({})", kMaxMCAChannels));

    // Read into a list nobody sees, adopted whole once every record was read.
    TGammaSpectra read;
    Entries& spectra = read.Spectra;
    // A record takes at least its header, so the stream bounds what is worth reserving.
    spectra.reserve(std::min<std::size_t>(static_cast<std::size_t>(spectrumCount),
                                          stream.remaining() / TGammaSpectrum::kRecordHeaderBytes));
    const std::size_t uniform =
        readUniformRecords(stream, static_cast<std::size_t>(spectrumCount), spectra, read.store_, read.objects_);
    int longest = uniform > 0 ? spectra.front()->getLength() : 0;
    for (auto i = static_cast<std::int32_t>(uniform); i < spectrumCount; ++i) {
        try {
            TGammaSpectrum& s = *read.objects_.make();
            spectra.push_back(&s);
            const std::size_t n = TGammaSpectrum::readRecordHeader(stream, s);
            read.store_.takeChannels(s._histogram, n);
            stream.readFloats(s._histogram);
            longest = std::max(longest, s.getLength());
        } catch (const StreamError&) {
            throw StreamError(
                fmt::format("Amount of spectra in this GSF differs from the rowcount: {}", spectrumCount - i));
        } catch (const Error& e) {
            throw Error(fmt::format("Unknown error reading spectra{}\r\n{}", spectrumCount - i, e.what()));
        } catch (const std::bad_alloc&) {
            throw Error(fmt::format("Unknown error reading spectra{}\r\nnot enough memory for spectrum {}",
                                    spectrumCount - i, i));
        }
    }
    if (spectrumCount > 0 && mcaChannels > longest)
        refuseChannelCount(fmt::format("exceeds the {} channels of the longest spectrum", longest));
    read.MCAchannels = mcaChannels;
    *this = std::move(read);
}

}  // namespace velkor
