/*
 * Carries progress reports from a working thread to widgets and callbacks. Each report becomes a
 * closure with its own copies of the guarded pointers, the callback and the value, and deliver
 * runs it at once or queues it to the receiver's event loop.
 */
#include "platform/qt_progress.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>
#include <cmath>

namespace velkor {

QtProgress::QtProgress(QObject* receiver) : receiver_(receiver) {}

void QtProgress::showOn(QProgressBar* bar, QLabel* status) {
    bar_ = bar;
    status_ = status;
    if (bar) bar->setRange(0, kBarSteps);
}

void QtProgress::deliver(std::function<void()> f) {
    QObject* receiver = receiver_.data();
    if (!receiver) return;
    if (QThread::currentThread() == receiver->thread()) f();
    else QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
}

void QtProgress::onStart(const std::string& text) {
    deliver([bar = bar_, status = status_, call = onText, text] {
        if (bar) bar->setValue(0);
        if (status) status->setText(QString::fromStdString(text));
        if (call) call(text);
    });
}

void QtProgress::onFraction(double fraction) {
    deliver([bar = bar_, call = onFractionChanged, fraction] {
        // Rounded rather than cut off: a fraction of 0.9996 gives 999.6 and so step 1000, where a
        // plain cast would show 999.
        if (bar) bar->setValue(static_cast<int>(std::lround(fraction * kBarSteps)));
        if (call) call(fraction);
    });
}

void QtProgress::onDone() {
    deliver([bar = bar_, call = onFinished] {
        if (bar) bar->setValue(kBarSteps);
        if (call) call();
    });
}

}  // namespace velkor
