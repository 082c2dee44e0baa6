/*
 * Checks the calibration stream format from both ends: streams written by the code under test are
 * read back, and byte sequences laid out by hand check the layout without relying on the writer.
 * Raw builds those sequences field by field, write and read wrap the stream functions, and errorOf
 * turns a failed read into its message. The stream tests compare whole CalibrationRecord values,
 * so a field lost in the binary part or in the enciphered JSON copy shows up. The last tests go
 * through TGammaTools and real files in a temporary folder, checking that a failed load or save
 * leaves the object and the earlier file as they were.
 */
#include "core/calibration/ncf_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/calibration/text_cipher.h"
#include "base/text_codec.h"
#include "support/sample_calibration.h"
#include "base/support/temp_folder.h"

using namespace velkor;
using velkor::testing::originalRecord;
using velkor::testing::originalRecordText;
using velkor::testing::sampleCalibration;
using velkor::testing::sampleSpectrum;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Raw little-endian bytes, written without the stream classes under test.
struct Raw {
    Bytes b;
    template <class T>
    Raw& put(T v) {
        // Copies the value's bytes as they lie in memory, so the result is little-endian only on a
        // little-endian machine: 1006 (0x3EE) becomes EE 03 00 00. The width of T is the width in
        // the stream, which is why the helpers below fix the type instead of letting a literal
        // choose it.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
        return *this;
    }
    Raw& i32(std::int32_t v) { return put(v); }
    Raw& f32(float v) { return put(v); }
    Raw& f64(double v) { return put(v); }
    Raw& u8(std::uint8_t v) { return put(v); }
    Raw& text(const std::string& s) {
        // A length in bytes comes first and no terminator follows, so "K40" takes 4 + 3 = 7 bytes.
        // Several tests below add up offsets from this.
        i32(static_cast<std::int32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Raw& spectrum(const TEnergySpectrum& s) {
        // No count goes before the channels: the reader has to know the fixed length. The layout
        // test skips 1200 bytes for one spectrum, which is 300 floats.
        for (float v : s) f32(v);
        return *this;
    }
};

// The profile picks the written form: Parser gives version 1004, Main gives 1006.
Bytes write(const CalibrationRecord& r, CoreProfile profile = CoreProfile::Main) {
    ByteWriter w;
    writeCalibrationStream(w, r, profile);
    return w.take();
}

CalibrationStreamContent read(const Bytes& bytes, CoreProfile profile = CoreProfile::Main,
                              const std::string& file = "probe.ncf") {
    ByteReader r(bytes);
    CalibrationStreamContent c = readCalibrationStream(r, file, profile);
    // A stream that stands alone must be used up to its last byte. A reader that stops early, or
    // leaves the JSON copy behind, fails here even if the record is right.
    EXPECT_TRUE(r.atEnd());
    return c;
}

std::string errorOf(const Bytes& bytes, const std::string& file = "probe.ncf") {
    ByteReader r(bytes);
    try {
        readCalibrationStream(r, file);
    } catch (const Error& e) {
        // The rewind is part of the contract, so every failing case that goes through here checks
        // it along with the message.
        EXPECT_EQ(r.position(), 0u) << "a failed read leaves the stream where it was";
        return e.what();
    }
    // Returned when nothing was thrown. It contains no file name, so the callers that search the
    // message for one fail as they should.
    return "<no error>";
}

// The binary part of the oldest files, as the old writers laid it out: one spectrum, "K40".
Raw oldBinaryPart(std::int32_t version) {
    Raw raw;
    // Version, detector ID, calibration data, channel count, three stabilisation values, then the
    // lower and upper window limits. The calibration data is a single comma-separated text whose
    // quotes belong to the format, so it reads back as two items: line one, and two.
    raw.i32(version).text("RG10345").text("\"line one\",two").i32(512).f32(0.5f).f32(2.0f).f32(0.0f).i32(4).i32(290);
    raw.f64(45000.5);
    // Versions before 1005 have one filler byte after the expiry date. Its value must not matter:
    // here it is 0xAB, while the parser form is written with 5.
    if (version < 1005) raw.u8(0xAB);
    // The names come as one text, then the nuclide count, and after it the code, the count value
    // and the spectrum. With one nuclide each of these appears once.
    raw.text("K40").i32(1).i32(19040).f32(999.5f).spectrum(sampleSpectrum(0));
    // From 1003 on: scaling factor, three resolution values, detector type, typical count rate,
    // and the two ends of the stabilisation interval. The 850 for the count rate turns up again in
    // the tests where a JSON copy replaces the other values.
    if (version >= 1003) raw.f32(2.5f).f32(0.4f).f32(1.1f).f32(0.002f).i32(2).f32(850.0f).f32(0.5f).f32(2.5f);
    if (version >= 1004) raw.i32(77);  // reserved
    if (version >= 1006) raw.i32(42);  // tool diameter
    return raw;
}

// The record that oldBinaryPart must read back as for the same version. The two have to be changed
// together, since their literals are matched by hand.
CalibrationRecord oldRecord(std::int32_t version) {
    CalibrationRecord r;
    r.detectorID = "RG10345";
    r.calibrationData = {"line one", "two"};
    r.mcaChannels = 512;
    r.stabPar = {0.5f, 2.0f, 0.0f};
    r.lld = 4;
    r.uld = 290;
    r.expiryDate = 45000.5;
    r.nuclideNames = {"K40"};
    r.nuclideCodes = {19040};
    r.nuclideCts = {999.5f};
    r.nuclideSpectra = {sampleSpectrum(0)};
    if (version >= 1003) {
        r.scalingFactors = {2.5f};
        r.resolution = {0.4f, 1.1f, 0.002f};
        r.detectorType = 2;
        r.typicalCountRate = 850.0f;
        r.stabMin = 0.5f;
        r.stabMax = 2.5f;
    } else {
        // What the reader must fill in when the version has no such fields: a neutral factor of 1
        // for the one nuclide, and -1 as the mark for unknown elsewhere.
        r.scalingFactors = {1.0f};
        r.resolution = {-1, -1, -1};
        r.detectorType = -1;
        r.typicalCountRate = -1;
        r.stabMin = r.stabMax = -1;
    }
    // The stream reader reports -1 below 1006. Taking the diameter from the table is left to
    // TGammaTools, which the file tests check.
    r.toolDiameter = version >= 1006 ? 42 : -1;
    return r;
}

void append(Bytes& to, std::string_view s) { to.insert(to.end(), s.begin(), s.end()); }

CalibrationRecord withoutCountRate(CalibrationRecord r) {
    // The JSON copy carries no typical count rate, so a record read from the copy alone has 0
    // there whatever the source record held.
    r.typicalCountRate = 0;
    return r;
}

// The version-1006 stream of `cal` with another JSON copy.
Bytes withCopy(const CalibrationRecord& cal, const std::string& copy) {
    Bytes b = write(cal);
    const std::size_t ownCopy = encipherCalibrationText(buildCalibrationRecordJSON(cal)).size();
    // Cuts off the writer's own tail: the copy, the 16-byte marker and the 4-byte length before
    // it, hence 20. The size of the copy is found by building it again, which works only while the
    // writer enciphers the same JSON in the same way.
    b.resize(b.size() - ownCopy - 20);
    Raw tail;
    // The new length must match the new copy, because a 1006 reader goes by it. An empty copy
    // gives length 0 followed by the marker alone.
    tail.i32(static_cast<std::int32_t>(copy.size()));
    b.insert(b.end(), tail.b.begin(), tail.b.end());
    append(b, kJsonStartsHere);
    append(b, copy);
    return b;
}

}  // namespace

TEST(CalibrationStream, RoundTripOfEveryFieldInBothWrittenForms) {
    const CalibrationRecord cal = sampleCalibration();
    for (CoreProfile writer : {CoreProfile::Main, CoreProfile::Parser}) {
        const Bytes bytes = write(cal, writer);
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const CalibrationStreamContent c = read(bytes, reader);
            EXPECT_EQ(c.record, cal) << "the typical count rate too, from the binary part";
            EXPECT_TRUE(c.fromJsonCopy);
            EXPECT_TRUE(c.toolDiameterStored);
            // The version reported is the one stored by the writer, whichever profile reads it.
            EXPECT_EQ(c.objectVersion, writer == CoreProfile::Parser ? 1004 : 1006);
        }
        // Writing the record again must give the same bytes, which also catches differences that
        // comparing records would miss, such as a changed filler or reserved field.
        EXPECT_EQ(write(read(bytes).record, writer), bytes);
    }
}

