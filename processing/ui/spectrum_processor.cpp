/*
 * Runs a batch of spectrum fits from a window and stores the rows they give. SetInfo binds a
 * project and a record range, sizes the grids and reads the saved settings over the defaults.
 * Btn_ProcessClick leads to run, which turns the controls into settings, takes a step of the
 * project and hands a SpectrumBatch to the window's job. The job's callbacks do the fits, note the
 * result and release the step; done and closingResult then save the settings and let the session
 * store the rows. step_ and _working span the whole run, so code that changes the project or
 * closes the window must respect both.
 */
#include "processing/ui/spectrum_processor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "base/ini_file.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "core/calibration/calibration_report.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/spectrum_fitter.h"
#include "processing/spectrum_run_description.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/spectrum_viewer.h"
#include "forms/settings.h"

namespace velkor {

namespace {

constexpr const char* kCaption = "VELKOR spectrum processor";
constexpr const char* kUncertaintyHeader = "Uncertainty (%)";
constexpr const char* kTableNamePrompt =
    "Please give a tablename to store your results in\r\nNote: an exisiting table name will overwrite that table";

QLabel* methodLabel(const char* text) {
    auto* label = new QLabel(QString("Fitting method: \n\n") + text);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

// Starts without rows; SetInfo gives the grid one row per nuclide. The headers matter beyond
// display, because gridColumn puts them in front of a column's texts.
QTableWidget* nuclideGrid(const char* name, const QStringList& headers) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()));
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return grid;
}

// Clears just the editable flag, so a nuclide name can be selected but not typed over. The value
// columns get ordinary items from setGridColumn.
QTableWidgetItem* fixedItem(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Qt's table has a null item for a cell that was never filled; it reads here as empty text.
std::string cellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

}  // namespace

TForm_SpectrumProcessor::TForm_SpectrumProcessor(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_SpectrumProcessor", parent) {
    setWindowTitle(kCaption);
    setHelpKeyword(*this, "Fitting schemes");
    resize(760, 440);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Process = button("Process", "Btn_Process");
    CB_PlotWhileProcessing = checkBox("Plot while processing", "CB_PlotWhileProcessing");
    cb_UseSmooth = checkBox("Use smoothing guideliner", "cb_UseSmooth");
    CB_Smooth = namedControl<QComboBox>("CB_Smooth");
    CB_Smooth->setToolTip("Guideline data");
    CB_InterpolateAuxData = checkBox("Interpolate aux data too", "CB_InterpolateAuxData");
    CB_UseNNLS = checkBox("Use Non-negative Least Squares", "CB_UseNNLS");
    buildPages();

    auto* options = new QVBoxLayout;
    options->addWidget(CB_PlotWhileProcessing);
    options->addWidget(CB_InterpolateAuxData);
    options->addWidget(CB_UseNNLS);
    options->addWidget(cb_UseSmooth);
    options->addWidget(CB_Smooth);
    options->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(PageControl_Method, 1);
    middle->addLayout(options);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ProgressBar1, 1);
    bottom->addWidget(Btn_Process);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1, nullptr, false);
    // CB_PlotWhileProcessing and Btn_Process stay out of this list: plotStep reads the box at each
    // step, and the button must take the click that breaks the run. The grids are locked along
    // with the tab widget that holds them, so processorSettings gives the same answer throughout a
    // run.
    job_->lockWhileRunning({PageControl_Method, cb_UseSmooth, CB_Smooth, CB_InterpolateAuxData, CB_UseNNLS});
    job_->onRunning = [this](bool running) { setRunning(running); };
    controls_.emplace(*this, spectrumProcessorSettingTable());
    connectControls();
    // The pages were added before their signal was connected, so the first visibility of the
    // guideline controls is set by hand.
    pageChanged();
}

// The job goes first: its work uses the window's table and draws in its viewer.
TForm_SpectrumProcessor::~TForm_SpectrumProcessor() { delete job_; }

