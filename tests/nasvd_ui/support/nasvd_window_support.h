#pragma once
// Shared by the window and program tests: generated survey projects written as GSF files, and
// reaching the window's controls by their names.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

#include "tests/base/support/temp_folder.h"
#include "tests/nasvd/support/survey_gsf.h"

namespace velkor::nasvd_ui_test {

// A survey line of `records` records (coordinates in "Lon" and "Lat") written to folder/name.
std::string writeSurveyProject(const test::TempFolder& folder, const std::string& name, int records = 40);

// The child of parent called name, as a T; throws when there is none of that type.
template <class T>
T& control(const QObject& parent, const char* name) {
    auto* found = dynamic_cast<T*>(parent.findChild<QObject*>(QString::fromLatin1(name)));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

}  // namespace velkor::nasvd_ui_test