TEST(CalibrationStream, WrittenLayouts) {
    const CalibrationRecord cal = sampleCalibration(1);
    const Bytes bytes = write(cal);
    ByteReader r(bytes);
    EXPECT_EQ(r.readI32(), 1006);
    EXPECT_EQ(r.readAnsiString(), "RG10345");
    // An item's own quotes are doubled and an empty item leaves nothing between two commas. The
    // expected text is UTF-8, as readAnsiString returns it, although the file holds Windows-1252.
    EXPECT_EQ(r.readAnsiString(),
              "\"Calibrated at the pads, 2024\",\"Operator: \"\"J. M\xc3\xb8ller\"\"\",,\"tab\there\","
              "\"\xe2\x82\xac 12\"");
    EXPECT_EQ(r.readI32(), 1024);
    // Three stabilisation floats (12) and the two window limits (8).
    r.skip(12 + 8);
    EXPECT_EQ(r.readF64(), cal.expiryDate);
    EXPECT_EQ(r.readAnsiString(), "K40");
    EXPECT_EQ(r.readI32(), 1);
    // For the single nuclide: code 4, count value 4, spectrum 1200, scaling factor 4. Then
    // resolution 12 and detector type 4.
    r.skip(4 + 4 + 1200 + 4 + 12 + 4);
    EXPECT_EQ(r.readF32(), 1234.5f);  // typical count rate
    r.skip(8);
    EXPECT_EQ(r.readI32(), 0);   // reserved
    EXPECT_EQ(r.readI32(), 89);  // tool diameter
    const std::int32_t j = r.readI32();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.readSpan(16).data()), 16), "JSON STARTS HERE");
    // The length field counts the copy alone, without the marker, and nothing may follow the copy.
    EXPECT_EQ(static_cast<std::size_t>(j), r.remaining());
    const std::string copy(reinterpret_cast<const char*>(r.rest().data()), r.remaining());
    EXPECT_EQ(decipherCalibrationText(copy), buildCalibrationRecordJSON(cal, CoreProfile::Main));

    // The parser library's 1004: a filler byte 5 after the expiry date, the marker straight after
    // the reserved field, the copy of its own form up to the end.
    const Bytes parser = write(cal, CoreProfile::Parser);
    ByteReader p(parser);
    EXPECT_EQ(p.readI32(), 1004);
    p.readAnsiString();
    p.readAnsiString();
    // Channel count 4, stabilisation values 12, window limits 8 and expiry date 8, which leads to
    // the filler byte.
    p.skip(4 + 12 + 8 + 8);
    EXPECT_EQ(p.readU8(), 5);
    EXPECT_EQ(p.readAnsiString(), "K40");
    EXPECT_EQ(p.readI32(), 1);
    // 1212 is the same run of code, count value, spectrum and scaling factor as above (4 + 4 +
    // 1200 + 4), followed by resolution and detector type.
    p.skip(1212 + 12 + 4);
    EXPECT_EQ(p.readF32(), 1234.5f);
    p.skip(8);
    EXPECT_EQ(p.readI32(), 0);  // reserved
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.readSpan(16).data()), 16), "JSON STARTS HERE");
    const std::string parserCopy(reinterpret_cast<const char*>(p.rest().data()), p.remaining());
    EXPECT_EQ(decipherCalibrationText(parserCopy), buildCalibrationRecordJSON(cal, CoreProfile::Parser));
}