void TForm_SpectrumProcessor::buildPages() {
    PageControl_Method = new QTabWidget;
    PageControl_Method->setObjectName("PageControl_Method");
    // Makes one tab from a caption, a text and optional controls. The tabs must be added in the
    // order of the TFitScheme values: the current index is cast to a scheme, and scheme constants
    // serve as tab indexes in SetInfo and pageChanged.
    const auto page = [this](const char* caption, const char* text, QLayout* controls) {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->addWidget(methodLabel(text));
        if (controls) v->addLayout(controls);
        v->addStretch(1);
        PageControl_Method->addTab(w, caption);
    };
    page(fitSchemeCaption(fsFitEach), "Fit all records", nullptr);

    Edit_SmartFit = namedControl<QSpinBox>("Edit_SmartFit");
    auto* smart = new QFormLayout;
    smart->addRow("Smoothing factor", Edit_SmartFit);
    page(fitSchemeCaption(fsSmartFit), "Smart smoothing", smart);

    Edit_RunningAverage = namedControl<QSpinBox>("Edit_RunningAverage");
    auto* repeated = new QFormLayout;
    repeated->addRow("# records to average", Edit_RunningAverage);
    page(fitSchemeCaption(fsRepeatedFit), "Repeated average", repeated);

    Grid_error = nuclideGrid("Grid_error", {"Nuclide", kUncertaintyHeader});
    auto* conditional = new QVBoxLayout;
    conditional->addWidget(Grid_error);
    page(fitSchemeCaption(fsConditionalFit), "Conditional summing\nPut zero to ignore \nnuclide", conditional);

    Edit_TraditionalSmooth = namedControl<QSpinBox>("Edit_TraditionalSmooth");
    Edit_TraditionalSmooth->setSingleStep(2);
    Grid_WAW = nuclideGrid("Grid_WAW", {"Nuclide", "LLD (keV)", "ULD (keV)"});
    auto* strippings = button("Get Strippings", "Button1");
    auto* traditional = new QVBoxLayout;
    auto* sum = new QFormLayout;
    sum->addRow("# Spectra to sum \n(repeated average fit)", Edit_TraditionalSmooth);
    traditional->addLayout(sum);
    traditional->addWidget(Grid_WAW);
    traditional->addWidget(strippings);
    page(fitSchemeCaption(fsTraditionalFit), "Traditional \n3-Window analysis", traditional);
    connect(strippings, &QPushButton::clicked, this, [this] { runGuarded([this] { Button1Click(); }); });
}

void TForm_SpectrumProcessor::connectControls() {
    connect(PageControl_Method, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
    connect(cb_UseSmooth, &QCheckBox::toggled, this, [this] { pageChanged(); });
    connect(Btn_Process, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ProcessClick(); }); });
    // An energy must be a whole number; a refused text gives way to the cell's last value.
    connect(Grid_WAW, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0) return;
        int value = 0;
        // Qt::UserRole keeps the last accepted text of the cell. Storing it raises itemChanged
        // again, and the comparison with the stored text ends that second pass. With 1370 stored,
        // typing 1400 stores 1400, while typing 14x0 shows the message and puts 1370 back, which
        // then passes as already stored.
        const QString previous = item->data(Qt::UserRole).toString();
        if (tryStrToInt(trim(item->text().toStdString()), value)) {
            if (previous != item->text()) item->setData(Qt::UserRole, item->text());
            return;
        }
        ui().showInfo("Please use integer values for energies");
        item->setText(previous);
    });
}

// Changes visibility alone: cb_UseSmooth keeps its tick while another page hides it, and has it
// when the user comes back. The list of guideline data needs both a smoothing or averaging page
// and the tick.
void TForm_SpectrumProcessor::pageChanged() {
    const int page = PageControl_Method->currentIndex();
    const bool guideline = page == fsSmartFit || page == fsRepeatedFit;
    cb_UseSmooth->setVisible(guideline);
    CB_Smooth->setVisible(guideline && cb_UseSmooth->isChecked());
}

