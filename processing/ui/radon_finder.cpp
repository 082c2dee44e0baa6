/*
 * Runs a three-page wizard that estimates radon from the records of a project, shows the result on
 * a map and can interpolate it. setGSF binds the project and record range to session_, which holds
 * the results until closeAndStore writes them to the project or discards them. Both calculations
 * go through startWork, which runs them as the window's job and adopts their result when they
 * complete. _working mirrors the job's state and gates page changes, new work and closing, while
 * updateButtons derives the button states from it and from the session.
 */
#include "processing/ui/radon_finder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "base/dialogs.h"
#include "base/error.h"
#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/ramp_color.h"
#include "platform/scatter_map_widget.h"
#include "platform/window_job.h"
#include "processing/idw_interpolation.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/flight_height_controls.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/interpol_settings.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* const kInfoLines =
    "INFO: \n\nSelect the proper elevation correction \ndatabase for your sensor. \n\nRadon corrections are "
    "calculated by \nfitting all gamma-ray spectra using K, U, \nTh standard spectra and a radon \nspectrum.\n\n"
    "The radon spectrum is determined by \nassuming radon and daughter products \nin the air surrounding the "
    "detector.\n\nIf no radon is present, the result will be \nnoisy and must be discarded";

// Button ids are the positions in items, so callers that compare checkedId rely on the order of
// the captions. The button group is handed back through the reference and belongs to owner.
QGroupBox* radioGroup(const char* caption, const char* name, QButtonGroup*& group, const QStringList& items,
                      QObject* owner) {
    auto* box = new QGroupBox(caption);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(owner);
    group->setObjectName(name);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i]);
        // The second button of RG_Method, for example, is named RG_Method_1.
        radio->setObjectName(QString(name) + "_" + QString::number(i));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // Needs at least one item, since button(0) would otherwise be null.
    group->button(0)->setChecked(true);
    return box;
}

// A form row shown or hidden with its label; a field whose label is a check box, or that sits in
// no form, alone.
void showField(QWidget* field, bool visible) {
    QWidget* parent = field->parentWidget();
    // The form is found through the field's parent, so the field must already have been placed in
    // its layout.
    auto* form = parent ? qobject_cast<QFormLayout*>(parent->layout()) : nullptr;
    QWidget* label = form ? form->labelForField(field) : nullptr;
    // CB_Cosmic has a text label, so its whole row goes; CB_SubtractCarrierBG spans its row
    // without a label and is hidden by itself.
    if (label && !qobject_cast<QAbstractButton*>(label)) form->setRowVisible(field, visible);
    else field->setVisible(visible);
}

}  // namespace

// ---- the wizard ----

