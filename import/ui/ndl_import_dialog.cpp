/*
 * Drives an NDL import as a chain of background jobs whose end callbacks decide what follows.
 * Btn_OkClick checks the input and picks the chain: one job for version 1, or a job, the layout
 * choice and a second job for version 2. The jobs hand their results over through state_, built_
 * and warnings_, which the end callbacks read. A run that is stopped or fails is cleaned up in
 * runEnded and one that yields a project in finishRun, and both leave the dialog idle. Cancel
 * works through _break, which is tested between the steps.
 */
#include "import/ui/ndl_import_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string_view>

#include "base/dialogs.h"
#include "base/environment.h"
#include "base/file_io.h"
#include "base/step_progress.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/import_frame.h"
#include "import/ndl_v1_build.h"
#include "import/ndl_v2_build.h"
#include "import/ui/ndl_layout_dialog.h"
#include "platform/form_helpers.h"
#include "platform/path_edit.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "forms/settings.h"

namespace velkor {
namespace {

constexpr const char* kCaption = "Import Norrik's NDL - version II";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TForm_ImportNDL2::TForm_ImportNDL2(TSettings& settings, QWidget* parent)
    : TImportForm(settings, "Form_ImportNDL2", parent) {
    setWindowTitle(kCaption);
    buildControls();
    job_ = new WindowJob(*this);
    job_->onStep = [this](const std::string& step) { label2_->setText(qs(step)); };
    // The fraction becomes a whole percentage by truncation, so 0.429 gives 42. The empty note
    // leaves the step text set by onStep in place.
    job_->onFraction = [this](double fraction) { showProgress(static_cast<int>(fraction * 100), {}); };
    // FormCreate
    const std::string folder = this->settings().getNCFpath();
    // This needs the controls, so it follows buildControls. The stored folder is shown directly
    // and not through Diredit_NCFDialogClose, which would write the setting back.
    diredit_->setText(qs(folder));
    showCalibrationFolder(folder);
}

// A destructor's body runs before the members are destroyed, so the job goes while state_,
// warnings_ and built_, which its work uses, still exist.
TForm_ImportNDL2::~TForm_ImportNDL2() { delete job_; }

void TForm_ImportNDL2::buildControls() {
    selectNdl_ = new QPushButton("Select NDL Files", this);
    openFolder_ = new QPushButton("Select NDL Folder", this);
    removeSelected_ = new QPushButton("Remove selected", this);
    listBoxFiles_ = new QListWidget(this);
    listBoxFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listBoxFiles_->setMinimumWidth(360);
    labelSerial_ = new QLabel(this);
    labelSerial_->hide();
    auto* ncfLabel = new QLabel("NCF file storage location", this);
    diredit_ = new PathEdit(PathEdit::Kind::Folder, this);
    diredit_->setDialogTitle("Select Directory");
    diredit_->setOnDialogClosed([this](const QString& path, bool accepted) { Diredit_NCFDialogClose(path, accepted); });
    // The calibration files with the information of the one clicked, the progress bar, "&Ok" and
    // "&Cancel" are the import frame's; the two runs around the layout step are the dialog's own.
    frame_ = new ImportFrame(*this, "ndl2");
    // The list, memo, progress bar and buttons kept below are pointers to the frame's own widgets,
    // not second copies, so a change made through either side shows in the same control.
    frame_->adoptCalibrationControls();
    fileListBox_ = frame_->calibrationList;
    memo_ = frame_->calibrationInfo;
    memo_->setEnabled(false);
    label2_ = new QLabel(this);
    frame_->adoptRunControls();
    progress_ = frame_->progress;
    ok_ = frame_->ok;
    cancel_ = frame_->cancel;
    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selectNdl_);
    buttons->addWidget(openFolder_);
    buttons->addWidget(removeSelected_);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addWidget(listBoxFiles_, 1);
    left->addWidget(labelSerial_);
    auto* right = new QVBoxLayout;
    right->addWidget(ncfLabel);
    right->addWidget(diredit_);
    right->addWidget(fileListBox_, 1);
    right->addWidget(memo_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(image);
    auto* step = new QVBoxLayout;
    step->addWidget(label2_);
    step->addWidget(progress_);
    bottom->addLayout(step, 1);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel_);
    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->addLayout(bottom, 1, 0, 1, 2);
    // The stretch factors share the width about 3 to 2 between the input files and the calibration
    // side; the bottom row spans both columns.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);

