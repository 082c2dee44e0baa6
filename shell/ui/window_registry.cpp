#include "shell/ui/window_registry.h"

#include <algorithm>

#include "base/error.h"
#include "import/ui/import_windows.h"
#include "processing/ui/processing_windows.h"
#include "shell/startup_windows.h"
#include "shell/ui/shell_windows.h"

namespace velkor {

WindowRegistry::~WindowRegistry() {
    // Latest first, as the windows were made.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (entry->owned && entry->window) delete entry->window.data();
}

void WindowRegistry::add(std::string_view className, QWidget* window, bool owned) {
    const std::string name = instanceName(className);
    if (this->window(name)) throw Error("The window " + std::string(className) + " exists already");
    window->setObjectName(QString::fromStdString(name));
    entries_.push_back({name, window, owned});
    creationLog_.emplace_back(className);
}

void WindowRegistry::addExisting(std::string_view className, QWidget& window) { add(className, &window, false); }

void WindowRegistry::createStartupWindows(const Factory& factory) {
    for (std::size_t i = 1; i < kStartupWindowClasses.size(); ++i) {
        const std::string_view className = kStartupWindowClasses[i];
        std::unique_ptr<QWidget> made = factory(className);
        if (!made) throw Error("No window of the class " + std::string(className));
        add(className, made.get(), true);
        made.release();
    }
}

QWidget* WindowRegistry::window(std::string_view instanceName) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.instanceName == instanceName; });
    return found == entries_.end() ? nullptr : found->window.data();
}

std::vector<QWidget*> WindowRegistry::windows() const {
    std::vector<QWidget*> alive;
    for (const Entry& e : entries_)
        if (e.window) alive.push_back(e.window.data());
    return alive;
}

std::unique_ptr<QWidget> createStartupWindow(std::string_view className, TSettings& settings) {
    if (auto window = createShellWindow(className, settings)) return window;
    if (auto window = createImportWindow(className, settings, nullptr)) return window;
    return createProcessingWindow(className, settings, nullptr);
}

}  // namespace velkor
