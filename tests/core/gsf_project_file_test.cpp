// The GSF project file: round trips in the three written forms, the pinned layout, files of every
// older version built byte by byte, the cosmics repair, and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/calibration/calibration_json.h"
#include "base/error.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "core/calibration/ncf_file.h"
#include "tests/core/support/survey_project.h"
#include "tests/base/support/temp_folder.h"

namespace velkor {
namespace {

using test::makeFullProject;
using test::makeSurveyCalibration;
using test::rampSpectrum;

// The form argument decides the layout, independent of the profile the project was created with,
// so one project can be written in several forms.
std::vector<std::uint8_t> written(const TGSF& gsf, CoreProfile form) {
    ByteWriter w;
    gsf.serializeToStream(w, form);
    return w.take();
}

// Only the reader's own profile is given; the form in which the bytes were written has to be
// recognised from the bytes themselves. Load errors pass through to the caller.
std::unique_ptr<TGSF> readBack(const std::vector<std::uint8_t>& bytes, CoreProfile reader = CoreProfile::Main) {
    auto gsf = std::make_unique<TGSF>(reader);
    ByteReader r(bytes);
    gsf->serializeFromStream(r);
    return gsf;
}

// Values are compared exactly, without tolerance, as a round trip must not change a bit of them. A
// failed ASSERT leaves this helper but not the calling test, so the checks after the call still
// run.
void expectSameGrid(const TNPA& a, const TNPA& b, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.getHeaders(), b.getHeaders());
    ASSERT_EQ(a.rows(), b.rows());
    for (int c = 0; c < a.cols(); ++c)
        for (int r = 0; r < a.rows(); ++r) ASSERT_EQ(a.value(c, r), b.value(c, r)) << c << "," << r;
    for (int r = 0; r < a.rows(); ++r) {
        EXPECT_EQ(a.IsValid(r), b.IsValid(r));
        EXPECT_EQ(a.IsTagged(r), b.IsTagged(r));
        EXPECT_EQ(a.GetReason(r), b.GetReason(r));
    }
}

void expectSameSpectra(const TGSF& a, const TGSF& b) {
    // Asserted first, because the loop uses the count of one project to index both.
    ASSERT_EQ(a.getSpectra().count(), b.getSpectra().count());
    EXPECT_EQ(a.getSpectra().MCAchannels, b.getSpectra().MCAchannels);
    for (int i = 0; i < a.getSpectra().count(); ++i) {
        const TGammaSpectrum &x = a.spectrum(i), &y = b.spectrum(i);
        EXPECT_EQ(x.TimeStamp, y.TimeStamp);
        EXPECT_EQ(x._liveTime, y._liveTime);
        EXPECT_EQ(x.A1, y.A1);
        EXPECT_EQ(x._stabValid, y._stabValid);
        EXPECT_EQ(x.MCASpectrum(), y.MCASpectrum());
    }
}

// Writes a project in each form, reads it back with the main profile and with the profile that
// wrote it, and compares section by section before comparing bytes. The section checks say where a
// difference lies; the final byte comparison catches fields that no accessor shows.
TEST(GsfFile, RoundTripOfAFullProjectInEveryWrittenForm) {
    for (CoreProfile build : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        SCOPED_TRACE(static_cast<int>(build));
        auto original = makeFullProject(build);
        // Both flags are set so that a reader which drops them, or leaves them at zero, is caught.
        original->setConcUnits(true, true);
        const auto bytes = written(*original, build);
        // A project file opens with its grid stream, so the first two bytes are the grid's in each
        // of the three forms.
        ASSERT_EQ(bytes[0], 0x02);
        ASSERT_EQ(bytes[1], 0x10);

        // Every build reads every form.
        for (CoreProfile reader : {CoreProfile::Main, build}) {
            const auto copy = readBack(bytes, reader);
            expectSameGrid(*original, *copy, "project grid");
            EXPECT_TRUE(copy->asPPM());
            EXPECT_TRUE(copy->asOxides());
            EXPECT_EQ(copy->getBGSpectrum(), original->getBGSpectrum());
            EXPECT_EQ(copy->getCosmicBG(1.0f), original->getCosmicBG(1.0f));
            EXPECT_EQ(copy->getCarrierBG(), original->getCarrierBG());
            expectSameSpectra(*original, *copy);
            expectSameGrid(original->getOutput(), copy->getOutput(), "output table");
            EXPECT_EQ(copy->getOutputEXdescriptors(), original->getOutputEXdescriptors());
            for (int t = 0; t < 2; ++t)
                expectSameGrid(*original->getOutputEX(t), *copy->getOutputEX(t), "result table");
            EXPECT_EQ(calibrationRecordOf(copy->gammaTools()), calibrationRecordOf(original->gammaTools()));

            const TLog &in = original->projectLog().getLog(), &out = copy->projectLog().getLog();
            ASSERT_EQ(out.size(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                EXPECT_EQ(out[i]._eventID, in[i]._eventID);
                EXPECT_EQ(out[i]._user, in[i]._user);
                EXPECT_EQ(out[i]._sender, in[i]._sender);
                EXPECT_EQ(out[i]._event, in[i]._event);
                EXPECT_EQ(out[i]._eventDT, in[i]._eventDT);
            }
            // Entries logged under the other two profiles carry no real user or sender. The loop
            // above has just shown the original holding the same values, so they were logged that
            // way and not lost in the file.
            if (build != CoreProfile::Main) {
                EXPECT_EQ(out[0]._user, "Unknown");
                EXPECT_EQ(out[0]._sender, "");
            }
            // Written again in the same form, the file is the same to the byte.
            EXPECT_EQ(written(*copy, build), bytes);
        }
    }
}

// The spectra block starts after the grid, the version, two flags and three backgrounds.
std::int32_t spectraBlockVersion(const std::vector<std::uint8_t>& bytes, const TNPA& grid) {
    // The qualified call makes the base class write just the grid, even though the object passed
    // in is a whole project. Its size is where the project part starts.
    ByteWriter g;
    grid.TNPA::serializeToStream(g);
    ByteReader r(bytes);
    // Twelve bytes are the version and two flags of 4 bytes each; each background is 300 floats,
    // 1200 bytes.
    r.seek(g.size() + 12 + 3 * 1200);
    return r.readI32();
}

// The same project is written in the three forms. The main form has spectra block version 1259,
// the other two 1258, and the calibration at the end of the file follows the form as well.
TEST(GsfFile, WrittenFormsDifferInTheSpectraBlockAndCalibration) {
    auto gsf = makeFullProject();
    const auto main = written(*gsf, CoreProfile::Main);
    EXPECT_EQ(spectraBlockVersion(main, *gsf), 1259);
    EXPECT_EQ(spectraBlockVersion(written(*gsf, CoreProfile::Parser), *gsf), 1258);
    EXPECT_EQ(spectraBlockVersion(written(*gsf, CoreProfile::Nasvd), *gsf), 1258);

    // The calibration is the last object: the file ends with the calibration stream of the form.
    for (CoreProfile form : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        ByteWriter calibration;
        writeCalibrationStream(calibration, calibrationRecordOf(gsf->gammaTools()), form);
        const auto file = written(*gsf, form);
        // Guards the comparison below, which starts at the file's end minus the calibration's size
        // and must not begin before the file does.
        ASSERT_GT(file.size(), calibration.size());
        EXPECT_TRUE(std::equal(calibration.data().begin(), calibration.data().end(),
                               file.end() - static_cast<std::ptrdiff_t>(calibration.size())));
    }
}

// Fixes the layout with literal bytes, so a change made to writer and reader alike, which a round
// trip would not notice, fails here. Numbers are little-endian: DA 04 is 0x04DA = 1242 and EB 04
// is 0x04EB = 1259.
TEST(GsfFile, LayoutOfAnEmptyProject) {
    TGSF gsf;
    const auto bytes = written(gsf, CoreProfile::Main);
    std::vector<std::uint8_t> expected = {0x02, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // grid
                                          0xDA, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};          // 1242, flags
    // Three backgrounds of 300 zero floats: 3 * 1200 = 3600 bytes. The sections before the
    // calibration add up to 14 + 12 + 3600 + 12 + 14 + 8 + 4 = 3664 bytes.
    expected.resize(expected.size() + 3600, 0);                                               // backgrounds
    for (std::uint8_t b : {0xEB, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);  // spectra
    for (int i = 0; i < 14; ++i) expected.push_back(i < 2 ? (i == 0 ? 0x02 : 0x10) : 0);      // output table
    for (std::uint8_t b : {1, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);                    // log
    for (int i = 0; i < 4; ++i) expected.push_back(0);                                        // no result tables
    // Must come before the comparison, which reads as many bytes from the file as are expected.
    ASSERT_GT(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    ByteWriter calibration;
    gsf.gammaTools().serializeToStream(calibration);
    // Together with the prefix check this shows that nothing but the calibration follows the
    // result table section.
    EXPECT_EQ(bytes.size(), expected.size() + calibration.size());

    const auto copy = readBack(bytes);
    EXPECT_TRUE(copy->getOutputEXdescriptors().empty());
    EXPECT_EQ(copy->rows(), 0);
}

// ---------------------------------------------------------------- older versions, byte by byte

struct OldFile {
    // First in the struct so that a plain {v} describes an ordinary file of version v. The cases
    // further down use designated initializers, which must keep the order of the members.
    std::int32_t version;
    std::string detector = "RG10345";
    // When false, the second column gets another name, so a reader looking for the raw cosmics
    // column does not find it.
    bool cosmicsColumn = true;
    bool endAfterCalibration = false;  // 1235 to 1241: nothing after the calibration
    // The cosmics repair takes channel 255, so fewer than 256 channels leave it without a source.
    int channels = 256;
};

constexpr int kOldRows = 3;

// The file as the writer of that version laid it out: sections written here one by one.
std::vector<std::uint8_t> buildOldFile(const OldFile& f) {
    // The version conditions below are the history of the layout: each one marks where a section
    // appeared, grew or moved. They are written out here instead of calling the project's writer,
    // which knows the present layouts only.
    ByteWriter w;
    TNPA grid;
    grid.Initialize({"Spectrum No", f.cosmicsColumn ? "Cosmics raw" : "Other"}, kOldRows);
    for (int r = 0; r < kOldRows; ++r) {
        grid.setValue(0, r, r);
        // A marker that no spectrum holds, so a test can tell whether the repair replaced the
        // column.
        grid.setValue(1, r, -5.0);
    }
    grid.SetAllValid(true);
    grid.serializeToStream(w);
    w.writeI32(f.version);
    // Flags count as set for any non-zero value, hence -1 here and 1 for the next one.
    w.writeI32(-1);                        // ppm
    if (f.version >= 1240) w.writeI32(1);  // oxides: any non-zero value
    // Before 1238 a background had 75 elements, later 300; before 1237 there was one background
    // instead of three.
    const std::size_t elements = f.version >= 1238 ? 300 : 75;
    const int backgrounds = f.version >= 1237 ? 3 : 1;
    for (int b = 0; b < backgrounds; ++b) {
        // The three ramps start at 1, 2 and 3 and rise by 0.5 per element, so a swapped background
        // or a shifted element changes the number read. Element 10 of the second is 2 + 0.5 * 10 =
        // 7.
        const TEnergySpectrum s = rampSpectrum(1.0f + static_cast<float>(b), 0.5f);
        w.writeFloats(std::span<const float>(s.data(), elements));
    }
    TGammaSpectra spectra;
    spectra.InitSpectra(f.channels, kOldRows);
    for (int r = 0; r < kOldRows; ++r)
        for (int c = 0; c < f.channels; ++c)
            spectra.Spectrum(r).MCASpectrum()[static_cast<std::size_t>(c)] = static_cast<float>(100 * r + c);
    spectra.serializeToStream(w, CoreProfile::Main);
    TNPA output;
    output.Initialize({"Spectrum No", "g_40-K"}, 1);
    output.serializeToStream(w);
    if (f.version >= 1239) {
        TProjectLog log([] { return std::string("old@pc"); });
        log.Log(0, "unit_gsf", "old entry");
        log.serializetoStream(w);
    }
    CalibrationRecord calibration = calibrationRecordOf(*makeSurveyCalibration());
    calibration.detectorID = f.detector;
    // From 1235 to 1241 the calibration sits in the middle, before the result tables; from 1242 on
    // it is the last section. A file gets one of the two, not both.
    if (f.version >= 1235 && f.version <= 1241) writeCalibrationStream(w, calibration);
    if (f.version >= 1236 && !f.endAfterCalibration) {
        const std::string names = "Batch\r\nSecond\r\n";
        // The names go in as one text preceded by its byte count, each name closed by a line
        // break. The tables follow without names of their own and are matched by order.
        w.writeI32(static_cast<std::int32_t>(names.size()));
        w.writeBytes(names.data(), names.size());
        for (int t = 0; t < 2; ++t) {
            TNPA table;
            // One row in the first table and two in the second, so that mixing them up shows in
            // the row count.
            table.Initialize({"T"}, t + 1);
            table.serializeToStream(w);
        }
    }
    if (f.version >= 1242) writeCalibrationStream(w, calibration);
    return w.take();
}

// Builds a file for each version from 1233 to 1242 and checks that a section the version lacks
// comes out empty, false or zero, while those it has arrive complete.
TEST(GsfFile, ReadsEveryOlderVersion) {
    for (std::int32_t v = 1233; v <= 1242; ++v) {
        SCOPED_TRACE(v);
        const auto gsf = readBack(buildOldFile({v}));
        EXPECT_EQ(gsf->rows(), kOldRows);
        EXPECT_TRUE(gsf->asPPM());
        EXPECT_EQ(gsf->asOxides(), v >= 1240);
        const TEnergySpectrum bg = gsf->getBGSpectrum(), cosmic = gsf->getCosmicBG(1.0f), carrier = gsf->getCarrierBG();
        const int elements = v >= 1238 ? 300 : 75;
        for (int e = 0; e < 300; ++e) {
            const float ramp = 0.5f * static_cast<float>(e);
            // Elements that the shorter backgrounds did not store must read as zero, not as
            // leftovers of the bytes behind them.
            ASSERT_EQ(bg[e], e < elements ? 1.0f + ramp : 0.0f) << e;
            ASSERT_EQ(cosmic[e], v >= 1237 && e < elements ? 2.0f + ramp : 0.0f) << e;
            ASSERT_EQ(carrier[e], v >= 1237 && e < elements ? 3.0f + ramp : 0.0f) << e;
        }
        EXPECT_EQ(gsf->spectrum(2).MCASpectrum()[7], 207.0f);
        EXPECT_EQ(gsf->getOutput().getHeaders(), (TStringList{"Spectrum No", "g_40-K"}));
        EXPECT_EQ(gsf->projectLog().eventCount(), v >= 1239 ? 1 : 0);
        EXPECT_EQ(gsf->getDetectorID(), v >= 1235 ? "RG10345" : "");
        EXPECT_EQ(gsf->gammaTools().getNoOfSS(), v >= 1235 ? 3 : 0);
        if (v >= 1236) {
            EXPECT_EQ(gsf->getOutputEXdescriptors(), (TStringList{"Batch", "Second"}));
            EXPECT_EQ(gsf->getOutputEX("Second")->rows(), 2);
        } else {
            EXPECT_TRUE(gsf->getOutputEXdescriptors().empty());
        }
    }
}

// The log precedes the calibration in this layout, so its entry is still read, while the result
// tables behind it are absent and the load succeeds.
TEST(GsfFile, MidFileCalibrationMayEndTheFile) {
    const auto gsf = readBack(buildOldFile({.version = 1241, .endAfterCalibration = true}));
    EXPECT_EQ(gsf->getDetectorID(), "RG10345");
    EXPECT_TRUE(gsf->getOutputEXdescriptors().empty());
    EXPECT_EQ(gsf->projectLog().eventCount(), 1);
}

TEST(GsfFile, CosmicsRepairOfOldFilesOfOneDetector) {
    struct Case {
        OldFile file;
        bool repaired;
        int logEntries;
    };
    // The repair needs a version before 1241, the detector name in exactly this case, and a file
    // that goes on after its calibration. The log count is the file's own entry plus one for the
    // repair or its warning; version 1238 has no log section and so ends with one. Where the
    // column or the needed channel is absent, a warning is logged and the load still succeeds.
    const std::vector<Case> cases = {
        {{.version = 1240, .detector = "SBC164"}, true, 2},
        // A file that ends after its calibration is complete there, without the repair.
        {{.version = 1240, .detector = "SBC164", .endAfterCalibration = true}, false, 1},
        {{.version = 1239, .detector = "SBC164", .endAfterCalibration = true}, false, 1},
        {{.version = 1238, .detector = "SBC164"}, true, 1},  // no log section: the repair entry only
        {{.version = 1242, .detector = "SBC164"}, false, 1},
        {{.version = 1241, .detector = "SBC164"}, false, 1},
        {{.version = 1240, .detector = "sbc164"}, false, 1},
        {{.version = 1240, .detector = "SBC164", .cosmicsColumn = false}, false, 2},  // warned, not failed
        {{.version = 1240, .detector = "SBC164", .channels = 200}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file.version << " " << c.file.detector << " column "
                                          << c.file.cosmicsColumn << " channels " << c.file.channels);
        const auto gsf = readBack(buildOldFile(c.file));
        // The repaired value is the count in channel 255, which is 100 * 2 + 255 = 455 for row 2.
        // Otherwise the marker -5 must still stand.
        for (int r = 0; r < kOldRows; ++r) EXPECT_EQ(gsf->value(1, r), c.repaired ? 100.0 * r + 255 : -5.0) << r;
        ASSERT_EQ(gsf->projectLog().eventCount(), c.logEntries);
        const TLogRecord& last = gsf->projectLog().getLog().back();
        if (c.repaired) {
            EXPECT_EQ(last._event, "Just fixed cosmics on a Terratec data project file");
            EXPECT_EQ(last._sender, "unit_gsf");
            EXPECT_EQ(last._eventID, 0);
        } else if (c.logEntries == 2) {
            EXPECT_EQ(last._eventID, 1);
        }
    }
}

// The header text `from` of a grid stream in the file replaced by `to`, its byte count with it.
void replaceHeaderText(std::vector<std::uint8_t>& bytes, std::string_view from, std::string_view to) {
    // Finds the first occurrence, so the text given has to be the complete header text of one grid
    // and differ from the headers before it: the byte count is expected in the four bytes just
    // before the match.
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end()) << from;
    // Kept as an index, because erasing and inserting make the iterator invalid.
    const auto offset = static_cast<std::size_t>(at - bytes.begin());
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), to.begin(), to.end());
    const auto n = static_cast<std::uint32_t>(to.size());
    // Stores the new length low byte first. Splitting the second name of a 26-byte header text
    // adds one line break in place of a space, so 26 becomes 27 and the bytes read 1B 00 00 00.
    // With the old count the reader would lose its place in all that follows.
    for (int k = 0; k < 4; ++k) bytes[offset - 4 + k] = static_cast<std::uint8_t>(n >> (8 * k));
}

// The number of columns is stored apart from the names, so three names meet two columns. The first
// two names are kept and the cells stay in their columns; each affected grid gives a warning of
// its own.
TEST(GsfFile, AProjectWhoseHeaderHeldALineBreakOpensWithWarnings) {
    // The original wrote names as they were: a line break inside one makes two names.
    std::vector<std::uint8_t> bytes = buildOldFile({.version = 1242});
    replaceHeaderText(bytes, "Spectrum No\r\nCosmics raw\r\n", "Spectrum No\r\nCosmics\r\nraw\r\n");
    replaceHeaderText(bytes, "Spectrum No\r\ng_40-K\r\n", "Spectrum\r\nNo\r\ng_40-K\r\n");
    for (CoreProfile reader : {CoreProfile::Main, CoreProfile::Parser, CoreProfile::Nasvd}) {
        const auto gsf = readBack(bytes, reader);
        EXPECT_EQ(gsf->getHeaders(), (TStringList{"Spectrum No", "Cosmics"}));
        EXPECT_EQ(gsf->value(1, 2), -5.0);
        EXPECT_EQ(gsf->getOutput().getHeaders(), (TStringList{"Spectrum", "No"}));
        EXPECT_EQ(gsf->getOutputEXdescriptors(), (TStringList{"Batch", "Second"}));
        ASSERT_EQ(gsf->loadWarnings().size(), 2u);
        // rfind with position 0 can match at the start alone, so this checks how the warning
        // begins and leaves its remaining text free.
        EXPECT_EQ(gsf->loadWarnings()[0].rfind("3 header names for 2 columns", 0), 0u) << gsf->loadWarnings()[0];
        EXPECT_EQ(gsf->loadWarnings()[1].rfind("Output table: 3 header names for 2 columns", 0), 0u)
            << gsf->loadWarnings()[1];
        // Saved again, the project reads without warnings.
        EXPECT_TRUE(readBack(written(*gsf, reader), reader)->loadWarnings().empty());
    }
}

TEST(GsfFile, NamesTheFileCannotHoldNeverBecomeQuestionMarks) {
    // Written as UTF-8 bytes so that the test does not depend on the encoding the compiler assumes
    // for the source.
    const std::string profil = "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C";  // Профиль
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";          // Привет
    const std::string table = "\xE8\xA1\xA8", figure = "\xE5\x9B\xB3";                      // 表 図
    // Column names from an imported file are stored in their nearest form, still distinct, and the
    // import says so once.
    TGSF gsf;
    // Column names are adapted, since an import should not fail over them, whereas result table
    // names further down are refused. The last two names both become an underscore, and the second
    // gets the suffix _2 to stay distinct.
    gsf.initializeForImport(*makeSurveyCalibration(), {"Spectrum No", profil, privet, table, figure}, 2);
    const TStringList stored = {"Spectrum No", "Profil", "Privet", "_", "__2"};
    EXPECT_EQ(gsf.getHeaders(), stored);
    const auto& log = gsf.projectLog().getLog();
    ASSERT_GE(log.size(), 2u);
    // The import entry comes first and the note on changed names last, with the original name next
    // to the stored one.
    EXPECT_EQ(log[log.size() - 2]._event, "Imported RG10345");
    EXPECT_NE(log.back()._event.find("\"" + profil + "\" as \"Profil\""), std::string::npos) << log.back()._event;
    // A result table the file cannot name is refused, whichever way the name comes.
    for (const std::string& name : {table, privet, std::string("  "), std::string("A\0B", 3)}) {
        EXPECT_THROW(gsf.createOutputEX(name, {"A"}), Error);
        EXPECT_THROW(gsf.addOutputEX(std::make_unique<TNPA>(), name), Error);
    }
    gsf.createOutputEX("Run", {"A"});
    gsf.createOutputEX("Caf\xC3\xA9 \xE2\x82\xAC", {"A"});  // the code page holds these
    // The refused rename must leave the old name in place, which the list on the next line
    // confirms.
    EXPECT_THROW(gsf.renameOutputEXdescriptor(0, figure), Error);
    EXPECT_EQ(gsf.getOutputEXdescriptors(), (TStringList{"Run", "Caf\xC3\xA9 \xE2\x82\xAC"}));
    // What is stored reads back as it was: distinct names stay distinct.
    const auto copy = readBack(written(gsf, CoreProfile::Main));
    EXPECT_EQ(copy->getHeaders(), stored);
    EXPECT_EQ(copy->getOutputEXdescriptors(), gsf.getOutputEXdescriptors());
}

// ---------------------------------------------------------------- damaged files

std::string loadError(const std::vector<std::uint8_t>& bytes) {
    // Gives the error text, or an empty string when the load succeeds, so callers compare with an
    // empty text to ask whether it failed. Exceptions other than Error are not caught and fail the
    // test.
    TGSF gsf;
    ByteReader r(bytes);
    try {
        gsf.serializeFromStream(r);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// Every cut before the calibration, and a spread of cuts through it (its own tests cut it at
// every byte).
std::vector<std::size_t> cuts(std::size_t calibrationStart, std::size_t calibrationEnd, std::size_t end) {
    // Loading every prefix of a long calibration would be slow, so cuts are dense near its two
    // ends and every 61 bytes in between. With a calibration from 1000 to 3000, all lengths below
    // 1064 and from 2936 on are tried, and 1122, 1183 and so on between them. The first condition
    // also keeps i - calibrationStart from wrapping below zero.
    std::vector<std::size_t> n;
    for (std::size_t i = 0; i < end; ++i)
        if (i < calibrationStart + 64 || i + 64 >= calibrationEnd || (i - calibrationStart) % 61 == 0) n.push_back(i);
    return n;
}

std::size_t calibrationBytes(const TGSF& gsf, CoreProfile form) {
    ByteWriter calibration;
    writeCalibrationStream(calibration, calibrationRecordOf(gsf.gammaTools()), form);
    return calibration.size();
}

TEST(GsfFile, EveryTruncationFailsTheLoad) {
    // Two rows and 16 channels keep the file short, as it is loaded once for nearly every byte
    // length.
    auto small = makeFullProject(CoreProfile::Main, 2, 16);
    for (CoreProfile form : {CoreProfile::Main, CoreProfile::Nasvd, CoreProfile::Parser}) {
        SCOPED_TRACE(static_cast<int>(form));
        const auto bytes = written(*small, form);
        // The calibration is the last section in each of these forms, so its start follows from
        // the file's size.
        const std::size_t calibrationStart = bytes.size() - calibrationBytes(*small, form);
        // The parser library's calibration has no length: its JSON copy runs to the end of the
        // file, and a copy cut short gives way to the binary fields before it.
        std::size_t end = bytes.size();
        if (form == CoreProfile::Parser) {
            ByteReader r(bytes);
            r.seek(calibrationStart);
            // The search returns the position behind the marker; taking off the marker's length
            // gives its first byte, where the cuts stop. A longer prefix holds all the binary
            // fields and may load rightly.
            end = static_cast<std::size_t>(find_JSON_STARTS_HERE(r)) - kJsonStartsHere.size();
        }
        for (std::size_t n : cuts(calibrationStart, end, end)) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_NE(loadError(prefix), "") << "prefix of " << n << " of " << bytes.size() << " bytes loaded";
        }
    }
    // Chosen around the points where the layout changes: without a calibration, with the
    // calibration in the middle, with three backgrounds, with the log, and with the oxides flag.
    for (std::int32_t v : {1234, 1236, 1237, 1239, 1240, 1241}) {
        SCOPED_TRACE(v);
        const auto bytes = buildOldFile({.version = v, .channels = 16});
        // The size of the same file without anything after the calibration is the position at
        // which the calibration ends in the full one.
        const std::size_t endAfterCalibration =
            buildOldFile({.version = v, .endAfterCalibration = true, .channels = 16}).size();
        // Used only to decide where the cuts lie densely, so it does not affect which prefixes
        // count as complete.
        const std::size_t calibrationStart =
            v >= 1235 ? endAfterCalibration - calibrationBytes(*makeFullProject(), CoreProfile::Main) : bytes.size();
        for (std::size_t n : cuts(calibrationStart, v >= 1235 ? endAfterCalibration : bytes.size(), bytes.size())) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // Complete old files: a mid-file calibration that ends the stream, or a last grid (the
            // output table, or the second result table of 2 rows) whose tag block is cut, which
            // the grid reads as valid untagged rows.
            const std::size_t lastTags = v <= 1234 ? 4 : 8;
            const bool complete = (v >= 1236 && n == endAfterCalibration) || n >= bytes.size() - lastTags;
            if (!complete) {
                ASSERT_NE(loadError(prefix), "") << "prefix of " << n << " bytes loaded";
            }
        }
    }
}

TEST(GsfFile, RefusesInconsistentFiles) {
    {
        SCOPED_TRACE("fewer spectra than rows");
        auto gsf = makeFullProject(CoreProfile::Main, 3, 16);
        // Leaves two spectra for three rows. The writer checks this itself, so a project in that
        // state does not reach a file.
        gsf->getSpectra().removeSpectra(2, 1);
        ByteWriter w;
        EXPECT_THROW(gsf->serializeToStream(w), Error);  // never written
    }
    {
        SCOPED_TRACE("spectrum count checked against rows");
        TGSF gsf;
        gsf.Initialize({"A"}, 2);
        gsf.getSpectra().InitSpectra(4, 2);
        auto bytes = written(gsf, CoreProfile::Main);
        // Drop one spectrum record and lower the count: the block itself is consistent.
        ByteWriter grid;
        gsf.TNPA::serializeToStream(grid);
        const std::size_t block = grid.size() + 12 + 3600;
        const std::size_t record = TGammaSpectrum::kRecordHeaderBytes + 4 * sizeof(float);
        // The block begins with version, channel count and spectrum count, 4 bytes each, so the
        // count is at offset 8 and the first record at 12. Lowering the count and removing one
        // record keeps the block readable, which leaves the comparison with the row count as the
        // check that must fail.
        bytes[block + 8] = 1;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(block + 12),
                    bytes.begin() + static_cast<std::ptrdiff_t>(block + 12 + record));
        EXPECT_EQ(loadError(bytes), "Amount of spectra in this GSF differs from the rowcount: 1");
    }
    {
        SCOPED_TRACE("newer project part");
        auto bytes = buildOldFile({1243});
        EXPECT_NE(loadError(bytes).find("newer version"), std::string::npos);
    }
    {
        SCOPED_TRACE("an older version number on a newer layout");
        TGSF gsf;
        gsf.Initialize({"A"}, 2);
        gsf.getSpectra().InitSpectra(4, 2);
        TEnergySpectrum background{};
        // The 1233 layout has a version, one flag and 75 floats, so its spectra block would begin
        // 4 + 4 + 300 = 308 bytes in. In the present layout the background starts at 12, and (308
        // - 12) / 4 is element 74. The bits of 1.0f read as an integer give 1065353216.
        background[74] = 1.0f;  // where the older layout looks for the spectra block's version
        gsf.setBGSpectrum(background);
        auto bytes = written(gsf, CoreProfile::Main);
        ByteWriter grid;
        gsf.TNPA::serializeToStream(grid);
        const std::int32_t older = 1233;
        // The project version comes right after the grid, so the grid's size is its offset.
        std::memcpy(bytes.data() + grid.size(), &older, sizeof older);
        const std::string error = loadError(bytes);
        EXPECT_NE(error.find("damaged or of an unknown layout"), std::string::npos) << error;
        // The misread block version is far above any known one, yet the message must not tell the
        // user to look for a newer program when the file is damaged.
        EXPECT_EQ(error.find("newer version"), std::string::npos) << error;
    }
    {
        SCOPED_TRACE("short version");
        ByteWriter w;
        TNPA().serializeToStream(w);
        // Two bytes where the four-byte version should be.
        w.writeU16(0);
        EXPECT_EQ(loadError(w.take()), "cannot read objectversion in Unit_GSF");
    }
    {
        SCOPED_TRACE("names announcing more tables than the bytes can hold");
        // A file that stops after its calibration lets the test append a result table section of
        // its own: 3000 bytes of names and no table behind them. The count must be refused up
        // front.
        auto bytes = buildOldFile({.version = 1241, .endAfterCalibration = true});
        std::string names;
        for (int i = 0; i < 1000; ++i) names += "T\r\n";
        ByteWriter tail;
        tail.writeI32(static_cast<std::int32_t>(names.size()));
        tail.writeBytes(names.data(), names.size());
        bytes.insert(bytes.end(), tail.data().begin(), tail.data().end());
        EXPECT_NE(loadError(bytes).find("1000 result tables"), std::string::npos);
    }
}

TEST(GsfFile, SavedInPiecesTheFileIsTheStream) {
    test::TempFolder folder;
    auto gsf = makeFullProject(CoreProfile::Main, 700, 16);  // the spectra go to the file in several pieces
    gsf->SaveAs(folder.file("p.gsf"));
    // Compared with the stream written in memory, so a piece that is lost, repeated or out of
    // order shows up. Below, the project's own profile selects the form that SaveAs writes.
    EXPECT_EQ(readWholeFile(folder.file("p.gsf")), written(*gsf, CoreProfile::Main));
    TGSF nasvd(CoreProfile::Nasvd);
    nasvd.SaveAs(folder.file("n.gsf"));
    EXPECT_EQ(readWholeFile(folder.file("n.gsf")), written(nasvd, CoreProfile::Nasvd));
    TGSF unnamed;
    // A project that was neither loaded nor saved has no file name to save to.
    EXPECT_THROW(unnamed.Save(), Error);
}

// The save fails while the project is being written. The old file must be unchanged to the byte,
// and the folder check shows that no partly written file stays behind.
TEST(GsfFile, AFailedSaveLeavesThePreviousFile) {
    test::TempFolder folder;
    const std::string path = folder.file("project.gsf");
    auto gsf = makeFullProject();
    gsf->SaveAs(path);
    const auto before = readWholeFile(path);
    gsf->getSpectra().AddSpectrum();  // one spectrum too many: the project cannot be written
    EXPECT_THROW(gsf->Save(), Error);
    EXPECT_EQ(readWholeFile(path), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "project.gsf");
}

// Where the spectra block's MCA channel count lies in a written project.
std::size_t mcaChannelCountOffset(const TGSF& gsf) {
    ByteWriter grid;
    gsf.TNPA::serializeToStream(grid);
    // Behind the grid come the version and two flags, three backgrounds and the block's own
    // version: 12 + 3600 + 4 = 3616 bytes.
    return grid.size() + 4 + 4 + 4 + 3 * sizeof(TEnergySpectrum) + 4;
}

// Takes the bytes by value, so each case damages a copy and the good file stays usable for the
// next one.
std::vector<std::uint8_t> withI32(std::vector<std::uint8_t> bytes, std::size_t at, std::int32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
    return bytes;
}

// Truncated and damaged files, each refused with its reason: the open project stays as it was.
TEST(GsfFile, AFailedLoadLeavesTheOpenProjectAsItWas) {
    test::TempFolder folder;
    const auto gsf = makeFullProject(CoreProfile::Main, 6, 512);
    const std::string good = folder.file("good.gsf");
    gsf->SaveAs(good);
    const auto bytes = readWholeFile(good);
    const std::size_t mca = mcaChannelCountOffset(*gsf);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* text;
    };
    // The empty text of the truncated case matches any message, so there only the file name in the
    // message is checked. 1024 channels is a plausible number in itself and is refused because the
    // longest spectrum holds 512.
    const std::vector<Case> cases = {
        {"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 10), ""},
        {"zero-filled", std::vector<std::uint8_t>(bytes.size(), 0), "zero bytes where its project begins"},
        {"older than any writer", buildOldFile({999}), "Project version 999 is older than any known version"},
        {"forged channel count", withI32(bytes, mca, 1000000000), "MCA channel count 1000000000 exceeds the largest"},
        {"count beyond the records", withI32(bytes, mca, 1024),
         "MCA channel count 1024 exceeds the 512 channels of the longest spectrum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = folder.file("bad.gsf");
        writeFileAtomic(bad, c.file);
        TGSF open;
        open.LoadFromFile(good);
        // The open project is captured as bytes, which covers more than the accessors show. A load
        // that filled the open project section by section would differ here after an error.
        const auto before = written(open, CoreProfile::Main);
        try {
            open.LoadFromFile(bad);
            ADD_FAILURE() << "the damaged file loaded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            // The message has to name the file that was refused, while the open project goes on
            // naming the good one.
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
        EXPECT_EQ(open.fileName(), good);
        EXPECT_EQ(written(open, CoreProfile::Main), before);
        expectSameGrid(*gsf, open, "project");
    }
}

// Trailing bytes do not fail the load, as the project before them is complete. The main form is
// used because in the parser form the JSON copy runs to the end of the file, so extra bytes would
// belong to it.
TEST(GsfFile, BytesAfterTheLastSectionLoadWithAWarningInTheLog) {
    const auto gsf = makeFullProject();
    auto bytes = written(*gsf, CoreProfile::Main);
    // Loaded without the padding as a baseline, so that exactly one additional log entry can be
    // expected, whatever the project's log already holds.
    const auto clean = readBack(bytes);
    bytes.insert(bytes.end(), 10, 0xAB);
    const auto padded = readBack(bytes);
    ASSERT_EQ(padded->projectLog().eventCount(), clean->projectLog().eventCount() + 1);
    const int warning = padded->projectLog().locateEventText("10 bytes after its last section");
    ASSERT_GE(warning, 0);
    EXPECT_EQ(padded->projectLog().eventID_asText(warning), "Warning");
    expectSameGrid(*clean, *padded, "project");
}

}  // namespace
}  // namespace velkor
