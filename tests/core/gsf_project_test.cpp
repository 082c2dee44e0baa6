// The survey project's object model: spectra and tables kept in step with the rows and columns,
// result tables by name, backgrounds, concentration units and the log.

#include "core/project/gsf_project.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "core/spectra/nuclides.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::makeFullProject;
using test::makeSurveyCalibration;

// Rows whose spectra carry their original row number in channel 0.
std::unique_ptr<TGSF> numberedProject(int rows) {
    // Each row's number is written twice, to the cell in column 0 and to channel 0 of its
    // spectrum, so a row separated from its spectrum shows up as two unequal numbers. InitSpectra
    // gets the same row count as Initialize, which starts the project with one spectrum per row.
    auto gsf = std::make_unique<TGSF>();
    gsf->Initialize({"Spectrum No", "X"}, rows);
    gsf->getSpectra().InitSpectra(4, rows);
    for (int r = 0; r < rows; ++r) {
        gsf->setValue(0, r, r);
        gsf->spectrum(r).MCASpectrum()[0] = static_cast<float>(r);
    }
    return gsf;
}

// Column 0 tells what to expect. A value of 0 or more is an original row number that channel 0
// must repeat, while a negative value marks a row added since, whose spectrum must hold 0 in
// channel 0. The count is asserted first because the loop reads a spectrum for each row. A failed
// ASSERT leaves only this helper, not the calling test.
void expectRowsMatchSpectra(const TGSF& gsf) {
    ASSERT_EQ(gsf.getSpectra().count(), gsf.rows());
    for (int r = 0; r < gsf.rows(); ++r) {
        const float channel0 = gsf.spectrum(r).MCASpectrum()[0];
        if (gsf.value(0, r) < 0) {
            EXPECT_EQ(channel0, 0.0f) << "new row " << r << " has a zero spectrum";
        } else {
            EXPECT_EQ(channel0, static_cast<float>(gsf.value(0, r))) << "row " << r;
        }
        EXPECT_EQ(gsf.spectrum(r).getLength(), 4);
    }
}

// Each case starts from a fresh project of ten rows, applies one change, and checks both the row
// count and the pairing of rows with spectra. A change that touched only the table or only the
// spectra would fail one of the two.
TEST(SurveyProject, RowOperationsKeepOneSpectrumPerRowInPlace) {
    struct Case {
        const char* name;
        std::function<void(TGSF&)> change;
        int rows;
    };
    // The arguments of removeRow are the first row and a count, so (2, 3) takes rows 2 to 4 and
    // leaves 7, and (9, 0) takes nothing.
    const std::vector<Case> cases = {
        {"removeRow(2, 3)", [](TGSF& g) { g.removeRow(2, 3); }, 7},
        {"DeleteRow(0)", [](TGSF& g) { g.DeleteRow(0); }, 9},
        {"removeRow(9, 0)", [](TGSF& g) { g.removeRow(9, 0); }, 10},
        {"addRow",
         [](TGSF& g) {
             g.addRow();
             // The added row is marked with -1 by hand, so that the helper looks for a zero
             // channel 0 instead of comparing it with whatever the cell held.
             g.setValue(0, 10, -1);
         },
         11},
        {"addRows(3)",
         [](TGSF& g) {
             g.addRows(3);
             for (int r = 10; r < 13; ++r) g.setValue(0, r, -1);
         },
         13},
        {"InsertRow(3)",
         [](TGSF& g) {
             g.InsertRow(3);
             g.setValue(0, 3, -1);
         },
         11},
        {"InsertRow(10)",
         [](TGSF& g) {
             // Index 10 is one past the last of the ten rows, so inserting there has to work as an
             // append.
             g.InsertRow(10);
             g.setValue(0, 10, -1);
         },
         11},
        {"appendRow",
         [](TGSF& g) {
             // The two values fill the two columns, and the -1 in column 0 is already the mark of
             // a new row, so no setValue follows.
             g.appendRow({-1, 5});
         },
         11},
        {"TNPA& removeRow", [](TGSF& g) { static_cast<TNPA&>(g).removeRow(1, 1); }, 9},
    };
    // The last case calls removeRow through a reference to the base class. The call has to reach
    // the project's own version, or the row would go and its spectrum would stay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gsf = numberedProject(10);
        c.change(*gsf);
        EXPECT_EQ(gsf->rows(), c.rows);
        expectRowsMatchSpectra(*gsf);
    }
    auto gsf = numberedProject(10);
    gsf->removeRow(2, 3);
    // Rows 2, 3 and 4 are gone, so the former row 5 is now row 2 and its channel 0 reads 5.
    EXPECT_EQ(gsf->spectrum(2).MCASpectrum()[0], 5.0f);
    // Seven rows are left, and three rows from row 5 would end at 8. The call must throw before it
    // changes anything, which the check after it confirms.
    EXPECT_THROW(gsf->removeRow(5, 3), Error);
    expectRowsMatchSpectra(*gsf);
}

