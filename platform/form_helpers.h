#pragma once
// Helpers that act on every window of the program: the average character size that dialog
// units derive from, the layout-scaling switch, the showing of controls by tag and the hint
// (tool tip) switch of each window.

#include <QPoint>
#include <QRect>
#include <string>
#include <vector>

class QFontMetrics;
class QWidget;

namespace velkor {

// The dynamic property that carries a control's tag (an int).
inline constexpr const char* kTagProperty = "tag";

// x = width of "A".."Z""a".."z" divided by 52 (integer division), y = text height.
QPoint averageCharWidth(const QFontMetrics& metrics);
QPoint averageCharWidth(const QWidget& widget);

// Qt lays windows out in device-independent pixels (96 per logical inch) and scales a whole
// window by the screen's pixel ratio, so pixel layouts never re-flow: nothing to switch off.
void unscaleForms();

// The frame moved (and, wider or taller than the area, cut to it) so that it lies inside the
// available area of its screen: left and up by as much as it reaches past the right and bottom
// edges, never past the left and top ones.
QRect rectWithin(const QRect& frame, const QRect& available);
// A top-level window that grew past its screen's edge (a part of it shown) moved back onto it.
void keepOnScreen(QWidget& window);
// keepOnScreen for a window being shown: at once, and again once the window manager has framed it
// (the frame's title bar and borders are known only then).
void keepOnScreenWhenShown(QWidget& window);

// Every widget below a top-level window whose "tag" property equals tag gets visible := show.
// Widgets without the property are never touched (Qt's own inner widgets carry none).
void showControlsWithTag(bool show, int tag);

// The show-hints switch of a window: while it is off, no control of that window (docked windows
// included) shows its tool tip. A window that was never switched shows its tool tips.
void setShowHints(QWidget& window, bool show);
bool showsHints(const QWidget& window);
// Sets the switch of every top-level window there is now.
void setShowHintsOfAllWindows(bool show);

// The files the user picks in one open dialog (several at once); empty when cancelled.
std::vector<std::string> chooseFilesToOpen(QWidget* parent, const std::string& title, const std::string& qtFilter);

// Runs a program with these arguments (no shell) and waits for it with `window` disabled, the
// program's windows still repainting. False when it could not be started; exitCode is -1 when it
// did not end normally.
bool runProgramWhileDisabled(QWidget& window, const std::string& program, const std::vector<std::string>& arguments,
                             int& exitCode);

}  // namespace velkor
