#include "import/ui/import_run.h"

#include <QProgressBar>

#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/import_job_progress.h"
#include "platform/velkor_application.h"
#include "platform/worker_thread.h"
#include "shell/ui/base_form.h"

namespace velkor {

ImportRun::ImportRun(TBaseForm& dialog, QProgressBar& bar, StepHandler onStep, RunningHandler onRunning)
    : QObject(&dialog),
      dialog_(dialog),
      bar_(bar),
      onStep_(std::move(onStep)),
      onRunning_(std::move(onRunning)),
      worker_(new WorkerThread(this)) {}

ImportRun::~ImportRun() {
    worker_->requestCancel();
    worker_->wait();
}

bool ImportRun::isRunning() const { return worker_->isRunning(); }

void ImportRun::cancelOrClose() {
    if (!isRunning()) {
        dialog_.setModalResult(TBaseForm::mrCancel);
        return;
    }
    closeWhenStopped_ = true;
    worker_->requestCancel();
}

void ImportRun::start(Build build, Adopt adopt) {
    if (isRunning()) return;
    warnings_ = {};
    built_.reset();
    closeWhenStopped_ = false;
    bar_.setValue(0);
    ui().setBusyCursor(true);
    onRunning_(true);
    worker_->start(
        [this, build = std::move(build)](WorkerThread::Job& job) {
            ImportJobProgress progress(job, onStep_);
            built_ = build(warnings_, progress, progress.token());
        },
        [this](int percentage) { showProgress(percentage); },
        [this, adopt = std::move(adopt)](std::exception_ptr error) { ended(error, adopt); });
}

void ImportRun::showProgress(int percentage) {
    if (percentage == bar_.value()) return;
    bar_.setVisible(true);
    bar_.setValue(percentage);
    if (onProgress_) onProgress_(percentage);
}

void ImportRun::ended(std::exception_ptr error, const Adopt& adopt) {
    ui().setBusyCursor(false);
    onRunning_(false);
    if (!jobSucceeded(error)) built_.reset();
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
