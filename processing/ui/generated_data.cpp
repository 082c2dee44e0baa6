/*
 * Lets the user pick a calibration file and a source of K, U and Th concentrations, then generates
 * synthetic spectra in the background and saves them. SetGSF fills the table list, and the choice
 * made there decides whether the column lists or the CSV chooser is shown. Button_GoClick checks
 * the inputs, broadens the standard spectra if a resolution had to be entered, gets the table from
 * sourceTable and hands it to generate. When the generation delivers its data, save starts as a
 * second run of the same job_. While job_ runs, isBusy blocks both a new generation and closing,
 * because the work holds plain pointers to the calibration and the table.
 */
#include "processing/ui/generated_data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "platform/window_job.h"
#include "platform/velkor_application.h"
#include "forms/settings.h"

namespace velkor {

namespace {

// SetGSF puts this entry first, and the handlers recognise it by its position, index 0, not by its
// text. Another entry placed before it would break those tests.
constexpr const char* kExternalData = "<use external data>";

const char* kExplanation =
    "Choose a table of the project and its K, U and Th columns, or choose external data: a CSV file whose "
    "column headers include \"40K\", \"238U\" and \"232Th\". Every row gives one synthetic spectrum.";

// Local to this file. Including form_controls.h here would bring in a second velkor::button with
// the same parameters and make the calls ambiguous.
QPushButton* button(const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // A push button in a dialog is auto-default unless told otherwise, so Enter pressed in a
    // number field could trigger it.
    b->setAutoDefault(false);
    return b;
}

QComboBox* list(const char* name) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    return c;
}

}  // namespace

// The two panel builders create the controls that the rest of the constructor uses, and
// ProgressBar1 and stop must exist before job_ is tied to them. CB_saveAsCSVClick comes last
// because it shows or hides controls from both panels.
TForm_GeneratedData::TForm_GeneratedData(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_GeneratedData", parent) {
    setWindowTitle("Sythetic Data Generator");
    resize(560, 640);
    auto* explanation = new QLabel(kExplanation);
    explanation->setWordWrap(true);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->hide();
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Button_Go = button("Go create GSF!", "Button_Go");
    auto* stop = button("Stop", "Btn_Stop");
    auto* close = button("Close", "Btn_Close");
    connect(Button_Go, &QPushButton::clicked, this, [this] { runGuarded([this] { Button_GoClick(); }); });
    // Goes through the overridden reject, so the button cannot close the window while a job runs.
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_Go);
    buttons->addWidget(stop);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(inputControls_ = inputControls());
    layout->addWidget(outputControls_ = outputControls());
    layout->addWidget(ProgressBar1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1);
    job_->setStopButton(stop);
    // The table list is still empty here, so its index is -1, which counts as external data: the
    // CSV chooser is shown until SetGSF fills the list.
    CB_saveAsCSVClick();
}

// The job goes first: its work uses the window's calibration.
TForm_GeneratedData::~TForm_GeneratedData() { delete job_; }

