/*
 * Passes each question, message and cursor change on to the object returned by ui(), and adds only
 * the default question and the limit on the length of typed text.
 */
#include "base/dialogs.h"

#include "base/ui_services.h"

namespace velkor {
namespace {

constexpr std::size_t kInputMaxChars = 255;

// The first max characters (not bytes) of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
        // Reached at the first byte of character max + 1, so the cut never splits a character.
        if (chars++ == max) return s.substr(0, i);
    }
    return s;
}

}  // namespace

void showInfo(const std::string& text) { ui().showInfo(text); }

bool confirmOkCancel(const std::string& text) { return ui().confirmOkCancel(text); }

bool confirmYesNo(const std::string& text) { return ui().confirmYesNo(text.empty() ? "Are you sure?" : text); }

YesNoCancel confirmYesNoCancel(const std::string& text) { return ui().confirmYesNoCancel(text); }

bool inputDialog(const std::string& caption, const std::string& prompt, std::string& value) {
    // Works on a copy, so value is untouched until OK.
    std::string edited = firstChars(value, kInputMaxChars);
    if (!ui().inputQuery(caption, prompt, edited)) return false;
    // Cut again, because the edited text may have come back longer.
    value = firstChars(edited, kInputMaxChars);
    return true;
}

void cursorBusy() { ui().setBusyCursor(true); }

void cursorNormal() { ui().setBusyCursor(false); }

}  // namespace velkor
