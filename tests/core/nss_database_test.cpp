/*
 * Checks the TNSS database of standard spectra: its zlib-compressed stream, the spectra it
 * computes and its CSV import. To avoid testing the code against itself, runReference starts a
 * Python script that decodes saved databases, or fills a folder with reference files and returns
 * the expected spectra as JSON. Broken streams are assembled by layout and zlibCompress, which can
 * write header fields that contradict the data behind them. Across the tests, a load or request
 * that fails has to leave the database and the output matrix as they were.
 */
#include "core/standard_spectra/nss_database.h"
// Test labels: threads

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>

#include "base/byte_stream.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/support/temp_folder.h"
#include "base/support/error_text.h"

using namespace velkor;
using nlohmann::json;
using velkor::test::errorText;

namespace {

const std::string kScript = std::string(VELKOR_SOURCE_DIR) + "/tests/tools/nss_reference.py";

// Runs the independent reference script with Debian's python3 and returns what it printed.
json runReference(const std::string& mode, const std::string& argument) {
    // In decode mode the argument is a database file to read; in reference mode it is a folder in
    // which the script leaves table.nss, short.nss and table.csv.
    const std::string command = "/usr/bin/python3 '" + kScript + "' " + mode + " '" + argument + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start " + command);
    std::string out;
    char buf[65536];
    // Reads to the end of the output before closing, since a script still writing to a closed pipe
    // would fail. A read can return part of the buffer, so n bytes are appended, not the buffer's
    // size.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // A nonzero exit status is raised here, so that a failed script is reported as such and not as
    // a JSON parse error.
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return json::parse(out);
}

// Element i is start + step * i, which gives each channel its own value unless step is 0; shifted
// or swapped channels then show up.
TEnergySpectrum ramp(float start, float step) {
    TEnergySpectrum s;
    for (int i = 0; i < kEnergyChannels; ++i) s[i] = start + step * i;
    return s;
}

std::unique_ptr<THistogram> histogram(int code, float height, const TEnergySpectrum& values) {
    auto h = std::make_unique<THistogram>(kEnergyChannels);
    h->nuclideCode = code;
    h->height = height;
    h->setHistogram(values);
    return h;
}

std::vector<std::uint8_t> zlibCompress(const std::vector<std::uint8_t>& raw) {
    // compressBound gives the largest size the result can have. compress2 replaces it with the
    // size actually used, to which the buffer is then cut.
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

// The decompressed layout: version, the text length field L and up to 6 text bytes, the spectrum
// length, the count and `records` 1208-byte records.
std::vector<std::uint8_t> layout(std::int32_t version, std::int32_t textBytes, std::int32_t length, std::int32_t count,
                                 int records) {
    ByteWriter w;
    w.writeI32(version);
    w.writeI32(textBytes);
    // The length field is written as given, but at most 6 bytes of text follow, so negative and
    // huge lengths can be produced. The bytes alternate between A and 0, so 6 of them are AAA in
    // UTF-16, low byte first.
    for (int i = 0; i < std::clamp(textBytes, 0, 6); ++i) w.writeU8(i % 2 ? 0 : 'A');
    w.writeI32(length);
    w.writeI32(count);
    // count and records are separate so that the header can promise more or fewer records than
    // follow. Record r has height 10 * r and the values 0 to 299.
    for (int r = 0; r < records; ++r) {
        w.writeI32(19040);
        w.writeF32(10.0f * r);
        for (int k = 0; k < kEnergyChannels; ++k) w.writeF32(float(k));
    }
    return w.take();
}

std::string asText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

void expectSpectrumNear(const TEnergySpectrum& got, const json& expected, const std::string& what) {
    ASSERT_EQ(expected.size(), std::size_t(kEnergyChannels)) << what;
    for (int k = 0; k < kEnergyChannels; ++k) {
        const double e = expected[k].get<double>();
        // The tolerance is relative, one part in a million. The tiny constant keeps it above zero
        // where the expected value is 0.
        ASSERT_NEAR(got[k], e, 1e-6 * std::fabs(e) + 1e-30) << what << " element " << k;
    }
}

TResolution resolutionOf(const json& c) { return {c[0].get<float>(), c[1].get<float>(), c[2].get<float>()}; }

}  // namespace

// ---- The NSS stream against an independent zlib ----

TEST(TNSSStream, SavedDatabaseDecompressesWithAnIndependentZlibToTheDocumentedLayout) {
    test::TempFolder dir;
    // Plain, empty, and with characters outside Latin-1.
    for (const std::string detectorType : {"NaI", "",
                                           "CsI \xC3\x98"
                                           "3\xE2\x80\xB3"}) {
        // The same nuclide is added at 0 and at -10 with another between them, so a writer that
        // sorted or grouped the records would fail the comparison by index.
        TNSS nss;
        nss.setDetectorType(detectorType);
        nss.addHistogram(histogram(19040, 0.0f, ramp(1.5f, 0.25f)));
        nss.addHistogram(histogram(92238, 62.5f, ramp(-3.0f, 1e-3f)));
        nss.addHistogram(histogram(19040, -10.0f, ramp(1e30f, 0.0f)));
        const std::string path = dir.file("db.nss");
        nss.saveToFile(path);
        EXPECT_EQ(nss.filename(), "db.nss");

        const json d = runReference("decode", path);
        EXPECT_EQ(d["zlibHeader"], "789c") << "zlib format, window bits 15, default level";
        EXPECT_EQ(d["version"], 1001);
        EXPECT_EQ(d["detectorType"], detectorType);
        if (detectorType == "NaI") {
            // Two bytes per character, low byte first: 4e00 is N, 6100 is a and 4900 is I.
            EXPECT_EQ(d["textBytes"], "4e0061004900");
        }
        EXPECT_EQ(d["length"], 300);
        ASSERT_EQ(d["count"], 3);
        EXPECT_EQ(d["trailingBytes"], 0);
        for (int i = 0; i < 3; ++i) {
            const THistogram& h = *nss.histograms()[i];
            const json& r = d["records"][i];
            EXPECT_EQ(r["code"], h.nuclideCode);
            EXPECT_EQ(r["elevation"].get<float>(), h.height);
            // Exact comparison is possible because the file holds the floats themselves and JSON
            // carries enough digits to restore them.
            for (int k = 0; k < kEnergyChannels; ++k) ASSERT_EQ(r["values"][k].get<float>(), h.histogram()[k]);
        }

        // And back: our own reader gives the same database.
        TNSS back;
        ASSERT_TRUE(back.loadFromFile(path));
        EXPECT_EQ(back.detectorType(), detectorType);
        ASSERT_EQ(back.histograms().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back.histograms()[i]->nuclideCode, nss.histograms()[i]->nuclideCode);
            EXPECT_EQ(back.histograms()[i]->height, nss.histograms()[i]->height);
            EXPECT_EQ(back.histograms()[i]->histogram(), nss.histograms()[i]->histogram());
        }
    }
}

