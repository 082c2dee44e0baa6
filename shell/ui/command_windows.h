#pragma once
// How the command handlers make the windows they use once, through the processing subsystem's
// factory (the start-up windows are the registry's, shell/ui/window_registry.h).

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "processing/ui/processing_windows.h"

namespace velkor {

// A window of that class made for one use; the caller owns it.
template <class Interface>
struct OneUseWindow {
    std::unique_ptr<QWidget> widget;
    Interface* window = nullptr;
    Interface* operator->() const { return window; }
};

// Makes the windows the commands create for one use, by class name.
using OneUseWindowFactory = std::function<std::unique_ptr<QWidget>(std::string_view className, QWidget* owner)>;
// The program's: the processing windows, and the auxiliary-data wizard of the imports.
OneUseWindowFactory programWindowFactory(TSettings& settings);

template <class Interface>
OneUseWindow<Interface> makeWindow(const OneUseWindowFactory& factory, std::string_view className, QWidget* owner) {
    OneUseWindow<Interface> made{factory(className, owner), nullptr};
    made.window = dynamic_cast<Interface*>(made.widget.get());
    if (!made.window) throw Error("The window " + std::string(className) + " cannot be made");
    return made;
}

}  // namespace velkor
