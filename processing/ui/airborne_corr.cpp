/*
 * Drives a three-page modal wizard that collects settings, runs a correction over a range of
 * project records on a worker thread and plots the resulting table as a coloured point map. The
 * controls feed values(), runCorrector() hands those settings to the job, and finished() moves the
 * table into session_, from which redraw() and store() work. A run needs a bound project, its
 * edits and a picker with a database, so setGSF, setProjectEdits and setDatabasePicker come first.
 * While the job runs, busy() blocks a second run and closing. step_ holds the project from just
 * before the job starts until it ends.
 */
#include "processing/ui/airborne_corr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "base/dialogs.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "base/ui_services.h"
#include "platform/ramp_color.h"
#include "platform/scatter_map_widget.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/flight_height_controls.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/select_nssdb.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kInfoText =
    "INFO: \n"
    "Select the elevation corrections database that fits your sensor.\n\n"
    "Run the radon corrections (and the cosmic background estimation) before the elevation "
    "corrections, so that they can be included as a background.\n\n"
    "Check \"Use equivalent height\" to include the pressure and temperature corrections of the "
    "elevation.";

// The values are the page indexes of pages_, so they must follow the order of the addWidget calls
// in the constructor. setPage also takes the first and last of them as its limits.
enum Page { kWelcome = 0, kInit = 1, kRun = 2 };

}  // namespace

