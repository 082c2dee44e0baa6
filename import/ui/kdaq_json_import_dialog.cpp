/*
 * Runs an import in two worker jobs with a user's choice between them. gridArray_ holds the
 * scanned files and the grid mirrors it; loadJsons checks the detectors and finds a calibration,
 * startRun prepares the files in the first job, layoutStep asks for the columns and starts the
 * build, and finishRun stores the project and closes the dialog. _isWorking says that the run is
 * still wanted, while run_ exists until endRun clears it, so the two differ after a stop. The
 * run's ways out go through endRun, which restores the idle state.
 */
#include "import/ui/kdaq_json_import_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "import/ui/import_frame.h"
#include "import/ui/ndl_layout_dialog.h"
#include "platform/form_helpers.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "forms/settings.h"

namespace velkor {
namespace {

constexpr const char* kCaption = "Import kDAQ JSON files";
constexpr const char* kClickAFile = "Click a file to see the associated calibration information";
constexpr const char* kCancelled = "JSON import cancelled - press cancel again to close form";

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TForm_ImportJSON::TForm_ImportJSON(TSettings& settings, QWidget* parent)
    : TImportForm(settings, "Form_ImportJSON", parent) {
    setWindowTitle(kCaption);
    buildControls();
    job_ = new WindowJob(*this);
    job_->onStep = [this](const std::string& step) { label2_->setText(qs(step)); };
    job_->onFraction = [this](double fraction) { showProgress(static_cast<int>(fraction * 100)); };
    // FormCreate
    rebuildGrid();
    ncfinfo_->setPlainText(kClickAFile);
    setControls();
}

// Members are destroyed after this body, so the job is gone before the data its work writes to.
TForm_ImportJSON::~TForm_ImportJSON() { delete job_; }

void TForm_ImportJSON::buildControls() {
    selectJson_ = new QPushButton("Select files", this);
    remove_ = new QPushButton("&Remove", this);
    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName("grid1");
    grid_->setHorizontalHeaderLabels({"#", "Filename", "DetectorID"});
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setColumnWidth(0, 40);
    grid_->setColumnWidth(2, 140);
    ncfinfo_ = new QPlainTextEdit(this);
    ncfinfo_->setObjectName("ncfinfo");
    ncfinfo_->setReadOnly(true);
    stabSpectrum_ = new QCheckBox("Import stabilized spectra", this);
    // Hidden, so the user cannot change it, but startRun still reads it; code can set it through
    // CB_StabSpectrum.
    stabSpectrum_->hide();
    skipPaused_ = new QCheckBox("Skip \"paused\" records", this);
    skipPaused_->setChecked(true);
    skipSample_ = new QCheckBox("Skip \"sample\" records", this);
    skipSample_->setChecked(true);
    label2_ = new QLabel("Action:", this);
    // The progress bar and the two buttons are the import frame's; the calibration comes with
    // the files.
    auto* frame = new ImportFrame(*this, "kdaq_json", ImportFrame::Parts::RunOnly);
    frame->adoptRunControls();
    progress_ = frame->progress;
    import_ = frame->ok;
    import_->setText("&Go Import!");
    cancelClose_ = frame->cancel;
    cancelClose_->setText("Cancel");

    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(selectJson_);
    fileButtons->addWidget(remove_);
    fileButtons->addStretch(1);
    auto* options = new QVBoxLayout;
    options->addWidget(stabSpectrum_);
    options->addWidget(skipPaused_);
    options->addWidget(skipSample_);
    options->addStretch(1);
    auto* bottom = new QHBoxLayout;
    auto* step = new QVBoxLayout;
    step->addWidget(label2_);
    step->addWidget(progress_);
    bottom->addLayout(step, 1);
    bottom->addWidget(import_);
    bottom->addWidget(cancelClose_);
    auto* grid = new QGridLayout(this);
    grid->addLayout(fileButtons, 0, 0);
    grid->addWidget(grid_, 1, 0);
    grid->addWidget(ncfinfo_, 1, 1);
    grid->addLayout(options, 2, 0, 1, 2);
    grid->addLayout(bottom, 3, 0, 1, 2);
    // Spare width is shared 3 to 2 between the file grid and the calibration text; spare height
    // goes to their row.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(1, 1);
    resize(860, 480);

    connect(selectJson_, &QPushButton::clicked, this, [this] { Btn_SelectJSONClick(); });
    connect(remove_, &QPushButton::clicked, this, [this] { Btn_RemoveClick(); });
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { grid1ClickCell(row); });
    connect(import_, &QPushButton::clicked, this, [this] { loadJsons(); });
    connect(cancelClose_, &QPushButton::clicked, this, [this] { Btn_CancelCloseClick(); });
}

// ---------------------------------------------------------------- the file list

void TForm_ImportJSON::addFiles(const std::vector<std::string>& files) {
    // Each file is scanned on its own, so one that fails shows its error and the rest are still
    // added. Paths are not compared: the same file added twice gives two entries.
    for (const std::string& f : files) {
        try {
            gridArray_.push_back(scanKdaqJsonFile(f));
        } catch (const Error& e) {
            ui().showError(e.what());
        }
    }
    rebuildGrid();
    setControls();
}

void TForm_ImportJSON::Btn_SelectJSONClick() {
    std::vector<std::string> chosen;
    for (const std::string& f : chooseFilesToOpen(this, "Select files", multiFileFilter("kdaq_json")))
        if (fileExists(f)) chosen.push_back(f);
    addFiles(chosen);
}

// Grid row i shows gridArray_[i], and the handlers use the row as an index into the array, so this
// must follow each change of the array. The first column shows i + 1: after the second of three
// files is removed, the former third is numbered 2.
void TForm_ImportJSON::rebuildGrid() {
    grid_->setRowCount(static_cast<int>(gridArray_.size()));
    for (int i = 0; i < grid_->rowCount(); ++i) {
        const KdaqJsonFile& f = gridArray_[static_cast<std::size_t>(i)];
        grid_->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        grid_->setItem(i, 1, new QTableWidgetItem(qs(extractFileName(f.path))));
        grid_->setItem(i, 2, new QTableWidgetItem(qs(f.detectorID)));
    }
}

void TForm_ImportJSON::Btn_RemoveClick() {
    const int row = grid_->currentRow();
    // currentRow is -1 when no cell is current, so the button then does nothing.
    if (row < 0 || row >= static_cast<int>(gridArray_.size())) return;
    gridArray_.erase(gridArray_.begin() + row);
    rebuildGrid();
    setControls();
}

void TForm_ImportJSON::grid1ClickCell(int row) {
    if (row < 0 || row >= static_cast<int>(gridArray_.size())) return;
    ncfinfo_->clear();
    ncfinfo_->setPlainText(qs(gridArray_[static_cast<std::size_t>(row)].calibrationInfo));
}

// Called after each change of _isWorking or _conversionCompleted. A run in progress takes
// precedence in the button's text: Stop while working, otherwise Close after a finished import and
// Cancel before one.
void TForm_ImportJSON::setControls() {
    selectJson_->setEnabled(!_isWorking);
    remove_->setEnabled(!_isWorking);
    import_->setEnabled(!_isWorking);
    cancelClose_->setText(_isWorking ? "Stop" : _conversionCompleted ? "Close" : "Cancel");
}

// ---------------------------------------------------------------- the run

// The calibration of the files, or of the NCF file the user picks; nullptr when none is given.
std::unique_ptr<TGammaTools> TForm_ImportJSON::runCalibration() {
    // Cleared first and set after LoadFromFile has returned, so the name stays empty when the
    // files bring their own calibration, the user picks nothing or loading throws.
    _ncfFilename.clear();
    if (auto own = calibrationOfFiles(gridArray_)) return own;
    FileDialogOptions o;
    o.title = "No NCF data found - select an NCF file";
    o.filter = "NCF files (*.ncf)|*.ncf";
    o.initialDir = settings().getNCFpath();
    const std::optional<std::string> chosen = ui().openFileDialog(o);
    if (!chosen) return nullptr;
    auto tools = std::make_unique<TGammaTools>();
    tools->LoadFromFile(*chosen);
    _ncfFilename = *chosen;
    return tools;
}

void TForm_ImportJSON::loadJsons() {
    // After a stop _isWorking is already false and the button is enabled again, but run_ remains
    // until the job reports its end. The isRunning test keeps a new run from replacing data that
    // the old work still uses.
    if (gridArray_.empty() || _isWorking || isRunning()) return;
    _isWorking = true;
    setControls();
    std::unique_ptr<TGammaTools> calibration;
    try {
        // Files of different detectors are refused before anyone is asked for a calibration.
        checkDetectorIDs(gridArray_);
    } catch (const Error& e) {
        // The run is ended before the message appears, so the controls are back in their idle
        // state while the box is open.
        endRun();
        ui().showInfo(e.what());
        return;
    }
    try {
        calibration = runCalibration();
    } catch (const Error& e) {
        endRun();
        ui().showError(e.what());
        return;
    }
    // The user closed the file dialog without a choice, which ends the run without a message.
    if (!calibration) {
        endRun();
        return;
    }
    startRun(std::move(calibration));
}

void TForm_ImportJSON::startRun(std::unique_ptr<TGammaTools> calibration) {
    const KdaqJsonSettings s{.skipPaused = skipPaused_->isChecked(), .stabilisedSpectra = stabSpectrum_->isChecked()};
    request_ = {};
    for (const KdaqJsonFile& f : gridArray_) request_.inputFiles.push_back(f.path);
    request_.calibrationFile = _ncfFilename;
    // With the paused box checked and the hidden box unchecked this gives SkipPaused=1 and
    // StabSpectrum=0. layoutStep appends the chosen layout as a third option.
    request_.options = {std::string("SkipPaused=") + (s.skipPaused ? "1" : "0"),
                        std::string("StabSpectrum=") + (s.stabilisedSpectra ? "1" : "0")};
    // Setting run_ makes isRunning true. The request shares the same object, which lets the build
    // in layoutStep continue from the prepared files.
    run_ = std::make_shared<KdaqJsonImportPreparation>();
    run_->import = std::make_unique<KdaqJsonImport>(gridArray_, s, std::move(calibration), _ncfFilename);
    request_.prepared = run_;
    warnings_ = {};
    built_.reset();
    // Carries the result of prepare from the work to the end handler; both lambdas hold the
    // pointer, so the flag outlives this method.
    auto prepared = std::make_shared<bool>(false);
    // The work uses a raw pointer to the import. It stays valid because run_ is not released while
    // the job works: endRun is reached from the end handler, and a stop leaves run_ alone.
    job_->start(
        [this, prepared, import = run_->import.get()](ProgressSink& progress, const CancelToken& cancel) {
            *prepared = import->prepare(warnings_, progress, cancel);
        },
        [this, prepared](WindowJob::End end) {
            // Must come before runEnded, which releases run_ when the job was stopped or failed.
            // The time warnings are therefore listed even for a run that did not complete.
            for (const std::string& line : run_->import->timeWarnings()) ncfinfo_->appendPlainText(qs(line));
            if (!runEnded(end == WindowJob::End::Completed)) return;
            // The job completed but prepare returned false, so there is nothing to lay out and the
            // run ends here.
            if (!*prepared) {
                endRun();
                return;
            }
            for (const std::string& text : run_->import->informed()) showInfo(text);
            layoutStep();
        });
}

// The busy cursor is off while the user works in the layout dialog. The rest is the format's
// build, going on from the prepared files with the chosen layout.
void TForm_ImportJSON::layoutStep() {
    // This refers to data inside run_ and must not be used after endRun.
    const NdlKindList& kinds = run_->import->kinds();
    const std::optional<TStringList> chosen = chooseLayout_ ? chooseLayout_(kinds) : showLayoutDialog(kinds);
    // _isWorking is tested again because a stop can arrive while the chooser is open. No job is
    // running at that point to report an end, so the run has to be ended here.
    if (!chosen || !_isWorking) {
        endRun();
        return;
    }
    request_.options.push_back("Layout=" + listToCommaText(*chosen));
    job_->start(
        [this](ProgressSink& progress, const CancelToken& cancel) {
            // warnings_ was not cleared after the first job, so the project's log covers
            // preparation and build together. built_ is assigned last: if the build or the logging
            // throws, it stays empty.
            std::unique_ptr<TGSF> project = importFormat("kdaq_json").build(request_, warnings_, progress, cancel);
            warnings_.logTo(*project);
            built_ = std::move(project);
        },
        [this](WindowJob::End end) {
            if (runEnded(end == WindowJob::End::Completed)) finishRun();
        });
}

// Ends a job's part: false when it was stopped or failed (the job has shown a failure; the
// dialog is then idle again).
bool TForm_ImportJSON::runEnded(bool completed) {
    // Both conditions are needed: a job can still complete just after Stop was pressed, and its
    // result must then be dropped.
    if (completed && _isWorking) return true;
    endRun();
    return false;
}

// Leaves warnings_ and _conversionCompleted alone; finishRun reads the warnings after calling
// this.
void TForm_ImportJSON::endRun() {
    run_.reset();
    request_ = {};
    built_.reset();
    _isWorking = false;
    progress_->setValue(0);
    label2_->setText("Action:");
    setControls();
}

void TForm_ImportJSON::finishRun() {
    // The project is moved out first, because endRun resets built_ and would destroy it.
    std::unique_ptr<TGSF> project = std::move(built_);
    endRun();
    if (!warnings_.empty()) showInfo(warnings_.summary());
    _GSF = std::move(project);
    _conversionCompleted = true;
    // endRun has already updated the controls, but before the completed flag was set; this second
    // call changes the button to Close.
    setControls();
    setModalResult(mrOk);
}

void TForm_ImportJSON::showProgress(int percentage) {
    // The job's fraction arrives as a truncated percentage, so 0.427 gives 42 and further
    // fractions below 0.43 leave the bar untouched.
    if (percentage == progress_->value()) return;
    progress_->setVisible(true);
    progress_->setValue(percentage);
}

std::optional<TStringList> TForm_ImportJSON::showLayoutDialog(const NdlKindList& kinds) {
    TForm_ndlObjectViewer viewer(settings(), this);
    viewer.setObjectData(kinds);
    // Any result other than OK counts as no choice, and layoutStep then ends the run.
    if (viewer.showModal() != mrOk) return std::nullopt;
    return viewer.getGSFheaders();
}

void TForm_ImportJSON::Btn_CancelCloseClick() {
    if (_isWorking) {
        // Cleared before the job is asked to stop, so runEnded rejects the result even if the work
        // finishes first. run_ is left for the end handler to release.
        _isWorking = false;
        job_->stop();
        progress_->setValue(0);
        ui().showInfo(kCancelled);
    } else {
        // Closes through the base class's done; calling reject here would lead straight back into
        // this method.
        TBaseForm::done(_conversionCompleted ? mrOk : mrCancel);
    }
    setControls();
}

// Esc and the title bar's close stop a run first, as the button does.
void TForm_ImportJSON::reject() { Btn_CancelCloseClick(); }

}  // namespace velkor
