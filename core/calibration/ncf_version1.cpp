/*
 * Reads and writes the version-1 calibration layout, builds such a calibration from a TGammaTools
 * and exports its spectra as text files. The layout is a fixed sequence of numbers and 256-byte
 * short strings, so each read function and its write function must keep the same order. TNCF reads
 * into a new object and moves it into place at the end, so a failed read leaves the old contents.
 * The string fields keep the bytes they were read from, which lets unchanged text be written back
 * byte for byte.
 */
#include "core/calibration/ncf_version1.h"

#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "base/number_text.h"
#include "base/text_codec.h"

namespace velkor {

namespace {

constexpr std::size_t kShortStringChars = 255;

// The cut is made after the conversion, where each character is one byte, so it cannot split a
// UTF-8 sequence. The limit of 255 is what the single length byte can hold.
std::string toShortStringBytes(const std::string& utf8) {
    std::string ansi = utf8ToCp1252(utf8);
    if (ansi.size() > kShortStringChars) ansi.resize(kShortStringChars);
    return ansi;
}

// Gives the text as it would come back from a saved file, so an exported object matches its
// reloaded copy.
std::string cutToShortString(const std::string& utf8) { return cp1252ToUtf8(toShortStringBytes(utf8)); }

}  // namespace

// ---- ShortStringField ----

std::string ShortStringField::read(ByteReader& stream) {
    stream.readBytes(raw_.data(), raw_.size());
    hasRaw_ = true;
    // The first byte is the length; whatever follows the text in the field is kept in raw_ but is
    // not part of the result.
    return cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(raw_.data()) + 1, raw_[0]));
}

// Text equal to what was read is written with its original bytes, including those behind the text.
// Changed text gets a fresh field: "Cs" becomes the byte 2, the two letters and 253 zeros.
void ShortStringField::write(ByteWriter& stream, const std::string& text) const {
    const std::string ansi = toShortStringBytes(text);
    if (hasRaw_ && raw_[0] == ansi.size() && std::memcmp(raw_.data() + 1, ansi.data(), ansi.size()) == 0) {
        stream.writeBytes(raw_.data(), raw_.size());
        return;
    }
    std::array<std::uint8_t, 256> field{};
    field[0] = static_cast<std::uint8_t>(ansi.size());
    std::memcpy(field.data() + 1, ansi.data(), ansi.size());
    stream.writeBytes(field.data(), field.size());
}

// ---- TSSpectrum ----

void TSSpectrum::ReadFromStream(ByteReader& pStream) {
    // The size of the whole spectrum is checked first, so a truncated one is refused before a
    // member changes.
    pStream.require(kNcfVersion1SpectrumBytes);
    Name = nameField_.read(pStream);
    Z_A = pStream.readI32();
    mTC = pStream.readF32();
    pStream.readFloats(Spec);
}

void TSSpectrum::WriteToStream(ByteWriter& pStream) const {
    nameField_.write(pStream, Name);
    pStream.writeI32(Z_A);
    pStream.writeF32(mTC);
    pStream.writeFloats(Spec);
}

// ---- TNCF ----

TNCF::TNCF() : ExpDate(nowLocal()) {}

// Without a version the layout starts directly with the ID, and `version` is set to 0.
void TNCF::readFields(ByteReader& stream, bool withVersion) {
    version = withVersion ? stream.readI32() : 0;
    ID = idField_.read(stream);
    CHN = stream.readI32();
    LLD = stream.readI32();
    ULD = stream.readI32();
    PHI = stream.readF32();
    ExpDate = stream.readF64();
    GeoAllowed.bits = stream.readU8();
    const std::int32_t count = stream.readI32();
    // Checked before the reserve below, so a damaged count cannot ask for an arbitrary amount of
    // memory.
    stream.requireCount(count, kNcfVersion1SpectrumBytes, "standard spectrum");
    TheSS.clear();
    TheSS.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        auto s = std::make_unique<TSSpectrum>();
        s->ReadFromStream(stream);
        TheSS.push_back(std::move(s));
    }
    a0 = stream.readF32();
    a1 = stream.readF32();
    a2 = stream.readF32();
}

void TNCF::ReadFromStream(ByteReader& pFStream) {
    // Reads from the start of the stream, wherever the caller had left it, and always expects a
    // version.
    pFStream.seek(0);
    TNCF read;
    read.readFields(pFStream, true);
    *this = std::move(read);
}

void TNCF::ReadFromFile(const std::string& pFName) {
    const std::vector<std::uint8_t> bytes = readWholeFile(pFName);
    ByteReader stream(bytes);
    std::int32_t first = 0;
    // The first four bytes decide whether the file carries a version. A shorter file leaves
    // `first` at 0 instead of being read past its end.
    if (bytes.size() >= 4) std::memcpy(&first, bytes.data(), 4);
    TNCF read;
    try {
        read.readFields(stream, first == kNcfVersion1ObjectVersion);
    } catch (const Error& e) {
        throw Error("Cannot read the version-1 calibration file " + pFName + ": " + e.what());
    }
    *this = std::move(read);
}