// Both pages are built before the job, the connections and controls_, because buildInitPage and
// buildRunPage set the widget pointers that those later steps use. Moving a connect above the page
// building would pass it an uninitialised pointer.
TForm_AirborneCorr::TForm_AirborneCorr(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_AirborneCorr", parent) {
    setWindowTitle("Airborne Corrections");
    setHelpKeyword(*this, "FSA elevation corrections");
    resize(1000, 700);
    pages_ = new QStackedWidget;
    pages_->setObjectName("PageControl1");
    auto* welcome = new QLabel("Welcome to the VELKOR \nAirborne Corrections wizard");
    QFont big = welcome->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    welcome->setFont(big);
    welcome->setAlignment(Qt::AlignCenter);
    pages_->addWidget(welcome);
    auto* init = new QWidget;
    buildInitPage(init);
    pages_->addWidget(init);
    auto* runPage = new QWidget;
    buildRunPage(runPage);
    pages_->addWidget(runPage);

    Btn_Close = button("&Close", "Btn_Close");
    Btn_Previous = button("< &Previous", "Btn_Previous");
    Btn_Next = button("&Next >", "Btn_Next");
    Btn_Store = button("Store", "Btn_Store");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Btn_Close);
    bottom->addStretch(1);
    for (QPushButton* b : {Btn_Previous, Btn_Next, Btn_Store}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    job_->setStopButton(stop_);
    job_->onRunning = [this](bool running) {
        pages_->setEnabled(!running);
        // The bottom row lies outside pages_, so disabling the pages does not reach it;
        // updateButtons sets those buttons from busy().
        updateButtons();
    };

    connect(Btn_Previous, &QPushButton::clicked, this, [this] { setPage(page() - 1); });
    connect(Btn_Next, &QPushButton::clicked, this, [this] { setPage(page() + 1); });
    connect(Btn_Store, &QPushButton::clicked, this, [this] { store(); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { closeClicked(); });
    // Qt emits clicked when the user acts but not on setChecked, so ticks set by loading settings
    // do not arrive here. That is why setGSF calls updateControls itself after the load.
    for (QCheckBox* box : {CB_EquivH, CB_UseFixedElev, CB_IncludeRadon, CB_CosmicBG})
        connect(box, &QCheckBox::clicked, this, [this] { updateControls(); });
    // controls_ stays empty until this line, and loadIni, saveIni and values() dereference it
    // without a test, so none of them may be called earlier.
    controls_.emplace(*this, airborneCorrSettingTable());
    updateControls();
    updateButtons();
}

// The body of a destructor runs before the members are destroyed, so the job goes while step_ and
// session_, which its callbacks reach through this, still exist.
TForm_AirborneCorr::~TForm_AirborneCorr() { delete job_; }

// The height, pressure, temperature and elevation pointers set here are aliases of widgets that
// heights_ created, not a second set. A change made through either name reaches the same control.
void TForm_AirborneCorr::buildInitPage(QWidget* page) {
    FlightHeightControls::Layout shape;
    shape.baselineCaption = "Ground level (m)";
    shape.TCalCaption = "T (oC) at Calibration point:", shape.PCalCaption = "P (mBar) at Calibration point:";
    heights_ = new FlightHeightControls(settings(), shape);
    CB_EquivH = heights_->CB_EquivH, CB_UseFixedElev = heights_->CB_UseFixedElev;
    CB_Height = heights_->CB_Height, CB_Pressure = heights_->CB_Pressure, CB_Temp = heights_->CB_Temp;
    Edit_TCal = heights_->Edit_TCal, Edit_PCal = heights_->Edit_PCal;
    Edit_ElevBase = heights_->Edit_ElevBase, Edit_ElevFixed = heights_->Edit_ElevFixed;
    CB_Cosmic = columnPicker("CB_Cosmic");
    Edit_CosmicTime = wholeEdit("Edit_CosmicTime", 1, 1000, 30);
    CB_TagElevationOffScale = checkBox("Tag records with elevation >160m", "CB_TagElevationOffScale", false);
    CB_CosmicBG = checkBox("Subtract Cosmic background", "CB_CosmicBG", false);
    CB_SubtractCarrierBG = checkBox("Subtract carrier background", "CB_SubtractCarrierBG", true);
    CB_IncludeRadon = checkBox("Subtract Radon background", "CB_IncludeRadon", false);
    // FlightHeightControls is itself a group box, so it goes into the grid as it is, with one more
    // row added to its form.
    QGroupBox* elevation = heights_;
    heights_->form().addRow(CB_TagElevationOffScale);

    auto* cosmic = new QGroupBox("Cosmic corrections and carrier background");
    auto* cf = new QFormLayout(cosmic);
    cf->addRow(CB_CosmicBG);
    cf->addRow("Cosmic channel", CB_Cosmic);
    cf->addRow("Smooth", Edit_CosmicTime);
    cf->addRow(CB_SubtractCarrierBG);
    cf->addRow(CB_IncludeRadon);
    // This button is created by heights_ but shown in the cosmic box; adding it to this layout
    // moves it under that parent.
    cf->addRow(heights_->Btn_ViewBackgrounds);

    auto* database = new QGroupBox("Active elevation corrections database");
    Edit_nss = new QLineEdit;
    Edit_nss->setObjectName("Edit_nss");
    Edit_nss->setReadOnly(true);
    auto* select = button("Select database", "Btn_SelectDatabase");
    auto* df = new QVBoxLayout(database);
    df->addWidget(Edit_nss);
    df->addWidget(select);

    auto* info = new QPlainTextEdit(kInfoText);
    info->setReadOnly(true);
    info->setMaximumHeight(140);
    auto* title = new QLabel("Assign data and settings for processing");
    auto* grid = new QGridLayout(page);
    grid->addWidget(title, 0, 0, 1, 2);
    // The elevation box spans two rows on the left, next to the cosmic and database boxes stacked
    // on the right.
    grid->addWidget(elevation, 1, 0, 2, 1);
    grid->addWidget(cosmic, 1, 1);
    grid->addWidget(database, 2, 1);
    grid->addWidget(info, 3, 0, 1, 2);

    connect(select, &QPushButton::clicked, this, [this] { selectDatabase(); });
}

void TForm_AirborneCorr::buildRunPage(QWidget* page) {
    Combo_FitMethod =
        listPicker("Combo_FitMethod", {"Smart fit", "Smart fit + NNLS", "Repeated fit", "Rep. Fit + NNLS"});
    Combo_FitMethod->setCurrentIndex(-1);  // none chosen: the run then takes smart fit
    Edit_Smartfitsteps = wholeEdit("Edit_Smartfitsteps", 1, 1000, 3);
    Checkbox_AverageAux = checkBox("Average Aux data too", "Checkbox_AverageAux", false);
    Btn_Run = button("Run elevation\ncorrector", "Btn_Run");
    progress_ = new QProgressBar;
    progress_->setObjectName("ProgressBar1");
    stop_ = button("Stop", "Btn_Stop");
    auto* settingsBox = new QGroupBox("Elevation Corrector");
    auto* sf = new QFormLayout(settingsBox);
    sf->addRow("Fitting method", Combo_FitMethod);
    sf->addRow("Number of  spectra to integrate", Edit_Smartfitsteps);
    sf->addRow(Checkbox_AverageAux);
    sf->addRow(Btn_Run);
    sf->addRow(progress_);
    sf->addRow(stop_);

    Combo_X = columnPicker("Combo_X"), Combo_Y = columnPicker("Combo_Y"), Combo_Z = columnPicker("Combo_Z");
    Edit_Zmin = floatEdit("Edit_Zmin", -kFreeRange, kFreeRange, 2, 0);
    Edit_zmax = floatEdit("Edit_zmax", -kFreeRange, kFreeRange, 2, 0);
    Edit_Pointsize = wholeEdit("Edit_Pointsize", 1, 3, 2);
    auto* redrawButton = button("Redraw", "Btn_Redraw");
    auto* axes = new QFormLayout;
    axes->addRow("X-axis", Combo_X);
    axes->addRow("Y-axis", Combo_Y);
    axes->addRow("Z-axis", Combo_Z);
    axes->addRow("Z-min", Edit_Zmin);
    axes->addRow("Z-max", Edit_zmax);
    axes->addRow("Point size", Edit_Pointsize);
    axes->addRow(redrawButton);
    auto* left = new QVBoxLayout;
    left->addWidget(settingsBox);
    left->addLayout(axes);
    left->addStretch(1);
    map_ = new ScatterMapWidget;
    map_->setObjectName("Chart1");
    map_->setColorMap(rampColor);
    // valueChanged reports later changes only, so the starting size has to be handed to the map
    // once here.
    map_->setPointSize(Edit_Pointsize->value());
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addWidget(map_, 1);

    connect(Btn_Run, &QPushButton::clicked, this, [this] { runCorrector(); });
    connect(redrawButton, &QPushButton::clicked, this, [this] { redraw(); });
    // This also fires when code clears or fills the list. updateZRange ignores an index of -1, and
    // redraw blocks the signal while it fills the axes.
    connect(Combo_Z, &QComboBox::currentIndexChanged, this, [this] { updateZRange(); });
    connect(Edit_Pointsize, &QSpinBox::valueChanged, this, [this](int size) { map_->setPointSize(size); });
}

void TForm_AirborneCorr::setDatabasePicker(ISelectNSSDB* picker) {
    picker_ = picker;
    updateDatabaseEdit();
}

// The pointer is kept in two places, here for beginning a run's step and in the session. Both must
// change together, or a run and a store would work through different edits.
void TForm_AirborneCorr::setProjectEdits(ProjectEdits* edits) {
    edits_ = edits;
    session_.setEdits(edits);
}

// Rebinds the wizard to a project and record range and returns it to the first page. The cosmic
// picker is filled and preset before the settings are loaded, so that loadIni works on a list that
// already holds this project's columns.
bool TForm_AirborneCorr::setGSF(const TGSF* gsf, int index, int count) {
    session_.bind(gsf, index, count);
    setWindowTitle(QString("Airborne corrections on records %1 - %2").arg(index).arg(index + count));
    heights_->bind(gsf);
    fillColumnPicker(*CB_Cosmic, gsf);
    if (gsf) presetPicker(*CB_Cosmic, gsf->getHeaders(), {"Cosmic"});
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    updateDatabaseEdit();
    _radonCl = gsf ? gsf->HeaderToColumnIndex("Radon") : -1;
    // Only an index above 0 enables the box; -1, used when there is no project, and 0 leave it
    // disabled. values() then drops the radon option even if the box is still ticked from loaded
    // settings.
    CB_IncludeRadon->setEnabled(_radonCl > 0);
    // Emptying the lists is also a signal: redraw takes an empty Combo_X to mean that the axes
    // must be filled from the current table.
    for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) axis->clear();
    map_->clear();
    setPage(kWelcome);
    updateControls();
    return true;
}

