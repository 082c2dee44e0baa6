/*
 * Builds the settings window and carries its values into a run over the bound project. setGSF
 * stores the project and fills the controls from the settings section, and FormClose writes them
 * back. runRestabilization needs both a project and the project edits to be set: it takes a
 * snapshot of the shown values, opens a step on the project, hands the work to the window's job
 * and closes the step in the job's end callback. While the job runs, reject and closeEvent turn
 * into stop requests, so the window outlives the run it reports on.
 */
#include "processing/ui/stab_settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/ini_file.h"
#include "base/ui_services.h"
#include "platform/window_job.h"
#include "processing/ui/form_controls.h"
#include "forms/settings.h"

namespace velkor {

namespace {

// Values change by the buttons only, not by typing; the range is the settings table's.
template <class Spin>
Spin* stepOnlySpin(const char* name, double step) {
    auto* spin = namedControl<Spin>(name);
    spin->setSingleStep(step);
    // The text field is reached as a child widget because Qt keeps a spin box's lineEdit()
    // protected. Making it read-only blocks typing, while stepping still works.
    if (auto* edit = spin->template findChild<QLineEdit*>()) edit->setReadOnly(true);
    return spin;
}

const char* kExplanation =
    "Spectra are summed until the sum holds at least the given number of counts and at least the "
    "minimum live time; then the stabilisation is updated from that sum.\n"
    "Only counts above the lower level discriminator enter the sum.\n"
    "A stabilisation found with a chi-square above the maximum is not valid, and its spectra are "
    "tagged. Noisy data may need a maximum of 10 or more.\n"
    "A full update treats every step as unrelated to the one before instead of assuming that the "
    "stabilisation changes only slowly with time. It takes longer, but copes with noise on the "
    "detector.";

}  // namespace

TForm_Stabsettings::TForm_Stabsettings(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_Stabsettings", parent) {
    setWindowTitle("Settings for re-stabilization");
    Edit_stabCounts = stepOnlySpin<QSpinBox>("Edit_stabCounts", 1000);
    Edit_LLD = stepOnlySpin<QSpinBox>("Edit_LLD", 10);
    Edit_Chi2 = stepOnlySpin<QDoubleSpinBox>("Edit_Chi2", 0.1);
    edit_minLifetime = stepOnlySpin<QSpinBox>("edit_minLifetime", 1);
    Edit_Timegap = stepOnlySpin<QSpinBox>("Edit_Timegap", 1);
    cb_fullupdate = new QCheckBox("run a full update (do not assume smooth a1)");
    cb_fullupdate->setObjectName("cb_fullupdate");

    auto* form = new QFormLayout;
    form->addRow("Counts to sum up for stabilization", Edit_stabCounts);
    form->addRow("Lower level discriminator in spectrum \n(in keV)", Edit_LLD);
    form->addRow("Chi squared maximum for accepting \nstabilization update", Edit_Chi2);
    form->addRow("Minimum lifetime (s) for update", edit_minLifetime);
    form->addRow("Max allowed timegap  (s)", Edit_Timegap);
    form->addRow(cb_fullupdate);
    auto* memo = new QPlainTextEdit(kExplanation);
    memo->setReadOnly(true);
    memo->setMinimumHeight(190);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->hide();
    cancelRun_ = new QPushButton("Stop");
    cancelRun_->setObjectName("Btn_StopRun");
    cancelRun_->hide();
    QDialogButtonBox* buttons = okCancelButtons(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(memo);
    layout->addWidget(progress_);
    layout->addWidget(cancelRun_);
    layout->addWidget(buttons);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    job_->setStopButton(cancelRun_);
    // The Stop button is left out of this list on purpose: locked with the others, it could not be
    // pressed during a run.
    job_->lockWhileRunning(
        {Edit_stabCounts, Edit_LLD, Edit_Chi2, edit_minLifetime, Edit_Timegap, cb_fullupdate, buttons});
    // values(), loadIni and saveIni dereference this optional without a check, so it must be
    // filled before the constructor ends.
    controls_.emplace(*this, stabSettingTable());
}

// The job's work uses the bound project only; it is stopped and waited for before the controls go.
TForm_Stabsettings::~TForm_Stabsettings() { delete job_; }

TStabSettingsValues TForm_Stabsettings::values() const { return controls_->values(); }

void TForm_Stabsettings::loadIni(TIniFile& ini) { controls_->load(ini, kStabSettingsSection); }

void TForm_Stabsettings::saveIni(TIniFile& ini) { controls_->save(ini, kStabSettingsSection); }

// The section is read again at each binding, also for nullptr, and replaces what the controls
// showed. A null project only makes runRestabilization return at once.
void TForm_Stabsettings::setGSF(const TGSF* gsf) {
    _GSF = gsf;
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
}

void TForm_Stabsettings::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

int TForm_Stabsettings::getStabCounts() { return Edit_stabCounts->value(); }
int TForm_Stabsettings::getStabLLD(int noOfChannels) { return values().stabLLD(noOfChannels); }
float TForm_Stabsettings::getChi2ForStabUpdate() { return static_cast<float>(Edit_Chi2->value()); }
float TForm_Stabsettings::getminlifetime() { return static_cast<float>(edit_minLifetime->value()); }
bool TForm_Stabsettings::getfullupdate() { return cb_fullupdate->isChecked(); }
// The field is labelled in seconds, but a TDateTime counts days: 3600 s become 1/24, about 0.0417.
TDateTime TForm_Stabsettings::getTimegap() { return values().timegapInDays(); }
std::string TForm_Stabsettings::getSettingsAsText() { return values().asText(); }

bool TForm_Stabsettings::isRunning() const { return job_->isRunning(); }

// The first call during a run only asks the job to stop and leaves the window open; the end
// callback still has to close the step and restore the window.
void TForm_Stabsettings::reject() {
    if (isRunning()) {
        job_->stop();
        return;
    }
    TBaseForm::reject();
}

void TForm_Stabsettings::closeEvent(QCloseEvent* event) {
    if (isRunning()) {
        job_->stop();
        // A close event is accepted by default, so without this the window would close in the
        // middle of the run.
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

// Returns silently, without calling completed, if no project or edits are set or a run is already
// going.
void TForm_Stabsettings::runRestabilization(std::function<void()> completed) {
    if (!_GSF || !edits_ || job_->isRunning()) return;
    Restabilization run(values());
    // The run writes the records under a step on the project, which its end marks and tells of.
    step_ = edits_->beginStep();
    // Remembers whether this run opened the window, so that a window the user already had open
    // keeps its modality and stays open afterwards.
    shownForRun_ = !isVisible();
    if (shownForRun_) {
        // Must precede show(): Qt ignores a modality change on a visible window. For the same
        // reason hide() comes first when it is reset.
        setWindowModality(Qt::ApplicationModal);
        show();
    }
    // A stopped run leaves the records as before; a failed one too, and the job shows its error.
    job_->endLine = [](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Stabilization failed: nothing changed";
        return "Stabilization redone";
    };
    // The work gets its own copy of run, so it reads no controls, and it takes the writable
    // project from the step, since _GSF is const. That pointer is used until the run ends, so the
    // step must stay open that long.
    const bool started =
        job_->start([gsf = &step_.project(), run](
                        ProgressSink& progress, const CancelToken& cancel) mutable { run.run(*gsf, progress, cancel); },
                    [this, completed = std::move(completed)](WindowJob::End end) {
                        if (shownForRun_) {
                            hide();
                            setWindowModality(Qt::NonModal);
                            shownForRun_ = false;
                        }
                        // The outcome is set before the step ends. Stopped and Failed both take
                        // the unchanged branch.
                        if (end == WindowJob::End::Completed) step_.changed(ProjectChange::Values, _GSF);
                        else step_.unchanged();
                        step_.end();
                        // Comes last, so completed finds the step ended and a window opened for
                        // the run hidden again. The test for an empty function matters because
                        // calling one throws, and the default argument is empty.
                        if (end == WindowJob::End::Completed && completed) completed();
                    });
    // If the job did not start, the step and the window are put back here, and completed is not
    // called.
    if (!started) {
        step_.endUnchanged();
    }
    if (!started && shownForRun_) {
        hide();
        setWindowModality(Qt::NonModal);
        shownForRun_ = false;
    }
}

}  // namespace velkor
