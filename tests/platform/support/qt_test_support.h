#pragma once
// Shared by the platform tests: one application object per process, a helper that answers the
// next modal dialog, and waiting on the event loop.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

namespace velkor::test {

// The process's VelkorApplication (point number format), made on first use.
QApplication& qtApp();

// The child widget of that class and object name; std::runtime_error naming it when there is none.
template <class W>
W& control(const QWidget& window, const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    if (!w) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

// Runs answer on the next modal widget that opens (from the event loop of its exec()). A widget
// still open closesWithinMs after the answer returned is closed, and the test fails.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget&)> answer, int closesWithinMs = 3000);
    bool answered() const { return answered_; }

private:
    std::function<void(QWidget&)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// What a message box showed before it was answered.
struct SeenBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    QPoint centre;
    int width = 0;
};

// Answers the next message box by pressing button, recording what it showed into seen.
ModalAnswerer answerMessageBox(QMessageBox::StandardButton button, SeenBox& seen);

// Processes events until done() holds or timeoutMs passes; returns done(). The default is long:
// a loaded two-core machine or an emulated build can take many seconds for what is quick here,
// and a wait that holds returns as soon as it does.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

}  // namespace velkor::test
