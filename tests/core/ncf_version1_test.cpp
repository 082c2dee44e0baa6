/*
 * Checks that TNCF calibrations survive the trip to and from the version 1 binary file, and that a
 * loaded TGammaTools calibration can be turned into one. The reading tests use two stored
 * fixtures, one beginning with the version number 1001 and an oldest form without it;
 * expectFixtureFields holds the values they share. Damaged input is made by cutting or patching
 * fixture bytes in memory, and a failed read must leave the object as it was. The export tests at
 * the end divide a calibration by its scaling factors and write one text file per spectrum.
 */
#include "core/calibration/ncf_version1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/error.h"
#include "base/file_io.h"
#include "core/calibration/gamma_tools.h"
#include "base/string_list.h"
#include "base/text_codec.h"
#include "core/support/calibration_fixture.h"
#include "base/support/temp_folder.h"
#include "base/support/error_text.h"

using namespace velkor;
using velkor::test::errorText;

namespace {

// Written byte by byte from the layout by tests/tools/ncf_version1_fixture.py.
const std::string kCurrentFixture = std::string(VELKOR_TEST_DATA_DIR) + "/ncf_version1/calibration_1001.ncf";
const std::string kOldestFixture = std::string(VELKOR_TEST_DATA_DIR) + "/ncf_version1/calibration_oldest.ncf";

// Bytes are held in a string so that the tests can cut, patch and join them with substr, replace
// and +. Copying by iterators keeps zero bytes, where a conversion from a C string would stop at
// the first.
std::string bytesOf(const std::string& path) {
    const auto b = readWholeFile(path);
    return std::string(b.begin(), b.end());
}

// The calibration the fixtures hold.
void expectFixtureFields(const TNCF& ncf, const std::string& id) {
    EXPECT_EQ(ncf.ID, id);
    EXPECT_EQ(ncf.CHN, 1024);
    EXPECT_EQ(ncf.LLD, 30);
    EXPECT_EQ(ncf.ULD, 280);
    EXPECT_EQ(ncf.PHI, 1.0f);
    EXPECT_EQ(ncf.ExpDate, 45292.5);
    // 11 is binary 1011, so three members are set, as many as the writing test puts in.
    EXPECT_EQ(ncf.GeoAllowed.bits, 11);
    // The lines below index TheSS[0] and TheSS[1], so a wrong count has to stop here. ASSERT
    // returns from this helper alone; the calling test goes on.
    ASSERT_EQ(ncf.NoSS(), 2);
    EXPECT_EQ(ncf.TheSS[0]->Name, "40-K");
    EXPECT_EQ(ncf.TheSS[0]->Z_A, 19040);
    EXPECT_EQ(ncf.TheSS[0]->mTC, 1234.5f);
    EXPECT_EQ(ncf.TheSS[0]->Spec[3], 1.0f);
    // The division is done in double and rounded to float once, as where the spectrum is built, so
    // exact equality holds.
    EXPECT_EQ(ncf.TheSS[0]->Spec[1], static_cast<float>(1 / 3.0));
    EXPECT_EQ(ncf.TheSS[1]->Name, "232-Th");
    EXPECT_EQ(ncf.TheSS[1]->Z_A, 90232);
    EXPECT_EQ(ncf.TheSS[1]->mTC, 0.125f);
    EXPECT_EQ(ncf.TheSS[1]->Spec[0], 1000.0f);
    EXPECT_EQ(ncf.a0, -1.25f);
    EXPECT_EQ(ncf.a1, 0.5f);
    EXPECT_EQ(ncf.a2, 2.5e-6f);
}

// Fills channels 0 to 299 from value(k) and hands ownership to the caller, who moves it into
// TheSS. Since value is a plain function pointer, the lambdas passed in must not capture anything.
std::unique_ptr<TSSpectrum> spectrum(const std::string& name, int code, float mTC, float (*value)(int)) {
    auto s = std::make_unique<TSSpectrum>();
    s->Name = name;
    s->Z_A = code;
    s->mTC = mTC;
    for (int k = 0; k < 300; ++k) s->Spec[k] = value(k);
    return s;
}

}  // namespace

