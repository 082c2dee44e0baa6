/*
 * Ties one window job to a dialog. start clears what the last run left, the job's work fills
 * built_ and warnings_, and ended either hands the project to the dialog or drops it.
 * closeWhenStopped_ carries a Cancel pressed during a run over to ended, which then closes the
 * dialog.
 */
#include "import/ui/import_run.h"

#include <QProgressBar>

#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "platform/window_job.h"
#include "forms/ui/base_form.h"

namespace velkor {

ImportRun::ImportRun(TBaseForm& dialog, QProgressBar& bar, StepHandler onStep, RunningHandler onRunning)
    : QObject(&dialog),
      dialog_(dialog),
      bar_(bar),
      onStep_(std::move(onStep)),
      onRunning_(std::move(onRunning)),
      job_(new WindowJob(dialog)) {
    job_->onStep = [this](const std::string& step) { onStep_(step); };
    job_->onFraction = [this](double fraction) { showProgress(static_cast<int>(fraction * 100)); };
    job_->onRunning = [this](bool running) { onRunning_(running); };
}

// The job goes first: its work writes the warnings and the project built here.
ImportRun::~ImportRun() { delete job_; }

bool ImportRun::isRunning() const { return job_->isRunning(); }

void ImportRun::cancelOrClose() {
    if (!isRunning()) {
        dialog_.setModalResult(TBaseForm::mrCancel);
        return;
    }
    closeWhenStopped_ = true;
    job_->stop();
}

void ImportRun::start(Build build, Adopt adopt) {
    // A second start is ignored, since the resets below would touch results that the running work
    // writes.
    if (isRunning()) return;
    warnings_ = {};
    built_.reset();
    closeWhenStopped_ = false;
    bar_.setValue(0);
    job_->start([this, build = std::move(build)](
                    ProgressSink& progress, const CancelToken& cancel) { built_ = build(warnings_, progress, cancel); },
                [this, adopt = std::move(adopt)](WindowJob::End end) { ended(end, adopt); });
}

// Fractions are cut to whole percentages, so 0.421 and 0.429 both give 42 and the second causes no
// redraw and no handler call.
void ImportRun::showProgress(int percentage) {
    if (percentage == bar_.value()) return;
    bar_.setVisible(true);
    bar_.setValue(percentage);
    if (onProgress_) onProgress_(percentage);
}

void ImportRun::ended(WindowJob::End end, const Adopt& adopt) {
    // A project is kept only from a completed job. If Cancel came too late to prevent completion,
    // the project is still adopted and the dialog closes with OK.
    if (end != WindowJob::End::Completed) built_.reset();
    if (built_) {
        warnings_.logTo(*built_);
        if (!warnings_.empty()) ui().showInfo(warnings_.summary());
        adopt(std::move(built_));
        dialog_.setModalResult(TBaseForm::mrOk);
    } else if (closeWhenStopped_) {
        dialog_.setModalResult(TBaseForm::mrCancel);
    }
}

}  // namespace velkor
