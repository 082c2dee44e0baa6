/*
 * Converts the latitude and longitude columns of the bound table to UTM or RD as a window job,
 * with an optional correction for the distance between GPS and sensor. The table is bound first,
 * which fills the pickers and loads the stored choices. OK then copies the choices, opens step_
 * and starts the job, and the job's last handler ends the step. cableBoxShown_ links the layout to
 * the run: it decides both whether the cable panel can appear and whether its values are used.
 */
#include "processing/ui/coordinate_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "platform/window_job.h"
#include "base/error.h"
#include "base/ini_file.h"
#include "platform/velkor_application.h"
#include "processing/ui/correction_controls.h"
#include "forms/settings.h"

namespace velkor {

namespace {
constexpr int kPanelWidth = 330;
}

TForm_Coordinate::TForm_Coordinate(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_Coordinate", parent) {
    setWindowTitle("Coordinate converter & corrector");
    auto* system = new QGroupBox("Target system");
    system->setObjectName("RG_CS");
    RB_UTM = new QRadioButton("UTM (WGS84)");
    RB_UTM->setObjectName("RB_UTM");
    RB_RD = new QRadioButton("Dutch RD");
    RB_RD->setObjectName("RB_RD");
    RB_UTM->setChecked(true);
    auto* systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(RB_UTM);
    systemLayout->addWidget(RB_RD);
    CB_Lat = columnPicker("CB_Lat");
    CB_Long = columnPicker("CB_Long");
    CheckBox_DoCableCorrection = new QCheckBox("Include corrections for offset GPS - Sensor");
    CheckBox_DoCableCorrection->setObjectName("CheckBox_DoCableCorrection");
    auto* note = new QLabel(
        "UTM zone and zone letter are stored as an integer number calculated as zone * 100 + Order(zone "
        "letter).\nExample: UTM 32N translates to 3213.");
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Btn_Ok");
    auto* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Btn_Cancel");
    auto* left = new QWidget;
    left->setFixedWidth(kPanelWidth);
    auto* leftForm = new QFormLayout(left);
    leftForm->addRow(system);
    leftForm->addRow("Latitude:", CB_Lat);
    leftForm->addRow("Longitude:", CB_Long);
    leftForm->addRow(CheckBox_DoCableCorrection);
    leftForm->addRow(note);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Stop = new QPushButton("Stop");
    Btn_Stop->setObjectName("Btn_Stop");
    auto* stopRow = new QHBoxLayout;
    stopRow->addStretch(1);
    stopRow->addWidget(Btn_Stop);
    leftForm->addRow(ProgressBar1);
    leftForm->addRow(stopRow);
    leftForm->addRow(buttons);

    Edit_Distance = namedControl<QDoubleSpinBox>("Edit_Distance");
    Edit_Distance->setToolTip("Positive: the sensor is behind the GPS antenna (towed); negative: ahead of it");
    CB_Distance = columnPicker("CB_Distance");
    CB_Depth = columnPicker("CB_Depth");
    Edit_Restart = namedControl<QSpinBox>("Edit_Restart");
    CB_UseCableLengths = new QCheckBox("Underwater model");
    CB_UseCableLengths->setObjectName("CB_UseCableLengths");
    rightPanel_ = new QWidget;
    rightPanel_->setFixedWidth(kPanelWidth);
    auto* rightForm = new QFormLayout(rightPanel_);
    rightForm->addRow("Offset Detector - GPS (in m)", Edit_Distance);
    rightForm->addRow(CB_UseCableLengths);
    rightForm->addRow("Cable length:", CB_Distance);
    rightForm->addRow("Depth:", CB_Depth);
    rightForm->addRow(new QLabel("Time lapse for restart of correction routine (in s)"));
    rightForm->addRow(Edit_Restart);

    auto* layout = new QHBoxLayout(this);
    // Ties the window's size to the layout's size hint, so the window shrinks when the right panel
    // is hidden and grows when it returns.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(left, 0, Qt::AlignTop);
    layout->addWidget(rightPanel_, 0, Qt::AlignTop);
    controls_.emplace(*this, coordinateSettingTable());
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1);
    // Stop is left out of the lock list below to remain usable during a run; listing rightPanel_
    // there covers the controls inside it.
    job_->setStopButton(Btn_Stop);
    // The table is read and written by the run alone until it ends.
    job_->lockWhileRunning({system, CB_Lat, CB_Long, CheckBox_DoCableCorrection, rightPanel_, ok, cancel});
    // clicked reports the user's choice and stays silent when loading sets a button, so setNPA
    // updates the layout itself.
    connect(RB_UTM, &QRadioButton::clicked, this, [this] { targetSystemClick(); });
    connect(RB_RD, &QRadioButton::clicked, this, [this] { targetSystemClick(); });
    connect(CheckBox_DoCableCorrection, &QCheckBox::clicked, this, [this] { setWidth(); });
    connect(ok, &QPushButton::clicked, this, [this] { okClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    setWidth();
}

// A click on RD offers the cable correction and a click on UTM hides it. The tick in the box
// survives being hidden and counts again after a return to RD.
void TForm_Coordinate::targetSystemClick() {
    cableBoxShown_ = RB_RD->isChecked();
    CheckBox_DoCableCorrection->setVisible(cableBoxShown_);
    setWidth();
}

void TForm_Coordinate::setWidth() {
    // Tests the flag instead of the box's isVisible(), which is false for as long as the window
    // itself is not shown, as it may be when setNPA runs.
    rightPanel_->setVisible(cableBoxShown_ && CheckBox_DoCableCorrection->isChecked());
}

// The pickers are filled before the settings are loaded, so that a stored column has entries to be
// selected from. setWidth comes last because it depends on the loaded tick and on the flag.
void TForm_Coordinate::setNPA(const TNPA* npa) {
    _npa = npa;
    for (QComboBox* picker : {CB_Lat, CB_Long, CB_Distance, CB_Depth}) fillColumnPicker(*picker, npa);
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    cableBoxShown_ = true;  // shown when the window opens, whatever the system
    CheckBox_DoCableCorrection->setVisible(true);
    setWidth();
}

void TForm_Coordinate::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_Coordinate::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

void TForm_Coordinate::FormClose() {
    // Uses the same flag as the loading in setNPA, so the choices go back to the file they came
    // from.
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

TCableCorrection TForm_Coordinate::cableSettings() const { return controls_->values().cable(); }

// The job goes first, while step_ and the controls its handlers use still exist.
TForm_Coordinate::~TForm_Coordinate() { delete job_; }

bool TForm_Coordinate::busy() const { return job_->isRunning(); }

// The choices are copied into locals before the job starts, so the run does not read the controls.
// Once the step is open, it is ended by the job's last handler or, if the job did not start, by
// the final lines.
void TForm_Coordinate::okClick() {
    if (!_npa || !edits_ || busy()) return;
    const bool rd = RB_RD->isChecked();
    const TTargetSystem system = rd ? TTargetSystem::RD : TTargetSystem::UTM;
    std::optional<TCableCorrection> cable;
    // The same condition shows the right panel, so values in a hidden panel have no effect: with
    // the box ticked and UTM clicked afterwards, cable stays empty and no correction is made.
    if (cableBoxShown_ && CheckBox_DoCableCorrection->isChecked()) cable = cableSettings();
    // A picker without a selection gives -1, which is passed on for the conversion to refuse.
    const int lat = CB_Lat->currentIndex(), lon = CB_Long->currentIndex();
    // A table that is not the open project's is refused, with its error.
    if (!runGuarded([this] { step_ = edits_->beginStepOn(*_npa); })) return;
    // Keeps the table the step was opened on, so the work and the change report name the same one.
    const TNPA* shown = _npa;
    // A refused run (a column it needs not chosen) fails with its error, shown in the error box.
    job_->endLine = [rd, cable](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Coordinates not converted: nothing changed";
        return std::string("Coordinates converted to ") + (rd ? "RD" : "UTM") + (cable ? " and cable corrected" : "");
    };
    const bool started = job_->startWithResult(
        [step = &step_, shown, lat, lon, system, cable](ProgressSink& progress, const CancelToken& cancel) {
            // The returned text becomes the message of the completion handler; an empty one means
            // there is nothing to tell the user.
            return CoordinateConversion::convert(step->table(*shown), lat, lon, system, progress, cancel, cable);
        },
        [this, shown](const std::string& message) {
            // The columns are written once the run completed; a stop or a failure writes nothing.
            step_.changed(ProjectChange::Columns, shown);
            if (!message.empty()) showInfo(message);
            setModalResult(mrOk);
        },
        [this](WindowJob::End) {
            // After a completed run the change has already been told and the step just ends. After
            // a stop or a failure nothing was told, so the step is marked unchanged first.
            if (!step_.toldChange()) step_.unchanged();
            step_.end();
        });
    if (!started) {
        // No job took over the step opened above, so it is closed here.
        step_.endUnchanged();
    }
}

// Covers Escape, as closeEvent covers the close button: leaving during a run would pull the window
// away from a job that still uses it.
void TForm_Coordinate::reject() {
    if (!busy()) TBaseForm::reject();
}

void TForm_Coordinate::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

}  // namespace velkor