TEST(CalibrationStream, OlderVersionsFromTheirBinaryPart) {
    for (std::int32_t version : {1002, 1003, 1004, 1005, 1006}) {
        Raw raw = oldBinaryPart(version);
        // From 1006 on the length and the marker must be there even without a copy, so length 0 is
        // added. C++17 evaluates raw.i32(0) before the arguments of insert, so raw.b.end() is
        // taken after the vector has grown and is still valid.
        if (version == 1006) raw.i32(0).b.insert(raw.b.end(), kJsonStartsHere.begin(), kJsonStartsHere.end());
        const CalibrationStreamContent c = read(raw.b);
        EXPECT_EQ(c.record, oldRecord(version)) << version;
        EXPECT_EQ(c.objectVersion, version);
        EXPECT_FALSE(c.fromJsonCopy);
        EXPECT_EQ(c.toolDiameterStored, version >= 1006) << version;
    }
}

TEST(CalibrationStream, ParserFormJsonCopyRunsToTheEndOfTheStream) {
    // A binary part of 1004 that the copy contradicts: the copy holds, but for the count rate.
    Raw raw = oldBinaryPart(1004);
    const CalibrationRecord cal = sampleCalibration(2);
    append(raw.b, kJsonStartsHere);
    append(raw.b, encipherCalibrationText(buildCalibrationRecordJSON(cal, CoreProfile::Parser)));
    CalibrationRecord expected = cal;
    // The sample's own count rate is not in the copy, so the 850 of the binary part is kept beside
    // the copy's values.
    expected.typicalCountRate = 850.0f;
    for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser}) {
        const CalibrationStreamContent c = read(raw.b, reader);
        EXPECT_EQ(c.record, expected);
        EXPECT_TRUE(c.fromJsonCopy);
        EXPECT_EQ(c.objectVersion, 1004);
    }
}