TForm_ARF::TForm_ARF(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_ARF", parent) {
    setWindowTitle("Airborne Radon Finder");
    pages_ = new QStackedWidget;
    // The pages are built first because they create the controls, the progress bar and the buttons
    // used by the rest of the constructor. Their order gives the page indexes 0 to 2.
    pages_->addWidget(welcomePage());
    pages_->addWidget(settingsPage());
    pages_->addWidget(processingPage());
    Btn_Previous = button("< &Previous", "Btn_Previous");
    Btn_Next = button("&Next >", "Btn_Next");
    Btn_Close = button("&Close", "Btn_Close");
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(Btn_Previous);
    bar->addWidget(Btn_Next);
    bar->addWidget(Btn_Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(bar);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    // The one link from the job to _working: each change of the running state also refreshes the
    // buttons.
    job_->onRunning = [this](bool running) {
        _working = running;
        updateButtons();
    };

    // Binds the settings table to this window's controls, so it must follow the building of the
    // pages.
    controls_.emplace(*this, radonFinderSettingTable());

    connect(Btn_Previous, &QPushButton::clicked, this, [this] { movePage(-1); });
    connect(Btn_Next, &QPushButton::clicked, this, [this] { movePage(1); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { closeAndStore(); });
    connect(Btn_Run, &QPushButton::clicked, this, [this] { runRadonProcessor(); });
    connect(Btn_Redraw, &QPushButton::clicked, this, [this] { redraw(); });
    connect(Btn_Interpolate, &QPushButton::clicked, this, [this] { interpolate(); });
    connect(Btn_Stop, &QPushButton::clicked, this, [this] { job_->stop(); });
    connect(Btn_SelectNSS, &QPushButton::clicked, this, [this] {
        if (nssSource_) nssSource_->showModal();
        // Refreshed however the selection window was closed, since the database may have changed.
        showDatabase();
    });
    for (QCheckBox* box : {CB_EquivH, CB_UseFixedElev})
        connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
    // idToggled also follows changes made by code, such as loaded settings.
    connect(RG_CosmicType, &QButtonGroup::idToggled, this, [this] { updateControls(); });
    // idClicked follows the user's clicks alone, so setGSF calls updateButtons itself after
    // loading the settings.
    connect(RG_Method, &QButtonGroup::idClicked, this, [this] { updateButtons(); });
    // Gives odd sizes: 1 becomes 3 and 2 becomes 5.
    connect(Edit_Pointsize, &QSpinBox::valueChanged, this, [this](int size) { map_->setPointSize(2 * size + 1); });
    updateControls();
    updateButtons();
    resize(980, 640);
}

// Deleted by hand before the members are destroyed, because the job's callbacks use them and the
// running work may point to step_.
TForm_ARF::~TForm_ARF() { delete job_; }

QWidget* TForm_ARF::welcomePage() {
    auto* page = new QWidget;
    auto* title = new QLabel("Welcome to the \n\nVelkor\n\nRadon Finder");
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
    return page;
}

// Builds the page for the height, cosmic and database settings. The height controls come from the
// shared FlightHeightControls, set up here through shape, which must be filled in before the
// object is constructed.
QWidget* TForm_ARF::settingsPage() {
    FlightHeightControls::Layout shape;
    shape.equivalentFirst = true;
    shape.baselineCaption = "Baseline elevation (m)";
    shape.TCalCaption = "T at Calibration point:", shape.PCalCaption = "P at Calibration point:";
    shape.fixedHidesHeight = shape.baselineHalvesToEven = true;
    heights_ = new FlightHeightControls(settings(), shape);
    QGroupBox* elevation = heights_;
    // These members are second pointers to controls that heights_ created, so they are valid only
    // as long as heights_ is.
    CB_EquivH = heights_->CB_EquivH, CB_UseFixedElev = heights_->CB_UseFixedElev;
    CB_Height = heights_->CB_Height, CB_Pressure = heights_->CB_Pressure, CB_Temp = heights_->CB_Temp;
    Edit_TCal = heights_->Edit_TCal, Edit_PCal = heights_->Edit_PCal;
    Edit_ElevBase = heights_->Edit_ElevBase, Edit_ElevFixed = heights_->Edit_ElevFixed;

    CB_Cosmic = columnPicker("CB_Cosmic");
    QGroupBox* cosmicType =
        radioGroup("", "RG_CosmicType", RG_CosmicType, {"Use cosmic channel scaling", "No cosmic"}, this);
    Edit_CosmicTime = namedControl<QSpinBox>("Edit_CosmicTime");
    CB_SubtractCarrierBG = checkBox("Subtract carrier background", "CB_SubtractCarrierBG", true);
    auto* cosmic = new QGroupBox("Cosmic corrections and carrier background");
    auto* c = new QFormLayout(cosmic);
    c->addRow(cosmicType);
    c->addRow("Cosmic channel", CB_Cosmic);
    c->addRow("# records to integrate", Edit_CosmicTime);
    c->addRow(CB_SubtractCarrierBG);
    // This button is created by heights_ but placed in the cosmic box, so heights_ has to be built
    // before this form.
    c->addRow(heights_->Btn_ViewBackgrounds);

    Edit_NSS = namedControl<QLineEdit>("Edit_NSS");
    Edit_NSS->setReadOnly(true);
    Btn_SelectNSS = button("Select NSS file", "Btn_SelectNSS");
    auto* database = new QGroupBox("Elevation corrections database");
    auto* d = new QHBoxLayout(database);
    d->addWidget(Edit_NSS, 1);
    d->addWidget(Btn_SelectNSS);

    auto* memo = new QPlainTextEdit(kInfoLines);
    memo->setReadOnly(true);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel("Assign data and settings for processing"), 0, 0, 1, 2);
    grid->addWidget(elevation, 1, 0);
    grid->addWidget(cosmic, 1, 1);
    grid->addWidget(database, 2, 0, 1, 2);
    grid->addWidget(memo, 1, 2, 2, 1);
    grid->setRowStretch(3, 1);
    return page;
}

// Builds the page with the processor on the left and the map on the right. The captions of the
// methods must keep their order, since their ids are compared with the rm constants in
// updateButtons.
QWidget* TForm_ARF::processingPage() {
    QGroupBox* method =
        radioGroup("Method", "RG_Method", RG_Method, {"Full FSA", "Windowed FSA", "Spectral Ratio"}, this);
    Edit_RadonTime = namedControl<QSpinBox>("Edit_RadonTime");
    Btn_Run = button("Run Radon Processor", "Btn_Run");
    Btn_Stop = button("Stop", "Btn_Stop");
    // updateButtons shows it while work runs.
    Btn_Stop->hide();
    progress_ = new QProgressBar;
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, 100);
    progress_->hide();
    edit_LowerLLD = namedControl<QSpinBox>("edit_LowerLLD");
    edit_LowerULD = namedControl<QSpinBox>("edit_LowerULD");
    edit_UpperLLD = namedControl<QSpinBox>("edit_UpperLLD");
    edit_UpperULD = namedControl<QSpinBox>("edit_UpperULD");
    for (QSpinBox* edit : {edit_LowerLLD, edit_LowerULD, edit_UpperLLD, edit_UpperULD}) edit->setSingleStep(10);
    CB_SUbtractWindowBV = checkBox("Subtract window background", "CB_SUbtractWindowBV", false);
    GroupBox_spectralRatio = new QGroupBox("Spectral Ratio settings");
    GroupBox_spectralRatio->setObjectName("GroupBox_spectralRatio");
    auto* w = new QFormLayout(GroupBox_spectralRatio);
    w->addRow(new QLabel("Lower energy window"));
    w->addRow("Min (keV)", edit_LowerLLD);
    w->addRow("Max (keV)", edit_LowerULD);
    w->addRow(new QLabel("Upper energy window"));
    w->addRow("Min (keV)", edit_UpperLLD);
    w->addRow("Max (keV)", edit_UpperULD);
    w->addRow(CB_SUbtractWindowBV);
    auto* processor = new QGroupBox("Radon Processor");
    auto* p = new QVBoxLayout(processor);
    p->addWidget(method);
    auto* n = new QFormLayout;
    n->addRow("Number of  spectra to integrate", Edit_RadonTime);
    p->addLayout(n);
    p->addWidget(Btn_Run);
    p->addWidget(progress_);
    p->addWidget(Btn_Stop);
    p->addWidget(GroupBox_spectralRatio);
    p->addStretch();
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(processor);
    layout->addWidget(mapPanel(), 1);
    return page;
}

