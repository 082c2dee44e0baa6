/*
 * Collects a list of Terratec files and one calibration file and runs them as a single import. OK
 * builds an ImportRequest from the controls and hands it to the ImportFrame, which calls back with
 * the step's text and with the start and end of the run. The buttons call their own handlers
 * instead of setting a modal result, and reject() shares the Cancel handler. The list box itself
 * holds the chosen paths; no second copy is kept.
 */
#include "import/ui/terratec_import_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "core/project/gsf_project.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/import_frame.h"
#include "platform/form_helpers.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Label1_ shows this text while no import runs: it is set at construction and put back when a run
// ends.
constexpr const char* kIdleStep = "Action";

}  // namespace

TForm_ImportTerratec::TForm_ImportTerratec(TSettings& settings, QWidget* parent)
    : TImportForm(settings, "Form_ImportTerratec", parent) {
    setWindowTitle("Import Terratec's GRS");
    // This has to come first: it creates frame_, which the next lines use, and the widgets the
    // callbacks write to.
    buildControls();
    frame_->picker->setFolder(this->settings().getNCFpath());
    frame_->makeRun([this](const std::string& step) { Label1_->setText(QString::fromStdString(step)); },
                    [this](bool running) { setImporting(running); });
}

TForm_ImportTerratec::~TForm_ImportTerratec() = default;

void TForm_ImportTerratec::buildControls() {
    Btn_SelectNDL_ = new QPushButton("Select files", this);
    Btn_SelectNDL_->setObjectName("Btn_SelectNDL");
    Btn_RemoveSelected_ = new QPushButton("Remove selected", this);
    Btn_RemoveSelected_->setObjectName("Btn_RemoveSelected");
    ListBox_Files_ = new QListWidget(this);
    ListBox_Files_->setObjectName("ListBox_Files");
    ListBox_Files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    frame_ = new ImportFrame(*this, "terratec");
    frame_->adoptCalibrationControls();
    FileListBox1_ = frame_->calibrationList;
    FileListBox1_->setToolTip("Uploaded calibration files");
    Memo1_ = frame_->calibrationInfo;
    Memo1_->setToolTip("Information about the detector file");
    Label1_ = new QLabel(kIdleStep, this);
    Label1_->setObjectName("Label1");
    frame_->adoptRunControls();
    Progress1_ = frame_->progress;
    Progress1_->reset();  // no percentage shown before the first run
    Btn_Ok_ = frame_->ok;
    Button2_ = frame_->cancel;

    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(Btn_SelectNDL_);
    fileButtons->addWidget(Btn_RemoveSelected_);
    fileButtons->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(fileButtons);
    left->addWidget(new QLabel("Terratec AGRS files", this));
    left->addWidget(ListBox_Files_, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Detector calibration files", this));
    right->addWidget(FileListBox1_, 1);
    right->addWidget(Memo1_, 1);
    auto* bottom = new QHBoxLayout;
    auto* step = new QVBoxLayout;
    step->addWidget(Label1_);
    step->addWidget(Progress1_);
    bottom->addLayout(step, 1);
    bottom->addWidget(Btn_Ok_);
    bottom->addWidget(Button2_);
    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // Row 1 spans both columns, so the step, bar and buttons run under the whole width.
    grid->addLayout(bottom, 1, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    resize(860, 480);

    connect(Btn_SelectNDL_, &QPushButton::clicked, this, [this] { Btn_SelectNDLClick(); });
    connect(Btn_RemoveSelected_, &QPushButton::clicked, this, [this] { Btn_RemoveSelectedClick(); });
    connect(Btn_Ok_, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
    connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// Repeats the constructor's call, so that a folder changed in the settings since then is used when
// the dialog shows.
void TForm_ImportTerratec::FormShow() { frame_->picker->setFolder(settings().getNCFpath()); }

// New files go to the end and are not compared with those present, so a path added twice is passed
// to the import twice.
void TForm_ImportTerratec::addFiles(const std::vector<std::string>& files) {
    for (const std::string& f : files) ListBox_Files_->addItem(QString::fromStdString(f));
}

std::vector<std::string> TForm_ImportTerratec::inputFiles() const {
    std::vector<std::string> files;
    for (int i = 0; i < ListBox_Files_->count(); ++i) files.push_back(ListBox_Files_->item(i)->text().toStdString());
    return files;
}

bool TForm_ImportTerratec::isImporting() const { return frame_->isRunning(); }

void TForm_ImportTerratec::Btn_SelectNDLClick() {
    addFiles(chooseFilesToOpen(this, "Select files", multiFileFilter(frame_->format().id)));
}

// Deleting a QListWidgetItem takes it out of its list. selectedItems() returns a separate list of
// pointers, so the deletions do not disturb the loop.
void TForm_ImportTerratec::Btn_RemoveSelectedClick() { qDeleteAll(ListBox_Files_->selectedItems()); }

void TForm_ImportTerratec::Btn_OkClick() {
    if (isImporting()) return;
    ImportRequest request;
    // The calibration is checked before the files, so when both are missing the message about the
    // files does not appear yet.
    request.calibrationFile = frame_->chosenCalibration();
    if (request.calibrationFile.empty()) return;
    request.inputFiles = inputFiles();
    if (request.inputFiles.empty()) {
        showInfo("Please select the Terratec files to import");
        return;
    }
    frame_->start(std::move(request));
}

// Also reached through reject(), which Qt calls for the Escape key, so Escape during a run acts
// like the Cancel button.
void TForm_ImportTerratec::Button2Click() { frame_->cancelOrClose(); }

// Button2_ stays enabled so that a run can be stopped. The file list is locked too, so what it
// shows remains what was started.
void TForm_ImportTerratec::setImporting(bool importing) {
    Btn_Ok_->setEnabled(!importing);
    Btn_SelectNDL_->setEnabled(!importing);
    Btn_RemoveSelected_->setEnabled(!importing);
    ListBox_Files_->setEnabled(!importing);
    FileListBox1_->setEnabled(!importing);
    if (!importing) Label1_->setText(kIdleStep);
}

}  // namespace velkor
