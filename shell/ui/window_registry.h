#pragma once
// The program's start-up windows: the typed set (shell/ui/startup_window_set.h), built once at
// program start in the fixed order (shell/startup_windows.h), each window under its instance
// name. The registry frees the windows it made, latest first (a window docked into another one
// goes with it).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/ui/startup_window_set.h"

namespace velkor {

class TSettings;

class WindowRegistry {
public:
    WindowRegistry() = default;
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // Takes the main window (made before, not owned) and creates every other start-up window in
    // order, with the program's settings. Raises velkor::Error when they exist already or when
    // a maker makes none.
    void createStartupWindows(TForm_Main& main, TSettings& settings, const StartupWindowMakers& makers = {});

    // The set; every window in it exists from the end of createStartupWindows on.
    const StartupWindows& windows() const { return windows_; }
    // The instance names in the order the windows were registered, the main window first.
    const std::vector<std::string>& creationLog() const { return creationLog_; }
    // Every registered window that still exists, in creation order.
    std::vector<QWidget*> widgets() const;

private:
    template <class Type, class Class>
    void create(Type*& slot, const std::function<std::unique_ptr<Type>()>& maker, const char* name,
                TSettings& settings);
    void add(QWidget& widget, const char* name, bool owned);

    StartupWindows windows_;
    std::vector<QPointer<QWidget>> widgets_;
    std::vector<QPointer<QWidget>> owned_;
    std::vector<std::string> creationLog_;
};

}  // namespace velkor