TEST(TNCF, WritesTheFixtureByteForByteAndReadsItBack) {
    test::TempFolder dir;
    TNCF ncf;
    // A new object has version 0, the same number an oldest-form file gives; writing sets it to
    // 1001, as checked below.
    EXPECT_EQ(ncf.version, 0);
    ncf.ID = "RS-701 \xC3\x98 76";  // Ø is one Windows-1252 byte
    ncf.CHN = 1024;
    ncf.LLD = 30;
    ncf.ULD = 280;
    ncf.PHI = 1.0f;
    ncf.ExpDate = 45292.5;
    ncf.GeoAllowed = {TGeometryItem::Borehole, TGeometryItem::Underwater, TGeometryItem::Airborne};
    ncf.TheSS.push_back(spectrum("40-K", 19040, 1234.5f, [](int k) { return static_cast<float>(k / 3.0); }));
    ncf.TheSS.push_back(
        spectrum("232-Th", 90232, 0.125f, [](int k) { return static_cast<float>(1000.0 * std::pow(0.99, k)); }));
    ncf.a0 = -1.25f;
    ncf.a1 = 0.5f;
    ncf.a2 = 2.5e-6f;
    const std::string path = dir.file("out.ncf");
    ncf.WriteToFile(path);
    EXPECT_EQ(ncf.version, 1001);
    // Comparing whole files also catches wrong field order, width or filler, which a writer and
    // reader sharing the same mistake would hide from a round trip.
    EXPECT_EQ(bytesOf(path), bytesOf(kCurrentFixture));

    TNCF back;
    back.ReadFromFile(kCurrentFixture);
    EXPECT_EQ(back.version, 1001);
    expectFixtureFields(back, "RS-701 \xC3\x98 76");
    EXPECT_TRUE(back.GeoAllowed.contains(TGeometryItem::Airborne));
    EXPECT_FALSE(back.GeoAllowed.contains(TGeometryItem::OpenField));

    // Without spectra the file is 301 bytes.
    TNCF empty;
    // 301 is 4 bytes of version, 256 of ID, 25 of settings up to the count, 4 of count and 12 for
    // a0, a1 and a2.
    empty.WriteToFile(dir.file("empty.ncf"));
    EXPECT_EQ(bytesOf(dir.file("empty.ncf")).size(), 301u);
}

TEST(TNCF, OldestFormIsReadWithoutRewritingAndKeepsItsFillerWhenExported) {
    test::TempFolder dir;
    const std::string original = bytesOf(kOldestFixture);
    const std::string path = dir.write("old.ncf", original);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);  // read-only is enough to read

    TNCF ncf;
    ncf.ReadFromFile(path);
    EXPECT_EQ(ncf.version, 0);
    expectFixtureFields(ncf, "GR-320");
    EXPECT_EQ(bytesOf(path), original) << "reading never writes";

    // Written back: the version in front, every other byte as it was, filler of the names included.
    ncf.WriteToFile(dir.file("converted.ncf"));
    // E9 03 00 00 is 1001 as a little-endian 32-bit integer. The explicit length 4 is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(bytesOf(dir.file("converted.ncf")), std::string("\xE9\x03\x00\x00", 4) + original);
    TNCF again;
    again.ReadFromFile(dir.file("converted.ncf"));
    EXPECT_EQ(again.version, 1001);
    // The second round starts from the 1001 form, so the filler has to be kept when reading that
    // form too.
    again.WriteToFile(dir.file("again.ncf"));
    EXPECT_EQ(bytesOf(dir.file("again.ncf")), bytesOf(dir.file("converted.ncf")));

    // A changed text is written with zero filler.
    again.TheSS[0]->Name = "40-K!";
    again.WriteToFile(dir.file("renamed.ncf"));
    const std::string renamed = bytesOf(dir.file("renamed.ncf"));
    // The first name field starts right after the count, at 285 + 4. It takes 256 bytes: one for
    // the length and 255 for the text.
    const std::size_t nameField = 289;
    // The literal is split because a hex escape takes every hex digit that follows: the 4 of 40-K!
    // would otherwise become part of \x05.
    EXPECT_EQ(renamed.substr(nameField, 6), std::string("\x05"
                                                        "40-K!",
                                                        6));
    // Length byte and text take 6 of the 256 bytes, which leaves 250 for filler.
    EXPECT_EQ(renamed.substr(nameField + 6, 250), std::string(250, '\0'));
}