TEST(TNSSStream, ReadsADatabaseCompressedIndependently) {
    test::TempFolder dir;
    // The call is needed for the files it leaves in the folder and must come before the loads
    // below.
    const json ref = runReference("reference", dir.path());
    TNSS nss;
    ASSERT_TRUE(nss.loadFromFile(dir.file("table.nss")));
    EXPECT_EQ(nss.detectorType(), "NaI 4x4x16");
    EXPECT_EQ(nss.lengthES(), 300);
    EXPECT_EQ(nss.filename(), "table.nss");
    ASSERT_EQ(nss.histograms().size(), 8u);
    EXPECT_EQ(nss.histograms()[3]->nuclideCode, 92238);
    EXPECT_EQ(nss.histograms()[3]->height, 50.0f);
    EXPECT_TRUE(nss.containsSpectrum(55137));
    EXPECT_FALSE(nss.containsSpectrum(90232));

    // A writer that counted characters instead of bytes: the characters wholly inside L bytes.
    TNSS shortType;
    ASSERT_TRUE(shortType.loadFromFile(dir.file("short.nss")));
    // Characters take two bytes each. A length of 3, for example, covers one whole character and
    // half of the next, and the half is dropped.
    EXPECT_EQ(shortType.detectorType(), "N");
    EXPECT_EQ(shortType.histograms().size(), 8u);

    // The same table imported from CSV gives the same spectra.
    TNSS csv;
    // Loading a CSV file also writes a .nss file of the same base name beside it, here table.nss,
    // so the script's database has to be loaded before this line.
    ASSERT_TRUE(csv.loadFromFile(dir.file("table.csv")));
    ASSERT_EQ(csv.histograms().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(csv.histograms()[i]->height, nss.histograms()[i]->height);
        EXPECT_EQ(csv.histograms()[i]->histogram(), nss.histograms()[i]->histogram());
    }
}

