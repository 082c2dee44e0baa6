/*
 * Adds the controls of the generic text format to the shared wizard and turns them into one import
 * job. The reader overrides supply column names and preview rows for a file and layout, and
 * columnNamesChanged refills the three column boxes from those names. On the calibration page, a
 * change of folder or of the current row is passed to the picker, which later gives the chosen
 * path. Btn_ProcessClick gathers all choices into a request before the job starts; the job's
 * result travels through shared holders into _GSF, from which getGSF moves it out.
 */
#include "import/ui/import_generic_spectra.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/error.h"
#include "base/file_io.h"
#include "base/string_list.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/generic_spectra_import.h"
#include "import/import_formats.h"
#include "import/ui/calibration_file_picker.h"
#include "platform/path_edit.h"
#include "forms/settings.h"

namespace velkor {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

const QString kWelcome = "Welcome to the generic spectra import wizard";
const QString kDescription =
    "This wizard builds a new survey project from one column-formatted text file in which every line holds "
    "one spectrum: some columns with values to keep, a live-time column (seconds), a time column and the "
    "spectrum channels in consecutive columns.\n\nChoose the file, tell where its column names and its data "
    "start, pick the separator and the columns, the number of spectrum channels and a calibration file, then "
    "start the import. The spectra are not re-stabilised.";

}  // namespace