TEST(TNCF, AFileNotBeginningWith1001IsTheOldestForm) {
    test::TempFolder dir;
    // An oldest-form file whose ID field happens to begin with the bytes of 1002.
    std::string bytes = bytesOf(kOldestFixture);
    // The four bytes replaced are the length 6 and the letters GR- of the old ID, GR-320.
    bytes.replace(0, 4, std::string("\xEA\x03\x00\x00", 4));
    TNCF ncf;
    ncf.ReadFromFile(dir.write("1002.ncf", bytes));
    EXPECT_EQ(ncf.version, 0);
    // The four bytes are the start of the ID field: length 0xEA, then 03 00 00 and the old text.
    EXPECT_EQ(utf8ToCp1252(ncf.ID).size(), 234u);
    // The text now starts at the second patched byte: 03 00 00, then the 320 left of the old ID,
    // then a blank from the filler. The split keeps the 3 out of the hex escape.
    EXPECT_EQ(ncf.ID.substr(0, 7), std::string("\x03\x00\x00"
                                               "320 ",
                                               7));
    // The ID field has a fixed width whatever its length byte says, so the fields behind it are
    // still found.
    EXPECT_EQ(ncf.CHN, 1024);
    EXPECT_EQ(ncf.NoSS(), 2);
}

TEST(TNCF, ReadingReplacesEverySpectrumHeld) {
    TNCF ncf;
    // Five spectra against the two in the fixture: any left over or appended to would show in
    // NoSS.
    for (int i = 0; i < 5; ++i) ncf.TheSS.push_back(spectrum("x", i, 0, [](int) { return 1.0f; }));
    ncf.ID = "before";
    ncf.ReadFromFile(kCurrentFixture);
    expectFixtureFields(ncf, "RS-701 \xC3\x98 76");

    // The stream form reads from the start, whatever the position, and does not look at the version.
    const auto bytes = readWholeFile(kCurrentFixture);
    ByteReader r(bytes);
    // Moves off the start on purpose; reading from here would take the middle of the ID field for
    // the beginning.
    r.skip(100);
    TNCF fromStream;
    fromStream.ReadFromStream(r);
    expectFixtureFields(fromStream, "RS-701 \xC3\x98 76");
    EXPECT_EQ(r.position(), bytes.size());
}