// Initialize is not called, so the grid has no columns and can hold no rows. Adding and inserting
// must then leave both counts at 0, or there would be spectra without rows.
TEST(SurveyProject, RowOperationsOnAProjectWithoutColumnsAddNoSpectra) {
    TGSF gsf;
    gsf.addRows(3);
    gsf.addRow();
    gsf.InsertRow(0);
    EXPECT_EQ(gsf.rows(), 0);
    EXPECT_EQ(gsf.getSpectra().count(), 0);
}

// Rows reserved ahead (an import that knows how many records its files hold at most) take their
// spectra from one room, one after the other, and their cells from columns that do not move.
TEST(SurveyProject, ReservedRowsTakeTheirSpectraFromOneRoom) {
    TGSF gsf;
    gsf.Initialize({"A", "B"}, 0);
    gsf.getSpectra().InitSpectra(512, 0);
    // The reservation comes before the first row. It covers all the rows added below, ten steps of
    // 500, so no step should need new storage.
    gsf.reserveRows(5000);
    gsf.addRows(500);
    // The address is taken after the first 500 rows and compared after the last. Had the column
    // been reallocated on the way, the two would differ.
    const double* cells = gsf.getColumn(1).data();
    for (int step = 1; step < 10; ++step) gsf.addRows(500);
    ASSERT_EQ(gsf.getSpectra().count(), 5000);
    EXPECT_EQ(gsf.getColumn(1).data(), cells);
    // With 512 channels per spectrum, row r must begin r * 512 floats after row 0, so row 2 begins
    // at offset 1024. One spectrum allocated on its own would break the sequence.
    const float* first = gsf.spectrum(0).MCASpectrum().data();
    for (int r = 0; r < 5000; ++r)
        ASSERT_EQ(gsf.spectrum(r).MCASpectrum().data(), first + static_cast<std::ptrdiff_t>(r) * 512) << r;
}

TEST(SurveyProject, AddColFollowsIntoOutputAndResultTables) {
    auto gsf = std::make_unique<TGSF>();
    gsf->gammaTools().copyFrom(*makeSurveyCalibration());
    gsf->Initialize({"A", "B", "C", "D", "E"}, 2);
    gsf->getSpectra().InitSpectra(8, 2);

    // Never initialised: only the project grid changes.
    EXPECT_EQ(gsf->addCol("Early"), 5);
    // The output table gets its columns from InitializeOutputGrid, so adding a project column
    // before that call must not create any in it.
    EXPECT_EQ(gsf->getOutput().cols(), 0);

    gsf->InitializeOutputGrid();
    // The row is filled with 1.0 so that the cell of the column added later, expected to be -1,
    // can't be mistaken for a value that was there before.
    gsf->getOutput().appendRow(TNPA_Row(static_cast<std::size_t>(gsf->getOutput().cols()), 1.0));
    TNPA& batch = gsf->createOutputEX("Batch", gsf->getheadersIncludingFitResults());
    // This table already has a column named New, so adding a project column of that name must not
    // give it a second one.
    auto own = std::make_unique<TNPA>();
    own->Initialize({"New", "Z"}, 1);
    gsf->addOutputEX(std::move(own), "Own");
    const int fitColumns = static_cast<int>(gsf->gammaTools().getFitresultHeaders().size());
    // The six project columns, A to E and Early, come first and the fit columns follow them. The
    // indices checked below rest on this order.
    ASSERT_EQ(gsf->getOutput().cols(), 6 + fitColumns);

    // The output table keeps project columns ahead of fit columns, so New goes in at 6 and the
    // first fit header moves from 6 to 7. The batch table gets New at its end instead, which
    // leaves its fit columns where they were.
    EXPECT_EQ(gsf->addCol("New"), 6);
    const TNPA& out = gsf->getOutput();
    EXPECT_EQ(out.getHeaders()[6], "New");
    EXPECT_EQ(out.getHeaders()[7], "g_40-K");
    EXPECT_EQ(out.value(6, 0), -1.0);
    EXPECT_EQ(batch.getHeaders().back(), "New");
    EXPECT_EQ(gsf->getOutputEX("Own")->getHeaders(), (TStringList{"New", "Z"}));  // existing name kept

    // A name the project has: its index, however many columns follow it; nothing else changes.
    const int outputColumns = out.cols();
    // Names are matched without regard to case, so b finds B at index 1 and new finds New at index
    // 6.
    EXPECT_EQ(gsf->addCol("b"), 1);
    EXPECT_EQ(gsf->addCol("new"), 6);
    EXPECT_EQ(out.cols(), outputColumns);
    EXPECT_EQ(gsf->cols(), 7);
}

