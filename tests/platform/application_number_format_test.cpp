// Its own program: the number format is chosen when the application object is made, and this
// test makes (one after the other) its own application objects instead of the shared one.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/velkor_application.h"

namespace velkor {
namespace {

std::string numericLocale() { return std::setlocale(LC_NUMERIC, nullptr); }

TEST(ApplicationNumberFormat, PointFormatFixesNumbersAndRegionalKeepsTheUsersSettings) {
    // The only non-"C" locale every machine has; enough to see which one is in force.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    int argc = 1;
    char name[] = "application_number_format_test";
    char* argv[] = {name, nullptr};
    {
        VelkorApplication app(argc, argv, NumberFormat::Regional);
        EXPECT_EQ(numericLocale(), "C.UTF-8");
        EXPECT_EQ(QLocale(), QLocale::system());
    }
    {
        VelkorApplication app(argc, argv, NumberFormat::Point);
        EXPECT_EQ(numericLocale(), "C");
        EXPECT_EQ(QLocale(), QLocale::c());
        EXPECT_EQ(QLocale().toString(2.5, 'f', 1), "2.5");
        // Only numbers change: texts keep the user's character set.
        EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
    }
}

}  // namespace
}  // namespace velkor