void TForm_AirborneCorr::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }
void TForm_AirborneCorr::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

// The text and the colour are decided separately. A picker without a database still supplies its
// own text, while the field turns yellow whenever there is no picker or no database, the same
// condition on which runCorrector refuses to run.
void TForm_AirborneCorr::updateDatabaseEdit() {
    const bool none = !picker_ || !picker_->getNSS();
    Edit_nss->setText(QString::fromStdString(picker_ ? picker_->getNSSInfo() : std::string(kNoNSSDatabase)));
    Edit_nss->setStyleSheet(none ? "background-color: yellow;" : "");
}

void TForm_AirborneCorr::updateControls() {
    // Inside a form layout the whole row is switched, so that a label such as "Cosmic channel"
    // disappears with its field. Elsewhere, or for a widget without a parent, only the widget
    // itself is switched.
    const auto show = [](QWidget* w, bool visible) {
        if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget() ? w->parentWidget()->layout() : nullptr))
            form->setRowVisible(w, visible);
        else w->setVisible(visible);
    };
    heights_->updateVisibility();
    const bool cosmic = CB_CosmicBG->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Cosmic, CB_SubtractCarrierBG, Edit_CosmicTime})
        show(w, cosmic);
}

// Out-of-range pages are clamped, so page() - 1 on the first page gives 0 and page() + 1 on the
// last gives 2. The buttons are refreshed here because Previous and Next depend on the page.
void TForm_AirborneCorr::setPage(int page) {
    pages_->setCurrentIndex(std::clamp(page, static_cast<int>(kWelcome), static_cast<int>(kRun)));
    updateButtons();
}

