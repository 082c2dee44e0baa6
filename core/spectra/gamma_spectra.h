#pragma once
// The owning list of a project's MCA spectra (one per grid row) and its stream, the spectra block.
// The spectra the list makes (new rows, a read block) keep their channels in the list's store, a
// few large blocks that never move, and are themselves kept in the list's object store; spectra
// handed to it (setSpectra) keep their own channels and stay the objects they were.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/byte_stream.h"
#include "core/core_profile.h"
#include "core/spectra/gamma_spectrum.h"
#include "core/spectra/spectrum_channel_store.h"
#include "core/spectra/spectrum_object_store.h"

namespace velkor {

using TSpectra = std::vector<std::unique_ptr<TGammaSpectrum>>;

class TGammaSpectra {
public:
    static constexpr std::int32_t kObjectVersion = 1259;
    // Written by the parser library and the NASVD tool; also the oldest layout without the
    // leading text and value.
    static constexpr std::int32_t kOtherBuildsObjectVersion = 1258;
    // More channels than any analyser of the field records (16-bit converters give 65,536).
    static constexpr std::int32_t kMaxMCAChannels = 65536;

    TGammaSpectra() = default;
    virtual ~TGammaSpectra();
    TGammaSpectra(const TGammaSpectra&) = delete;
    TGammaSpectra& operator=(const TGammaSpectra&) = delete;
    // A moved-from list is empty (its channel count stays).
    TGammaSpectra(TGammaSpectra&& other) noexcept;
    TGammaSpectra& operator=(TGammaSpectra&& other) noexcept;

    // Sets the channel count, resizes the list to count entries and gives each new entry a zero
    // spectrum of MCAchannels channels; spectra already in the list stay.
    void InitSpectra(int mcaChannels, int count);
    void AddSpectrum();
    void AddSpectra(int count);
    // Room for count more spectra of MCAchannels channels, none of it touched: the blocks of their
    // channels are taken at once (SpectrumChannelStore::reserve), so that a list grown to a bound
    // it knows ends its last block near its last spectrum, and no huge page past it is faulted
    // in. Raises std::bad_alloc when the system refuses the memory.
    void reserve(int count);
    // A new zero spectrum of MCAchannels channels at index (0 .. count), the later ones moving down.
    TGammaSpectrum& insertSpectrum(int index);
    // Takes over the given spectra in place of all there are, each with the channels it holds; the
    // channel count becomes that of the first (an empty array keeps it). Raises velkor::Error,
    // leaving the list as it was, when an entry holds no spectrum.
    void setSpectra(TSpectra spectra);
    int count() const { return static_cast<int>(Spectra.size()); }
    // The spectrum of a row, still owned by the list.
    TGammaSpectrum& Spectrum(int index);
    const TGammaSpectrum& Spectrum(int index) const;

    // A new spectrum of MCAchannels channels, with the header and the first MCAchannels channels
    // of copyFrom when given (a shorter source leaves the rest 0).
    std::unique_ptr<TGammaSpectrum> createNewGammaSpectrumObject(const TGammaSpectrum* copyFrom = nullptr) const;
    // The spectrum at index with the next count - 1 spectra added (header of the first).
    std::unique_ptr<TGammaSpectrum> copySpectrum(int index, int count) const;
    // Sums spectra from index on until the sum reaches minimumTC counts in LLD .. ULD and
    // minElapsedLifetime seconds, or the list ends; index is left at the first spectrum not summed.
    std::unique_ptr<TGammaSpectrum> getSpectrumSummedTC(int& index, float minimumTC, int LLD, int ULD,
                                                        float minElapsedLifetime) const;
    void removeSpectra(int index, int count);
    // Removes every spectrum whose mark is not 0 (one mark per spectrum), the others keeping
    // their order.
    void removeMarkedSpectra(std::span<const std::uint8_t> marks);

    // The main program writes version 1259, the other builds 1258 (same layout).
    virtual void serializeToStream(ByteWriter& stream, CoreProfile profile = CoreProfile::Main) const;
    // The same, calling `written` with the stream now and then between records, so that a file
    // writer can take the bytes so far and empty the stream.
    using WrittenHook = std::function<void(ByteWriter&)>;
    void serializeToStream(ByteWriter& stream, CoreProfile profile, const WrittenHook& written) const;
    // The same block for a file writer that takes pieces in place: `written` takes the stream with
    // the block's start, then `gathered` takes the records a few hundred at a time, each as its
    // header and its channels (which are not copied). The stream is left empty.
    using GatheredHook = std::function<void(std::span<const std::span<const std::uint8_t>>)>;
    void serializeToStream(ByteWriter& stream, CoreProfile profile, const WrittenHook& written,
                           const GatheredHook& gathered) const;
    // Replaces channel count and spectra by the block's; on any failure the list is unchanged.
    // The main program refuses a block newer than 1259; the other builds read any version. A
    // channel count above 65,536 or above the channels of every record read is refused.
    virtual void serializeFromStream(ByteReader& stream, CoreProfile profile = CoreProfile::Main);

    int MCAchannels = 0;

private:
    void checkRange(int index, int count, const char* operation) const;
    // Makes the missing spectra of the list from index `from` on.
    void createMissing(std::size_t from);
    // Room in the list for `count` more entries.
    void reserveEntries(std::size_t count);
    // Version, channel count and spectrum count.
    void serializeBlockStart(ByteWriter& stream, CoreProfile profile) const;
    // A new zero spectrum of MCAchannels channels in the stores.
    TGammaSpectrum* newStoredSpectrum();
    using Entries = std::vector<TGammaSpectrum*>;
    // The slots of the spectra [first, last) back to the store, before they leave the list.
    void giveBackChannels(Entries::const_iterator first, Entries::const_iterator last) noexcept;
    // Ends spectra of the list, each where it was made (the object store, or the heap for one
    // handed to the list).
    void endSpectrum(TGammaSpectrum* s) noexcept;
    void endSpectra(Entries::const_iterator first, Entries::const_iterator last) noexcept;

    // Declared before the spectra, which live in them.
    SpectrumChannelStore store_;
    SpectrumObjectStore objects_;
    // Every entry is owned by the list: made in objects_, or handed to it (setSpectra).
    Entries Spectra;
};

}  // namespace velkor
