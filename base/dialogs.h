#pragma once
// The message boxes, the text-input dialog and the busy cursor every window uses, shown through
// the installed user-interface services (core/ui_services.h).

#include <string>

#include "base/ui_services.h"

namespace velkor {

// Information box with an OK button.
void showInfo(const std::string& text);
// OK/Cancel question; true only for OK.
bool confirmOkCancel(const std::string& text);
// Yes/No question ("Are you sure?" when the text is empty); true only for Yes.
bool confirmYesNo(const std::string& text = "");
// Yes/No/Cancel question.
YesNoCancel confirmYesNoCancel(const std::string& text);
// Text input of at most 255 characters, starting from value. On OK value takes the text and the
// result is true; on Cancel value stays as it was.
bool inputDialog(const std::string& caption, const std::string& prompt, std::string& value);

// The busy cursor for the whole program, and back; callers pair them around long operations.
void cursorBusy();
void cursorNormal();

// cursorBusy for the lifetime of the object, so that an exception cannot leave the cursor busy.
class BusyCursor {
public:
    BusyCursor() { cursorBusy(); }
    ~BusyCursor() { cursorNormal(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace velkor