TEST(CalibrationStream, OriginalCopiesWithRawControlCharactersAreReadWhole) {
    // Enciphers the text directly instead of building JSON from a record, so the control
    // characters reach the reader unescaped, just as they stand in the text.
    const std::string copy = encryptString(originalRecordText(), calibrationCipherKey().startKey());
    const CalibrationRecord expected = originalRecord();
    // The main program's 1006 stream and the parser library's 1004 form (count rate 850 in its
    // binary part, whose other values the copy replaces).
    Raw parserForm = oldBinaryPart(1004);
    append(parserForm.b, kJsonStartsHere);
    append(parserForm.b, copy);
    CalibrationRecord fromParserForm = expected;
    fromParserForm.typicalCountRate = 850.0f;
    const std::vector<std::pair<Bytes, CalibrationRecord>> streams = {{withCopy(expected, copy), expected},
                                                                      {parserForm.b, fromParserForm}};
    for (const auto& [bytes, record] : streams) {
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const CalibrationStreamContent c = read(bytes, reader);
            EXPECT_TRUE(c.fromJsonCopy);
            EXPECT_EQ(c.record, record);
            EXPECT_TRUE(c.toolDiameterStored);
        }
    }
    // The GUID and the tool diameter of the copy reach the calibration (the table holds 89 for
    // this detector).
    for (CoreProfile profile : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        // A new reader for each profile, as the previous one has been read to its end.
        ByteReader r(parserForm.b);
        TGammaTools t(profile);
        t.serializeFromStream(r);
        EXPECT_EQ(t.FNcfGUID, expected.guid);
        EXPECT_EQ(t.FToolDiameter, 77);
        EXPECT_TRUE(t.JsonStartsHere);
    }
}

TEST(CalibrationStream, JsonCopyIsTheWindows1252TextOfTheBinaryPart) {
    CalibrationRecord cal;
    cal.detectorID = "Z\xc3\xbcrich \xe4\xb8\x80";  // the second word is not in Windows-1252
    cal.guid = "{G}";
    cal.calibrationData = {"\xe2\x82\xac 12", "Operator \"J\" \\ 5"};
    cal.mcaChannels = 1024;
    cal.stabPar = {0.5f, 1.0f, 0.0f};
    cal.lld = 3;
    cal.uld = 280;
    cal.expiryDate = 45292.5;
    cal.resolution = {0.5f, 1.25f, 0.125f};
    cal.detectorType = 1;
    cal.stabMin = 0.25f;
    cal.stabMax = 3.0f;
    cal.toolDiameter = 89;
    // The original's copy of this calibration, byte for byte.
    const std::string original =
        R"({"FDetectorID":"Z)"
        "\xfc"
        R"(rich ?","FNcfGUID":"{G}","FCalibrationData":[")"
        "\x80"
        R"( 12","Operator \"J\" \\ 5"],"FMCAChannels":1024,"FStabPar":["0.5","1","0"],"FAnalysisWindow":["3","280"],)"
        R"("FExpiryDate":45292.5,"FNuclideNames":[],"FNuclideCodes":[],"FNuclideCts":[],"FNuclideSpectra":[],)"
        R"("FLengthES":300,"FScalingFactors":[],"FResolution":["0.5","1.25","0.125"],"FDetectorType":1,)"
        R"("FStabInterval":["0.25","3"],"FToolDiameter":89})";
    const std::uint16_t key = calibrationCipherKey().startKey();
    const Bytes bytes = write(cal);
    ByteReader r(bytes);
    r.skip(4);
    // Eight bytes prove the conversion: the u with umlaut shrinks from two UTF-8 bytes to FC, and
    // the character outside the code page becomes one question mark.
    ASSERT_EQ(r.readI32(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.readSpan(8).data()), 8), "Z\xfcrich ?");
    const std::size_t copySize = encryptString(original, key).size();
    ASSERT_GT(bytes.size(), copySize);
    // Compares the enciphered tail and not the deciphered JSON, so the number format, the key
    // order and the cipher are all held to the exact bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + bytes.size() - copySize, copySize),
              encryptString(original, key));

    // The parser library's form carries the same 8-bit texts.
    const Bytes parser = write(cal, CoreProfile::Parser);
    const std::size_t marker =
        std::string_view(reinterpret_cast<const char*>(parser.data()), parser.size()).find(kJsonStartsHere);
    ASSERT_NE(marker, std::string::npos);
    // The parser form has no length field, so the copy runs from just after the 16 marker bytes to
    // the end of the stream.
    const std::string parserCopy = decryptString(
        std::string_view(reinterpret_cast<const char*>(parser.data()) + marker + 16, parser.size() - marker - 16), key);
    EXPECT_NE(parserCopy.find(R"("FDetectorID":"Z)"
                              "\xfc"
                              R"(rich ?")"),
              std::string::npos)
        << parserCopy;
    EXPECT_NE(parserCopy.find(R"([")"
                              "\x80"
                              R"( 12","Operator \"J\" \\ 5"])"),
              std::string::npos)
        << parserCopy;

    // Every build reads back what the file format can carry, from the copy as from the binary part.
    CalibrationRecord expected = withoutCountRate(cal);
    // The lost character stays a question mark on reading, since the file no longer holds the
    // original one.
    expected.detectorID = "Z\xc3\xbcrich ?";
    for (const Bytes& stream : {bytes, parser})
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const CalibrationStreamContent c = read(stream, reader);
            EXPECT_TRUE(c.fromJsonCopy);
            EXPECT_EQ(c.record, expected);
        }
    CalibrationRecord binary = expected;
    // The GUID is stored only in the JSON copy, so an empty copy leaves it blank.
    binary.guid.clear();
    EXPECT_EQ(read(withCopy(cal, "")).record, binary);
}

