/*
 * Reads a SEG-2 file on a job's thread and shows its descriptor text in an information box. done()
 * starts the read or asks a running one to stop; the job then reports through a result callback
 * and an end callback, and these decide whether the dialog closes. stopRequested_ carries the
 * user's wish from done() to both callbacks.
 */
#include "import/ui/seg2_import_dialog.h"

#include <QProgressBar>
#include <utility>

#include "base/ui_services.h"
#include "platform/window_job.h"

namespace velkor {

TForm_ImportSG2::TForm_ImportSG2(TSettings& settings, QWidget* parent)
    : TSingleFileImportForm(settings,
                            {"VELKOR - import Seg-2 files", "Form_ImportSG2", "SG2 import", "Click to open a SG2 file"},
                            "seg2", parent) {
    job_ = new WindowJob(*this);
    job_->showOn(Progress1, nullptr, false);
}

// The job stops and its thread ends before the dialog's controls go.
TForm_ImportSG2::~TForm_ImportSG2() { delete job_; }

bool TForm_ImportSG2::isImporting() const { return job_->isRunning(); }

void TForm_ImportSG2::done(int modalResult) {
    if (isImporting()) {
        if (modalResult == mrOk) return;
        // Noted before the stop, so that the end callback can tell a stopped read from a failed
        // one.
        stopRequested_ = true;
        job_->stop();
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
    stopRequested_ = false;
    showImporting(true, inputFile);
    // The path is captured by value because the read goes on after startRead() has returned.
    job_->startWithResult([inputFile](ProgressSink& progress,
                                      const CancelToken& cancel) { return readSeg2File(inputFile, progress, cancel); },
                          [this, inputFile](Seg2File read) { readFinished(inputFile, std::move(read)); },
                          [this](WindowJob::End end) {
                              // A refused file was shown by the job; the dialog stays open for another choice.
                              if (end != WindowJob::End::Completed) showImporting(false);
                              // A stopped read closes the dialog, a failed one leaves it open.
                              // After a completed read readFinished() does the closing.
                              if (stopRequested_ && end != WindowJob::End::Completed) TBaseForm::done(mrCancel);
                          });
}

void TForm_ImportSG2::readFinished(const std::string& inputFile, Seg2File read) {
    showImporting(false);
    if (stopRequested_) {  // also when the stop came after the last trace was read
        TBaseForm::done(mrCancel);
        return;
    }
    ui().showInfo(inputFile + "\n\n" + seg2DescriptorText(read) +
                  "\n\nSEG-2 traces are not imported into a project yet.");
    // The base class is called directly, because this class's own done(mrOk) would ignore the call
    // or start another read.
    TBaseForm::done(mrOk);
}

}  // namespace velkor