TEST(TNSSStream, RefusesBrokenStreamsNamingTheFileAndKeepsWhatItHeld) {
    test::TempFolder dir;
    const std::vector<std::uint8_t> good = zlibCompress(layout(1001, 6, 300, 2, 2));
    std::vector<std::uint8_t> badSum = good;
    // The stream ends with the four-byte Adler-32 checksum of the data. Changing one bit of it
    // leaves the records intact, so the error must come from verifying the checksum.
    badSum.back() ^= 0x01;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* text;
    };
    // The expected text depends on how far reading gets: fewer than four decompressed bytes give
    // no version, a version other than 1001 is unknown, and anything wrong after it is an illegal
    // format. The text lengths and counts near the largest 32-bit value would overflow if sizes
    // were computed in 32 bits.
    const std::vector<Case> cases = {
        {"empty file", {}, "Cannot read NSS objectversion."},
        {"not zlib", {'h', 'e', 'l', 'l', 'o', ' ', 'n', 's', 's'}, "Cannot read NSS objectversion."},
        {"three bytes", zlibCompress({0xE9, 0x03, 0x00}), "Cannot read NSS objectversion."},
        {"newer version", zlibCompress(layout(1002, 6, 300, 2, 2)), "Unknown file version."},
        {"older version", zlibCompress(layout(1000, 6, 300, 2, 2)), "Unknown file version."},
        {"cut in half", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
         "Illegal file format."},
        {"checksum missing", std::vector<std::uint8_t>(good.begin(), good.end() - 4), "Illegal file format."},
        {"checksum wrong", badSum, "Illegal file format."},
        {"record cut short", zlibCompress([] {
             auto b = layout(1001, 6, 300, 2, 2);
             // Takes the last 25 values off the second record while the count still says 2.
             b.resize(b.size() - 100);
             return b;
         }()),
         "Illegal file format."},
        {"count beyond the records", zlibCompress(layout(1001, 6, 300, 3, 2)), "Illegal file format."},
        {"absurd count", zlibCompress(layout(1001, 6, 300, 0x7FFFFFFF, 1)), "Illegal file format."},
        {"negative count", zlibCompress(layout(1001, 6, 300, -1, 0)), "Illegal file format."},
        {"negative text length", zlibCompress(layout(1001, -2, 300, 0, 0)), "Illegal file format."},
        {"absurd text length", zlibCompress(layout(1001, 0x7FFFFFF0, 300, 0, 0)), "Illegal file format."},
        {"negative spectrum length", zlibCompress(layout(1001, 6, -300, 2, 2)), "Illegal file format."},
        // Zeros compress about a thousandfold: inflating stops soon after the declared records.
        {"inflating far past its records", zlibCompress([] {
             auto b = layout(1001, 6, 300, 2, 2);
             // Appends 50 MiB of zeros, which compress to a small file.
             b.resize(b.size() + (50 << 20));
             return b;
         }()),
         "Illegal file format.\r\nthe data does not end within"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("broken.nss", asText(c.file));
        TNSS nss;
        nss.setDetectorType("kept");
        nss.addHistogram(histogram(19040, 1.0f, ramp(1, 1)));
        const std::string text = errorText([&] { nss.loadFromFile(path); });
        // rfind with position 0 tests whether the text starts with the expected words; what
        // follows them, such as the path, is checked separately.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
        EXPECT_NE(text.find(path), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(nss.detectorType(), "kept") << c.name;
        EXPECT_EQ(nss.histograms().size(), 1u) << c.name;
    }
    // The good stream itself reads.
    TNSS nss;
    EXPECT_TRUE(nss.loadFromFile(dir.write("good.nss", asText(good))));
    // Three characters from the six text bytes that layout wrote.
    EXPECT_EQ(nss.detectorType(), "AAA");
    EXPECT_EQ(nss.histograms().size(), 2u);
}

TEST(TNSSStream, ALengthFieldOtherThan300IsReadAndKept) {
    test::TempFolder dir;
    // As the original writes a database imported from a table with "lengthes" 256: the field says
    // 256, the records hold 300 values.
    const std::string path = dir.write("short.nss", asText(zlibCompress(layout(1001, 6, 256, 2, 2))));
    TNSS nss;
    ASSERT_TRUE(nss.loadFromFile(path));
    EXPECT_EQ(nss.lengthES(), 256);
    ASSERT_EQ(nss.histograms().size(), 2u);
    EXPECT_EQ(nss.histograms()[1]->height, 10.0f);
    // The second record is the telling one: if records were read with 256 values each, it would
    // start 44 values too early.
    EXPECT_EQ(nss.histograms()[1]->histogram(), ramp(0, 1));

    // H has a row per element of the length field.
    unit_nss::TMatrix H;
    const int code[] = {19040};
    ASSERT_TRUE(nss.fillH(H, 10.0f, code, TResolution{0.05f, 0.0f, 0.0f}, false));
    // The number of rows is the smaller of the length field and 300: 256 here, and 300 for the
    // field of 512 below.
    EXPECT_EQ(H.size(), 256u);

    // Saved again, the file carries the same field.
    nss.saveToFile(dir.file("again.nss"));
    EXPECT_EQ(runReference("decode", dir.file("again.nss"))["length"], 256);

    // A field beyond the 300 values gives 300 rows.
    TNSS longer;
    ASSERT_TRUE(longer.loadFromFile(dir.write("long.nss", asText(zlibCompress(layout(1001, 6, 512, 1, 1))))));
    EXPECT_EQ(longer.lengthES(), 512);
    ASSERT_TRUE(longer.fillH(H, 0.0f, code, TResolution{0.05f, 0.0f, 0.0f}, false));
    EXPECT_EQ(H.size(), 300u);
}

TEST(TNSSStream, AStreamInsideALargerStreamIsReadUpToItsEnd) {
    TNSS nss;
    nss.setDetectorType("NaI");
    nss.addHistogram(histogram(19040, 5.0f, ramp(0, 2)));
    ByteWriter w;
    nss.serializeToStream(w);
    const std::size_t end = w.size();
    // A marker behind the database. A decompressor that takes its input in blocks can read past
    // the end of its own stream, and the reader must still be left exactly at the marker.
    w.writeI32(0x12345678);
    ByteReader r(w.data());
    TNSS back;
    ASSERT_TRUE(back.serializeFromStream(r));
    EXPECT_EQ(r.position(), end);
    EXPECT_EQ(r.readI32(), 0x12345678);
    EXPECT_EQ(back.histograms().at(0)->histogram(), ramp(0, 2));
}

// ---- Selection, interpolation and broadening against numpy ----

TEST(TNSSSpectra, SelectionInterpolationAndBroadeningMatchNumpy) {
    test::TempFolder dir;
    const json ref = runReference("reference", dir.path());
    const json& resolutions = ref["resolutions"];
    auto nss = TNSS::createFromFile(dir.file("table.nss"));
    // Each request holds a code, a height and the interpolate flag, with the expected values under
    // raw and under the name of each resolution.
    for (const json& q : ref["requests"]) {
        const int code = q["code"];
        const float height = q["height"].get<float>();
        const bool interpolate = q["interpolate"];
        const std::string what =
            std::to_string(code) + " at " + std::to_string(height) + (interpolate ? " interpolated" : " nearest");
        // Resolutions asked for one after another: each request is broadened to its own.
        for (const auto& [name, c] : resolutions.items())
            expectSpectrumNear(nss->getSpectrum(height, code, resolutionOf(c), interpolate), q[name],
                               what + " " + name);

        std::vector<float> raw(kEnergyChannels);
        const int codes[] = {code};
        // Asked for after the broadened spectra on purpose: had getSpectrum changed the stored
        // values, the raw ones would no longer match.
        ASSERT_TRUE(nss->fillSS(raw, height, codes, interpolate));
        TEnergySpectrum rawSpectrum;
        std::copy(raw.begin(), raw.end(), rawSpectrum.begin());
        expectSpectrumNear(rawSpectrum, q["raw"], what + " as stored");
    }
    // The stored values stay as they were read: saving writes them unbroadened.
    nss->saveToFile(dir.file("again.nss"));
    const json again = runReference("decode", dir.file("again.nss"));
    const json original = runReference("decode", dir.file("table.nss"));
    // Compares the decoded records and not the files, since two zlib streams of the same data may
    // differ in their bytes.
    EXPECT_EQ(again["records"], original["records"]);
}

TEST(TNSSSpectra, ADatabaseBroadenedAtLoadStillServesOtherResolutions) {
    test::TempFolder dir;
    const json ref = runReference("reference", dir.path());
    const TResolution typical = resolutionOf(ref["resolutions"]["typical"]);
    const TResolution wide = resolutionOf(ref["resolutions"]["wide"]);
    auto nss = TNSS::createFromFileAndBroaden(dir.file("table.nss"), typical);
    for (const auto& h : nss->histograms()) EXPECT_TRUE(h->isbroadened(typical));
    for (const json& q : ref["requests"]) {
        if (q["code"] != 19040 || q["height"] != 90.0 || q["interpolate"] != true) continue;
        // Wide is asked for first, from a database already broadened to typical. Broadening those
        // values again would make the peaks too wide, so the result has to come from the
        // unbroadened ones; typical must then still be right as well.
        expectSpectrumNear(nss->getSpectrum(90.0f, 19040, wide, true), q["wide"], "wide after typical");
        expectSpectrumNear(nss->getSpectrum(90.0f, 19040, typical, true), q["typical"], "typical");
    }
}

TEST(TNSSSpectra, FillHHoldsOneColumnPerCodeAndChangesNothingOnFailure) {
    TNSS nss;
    nss.addHistogram(histogram(19040, 0.0f, ramp(1, 1)));
    nss.addHistogram(histogram(92238, 0.0f, ramp(1000, -1)));
    nss.addHistogram(histogram(90232, 0.0f, ramp(7, 0)));
    const TResolution r{0.03f, 0.02f, 0.1f};
    unit_nss::TMatrix H;
    // The order differs from that in which the histograms were added, so column j has to follow
    // codes[j] and not the database.
    const int codes[] = {90232, 19040, 92238};
    ASSERT_TRUE(nss.fillH(H, 40.0f, codes, r, true));
    ASSERT_EQ(H.size(), 300u);
    for (std::size_t j = 0; j < 3; ++j) {
        const TEnergySpectrum s = nss.getSpectrum(40.0f, codes[j], r, true);
        for (int k = 0; k < kEnergyChannels; ++k) ASSERT_EQ(H[k].at(j), s[k]) << j << " " << k;
    }
    // The first code is present and the second is not, so the failure comes after one column could
    // already have been filled.
    const int withMissing[] = {19040, 55137};
    EXPECT_EQ(errorText([&] { nss.fillH(H, 40.0f, withMissing, r, true); }),
              "No spectra for nuclide 137-Cs (code 55137) in NSS file.");
    // Three columns are those of the earlier call; a matrix set up for this request would have
    // two.
    EXPECT_EQ(H.at(0).size(), 3u) << "H as it was";
    // One element short of the 300 that a single code needs.
    std::vector<float> small(299);
    const int one[] = {19040};
    EXPECT_THROW(nss.fillSS(small, 0.0f, one, false), Error);
}

TEST(TNSSSpectra, EmptyDatabaseAndMissingCodesRaiseTheirTexts) {
    TNSS empty;
    const TResolution r{0.05f, 0, 0};
    unit_nss::TMatrix H;
    std::vector<float> buf(300);
    const int codes[] = {19040};
    // The same text, naming fillH, is expected from fillSS and getSpectrum too.
    const std::string notLoaded = "Error in TNSS.fillH - Standard spectra are not loaded.";
    EXPECT_EQ(errorText([&] { empty.fillH(H, 0, codes, r, true); }), notLoaded);
    EXPECT_EQ(errorText([&] { empty.fillSS(buf, 0, codes, true); }), notLoaded);
    EXPECT_EQ(errorText([&] { empty.getSpectrum(0, 19040, r, false); }), notLoaded);
    TNSS one;
    one.addHistogram(histogram(92238, 0, ramp(1, 0)));
    // The name follows from the code, which is 1000 times the atomic number plus the mass number:
    // 19040 is element 19, mass 40. A code without a known name, such as 12345, is given as a
    // number.
    EXPECT_EQ(errorText([&] { one.getSpectrum(0, 19040, r, false); }),
              "No spectra for nuclide 40-K (code 19040) in NSS file.");
    EXPECT_EQ(errorText([&] { one.getSpectrum(0, 12345, r, false); }),
              "No spectra for nuclide of code 12345 in NSS file.");
    // A database read from a file names the nuclide and the file.
    test::TempFolder folder;
    // Saving also sets the file name of the object, which the message would then include, so the
    // checks on one come before this.
    one.saveToFile(folder.file("uranium.nss"));
    const std::unique_ptr<TNSS> read = TNSS::createFromFile(folder.file("uranium.nss"));
    ASSERT_NE(read->filename(), "");
    EXPECT_EQ(errorText([&] { read->getSpectrum(0, 99001, r, false); }),
              "No spectra for nuclide Cosmics (code 99001) in NSS file " + read->filename() + ".");
}

TEST(BroadenSpectrum, ZeroWidthGivesNothingAndANarrowPeakKeepsItsCounts) {
    const TEnergySpectrum flat = ramp(3, 0);
    // With all three coefficients zero the peak width is zero, and the result is zeros, not a copy
    // of the input.
    const TEnergySpectrum none = broadenSpectrum(flat, {0, 0, 0});
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0; }));

    TEnergySpectrum single{};
    single[150] = 1;
    const TEnergySpectrum b = broadenSpectrum(single, {0.05f, 0, 0});
    // One count in the middle, far from both ends, so that nothing is lost at the edges and the
    // sum must stay 1.
    EXPECT_NEAR(std::accumulate(b.begin(), b.end(), 0.0), 1.0, 1e-6);
    EXPECT_EQ(std::max_element(b.begin(), b.end()) - b.begin(), 150);
    // Compares channels 149 down to 51 with 151 up to 249.
    for (int d = 1; d < 100; ++d) EXPECT_NEAR(b[150 - d], b[150 + d], 1e-7f) << d;
    // Makes sure the peak was really spread; a copy of the input would pass the checks above but
    // has nothing at channel 145.
    EXPECT_GT(b[145], 0.1f * b[150]);
}

