#pragma once
// A stand-in for a window of the program, for tests that script what the window answers. It has
// the class's instance name and caption, says that it is not available in its body, and a modal
// run tells the user so and ends with Cancel (2), so callers take the path of a user who gave up.

#include <QDialog>
#include <string>

#include "platform/modal_window.h"

namespace velkor {

class StandInWindow : public QDialog {
public:
    StandInWindow(const std::string& instanceName, const std::string& caption, QWidget* owner = nullptr);

    static constexpr int kCancel = 2;

    int showModal();
    // "<caption>: not available yet"
    std::string notAvailableText() const;

private:
    std::string caption_;
};

// A stand-in behind one of the interfaces its callers use; a test's stand-in gives every other
// operation of the interface.
template <class Interface>
class StandIn : public StandInWindow, public Interface {
public:
    using StandInWindow::StandInWindow;
    int showModal() override { return StandInWindow::showModal(); }
    QWidget* widget() override { return this; }
};

}  // namespace velkor