// Builds the map with its axis, range and plotting controls. The axis pickers stay without project
// columns until setGSF fills them.
QWidget* TForm_ARF::mapPanel() {
    map_ = new ScatterMapWidget;
    map_->setObjectName("Map");
    map_->setTitle("Radon Pre-Viewer");
    map_->setColorMap(rampColor);
    // The same as the size handler gives for a point size of 1.
    map_->setPointSize(3);
    map_->setMinimumSize(420, 320);
    Combo_X = columnPicker("Combo_X"), Combo_Y = columnPicker("Combo_Y");
    Edit_Zmin = namedControl<QDoubleSpinBox>("Edit_Zmin");
    Edit_zmax = namedControl<QDoubleSpinBox>("Edit_zmax");
    for (QDoubleSpinBox* edit : {Edit_Zmin, Edit_zmax}) edit->setSingleStep(0.1);
    Btn_Redraw = button("Redraw", "Btn_Redraw");
    Btn_Interpolate = button("Interpolate", "Btn_Interpolate");
    CB_PlotAll = checkBox("Plot all data", "CB_PlotAll", false);
    Edit_Pointsize = namedControl<QSpinBox>("Edit_Pointsize");
    auto* controls = new QFormLayout;
    controls->addRow("X-axis", Combo_X);
    controls->addRow("Y-axis", Combo_Y);
    controls->addRow("Z-min", Edit_Zmin);
    controls->addRow("Z-max", Edit_zmax);
    controls->addRow("Point size", Edit_Pointsize);
    controls->addRow(CB_PlotAll);
    controls->addRow(Btn_Redraw);
    controls->addRow(Btn_Interpolate);
    auto* panel = new QWidget;
    auto* layout = new QHBoxLayout(panel);
    layout->addWidget(map_, 1);
    layout->addLayout(controls);
    return panel;
}