// Builds the upper panel and stores its controls in the members. It comes back as one widget so
// that generate can lock the whole panel with a single pointer.
QWidget* TForm_GeneratedData::inputControls() {
    Label_NCF = new QLabel("NCF file to use");
    Label_NCF->setObjectName("Label_NCF");
    Label_NCF->setWordWrap(true);  // a long path wraps instead of widening the window
    auto* openNcf = button("Select NCF file", "Button_OpenNCF");
    connect(openNcf, &QPushButton::clicked, this, [this] { runGuarded([this] { Button_OpenNCFClick(); }); });
    CB_NPAgrids = list("CB_NPAgrids");
    // activated is sent when the user picks an entry, not when code changes the index, so SetGSF
    // has to call the handler itself.
    connect(CB_NPAgrids, &QComboBox::activated, this, [this] { CB_NPAgridsSelect(); });
    CB_K = list("CB_K");
    CB_U = list("CB_U");
    CB_Th = list("CB_Th");
    columnGroup_ = new QGroupBox("Select K, U, Th columns");
    auto* columns = new QFormLayout(columnGroup_);
    columns->addRow("K", CB_K);
    columns->addRow("U", CB_U);
    columns->addRow("Th", CB_Th);
    Label_CSV = new QLabel("Sample data (CSV) file to use");
    Label_CSV->setObjectName("Label_CSV");
    Label_CSV->setWordWrap(true);
    Btn_SelectSampleData = button("Select sample data", "Btn_SelectSampleData");
    connect(Btn_SelectSampleData, &QPushButton::clicked, this, [this] { Btn_SelectSampleDataClick(); });

    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto* ncfRow = new QHBoxLayout;
    ncfRow->addWidget(Label_NCF, 1);
    ncfRow->addWidget(openNcf);
    v->addLayout(ncfRow);
    v->addWidget(new QLabel("Select NPA grid or external data (CSV file)"));
    v->addWidget(CB_NPAgrids);
    v->addWidget(columnGroup_);
    auto* csvRow = new QHBoxLayout;
    csvRow->addWidget(Label_CSV, 1);
    csvRow->addWidget(Btn_SelectSampleData);
    v->addLayout(csvRow);
    return box;
}

QWidget* TForm_GeneratedData::outputControls() {
    Edit_LT = new QDoubleSpinBox;
    Edit_LT->setObjectName("Edit_LT");
    Edit_LT->setDecimals(2);
    // The lower bound keeps the live time above zero.
    Edit_LT->setRange(0.1, 1e6);
    Edit_LT->setValue(1.0);
    CB_saveAsCSV = new QCheckBox("Save data as CSV");
    CB_saveAsCSV->setObjectName("CB_saveAsCSV");
    CB_saveAsCSV->setChecked(true);
    // clicked follows the user's click, not setChecked, so the constructor applies the initial
    // state itself.
    connect(CB_saveAsCSV, &QCheckBox::clicked, this, [this] { CB_saveAsCSVClick(); });
    Edit_NoOfOutputChannels = new QSpinBox;
    Edit_NoOfOutputChannels->setObjectName("Edit_NoOfOutputChannels");
    // The synthetic spectra have 300 elements: the CSV cannot hold more.
    Edit_NoOfOutputChannels->setRange(1, TSyntheticDataSettings::kSpectrumElements);
    Edit_NoOfOutputChannels->setValue(TSyntheticDataSettings::kSpectrumElements);
    CB_Normalize = new QCheckBox("Normalize spectra on livetime");
    CB_Normalize->setObjectName("CB_Normalize");
    Edit_Resolution = new QDoubleSpinBox;
    Edit_Resolution->setObjectName("Edit_Resolution");
    Edit_Resolution->setDecimals(1);
    Edit_Resolution->setRange(0.1, 100.0);  // a width of 0 would broaden every spectrum to nothing
    Edit_Resolution->setValue(7.0);
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow("Life time", Edit_LT);
    form->addRow(CB_saveAsCSV);
    // Kept in a member because the caption must be shown and hidden together with its field.
    channelsLabel_ = new QLabel("#Channels in CSV");
    form->addRow(channelsLabel_, Edit_NoOfOutputChannels);
    form->addRow(CB_Normalize);
    resolutionLabel_ = new QLabel("Resolution (%)");
    form->addRow(resolutionLabel_, Edit_Resolution);
    // The resolution row appears when Button_OpenNCFClick loads a calibration that needs an
    // entered value.
    resolutionLabel_->hide();
    Edit_Resolution->hide();
    return box;
}

// Stores the borrowed project first, since CB_NPAgridsSelect looks the table up in it. The project
// must stay alive as long as the window may read it. With nullptr the list holds just the external
// data entry.
void TForm_GeneratedData::SetGSF(const TGSF* gsf) {
    _gsf = gsf;
    CB_NPAgrids->clear();
    CB_NPAgrids->addItem(kExternalData);
    if (gsf)
        for (const std::string& name : gsf->getOutputEXdescriptors())
            CB_NPAgrids->addItem(QString::fromStdString(name));
    CB_NPAgrids->setCurrentIndex(0);
    // Setting the index sends no activated signal, so the column lists and the CSV chooser are
    // brought up to date by hand.
    CB_NPAgridsSelect();
    Memo1->setPlainText("All systems initialized");
}

