#pragma once
// The import run of a dialog that builds a new project, as the dialog's window job: the builder
// runs on a worker thread, its step texts go to a handler on the dialog's thread, its fractions to
// the dialog's progress bar, and a stop request to the token it polls. The busy cursor is on and
// the dialog's controls are locked (the running handler) while it runs.
//
// At the end the warnings are written to the new project's log and shown in one box, the dialog
// takes the project and closes with OK. A failure is shown in the error box and the dialog stays
// open with its choices. Cancel stops a running import and closes the dialog with Cancel once the
// worker has stopped; while idle it closes the dialog at once.

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/progress.h"
#include "import/import_warnings.h"
#include "platform/window_job.h"

class QProgressBar;

namespace velkor {

class TBaseForm;
class TGSF;

class ImportRun : public QObject {
public:
    using Build = std::function<std::unique_ptr<TGSF>(ImportWarnings&, ProgressSink&, const CancelToken&)>;
    using StepHandler = std::function<void(const std::string& step)>;
    using Adopt = std::function<void(std::unique_ptr<TGSF> project)>;
    using RunningHandler = std::function<void(bool running)>;
    using ProgressHandler = std::function<void(int percentage)>;

    ImportRun(TBaseForm& dialog, QProgressBar& bar, StepHandler onStep, RunningHandler onRunning);
    // Stops a running import and waits for its thread.
    ~ImportRun() override;

    // Runs after the bar has taken a new percentage (for a dialog that also shows the time left).
    void setProgressHandler(ProgressHandler onProgress) { onProgress_ = std::move(onProgress); }

    void start(Build build, Adopt adopt);
    bool isRunning() const;
    // The dialog's Cancel: stops the import, or closes the idle dialog.
    void cancelOrClose();

private:
    void showProgress(int percentage);
    void ended(WindowJob::End end, const Adopt& adopt);

    TBaseForm& dialog_;
    QProgressBar& bar_;
    StepHandler onStep_;
    RunningHandler onRunning_;
    ProgressHandler onProgress_;
    bool closeWhenStopped_ = false;
    ImportWarnings warnings_;
    std::unique_ptr<TGSF> built_;  // written by the worker, taken when it has finished
    WindowJob* job_;
};

}  // namespace velkor