// Prepares the wizard for a project: the session is bound first, then the pickers are filled and
// preset, then the saved settings are loaded, and the controls are updated at the end so that they
// show the loaded state. Without a project it binds zero rows.
bool TForm_ARF::setGSF(const TGSF* gsf, int index, int count) {
    _working = false;
    const int rows = gsf ? gsf->rows() : 0;
    // The question is asked only when the range is smaller than the project. Answering no, or a
    // range that covers the project, binds all rows from 0.
    if (count < rows && confirmYesNo("Run radon corrections on selected range?")) session_.bind(gsf, index, count);
    else session_.bind(gsf, 0, rows);
    setWindowTitle(QString("Radon corrections using records %1 - %2")
                       .arg(session_.index())
                       .arg(session_.index() + session_.count()));
    pages_->setCurrentIndex(0);
    const TStringList headers = gsf ? gsf->getHeaders() : TStringList{};
    heights_->bind(gsf);
    for (QComboBox* picker : {CB_Cosmic, Combo_X, Combo_Y}) fillColumnPicker(*picker, gsf);
    presetPicker(*CB_Cosmic, headers, {"Cosmic"});
    presetPicker(*Combo_X, headers, {"lon", "X"});
    presetPicker(*Combo_Y, headers, {"lat", "Y"});
    // Radon is added after the project's columns, so their indexes do not shift. The search
    // ignores case and avoids a second entry when a column already has that name.
    for (QComboBox* picker : {Combo_X, Combo_Y})
        if (picker->findText(kRadonItem, Qt::MatchFixedString) < 0) picker->addItem(kRadonItem);
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    showDatabase();
    map_->clear();
    updateControls();
    updateButtons();
    return true;
}

void TForm_ARF::showDatabase() {
    Edit_NSS->setText(QString::fromStdString(nssSource_ ? nssSource_->getNSSInfo() : std::string(kNoNSSDatabase)));
    // Yellow marks that no database is loaded, which the text alone may not make plain.
    Edit_NSS->setStyleSheet(nssSource_ && nssSource_->getNSS() ? QString() : "background-color: yellow");
}

void TForm_ARF::movePage(int step) {
    if (_working) return;
    // Clamping keeps the index on an existing page: from page 2 a step of 1 gives 3 and is cut
    // back to 2.
    pages_->setCurrentIndex(std::clamp(pages_->currentIndex() + step, 0, pages_->count() - 1));
    updateButtons();
}

// The single place that sets the state of the wizard's buttons, so it must be called after a
// change to the page, the method, the session or _working.
void TForm_ARF::updateButtons() {
    const int page = pages_->currentIndex();
    Btn_Previous->setEnabled(!_working && page > 0);
    Btn_Next->setEnabled(!_working && page < pages_->count() - 1);
    Btn_Close->setEnabled(!_working);
    const int method = RG_Method->checkedId();
    // Both window-based methods share this box and its four limits; the title and the background
    // option are what differ.
    GroupBox_spectralRatio->setVisible(method == rmWindowedFSA || method == rmSpectralRatio);
    GroupBox_spectralRatio->setTitle(method == rmWindowedFSA ? "Window settings" : "Spectral Ratio settings");
    CB_SUbtractWindowBV->setVisible(method == rmSpectralRatio);
    // Plotting all data makes a difference only when the session covers part of the project.
    CB_PlotAll->setVisible(session_.isPartial());
    Btn_Run->setEnabled(!_working && session_.project());
    Btn_Redraw->setEnabled(!_working && session_.hasRun());
    Btn_Interpolate->setEnabled(!_working && session_.canInterpolate());
    for (QAbstractButton* b : RG_Method->buttons()) b->setEnabled(!_working);
    Btn_Stop->setVisible(_working);
}