TSyntheticDataSettings TForm_GeneratedData::values() const {
    TSyntheticDataSettings s;
    s.liveTime = static_cast<float>(Edit_LT->value());
    s.saveAsCSV = CB_saveAsCSV->isChecked();
    s.csvChannels = Edit_NoOfOutputChannels->value();
    s.normalizeOnLiveTime = CB_Normalize->isChecked();
    return s;
}

void TForm_GeneratedData::Button_OpenNCFClick() {
    const auto file =
        ui().openFileDialog({"Select NCF calibration file", "ncf|*.ncf", settings().getNCFpath(), "", ".ncf"});
    if (!file) return;
    // Read into a new object first: a refused file leaves the calibration in use as it was.
    _tools = TGammaTools::CreateFromFile(*file);
    // Set after the read has succeeded, so ncfFile_ and _tools refer to the same file even when a
    // read throws.
    ncfFile_ = *file;
    Label_NCF->setText(QString::fromStdString(*file));
    const bool enter = needsEnteredResolution(*_tools);
    // A calibration that brings its own resolution fills the field although it stays hidden.
    // Button_GoClick uses the value only when the field is not hidden.
    if (!enter) Edit_Resolution->setValue(_tools->getResolutionAsPercent(662.0f));
    resolutionLabel_->setVisible(enter);
    Edit_Resolution->setVisible(enter);
}

// Refills the K, U and Th lists from the chosen table's headers in column order, so that item i
// stands for column i; sourceTable relies on this. For external data, or a table that is not
// found, the lists stay empty with index -1.
void TForm_GeneratedData::CB_NPAgridsSelect() {
    const int index = CB_NPAgrids->currentIndex();
    const TNPA* table = index > 0 && _gsf ? _gsf->getOutputEX(CB_NPAgrids->currentText().toStdString()) : nullptr;
    columnGroup_->setVisible(index > 0);
    for (QComboBox* c : {CB_K, CB_U, CB_Th}) {
        c->clear();
        if (!table) continue;
        for (const std::string& h : table->getHeaders()) c->addItem(QString::fromStdString(h));
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    }
    CB_saveAsCSVClick();
}

// Updates two independent things: the CSV options follow the check box, and the file chooser
// follows the table list. CB_NPAgridsSelect calls it for the second.
void TForm_GeneratedData::CB_saveAsCSVClick() {
    const bool csv = CB_saveAsCSV->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Normalize, Edit_NoOfOutputChannels, channelsLabel_})
        w->setVisible(csv);
    const bool external = CB_NPAgrids->currentIndex() <= 0;
    Label_CSV->setVisible(external);
    Btn_SelectSampleData->setVisible(external);
}

void TForm_GeneratedData::Btn_SelectSampleDataClick() {
    const auto file = ui().openFileDialog({"Select CSV datafile", "csv|*.csv", extractFilePath(csvFile_), "", ".csv"});
    // A cancelled dialog keeps the file chosen before.
    if (!file) return;
    csvFile_ = *file;
    Label_CSV->setText(QString::fromStdString(*file));
}

// Returns a plain pointer either into the bound project or into readTable, so the caller must keep
// readTable alive as long as it uses the result. External data is read from disk again at each
// call, and its columns are found from the headers instead of the three lists.
const TNPA* TForm_GeneratedData::sourceTable(std::unique_ptr<TNPA>& readTable, TKUTColumns& columns) {
    if (CB_NPAgrids->currentIndex() <= 0) {
        readTable = readConcentrationCSV(csvFile_);
        columns = findKUTColumns(*readTable);
        return readTable.get();
    }
    columns = {CB_K->currentIndex(), CB_U->currentIndex(), CB_Th->currentIndex()};
    return _gsf ? _gsf->getOutputEX(CB_NPAgrids->currentText().toStdString()) : nullptr;
}

