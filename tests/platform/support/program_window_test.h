#pragma once
// The program's windows' tests: a folder of each test's own for the program's settings files
// (LOCALAPPDATA, HOMEPATH), scripted user dialogs and the settings service.

#include <gtest/gtest.h>

#include "base/ui_services.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "tests/base/support/scoped_env.h"
#include "tests/base/support/temp_folder.h"

namespace velkor::test {

class ProgramWindowTest : public ::testing::Test {
protected:
    ProgramWindowTest() {
        qtApp();
        env_.set("LOCALAPPDATA", tmp_.file("local")).set("HOMEPATH", tmp_.file("home"));
    }

    TempFolder tmp_;
    ScopedEnv env_;
    ScopedScriptedUi ui_;
    TSettings settings_{[] { return std::string("workgroup"); }};
};

}  // namespace velkor::test
