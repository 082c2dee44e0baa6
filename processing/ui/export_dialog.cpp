/*
 * Builds a window of export choices and runs the chosen CSV export as a background job. setGSF
 * binds a project and fills the controls from the settings; setProjectEdits must have been called
 * too, because the export button does nothing while either is missing. A click passes a name
 * prompt, a folder check and a question about existing files before runExport begins a step on the
 * project and starts the job. The member step_ then stays open until the job's end callback closes
 * it, and that callback also closes the window when the export completed.
 */
#include "processing/ui/export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "base/dialogs.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "platform/window_job.h"
#include "platform/velkor_application.h"
#include "processing/ui/form_controls.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// The loop in createFormatGroup gives caption i the button id i, so the order here must follow
// TSpectrumExportForm: "Fitted spectra" stands at index 4, the value of Fitted. The assertion
// below catches a missing or extra caption, but not two swapped ones.
constexpr const char* kFormats[] = {
    "Raw spectra",
    "300 channel stabilized spectra (10 keV/chn)",
    "256 channel stabilized spectra (12 keV/chn)",
    "512 channel stabilized integer spectra (6keV /chn)",
    "Fitted spectra",
};
constexpr int kFormatCount = static_cast<int>(std::size(kFormats));
static_assert(kFormatCount == static_cast<int>(TSpectrumExportForm::Fitted) + 1, "a button per format");

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TForm_Export::TForm_Export(TSettings& settings, QWidget* parent) : TBaseForm(settings, kSection, parent) {
    setWindowTitle("Export results");
    CB_ExcludeTagged = checkBox("Exclude TAGGED records", "CB_ExcludeTagged");
    Label_info = new QLabel;
    Label_info->setObjectName("Label_info");
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    Btn_Export = button("&Export", "Btn_Export");
    Btn_Close = button("&Close", "Btn_Close");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Close);
    buttons->addWidget(Btn_Export);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(createItemsGroup());
    left->addWidget(CB_ExcludeTagged);
    left->addStretch();
    top->addLayout(left);
    top->addWidget(createFormatGroup(), 1);
    layout->addLayout(top);
    layout->addWidget(createFolderGroup());
    layout->addWidget(Label_info);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1, Label_info);
    // Binding comes after the create functions because the controls must exist by then. A toggle
    // of CB_Spectra during binding would also run CB_SpectraClick, which uses the format box and
    // the sum controls.
    controls_.emplace(*this, exportSettingTable());

    connect(Btn_Export, &QPushButton::clicked, this, [this] { runGuarded([this] { AdvGlowButton2Click(); }); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { reject(); });
    // The toggled signal comes only on a change, so the first state is applied by hand.
    CB_SpectraClick();
}

QGroupBox* TForm_Export::createItemsGroup() {
    auto* box = new QGroupBox(" Items to export ");
    CB_Spectra = checkBox("Spectra", "CB_Spectra");
    CB_InputData = checkBox("Raw data", "CB_InputData");
    CB_ProcessedData = checkBox("Processed data", "CB_ProcessedData");
    // No range is set here, so Qt's default of 0 to 99 holds unless the settings table gives
    // another.
    Edit_Sum = namedControl<QSpinBox>("Edit_Sum");
    sumLabel_ = new QLabel("Sum #");
    auto* sum = new QHBoxLayout;
    sum->addWidget(sumLabel_);
    sum->addWidget(Edit_Sum);
    sum->addStretch();
    auto* column = new QVBoxLayout(box);
    column->addWidget(CB_Spectra);
    column->addLayout(sum);
    column->addWidget(CB_InputData);
    column->addWidget(CB_ProcessedData);
    connect(CB_Spectra, &QCheckBox::toggled, this, [this] { CB_SpectraClick(); });
    return box;
}

QGroupBox* TForm_Export::createFolderGroup() {
    auto* box = new QGroupBox(" Output folder ");
    AdvDirectoryEdit1 = namedControl<QLineEdit>("AdvDirectoryEdit1");
    // Read-only, so the user changes the folder only through the "..." button; otherwise the text
    // comes from the settings or from the bound project.
    AdvDirectoryEdit1->setReadOnly(true);
    AdvDirectoryEdit1->setMinimumWidth(360);
    Btn_SelectDirectory = new QToolButton;
    Btn_SelectDirectory->setObjectName("Btn_SelectDirectory");
    Btn_SelectDirectory->setText("...");
    Btn_SelectDirectory->setToolTip("Select Directory");
    auto* row = new QHBoxLayout(box);
    row->addWidget(AdvDirectoryEdit1, 1);
    row->addWidget(Btn_SelectDirectory);
    connect(Btn_SelectDirectory, &QToolButton::clicked, this, [this] { AdvDirectoryEdit1ClickBtn(); });
    return box;
}

QGroupBox* TForm_Export::createFormatGroup() {
    RG_ExportSpectraBox = new QGroupBox(" Spectrum format ");
    RG_ExportSpectraBox->setObjectName("RG_ExportSpectra");
    // The button group is not a widget and no layout adopts it, so the box is made its parent and
    // deletes it. Both carry the same object name; a lookup by name has to ask for the type as
    // well.
    RG_ExportSpectra = new QButtonGroup(RG_ExportSpectraBox);
    RG_ExportSpectra->setObjectName("RG_ExportSpectra");
    auto* column = new QVBoxLayout(RG_ExportSpectraBox);
    for (int i = 0; i < kFormatCount; ++i) {
        auto* item = new QRadioButton(kFormats[i]);
        RG_ExportSpectra->addButton(item, i);
        column->addWidget(item);
    }
    return RG_ExportSpectraBox;
}

