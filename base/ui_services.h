#pragma once
// The seam between the headless core and whatever shows messages to the user. The program
// installs a Qt implementation at start; tests install a ScriptedUiServices; without either,
// a ScriptedUiServices with no queued answers is in place (every question answered "yes"), for
// the first thread that uses it.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// The answer to a question with the buttons Yes, No and Cancel.
enum class YesNoCancel { Yes, No, Cancel };

struct FileDialogOptions {
    std::string title;
    std::string filter;  // "Gammaray Survey File (*.gsf)|*.gsf" style, pairs separated by '|'
    std::string initialDir;
    std::string fileName;
    std::string defaultExt;
};

class UiServices {
public:
    virtual ~UiServices() = default;

    virtual void showInfo(const std::string& text) = 0;
    // A refusal or a notice of something passed over that the user should look at: the warning
    // icon, one OK button.
    virtual void showWarning(const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
    virtual bool confirmOkCancel(const std::string& text) = 0;
    virtual bool confirmYesNo(const std::string& text) = 0;
    virtual YesNoCancel confirmYesNoCancel(const std::string& text) = 0;
    // Returns false on Cancel; value then stays as it was.
    virtual bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;

    virtual std::optional<std::string> openFileDialog(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> saveFileDialog(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> selectFolderDialog(const std::string& title, const std::string& start) = 0;

    virtual void setBusyCursor(bool busy) = 0;

    virtual bool clipboardHasText() = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
};

// The installed services, for the thread that installed them (the user-interface thread). A call
// from any other thread raises velkor::Error: a worker never asks the user anything; its caller
// passes the answer, or a callback it serves on its own thread.
UiServices& ui();
// Installs services for the calling thread and returns the previous ones (tests put them back
// when done).
std::shared_ptr<UiServices> installUiServices(std::shared_ptr<UiServices> services);

// Headless services: every text shown is recorded, answers come from queues (default when a
// queue is empty: OK / Yes / the value unchanged / no file chosen), the clipboard is a string.
class ScriptedUiServices : public UiServices {
public:
    struct Message {
        std::string kind;  // "info", "warning", "error", "okcancel", "yesno", "yesnocancel", "input"
        std::string text;
    };

    std::vector<Message> messages;
    std::deque<bool> answers;                       // confirmOkCancel / confirmYesNo
    std::deque<YesNoCancel> choices;                // confirmYesNoCancel
    std::deque<std::optional<std::string>> inputs;  // inputQuery: nullopt = Cancel
    std::deque<std::optional<std::string>> files;   // open / save / folder dialogs
    std::optional<std::string> clipboard;
    int busyDepth = 0;

    void showInfo(const std::string& text) override;
    void showWarning(const std::string& text) override;
    void showError(const std::string& text) override;
    bool confirmOkCancel(const std::string& text) override;
    bool confirmYesNo(const std::string& text) override;
    YesNoCancel confirmYesNoCancel(const std::string& text) override;
    bool inputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::optional<std::string> openFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> saveFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> selectFolderDialog(const std::string& title, const std::string& start) override;
    void setBusyCursor(bool busy) override;
    bool clipboardHasText() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;

    // The texts of the recorded messages of one kind, in order.
    std::vector<std::string> texts(const std::string& kind) const;

private:
    std::optional<std::string> nextFile();
    bool nextAnswer();
    std::mutex mutex_;
};

// Installs a fresh ScriptedUiServices for the lifetime of the object (tests).
class ScopedScriptedUi {
public:
    ScopedScriptedUi();
    ~ScopedScriptedUi();
    ScopedScriptedUi(const ScopedScriptedUi&) = delete;
    ScopedScriptedUi& operator=(const ScopedScriptedUi&) = delete;
    ScriptedUiServices& operator*() { return *scripted_; }
    ScriptedUiServices* operator->() { return scripted_.get(); }

private:
    std::shared_ptr<ScriptedUiServices> scripted_;
    std::shared_ptr<UiServices> previous_;
};

}  // namespace velkor