// ---- CSV import ----

TEST(TNSSCsv, ImportsTheTableAndWritesTheDatabaseBesideIt) {
    test::TempFolder dir;
    std::string values;
    // Cycles through the separators comma, semicolon and tab, so one row mixes the three. Each
    // value comes after its separator, so the text can be joined directly to the elevation.
    for (int i = 0; i < 300; ++i) values += (i % 3 == 0 ? "," : i % 3 == 1 ? ";" : "\t") + std::to_string(i) + ".5";
    // The lines end in LF, CRLF and a lone CR in turn, the keywords vary in case, and the empty
    // line and the one starting with comment have to be skipped.
    const std::string csv =
        "DETECTOR TYPE\t NaI 3x3 ;ignored\n"  // second field kept as it stands
        "LengthES,300\r\n"
        "\r\n"
        "comment;1;2\r"
        "spectrum,19040,60.25" +
        values +
        "\r\n"
        "Spectrum;92238;-5e1" +
        values + "\n";
    const std::string path = dir.write("spectra.CSV", csv);
    TNSS nss;
    ASSERT_TRUE(nss.loadFromFile(path));
    EXPECT_EQ(nss.detectorType(), " NaI 3x3 ");
    // The extension is matched without regard to case, and the database takes the base name with
    // .nss.
    EXPECT_EQ(nss.filename(), "spectra.nss");
    ASSERT_EQ(nss.histograms().size(), 2u);
    EXPECT_EQ(nss.histograms()[0]->nuclideCode, 19040);
    EXPECT_EQ(nss.histograms()[0]->height, 60.25f);
    EXPECT_EQ(nss.histograms()[1]->height, -50.0f);
    EXPECT_EQ(nss.histograms()[1]->histogram()[299], 299.5f);
    // The import keeps the values as read; broadening to a resolution happens later, on request.
    EXPECT_FALSE(nss.histograms()[0]->isbroadened({0.05f, 0, 0}));

    ASSERT_TRUE(fileExists(dir.file("spectra.nss")));
    TNSS written;
    ASSERT_TRUE(written.loadFromFile(dir.file("spectra.nss")));
    EXPECT_EQ(written.detectorType(), " NaI 3x3 ");
    ASSERT_EQ(written.histograms().size(), 2u);
    EXPECT_EQ(written.histograms()[1]->histogram(), nss.histograms()[1]->histogram());

    // loadFromCSV appends; loadFromFile replaces.
    ASSERT_TRUE(nss.loadFromCSV(path));
    EXPECT_EQ(nss.histograms().size(), 4u);
    ASSERT_TRUE(nss.loadFromFile(path));
    EXPECT_EQ(nss.histograms().size(), 2u);

    // Another extension: false, nothing loaded, nothing changed.
    const std::string txt = dir.write("spectra.txt", csv);
    EXPECT_FALSE(nss.loadFromFile(txt));
    EXPECT_EQ(nss.histograms().size(), 2u);
    EXPECT_EQ(nss.filename(), "spectra.nss");
}