void TForm_GeneratedData::Button_GoClick() {
    if (isBusy()) return;
    // The CSV file is looked for again at this moment, since it may have been moved or deleted
    // after it was chosen.
    const bool haveInput = CB_NPAgrids->currentIndex() > 0 || (!csvFile_.empty() && fileExists(csvFile_));
    if (!_tools || !fileExists(ncfFile_) || !haveInput) {
        ui().showInfo("NCF en input data geselecteerd?");
        return;
    }
    // Broadening changes the calibration in use, so it must happen once per loaded file. Hiding
    // the field afterwards marks it as done: a second generation skips this block until another
    // calibration asks for a resolution. isHidden tests the field's own state, so it also holds
    // when the window itself is not on screen.
    if (!Edit_Resolution->isHidden()) {
        broadenStandardSpectra(*_tools, Edit_Resolution->value());
        resolutionLabel_->hide();
        Edit_Resolution->hide();
        Memo1->appendPlainText("Standard spectra broadened to " + QString::number(Edit_Resolution->value(), 'f', 1) +
                               " % resolution");
    }
    // Shared so that the work's lambda can hold the table read from the file after this method has
    // returned. For a project table the holder stays empty.
    auto readTable = std::make_shared<std::unique_ptr<TNPA>>();
    TKUTColumns columns;
    const TNPA* table = sourceTable(*readTable, columns);
    if (!table || !columns.complete()) {
        ui().showInfo("No proper K, U, or Th column found - check your input data");
        return;
    }
    generate(*table, columns, readTable);
}

// The generation runs as the window's job; the window's calibration and the table it reads are
// left alone meanwhile (the controls are locked and the window is modal).
void TForm_GeneratedData::generate(const TNPA& table, const TKUTColumns& columns,
                                   std::shared_ptr<std::unique_ptr<TNPA>> readTable) {
    job_->lockWhileRunning({Button_Go, inputControls_, outputControls_});
    // The settings and the seed are copied at the start, while the calibration and the table are
    // passed as plain pointers. Capturing readTable looks idle but keeps a table read from CSV
    // alive for the run.
    job_->startWithResult(
        [generator = SyntheticDataGenerator(values(), seed_), tools = _tools.get(), table = &table, columns,
         asPPM = settings().asPPM(), asOxides = settings().asOxides(),
         readTable](ProgressSink& progress, const CancelToken& cancel) {
            return generator.run(*tools, *table, columns, asPPM, asOxides, progress, cancel);
        },
        [this, rows = table.rows()](TSyntheticData data) {
            Memo1->appendPlainText(QString::number(rows) + " synthetic spectra generated");
            const auto file =
                ui().saveFileDialog({"Save synthetic data as", "gsf|*.gsf", extractFilePath(ncfFile_), "", "gsf"});
            // If no file name is chosen, the generated data is dropped with this callback.
            if (file) save(std::move(data), *file);
        },
        [this](WindowJob::End end) {
            if (end == WindowJob::End::Stopped) Memo1->appendPlainText("Generation stopped");
        });
}

// The save is the window's next job, started as the generation's ends: the controls stay locked
// and the window stays open until the files are written or left as they were.
void TForm_GeneratedData::save(TSyntheticData data, const std::string& file) {
    // The data is moved into a shared object, so copying the lambda does not copy the spectra.
    job_->start(
        [data = std::make_shared<TSyntheticData>(std::move(data)), file](
            ProgressSink& progress, const CancelToken& cancel) { saveSyntheticData(*data, file, progress, cancel); },
        [this, file](WindowJob::End end) {
            if (end == WindowJob::End::Completed) ui().showInfo("data saved");
            if (end == WindowJob::End::Stopped)
                Memo1->appendPlainText(QString::fromStdString("Saving stopped: " + file + " was not written"));
        });
}

bool TForm_GeneratedData::isBusy() const { return job_->isRunning(); }

// A request to close during a job is ignored without a message; the user has to stop the job or
// wait for its end.
void TForm_GeneratedData::reject() {
    if (!isBusy()) TBaseForm::reject();
}

}  // namespace velkor
