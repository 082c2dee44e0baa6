/*
 * Covers the file name and tool path made for an SVD program, the slope written into a project
 * column, and the call into a support library loaded at run time. The slope tests use a generated
 * project of four records and compare each stored value with a fresh calculation. The library
 * tests copy a library into a temporary folder, hand that folder to the loader and check the
 * outcome it returns.
 */
#include "shell/developer_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/base/support/temp_folder.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

TEST(DeveloperTools, NaSVDResultSitsBesideTheProject) {
    // The extension goes and a lower-case .gsf comes back, whatever case the input had. A name too
    // short to hold one, such as "abc", gives just the suffix.
    const std::pair<std::string, std::string> cases[] = {
        {"/data/run1.gsf", "/data/run1_naSVD.gsf"},
        {"/data/line 7.GSF", "/data/line 7_naSVD.gsf"},
        {"abc", "_naSVD.gsf"},
        {"", "_naSVD.gsf"},
    };
    for (const auto& [project, result] : cases) EXPECT_EQ(naSVDResultName(project), result) << project;
    EXPECT_EQ(naSVDToolPath("/opt/velkor/bin/"), "/opt/velkor/bin/SVD4Velkor");
}

// The slope of every record, compared with the calibration's own routine on the same spectra.
TEST(DeveloperTools, SlopeFillsItsColumnWhateverTheLetterCase) {
    for (const char* existing : {"", "SLOPE (CPS/KEV)"}) {
        auto gsf = test::makeFullProject(CoreProfile::Main, 4);
        const int columns = gsf->cols();
        if (*existing) gsf->addCol(existing);
        const int column = calculateSlope(*gsf, 10, 100, false);
        // Both passes end with one added column at the same index: in the first the calculation
        // appends it, in the second it must find the upper-case one added above.
        EXPECT_EQ(gsf->cols(), columns + 1) << existing;
        EXPECT_EQ(column, columns);
        for (int r = 0; r < gsf->rows(); ++r) {
            const TEnergySpectrum energy = gsf->gammaTools().Stabilize(gsf->spectrum(r), 1.0f);
            EXPECT_EQ(gsf->value(column, r), gsf->gammaTools().getSlopeOfSpectrum(energy, 10, 100, false));
        }
    }
}

TEST(DeveloperTools, SlopeOutsideTheSpectrumChangesNothing) {
    auto gsf = test::makeFullProject(CoreProfile::Main, 4);
    const int columns = gsf->cols();
    EXPECT_THROW(calculateSlope(*gsf, 10, 300, false), Error);
    EXPECT_EQ(gsf->cols(), columns);
}

class SupportLibrary : public ::testing::Test {
protected:
    std::string folder() const { return folder_.path() + "/"; }
    // Call this once per test: copy_file throws when the target exists already.
    void install(const std::string& library) {
        std::filesystem::copy_file(library, folder() + std::string(kSupportLibraryName));
    }
    test::TempFolder folder_;
};

TEST_F(SupportLibrary, IsCalledWithProjectAndWindowFromTheProgramFolderOnly) {
    install(VELKOR_SUPPORT_LIBRARY);
    const std::string record = folder_.file("called.txt");
    ::setenv("VELKOR_SUPPORT_RECORD", record.c_str(), 1);
    int window = 0;
    TGSF gsf;
    EXPECT_EQ(callSupportLibrary(folder(), &gsf, &window), SupportLibraryCall::Called);
    ::unsetenv("VELKOR_SUPPORT_RECORD");
    // The file is written only when the library's procedure runs; otherwise both texts stay empty
    // and the comparisons fail.
    std::ifstream in(record);
    std::string gsfText, windowText;
    in >> gsfText >> windowText;
    char expected[64];
    // The library prints its pointers with %p too, so the texts can be compared as they are.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&gsf));
    EXPECT_EQ(gsfText, expected);
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&window));
    EXPECT_EQ(windowText, expected);
    // A relative folder would leave the choice of library to the current folder.
    EXPECT_EQ(callSupportLibrary("./", nullptr, nullptr), SupportLibraryCall::NotLoaded);
}

TEST_F(SupportLibrary, MissingLibraryOrProcedureIsReported) {
    EXPECT_EQ(callSupportLibrary(folder(), nullptr, nullptr), SupportLibraryCall::NotLoaded);
    install("/lib/x86_64-linux-gnu/libm.so.6");  // a library without the procedure
    EXPECT_EQ(callSupportLibrary(folder(), nullptr, nullptr), SupportLibraryCall::ProcedureMissing);
}

}  // namespace
}  // namespace velkor
