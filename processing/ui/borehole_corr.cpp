/*
 * Walks the user through four stacked pages and, from the last one, corrects the bound table as a
 * window job. A table and the project's edits have to be bound before a run can start. Presets and
 * stored settings fill the controls, two sets of setting controls are gathered into one record,
 * and the corrections built from it are copied into the job. The job writes through step_, which
 * stays open from the start of the run until the end handler closes it; while the job runs, the
 * window refuses to close.
 */
#include "processing/ui/borehole_corr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>
#include <string>

#include "base/dialogs.h"
#include "base/error.h"
#include "platform/velkor_application.h"
#include "base/ini_file.h"
#include "base/text_match.h"
#include "processing/ui/correction_controls.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kWelcomeText =
    "Welcome to the VELKOR \r\nBorehole Corrections wizard\n\n"
    "The potassium, uranium and thorium curves of the table are corrected for:\n"
    "- borehole diameter\n- casing thickness\n- probe position\n- formation density\n- fluid density\n"
    "- fluid activity\n\n"
    "The output is in % (K) and ppm (U, Th); the activity curve in API units is computed too.";

const char* kReferenceNotice =
    "THESE ARE THE PROPERTIES OF THE REFERENCE BOREHOLE. CHANGING THEM AFFECTS ALL CORRECTIONS. THEY ARE "
    "STORED IN YOUR PROGRAM SETTINGS FILE, NOT IN THE PROJECT.";

QCheckBox* checkBox(const char* name, const char* caption) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    return box;
}

QDoubleSpinBox* valueEdit(const char* name) { return namedControl<QDoubleSpinBox>(name); }

// setLayout hands the layout to the new widget and reparents the controls already placed in it, so
// controls created without a parent get their owner here, and the page stack then adopts the
// returned widget.
QWidget* wrap(QLayout* layout) {
    auto* w = new QWidget;
    w->setLayout(layout);
    return w;
}

// The index found among the table's headers is used directly as the picker's index, so the picker
// must already be filled, with its entries in header order. The distance is received because the
// search asks for it and is then dropped: no threshold is applied here.
void presetBestMatch(QComboBox& picker, const TNPA& table, std::array<std::string, 3> words) {
    int distance = 0;
    picker.setCurrentIndex(bestMatchingIndex(table.getHeaders(), words, distance));
}

// The lines are joined and set in one call, which replaces the text of an earlier run; an empty
// list leaves the memo blank.
void showMemo(QPlainTextEdit& edit, const TStringList& lines) {
    QStringList texts;
    for (const std::string& line : lines) texts << QString::fromStdString(line);
    edit.setPlainText(texts.join('\n'));
}

}  // namespace