TEST(SurveyProject, ResultTablesAreUniqueByNameAndOwnedByTheProject) {
    TGSF gsf;
    TNPA& first = gsf.createOutputEX("Run 1", {"A", "B"});
    EXPECT_EQ(first.cols(), 2);
    EXPECT_EQ(first.rows(), 0);

    // A try block is used instead of EXPECT_THROW because the text is checked too. It quotes the
    // name as the caller spelled it, RUN 1, not as it is stored.
    try {
        gsf.createOutputEX("RUN 1", {"C"});
        FAIL() << "a duplicate name was accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error in TGS.createOutputEX\r\nAn NPA with name RUN 1 exists already");
    }
    EXPECT_EQ(gsf.getOutputEXdescriptors(), (TStringList{"Run 1"}));

    auto replacement = std::make_unique<TNPA>();
    replacement->Initialize({"X"}, 3);
    // The address is saved before the table is moved into the project, so that the lookups below
    // can prove this very object was stored.
    const TNPA* replacementAddress = replacement.get();
    // The result is true when the name is new and false when a table of that name was replaced.
    // The replacement keeps the old table's position and the stored spelling, Run 1.
    EXPECT_TRUE(gsf.addOutputEX(std::make_unique<TNPA>(), "Run 2"));
    EXPECT_FALSE(gsf.addOutputEX(std::move(replacement), "run 1"));
    EXPECT_EQ(gsf.getOutputEXdescriptors(), (TStringList{"Run 1", "Run 2"}));
    EXPECT_EQ(gsf.getOutputEX(0), replacementAddress);
    EXPECT_EQ(gsf.getOutputEX("RUN 1"), replacementAddress);
    // An index outside the list or an unknown name gives null, so callers have to test the
    // pointer.
    EXPECT_EQ(gsf.getOutputEX(-1), nullptr);
    EXPECT_EQ(gsf.getOutputEX(2), nullptr);
    EXPECT_EQ(gsf.getOutputEX("Run 3"), nullptr);

    // Names with line breaks would split in the file; a rename may not take another table's name.
    EXPECT_THROW(gsf.createOutputEX("two\r\nlines", {}), Error);
    EXPECT_THROW(gsf.addOutputEX(std::make_unique<TNPA>(), "two\nlines"), Error);
    EXPECT_THROW(gsf.renameOutputEXdescriptor(0, "RUN 2"), Error);
    EXPECT_THROW(gsf.renameOutputEXdescriptor(0, "a\rb"), Error);
    // Two tables exist, so index 2 is one past the end. Renaming throws there, unlike the lookup
    // by index, which returns null.
    EXPECT_THROW(gsf.renameOutputEXdescriptor(2, "Free"), Error);
    // A table may take its own name in another spelling, as only a clash with a different table is
    // refused.
    gsf.renameOutputEXdescriptor(0, "RUN 1");
    gsf.renameOutputEXdescriptor(1, "Final");
    EXPECT_EQ(gsf.getOutputEXdescriptors(), (TStringList{"RUN 1", "Final"}));
    EXPECT_EQ(gsf.getOutputEX("final"), gsf.getOutputEX(1));

    EXPECT_TRUE(gsf.removeOutputEX("run 1"));
    EXPECT_FALSE(gsf.removeOutputEX("run 1"));
    EXPECT_EQ(gsf.getOutputEXdescriptors(), (TStringList{"Final"}));
    // Removing the first table closes the gap, so Final moves from index 1 to 0. An index kept
    // across a removal may mean another table.
    EXPECT_EQ(gsf.getOutputEX(0), gsf.getOutputEX("Final"));
}