TEST(CalibrationStream, ACodeTableWithQuotesAndBackslashServesEveryBuild) {
    const TCipherKey builtIn;
    // The 64 characters from space to underscore in ASCII order. The range includes the quote and
    // the backslash, which have a meaning of their own in JSON, so a reader that looked for them
    // in the enciphered text would go wrong.
    const std::string table = R"( !"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_)";
    struct Restore {
        TCipherKey key;
        // The key is set for the whole process. The destructor puts it back even if a read below
        // throws, so later tests do not run with this table.
        ~Restore() { setCalibrationCipherKey(key); }
    } restore{builtIn};
    setCalibrationCipherKey(TCipherKey(builtIn.startKey(), builtIn.multiplier(), builtIn.addend(), table));
    const CalibrationRecord cal = sampleCalibration(2);
    for (CoreProfile writer : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        const Bytes bytes = write(cal, writer);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The search starts behind the marker because the binary part contains quotes of its own,
        // around the calibration data items.
        const std::size_t copyAt = text.find(kJsonStartsHere) + kJsonStartsHere.size();
        EXPECT_NE(text.find_first_of("\"\\", copyAt), std::string::npos) << "the table's characters stand in the copy";
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const CalibrationStreamContent c = read(bytes, reader);
            EXPECT_TRUE(c.fromJsonCopy);
            EXPECT_EQ(c.record, cal);
        }
    }
}

TEST(CalibrationStream, UnknownVersionsAreReadFromTheirJsonCopyAlone) {
    const CalibrationRecord cal = sampleCalibration(1);
    const std::string copy = encipherCalibrationText(buildCalibrationRecordJSON(cal));

    // A stream that begins with the marker is all JSON copy.
    Bytes bare;
    append(bare, kJsonStartsHere);
    append(bare, copy);
    // Without a binary part there is no source for the count rate, so it is 0.
    EXPECT_EQ(read(bare).record, withoutCountRate(cal));

    // A newer version: its length field stands just before the marker.
    Raw newer;
    newer.i32(1007).text("future fields").i32(static_cast<std::int32_t>(copy.size()));
    append(newer.b, kJsonStartsHere);
    append(newer.b, copy);
    const CalibrationStreamContent c = read(newer.b);
    EXPECT_EQ(c.record, withoutCountRate(cal));
    EXPECT_EQ(c.objectVersion, 1007);
    EXPECT_TRUE(c.fromJsonCopy);

    Raw plain1007;
    // The same unknown version with length 0 and no marker: nothing in it can be read, so the
    // version itself is reported.
    plain1007.i32(1007).text("future fields").i32(0);
    EXPECT_EQ(errorOf(plain1007.b),
              "Error in TGammaTools.SerializeFromStream - unknown NCF file format. Object version found: 1007 in "
              "\"probe.ncf\"");
    Raw old1001 = oldBinaryPart(1002);
    // Only the low byte changes: 1002 is EA 03 and 1001 is E9 03. The rest is still a well-formed
    // 1002 body, so it is the version that causes the refusal.
    old1001.b[0] = 0xE9;  // 1001
    EXPECT_NE(errorOf(old1001.b).find("Object version found: 1001"), std::string::npos);

    // Of a newer version nothing but the copy is known: an unreadable one fails the load.
    Bytes broken = newer.b;
    // Choosing between A and B makes sure that the byte really changes, whatever stood there. A
    // second one is changed 30 bytes from the end.
    broken.back() = broken.back() == 'A' ? 'B' : 'A';
    broken[broken.size() - 30] = broken[broken.size() - 30] == 'A' ? 'B' : 'A';
    EXPECT_NE(errorOf(broken).find("probe.ncf"), std::string::npos);
}