// ---------------------------------------------------------------- binding and settings

TStringList TForm_SpectrumProcessor::gridColumn(const QTableWidget* grid, int column) const {
    // The header takes place 0, so the text of row r is item r + 1. A grid of three rows gives
    // four items, and one without rows still gives the header.
    TStringList texts{grid->horizontalHeaderItem(column)->text().toStdString()};
    for (int r = 0; r < grid->rowCount(); ++r) texts.push_back(cellText(grid, r, column));
    return texts;
}

// The counterpart of gridColumn: item 0 is passed over as the header without being compared, and
// row r takes item r + 1. A short list leaves the remaining cells empty and surplus items are
// dropped, so the grid's row count must be set first. Signals are blocked because the energy check
// would otherwise question each cell while it is being filled.
void TForm_SpectrumProcessor::setGridColumn(QTableWidget* grid, int column, const TStringList& commaText) {
    const QSignalBlocker block(grid);
    for (int r = 0; r < grid->rowCount(); ++r) {
        const std::size_t k = static_cast<std::size_t>(r) + 1;
        const QString text = k < commaText.size() ? QString::fromStdString(commaText[k]) : QString();
        auto* item = new QTableWidgetItem(text);
        // Seeds the text that the energy check falls back on when the user types something it
        // refuses.
        item->setData(Qt::UserRole, text);
        grid->setItem(r, column, item);
    }
}

// The order matters: bind the session, size the grids, fill in defaults, then read the saved
// settings over them. With a null project the session is unbound and the controls keep what they
// showed; run and Button1Click do nothing until a project is bound.
void TForm_SpectrumProcessor::SetInfo(const TGSF* gsf, int index, int count) {
    _GSF = gsf;
    session_.bind(gsf, index, count);
    _settingUsed.clear();
    if (!gsf) return;
    const bool whole = session_.isWhole();
    const TGammaTools& tools = gsf->gammaTools();
    const int nuclides = tools.getNoOfSS();
    for (QTableWidget* grid : {Grid_error, Grid_WAW}) {
        const QSignalBlocker block(grid);
        // The rows must exist before any column is filled, since setGridColumn writes to existing
        // rows only.
        grid->setRowCount(nuclides);
        for (int k = 0; k < nuclides; ++k) grid->setItem(k, 0, fixedItem(tools.getNuclideName(k)));
    }
    setGridColumn(Grid_error, 1, {kUncertaintyHeader});
    // Each list opens with its header so that it has the layout gridColumn produces and
    // setGridColumn expects.
    TStringList lld{"LLD (keV)"}, uld{"ULD (keV)"};
    for (const TEnergyWindowKeV& w : defaultEnergyWindows()) {
        lld.push_back(std::to_string(w.LLD));
        uld.push_back(std::to_string(w.ULD));
    }
    setGridColumn(Grid_WAW, 1, lld);
    setGridColumn(Grid_WAW, 2, uld);
    setWindowTitle(whole ? QString("Process all data")
                         : QString("Process records %1 to %2").arg(index).arg(index + count));
    {
        const QSignalBlocker block(CB_Smooth);
        CB_Smooth->clear();
        for (const std::string& h : gsf->getHeaders()) CB_Smooth->addItem(QString::fromStdString(h));
        CB_Smooth->setCurrentIndex(CB_Smooth->count() > 0 ? 0 : -1);
    }
    // Comes after the defaults are in the grids, because loadIni takes a column's present content
    // as the value of a missing key.
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    PageControl_Method->setCurrentIndex(fsFitEach);
    // The window method is offered for exactly three nuclides, one energy window for each.
    PageControl_Method->setTabEnabled(fsTraditionalFit, nuclides == 3);
    ProgressBar1->setValue(0);
    // Called directly because setting a tab index that is already current raises no signal.
    pageChanged();
}