TForm_ImportGenericSpectra::TForm_ImportGenericSpectra(TSettings& settings, QWidget* parent)
    : TTextImportWizard(settings, "Form_ImportGenericSpectra", "Import generic (text-based) spectra",
                        {"Method info", "Input data", "Selector", "Execute task"}, kWelcome, kDescription, parent) {
    rowsToSkip_ = new QSpinBox;
    rowsToSkip_->setObjectName("Edit_RowsToSkip");
    rowsToSkip_->setRange(0, 100);
    inputForm().addRow("Number of rows to skip after each row read:", rowsToSkip_);
    // readPreview passes this number on, so the preview is redrawn at each change to show the rows
    // that the import would take.
    connect(rowsToSkip_, &QSpinBox::valueChanged, this, [this] { showPreview(); });

    realTime_ = new QComboBox;
    realTime_->setObjectName("CB_RealTime");
    spectrumStart_ = new QComboBox;
    spectrumStart_->setObjectName("CB_SpectrumStart");
    liveTime_ = new QComboBox;
    liveTime_->setObjectName("CB_Livetime");
    channels_ = new QSpinBox;
    channels_->setObjectName("Edit_SpectrumChannels");
    // Starting at 256 and stepping by 256, the arrows reach 256, 512, 768 and 1024. The inner line
    // edit is made read-only below, so a value such as 300 cannot be typed.
    channels_->setRange(256, 1024);
    channels_->setSingleStep(256);
    channels_->setValue(256);
    if (auto* edit = channels_->findChild<QLineEdit*>()) edit->setReadOnly(true);  // spin only
    columnsForm().addRow("world time channel", realTime_);
    columnsForm().addRow("First spectrum channel", spectrumStart_);
    columnsForm().addRow("Livetime channel (lt in seconds!)", liveTime_);
    columnsForm().addRow("Number of spectrum channels", channels_);
    // A double-click on a preview column toggles the check of the list entry with the same index,
    // so the grid and the checklist must keep their columns in the same order. Past the end of the
    // list item() gives nullptr and the click does nothing.
    connect(&Grid_Import(), &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        QListWidgetItem* item = Checklist_ColsToImport().item(column);
        if (item) item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // buildNcfPage creates ncfFolder_ and ncfPicker_, so it has to run before the two lines below
    // use them.
    addPageBeforeExecute(buildNcfPage(), "Select NCF");
    ncfFolder_->setText(q(settings.getNCFpath()));
    // Lists the starting folder explicitly, so the page does not depend on setText reporting a
    // change.
    Diredit_NCFChange();
}

// Defined here, where gsf_project.h is included, because destroying _GSF needs the complete TGSF
// type.
TForm_ImportGenericSpectra::~TForm_ImportGenericSpectra() = default;

QWidget* TForm_ImportGenericSpectra::buildNcfPage() {
    auto* page = new QWidget;
    ncfFolder_ = new PathEdit(PathEdit::Kind::Folder);
    ncfFolder_->setObjectName("Diredit_NCF");
    ncfFolder_->setDialogTitle("NCF file storage location");
    ncfList_ = new QListWidget;
    ncfList_->setObjectName("LB_NCF");
    ncfInfo_ = new QPlainTextEdit;
    ncfInfo_->setObjectName("Memo1");
    // The calibration files of the folder with the information of the one clicked, as on the
    // import frame.
    ncfPicker_ = new CalibrationFilePicker(*ncfList_, *ncfInfo_, this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("NCF file storage location"));
    layout->addWidget(ncfFolder_);
    layout->addWidget(ncfList_, 1);
    layout->addWidget(ncfInfo_, 1);
    ncfFolder_->setOnChanged([this] { Diredit_NCFChange(); });
    connect(ncfList_, &QListWidget::currentRowChanged, this, [this] { LB_NCFClick(); });
    return page;
}

void TForm_ImportGenericSpectra::Diredit_NCFChange() { ncfPicker_->setFolder(ncfFolder_->text().toStdString()); }

std::string TForm_ImportGenericSpectra::chosenCalibrationFile() const { return ncfPicker_->selectedFile(); }

// A choice made with the keys shows its information as a click does.
void TForm_ImportGenericSpectra::LB_NCFClick() {
    // There is no current item while the list is empty or nothing is selected; the picker is then
    // left as it is.
    if (const QListWidgetItem* item = ncfList_->currentItem()) ncfPicker_->select(item->text().toStdString());
}

TStringList TForm_ImportGenericSpectra::readColumnNames(const std::string& fileName, const TextLayout& layout) {
    return genericSpectraColumnNames(fileName, layout);
}

std::vector<TStringList> TForm_ImportGenericSpectra::readPreview(const std::string& fileName,
                                                                 const TextLayout& layout) {
    return genericSpectraPreview(fileName, layout, rowsToSkip_->value());
}

void TForm_ImportGenericSpectra::columnNamesChanged() {
    // The names are added in file order, so a box's index is also the column's position, which
    // Btn_ProcessClick relies on. Qt selects the first item added to an empty box; setting -1
    // afterwards removes that choice, so that column 0 is not taken without the user having picked
    // it.
    for (QComboBox* box : {realTime_, spectrumStart_, liveTime_}) {
        box->clear();
        for (const std::string& n : columnNames()) box->addItem(q(n));
        box->setCurrentIndex(-1);
    }
}

void TForm_ImportGenericSpectra::Btn_ProcessClick() {
    // Checked before anything is read from the controls, so no job starts without a file.
    if (_filename.empty()) throw Error("No file chosen");
    GenericSpectraSettings s;
    s.layout = layout();
    s.rowsToSkip = rowsToSkip_->value();
    s.importColumns = checkedColumns();
    s.importNames = checkedNames();
    // The three column settings are positions counted from 0: choosing the third name gives 2. A
    // box without a choice gives -1, which is passed on unchanged.
    s.liveTimeColumn = liveTime_->currentIndex();
    s.timeColumn = realTime_->currentIndex();
    s.firstChannelColumn = spectrumStart_->currentIndex();
    s.channelCount = channels_->value();
    s.calibrationFile = chosenCalibrationFile();
    ImportRequest request;
    request.inputFiles = {_filename};
    request.calibrationFile = s.calibrationFile;
    request.options = genericSpectraOptions(s);
    // Both lambdas below copy these pointers, so the work and the completion step see the same
    // project and warnings after this method has returned. A unique_ptr captured directly would
    // make the lambda impossible to copy.
    auto built = std::make_shared<std::unique_ptr<TGSF>>();
    auto warnings = std::make_shared<ImportWarnings>();
    // The build function and the request are captured by value, so the work reads no control of
    // the wizard while it runs.
    runJob([build = importFormat("generic_text").build, request, built, warnings](
               ProgressSink& progress,
               const CancelToken& cancel) { *built = build(request, *warnings, progress, cancel); },
           [this, built, warnings] {
               addProgressLine("Done");
               Grid_Import().setRowCount(0);
               // The warnings are shown while the wizard is still open; the project is stored
               // before the modal result is set, so it is ready for getGSF when the caller
               // continues.
               if (!warnings->empty()) ui().showInfo(warnings->summary());
               _GSF = std::move(*built);
               setModalResult(mrOk);
           });
}

}  // namespace velkor
