/*
 * Builds two dialogs that gather a calibration file, GRE input and options into an ImportRequest
 * and hand it to an ImportFrame to run: one takes the checked files of a folder, the other a
 * single path. Each constructor builds the controls, fills the calibration list from the folder in
 * the settings and registers two callbacks, one that shows step texts and one that switches the
 * controls between idle and running. OK starts nothing while a run is going or a choice is
 * missing. An accepted change of the calibration folder is written back to the settings.
 */
#include "import/ui/gre_import_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "base/dialogs.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/gre_object.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/import_frame.h"
#include "platform/path_edit.h"
#include "forms/settings.h"

namespace velkor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* captionLabel(const char* text, QWidget* parent) { return new QLabel(text, parent); }

// The shortest text that reads back as the same value.
std::string exactText(double value) {
    char text[64];
    // to_chars writes no terminating zero, so the text is built from the range up to the returned
    // end. It also ignores the locale: 5.6 gives "5.6" even where the decimal sign is a comma.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

// A folder edit whose browse dialog, when closed, hands its folder to the handler.
PathEdit* folderEdit(const char* name, const char* title, QWidget* parent,
                     std::function<void(const std::string& folder, bool accepted)> closed) {
    auto* edit = new PathEdit(PathEdit::Kind::Folder, parent);
    edit->setObjectName(name);
    edit->setDialogTitle(title);
    // The handler gets the accepted flag as well as the path, so each handler must test it before
    // using the folder.
    edit->setOnDialogClosed(
        [closed = std::move(closed)](const QString& path, bool accepted) { closed(path.toStdString(), accepted); });
    return edit;
}

}  // namespace

// ---------------------------------------------------------------- the folder import

TForm_ImportMultiGRE::TForm_ImportMultiGRE(TSettings& settings, QWidget* parent)
    : TImportForm(settings, "Form_ImportMultiGRE", parent) {
    setWindowTitle("Import Brenlo logging GRE");
    // This has to come first: it creates frame_, the folder edits and the log that the rest of the
    // constructor and the run callbacks use.
    buildControls();
    const std::string folder = this->settings().getNCFpath();
    Diredit_NCF_->setText(qs(folder));
    // The picker is filled directly, since Diredit_NCFDialogClose belongs to the browse dialog and
    // would also write the folder back to the settings.
    frame_->picker->setFolder(folder);
    frame_->makeRun([this](const std::string& step) { Memo2_->appendPlainText(qs(step)); },
                    [this](bool running) { setImporting(running); });
}

TForm_ImportMultiGRE::~TForm_ImportMultiGRE() = default;