// The table's settings, then the grids' columns, each a comma text whose first item is the
// column's header.
void TForm_SpectrumProcessor::loadIni(TIniFile& ini) {
    controls_->load(ini, kSection);
    const auto column = [&](QTableWidget* grid, int c, const char* key) {
        // The column as it stands is the default, so a section without the key leaves the energies
        // or uncertainties of SetInfo in place.
        const std::string current = listToCommaText(gridColumn(grid, c));
        setGridColumn(grid, c, commaTextToList(ini.ReadString(kSection, key, current)));
    };
    column(Grid_error, 1, "grid_error[1]");
    column(Grid_WAW, 1, "grid_WAW[1]");
    column(Grid_WAW, 2, "grid_WAW[2]");
}

void TForm_SpectrumProcessor::saveIni(TIniFile& ini) {
    controls_->save(ini, kSection);
    // The header is written as the first item, and loadIni relies on it: without it the first
    // nuclide's value would be taken for the header and the others would move up a row.
    ini.WriteString(kSection, "grid_error[1]", listToCommaText(gridColumn(Grid_error, 1)));
    ini.WriteString(kSection, "grid_WAW[1]", listToCommaText(gridColumn(Grid_WAW, 1)));
    ini.WriteString(kSection, "grid_WAW[2]", listToCommaText(gridColumn(Grid_WAW, 2)));
}

// ---------------------------------------------------------------- what the controls say

std::vector<TEnergyWindowKeV> TForm_SpectrumProcessor::gridWindows() const {
    // Gives one window in keV per grid row, in the order of the nuclides, for at most three rows.
    // The first text that is not an integer ends it with an error, so no partial list is returned.
    std::vector<TEnergyWindowKeV> windows;
    for (int r = 0; r < std::min(3, Grid_WAW->rowCount()); ++r) {
        int lld = 0, uld = 0;
        // Checked again here although typed cells are checked at entry, since texts from the
        // settings file are filled in with signals blocked.
        if (!tryStrToInt(trim(cellText(Grid_WAW, r, 1)), lld) || !tryStrToInt(trim(cellText(Grid_WAW, r, 2)), uld))
            throw Error("Please use integer values for energies");
        windows.push_back({lld, uld});
    }
    return windows;
}

TSpectrumProcessorWindowSettings TForm_SpectrumProcessor::values() const { return controls_->values(); }

TSpectrumProcessorSettings TForm_SpectrumProcessor::processorSettings() const {
    TSpectrumProcessorSettings s = values().run();
    s.scheme = static_cast<TFitScheme>(PageControl_Method->currentIndex());
    const TStringList uncertainties = gridColumn(Grid_error, 1);
    // Leaves out the header at the front, so that uncertainty k belongs to nuclide k.
    s.uncertainties.assign(uncertainties.begin() + 1, uncertainties.end());
    // gridWindows throws on a bad energy; reading the windows for this scheme alone keeps such a
    // text from stopping the other four.
    if (s.scheme == fsTraditionalFit) s.windows = gridWindows();
    return s;
}

// Built from the controls as they stand at the call, with the cells passed on as text and not
// parsed, so a bad energy raises no error here.
TStringList TForm_SpectrumProcessor::getMetaData() {
    TSpectrumRunTexts run;
    run.scheme = static_cast<TFitScheme>(PageControl_Method->currentIndex());
    const TSpectrumProcessorWindowSettings shown = values();
    run.smartFit = shown.smartFit;
    run.runningAverage = shown.runningAverage;
    run.nuclides = gridColumn(Grid_error, 0);
    run.uncertainties = gridColumn(Grid_error, 1);
    for (int c = 0; c < Grid_WAW->columnCount(); ++c)
        run.windowHeader.push_back(Grid_WAW->horizontalHeaderItem(c)->text().toStdString());
    for (int r = 0; r < std::min(3, Grid_WAW->rowCount()); ++r)
        run.windowRows.push_back({cellText(Grid_WAW, r, 0), cellText(Grid_WAW, r, 1), cellText(Grid_WAW, r, 2)});
    return spectrumRunDescription(run, session_.tableName());
}

// ---------------------------------------------------------------- the run