// A table that tells when it is freed.
class WatchedTable : public TNPA {
public:
    // The flag is held by reference and written by the destructor, so it must exist for as long as
    // the table does. The two rows give the test something to read after the replacement.
    explicit WatchedTable(bool& freed) : freed_(freed) { Initialize({"A"}, 2); }
    ~WatchedTable() override { freed_ = true; }

private:
    bool& freed_;
};

// What the project takes out of its place (a result table stored over under its name, the output
// table a new calibration replaces) stays readable until it is released: a window may still show
// it until it has been told.
TEST(SurveyProject, ReplacedTablesStayReadableUntilReleased) {
    auto gsf = makeFullProject();
    bool freed = false;
    gsf->addOutputEX(std::make_unique<WatchedTable>(freed), "Watched");
    const TNPA* watched = gsf->getOutputEX("Watched");
    EXPECT_FALSE(gsf->addOutputEX(std::make_unique<TNPA>(), "WATCHED"));
    EXPECT_NE(gsf->getOutputEX("Watched"), watched);
    // Like the watched pointer, this one is taken before the replacement. Both point to tables the
    // project still owns, and the reads below are valid only until releaseReplacedTables.
    const TNPA* output = &gsf->getOutput();
    gsf->replaceGammatoolsObject(makeSurveyCalibration(CoreProfile::Main, 512));
    EXPECT_NE(&gsf->getOutput(), output);
    EXPECT_FALSE(freed);
    EXPECT_EQ(watched->rows(), 2);
    EXPECT_EQ(output->rows(), 3);

    // Both old pointers dangle from here on, so the checks that follow ask the project again.
    gsf->releaseReplacedTables();
    EXPECT_TRUE(freed);
    EXPECT_EQ(gsf->getOutput().rows(), 0);
    EXPECT_EQ(gsf->getOutputEXdescriptors().size(), 3u);
}

TEST(SurveyProject, NewProjectState) {
    TGSF gsf;
    EXPECT_FALSE(gsf.asPPM());
    EXPECT_FALSE(gsf.asOxides());
    EXPECT_FALSE(gsf.hasBackground());
    EXPECT_EQ(gsf.getBGSpectrum(), TEnergySpectrum{});
    EXPECT_EQ(gsf.getOutput().cols(), 0);
    EXPECT_TRUE(gsf.getOutputEXdescriptors().empty());
    EXPECT_EQ(gsf.getDetectorID(), "");
    EXPECT_EQ(gsf.projectLog().eventCount(), 0);
    EXPECT_EQ(gsf.getFitresults().NoSS, 0);
}

TEST(SurveyProject, BackgroundSpectra) {
    TGSF gsf;
    TEnergySpectrum bg{};
    bg[10] = 0.5f;
    gsf.setBGSpectrum(bg);
    EXPECT_TRUE(gsf.hasBackground());
    gsf.clearBGSpectrum();
    EXPECT_FALSE(gsf.hasBackground());
    // Channel 10 still holds 0.5, so the sum is 0.5 - 0.5 = 0 although two channels are not zero.
    bg[11] = -0.5f;  // sums to 0: no background
    gsf.setBGSpectrum(bg);
    EXPECT_FALSE(gsf.hasBackground());

    TEnergySpectrum cosmic{}, carrier{};
    cosmic[5] = 2.0f;
    carrier[5] = 1.0f;
    carrier[6] = 4.0f;
    gsf.setCosmicBG(cosmic);
    gsf.setCarrierBG(carrier);
    // The factor scales only the cosmic part. Channel 5 gives 2.0 * 0.5 + 1.0 = 2.0, and channel
    // 6, which has no cosmic counts, keeps the carrier's 4.0.
    EXPECT_EQ(gsf.getCosmicPlusCarrierBG(0.5f)[5], 2.0f);
    EXPECT_EQ(gsf.getCosmicPlusCarrierBG(0.5f)[6], 4.0f);
    EXPECT_EQ(gsf.getCosmicBG(3.0f)[5], 6.0f);
    gsf.ClearCosmicBG();
    gsf.ClearCarrierBG();
    EXPECT_EQ(gsf.getCosmicPlusCarrierBG(1.0f), TEnergySpectrum{});
}

