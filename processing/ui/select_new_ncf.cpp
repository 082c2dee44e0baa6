/*
 * Lists the *.ncf files of one folder, shows the information lines of the entry clicked and, on
 * OK, reads the calibration from the chosen file. Each showing drops the former result and fills
 * the list from the folder kept in the settings; accepting another folder stores it there and
 * fills the list again. The entries hold bare file names, so the path used by both the click and
 * OK is put together from the folder edit and the current entry. The calibration read waits here
 * until the caller moves it out.
 */
#include "processing/ui/select_new_ncf.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "core/calibration/calibration_report.h"
#include "platform/path_edit.h"
#include "platform/velkor_application.h"
#include "forms/settings.h"

namespace velkor {

TForm_SelectNewNCF::TForm_SelectNewNCF(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_SelectNewNCF", parent) {
    setWindowTitle("Select new NCF");
    resize(520, 480);
    Diredit_NCF = new PathEdit(PathEdit::Kind::Folder);
    Diredit_NCF->setObjectName("Diredit_NCF");
    Diredit_NCF->setDialogTitle("NCF file storage location");
    Diredit_NCF->setOnDialogClosed(
        [this](const QString& path, bool accepted) { Diredit_NCFDialogClose(path.toStdString(), accepted); });
    FileListBox1 = new QListWidget;
    FileListBox1->setObjectName("FileListBox1");
    connect(FileListBox1, &QListWidget::itemClicked, this, [this] { runGuarded([this] { FileListBox1Click(); }); });
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("Btn_Ok");
    auto* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("Btn_Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_OkClick(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("NCF file storage location"));
    layout->addWidget(Diredit_NCF);
    layout->addWidget(FileListBox1, 1);
    layout->addWidget(Memo1, 1);
    layout->addWidget(buttons);
}

// Both results are emptied before the list is filled, so a showing that ends in Cancel cannot hand
// out what an earlier OK left behind.
void TForm_SelectNewNCF::FormShow() {
    calibration_.reset();
    calibrationFile_.clear();
    showFolder(settings().getNCFpath());
}

void TForm_SelectNewNCF::showFolder(const std::string& folder) {
    Diredit_NCF->setText(QString::fromStdString(folder));
    FileListBox1->clear();
    Memo1->clear();
    // QDir matches name filters without regard to case unless told otherwise, so "A.NCF" is listed
    // beside "b.ncf". A folder that does not exist gives an empty list, not an error.
    const QDir dir(QString::fromStdString(folder), "*.ncf", QDir::Name | QDir::IgnoreCase, QDir::Files);
    FileListBox1->addItems(dir.entryList());
}

std::string TForm_SelectNewNCF::folder() const { return Diredit_NCF->text().toStdString(); }

std::string TForm_SelectNewNCF::selectedFile() const {
    const QListWidgetItem* item = FileListBox1->currentItem();
    if (!item) return {};
    return includeTrailingPathDelimiter(folder()) + item->text().toStdString();
}

void TForm_SelectNewNCF::Diredit_NCFDialogClose(const std::string& newFolder, bool accepted) {
    if (!accepted) return;
    settings().setNCFpath(newFolder);
    showFolder(newFolder);
}

void TForm_SelectNewNCF::FileListBox1Click() {
    const std::string file = selectedFile();
    if (file.empty() || !fileExists(file)) return;
    Memo1->clear();
    QStringList lines;
    for (const std::string& l : getNCFfileInfo(file)) lines << QString::fromStdString(l);
    Memo1->setPlainText(lines.join('\n'));
}

void TForm_SelectNewNCF::Btn_OkClick() {
    const std::string file = selectedFile();
    if (file.empty() || !fileExists(file)) {
        ui().showInfo("Select a NCF file first");
        return;
    }
    // The order matters: if the read throws, neither the file name nor mrOk is set, so the dialog
    // stays open and the name never points to a file whose calibration was not read. The profile
    // has to be set before this.
    calibration_ = TGammaTools::CreateFromFile(file, profile_);
    calibrationFile_ = file;
    setModalResult(mrOk);
}

}  // namespace velkor
