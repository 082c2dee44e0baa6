#pragma once
// The Qt back-end of ProgressSink: whatever thread reports, the deliveries run on the thread of
// a receiving QObject (a window) with a queued call, in the order they were made. They go to a
// progress bar (its range set to 0 .. 1000) and a status text, when given, and to callbacks.
// Deliveries still queued when the receiver is destroyed are dropped; each carries what it needs,
// so the sink itself may go first. Set the bar and the callbacks before the work starts.

#include <QPointer>
#include <functional>
#include <string>

#include "base/progress.h"

class QLabel;
class QObject;
class QProgressBar;

namespace velkor {

class QtProgress : public ProgressSink {
public:
    static constexpr int kBarSteps = 1000;

    explicit QtProgress(QObject* receiver);

    // Shown on the receiver's thread: the fraction on the bar, the stage's text in the label.
    void showOn(QProgressBar* bar, QLabel* status = nullptr);

    // Called on the receiver's thread.
    std::function<void(const std::string& text)> onText;
    std::function<void(double fraction)> onFractionChanged;
    std::function<void()> onFinished;

protected:
    void onStart(const std::string& text) override;
    void onFraction(double fraction) override;
    void onDone() override;

private:
    // Runs f on the receiver's thread: at once when called there, else queued.
    void deliver(std::function<void()> f);

    QPointer<QObject> receiver_;
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> status_;
};

}  // namespace velkor
