#include "import/ui/sdf_import_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/error.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/sdf_import.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/calibration_info_dialog.h"
#include "import/ui/import_job_progress.h"
#include "platform/worker_thread.h"
#include "shell/settings.h"

namespace velkor {

int TForm_ImportSDF::calibrationEditing = 0;

TForm_ImportSDF::TForm_ImportSDF(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_ImportSDF", parent) {
    setWindowTitle("Import Norrik's SDF");
    buildControls();
    picker_ = new CalibrationFilePicker(*FileListBox1, *Memo1, this);
    worker_ = new WorkerThread(this);
}

TForm_ImportSDF::~TForm_ImportSDF() {
    worker_->requestCancel();
    worker_->wait();
}

void TForm_ImportSDF::buildControls() {
    Label1 = new QLabel("SDF File ");
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText("...");
    SpeedButton1->setToolTip("Click to open a SDF file");
    FilenameEdit1 = new QLineEdit("C:\\");
    FilenameEdit1->setObjectName("FilenameEdit1");
    Progress1 = new QProgressBar;
    Progress1->setObjectName("Progress1");
    Progress1->setRange(0, 100);
    Progress1->setValue(0);
    Progress1->setFormat("");
    FileListBox1 = new QListWidget;
    FileListBox1->setObjectName("FileListBox1");
    FileListBox1->setToolTip("Uploaded calibration files");
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setToolTip("Information about the calibration file");
    CB_Interpolate = new QCheckBox("Interpolate sparse nonzero values");
    CB_Interpolate->setObjectName("CB_Interpolate");
    CB_Interpolate->setChecked(true);
    CB_Interpolate->setToolTip("Zero values of data points will be interpolated if checked");
    Btn_Ok = new QPushButton("&Ok");
    Btn_Ok->setObjectName("Btn_Ok");
    Btn_Ok->setDefault(true);
    Button2 = new QPushButton("&Cancel");
    Button2->setObjectName("Button2");

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FilenameEdit1, 1);
    fileRow->addWidget(SpeedButton1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(FileListBox1, 1);
    lists->addWidget(Memo1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CB_Interpolate);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Ok);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fileRow);
    layout->addWidget(Progress1);
    layout->addWidget(new QLabel("Detector calibration files"));
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    resize(620, 420);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { FileListBox1DblClick(); });
    connect(Btn_Ok, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

void TForm_ImportSDF::FormShow() { picker_->setFolder(settings().getNCFpath()); }

void TForm_ImportSDF::setFileToImport(const std::string& fileName) {
    FilenameEdit1->setText(QString::fromStdString(fileName));
}

void TForm_ImportSDF::getSelectedFiles(std::string& sdfFile, std::string& calibrationFile) const {
    sdfFile = FilenameEdit1->text().toStdString();
    calibrationFile = picker_->selectedFile();
}

bool TForm_ImportSDF::isImporting() const { return worker_->isRunning(); }

void TForm_ImportSDF::SpeedButton1Click() { browseForInputFile(*FilenameEdit1, "Sync'd Data Files (*.sdf)|*.sdf"); }

void TForm_ImportSDF::FileListBox1DblClick() {
    const std::string file = picker_->selectedFile();
    if (calibrationEditing != 1 || file.empty()) return;
    try {
        TForm_CalibrationInfo info(settings(), this);
        info.setNCF(file);
        info.showModal();
    } catch (const Error& e) {
        ui().showError(e.what());
    }
}

void TForm_ImportSDF::done(int modalResult) {
    if (isImporting()) {
        if (modalResult != mrOk) worker_->requestCancel();
        return;
    }
    std::string sdfFile, calibrationFile;
    if (modalResult == mrOk && !_GSF) {
        if (choiceIsComplete(sdfFile, calibrationFile)) startImport(sdfFile, calibrationFile);
        return;
    }
    TBaseForm::done(modalResult);
}

bool TForm_ImportSDF::choiceIsComplete(std::string& sdfFile, std::string& calibrationFile) const {
    getSelectedFiles(sdfFile, calibrationFile);
    return importChoiceIsComplete(sdfFile, calibrationFile);
}

void TForm_ImportSDF::setImporting(bool importing) {
    FilenameEdit1->setVisible(!importing);
    SpeedButton1->setEnabled(!importing);
    FileListBox1->setEnabled(!importing);
    CB_Interpolate->setEnabled(!importing);
    Btn_Ok->setEnabled(!importing);
    ui().setBusyCursor(importing);
    if (!importing) Label1->setText("SDF File ");
}

void TForm_ImportSDF::startImport(const std::string& sdfFile, const std::string& calibrationFile) {
    const SdfImportOptions options{calibrationFile, CB_Interpolate->isChecked()};
    warnings_ = {};
    built_.reset();
    Progress1->setValue(0);
    setImporting(true);
    worker_->start(
        [this, sdfFile, options](WorkerThread::Job& job) {
            ImportJobProgress progress(job, [this](const std::string& step) {
                Label1->setText(QString::fromStdString(step));
                _Timeleft.reset();
            });
            built_ = importSDF(sdfFile, options, warnings_, progress, progress.token());
        },
        [this](int percentage) { showProgress(percentage); },
        [this](std::exception_ptr error) { importFinished(error); });
}

void TForm_ImportSDF::showProgress(int percentage) {
    if (percentage == Progress1->value()) return;
    Progress1->setValue(percentage);
    Progress1->setFormat(
        QString::fromStdString(_Timeleft.TimeLeftAsString(static_cast<float>(percentage)) + " seconds left"));
}

void TForm_ImportSDF::importFinished(std::exception_ptr error) {
    setImporting(false);
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Cancelled&) {
        built_.reset();
        TBaseForm::done(mrCancel);
        return;
    } catch (const std::exception& e) {
        built_.reset();
        ui().showError(e.what());
        return;
    }
    warnings_.logTo(*built_);
    if (!warnings_.empty()) ui().showInfo(warnings_.summary());
    _GSF = std::move(built_);
    TBaseForm::done(mrOk);
}

}  // namespace velkor