TEST(TNCF, ShortOrImpossibleFilesRaiseNamingTheFileAndChangeNothing) {
    test::TempFolder dir;
    const std::string full = bytesOf(kCurrentFixture);
    // Cut at every offset: the reader never hands back a part of the calibration.
    for (std::size_t n = 0; n < full.size(); ++n) {
        // The reader sees the first n bytes, from none up to one byte short of the full 3229 (301
        // plus two spectra of 1464).
        ByteReader r(reinterpret_cast<const std::uint8_t*>(full.data()), n);
        TNCF ncf;
        ncf.ID = "kept";
        EXPECT_THROW(ncf.ReadFromStream(r), Error) << n;
        ASSERT_EQ(ncf.ID, "kept") << n;
        ASSERT_EQ(ncf.NoSS(), 0) << n;
    }
    // Returns a copy of the fixture with another spectrum count. The count sits at offset 285,
    // after 4 bytes of version, 256 of ID and 25 of settings.
    const auto withCount = [&](std::int32_t count) {
        std::string b = full;
        std::memcpy(b.data() + 285, &count, 4);
        return b;
    };
    // A spectrum takes 1464 bytes: 256 of name, 4 of Z_A, 4 of mTC and 1200 of channels. The cut
    // at 289 + 1464 + 700 thus falls inside the second one, and a count of 3 asks for 1464 bytes
    // where 12 remain.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"three bytes", full.substr(0, 3)},
        {"cut in the second spectrum", full.substr(0, 289 + 1464 + 700)},
        {"cut before a0", full.substr(0, full.size() - 12)},
        {"count beyond the file", withCount(3)},
        {"absurd count", withCount(0x7FFFFFFF)},
        {"negative count", withCount(-1)},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = dir.write("bad.ncf", bytes);
        TNCF ncf;
        // The object is filled first, so the check after the failure shows that the old
        // calibration is kept whole and not cleared.
        ncf.ReadFromFile(kCurrentFixture);
        const std::string text = errorText([&] { ncf.ReadFromFile(path); });
        EXPECT_NE(text.find(path), std::string::npos) << name << ": " << text;
        expectFixtureFields(ncf, "RS-701 \xC3\x98 76");
        EXPECT_EQ(bytesOf(path), bytes) << name;
    }
    TNCF ncf;
    EXPECT_NE(errorText([&] { ncf.ReadFromFile(dir.file("missing.ncf")); }).find("missing.ncf"), std::string::npos);
}

TEST(TNCF, AFailedWriteSaysReadonlyAndLeavesNoFile) {
    test::TempFolder dir;
    TNCF ncf;
    // The parent folder does not exist, so the file cannot be opened for writing.
    const std::string path = dir.file("no such folder/out.ncf");
    EXPECT_EQ(errorText([&] { ncf.WriteToFile(path); }), path + " is readonly - cannot update!");
    EXPECT_FALSE(fileExists(path));
}

TEST(TNCF, TextsAreCutTo255WindowsCharactersAndChannelScalerNeedsChannels) {
    test::TempFolder dir;
    TNCF ncf;
    // The length is stored in one byte, so 255 characters are the most a field can hold.
    ncf.ID = std::string(300, 'x');
    ncf.TheSS.push_back(
        spectrum("\xE2\x82\xAC-\xE4\xB8\x80", 1, 0, [](int) { return 0.0f; }));  // € then a CJK character
    ncf.WriteToFile(dir.file("cut.ncf"));
    TNCF back;
    back.ReadFromFile(dir.file("cut.ncf"));
    EXPECT_EQ(back.ID, std::string(255, 'x'));
    // The euro sign is the single byte 80 in Windows-1252. The CJK character has no counterpart
    // there and becomes a question mark, giving a stored length of 3.
    EXPECT_EQ(back.TheSS[0]->Name, "\xE2\x82\xAC-?");
    EXPECT_EQ(bytesOf(dir.file("cut.ncf")).substr(289, 4), std::string("\x03\x80-?", 4));

    back.CHN = 1024;
    // The results fit 512 / CHN: 0.5 for 1024 channels and 2 for 256. Zero channels must raise
    // instead of dividing.
    EXPECT_EQ(back.ChannelScaler(), 0.5f);
    back.CHN = 256;
    EXPECT_EQ(back.ChannelScaler(), 2.0f);
    back.CHN = 0;
    EXPECT_THROW(back.ChannelScaler(), Error);
}