TForm_EnCorr::TForm_EnCorr(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_EnCorr", parent) {
    setWindowTitle("Borehole corrections");
    pages_ = new QStackedWidget;
    auto* welcome = new QLabel(kWelcomeText);
    welcome->setWordWrap(true);
    welcome->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The page order must match the Page enum, because its values serve as stack indexes: welcome
    // 0, borehole properties 1, reference borehole 2, process 3. A page inserted elsewhere would
    // shift the ones behind it.
    pages_->addWidget(welcome);

    // Page "Borehole props".
    Edit_FluidK = valueEdit("Edit_FluidK"), Edit_FluidU = valueEdit("Edit_FluidU"),
    Edit_FluidTh = valueEdit("Edit_FluidTh");
    auto* fluid = new QGroupBox(" Borehole fluid properties ");
    auto* fluidForm = new QFormLayout(fluid);
    fluidForm->addRow("Potassium  (40-K, %)", Edit_FluidK);
    fluidForm->addRow("eq Uranium (ppm)", Edit_FluidU);
    fluidForm->addRow("Thorium (ppm)", Edit_FluidTh);
    CB_Diameter = columnPicker("CB_Diameter"), CB_Casing = columnPicker("CB_Casing");
    CB_MatrixD = columnPicker("CB_MatrixD"), CB_FluidDensity = columnPicker("CB_FluidDensity");
    CB_fixDiameter = checkBox("CB_fixDiameter", "Fix"), CB_FixCasing = checkBox("CB_FixCasing", "Fix");
    CB_FixMatrixD = checkBox("CB_FixMatrixD", "Fix"), CB_FixFluidDensity = checkBox("CB_FixFluidDensity", "Fix");
    Edit_FixedDiameter = valueEdit("Edit_FixedDiameter"), Edit_fixedCasing = valueEdit("Edit_fixedCasing");
    Edit_fixedMatrixD = valueEdit("Edit_fixedMatrixD"), Edit_FixedFluidDensity = valueEdit("Edit_FixedFluidDensity");
    CB_ToolPos = listPicker("CB_ToolPos", {"Along side", "Centered"});
    CB_CasingType = listPicker("CB_CasingType", {"Steel", "PVC"});
    auto* props = new QGroupBox(" Borehole properties ");
    auto* grid = new QGridLayout(props);
    // One entry for each property that is taken either from a column or from a fixed value. The
    // same groups of picker, box and edit are listed again in updateFixControls, so a property
    // added here has to be added there too.
    const std::array<std::tuple<const char*, QComboBox*, QCheckBox*, const char*, QDoubleSpinBox*>, 4> rows = {{
        {"Borehole diameter / calipher data (mm)\r\nRange: 70-200mm", CB_Diameter, CB_fixDiameter,
         "Fixed diameter (mm)", Edit_FixedDiameter},
        {"Total casing thickness (mm)\r\nRange: 0-100 mm", CB_Casing, CB_FixCasing, "Fixed casing thickness (mm)",
         Edit_fixedCasing},
        {"Matrix density (kg/l). \r\nRange: 1-3 kg/l", CB_MatrixD, CB_FixMatrixD, "Fixed matrix density (kg/l)",
         Edit_fixedMatrixD},
        {"Fluid density (kg/l). \r\nRange 1-2 kg/l or 0 (no fluid)", CB_FluidDensity, CB_FixFluidDensity,
         "Fixed fluid density (kg/l)", Edit_FixedFluidDensity},
    }};
    int row = 0;
    for (const auto& [label, picker, fix, fixedLabel, fixed] : rows) {
        grid->addWidget(new QLabel(QString(label).replace("\r\n", "\n")), row, 0);
        grid->addWidget(picker, row, 1);
        grid->addWidget(fix, row, 2);
        grid->addWidget(new QLabel(fixedLabel), row, 3);
        grid->addWidget(fixed, row, 4);
        // clicked is emitted for a user's click and not when code calls setChecked. Code that sets
        // the boxes, such as the loading of settings, therefore has to call updateFixControls
        // itself, as setNPA does.
        connect(fix, &QCheckBox::clicked, this, [this] { updateFixControls(); });
        ++row;
    }
    grid->addWidget(new QLabel("Tool position"), row, 0);
    // The loop leaves row at 4, so the tool position takes row 4 and the increment here moves the
    // casing type to row 5.
    grid->addWidget(CB_ToolPos, row++, 1);
    grid->addWidget(new QLabel("Casing type"), row, 0);
    grid->addWidget(CB_CasingType, row, 1);
    CB_K = columnPicker("CB_K"), CB_U = columnPicker("CB_U"), CB_Th = columnPicker("CB_Th");
    auto* curves = new QGroupBox(" Input data columns ");
    auto* curvesForm = new QFormLayout(curves);
    curvesForm->addRow("Potassium curve", CB_K);
    curvesForm->addRow("Uranium curve", CB_U);
    curvesForm->addRow("Thorium curve", CB_Th);
    CB_EditRefSettings = checkBox("CB_EditRefSettings", "Edit reference borehole settings (opens on next form)");
    CB_tag = checkBox("CB_tag", "Tag records with out of range borehole properties");
    auto* propsLayout = new QGridLayout;
    propsLayout->addWidget(props, 0, 0, 1, 2);
    propsLayout->addWidget(fluid, 1, 0);
    propsLayout->addWidget(curves, 1, 1);
    propsLayout->addWidget(CB_EditRefSettings, 2, 0, 1, 2);
    propsLayout->addWidget(CB_tag, 3, 0, 1, 2);
    pages_->addWidget(wrap(propsLayout));

    // Page "Ref borehole".
    edit_refDiameter = valueEdit("edit_refDiameter"), edit_refCasing = valueEdit("edit_refCasing");
    Edit_refMatrixD = valueEdit("Edit_refMatrixD"), edit_RefFluidD = valueEdit("edit_RefFluidD");
    edit_RefK = valueEdit("edit_RefK"), edit_RefU = valueEdit("edit_RefU"), edit_refTh = valueEdit("edit_refTh");
    CB_refToolposition = listPicker("CB_refToolposition", {"Along side", "Centered"});
    auto* notice = new QLabel(kReferenceNotice);
    notice->setWordWrap(true);
    auto* ref = new QGroupBox(" REFERENCE BOREHOLE PROPERTIES ");
    auto* refForm = new QFormLayout(ref);
    refForm->addRow("Reference borehole diameter (mm)", edit_refDiameter);
    refForm->addRow("Ref casing thickness (mm)", edit_refCasing);
    refForm->addRow("Tool position", CB_refToolposition);
    refForm->addRow("Ref matrix density (kg/l)", Edit_refMatrixD);
    refForm->addRow("Ref Fluid density (kg/l)", edit_RefFluidD);
    refForm->addRow("Ref Potassium  (40-K, %)", edit_RefK);
    refForm->addRow("Ref eq Uranium (ppm)", edit_RefU);
    refForm->addRow("Ref Thorium (ppm)", edit_refTh);
    auto* refLayout = new QVBoxLayout;
    refLayout->addWidget(notice);
    refLayout->addWidget(ref);
    refLayout->addStretch();
    pages_->addWidget(wrap(refLayout));

    // Page "Process".
    auto* process = new QPushButton("Process...");
    process->setObjectName("Btn_Process");
    Memo_Process = new QPlainTextEdit;
    Memo_Process->setObjectName("Memo_Process");
    // Read-only because the memo is output: showMemo replaces its whole text after each run.
    Memo_Process->setReadOnly(true);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Stop = new QPushButton("Stop");
    Btn_Stop->setObjectName("Btn_Stop");
    auto* processLayout = new QVBoxLayout;
    processLayout->addWidget(process, 0, Qt::AlignLeft);
    processLayout->addWidget(Memo_Process);
    processLayout->addWidget(ProgressBar1);
    processLayout->addWidget(Btn_Stop, 0, Qt::AlignLeft);
    pages_->addWidget(wrap(processLayout));

    Btn_Prev = new QPushButton("< &Previous");
    Btn_Prev->setObjectName("Btn_prev");
    Btn_Next = new QPushButton("&Next >");
    Btn_Next->setObjectName("Btn_Next");
    Btn_Close = new QPushButton("&Close");
    Btn_Close->setObjectName("Btn_Close");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {Btn_Prev, Btn_Next, Btn_Close}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
    connect(Btn_Next, &QPushButton::clicked, this, [this] { Btn_NextClick(); });
    connect(Btn_Prev, &QPushButton::clicked, this, [this] { Btn_prevClick(); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    connect(process, &QPushButton::clicked, this, [this] { Btn_ProcessClick(); });
    controls_.emplace(*this, boreholeCorrSettingTable());
    referenceControls_.emplace(*this, boreholeReferenceSettingTable());
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1);
    // Stop is kept out of the lock list below, so that it stays usable while the other buttons are
    // disabled.
    job_->setStopButton(Btn_Stop);
    // The table is read and written by the run alone until it ends.
    job_->lockWhileRunning({process, Btn_Prev, Btn_Next, Btn_Close});
    // Gives the pickers and fixed values a state that fits the boxes as they were created; setNPA
    // repeats this once the stored settings are in.
    updateFixControls();
    showPage(kWelcome);
}

// Deleting the job in the destructor's body ends it while step_ and the other members its handlers
// use still exist; members and child widgets are destroyed after the body.
TForm_EnCorr::~TForm_EnCorr() { delete job_; }

bool TForm_EnCorr::busy() const { return job_->isRunning(); }

// Escape in a Qt dialog arrives here rather than at the close button, so this path needs its own
// check: a run still holds the table and the open step.
void TForm_EnCorr::reject() {
    if (!busy()) TBaseForm::reject();
}

// Ignoring the event keeps the window open. The early return matters as well, since the base class
// would otherwise go on with its own closing.
void TForm_EnCorr::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

int TForm_EnCorr::page() const { return pages_->currentIndex(); }

// Page changes go through here so that the two navigation buttons follow the page: Previous is off
// on the first page and Next on the last.
void TForm_EnCorr::showPage(int index) {
    pages_->setCurrentIndex(index);
    Btn_Prev->setEnabled(index != kWelcome);
    Btn_Next->setEnabled(index != kProcess);
}

// The reference page is skipped unless its box is checked: from page 1 the next index is 2, which
// becomes 3 with the box unchecked. On page 3 the minimum keeps the result at 3.
void TForm_EnCorr::Btn_NextClick() {
    // The cast gives both arguments the type int, as std::min deduces a single type from them.
    int next = std::min(page() + 1, static_cast<int>(kProcess));
    if (next == kRefBorehole && !CB_EditRefSettings->isChecked()) next = kProcess;
    showPage(next);
}

// Mirrors Btn_NextClick: from page 3 the previous index is 2, which becomes 1 when the reference
// page is switched off. On page 0 the maximum turns -1 back into 0.
void TForm_EnCorr::Btn_prevClick() {
    int previous = std::max(page() - 1, static_cast<int>(kWelcome));
    if (previous == kRefBorehole && !CB_EditRefSettings->isChecked()) previous = kBoreholeProps;
    showPage(previous);
}

// Keeps one rule for each property: either its column picker or its fixed value is enabled, never
// both. The value of the disabled control is left as it is, so switching back restores the earlier
// choice.
void TForm_EnCorr::updateFixControls() {
    const std::array<std::tuple<QComboBox*, QCheckBox*, QDoubleSpinBox*>, 4> fixes = {{
        {CB_Diameter, CB_fixDiameter, Edit_FixedDiameter},
        {CB_Casing, CB_FixCasing, Edit_fixedCasing},
        {CB_MatrixD, CB_FixMatrixD, Edit_fixedMatrixD},
        {CB_FluidDensity, CB_FixFluidDensity, Edit_FixedFluidDensity},
    }};
    for (const auto& [picker, fix, fixed] : fixes) {
        picker->setEnabled(!fix->isChecked());
        fixed->setEnabled(fix->isChecked());
    }
}

// The order matters: the pickers are filled before an index can be set, stored settings are read
// after the presets so that a stored choice wins, and the enabled states are updated last because
// loading emits no clicks. A null table skips the presets but still loads the settings.
void TForm_EnCorr::setNPA(const TNPA* npa) {
    _npa = npa;
    showPage(kWelcome);
    Memo_Process->clear();
    for (QComboBox* picker : {CB_Diameter, CB_Casing, CB_MatrixD, CB_FluidDensity, CB_K, CB_U, CB_Th})
        fillColumnPicker(*picker, npa);
    if (npa) {
        const std::array<QComboBox*, 4> byPosition = {CB_Diameter, CB_Casing, CB_MatrixD, CB_FluidDensity};
        // The first four entries are preset by position. With three entries the diameter, casing
        // and matrix density get 0, 1 and 2, and the fluid density gets -1, which means no
        // selection.
        for (int k = 0; k < 4; ++k) byPosition[k]->setCurrentIndex(k < byPosition[k]->count() ? k : -1);
        // The concentration curves are preset by name instead of position; each call offers three
        // spellings of the nuclide to match against the headers.
        presetBestMatch(*CB_K, *npa, {"g_40K", "40K", "40_K"});
        presetBestMatch(*CB_U, *npa, {"g_238U", "238U", "238_U"});
        presetBestMatch(*CB_Th, *npa, {"g_232Th", "232Th", "232_Th"});
    }
    // The flag selects the file: true is the project's settings file with the column choices and
    // fixed values, false the program's file with the reference borehole. Saving in
    // Btn_ProcessClick has to use the same pairing.
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    settings().loadSettings([this](TIniFile& ini) { loadVelIni(ini); }, false);
    updateFixControls();
}

void TForm_EnCorr::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_EnCorr::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

// The section name is the same as in the project's file; the two sets stay apart because they are
// kept in different files.
void TForm_EnCorr::loadVelIni(TIniFile& ini) { referenceControls_->load(ini, kSection); }

void TForm_EnCorr::saveVelIni(TIniFile& ini) { referenceControls_->save(ini, kSection); }

// The first control set does not supply the reference borehole, so it is filled in from the
// second. Without that assignment a run would use whatever reference the record starts with.
TBoreholeCorrWindowSettings TForm_EnCorr::windowValues() const {
    TBoreholeCorrWindowSettings s = controls_->values();
    s.referenceBorehole = referenceControls_->values();
    return s;
}

TBoreholeCorrSettings TForm_EnCorr::values() const { return windowValues().run(); }

// Checks that can refuse the run come before the step is opened, so a refusal leaves no step to
// close. From beginStepOn on, each way out has to end the step: the end handler does it for a
// started job, the last lines for one that did not start.
void TForm_EnCorr::Btn_ProcessClick() {
    if (!_npa || busy()) return;
    const TSettings& s = settings();
    // The shown values and the two output unit options are read once, here. The job gets a copy of
    // this object, so later changes to the controls or settings do not reach a run in progress.
    const BoreholeCorrections corrections(values(), {s.asPPM(), s.asOxides()});
    // A reference that cannot run is refused before the job, in the information box.
    if (const std::string refusal = corrections.referenceRefusal(); !refusal.empty()) {
        showInfo(refusal);
        return;
    }
    // Counted before the run, so the closing line can name the number without touching the table
    // again.
    const int rows = _npa->rows();
    // The run's notes, shown however it ended, and the error a failed run ended with.
    auto memo = std::make_shared<TStringList>();
    // Shared pointers, because the lambdas can outlive this call: the work fills both objects, and
    // the end line and end handler read them later.
    auto failure = std::make_shared<std::string>();
    job_->endLine = [rows, failure](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        // An Error is caught inside the work, so the job itself counts that run as completed. The
        // text in failure is what tells it from a successful one.
        if (end == WindowJob::End::Failed || !failure->empty()) return "Borehole corrections not run: nothing changed";
        using C = BoreholeCorrections;
        return "Borehole corrections of " + std::to_string(rows) + " rows written to " + C::kK + ", " + C::kU + ", " +
               C::kTh + ", " + C::kAPI;
    };
    // The choices the run was started with are kept, whatever becomes of it.
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    settings().saveSettings([this](TIniFile& ini) { saveVelIni(ini); }, false);
    if (!edits_) return;
    // A table that is not the open project's is refused, with its error.
    if (!runGuarded([this] { step_ = edits_->beginStepOn(*_npa); })) return;
    // The work gets a pointer to step_, so the member must stay in place and open until the run
    // ends. It reaches the table through the step because _npa is a pointer to const.
    const bool started = job_->start(
        [corrections, step = &step_, shown = _npa, memo, failure](ProgressSink& progress, const CancelToken& cancel) {
            try {
                corrections.run(step->table(*shown), *memo, progress, cancel);
            } catch (const Cancelled&) {
                // Passed on so that the job sees a stop as a stop; recorded in failure, it would
                // be reported as an error.
                throw;
            } catch (const Error& e) {
                *failure = e.what();
            }
        },
        [this, memo, failure](WindowJob::End end) {
            showMemo(*Memo_Process, *memo);
            // The columns are written once the run completed; a stop or a failure writes nothing.
            if (end != WindowJob::End::Completed || !failure->empty()) {
                step_.endUnchanged();
                // Completed is possible in this branch just when failure holds a text, so the
                // message shown is that of the Error caught in the work.
                if (end == WindowJob::End::Completed) ui().showError(*failure);
                return;
            }
            // The change is reported while the step is still open, the step is then ended, and the
            // window's result is set last, so a caller that sees mrOk finds the step finished.
            step_.changed(ProjectChange::Columns, _npa);
            step_.end();
            setModalResult(mrOk);
        });
    if (!started) {
        // The step was opened before the job was asked to start, so a refused start has to close
        // it here.
        step_.endUnchanged();
    }
}

}  // namespace velkor
