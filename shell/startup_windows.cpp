#include "shell/startup_windows.h"

namespace velkor {

std::string instanceName(std::string_view className) {
    // The one instance whose name was written with a small letter.
    if (className == "TForm_webHelp") return "form_webHelp";
    if (!className.empty() && className.front() == 'T') className.remove_prefix(1);
    return std::string(className);
}

}  // namespace velkor