void TForm_ARF::updateControls() {
    heights_->updateVisibility();
    // Id 0 is the cosmic channel scaling; the other choice hides the fields that belong to it.
    const bool cosmic = RG_CosmicType->checkedId() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Cosmic, CB_SubtractCarrierBG, Edit_CosmicTime})
        showField(w, cosmic);
}

// Takes the run settings from the bound controls, then adds the two values that come from the
// database source instead of a control.
TRadonSettings TForm_ARF::values() const {
    TRadonSettings s = controls_->values().run();
    s.includeCs = nssSource_ && nssSource_->IncludeCs();
    s.databaseInfo = nssSource_ ? nssSource_->getNSSInfo() : kNoNSSDatabase;
    return s;
}

// The work is the window's job; adopt runs on this thread when it completed. A failure is shown,
// a stop changes nothing; either way the wizard is usable again.
void TForm_ARF::startWork(WindowJob::Work work, std::function<void()> adopt, std::string doneLine) {
    // Set before the start so that the job has the right closing line for this piece of work, not
    // the one from the run before.
    job_->endLine = [doneLine](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Failed: nothing changed";
        return doneLine;
    };
    const bool started = job_->start(std::move(work), [this, adopt](WindowJob::End end) {
        // The project's stored content is as it was: the values wait in the session.
        endStepUnchanged();
        // adopt runs after the step has been closed. It ends in redraw, which returns at once
        // while _working is set, so this relies on the job having reported its end through
        // onRunning before this callback.
        if (end == WindowJob::End::Completed) adopt();
        updateButtons();
    });
    // A job that did not start makes no end callback, so the step opened by the caller is closed
    // here.
    if (!started) endStepUnchanged();
}

// Collects the project, range, database and settings, checks them, opens a project step and starts
// the estimation. The result object is shared: the work fills it, and the window reads it after
// completion.
void TForm_ARF::runRadonProcessor() {
    const TGSF* const gsf = session_.project();
    if (_working || !gsf || !edits_) return;
    auto result = std::make_shared<TRadonResult>();
    // The run keeps its database when another one is chosen meanwhile.
    const std::shared_ptr<TNSS> nss = nssSource_ ? nssSource_->getNSS() : nullptr;
    // The settings are copied into the run here, so later edits in the controls do not affect it.
    const RadonEstimation run(values());
    const int index = session_.index(), count = session_.count();
    // Settings that cannot run are refused here, before the job, with the reason.
    try {
        run.validate(*gsf, index, count, nss.get());
    } catch (const Error& e) {
        showInfo(e.what());
        return;
    }
    // The estimation works in the project's calibration.
    step_ = edits_->beginStep();
    // The step belongs to the project that is open now. If that is no longer the one the session
    // is bound to, the step is closed and nothing runs.
    if (&step_.project() != gsf) {
        endStepUnchanged();
        return;
    }
    // The run, the range and the database are captured by value. The step is captured by address,
    // which works because step_ is a member and stays open until the end callback.
    startWork(
        [=, step = &step_](ProgressSink& progress, const CancelToken& token) {
            *result = run.run(step->project(), index, count, nss.get(), progress, token);
        },
        [this, result] {
            session_.adopt(std::move(*result));
            const std::vector<float>& concs = session_.radonConcs();
            const auto [low, high] = std::minmax_element(concs.begin(), concs.end());
            // A new run replaces the Z range with the lowest and highest radon value, so that the
            // first map spans the whole result.
            Edit_Zmin->setValue(*low);
            Edit_zmax->setValue(*high);
            redraw();
        },
        "Radon estimated for " + std::to_string(count) + " records");
}