TEST(CalibrationStream, UnreadableJsonCopyFallsBackToTheBinaryPart) {
    const CalibrationRecord cal = sampleCalibration(2);
    CalibrationRecord binary = cal;
    binary.guid.clear();  // the one value only the copy carries

    Bytes garbled = write(cal);
    // Overwrites ten bytes inside the copy. Its length and the marker stay right, so the damage
    // shows only when the copy is deciphered or parsed.
    for (std::size_t i = garbled.size() - 60; i < garbled.size() - 50; ++i) garbled[i] = 'z';
    Bytes parserCut = write(cal, CoreProfile::Parser);
    parserCut.resize(parserCut.size() - 100);  // the parser's copy has no length: cut short
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"garbled copy", garbled},
        {"parser copy cut short", parserCut},
        {"empty copy", withCopy(cal, "")},
        {"copy of plain JSON", withCopy(cal, utf8ToCp1252(buildCalibrationRecordJSON(cal)))},
        {"copy that is no record", withCopy(cal, encipherCalibrationText("[1,2,3]"))},
        {"copy with unequal arrays",
         withCopy(cal, encipherCalibrationText(R"({"FNuclideCodes":[1],"FNuclideSpectra":[]})"))},
        {"copy with other cipher values",
         withCopy(cal, encryptString(
                           buildCalibrationRecordJSON(cal), 1,
                           TCipherKey(1, 2, 3, "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba9876543210+-")))},
    };
    for (const auto& [why, bytes] : cases) {
        CalibrationRecord expected = binary;
        if (bytes == parserCut) expected.toolDiameter = -1;  // 1004 stores none: the caller looks it up
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
            const CalibrationStreamContent c = read(bytes, reader);
            // The other builds take a plain copy as it is.
            const bool plainTaken = reader != CoreProfile::Main && std::string_view(why) == "copy of plain JSON";
            EXPECT_EQ(c.fromJsonCopy, plainTaken) << why;
            EXPECT_EQ(c.record, plainTaken ? cal : expected) << why;
        }
    }
}

TEST(CalibrationStream, MarkerTextInsideTheDataIsHarmless) {
    CalibrationRecord cal = sampleCalibration(2);
    // The marker text now stands in three fields before the real marker. A reader that took the
    // first match would start the copy inside the detector ID.
    cal.calibrationData.push_back("JSON STARTS HERE");
    cal.detectorID = "JSON STARTS HERE";
    cal.nuclideNames[1] = "JSON STARTS HERE";
    for (CoreProfile writer : {CoreProfile::Main, CoreProfile::Parser}) {
        const CalibrationStreamContent c = read(write(cal, writer));
        EXPECT_TRUE(c.fromJsonCopy);
        EXPECT_EQ(c.record, cal);
    }
    // The same without a readable copy: the binary part still reads.
    CalibrationRecord binary = cal;
    binary.guid.clear();
    EXPECT_EQ(read(withCopy(cal, "")).record, binary);
}

TEST(CalibrationStream, StreamsFollowEachOther) {
    // As in a project file: the stream is left right after its JSON copy.
    const CalibrationRecord a = sampleCalibration(1), b = sampleCalibration(3);
    // This needs the Main form: its length field tells the reader where the first copy ends. A
    // parser copy runs to the end of the stream and would take in the second calibration.
    Bytes both = write(a);
    const Bytes second = write(b);
    both.insert(both.end(), second.begin(), second.end());
    both.push_back(0x99);
    ByteReader r(both);
    // The second call goes on where the first one stopped, so the order of the two expectations
    // matters.
    EXPECT_EQ(readCalibrationStream(r, "").record, a);
    EXPECT_EQ(readCalibrationStream(r, "").record, b);
    EXPECT_EQ(r.remaining(), 1u);
}

