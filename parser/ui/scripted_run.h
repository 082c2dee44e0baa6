#pragma once
// For the tests that run the parser dialog inside a host program: VELKOR_PARSER_TEST_SCRIPT
// holds steps "button" or "button=answer", separated by ";". Each button is clicked once the
// previous step has ended and the dialog is idle; the answer (a folder or file name) is what the
// file or folder dialog the click opens gives back. Questions are answered with Yes, every
// message goes to stderr, and the dialog closes after the last step. Without the variable
// nothing of this runs.

#include <memory>

#include "base/ui_services.h"

namespace velkor {

class Tform_main;

// The scripted answers to install instead of the Qt dialogs, or none without a script.
std::shared_ptr<ScriptedUiServices> scriptedServicesFromEnvironment();
// Starts the steps on the dialog, answering through services.
void startScriptedRun(Tform_main& form, const std::shared_ptr<ScriptedUiServices>& services);

}  // namespace velkor