void TForm_ARF::redraw() {
    if (_working || !session_.canDraw()) return;
    BusyCursor busy;
    // isVisible makes a tick left over from a partial range count for nothing once the box is
    // hidden.
    const bool all = CB_PlotAll->isChecked() && CB_PlotAll->isVisible();
    RadonFinderSession::MapPoints points = session_.mapPoints(Combo_X->currentIndex(), Combo_Y->currentIndex(), all);
    map_->setAxisTitles(Combo_X->currentText(), Combo_Y->currentText());
    map_->setValueRange(Edit_Zmin->value(), Edit_zmax->value());
    map_->setPoints(std::move(points.x), std::move(points.y), std::move(points.z), std::move(points.rows));
}

// Estimates radon at the target records from the session's sample points. It opens no project
// step, since input is taken from the session beforehand and the result goes back there.
void TForm_ARF::interpolate() {
    if (_working || !session_.canInterpolate()) return;
    const int xItem = Combo_X->currentIndex(), yItem = Combo_Y->currentIndex();
    if (!session_.isCoordinatePair(xItem, yItem)) {
        showInfo("Choose coordinate columns for X and Y");
        return;
    }
    auto input = std::make_shared<RadonFinderSession::InterpolationInput>(session_.interpolationInput(xItem, yItem));
    if (!interpolSettings_) {
        // Created at the first use and then kept, so power and blend survive from one
        // interpolation to the next. A window that was supplied from outside takes precedence.
        if (!ownInterpol_) ownInterpol_ = std::make_unique<TForm_InterpolSettings>(settings(), this);
        interpolSettings_ = ownInterpol_.get();
    }
    // The distance is suggested anew from the current points and replaces what was entered last
    // time.
    interpolSettings_->setMinDis(suggestedMinDistance(input->points, 0.2, 0.5));
    if (interpolSettings_->showModal() != mrOk) return;
    const TIdwParameters parameters{interpolSettings_->getPower(), 0, 0, interpolSettings_->getMinDis(),
                                    interpolSettings_->getBlend()};
    // Both vectors have one element per target record: element i of each belongs to xs[i].
    auto estimates = std::make_shared<std::vector<double>>(input->xs.size());
    auto found = std::make_shared<std::vector<std::uint8_t>>(input->xs.size());
    startWork(
        [=](ProgressSink& progress, const CancelToken& token) {
            idwInterpolate(input->points, input->xs, input->ys, parameters, *estimates, *found, progress, token);
        },
        [=, this] {
            session_.adoptEstimates(input->first, *estimates, *found);
            redraw();
        },
        "Radon interpolated at " + std::to_string(input->xs.size()) + " records");
}

// Saves the settings first, whatever the answer about the results will be. Then, if there are
// results to keep, it asks whether to store them and either writes them to the project or discards
// them.
void TForm_ARF::closeAndStore() {
    if (_working) return;
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    if (session_.hasProcessed() && session_.project() && edits_) {
        if (confirmYesNo(session_.storeQuestion())) {
            ProjectStep step = edits_->beginStep();
            // The project may have been exchanged since setGSF, and writing the session's columns
            // into another one would mix up records.
            if (&step.project() == session_.project()) {
                session_.store(step.project());
                // Reported after the store, so that the columns are in place when the change is
                // announced.
                step.changed(ProjectChange::Columns, session_.project());
            } else {
                step.unchanged();  // bound to a project that is no longer the open one
                session_.discard();
            }
        } else {
            session_.discard();
        }
    }
    // Evaluated after the store or discard, so it reflects what the session holds then.
    setModalResult(session_.hasProcessed() ? mrOk : mrCancel);
}

// Does nothing when no step is open, so startWork can call it for the interpolation too, which
// never opens one.
void TForm_ARF::endStepUnchanged() {
    if (!step_.isOpen()) return;
    step_.endUnchanged();
}

// This way out does not store results; that is closeAndStore's task. It is refused while work
// runs, as is the window's own close event below.
void TForm_ARF::reject() {
    if (_working) return;
    TBaseForm::reject();
}

void TForm_ARF::closeEvent(QCloseEvent* event) {
    if (_working) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

// Loading and saving use the same table and section, so a control added to the table is covered by
// both.
void TForm_ARF::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_ARF::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

}  // namespace velkor