int TForm_AirborneCorr::page() const { return pages_->currentIndex(); }

void TForm_AirborneCorr::updateButtons() {
    // busy() dereferences job_, so the null test has to come first.
    const bool idle = !job_ || !busy();
    Btn_Previous->setEnabled(idle && page() != kWelcome);
    Btn_Next->setEnabled(idle && page() != kRun);
    Btn_Close->setEnabled(idle);
    Btn_Store->setEnabled(idle);
    Btn_Run->setEnabled(idle);
}

// Takes the control values and then corrects what the controls alone cannot tell. A fit method of
// -1, meaning none chosen, becomes 0, and the radon and database entries come from the bound
// project and the picker.
TAirborneCorrSettings TForm_AirborneCorr::values() const {
    TAirborneCorrSettings s = controls_->values();
    s.radon = _radonCl;
    s.includeRadon = s.includeRadon && CB_IncludeRadon->isEnabled();
    s.fitMethod = std::max(0, s.fitMethod);
    s.includeCs = picker_ && picker_->getNSS() && picker_->IncludeCs();
    s.databaseInfo = picker_ ? picker_->getNSSInfo() : kNoNSSDatabase;
    return s;
}

bool TForm_AirborneCorr::busy() const { return job_->isRunning(); }

// Every check that can refuse the run for missing input comes before beginStep, so a refusal there
// leaves no step open. Once the step has begun, each way out must end it: a project mismatch, a
// job that did not start, or the end of the job.
bool TForm_AirborneCorr::runCorrector() {
    if (!session_.project() || !edits_ || busy()) return false;
    std::shared_ptr<TNSS> nss = picker_ ? picker_->getNSS() : nullptr;
    if (!nss) {
        showInfo("select a elevation corrections database first");
        return false;
    }
    const TAirborneCorrSettings s = values();
    if (s.includeRadon && !nss->containsSpectrum(88222)) {
        showInfo("The selected database does not contain radon spectra - please select another");
        return false;
    }
    // Copied into locals so that the work on the other thread captures plain numbers and does not
    // read session_.
    const int index = session_.index(), count = session_.count();
    // The project and the database are the run's alone until it ends: the wizard is modal and
    // its buttons are disabled meanwhile.
    job_->endLine = [count](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Elevation corrector failed: nothing changed";
        return "Elevation corrector run on " + std::to_string(count) + " records";
    };
    // The correction works in the project's calibration; its table stays the session's.
    step_ = edits_->beginStep();
    const auto endStep = [this] { step_.endUnchanged(); };
    if (&step_.project() != session_.project()) {  // bound to a project that is not the open one
        endStep();
        return false;
    }
    // The first function is the work, the second takes its result and the third ends the step. The
    // work holds copies of the settings, the range and the shared pointer nss, so the database
    // stays alive even if the picker lets go of it. step_ is reached by pointer and must therefore
    // outlive the job.
    const bool started = job_->startWithResult(
        [=, step = &step_](ProgressSink& progress, const CancelToken& cancel) {
            return AirborneCorrection(s).run(step->project(), index, count, *nss, progress, cancel);
        },
        [this](TAirborneCorrResult result) { finished(result); }, [endStep](WindowJob::End) { endStep(); });
    if (!started) endStep();
    return started;
}

