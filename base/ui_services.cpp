/*
 * Holds one set of user-interface services for the whole process, together with the id of the
 * thread that may use it, both guarded by one mutex. Code reaches the services through ui(), which
 * checks the calling thread, while installUiServices swaps the set and makes its caller the owner.
 * The scripted services log messages and take answers from queues under a mutex of their own.
 * ScopedScriptedUi puts a fresh scripted set in place and later the former one back.
 */
#include "base/ui_services.h"

#include <thread>

#include "base/error.h"

namespace velkor {
namespace {

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<UiServices>& installed() {
    static std::shared_ptr<UiServices> services = std::make_shared<ScriptedUiServices>();
    return services;
}

// The thread that installed the services; the services in place from the start belong to the
// first thread that uses them.
std::thread::id& owner() {
    // A default id stands for no thread, which ui() reads as not yet claimed.
    static std::thread::id id;
    return id;
}

}  // namespace

UiServices& ui() {
    std::lock_guard lock(installMutex());
    const auto self = std::this_thread::get_id();
    if (owner() == std::thread::id()) owner() = self;
    if (owner() != self)
        throw Error(
            "Internal error: a worker thread asked for the user interface; only the thread that "
            "installed it may show messages or ask questions.");
    // The lock ends here, so the reference holds only while some shared_ptr keeps these services
    // alive; a later install drops the one held here.
    return *installed();
}

std::shared_ptr<UiServices> installUiServices(std::shared_ptr<UiServices> services) {
    std::lock_guard lock(installMutex());
    auto previous = installed();
    // A null pointer puts in fresh scripted services, so ui() has something to dereference.
    installed() = services ? std::move(services) : std::make_shared<ScriptedUiServices>();
    owner() = std::this_thread::get_id();
    return previous;
}

void ScriptedUiServices::showInfo(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"info", text});
}

void ScriptedUiServices::showWarning(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"warning", text});
}

void ScriptedUiServices::showError(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"error", text});
}

// Takes no lock itself: the confirm methods call it while holding mutex_, and locking that again
// on the same thread would be undefined.
bool ScriptedUiServices::nextAnswer() {
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedUiServices::confirmOkCancel(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"okcancel", text});
    return nextAnswer();
}

bool ScriptedUiServices::confirmYesNo(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"yesno", text});
    return nextAnswer();
}

YesNoCancel ScriptedUiServices::confirmYesNoCancel(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages.push_back({"yesnocancel", text});
    if (choices.empty()) return YesNoCancel::Yes;
    const YesNoCancel c = choices.front();
    choices.pop_front();
    return c;
}

bool ScriptedUiServices::inputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    std::lock_guard lock(mutex_);
    messages.push_back({"input", caption + "\n" + prompt});
    if (inputs.empty()) return true;
    auto next = inputs.front();
    inputs.pop_front();
    if (!next) return false;
    value = *next;
    return true;
}

// Shared by the three dialogs, which therefore draw from one queue in call order. Unlike the
// questions it records no message, and it locks mutex_ itself, so its caller must not hold it
// already.
std::optional<std::string> ScriptedUiServices::nextFile() {
    std::lock_guard lock(mutex_);
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedUiServices::openFileDialog(const FileDialogOptions&) { return nextFile(); }
std::optional<std::string> ScriptedUiServices::saveFileDialog(const FileDialogOptions&) { return nextFile(); }
std::optional<std::string> ScriptedUiServices::selectFolderDialog(const std::string&, const std::string&) {
    return nextFile();
}

void ScriptedUiServices::setBusyCursor(bool busy) {
    std::lock_guard lock(mutex_);
    busyDepth += busy ? 1 : -1;
}

bool ScriptedUiServices::clipboardHasText() {
    std::lock_guard lock(mutex_);
    return clipboard.has_value();
}

std::string ScriptedUiServices::clipboardText() {
    std::lock_guard lock(mutex_);
    return clipboard.value_or(std::string());
}

void ScriptedUiServices::setClipboardText(const std::string& text) {
    std::lock_guard lock(mutex_);
    clipboard = text;
}

std::vector<std::string> ScriptedUiServices::texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

// scripted_ is declared before previous_ and so is built first, which the install in the second
// initializer relies on.
ScopedScriptedUi::ScopedScriptedUi()
    : scripted_(std::make_shared<ScriptedUiServices>()), previous_(installUiServices(scripted_)) {}

// Restoring goes through the same install, so the thread that destroys the object becomes the
// owner.
ScopedScriptedUi::~ScopedScriptedUi() { installUiServices(previous_); }

}  // namespace velkor
