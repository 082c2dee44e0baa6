/*
 * Builds a generated survey with the wanted number of records, saves it in the test's folder and
 * returns the full path.
 */
#include "nasvd_ui/support/nasvd_window_support.h"

namespace velkor::nasvd_ui_test {

std::string writeSurveyProject(const test::TempFolder& folder, const std::string& name, int records) {
    nasvd_test::SurveyProjectOptions options;
    options.records = records;
    const std::string path = folder.file(name);
    nasvd_test::makeSurveyGsf(options)->SaveAs(path);
    return path;
}

}  // namespace velkor::nasvd_ui_test
