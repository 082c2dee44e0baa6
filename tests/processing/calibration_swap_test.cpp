// Replacing a project's calibration by a file's: the project before and after, and a refused file.

#include "processing/calibration_swap.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/support/error_text.h"
#include "base/support/temp_folder.h"
#include "core/support/calibration_fixture.h"
#include "tests/processing/support/fitter_project.h"

namespace velkor {
namespace {

// Sets up a project with six records and six output rows, and a different calibration saved to a
// file. The tests swap that file in, or try to with an unusable one.
class CalibrationSwap : public ::testing::Test {
protected:
    CalibrationSwap() {
        gsf_ = test::makeMixtureProject(6);
        gsf_->getOutput().addRows(6);
        gsf_->getFitresults();
        TGammaTools replacement;
        testing_support::loadKutCalibration(replacement);
        replacement.SaveAs(file_);
    }

    test::TempFolder dir_;
    // Built from dir_, so it must be declared after it.
    std::string file_ = dir_.file("replacement.ncf");
    std::unique_ptr<TGSF> gsf_;
};

TEST_F(CalibrationSwap, ProjectTakesTheFilesCalibrationAndStartsItsOutputAfresh) {
    // Taken before the swap: the old count is also the index of the entry the swap adds.
    const int logEntries = gsf_->projectLog().eventCount();
    replaceCalibrationFromFile(*gsf_, file_);
    EXPECT_EQ(gsf_->getDetectorID(), "TEST-KUT");
    EXPECT_TRUE(gsf_->gammaTools().hasFitEngine());
    // The output loses its six rows and gets headers that match the new calibration, while the
    // project's records stay.
    EXPECT_EQ(gsf_->getOutput().rows(), 0);
    EXPECT_EQ(gsf_->getOutput().getHeaders(), gsf_->getheadersIncludingFitResults());
    EXPECT_EQ(gsf_->getOutput().getHeaders().front(), "Spectrum No");
    ASSERT_EQ(gsf_->projectLog().eventCount(), logEntries + 1);
    EXPECT_EQ(gsf_->projectLog().getLog()[logEntries]._event, "Replaced calibration data with data from " + file_);
    EXPECT_EQ(gsf_->rows(), 6) << "the records stay";
}

TEST_F(CalibrationSwap, RefusedFileLeavesTheOldCalibration) {
    const std::string bytes = readTextFile(file_);
    const std::string cut = dir_.write("cut.ncf", std::string_view(bytes).substr(0, bytes.size() / 2));
    // The address is kept, so the test notices a replaced object even if its contents were equal.
    const TGammaTools* before = &gsf_->gammaTools();
    const std::string id = gsf_->getDetectorID();
    // Both files are tried on the same project, so the second attempt also shows that it is still
    // intact after the first refusal.
    for (const std::string& f : {cut, dir_.file("absent.ncf")}) {
        EXPECT_NE(test::errorText([&] { replaceCalibrationFromFile(*gsf_, f); }), test::kNoError) << f;
        EXPECT_EQ(&gsf_->gammaTools(), before);
        EXPECT_EQ(gsf_->getDetectorID(), id);
        EXPECT_EQ(gsf_->getOutput().rows(), 6);
    }
}

}  // namespace
}  // namespace velkor
