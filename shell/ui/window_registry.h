#pragma once
// The program's start-up windows: each created once, in the fixed order, through one factory,
// and kept under its instance name for the windows that call it. The registry records the order
// of creation and frees the windows it made (a window docked into another one goes with it).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class WindowRegistry {
public:
    // Makes the window of a class; nullptr for a class it does not know.
    using Factory = std::function<std::unique_ptr<QWidget>(std::string_view className)>;

    WindowRegistry() = default;
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // Registers a window made elsewhere (the main window), not owned.
    void addExisting(std::string_view className, QWidget& window);
    // Creates every start-up window after the first (the main window, added before) in order.
    // Raises velkor::Error naming a class the factory does not make or a class made twice.
    void createStartupWindows(const Factory& factory);

    // The window of that instance name ("Form_SpectrumViewer"), or nullptr.
    QWidget* window(std::string_view instanceName) const;
    template <class T>
    T* find(std::string_view instanceName) const {
        return dynamic_cast<T*>(window(instanceName));
    }
    // The class names in the order they were created.
    const std::vector<std::string>& creationLog() const { return creationLog_; }
    // Every registered window that still exists, in creation order.
    std::vector<QWidget*> windows() const;

private:
    struct Entry {
        std::string instanceName;
        QPointer<QWidget> window;
        bool owned;
    };
    void add(std::string_view className, QWidget* window, bool owned);

    std::vector<Entry> entries_;
    std::vector<std::string> creationLog_;
};

class TSettings;

// The factory of the program's start-up windows: the shell's own, then those of the import and
// of the processing subsystems; the windows keep their settings through the service.
std::unique_ptr<QWidget> createStartupWindow(std::string_view className, TSettings& settings);

}  // namespace velkor