TEST(SurveyProject, ReplacingTheCalibrationDropsOutputRowsAndFitResults) {
    auto gsf = makeFullProject();
    ASSERT_GT(gsf->getOutput().rows(), 0);
    EXPECT_EQ(gsf->getFitresults().NoSS, 3);
    auto tools = std::make_unique<TGammaTools>();
    // The new calibration has two nuclides where the old one had three, so both the column count
    // and NoSS must change with it.
    tools->SetNCFdata("Two", {}, 512, {0, 0.6f, 0}, {3, 280}, 0, {"K40", "U238"}, {kNuclideK40, kNuclideU238}, {1, 1},
                      {test::physicalStandardSpectrum(0), test::physicalStandardSpectrum(1)}, {1, 1}, {0, -1, 0}, 0, 0,
                      0, {0.3f, 3.0f});
    gsf->replaceGammatoolsObject(std::move(tools));
    EXPECT_EQ(gsf->getDetectorID(), "Two");
    EXPECT_EQ(gsf->getOutput().rows(), 0);
    // Each of the two nuclides takes a value and an uncertainty column, which makes 2 * 2, and
    // four more fit columns follow them.
    EXPECT_EQ(gsf->getOutput().cols(), gsf->cols() + 2 * 2 + 4);
    EXPECT_EQ(gsf->getFitresults().NoSS, 2);
    EXPECT_EQ(gsf->getOutputEXdescriptors().size(), 2u);
}

TEST(SurveyProject, SetSpectraTakesTheArray) {
    auto gsf = numberedProject(2);
    TSpectra spectra;
    for (int i = 0; i < 2; ++i) {
        spectra.push_back(std::make_unique<TGammaSpectrum>(TGammaSpectrum::CreateSized(16)));
        spectra.back()->MCASpectrum()[3] = 10.0f + static_cast<float>(i);
    }
    // The new spectra have 16 channels instead of 4, and the project must take over that length
    // along with the array.
    gsf->setSpectra(std::move(spectra));
    EXPECT_EQ(gsf->getSpectra().MCAchannels, 16);
    EXPECT_EQ(gsf->spectrum(1).MCASpectrum()[3], 11.0f);
    // The project has two rows, so an empty array would leave them without spectra and is refused.
    // With no rows, as below, it is accepted and the channel count set earlier stays 8.
    EXPECT_THROW(gsf->setSpectra({}), Error);
    TGSF empty;
    empty.getSpectra().InitSpectra(8, 0);
    empty.setSpectra({});
    EXPECT_EQ(empty.getSpectra().MCAchannels, 8);
}

// Factors of the conversion from (ppm, oxides) to (ppm, oxides) for one nuclide code.
float expectedFactor(int code, bool fromPPM, bool fromOx, bool toPPM, bool toOx) {
    // The oxide flag counts only on a side that is in ppm. Going from (false, false) to (false,
    // true) therefore falls through to a factor of 1, and a change of the flag within ppm goes
    // through Bq and back.
    if (!fromPPM && toPPM) return Bq2PPM(code, toOx);
    if (fromPPM && toPPM) return PPM2Bq(code, fromOx) * Bq2PPM(code, toOx);
    if (fromPPM && !toPPM) return PPM2Bq(code, fromOx);
    return 1.0f;
}