void TNCF::WriteToStream(ByteWriter& stream) const {
    // The 301 bytes are the fixed fields: version 4, ID 256, three channel values 12, PHI 4, date
    // 8, GeoAllowed 1, count 4 and the three coefficients 12.
    stream.reserve(stream.size() + 301 + kNcfVersion1SpectrumBytes * TheSS.size());
    stream.writeI32(version);
    idField_.write(stream, ID);
    stream.writeI32(CHN);
    stream.writeI32(LLD);
    stream.writeI32(ULD);
    stream.writeF32(PHI);
    stream.writeF64(ExpDate);
    stream.writeU8(GeoAllowed.bits);
    stream.writeI32(NoSS());
    for (const auto& s : TheSS) s->WriteToStream(stream);
    stream.writeF32(a0);
    stream.writeF32(a1);
    stream.writeF32(a2);
}

void TNCF::WriteToFile(const std::string& pFName) {
    // An object read from a file without a version holds 0 here. Setting the number lets
    // ReadFromFile recognise the layout, which WriteToStream always begins with the version.
    version = kNcfVersion1ObjectVersion;
    ByteWriter writer;
    WriteToStream(writer);
    try {
        writeFileAtomic(pFName, writer.data());
    } catch (const Error&) {
        throw Error(pFName + " is readonly - cannot update!");
    }
}

// The factor from MCA channels to a 512-channel scale: 1024 channels give 0.5, 256 give 2.
float TNCF::ChannelScaler() const {
    if (CHN == 0) throw Error("Error in TNCF.ChannelScaler - the number of MCA channels is 0");
    return 512.0f / static_cast<float>(CHN);
}

// ---- Export ----

std::unique_ptr<TNCF> version1FromCalibration(const TGammaTools& tools) {
    auto ncf = std::make_unique<TNCF>();
    ncf->ID = cutToShortString(tools.FDetectorID);
    ncf->PHI = 1.0f;
    ncf->CHN = tools.getMCAchannels();
    ncf->LLD = tools.FAnalysisWindow.LLD;
    ncf->ULD = tools.FAnalysisWindow.ULD;
    ncf->ExpDate = tools.FExpiryDate;
    ncf->GeoAllowed = {TGeometryItem::Borehole, TGeometryItem::Underwater, TGeometryItem::Airborne};
    for (int i = 0; i < tools.getNoOfSS(); ++i) {
        const float factor = tools.getScalingFactor(i);
        // The factor is a divisor below, so a 0 stops the export before a spectrum of infinities
        // or NaNs is made.
        if (factor == 0)
            throw Error("Cannot export standard spectrum " + tools.getNuclideName(i) + ": its scaling factor is 0");
        auto s = std::make_unique<TSSpectrum>();
        s->Name = cutToShortString(tools.getNuclideName(i));
        s->Z_A = tools.getNuclideCode(i);
        s->mTC = tools.getNuclideCounts(i, -1, -1);
        const TEnergySpectrum spectrum = tools.getSS(i);
        // Version 1 has no field for the scaling factor, so it is divided into the values: 6 with
        // a factor of 2 is stored as 3.
        for (std::size_t k = 0; k < s->Spec.size(); ++k) s->Spec[k] = spectrum[k] / factor;
        ncf->TheSS.push_back(std::move(s));
    }
    ncf->a0 = tools.getStabPar(0);
    ncf->a1 = tools.getStabPar(1);
    ncf->a2 = tools.getStabPar(2);
    return ncf;
}

namespace {

// "<name>.txt" made safe, or "<name>_2.txt", "<name>_3.txt" ... when an earlier spectrum of the same
// export took that name (compared ignoring case, as on the file systems the files travel to).
std::string distinctSpectrumFileName(const std::string& nuclideName, TStringList& taken) {
    const std::string base = safeFileName(nuclideName);
    std::string name = base + ".txt";
    // The number starts again at 2 for each name and numbered names are in the list as well, so
    // "U", "u" and "U" become U.txt, u_2.txt and U_3.txt.
    for (int n = 2; indexOfText(taken, name) >= 0; ++n) name = base + "_" + std::to_string(n) + ".txt";
    taken.push_back(name);
    return name;
}

}  // namespace

// Writes one value per line and returns the paths in the order of the spectra. Only names of this
// call are kept apart, not files already in the folder, and an error part way leaves the files
// written before it.
TStringList writeVersion1SpectrumFiles(const TNCF& ncf, const std::string& folder) {
    TStringList written, taken;
    for (const auto& s : ncf.TheSS) {
        TStringList lines;
        lines.reserve(s->Spec.size());
        for (float v : s->Spec) lines.push_back(floatToStrF(v, 9));
        const std::string path = includeTrailingPathDelimiter(folder) + distinctSpectrumFileName(s->Name, taken);
        writeFileAtomic(path, listToText(lines));
        written.push_back(path);
    }
    return written;
}

}  // namespace velkor