void TForm_SpectrumProcessor::setRunning(bool running) {
    // This flag decides what a click on the button means and makes done refuse to close.
    _working = running;
    Btn_Process->setText(running ? ">> Break <<" : "Process >>");
    setWindowTitle(running ? "VELKOR processing" : kCaption);
}

void TForm_SpectrumProcessor::Btn_ProcessClick() {
    if (_working) {
        // This asks the job to stop and returns; the step is released and the result taken over by
        // the job's callbacks, as for a run that reaches its end.
        if (ui().confirmYesNo("interrupt fitting operation?")) job_->stop();
        return;
    }
    run();
}

// The run is the window's job. The new table of a whole-project run is the session's until it is
// stored; the output table, which the program's views show, is filled in a copy that takes its
// place on the window's thread at the end. At each new percent the job waits while the window
// draws the step (the pool's threads are idle then).
void TForm_SpectrumProcessor::run() {
    ProjectEdits* edits = session_.edits();
    if (!_GSF || !edits || !session_.targetTable() || job_->isRunning()) return;
    // Read before the step begins, so an energy that is not a number throws while nothing is held.
    const TSpectrumProcessorSettings s = processorSettings();
    // The run logs into the project and, by the window method, sets the calibration's windows.
    ProjectStep step = edits->beginStep();
    // The edits may by now work on another project than the one this window was bound to; the
    // records chosen here would then mean nothing in it.
    if (&step.project() != _GSF) {
        step.unchanged();
        return;
    }
    // Shared because the job's work runs after this method has returned; the copy in the lambda
    // keeps the batch alive.
    std::shared_ptr<SpectrumBatch> batch;
    try {
        batch = std::make_shared<SpectrumBatch>(step.project(), session_.index(), session_.count(), s);
    } catch (...) {
        step.unchanged();  // settings that cannot run: nothing was written
        throw;
    }
    TNPA* target = session_.startRun();
    if (!target) {
        step.unchanged();
        return;
    }
    // Marked before the fits start, because the window method touches the calibration even when
    // the run is broken off later.
    if (s.scheme == fsTraditionalFit) step.changed(ProjectChange::Calibration);
    // Moved into the member so that the hold on the project outlasts this method. The end callback
    // releases it.
    step_ = std::move(step);
    const bool started = job_->startWithResult(
        [this, batch, target](ProgressSink& progress, const CancelToken& cancel) {
            // The inner lambda can capture index and count by reference because the worker waits
            // until the window's thread has drawn the step.
            return batch->run(*target, progress, cancel, 0, [this](int index, int count) {
                job_->runOnWindowThread([&] { plotStep(index, count); });
            });
        },
        [this](TSpectrumBatchResult result) {
            // Reached with a result even when a record failed: the session counts the run as
            // completed, so rows made before the failure can be stored. A negative failedRecord
            // means that no record failed.
            session_.runCompleted();
            _settingUsed = result.settingUsed;
            if (result.failedRecord >= 0)
                ui().showError("Processing stopped at record " + std::to_string(result.failedRecord) + ": " +
                               result.failure);
        },
        [this](WindowJob::End end) {
            // The step is released before the window closes, because storing the rows goes through
            // the same edits. After an End::Failed the window stays open.
            step_.end();
            // The window closes at the end of every run; closing stores the rows.
            if (end != WindowJob::End::Failed) setModalResult(mrOk);
        });
    // A job that did not start is not relied on to call the end callback, so the hold is released
    // here.
    if (!started) step_.end();
}

