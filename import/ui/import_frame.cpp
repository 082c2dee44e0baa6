/*
 * Holds what the project-building import dialogs have in common: the controls, the optional
 * calibration picker and the run of one format's builder. The format is looked up once by its id
 * at construction. A dialog then calls makeRun once and start with its request; the finished
 * project goes back into the dialog through adopt. The frame is a child of the dialog and keeps a
 * reference to it.
 */
#include "import/ui/import_frame.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "base/error.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/import_dialog.h"
#include "platform/qt_ui_services.h"

namespace velkor {

ImportFrame::ImportFrame(TImportForm& dialog, std::string_view formatId, Parts parts)
    : QObject(&dialog), dialog_(dialog), format_(importFormat(formatId)) {
    // Made without a parent: the dialog's layout adopts them in its own order, which is then the
    // order of the focus chain.
    if (parts == Parts::CalibrationAndRun) {
        calibrationList = new QListWidget;
        calibrationList->setObjectName("FileListBox1");
        calibrationInfo = new QPlainTextEdit;
        calibrationInfo->setObjectName("Memo1");
        // The picker works on the two widgets by reference, so they are made first; the frame is
        // its parent.
        picker = new CalibrationFilePicker(*calibrationList, *calibrationInfo, this);
    }
    progress = new QProgressBar;
    progress->setObjectName("Progress1");
    progress->setRange(0, 100);
    progress->setValue(0);
    ok = new QPushButton("&Ok");
    ok->setObjectName("Btn_Ok");
    ok->setDefault(true);
    cancel = new QPushButton("&Cancel");
    cancel->setObjectName("Button2");
}

void ImportFrame::adoptCalibrationControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{calibrationList, calibrationInfo})
        if (w) w->setParent(&dialog_);
}

void ImportFrame::adoptRunControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{progress, ok, cancel}) w->setParent(&dialog_);
}

std::string ImportFrame::chosenCalibration() const {
    if (!picker) return {};
    std::string file = picker->selectedFile();
    if (file.empty()) ui().showInfo("Please select a detector calibration file");
    return file;
}

ImportRun& ImportFrame::makeRun(ImportRun::StepHandler onStep, ImportRun::RunningHandler onRunning) {
    // A second call throws instead of replacing the run that start and cancelOrClose already use.
    if (run_) throw Error("The import's run is made once");
    run_ = new ImportRun(dialog_, *progress, std::move(onStep), std::move(onRunning));
    return *run_;
}

void ImportFrame::start(ImportRequest request) {
    if (!run_) throw Error("The import has no run");
    // The builder is copied and the request moved into the callable, so neither depends on the
    // caller's variables after start returns.
    run_->start([build = format_.build, request = std::move(request)](
                    ImportWarnings& warnings, ProgressSink& sink,
                    const CancelToken& token) { return build(request, warnings, sink, token); },
                [this](std::unique_ptr<TGSF> project) { dialog_.adopt(std::move(project)); });
}

// Also false before makeRun has been called.
bool ImportFrame::isRunning() const { return run_ && run_->isRunning(); }

void ImportFrame::cancelOrClose() {
    if (run_) run_->cancelOrClose();
    else dialog_.setModalResult(TBaseForm::mrCancel);
}

std::string multiFileFilter(std::string_view formatId) {
    // Qt's file dialogs expect several filters in one string, separated by ";;".
    return qtFileFilters(importFileFilter(formatId)).join(";;").toStdString();
}

}  // namespace velkor
