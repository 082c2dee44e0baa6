/*
 * Keeps warnings in the order they came; joining or logging them leaves the list unchanged, so
 * both can be done.
 */
#include "import/import_warnings.h"

#include "core/project/gsf_project.h"

namespace velkor {

namespace {
constexpr int kWarningEvent = 1;
}

void ImportWarnings::add(std::string text) { items_.push_back(std::move(text)); }

void ImportWarnings::add(const std::string& fileName, const std::string& text) {
    items_.push_back(fileName + ": " + text);
}

std::string ImportWarnings::summary() const {
    std::string out;
    for (const std::string& item : items_) {
        // Tests the text so far, not the position, so empty warnings at the start add no blank
        // line.
        if (!out.empty()) out += "\r\n";
        out += item;
    }
    return out;
}

void ImportWarnings::logTo(TGSF& project) const {
    for (const std::string& item : items_) project.log(kWarningEvent, item);
}

}  // namespace velkor
