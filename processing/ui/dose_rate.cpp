/*
 * Lets the user pick a detector type and runs the dose-rate calculation over the bound project as
 * a job of the window. Picking a type reads its coefficient into _Model; calculateDose copies that
 * value, opens a step on the project's edits and hands the step's project to the job, whose
 * callbacks report the change and end the step. While the job runs, reject and the close event are
 * refused. Both setGSF and setProjectEdits must have supplied a pointer before a run can start.
 */
#include "processing/ui/dose_rate.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/dialogs.h"
#include "base/error.h"
#include "forms/ui/setting_controls.h"
#include "processing/ui/correction_controls.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kExplanation =
    "The ambient dose equivalent H*(10) is an operational quantity that approximates the effective "
    "dose a person receives in the radiation field.\n\n"
    "Each record's stabilised energy spectrum is turned into a dose rate with conversion factors from "
    "counts per second in an energy bin to a dose contribution. The factors were derived from Monte "
    "Carlo simulations of the detector and of the ICRU sphere (see ICRP Publication 103); each "
    "detector type has its own coefficient, read from \"DetectorInfo.ini\".";

}  // namespace

TForm_Doserate::TForm_Doserate(TSettings& settings, QWidget* parent, const std::string& detectorInfoFile)
    : TBaseForm(settings, "Form_Doserate", parent), _ini(std::make_unique<TIniFile>(detectorInfoFile)) {
    setWindowTitle("Ambient dose equivalent H*(10)");
    setHelpKeyword(*this, "Dose rate calculations");
    QStringList types;
    for (const std::string& type : TDoseRateModels::detectorTypes(*_ini)) types << QString::fromStdString(type);
    CB_DetectorTypes = listPicker("CB_DetectorTypes", types);
    auto* memo = new QPlainTextEdit(kExplanation);
    memo->setReadOnly(true);
    auto* form = new QFormLayout;
    form->addRow("Detector Type", CB_DetectorTypes);
    auto* buttons = new QDialogButtonBox;
    auto* calculate = buttons->addButton("Calculate Dose", QDialogButtonBox::AcceptRole);
    calculate->setObjectName("Btn_CalculateDose");
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Btn_Cancel");
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Stop = new QPushButton("Stop");
    Btn_Stop->setObjectName("Btn_Stop");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo);
    layout->addLayout(form);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Btn_Stop, 0, Qt::AlignRight);
    layout->addWidget(buttons);
    resize(460, 320);
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1);
    job_->setStopButton(Btn_Stop);
    // The project is read by the run alone until it ends.
    job_->lockWhileRunning({CB_DetectorTypes, calculate, cancel});
    connect(calculate, &QPushButton::clicked, this, [this] { calculateDose(); });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    // Connected after the picker was filled, so filling it does not call readModel; _Model stays 0
    // until FormShow or a later choice sets it.
    connect(CB_DetectorTypes, &QComboBox::currentIndexChanged, this, [this] { readModel(); });
    controls_.emplace(*this, doserateSettingTable());
}

void TForm_Doserate::readModel() {
    _Model = TDoseRateModels::model(*_ini, CB_DetectorTypes->currentText().toStdString());
}

void TForm_Doserate::FormShow() {
    settings().loadSettings([this](TIniFile& ini) { controls_->load(ini, kSection); }, true);
    // If the loaded settings leave nothing selected, the first type is taken. With no types listed
    // the index stays -1 and the type name is empty, a case calculateDose words separately.
    if (CB_DetectorTypes->currentIndex() < 0 && CB_DetectorTypes->count() > 0) CB_DetectorTypes->setCurrentIndex(0);
    // Needed even though the picker's signal also reads the model: selecting the index that is
    // already current sends no signal. With index 0 current and the first type loaded again,
    // _Model would otherwise keep its old value.
    readModel();
}

void TForm_Doserate::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { controls_->save(ini, kSection); }, true);
}

void TForm_Doserate::calculateDose() {
    // A second start during a run would replace step_ while the job still works through a pointer
    // to it.
    if (!_gsf || busy()) return;
    // Without a coefficient every record would get 0: nothing is written, and the user learns
    // where the coefficient goes.
    if (_Model == 0 || !std::isfinite(_Model)) {
        const std::string type = CB_DetectorTypes->currentText().toStdString();
        // The file is read once, when this window is made at the program's start.
        const std::string restart = "\nThen start the program again: it reads the file when it starts.";
        showInfo(
            (type.empty()
                 ? "No detector type has a dose-rate coefficient in " + _ini->FileName() +
                       ".\nAdd one as <detector type>=<coefficient> to its section [" + TDoseRateModels::kSection + "]."
                 : "No dose-rate coefficient is set for detector type \"" + type + "\".\nSet it as " + type +
                       "=<coefficient> in section [" + TDoseRateModels::kSection + "] of " + _ini->FileName() + ".") +
            restart);
        return;
    }
    if (!edits_) return;
    step_ = edits_->beginStep();
    // The run writes to the step's project, so it must be the same object as the bound one,
    // compared by address. The step is already open here and has to be ended before returning.
    if (&step_.project() != _gsf) {  // bound to a project that is not the open one
        step_.endUnchanged();
        return;
    }
    // A copy, so the job works with the value at the click and does not read the form's member.
    const float coefficient = _Model;
    job_->endLine = [](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Dose rate failed: nothing changed";
        return std::string("Dose rate written to ") + DoseRate::kColumn;
    };
    const bool started = job_->startWithResult(
        [step = &step_, coefficient](ProgressSink& progress, const CancelToken& cancel) {
            return DoseRate(coefficient).run(step->project(), progress, cancel);
        },
        [this](const TDoseRateOutcome& outcome) {
            // The column is written once the run completed; a stop or a failure writes nothing.
            step_.changed(ProjectChange::Columns, _gsf);
            if (outcome.zeroLiveTime > 0)
                showInfo(std::to_string(outcome.zeroLiveTime) +
                         " records have a live time of 0; their dose rate is not a number");
            setModalResult(mrOk);
        },
        [this](WindowJob::End) {
            // The result callback has marked the step changed if the run completed. After a stop
            // or a failure nothing was told, so the step is marked unchanged first; in both cases
            // it ends here.
            if (!step_.toldChange()) step_.unchanged();
            step_.end();
        });
    if (!started) {
        // No run means no callback to end the step, so it is released here; otherwise the project
        // would stay held.
        step_.endUnchanged();
    }
}

// The job's callbacks use step_ and this window. Deleting the job in the destructor body puts its
// end before the destruction of the members.
TForm_Doserate::~TForm_Doserate() { delete job_; }

bool TForm_Doserate::busy() const { return job_->isRunning(); }

// The Cancel button is locked during a run, but a dialog can also be rejected from the keyboard,
// so the test is repeated here.
void TForm_Doserate::reject() {
    if (!busy()) TBaseForm::reject();
}

void TForm_Doserate::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

}  // namespace velkor