TEST(Version1Export, TakesTheCalibrationDividedByItsScalingFactors) {
    TGammaTools tools;
    testing_support::loadKutCalibration(tools, 1024, {2.0f, 0.5f, 1.0f});
    // Longer than the field, so the cut to 255 has to happen during the export already and not
    // first when the file is written.
    tools.FDetectorID = std::string(260, 'D');
    const auto ncf = version1FromCalibration(tools);
    EXPECT_EQ(ncf->ID, std::string(255, 'D'));
    EXPECT_EQ(ncf->PHI, 1.0f);
    EXPECT_EQ(ncf->CHN, 1024);
    EXPECT_EQ(ncf->LLD, 15);
    EXPECT_EQ(ncf->ULD, 285);
    EXPECT_EQ(ncf->ExpDate, 45000.0);
    EXPECT_EQ(ncf->GeoAllowed.bits, 11);
    EXPECT_EQ(ncf->a0, 0.05f);
    EXPECT_EQ(ncf->a1, 0.6f);
    EXPECT_EQ(ncf->a2, 1e-5f);
    ASSERT_EQ(ncf->NoSS(), 3);
    const auto spectra = testing_support::kutSpectra();
    const float factors[] = {2.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        const TSSpectrum& s = *ncf->TheSS[i];
        EXPECT_EQ(s.Name, tools.getNuclideName(i));
        EXPECT_EQ(s.Z_A, tools.getNuclideCode(i));
        // mTC is the sum over channels 15 to 285, both ends included, of the divided spectrum. The
        // tolerance is relative because the sum may be rounded differently.
        double window = 0;
        for (int e = 15; e <= 285; ++e) window += spectra[i][e] / factors[i];
        EXPECT_NEAR(s.mTC, window, 1e-5 * window) << i;
        // The factors 2, 0.5 and 1 are powers of two, so dividing by them loses no digits and the
        // values can be compared exactly.
        for (int k = 0; k < 300; ++k) ASSERT_EQ(s.Spec[k], spectra[i][k] / factors[i]) << i << " " << k;
    }
    tools.setScalingFactor(1, 0.0f);
    EXPECT_THROW(version1FromCalibration(tools), Error);
}

TEST(Version1Export, NuclideTextFilesStayInsideTheFolder) {
    test::TempFolder dir;
    std::filesystem::create_directory(dir.file("export"));
    TNCF ncf;
    ncf.TheSS.push_back(spectrum("40-K", 19040, 0, [](int k) { return static_cast<float>(k / 3.0); }));
    ncf.TheSS.push_back(spectrum("../../escaped", 1, 0, [](int k) { return -0.5f * k; }));
    ncf.TheSS.push_back(spectrum("/abs\\path:name", 2, 0, [](int) { return 1e-10f; }));
    ncf.TheSS.push_back(spectrum("40-k", 19040, 0, [](int) { return 2.0f; }));  // would overwrite 40-K.txt
    const TStringList written = writeVersion1SpectrumFiles(ncf, dir.file("export"));
    ASSERT_EQ(written.size(), 4u);
    // The name differs from the first in case alone, which would be the same file on a file system
    // that ignores case, so it gets a number.
    EXPECT_EQ(extractFileName(written[3]), "40-k_2.txt");
    EXPECT_EQ(textToList(bytesOf(written[3]))[0], "2.000000000");
    for (const std::string& p : written) EXPECT_EQ(extractFilePath(p), dir.file("export") + "/") << p;
    // The temporary folder may hold a single entry, the export folder itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing beside the folder";

    const TStringList k40 = textToList(bytesOf(dir.file("export/40-K.txt")));
    ASSERT_EQ(k40.size(), 300u);
    EXPECT_EQ(k40[0], "0.000000000");
    // Nine decimals of the float nearest to 1/3, which is why the digits end in 43 and not in 33.
    EXPECT_EQ(k40[1], "0.333333343");
    EXPECT_EQ(k40[299], "99.666664124");
    EXPECT_EQ(bytesOf(dir.file("export/40-K.txt")).substr(0, 13), "0.000000000\r\n");
    const TStringList escaped = textToList(bytesOf(written[1]));
    EXPECT_EQ(escaped[3], "-1.500000000");
    // 1e-10 is below the nine decimals written, so it comes out as zero and not in exponent form.
    EXPECT_EQ(textToList(bytesOf(written[2]))[0], "0.000000000");
}