// The step's fit drawn by the viewer's own drivers, as the run fitted it.
void TForm_SpectrumProcessor::plotStep(int index, int count) {
    // Runs on the window's thread. The viewer's fitter must be bound to the same project, since
    // index and count are record numbers in it.
    if (!CB_PlotWhileProcessing->isChecked()) return;
    if (!viewer_ || viewer_->fitDrivers().project() != _GSF) return;
    SpectrumFitter& drivers = viewer_->fitDrivers();
    const TSpectrumProcessorSettings s = processorSettings();
    const TFitMode mode = s.useNNLS ? fmNNLS : fmChiSquared;
    try {
        // Fitting each record needs the index alone. The window method has a driver of its own,
        // and the smart, repeated and conditional schemes are all drawn as an average over count
        // records from index.
        if (s.scheme == fsFitEach) drivers.Fit(index, true, mode);
        else if (s.scheme == fsTraditionalFit) drivers.traditionalFit(index, count, true, s.averageAux);
        else drivers.averageAndFit(index, count, true, s.averageAux, mode);
    } catch (const std::exception&) {
        // Only the picture is missing; the run reports its own failures.
    }
}

// ---------------------------------------------------------------- closing

int TForm_SpectrumProcessor::closingResult() {
    // Without a run nothing is written, so settings changed in a window that is merely closed are
    // not kept.
    if (!session_.hasProcessed()) return mrCancel;
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    // The session asks through these callbacks and stays free of window code. An empty optional
    // means that the name prompt was cancelled, which differs from an empty name that was
    // confirmed.
    const bool stored = session_.close(
        [] {
            std::string answer;
            return ui().inputQuery("Store spectrum processing", kTableNamePrompt, answer)
                       ? std::optional<std::string>(answer)
                       : std::nullopt;
        },
        [] { return ui().confirmYesNo("Discard the results of this run?"); },
        [](const std::string& problem) { ui().showInfo(problem); });
    return stored ? mrOk : mrCancel;
}

void TForm_SpectrumProcessor::done(int modalResult) {
    if (_working) return;  // a run ends by its Break button only
    int result = modalResult;
    if (isVisible()) {
        // Set before the guarded call, so a failure while saving or storing closes the window with
        // mrCancel. For a visible window the caller's result is replaced by what closingResult
        // reports.
        result = mrCancel;
        runGuarded([&] { result = closingResult(); });
    }
    TBaseForm::done(result);
}

// ---------------------------------------------------------------- the other actions

void TForm_SpectrumProcessor::Button1Click() {
    ProjectEdits* edits = session_.edits();
    if (!_GSF || !edits) return;
    // Parsed before the step begins, so a bad energy leaves the calibration as it was.
    const std::vector<TEnergyWindowKeV> windows = gridWindows();
    {
        // The windows are the calibration's, which is saved with the project.
        ProjectStep step = edits->beginStep();
        if (&step.project() != _GSF) {
            step.unchanged();
            return;
        }
        applyEnergyWindows(step.project().gammaTools(), windows);
        step.changed(ProjectChange::Calibration);
    }
    // The step has ended with the block above, so the project is not held while the message waits
    // for the user. The ratios are computed from the windows just applied.
    const std::string text = listToText(getStrippingData(_GSF->gammaTools()));
    ui().setClipboardText(text);
    ui().showInfo(text);
}

// Works on the project passed in, not on the bound one, and needs the edits alone, so it can be
// called without SetInfo.
void TForm_SpectrumProcessor::averageAndFitSelection(const TGSF* gsf, int index, int count) {
    ProjectEdits* edits = session_.edits();
    if (!gsf || !edits) return;
    TNPA_Row row;
    {
        // The fit lands in the project's fit-result record, which is not saved: the row alone
        // changes the project, through the edits.
        ProjectStep step = edits->beginStep();
        // Declared at once so that it holds for the early return as well as for the fit.
        step.unchanged();
        if (&step.project() != gsf) return;
        // A fitter of its own, so the selection and plots of the docked viewer are not disturbed.
        SpectrumFitter drivers;
        drivers.setProject(&step.project());
        row = drivers.averageAndFit(index, count, false, true, fmDefault);
    }
    // The system's own message, although a range gives no row as soon as one of its records is
    // tagged, not only when all of them are.
    if (row.empty()) ui().showInfo("Range includes only tagged records");
    else edits->appendOutputRow(row);
}

}  // namespace velkor