TEST(SurveyProject, ConcentrationUnitsConvertResultColumnsByName) {
    struct Units {
        bool ppm, ox;
    };
    const std::vector<std::pair<Units, Units>> cases = {
        {{false, false}, {true, false}}, {{false, false}, {true, true}},  {{true, false}, {true, true}},
        {{true, true}, {false, false}},  {{false, false}, {false, true}}, {{true, true}, {true, true}},
    };
    const int codes[] = {kNuclideK40, kNuclideU238, kNuclideTh232};
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(::testing::Message() << from.ppm << from.ox << " -> " << to.ppm << to.ox);
        auto gsf = makeFullProject();
        // The starting units are set before the parser table is added, so its values of 3.0 count
        // as being in those units and are converted only by the second call.
        gsf->setConcUnits(from.ppm, from.ox);
        // A result table of another layout: the parser library's names, in another order.
        auto parserTable = std::make_unique<TNPA>();
        // The nuclide columns stand in the reverse order of the codes array, at 7, 6 and 5, so a
        // conversion that went by position would apply the wrong factors.
        parserTable->Initialize({"Spectrum No", "Time", "Height", "Cosmics", "Chi2", "S 232-Th", "238-U", "40-K"}, 1);
        for (int c = 0; c < 8; ++c) parserTable->setValue(c, 0, 3.0);
        gsf->addOutputEX(std::move(parserTable), "Parser");
        // Both are copies, not references, because setConcUnits changes the tables in place.
        const TNPA before = gsf->getOutput();
        const TNPA projectBefore = *gsf;
        gsf->setConcUnits(to.ppm, to.ox);
        EXPECT_EQ(gsf->asPPM(), to.ppm);
        EXPECT_EQ(gsf->asOxides(), to.ox);

        const TNPA& out = gsf->getOutput();
        const int c = gsf->cols();
        for (int k = 0; k < 3; ++k) {
            const float f = expectedFactor(codes[k], from.ppm, from.ox, to.ppm, to.ox);
            // With three nuclides, the values are at c to c + 2 and their uncertainties at c + 3
            // to c + 5. For k = 1 the two columns are c + 1 and c + 4, and both take the same
            // factor.
            for (int part : {0, 3}) {  // the value and its uncertainty
                const int col = c + k + part;
                for (int r = 0; r < out.rows(); ++r)
                    EXPECT_EQ(out.value(col, r), static_cast<float>(before.value(col, r) * f)) << "column " << col;
            }
        }
        // The fit columns from c + 6 on hold no concentrations and must come through unchanged.
        for (int col = c + 6; col < out.cols(); ++col) EXPECT_EQ(out.getColumn(col)[0], before.getColumn(col)[0]);
        const TNPA& parser = *gsf->getOutputEX("Parser");
        EXPECT_EQ(parser.value(7, 0),
                  static_cast<float>(3.0 * expectedFactor(codes[0], from.ppm, from.ox, to.ppm, to.ox)));
        EXPECT_EQ(parser.value(6, 0),
                  static_cast<float>(3.0 * expectedFactor(codes[1], from.ppm, from.ox, to.ppm, to.ox)));
        EXPECT_EQ(parser.value(5, 0),
                  static_cast<float>(3.0 * expectedFactor(codes[2], from.ppm, from.ox, to.ppm, to.ox)));
        EXPECT_EQ(parser.value(4, 0), 3.0);
        for (int col = 0; col < gsf->cols(); ++col)
            for (int r = 0; r < gsf->rows(); ++r) EXPECT_EQ(gsf->value(col, r), projectBefore.value(col, r));
    }
}

TEST(SurveyProject, ConcentrationUnitsTwiceConvertOnce) {
    auto gsf = makeFullProject();
    const int col = gsf->cols();
    const double original = gsf->getOutput().value(col, 1);
    gsf->setConcUnits(true, false);
    const double converted = gsf->getOutput().value(col, 1);
    EXPECT_NE(converted, original);
    // Asking for the units already in force must do nothing. A second multiplication by the factor
    // would corrupt the results.
    gsf->setConcUnits(true, false);
    EXPECT_EQ(gsf->getOutput().value(col, 1), converted);
    // Column col + 3 is the uncertainty of the first nuclide, so this shows that a stored result
    // table was also converted exactly once.
    EXPECT_EQ(gsf->getOutputEX(0)->value(col + 3, 0), static_cast<float>(7.5 * Bq2PPM(kNuclideK40, false)));
}

