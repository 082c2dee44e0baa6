/*
 * Collects the columns and constants for the airborne height correction and runs it over the bound
 * table as a job of the window. setNPA fills the column pickers and loads the stored settings into
 * them; runAndClose copies the settings, opens a step on the table and starts the job. The job's
 * end callback either reports the changed columns and closes the window, or ends the step
 * unchanged and leaves the window open. An error from the correction reaches that callback through
 * a shared string.
 */
#include "processing/ui/elevation_corr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/error.h"
#include "platform/velkor_application.h"
#include "base/ini_file.h"
#include "processing/ui/correction_controls.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kMethodText =
    "Welcome to the VELKOR\r\nairborne elevation correction module\n\n"
    "Window-method count rates or concentrations of K, U, Th and total count are corrected for the "
    "flight height with a linear absorption model: each value, less the plane background (and, for "
    "U, less the radon value), is multiplied by the geometric correction factor and by "
    "exp(attenuation x (height - baseline height)).\n\n"
    "The height is the altimeter column or a fixed elevation; it can be turned into the equivalent "
    "height at the calibration temperature and pressure. The results go into the columns "
    "\"Corrected K\", \"Corrected U\", \"Corrected Th\" and \"Corrected TC\", which are added when "
    "missing; with the equivalent height, \"Equiv Height\" holds the height above the baseline.";

QWidget* page(QTabWidget* pages, const char* title, QLayout* layout) {
    auto* w = new QWidget;
    // Setting the layout makes the controls in it children of the page, and addTab then gives the
    // page to the tab widget, so nothing here has to be deleted by hand.
    w->setLayout(layout);
    pages->addTab(w, title);
    return w;
}

}  // namespace