    connect(selectNdl_, &QPushButton::clicked, this, [this] { Btn_SelectNDLClick(); });
    connect(openFolder_, &QPushButton::clicked, this, [this] { Btn_OpenFolderClick(); });
    connect(removeSelected_, &QPushButton::clicked, this, [this] { Btn_RemoveSelectedClick(); });
    connect(listBoxFiles_, &QListWidget::itemDoubleClicked, this, [this] { ListBox_FilesDblClick(); });
    connect(ok_, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
    resize(900, 520);
}

// ---------------------------------------------------------------- the file lists

void TForm_ImportNDL2::addFiles(const TStringList& files) {
    for (const std::string& f : files) listBoxFiles_->addItem(qs(f));
}

TStringList TForm_ImportNDL2::inputFiles() const {
    TStringList files;
    // The list widget is the only store of the input paths, so the item text must remain the full
    // path and nothing else.
    for (int i = 0; i < listBoxFiles_->count(); ++i) files.push_back(listBoxFiles_->item(i)->text().toStdString());
    return files;
}

void TForm_ImportNDL2::Btn_SelectNDLClick() {
    for (const std::string& f : chooseFilesToOpen(this, "Select NDL Files", multiFileFilter("ndl2")))
        if (fileExists(f)) listBoxFiles_->addItem(qs(f));
}

void TForm_ImportNDL2::Btn_OpenFolderClick() {
    const auto folder = ui().selectFolderDialog("Select NDL Folder", "");
    if (!folder) return;
    // The search fills a separate list first, and addFiles then appends it, so files already
    // listed stay.
    TStringList found;
    findFilesRecursive(found, *folder, "*.ndl");
    addFiles(found);
}

// Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a separate list
// of pointers, so the deletions do not disturb the iteration.
void TForm_ImportNDL2::Btn_RemoveSelectedClick() { qDeleteAll(listBoxFiles_->selectedItems()); }

void TForm_ImportNDL2::ListBox_FilesDblClick() {
    const QListWidgetItem* item = listBoxFiles_->currentItem();
    // With extended selection the current item can be unselected, for example after a Ctrl-click,
    // so both are tested.
    if (!item || !item->isSelected()) return;
    const std::string file = item->text().toStdString();
    // Hiding the label keeps the serial number of an earlier file from standing beside one that no
    // longer exists.
    if (!fileExists(file)) {
        labelSerial_->hide();
        return;
    }
    labelSerial_->setText(qs("Spectrometer ID: " + std::to_string(_ndlTools.getSerialNumber(file))));
    labelSerial_->show();
}

void TForm_ImportNDL2::Diredit_NCFDialogClose(const QString& folder, bool accepted) {
    if (!accepted) return;
    // The folder is stored as soon as it is accepted, whether or not an import follows, and the
    // next dialog opens with it.
    settings().setNCFpath(folder.toStdString());
    showCalibrationFolder(folder.toStdString());
}

void TForm_ImportNDL2::showCalibrationFolder(const std::string& folder) { frame_->picker->setFolder(folder); }

std::string TForm_ImportNDL2::selectedCalibration() const { return frame_->picker->selectedFile(); }

void TForm_ImportNDL2::FileListBox1Click() {
    if (const QListWidgetItem* item = fileListBox_->currentItem(); item && item->isSelected())
        frame_->picker->select(item->text().toStdString());
}

// ---------------------------------------------------------------- the run

bool TForm_ImportNDL2::isRunning() const { return job_->isRunning() || (state_ && state_->version2); }

// Cancel is left alone here because it must work in both states: it stops a run or closes the idle
// dialog. Going idle also clears the bar and the step text, while starting leaves them to the
// job's callbacks.
void TForm_ImportNDL2::setRunning(bool running) {
    diredit_->setVisible(!running);
    ok_->setEnabled(!running);
    if (!running) {
        progress_->setValue(0);
        label2_->clear();
    }
}

void TForm_ImportNDL2::showProgress(int percentage, const std::string& Note) {
    // Fractions such as 0.421 and 0.429 both arrive as 42, and the second one then changes
    // nothing. A note is shown even when the percentage is the same.
    if (percentage == progress_->value() && Note.empty()) return;
    progress_->setVisible(true);
    progress_->setValue(percentage);
    if (!Note.empty()) label2_->setText(qs(Note));
}

void TForm_ImportNDL2::Btn_OkClick() {
    _break = false;
    // During the layout step of a version-2 import no job is running, but the prepared data in
    // state_ still counts as a run, so a second one cannot start.
    if (isRunning()) return;
    const TStringList files = inputFiles();
    if (files.empty()) {
        showInfo("No input files given");
        return;
    }
    const std::string calibration = selectedCalibration();
    if (calibration.empty()) {
        showInfo("Please select a calibration file first");
        return;
    }
    // Empty files are skipped with a warning; the run's warnings start with them.
    warnings_ = {};
    // The check returns one version for the whole list, or -1 for a mixture. Its callback collects
    // the warnings so that they appear together at the end of the run.
    const int version =
        TNDL_ToolsV2::check_NDLversions(files, [this](const std::string& text) { warnings_.add(text); });
    if (version == -1) {
        showInfo("Error in input files. You cannot mix version 1 and version 2 NDL files");
        return;
    }
    // Each run gets a fresh state. It is shared because the build request holds it too, and what
    // the build records there can be read after the job.
    state_ = std::make_shared<NdlImportPreparation>();
    state_->version = version;
    if (version == 1) {
        startVersion1(files, calibration);
        return;
    }
    // Nothing has been started at this point, since setRunning is called in the two start methods,
    // so returning leaves the dialog ready for another choice.
    if (version != 2) {
        showInfo("NDL files of unknown format in your dataset - version found: " + std::to_string(version));
        return;
    }
    startVersion2(files, calibration);
}

void TForm_ImportNDL2::startVersion2(const TStringList& files, const std::string& calibration) {
    setRunning(true);
    // The lists are captured by value because the callbacks can run after this method has
    // returned, and because the user's list may change in the meantime.
    job_->start(
        [this, files](ProgressSink& progress, const CancelToken& cancel) {
            NdlV2BuildOptions o;
            // The work runs off the window's thread, where no message box may open, so the texts
            // are kept and shown by the end callback.
            o.inform = [this](const std::string& text) { state_->informed.push_back(text); };
            state_->version2 = prepareVersion2(files, o, warnings_, progress, cancel);
        },
        [this, files, calibration](WindowJob::End end) {
            // This test comes first because runEnded clears state_ when it returns false, and the
            // lines below read from it.
            if (!runEnded(end == WindowJob::End::Completed)) return;
            for (const std::string& text : state_->informed) showInfo(text);
            layoutStep(files, calibration);
        });
}

// The request of the format's build: the files, the calibration, the layout step's choice and
// what the dialog has done before it. Made in the job, so that the run's state goes with the run.
ImportRequest TForm_ImportNDL2::request(const TStringList& files, const std::string& calibration,
                                        const TStringList& layout) const {
    ImportRequest r;
    r.inputFiles = files;
    r.calibrationFile = calibration;
    // Only version 2 has a layout step; a version-1 request carries no options, and its layout
    // argument is empty.
    if (state_->version == 2) r.options = {"Layout=" + listToCommaText(layout)};
    // Passing the run's state lets the build continue from the prepared files, and gives version 1
    // a place to report unreadable ones.
    r.prepared = state_;
    return r;
}

void TForm_ImportNDL2::layoutStep(const TStringList& files, const std::string& calibration) {
    // A job that completed without prepared data has nothing to lay out and is ended like a
    // stopped one.
    if (!state_->version2) {
        runEnded(false);
        return;
    }
    // Between the two jobs: the user works in the layout dialog without the busy cursor.
    const NdlKindList& kinds = state_->version2->kinds;
    // kinds refers into state_, so it must not be used once runEnded has cleared that. An empty
    // optional means the choice was not confirmed; _break covers a Cancel that came while the
    // chooser was open.
    const std::optional<TStringList> chosen = chooseLayout_ ? chooseLayout_(kinds) : showLayoutDialog(kinds);
    if (!chosen || _break) {
        runEnded(false);
        return;
    }
    job_->start(
        [this, files, calibration, layout = *chosen](ProgressSink& progress, const CancelToken& cancel) {
            // The project is built in a local variable and handed to built_ last, so an exception
            // on the way leaves built_ empty.
            std::unique_ptr<TGSF> project =
                importFormat("ndl2").build(request(files, calibration, layout), warnings_, progress, cancel);
            warnings_.logTo(*project);
            built_ = std::move(project);
        },
        [this](WindowJob::End end) {
            // Moving the project out leaves built_ null for the next run. If Cancel arrived after
            // the build was done, runEnded discards the finished project instead.
            if (runEnded(end == WindowJob::End::Completed)) finishRun(std::move(built_));
        });
}

// Version 1 in one worker run: descriptors, records, rows. Files whose header cannot be read leave
// the input list; without a spectrum field the dialog closes with nothing.
void TForm_ImportNDL2::startVersion1(const TStringList& files, const std::string& calibration) {
    setRunning(true);
    job_->start(
        [this, files, calibration](ProgressSink& progress, const CancelToken& cancel) {
            std::unique_ptr<TGSF> project;
            try {
                project = importFormat("ndl2").build(request(files, calibration, {}), warnings_, progress, cancel);
            } catch (const Error& e) {
                // Only the error for missing spectra, recognised by its text, is treated as a
                // normal end: built_ stays empty and the end callback acts on that. Other errors
                // go on to the job.
                if (std::string_view(e.what()) != kNoSpectraInNdl) throw;
                return;
            }
            warnings_.logTo(*project);
            built_ = std::move(project);
        },
        [this](WindowJob::End end) {
            // This has to precede runEnded, which may clear state_. The unreadable files therefore
            // leave the list even when the run was stopped or failed.
            removeInputFiles(state_->version1.unreadable);
            if (!runEnded(end == WindowJob::End::Completed)) return;
            if (built_) {
                finishRun(std::move(built_));
                return;
            }
            // runEnded returned true and cleaned nothing up, and there is no project for
            // finishRun, so the run is closed by hand here.
            state_.reset();
            setRunning(false);
            if (!warnings_.empty()) showInfo(warnings_.summary());
            showInfo(kNoSpectraInNdl);
            setModalResult(mrCancel);
        });
}

void TForm_ImportNDL2::removeInputFiles(const TStringList& files) {
    // Going backwards keeps the remaining indices valid: taking row 2 moves row 3 to 2, but the
    // loop goes on with row 1. takeItem passes ownership to the caller, hence the delete. Paths
    // must match exactly, and a path listed twice loses both rows.
    for (int i = listBoxFiles_->count() - 1; i >= 0; --i)
        if (std::find(files.begin(), files.end(), listBoxFiles_->item(i)->text().toStdString()) != files.end())
            delete listBoxFiles_->takeItem(i);
}

// Ends a job's part: false when it was stopped or failed (the job has shown a failure; the
// dialog is idle again).
bool TForm_ImportNDL2::runEnded(bool completed) {
    // A job can complete just as the user presses Cancel, so completion alone is not enough.
    if (completed && !_break) return true;
    state_.reset();
    built_.reset();
    setRunning(false);
    return false;
}

void TForm_ImportNDL2::finishRun(std::unique_ptr<TGSF> project) {
    // The dialog is made idle before the messages, so no finished run still counts as running
    // while one is open.
    state_.reset();
    setRunning(false);
    if (!warnings_.empty()) showInfo(warnings_.summary());
    // The row count is read before the move, which leaves project null. A project with 0 rows
    // closes the dialog with mrCancel.
    const bool hasRows = project->rows() > 0;
    _GSF = std::move(project);
    setModalResult(hasRows ? mrOk : mrCancel);
}

std::optional<TStringList> TForm_ImportNDL2::showLayoutDialog(const NdlKindList& kinds) {
    TForm_ndlObjectViewer viewer(settings(), this);
    viewer.setObjectData(kinds);
    // No value means the user backed out, which differs from a confirmed layout with an empty list
    // of headers.
    if (viewer.showModal() != mrOk) return std::nullopt;
    return viewer.getGSFheaders();
}

void TForm_ImportNDL2::Btn_CancelClick() { reject(); }

void TForm_ImportNDL2::reject() {
    // A stop is only requested here. The dialog stays open, and the cleanup follows in runEnded
    // when the job's end callback or layoutStep sees _break.
    if (isRunning()) {
        _break = true;
        job_->stop();
        return;
    }
    TBaseForm::reject();
}

}  // namespace velkor