// A result table keeps its fit columns where the project's columns ended when it was made; the
// project's later columns come after them. Every fit column converts, however many columns follow.
TEST(SurveyProject, ConcentrationUnitsConvertFitColumnsAfterLaterProjectColumns) {
    const int codes[] = {kNuclideK40, kNuclideU238, kNuclideTh232};
    for (int added : {1, 2, 5}) {
        SCOPED_TRACE(::testing::Message() << added << " columns added after the table");
        auto gsf = makeFullProject();
        // The column count is taken before any column is added, as this is where the batch table's
        // fit columns begin and stay.
        const int made = gsf->cols();
        const TStringList fitNames = gsf->gammaTools().getFitresultHeaders();
        for (int a = 0; a < added; ++a) gsf->addCol("Added " + std::to_string(a));
        ASSERT_EQ(gsf->cols(), made + added);
        const TNPA batchBefore = *gsf->getOutputEX(0);
        const TNPA outputBefore = gsf->getOutput();
        gsf->setConcUnits(true, false);

        const TNPA& batch = *gsf->getOutputEX(0);
        const TNPA& output = gsf->getOutput();
        for (int k = 0; k < 3; ++k) {
            const float f = Bq2PPM(codes[k], false);
            for (int part : {0, 3}) {
                const std::string& name = fitNames[static_cast<std::size_t>(k + part)];
                const int inBatch = batch.IndexOfHeader(name);
                const int inOutput = output.IndexOfHeader(name);
                ASSERT_EQ(inBatch, made + k + part) << name;
                // The output table inserts project columns before its fit columns, so these shift
                // by the number added. With two added, the first is at made + 2 here but still at
                // made in the batch table.
                ASSERT_EQ(inOutput, made + added + k + part) << name;
                EXPECT_EQ(batch.value(inBatch, 0), static_cast<float>(batchBefore.value(inBatch, 0) * f)) << name;
                for (int r = 0; r < output.rows(); ++r)
                    EXPECT_EQ(output.value(inOutput, r), static_cast<float>(outputBefore.value(inOutput, r) * f))
                        << name;
            }
        }
        // The project's columns in the tables, before and after the fit columns, stay as they were.
        for (int col = 0; col < made; ++col) EXPECT_EQ(batch.value(col, 0), batchBefore.value(col, 0));
        for (int col = made + 6; col < batch.cols(); ++col) EXPECT_EQ(batch.value(col, 0), batchBefore.value(col, 0));
    }
}

// A time-lagged copy of a concentration column holds concentrations too, and converts with it; a
// lagged copy of another column does not.
TEST(SurveyProject, ConcentrationUnitsConvertTimeLaggedCopiesOfTheFitColumns) {
    auto gsf = makeFullProject();
    const std::string k = gsf->gammaTools().getFitresultHeaders()[0];
    TNPA& output = gsf->getOutput();
    const int height = output.IndexOfHeader("Height \xc3\xa9t\xc3\xa9");
    // The second name carries the suffix twice and in mixed case, so the conversion has to strip
    // it repeatedly and ignore case to find the fit column underneath.
    const int lagged = output.addCol(k + "_lag"), twice = output.addCol(k + "_LAG_lag");
    const int heightLag = output.addCol("Height \xc3\xa9t\xc3\xa9_lag");
    for (int r = 0; r < output.rows(); ++r) {
        output.setValue(lagged, r, output.value(output.IndexOfHeader(k), r));
        // A value of its own, 2.5, shows that this column is multiplied by the factor itself and
        // not refilled from the column it is named after.
        output.setValue(twice, r, 2.5);
        output.setValue(heightLag, r, output.value(height, r));
    }
    const TNPA before = output;
    gsf->setConcUnits(true, false);
    const float f = Bq2PPM(kNuclideK40, false);
    for (int r = 0; r < output.rows(); ++r) {
        // The copy started out equal to its source, so after the same factor is applied to both
        // they must still be equal.
        EXPECT_EQ(output.value(lagged, r), output.value(output.IndexOfHeader(k), r));
        EXPECT_EQ(output.value(twice, r), static_cast<float>(2.5 * f));
        EXPECT_EQ(output.value(heightLag, r), before.value(heightLag, r));
    }
}

TEST(SurveyProject, LogEntriesCarryTheProjectsSender) {
    TGSF main;
    // The third argument has no effect on the sender here, as a project of the main profile writes
    // its own fixed one, leading space included.
    main.log(0, "Imported x", "ignored");
    EXPECT_EQ(main.projectLog().getLog().back()._sender, " unit_gsf");
    EXPECT_EQ(main.projectLog().getLog().back()._event, "Imported x");
    EXPECT_EQ(main.projectLog().getLog().back()._eventID, 0);

    // The other profile has no sender of its own, so an entry logged without one keeps it empty,
    // and the user reads Unknown.
    TGSF nasvd(CoreProfile::Nasvd);
    nasvd.log(1, "Done");
    EXPECT_EQ(nasvd.projectLog().getLog().back()._sender, "");
    EXPECT_EQ(nasvd.projectLog().getLog().back()._user, "Unknown");
    EXPECT_EQ(nasvd.projectLog().getLog().back()._eventID, 1);
}

}  // namespace
}  // namespace velkor