TForm_ElevationCorr::TForm_ElevationCorr(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_ElevationCorr", parent) {
    setWindowTitle("Airborne Suite - Elevation Corrector");
    pages_ = new QTabWidget;
    auto* info = new QLabel(kMethodText);
    info->setWordWrap(true);
    auto* infoLayout = new QVBoxLayout;
    infoLayout->addWidget(info);
    infoLayout->addStretch();
    page(pages_, "Method info", infoLayout);

    CB_Height = columnPicker("CB_Height"), CB_K = columnPicker("CB_K"), CB_U = columnPicker("CB_U");
    CB_TH = columnPicker("CB_TH"), CB_TC = columnPicker("CB_TC"), CB_Radon = columnPicker("CB_Radon");
    CB_Press = columnPicker("CB_Press"), CB_Temp = columnPicker("CB_Temp");
    CB_UseFixedElev = new QCheckBox("Use fixed elevation:");
    CB_UseFixedElev->setObjectName("CB_UseFixedElev");
    Checkbox_UseEquivHeight = new QCheckBox("Use equivalent height");
    Checkbox_UseEquivHeight->setObjectName("Checkbox_UseEquivHeight");
    Checkbox_Radon = new QCheckBox("Include radon corrections");
    Checkbox_Radon->setObjectName("Checkbox_Radon");
    Edit_ElevFixed = namedControl<QDoubleSpinBox>("Edit_ElevFixed");
    // These three labels are kept as members because updateVisibility hides each one together with
    // its picker.
    label_Radon = new QLabel("Radon");
    label_Press = new QLabel("Pressure");
    label_Temp = new QLabel("Temp");
    auto* input = new QFormLayout;
    input->addRow(new QLabel("Assign input data columns"));
    input->addRow("Elevation", CB_Height);
    input->addRow(CB_UseFixedElev, Edit_ElevFixed);
    input->addRow("40-K", CB_K);
    input->addRow("238-U", CB_U);
    input->addRow("232-Th", CB_TH);
    input->addRow("TC", CB_TC);
    input->addRow(Checkbox_Radon);
    input->addRow(label_Radon, CB_Radon);
    input->addRow(Checkbox_UseEquivHeight);
    input->addRow(label_Press, CB_Press);
    input->addRow(label_Temp, CB_Temp);
    page(pages_, "Input data", input);

    Edit_Katt = namedControl<QDoubleSpinBox>("Edit_Katt");
    Edit_Uatt = namedControl<QDoubleSpinBox>("Edit_Uatt");
    Edit_Thatt = namedControl<QDoubleSpinBox>("Edit_Thatt");
    Edit_TCatt = namedControl<QDoubleSpinBox>("Edit_TCatt");
    Edit_GEO = namedControl<QDoubleSpinBox>("Edit_GEO");
    Edit_TCal = namedControl<QDoubleSpinBox>("Edit_TCal");
    Edit_PCal = namedControl<QDoubleSpinBox>("Edit_PCal");
    auto* constants = new QFormLayout;
    constants->addRow(new QLabel("Review absorption constants"));
    constants->addRow("Attenuation coefficient K", Edit_Katt);
    constants->addRow("Attenuation coefficient U", Edit_Uatt);
    constants->addRow("Attenuation coefficient Th", Edit_Thatt);
    constants->addRow("Attenuation coefficient TC", Edit_TCatt);
    constants->addRow("Geometric correction factor", Edit_GEO);
    constants->addRow("T at Calibration point:", Edit_TCal);
    constants->addRow("P at Calibration point:", Edit_PCal);
    page(pages_, "Model constants", constants);

    Edit_Baseline = namedControl<QDoubleSpinBox>("Edit_Baseline");
    Edit_KBg = namedControl<QDoubleSpinBox>("Edit_KBg");
    Edit_Ubg = namedControl<QDoubleSpinBox>("Edit_Ubg");
    Edit_ThBG = namedControl<QDoubleSpinBox>("Edit_ThBG");
    Edit_TCBg = namedControl<QDoubleSpinBox>("Edit_TCBg");
    auto* execute = new QFormLayout;
    execute->addRow(new QLabel("Review plane background and elevation"));
    execute->addRow("Baseline height (m):", Edit_Baseline);
    execute->addRow("Plane K background:", Edit_KBg);
    execute->addRow("Plane U background:", Edit_Ubg);
    execute->addRow("Plane Th background:", Edit_ThBG);
    execute->addRow("Plane TC background", Edit_TCBg);
    auto* run = new QPushButton("Run and Close");
    run->setObjectName("Btn_RunAndClose");
    execute->addRow(run);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Stop = new QPushButton("Stop");
    Btn_Stop->setObjectName("Btn_Stop");
    execute->addRow(ProgressBar1);
    execute->addRow(Btn_Stop);
    // Added last, as page 3. The lock list below names pages 0 to 2 by index and the run button by
    // itself: locking this whole page would take Stop with it. Inserting or moving a page means
    // adjusting those indexes.
    page(pages_, "Execute", execute);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    controls_.emplace(*this, elevationCorrSettingTable());
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1);
    job_->setStopButton(Btn_Stop);
    // The table is read and written by the run alone until it ends.
    job_->lockWhileRunning({pages_->widget(0), pages_->widget(1), pages_->widget(2), run});
    connect(run, &QPushButton::clicked, this, [this] { runAndClose(); });
    // clicked is sent for the user's clicks and not when code sets the box, so whatever loads
    // settings into the boxes has to call updateVisibility itself, as setNPA does.
    connect(Checkbox_UseEquivHeight, &QCheckBox::clicked, this, [this] { updateVisibility(); });
    connect(Checkbox_Radon, &QCheckBox::clicked, this, [this] { updateVisibility(); });
    // Brings the rows in line with the boxes' initial state before any table is bound.
    updateVisibility();
}

// Changes only what is visible: a hidden picker keeps its column and shows it again when its box
// is ticked.
void TForm_ElevationCorr::updateVisibility() {
    const bool radon = Checkbox_Radon->isChecked(), equiv = Checkbox_UseEquivHeight->isChecked();
    CB_Radon->setVisible(radon);
    label_Radon->setVisible(radon);
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Press, label_Press, CB_Temp, label_Temp}) w->setVisible(equiv);
}

