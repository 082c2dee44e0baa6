#pragma once
// A window's long run on a worker thread: its progress on the window's bar, a stop button that
// cancels it at the next block of work, and the window's busy cursor while it runs. The run's
// end, completed or failed, is handed to the window's thread. A window holds it as a member and
// destroys it before the data the run works on.

#include <exception>
#include <functional>

#include "base/progress.h"

class QProgressBar;
class QPushButton;
class QWidget;

namespace velkor {

class WorkerThread;

class WindowRun {
public:
    using Work = std::function<void(ProgressSink& progress, const CancelToken& cancel)>;
    // Null when the work completed; else what it ended with (Cancelled when stopped).
    using Finished = std::function<void(std::exception_ptr error)>;

    // The bar and the stop button are shown only while a run goes on.
    WindowRun(QWidget& window, QProgressBar& bar, QPushButton& stop);
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    bool running() const;
    // False (nothing started) while a run goes on.
    bool start(Work work, Finished finished);
    void cancel();
    // Waits for the run's thread to end (tests, and the destructor).
    void wait();

private:
    QWidget& window_;
    QProgressBar& bar_;
    QPushButton& stop_;
    CancelToken token_;
    WorkerThread* worker_;
};

}  // namespace velkor
