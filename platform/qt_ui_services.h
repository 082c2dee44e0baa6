#pragma once
// The Qt implementation of the user-interface seam: modal message boxes and dialogs owned by the
// window the user works in (so that they open over it), the application-wide busy cursor and the
// system clipboard.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "base/ui_services.h"

namespace velkor {

// "Text (*.txt)|*.txt|All files|*.*" -> {"Text (*.txt)", "All files (*)"}: Qt reads the patterns
// from the trailing parentheses, so they are rewritten from the pattern half of each pair.
QStringList qtFileFilters(const std::string& filter);

// Calls from another thread wait for the GUI thread to show the dialog; a worker must therefore
// never ask while the GUI thread waits for it (workers report through their WorkerThread).
class QtUiServices : public UiServices {
public:
    // The window dialogs belong to when no other window of the program is in front; without
    // one, the active window.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    QWidget* mainWindow() const;
    // The window a message box or dialog opens over and centres on: the modal dialog in front,
    // else the active window of the program (a tool window kept on top, a wizard), else the main
    // window. A box owned by a window kept on top is kept on top as well; it never opens beneath
    // its owner, nor sends its owner behind the main window.
    QWidget* ownerWindow() const;

    void showInfo(const std::string& text) override;
    void showWarning(const std::string& text) override;
    void showError(const std::string& text) override;
    bool confirmOkCancel(const std::string& text) override;
    // An empty text asks "Are you sure?".
    bool confirmYesNo(const std::string& text) override;
    YesNoCancel confirmYesNoCancel(const std::string& text) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

    std::optional<std::string> openFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> saveFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> selectFolderDialog(const std::string& title, const std::string& start) override;

    // An on/off state, not a count: the hourglass shows once however often busy is asked for,
    // and one "not busy" ends it.
    void setBusyCursor(bool busy) override;

    bool clipboardHasText() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;

private:
    std::optional<std::string> runFileDialog(const FileDialogOptions& options, bool save);

    QPointer<QWidget> mainWindow_;
    bool busy_ = false;
};

// For programs that a test drives as a process: when modal is a message box, presses its default
// button (when it has one) and gives its text; nothing for any other widget.
struct PressedBox {
    QString text;
    bool pressed = false;
};
std::optional<PressedBox> pressDefaultButton(QWidget& modal);

// Installs Qt services for the program's lifetime, centred on mainWindow (may be set later).
std::shared_ptr<QtUiServices> installQtUiServices(QWidget* mainWindow = nullptr);

}  // namespace velkor