// ---------------------------------------------------------------- binding and settings

void TForm_Export::setGSF(const TGSF* gsf) {
    _gsf = gsf;
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    const std::string folder = gsf ? extractFilePath(gsf->fileName()) : std::string();
    // Runs after the settings are loaded, so the project's own folder wins over a stored one.
    // Without a project, or with a file name that has no path, the loaded folder stays.
    if (!folder.empty()) AdvDirectoryEdit1->setText(qs(folder));
    // Needed even after a load: if the box kept its state, no toggled signal came.
    CB_SpectraClick();
}

void TForm_Export::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_Export::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

void TForm_Export::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

// Hiding does not reset anything: the format and the sum keep their values and are still there
// when the box is ticked again.
void TForm_Export::CB_SpectraClick() {
    const bool spectra = CB_Spectra->isChecked();
    RG_ExportSpectraBox->setVisible(spectra);
    Edit_Sum->setVisible(spectra);
    sumLabel_->setVisible(spectra);
}

void TForm_Export::AdvDirectoryEdit1ClickBtn() {
    if (const auto folder = ui().selectFolderDialog("Select Directory", AdvDirectoryEdit1->text().toStdString()))
        AdvDirectoryEdit1->setText(qs(*folder));
}

// ---------------------------------------------------------------- export

void TForm_Export::reject() {
    // The window stays open after a stop, since the end callback sets a modal result only for a
    // completed export. A second close, once the job has ended, then really closes it.
    if (job_->isRunning()) job_->stop();
    else TBaseForm::reject();
}

bool TForm_Export::isExporting() const { return job_->isRunning(); }

// Needs a bound project, which AdvGlowButton2Click has checked. All conflicts go into one
// question: if two of the listed files exist, the user sees those two paths once. With none, it
// returns true without asking.
bool TForm_Export::mayReplace(const CsvExportSettings& settings) const {
    std::string existing;
    for (const CsvExportFile& file : csvExportFiles(*_gsf, settings))
        if (fileExists(file.path)) existing += file.path + "\r\n";
    return existing.empty() ||
           confirmYesNo("These files exist already and will be replaced:\r\n" + existing + "Replace them?");
}

void TForm_Export::AdvGlowButton2Click() {
    if (!_gsf || !edits_ || isExporting()) return;
    std::string name = proposedExportName(_gsf->fileName());
    if (!inputDialog("CSV output", "Give a common name for your output files", name)) return;
    const CsvExportSettings s = exportSettings(name);
    // A folder taken from the settings may have been removed since, so it is checked at each
    // export. The error leaves this handler and reaches the runGuarded call around the click;
    // nothing has been started by then.
    if (!directoryExists(s.folder)) throw Error("The output folder " + s.folder + " does not exist.");
    if (!mayReplace(s)) return;
    runExport(s);
}

// Each file is written whole beside its target and renamed over it, so a stopped export leaves
// the file it was writing as it was.
void TForm_Export::runExport(const CsvExportSettings& settings) {
    // Btn_Close is left out of the list on purpose: it must stay usable, because reject turns it
    // into the stop button during a run.
    job_->lockWhileRunning({Btn_Export, RG_ExportSpectraBox, CB_Spectra, CB_InputData, CB_ProcessedData, Edit_Sum,
                            CB_ExcludeTagged, Btn_SelectDirectory});
    job_->endLine = [](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Export stopped: the files are as they were";
        return end == WindowJob::End::Completed ? "Done exporting" : "Export failed";
    };
    // The export logs each part it wrote (the format of fitted spectra also leaves its last fit in
    // the project's fit results, which are not saved): a step on the project, which is marked
    // when an entry was logged.
    step_ = edits_->beginStep();
    // The log's length before the run, kept to tell at the end whether anything was logged. With
    // 12 entries before and 12 after, the step ends as unchanged; with 14 it ends as a change.
    const int entries = _gsf->projectLog().eventCount();
    const bool started = job_->start(
        [gsf = &step_.project(), settings](ProgressSink& progress, const CancelToken& cancel) {
            exportCSV(*gsf, settings, progress, cancel);
        },
        [this, entries](WindowJob::End end) {
            // unchanged() has to come before end(), as it tells the step how to end. The step is
            // closed for every outcome, stopped and failed ones included, before a message appears
            // or the window closes.
            if (_gsf->projectLog().eventCount() == entries) step_.unchanged();
            step_.end();
            if (end == WindowJob::End::Stopped) showInfo("Export stopped");
            // A failure gets no message box from this callback; the line set through endLine
            // reports it.
            if (end != WindowJob::End::Completed) return;
            showInfo("Done exporting");
            setModalResult(mrOk);
        });
    if (!started) {
        // The step was begun before the start was tried, so a refused start must close it here or
        // it would stay open.
        step_.endUnchanged();
    }
}

}  // namespace velkor