// The table is moved into the session, so result must not be used afterwards. Clearing the axis
// lists makes redraw fill them from the new table instead of keeping the old column choice.
void TForm_AirborneCorr::finished(TAirborneCorrResult& result) {
    session_.adopt(std::move(result));
    for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) axis->clear();
    redraw();
}

// True is returned only after session_.store has come back without an Error. Nothing to store, a
// cancelled name and a failed store all give false, and closingResult relies on that.
bool TForm_AirborneCorr::store() {
    if (!session_.canStore()) {
        showInfo("Nothing to store - run corrections first");
        return false;
    }
    std::string name;
    if (!inputDialog(kStoreCaption, kStorePrompt, name)) return false;
    try {
        session_.store(name);
    } catch (const Error& e) {
        ui().showError(e.what());
        return false;
    }
    return true;
}

// Not a plain query: it may open the name dialog and store a table. If that is cancelled or fails,
// the window still closes, and storedAny() decides between mrOk and mrCancel.
int TForm_AirborneCorr::closingResult() {
    if (session_.closingAsksToStore() && store()) return mrOk;
    return session_.storedAny() ? mrOk : mrCancel;
}

void TForm_AirborneCorr::closeClicked() {
    if (busy()) return;
    // Settings are saved before closingResult, so they are kept whatever the user answers to the
    // store question.
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    setModalResult(closingResult());
}

// Qt sends the Escape key here. Ending with closingResult() instead of the plain rejected result
// lets a caller still learn that a table was stored.
void TForm_AirborneCorr::reject() {
    if (busy()) return;
    done(closingResult());
}

void TForm_AirborneCorr::closeEvent(QCloseEvent* event) {
    if (busy()) {
        // An ignored close event keeps the window open, so it cannot go away under a running job.
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

void TForm_AirborneCorr::selectDatabase() {
    if (picker_) picker_->showModal();
    updateDatabaseEdit();
}

// Sets the colour limits to the smallest and largest value of the chosen column over all rows.
// With no table, no rows or no valid column the fields keep their old values.
void TForm_AirborneCorr::updateZRange() {
    const TNPA* shown = session_.shown();
    const int z = Combo_Z->currentIndex();
    if (!shown || z < 0 || z >= shown->cols() || shown->rows() == 0) return;
    Edit_Zmin->setValue(shown->getMin(z, 0, shown->rows()));
    Edit_zmax->setValue(shown->getMax(z, 0, shown->rows()));
}

void TForm_AirborneCorr::redraw() {
    if (!session_.shown()) return;
    const TNPA& t = *session_.shown();
    if (Combo_X->count() == 0) {
        // Without the block, each fill and index change on Combo_Z would recompute the range;
        // updateZRange is called once below instead.
        const QSignalBlocker block(Combo_Z);
        for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) fillColumnPicker(*axis, &t);
        presetPicker(*Combo_X, t.getHeaders(), {"lon", "X"});
        presetPicker(*Combo_Y, t.getHeaders(), {"lat", "Y"});
        // If no header matched, the index can be -1, which is no column to read from; the first
        // column is taken then. Z starts on the last column.
        Combo_X->setCurrentIndex(std::max(0, Combo_X->currentIndex()));
        Combo_Y->setCurrentIndex(std::max(0, Combo_Y->currentIndex()));
        Combo_Z->setCurrentIndex(t.cols() - 1);
        updateZRange();
    }
    const int cx = Combo_X->currentIndex(), cy = Combo_Y->currentIndex(), cz = Combo_Z->currentIndex();
    std::vector<double> x(static_cast<std::size_t>(t.rows())), y(x.size());
    std::vector<float> z(x.size());
    for (int r = 0; r < t.rows(); ++r) {
        const auto k = static_cast<std::size_t>(r);
        x[k] = t.value(cx, r), y[k] = t.value(cy, r);
        z[k] = cz >= 0 ? static_cast<float>(t.value(cz, r)) : 0.0f;
    }
    // The limits come from the fields and not from the data, so values typed by the user hold on
    // Redraw until another Z column is picked.
    map_->setValueRange(Edit_Zmin->value(), Edit_zmax->value());
    map_->setAxisTitles(Combo_X->currentText(), Combo_Y->currentText());
    map_->setPoints(std::move(x), std::move(y), std::move(z));
}

}  // namespace velkor
