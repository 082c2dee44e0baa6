#include "platform/support/qt_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/velkor_application.h"

namespace velkor::test {

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "platform_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets of a failed test may outlive the last test.
    static auto* app = new VelkorApplication(argc, argv);
    return *app;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget&)> answer, int closesWithinMs) : answer_(std::move(answer)) {
    qtApp();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, closesWithinMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer_.stop();
        answered_ = true;
        QPointer<QWidget> answeredWidget(modal);
        answer_(*modal);
        // A dialog the answer failed to close would hang the test; close it so the test fails.
        QTimer::singleShot(closesWithinMs, [answeredWidget] {
            if (answeredWidget && answeredWidget->isVisible()) {
                ADD_FAILURE() << "the answered dialog stayed open";
                answeredWidget->close();
                if (auto* dialog = qobject_cast<QDialog*>(answeredWidget.data())) dialog->reject();
            }
        });
    });
    timer_.start();
}

// Returned by value: the timer's connection captures the object's address, so the answerer is
// made in place by guaranteed copy elision and must not be moved afterwards.
ModalAnswerer answerMessageBox(QMessageBox::StandardButton button, SeenBox& seen) {
    return ModalAnswerer([button, &seen](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        if (!box) {
            w.close();
            return;
        }
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.parent = box->parentWidget();
        seen.centre = box->frameGeometry().center();
        seen.width = box->width();
        if (QAbstractButton* b = box->button(button)) b->click();
        else box->reject();
    });
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

}  // namespace velkor::test
