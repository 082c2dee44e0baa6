#pragma once
// The processing windows' tests: ProjectWindowTest adds to the windows' fixture a project saved
// in the test's folder, which the settings follow.

#include <filesystem>
#include <memory>
#include <string>

#include "base/ini_file.h"
#include "core/project/gsf_project.h"
#include "platform/support/program_window_test.h"

namespace velkor::test {

class ProjectWindowTest : public ProgramWindowTest {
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