TEST(TNSSCsv, RefusedRowsNameTheLineAndWriteNoDatabase) {
    test::TempFolder dir;
    std::string values300, values299;
    for (int i = 0; i < 300; ++i) values300 += ",1";
    for (int i = 0; i < 299; ++i) values299 += ",1";
    struct Case {
        const char* name;
        std::string badLine;
        std::string before = "";
    };
    // A data row needs exactly 303 fields: the keyword, the code, the elevation and 300 values. A
    // trailing comma adds an empty field, so 299 values and a comma make 303 fields with the last
    // one empty. A decimal comma turns 1,5 into two fields and makes 304.
    const std::vector<Case> cases = {
        {"302 fields", "spectrum,19040,0" + values299},
        {"304 fields", "spectrum,19040,0" + values300 + ","},
        {"empty value", "spectrum,19040,0" + values299 + ","},
        {"value not a number", "spectrum,19040,0" + values299 + ",1.2.3"},
        {"decimal comma splits fields", "spectrum,19040,0" + values299 + ",1,5"},
        {"code not an integer", "spectrum,19040.5,0" + values300},
        {"elevation not a number", "spectrum,19040,ten" + values300},
        {"length other than 300", "lengthES;512"},
        {"length not a number", "lengthES;three hundred"},
        {"data row before a changed length", "lengthES;512", "spectrum,19040,0" + values300 + "\r\n"},
    };
    for (const Case& c : cases) {
        // The detector type line, and in the last case a whole data row, are valid and come before
        // the refused line, so a reader that stored lines as it went would leave traces.
        const std::string path = dir.write("bad.csv", "Detector type;BGO\r\n" + c.before + c.badLine + "\r\n");
        TNSS nss;
        nss.addHistogram(histogram(19040, 1, ramp(0, 1)));
        const std::string text = errorText([&] { nss.loadFromCSV(path); });
        // The message quotes the refused line as it stands in the file, without its line ending.
        EXPECT_EQ(text, "An error occured while loading CSV file " + path + "\r\nLine: \"" + c.badLine + "\"")
            << c.name;
        EXPECT_FALSE(fileExists(dir.file("bad.nss"))) << c.name;
        EXPECT_EQ(nss.histograms().size(), 1u) << c.name;
        // The type BGO was read before the error but must not be taken over.
        EXPECT_EQ(nss.detectorType(), "") << c.name;
    }
    TNSS nss;
    const std::string missing = dir.file("missing.csv");
    EXPECT_EQ(errorText([&] { nss.loadFromCSV(missing); }), "Cannot open CSV file " + missing);
}
