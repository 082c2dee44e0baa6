/*
 * Builds the shared controls of the single-file import dialogs and keeps them in step with a run.
 * The calibration list, its information memo, the progress bar and both buttons come from the
 * ImportFrame; this class adds the file field and lays everything out. The buttons only set a
 * modal result, so a subclass gives OK its meaning in done(). There it checks the input with
 * choiceIsComplete(), and showImporting() locks the controls until the run ends.
 */
#include "import/ui/single_file_import_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/project/gsf_project.h"
#include "import/ui/calibration_file_picker.h"
#include "import/ui/import_frame.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Hands the control back, so that creating, naming and storing it fit in one expression.
template <class Control>
Control* named(Control* control, const char* name) {
    control->setObjectName(name);
    return control;
}

}  // namespace

TSingleFileImportForm::TSingleFileImportForm(TSettings& settings, const Texts& texts, std::string_view formatId,
                                             QWidget* parent, Arrangement arrangement)
    : TImportForm(settings, texts.objectName, parent), texts_(texts), frame_(new ImportFrame(*this, formatId)) {
    setWindowTitle(texts.caption);
    Label1 = named(new QLabel(texts.label), "Label1");
    FilenameEdit1 = named(new QLineEdit("C:\\"), "FilenameEdit1");
    SpeedButton1 = named(new QToolButton, "SpeedButton1");
    SpeedButton1->setText("...");
    SpeedButton1->setToolTip(texts.browseHint);
    // Progress1 and the members taken from frame_ below are second names for the frame's controls,
    // so subclasses can reach them directly.
    Progress1 = frame_->progress;
    Label2 = named(new QLabel("Detector calibration files"), "Label2");
    FileListBox1 = frame_->calibrationList;
    FileListBox1->setToolTip("Uploaded calibration files");
    Memo1 = frame_->calibrationInfo;
    Memo1->setToolTip("Information about the calibration file");
    Btn_Ok = frame_->ok;
    Button2 = frame_->cancel;

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FilenameEdit1, 1);
    fileRow->addWidget(SpeedButton1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(FileListBox1, 1);
    lists->addWidget(Memo1, 2);
    optionsRow_ = new QHBoxLayout;
    auto* buttons = new QHBoxLayout;
    // The arrangement moves two items: ProgressUnderFile puts the options left of the buttons and
    // the bar under the file row, the other puts both between the lists and the buttons. Either
    // way each must be placed exactly once.
    const bool progressUnderFile = arrangement == Arrangement::ProgressUnderFile;
    if (progressUnderFile) buttons->addLayout(optionsRow_);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Ok);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fileRow);
    if (progressUnderFile) layout->addWidget(Progress1);
    layout->addWidget(Label2);
    layout->addLayout(lists, 1);
    if (!progressUnderFile) {
        layout->addLayout(optionsRow_);
        layout->addWidget(Progress1);
    }
    layout->addLayout(buttons);
    resize(620, 420);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Btn_Ok, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

void TSingleFileImportForm::FormShow() {
    showImporting(false);
    // The folder is read from the settings at each showing, so a path changed in between is picked
    // up.
    frame_->picker->setFolder(settings().getNCFpath());
}

void TSingleFileImportForm::setFileToImport(const std::string& fileName) {
    FilenameEdit1->setText(QString::fromStdString(fileName));
}

void TSingleFileImportForm::getSelectedFiles(std::string& inputFile, std::string& calibrationFile) const {
    inputFile = FilenameEdit1->text().toStdString();
    calibrationFile = frame_->picker->selectedFile();
}

void TSingleFileImportForm::SpeedButton1Click() { browseForInputFile(*FilenameEdit1, frame_->fileFilter()); }

bool TSingleFileImportForm::choiceIsComplete(std::string& inputFile, std::string& calibrationFile) const {
    // Both outputs are filled even when the check fails.
    getSelectedFiles(inputFile, calibrationFile);
    return importChoiceIsComplete(inputFile, calibrationFile);
}

// Button2 is not touched, so a run can still be cancelled. With importing true and no inputFile,
// Label1 keeps its text; the SDF dialog writes its steps there.
void TSingleFileImportForm::showImporting(bool importing, const std::string& inputFile) {
    if (!importing) Label1->setText(texts_.label);
    else if (!inputFile.empty()) Label1->setText(QString::fromStdString("Importing " + inputFile));
    FilenameEdit1->setVisible(!importing);
    SpeedButton1->setEnabled(!importing);
    FileListBox1->setEnabled(!importing);
    Btn_Ok->setEnabled(!importing);
}

}  // namespace velkor
