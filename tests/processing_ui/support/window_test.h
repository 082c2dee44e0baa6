#pragma once
// The processing windows' tests: a folder of each test's own for the program's and the project's
// settings files, scripted user dialogs and the settings service; ProjectWindowTest adds a
// project saved in that folder, which the settings follow.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "platform/support/qt_test_support.h"
#include "shell/settings.h"
#include "tests/base/support/scoped_env.h"
#include "tests/base/support/temp_folder.h"

namespace velkor::test {

class ProcessingWindowTest : public ::testing::Test {
protected:
    ProcessingWindowTest() {
        qtApp();
        env_.set("LOCALAPPDATA", tmp_.file("local")).set("HOMEPATH", tmp_.file("home"));
    }

    TempFolder tmp_;
    ScopedEnv env_;
    ScopedScriptedUi ui_;
    TSettings settings_{[] { return std::string("workgroup"); }};
};

class ProjectWindowTest : public ProcessingWindowTest {
protected:
    // The project saved as that file of the test's folder, kept in gsf_ and bound to the settings.
    void bindProject(std::unique_ptr<TGSF> project, const std::string& file = "survey.gsf") {
        gsf_ = std::move(project);
        projectFile_ = tmp_.file(file);
        std::filesystem::create_directories(std::filesystem::path(projectFile_).parent_path());
        gsf_->SaveAs(projectFile_);
        settings_.setGSF(gsf_.get());
    }
    // The settings file beside the bound project.
    TIniFile projectIni() const {
        return TIniFile(std::filesystem::path(projectFile_).replace_extension(".settings").string());
    }

    std::unique_ptr<TGSF> gsf_;

private:
    std::string projectFile_;
};

}  // namespace velkor::test