TEST(CalibrationStream, DamagedStreamsFailWithTheFileName) {
    const CalibrationRecord cal = sampleCalibration(1);
    const Bytes good = write(cal);
    const std::size_t markerAt = good.size() - encipherCalibrationText(buildCalibrationRecordJSON(cal)).size() - 16;

    // Two bytes of a four-byte version: EE 03 is the start of 1006, but the field is incomplete.
    EXPECT_EQ(errorOf({0xEE, 0x03}), "cannot read NCF objectversion in probe.ncf");
    EXPECT_EQ(errorOf({}, ""), "cannot read NCF objectversion in ");

    struct Case {
        const char* why;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Raw hugeCount = oldBinaryPart(1005);
    // Keeps everything up to the nuclide count: version 4, detector ID 11, calibration data 18,
    // channels 4, stabilisation values 12, window 8, expiry 8 and "K40" 7, which makes 72 bytes.
    // The count added next asks for far more data than the stream has, and the reader must refuse
    // it with an error that names the file.
    hugeCount.b.resize(4 + 11 + 18 + 4 + 12 + 8 + 8 + 7);
    hugeCount.i32(100000000).i32(19040);
    cases.push_back({"a nuclide count that does not fit", hugeCount.b});
    Raw negativeCount = hugeCount;
    std::int32_t minusOne = -1;
    // The count is the first of the last two integers, so it starts 8 bytes before the end.
    std::memcpy(negativeCount.b.data() + negativeCount.b.size() - 8, &minusOne, 4);
    cases.push_back({"a negative nuclide count", negativeCount.b});
    Bytes wrongMarker = good;
    // Turns JSON into JSOx while the length field stays correct: the reader must check the marker
    // where it is due.
    wrongMarker[markerAt + 3] = 'x';
    cases.push_back({"the marker at the wrong place", wrongMarker});
    Bytes longCopy = good;
    // The distance from the marker to the end includes the 16 marker bytes, so this length is 16
    // more than the copy has.
    std::int32_t tooLong = static_cast<std::int32_t>(good.size() - markerAt);
    std::memcpy(longCopy.data() + markerAt - 4, &tooLong, 4);
    cases.push_back({"a copy longer than the stream", longCopy});
    Bytes negativeCopy = good;
    std::memcpy(negativeCopy.data() + markerAt - 4, &minusOne, 4);
    cases.push_back({"a negative copy length", negativeCopy});
    Raw namesMismatch;
    // A complete 1005 stream with two names but a nuclide count of 0. As every later field is
    // present, the mismatch is the only thing to refuse.
    namesMismatch.i32(1005).text("X").text("").i32(0).f32(0).f32(1).f32(0).i32(0).i32(1).f64(0).text("a,b").i32(0);
    namesMismatch.f32(0).f32(0).f32(0).i32(0).f32(0).f32(0).f32(0).i32(0);
    cases.push_back({"two nuclide names for no spectra", namesMismatch.b});
    for (const Case& c : cases) {
        const std::string e = errorOf(c.bytes);
        EXPECT_NE(e.find("\"probe.ncf\""), std::string::npos) << c.why << ": " << e;
    }
}

TEST(CalibrationStream, TruncatedAtEveryOffset) {
    const Bytes full = write(sampleCalibration(1));
    for (std::size_t len = 0; len < full.size(); ++len) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        const std::string e = errorOf(cut);
        // The length field makes each cut visible, even one that takes only the last byte of the
        // copy, so no prefix may fall back to the binary part.
        ASSERT_NE(e, "<no error>") << "cut at " << len;
        ASSERT_NE(e.find("probe.ncf"), std::string::npos) << e;
    }
    // The parser's form has no length field, so a cut copy cannot be told from a whole one: the
    // read either fails or gives the binary part, whole.
    CalibrationRecord binary = sampleCalibration(0);
    binary.guid.clear();
    // The 1004 binary part has no tool diameter, so a read that falls back to it reports -1.
    binary.toolDiameter = -1;
    const Bytes parser = write(sampleCalibration(0), CoreProfile::Parser);
    for (std::size_t len = 0; len < parser.size(); ++len) {
        const Bytes cut(parser.begin(), parser.begin() + static_cast<std::ptrdiff_t>(len));
        ByteReader r(cut);
        try {
            const CalibrationStreamContent c = readCalibrationStream(r, "probe.ncf");
            // Comparing the whole record rules out a third outcome: a read that succeeds with only
            // some of the fields.
            ASSERT_EQ(c.record, binary) << "cut at " << len;
        } catch (const Error& e) {
            ASSERT_NE(std::string(e.what()).find("probe.ncf"), std::string::npos) << e.what();
        }
    }
}

TEST(CalibrationStream, MarkerSearch) {
    auto found = [](const Bytes& b, std::size_t from) {
        ByteReader r(b);
        r.seek(from);
        const std::int64_t at = find_JSON_STARTS_HERE(r);
        // The search must put the position back, since the caller still has the stream to read
        // from there.
        EXPECT_EQ(r.position(), from);
        return at;
    };
    Bytes b(10, 'x');
    append(b, kJsonStartsHere);
    EXPECT_EQ(found(b, 0), -1) << "a marker that ends the stream does not count";
    b.push_back('x');
    // The result is the position just after the marker: it starts at 10 and has 16 characters,
    // which gives 26.
    EXPECT_EQ(found(b, 0), 26);
    EXPECT_EQ(found(b, 10), 26);
    // Starting at 11 misses the first letter of the marker, so there is no match.
    EXPECT_EQ(found(b, 11), -1);
    EXPECT_EQ(found({}, 0), -1);
    Bytes far(200000, 'x');
    append(far, kJsonStartsHere);
    far.push_back('x');
    // The marker starts at 200000. Counting from 1, that is the 200000th starting position, the
    // last one tried; counting from 0 it is one too many.
    EXPECT_EQ(found(far, 1), 200016) << "the 200000th position is tried";
    EXPECT_EQ(found(far, 0), -1) << "the 200001st is not";
}

// ---- The calibration's own stream and file operations -------------------------------------------

namespace {

std::unique_ptr<TGammaTools> calibrationOf(const CalibrationRecord& r, CoreProfile profile = CoreProfile::Main) {
    auto c = std::make_unique<TGammaTools>(profile);
    // Fills the object directly from the record, so no stream read has set its version or file
    // name.
    applyCalibrationRecord(*c, r);
    return c;
}

}  // namespace