void TForm_ElevationCorr::setNPA(const TNPA* npa) {
    _npa = npa;
    // The lists are filled before the settings are loaded, since a stored column can be selected
    // only once the picker contains it.
    for (QComboBox* picker : {CB_Height, CB_K, CB_U, CB_TH, CB_TC, CB_Radon, CB_Press, CB_Temp})
        fillColumnPicker(*picker, npa);
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    // Loading may have changed either box without a click, so the rows are matched to them here.
    updateVisibility();
}

void TForm_ElevationCorr::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_ElevationCorr::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

// Each showing starts at the method text. The settings are not loaded here, because setNPA does so
// when the table is bound.
void TForm_ElevationCorr::FormShow() { pages_->setCurrentIndex(0); }

void TForm_ElevationCorr::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

TElevationCorrSettings TForm_ElevationCorr::values() const { return controls_->values(); }

// The job's callbacks reach step_ and the controls, so the job is deleted in the destructor body,
// while the members still exist.
TForm_ElevationCorr::~TForm_ElevationCorr() { delete job_; }

bool TForm_ElevationCorr::busy() const { return job_->isRunning(); }

void TForm_ElevationCorr::runAndClose() {
    // A start during a run would replace step_ while the job holds its address. Without a table or
    // the project's edits there is nothing to write to, and the click has no effect.
    if (!_npa || !edits_ || busy()) return;
    // Taken once at the click and copied into the job. The fields on the Execute page are not
    // locked, but changing them during a run does not affect it.
    const TElevationCorrSettings s = values();
    // A table that is not the open project's is refused, with its error.
    if (!runGuarded([this] { step_ = edits_->beginStepOn(*_npa); })) return;
    // A failed run (a column it needs not chosen) comes back as its error, shown in the error box.
    auto refusal = std::make_shared<std::string>();
    // Set before the start so that it is in place however the run ends. It shares the refusal text
    // with the job, because a refused run ends as Completed and could not be told from a
    // successful one by End alone.
    job_->endLine = [s, refusal](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed || !refusal->empty()) return "Elevation correction not run: nothing changed";
        using C = ElevationCorrection;
        // Four columns are named, and a fifth, the equivalent height, if that option was on at the
        // click.
        return std::string("Elevation correction written to ") + C::kCorrectedK + ", " + C::kCorrectedU + ", " +
               C::kCorrectedTh + ", " + C::kCorrectedTC + (s.useEquivHeight ? std::string(", ") + C::kEquivHeight : "");
    };
    const bool started = job_->start(
        [s, step = &step_, shown = _npa, refusal](ProgressSink& progress, const CancelToken& cancel) {
            // An Error is turned into the refusal text here, so the job itself completes; other
            // exceptions pass through to the job.
            try {
                // The window holds the table as const; the step hands out the writable one that
                // belongs to it.
                ElevationCorrection(s).run(step->table(*shown), progress, cancel);
            } catch (const Cancelled&) {
                // Passed on so that the job ends as stopped. This handler stands before the one
                // for Error, so a stop is not recorded as a refusal.
                throw;
            } catch (const Error& e) {
                *refusal = e.what();
            }
        },
        [this, refusal](WindowJob::End end) {
            // The columns are written once the run completed; a stop, a failure or a refusal
            // writes nothing.
            if (end != WindowJob::End::Completed || !refusal->empty()) {
                // The step ends before the error box opens, so the project is not held while the
                // box waits for the user.
                step_.endUnchanged();
                if (end == WindowJob::End::Completed) ui().showError(*refusal);
                return;
            }
            // The change is reported while the step is still open, and the window closes last,
            // after the project has been released.
            step_.changed(ProjectChange::Columns, _npa);
            step_.end();
            setModalResult(mrOk);
        });
    if (!started) {
        // Without a run the end callback does not release the step, so it is done here.
        step_.endUnchanged();
    }
}

void TForm_ElevationCorr::reject() {
    if (!busy()) TBaseForm::reject();
}

void TForm_ElevationCorr::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the window open. The user can press Stop and close it once the
    // job has ended.
    if (busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

}  // namespace velkor
