#include "import/ui/seg2_import_dialog.h"

#include <QProgressBar>
#include <utility>

#include "base/ui_services.h"
#include "import/ui/import_job_progress.h"
#include "platform/worker_thread.h"

namespace velkor {

TForm_ImportSG2::TForm_ImportSG2(TSettings& settings, QWidget* parent)
    : TSingleFileImportForm(settings,
                            {"VELKOR - import Seg-2 files", "Form_ImportSG2", "SG2 import", "Click to open a SG2 file",
                             "Seg-2 files (*.sg2)|*.SG2"},
                            parent) {
    worker_ = new WorkerThread(this);
}

TForm_ImportSG2::~TForm_ImportSG2() {
    worker_->requestCancel();
    worker_->wait();
}

bool TForm_ImportSG2::isImporting() const { return worker_->isRunning(); }

void TForm_ImportSG2::done(int modalResult) {
    if (isImporting()) {
        if (modalResult == mrOk) return;
        stopRequested_ = true;
        worker_->requestCancel();
        return;
    }
    std::string inputFile, calibrationFile;
    if (modalResult == mrCancel) {
        TBaseForm::done(modalResult);
    } else if (choiceIsComplete(inputFile, calibrationFile)) {
        startRead(inputFile);
    }
}

void TForm_ImportSG2::startRead(const std::string& inputFile) {
    read_ = {};
    stopRequested_ = false;
    Progress1->setValue(0);
    showImporting(true, inputFile);
    ui().setBusyCursor(true);
    worker_->start(
        [this, inputFile](WorkerThread::Job& job) {
            ImportJobProgress progress(job, [](const std::string&) {});
            read_ = readSeg2File(inputFile, progress, progress.token());
        },
        [this](int percentage) { Progress1->setValue(percentage); },
        [this, inputFile](std::exception_ptr error) { readFinished(inputFile, error); });
}

void TForm_ImportSG2::readFinished(const std::string& inputFile, std::exception_ptr error) {
    ui().setBusyCursor(false);
    showImporting(false);
    const Seg2File read = std::exchange(read_, {});
    if (stopRequested_) {  // also when the stop came after the last trace was read
        TBaseForm::done(mrCancel);
        return;
    }
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            ui().showError(e.what());
        }
        return;
    }
    ui().showInfo(inputFile + "\n\n" + seg2DescriptorText(read) +
                  "\n\nSEG-2 traces are not imported into a project yet.");
    TBaseForm::done(mrOk);
}

}  // namespace velkor