TEST(CalibrationFile, SaveAndLoadBetweenTheBuilds) {
    velkor::test::TempFolder dir;
    const CalibrationRecord cal = sampleCalibration();
    for (CoreProfile writer : {CoreProfile::Main, CoreProfile::Parser}) {
        auto c = calibrationOf(cal, writer);
        c->SaveAs(dir.file("probe.ncf"));
        for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser}) {
            const auto back = TGammaTools::CreateFromFile(dir.file("probe.ncf"), reader);
            EXPECT_EQ(calibrationRecordOf(*back), cal);
            EXPECT_TRUE(back->JsonStartsHere);
            EXPECT_EQ(back->FObjversion, 0) << "a read from the JSON copy leaves the version";
            EXPECT_TRUE(back->hasFitEngine());
            EXPECT_EQ(back->fileName(), dir.file("probe.ncf"));
        }
    }
}

TEST(CalibrationFile, BinaryPartReadsTakeTheToolDiameterFromTheTable) {
    velkor::test::TempFolder dir;
    // The view points into a temporary that lives until this full expression ends, so it is valid
    // during the write. The size comes from a second, identical call.
    const std::string file = dir.write(
        "old.ncf",
        std::string_view(reinterpret_cast<const char*>(oldBinaryPart(1005).b.data()), oldBinaryPart(1005).b.size()));
    const auto c = TGammaTools::CreateFromFile(file);
    CalibrationRecord expected = oldRecord(1005);
    expected.toolDiameter = 89;  // "RG10345" in the table
    EXPECT_EQ(calibrationRecordOf(*c), expected);
    EXPECT_EQ(c->FObjversion, 1005);
    EXPECT_FALSE(c->JsonStartsHere);

    Raw unknownProbe = oldBinaryPart(1002);
    // Byte 8 is the first letter of the detector ID, after the 4-byte version and the 4-byte
    // length.
    unknownProbe.b[8] = 'X';  // "XG10345"
    ByteReader r(unknownProbe.b);
    TGammaTools t;
    t.serializeFromStream(r);
    EXPECT_EQ(t.FToolDiameter, -1);
    // Version 1002 stores no resolution either, and the percentage comes back as -1 instead of a
    // computed number.
    EXPECT_EQ(t.getResolutionAsPercent(662), -1);
}

TEST(CalibrationFile, AFailedReadLeavesTheCalibrationAsItWas) {
    velkor::test::TempFolder dir;
    const CalibrationRecord cal = sampleCalibration(2);
    Bytes bytes = write(sampleCalibration(3));
    // Half of a 1006 stream cannot be read in full, so the load must throw.
    bytes.resize(bytes.size() / 2);
    const std::string file =
        dir.write("cut.ncf", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string before = dir.read("cut.ncf");

    auto c = calibrationOf(cal);
    // Values that this load would not leave behind by chance, so a partial change to the object
    // can be seen.
    c->JsonStartsHere = true;
    c->FObjversion = 1003;
    try {
        c->LoadFromFile(file);
        FAIL() << "a cut file loads";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cut.ncf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(calibrationRecordOf(*c), cal);
    EXPECT_TRUE(c->JsonStartsHere);
    EXPECT_EQ(c->FObjversion, 1003);
    EXPECT_EQ(dir.read("cut.ncf"), before) << "loading never writes";

    // A save that fails keeps the previous file.
    c->SaveAs(dir.file("good.ncf"));
    const std::string saved = dir.read("good.ncf");
    auto inconsistent = calibrationOf(cal);
    // One code fewer than there are spectra makes the record inconsistent, and the save must throw
    // without touching the file already there.
    inconsistent->FNuclideCodes.pop_back();
    EXPECT_THROW(inconsistent->SaveAs(dir.file("good.ncf")), Error);
    EXPECT_EQ(dir.read("good.ncf"), saved);
    // ... and the calibration keeps the name of the file it is in.
    EXPECT_THROW(c->SaveAs(dir.file("no such folder/other.ncf")), Error);
    EXPECT_EQ(c->fileName(), dir.file("good.ncf"));
}

TEST(CalibrationFile, ARefusedLoadKeepsWhereTheNextSaveGoes) {
    velkor::test::TempFolder dir;
    Bytes bytes = write(sampleCalibration(3));
    bytes.resize(bytes.size() / 2);
    const std::string cut =
        dir.write("cut.ncf", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string refused = dir.read("cut.ncf");
    const std::string good = dir.file("good.ncf");
    calibrationOf(sampleCalibration(2))->SaveAs(good);

    TGammaTools c;
    c.LoadFromFile(good);
    EXPECT_THROW(c.LoadFromFile(cut), Error);
    EXPECT_EQ(c.fileName(), good);
    // Save takes no name and writes to the remembered file. Had the refused load changed that
    // name, this would overwrite cut.ncf, which the next check rules out.
    c.Save();
    EXPECT_EQ(dir.read("cut.ncf"), refused);
    EXPECT_EQ(calibrationRecordOf(*TGammaTools::CreateFromFile(good)), sampleCalibration(2));
}