void TForm_ImportMultiGRE::buildControls() {
    // The folder edits are created before frame_, which is fine because their handlers touch it
    // only once a browse dialog has closed.
    Diredit_NCF_ = folderEdit("Diredit_NCF", "NCF file storage location", this,
                              [this](const std::string& f, bool accepted) { Diredit_NCFDialogClose(f, accepted); });
    frame_ = new ImportFrame(*this, "gre");
    // The frame's list and information box are copied into members only after this call; the
    // progress bar and buttons likewise follow adoptRunControls below.
    frame_->adoptCalibrationControls();
    FL_NCF_ = frame_->calibrationList;
    FL_NCF_->setObjectName("FL_NCF");
    Memo1_ = frame_->calibrationInfo;
    Memo1_->setPlaceholderText("Calibration file information");
    DirEdit_GRE_ = folderEdit("DirEdit_GRE", "GRE file storage location", this,
                              [this](const std::string& f, bool accepted) { DirEdit_GREDialogClose(f, accepted); });
    CheckFL_GRE_ = new QListWidget(this);
    CheckFL_GRE_->setObjectName("CheckFL_GRE");
    AdvGlowButton1_ = new QPushButton("Select all", this);
    AdvGlowButton1_->setObjectName("AdvGlowButton1");
    edit_DT_ = new QDoubleSpinBox(this);
    edit_DT_->setObjectName("edit_DT");
    // The spin box rounds to two decimals and keeps the value within 0 to 1000, so what
    // Btn_OkClick sends has at most two decimals: 5.6 goes out as "5.6".
    edit_DT_->setDecimals(2);
    edit_DT_->setRange(0.0, 1000.0);
    edit_DT_->setSingleStep(0.1);
    edit_DT_->setValue(5.6);
    CB_NoChanRedistribution_ = new QCheckBox("No channel redistribution", this);
    CB_NoChanRedistribution_->setObjectName("CB_NoChanRedistribution");
    Memo2_ = new QPlainTextEdit(this);
    Memo2_->setObjectName("Memo2");
    Memo2_->setReadOnly(true);
    // The log stays hidden until Btn_OkClick shows it, and setImporting hides it again when the
    // run ends.
    Memo2_->hide();
    frame_->adoptRunControls();
    Progress1_ = frame_->progress;
    Btn_Ok_ = frame_->ok;
    Button2_ = frame_->cancel;
    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));

    auto* left = new QVBoxLayout;
    left->addWidget(captionLabel("GRE file storage location", this));
    left->addWidget(DirEdit_GRE_);
    left->addWidget(CheckFL_GRE_, 1);
    auto* greOptions = new QHBoxLayout;
    greOptions->addWidget(AdvGlowButton1_);
    greOptions->addStretch();
    greOptions->addWidget(captionLabel("Deadtime per count (uS)", this));
    greOptions->addWidget(edit_DT_);
    left->addLayout(greOptions);
    left->addWidget(CB_NoChanRedistribution_);
    auto* right = new QVBoxLayout;
    right->addWidget(captionLabel("NCF file storage location", this));
    right->addWidget(Diredit_NCF_);
    right->addWidget(FL_NCF_, 1);
    right->addWidget(captionLabel("Calibration file information", this));
    right->addWidget(Memo1_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(image);
    bottom->addWidget(Progress1_, 1);
    bottom->addWidget(Btn_Ok_);
    bottom->addWidget(Button2_);
    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    // The log has a row of its own across both columns; while it is hidden the layout gives it no
    // room and the lists take the height.
    grid->addWidget(Memo2_, 1, 0, 1, 2);
    grid->addLayout(bottom, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    resize(860, 540);

    connect(AdvGlowButton1_, &QPushButton::clicked, this, [this] { AdvGlowButton1Click(); });
    connect(Btn_Ok_, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
    connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

bool TForm_ImportMultiGRE::isImporting() const { return frame_->isRunning(); }

void TForm_ImportMultiGRE::Diredit_NCFDialogClose(const std::string& folder, bool accepted) {
    // A cancelled dialog changes neither the list nor the stored folder.
    if (!accepted) return;
    frame_->picker->setFolder(folder);
    settings().setNCFpath(folder);
}

void TForm_ImportMultiGRE::DirEdit_GREDialogClose(const std::string& folder, bool accepted) {
    if (accepted) showGreFolder(folder);
}

void TForm_ImportMultiGRE::showGreFolder(const std::string& folder) {
    // checkedFiles builds its paths from this copy, not from the text of the edit, so the listed
    // names stay tied to the folder they were read from.
    greFolder_ = folder;
    DirEdit_GRE_->setText(qs(folder));
    CheckFL_GRE_->clear();
    const QDir dir(qs(folder));
    for (const QString& name : dir.entryList({"*.GRE"}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(name, CheckFL_GRE_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only for an item that has a check state, so setting Unchecked is
        // what makes the box appear. Listing a folder again also drops earlier checks.
        item->setCheckState(Qt::Unchecked);
    }
}

void TForm_ImportMultiGRE::AdvGlowButton1Click() {
    // This only sets checks and does not toggle: a second click leaves all files checked.
    for (int i = 0; i < CheckFL_GRE_->count(); ++i) CheckFL_GRE_->item(i)->setCheckState(Qt::Checked);
}

std::vector<std::string> TForm_ImportMultiGRE::checkedFiles() const {
    std::vector<std::string> files;
    // The list holds bare names, so the folder needs its delimiter before they are joined. The
    // paths come out in list order, which is by name ignoring case.
    const std::string folder = includeTrailingPathDelimiter(greFolder_);
    for (int i = 0; i < CheckFL_GRE_->count(); ++i)
        if (CheckFL_GRE_->item(i)->checkState() == Qt::Checked)
            files.push_back(folder + CheckFL_GRE_->item(i)->text().toStdString());
    return files;
}

void TForm_ImportMultiGRE::Btn_OkClick() {
    if (isImporting()) return;
    ImportRequest request;
    request.calibrationFile = frame_->chosenCalibration();
    // Without a calibration the click ends here, before the GRE files are looked at.
    if (request.calibrationFile.empty()) return;
    request.inputFiles = checkedFiles();
    if (request.inputFiles.empty()) {
        showInfo("Please check GRE files to import");
        return;
    }
    // Options travel as "Name=Value" text. A dead time of 5.6 with the box unchecked gives
    // "DeadtimePerCount=5.6" and "NoChanRedistribution=0".
    request.options = {"DeadtimePerCount=" + exactText(edit_DT_->value()),
                       std::string("NoChanRedistribution=") + (CB_NoChanRedistribution_->isChecked() ? "1" : "0")};
    // The log is emptied and shown before the start, so it holds the steps of this run only and is
    // visible from the first one.
    Memo2_->clear();
    Memo2_->show();
    frame_->start(std::move(request));
}

void TForm_ImportMultiGRE::Button2Click() { frame_->cancelOrClose(); }

void TForm_ImportMultiGRE::setImporting(bool importing) {
    // The cancel button is left out of this list on purpose of use: it must stay enabled so that a
    // run can be cancelled.
    for (QWidget* w : std::initializer_list<QWidget*>{Diredit_NCF_, FL_NCF_, DirEdit_GRE_, CheckFL_GRE_,
                                                      AdvGlowButton1_, edit_DT_, CB_NoChanRedistribution_, Btn_Ok_})
        w->setEnabled(!importing);
    if (!importing) Memo2_->hide();
}

// ---------------------------------------------------------------- the single-file import

TForm_ImportGRE::TForm_ImportGRE(TSettings& settings, QWidget* parent)
    : TImportForm(settings, "Form_ImportGRE", parent) {
    setWindowTitle("Import Electromind's GRE");
    buildControls();
    frame_->picker->setFolder(this->settings().getNCFpath());
    // makeRun returns a reference whose address is kept in run_; isImporting and Button2Click use
    // it, so neither may be called before this line has run. Step texts replace the caption in
    // Label1_, as this dialog has no log.
    run_ = &frame_->makeRun([this](const std::string& step) { Label1_->setText(qs(step)); },
                            [this](bool running) { setImporting(running); });
}

TForm_ImportGRE::~TForm_ImportGRE() = default;

void TForm_ImportGRE::buildControls() {
    Label1_ = new QLabel("GRE file", this);
    Label1_->setObjectName("Label1");
    FilenameEdit1_ = new QLineEdit("C:\\", this);
    FilenameEdit1_->setObjectName("FilenameEdit1");
    SpeedButton1_ = new QToolButton(this);
    SpeedButton1_->setObjectName("SpeedButton1");
    SpeedButton1_->setText("...");
    SpeedButton1_->setToolTip("Click to select the GRE file");
    frame_ = new ImportFrame(*this, "gre");
    frame_->adoptCalibrationControls();
    FileListBox1_ = frame_->calibrationList;
    Memo1_ = frame_->calibrationInfo;
    Button1_ = new QPushButton("Select detector calibration file location", this);
    Button1_->setObjectName("Button1");
    CB_NoChanRedistribution_ = new QCheckBox("No channel redistribution", this);
    CB_NoChanRedistribution_->setObjectName("CB_NoChanRedistribution");
    // The box starts checked here, while in the folder import it starts unchecked.
    CB_NoChanRedistribution_->setChecked(true);
    frame_->adoptRunControls();
    Progress1_ = frame_->progress;
    Btn_Ok_ = frame_->ok;
    Button2_ = frame_->cancel;

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FilenameEdit1_, 1);
    fileRow->addWidget(SpeedButton1_);
    auto* lists = new QHBoxLayout;
    lists->addWidget(FileListBox1_, 1);
    lists->addWidget(Memo1_, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CB_NoChanRedistribution_);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Ok_);
    buttons->addWidget(Button2_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1_);
    layout->addLayout(fileRow);
    layout->addWidget(Progress1_);
    layout->addWidget(captionLabel("Detector calibration files", this));
    layout->addLayout(lists, 1);
    layout->addWidget(Button1_, 0, Qt::AlignLeft);
    layout->addLayout(buttons);
    resize(620, 440);

    connect(SpeedButton1_, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Btn_Ok_, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
    connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
}

bool TForm_ImportGRE::isImporting() const { return run_->isRunning(); }

// Hands out both choices as they stand, without checking them: the input path is the raw text of
// the field, and the calibration is "" when none is selected. Btn_OkClick leaves the checks to
// importChoiceIsComplete.
void TForm_ImportGRE::getSelectedFiles(std::string& inputFile, std::string& calibrationFile) const {
    inputFile = FilenameEdit1_->text().toStdString();
    calibrationFile = frame_->picker->selectedFile();
}

void TForm_ImportGRE::SpeedButton1Click() {
    FileDialogOptions o;
    o.filter = frame_->fileFilter();
    o.fileName = FilenameEdit1_->text().toStdString();
    // A cancelled dialog returns no value, and the path in the field stays as it was.
    if (const auto chosen = ui().openFileDialog(o)) FilenameEdit1_->setText(qs(*chosen));
}

void TForm_ImportGRE::Button1Click() {
    FileDialogOptions o;
    o.filter = "Norrik NCF|*.ncf";
    o.initialDir = settings().getNCFpath();
    const auto chosen = ui().openFileDialog(o);
    if (!chosen) return;
    // Only the folder of the picked file is used. The file itself is not selected in the list, so
    // a calibration still has to be chosen there before OK goes through.
    const std::string folder = extractFilePath(*chosen);
    frame_->picker->setFolder(folder);
    settings().setNCFpath(folder);
}

void TForm_ImportGRE::Btn_OkClick() {
    if (isImporting()) return;
    std::string file, calibration;
    getSelectedFiles(file, calibration);
    // The check comes before the caption changes, so a refused start leaves "GRE file" in place.
    if (!importChoiceIsComplete(file, calibration)) return;
    Label1_->setText(qs("Importing " + file));
    ImportRequest request;
    request.inputFiles = {file};
    request.calibrationFile = calibration;
    // "SingleFile=1" is sent only by this dialog, which in turn has no dead-time field and sends
    // no "DeadtimePerCount".
    request.options = {"SingleFile=1",
                       std::string("NoChanRedistribution=") + (CB_NoChanRedistribution_->isChecked() ? "1" : "0")};
    frame_->start(std::move(request));
}

void TForm_ImportGRE::Button2Click() { run_->cancelOrClose(); }

void TForm_ImportGRE::setImporting(bool importing) {
    // The path field is hidden, not just disabled, so during a run the label above it stands alone
    // with the step text.
    FilenameEdit1_->setVisible(!importing);
    for (QWidget* w :
         std::initializer_list<QWidget*>{SpeedButton1_, FileListBox1_, Button1_, CB_NoChanRedistribution_, Btn_Ok_})
        w->setEnabled(!importing);
    // The step texts have overwritten the label, so the caption is put back when the field shows
    // again.
    if (!importing) Label1_->setText("GRE file");
}

}  // namespace velkor
