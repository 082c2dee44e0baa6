/*
 * Lets the user choose a standard-spectra database and serves the chosen one to callers. The file
 * name, the 137Cs option and the loaded spectra are kept by an NssDatabasePicker, and the form
 * shows and changes that picker's state. Setting a project restores the stored choice and loads it
 * at the project's resolution; choosing an entry loads again, and the Close button stores the
 * choice. The getters ask the picker directly, so they do not depend on the dialog having been
 * shown.
 */
#include "processing/ui/select_nssdb.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/ini_file.h"
#include "core/project/project_edits.h"
#include "platform/velkor_application.h"
#include "processing/nss_database_picker.h"
#include "forms/settings.h"

namespace velkor {

TForm_SelectNSSDB::TForm_SelectNSSDB(TSettings& settings, QWidget* parent, NssDatabasePicker* picker)
    : TBaseForm(settings, "Form_SelectNSSDB", parent), picker_(picker ? *picker : sharedNssDatabasePicker()) {
    setWindowTitle("Norrik Standard Spectra Database");
    resize(460, 420);
    FileLB = new QListWidget;
    FileLB->setObjectName("FileLB");
    FileLB->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* select = new QPushButton("Select >>>");
    select->setObjectName("Btn_SelectNSS");
    Label_NoDatabases = new QLabel;
    Label_NoDatabases->setObjectName("Label_NoDatabases");
    Label_NoDatabases->setWordWrap(true);
    Label_NoDatabases->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label_NoDatabases->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Label_NoDatabases->hide();
    Edit_nssFilename = new QLineEdit;
    Edit_nssFilename->setObjectName("Edit_nssFilename");
    Edit_nssFilename->setReadOnly(true);
    Edit_nssFilename->setPlaceholderText("No database selected");
    CB_IncludeCs = new QCheckBox("Include 137Cs");
    CB_IncludeCs->setObjectName("CB_IncludeCs");
    auto* close = new QPushButton("Close");
    close->setObjectName("Btn_Close");
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
    // press Close, which stores the choice and ends the dialog.
    close->setAutoDefault(false);

    connect(select, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_SelectNSSClick(); }); });
    connect(FileLB, &QListWidget::itemDoubleClicked, this, [this] { runGuarded([this] { Btn_SelectNSSClick(); }); });
    // A toggle reaches the picker at once, but the settings only when Btn_CloseClick runs.
    connect(CB_IncludeCs, &QCheckBox::toggled, this, [this](bool on) { picker_.setIncludeCsChecked(on); });
    connect(close, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_CloseClick(); }); });

    auto* chosen = new QHBoxLayout;
    chosen->addWidget(select);
    chosen->addWidget(Edit_nssFilename, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CB_IncludeCs);
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Standard spectra databases"));
    layout->addWidget(FileLB, 1);
    layout->addWidget(Label_NoDatabases, 1);
    layout->addWidget(new QLabel("Selected database"));
    layout->addLayout(chosen);
    layout->addLayout(bottom);
    showPicker();
}

void TForm_SelectNSSDB::showPicker() {
    // The stored "no file" text names no file and is not shown.
    const std::string& name = picker_.fileName();
    Edit_nssFilename->setText(name == NssDatabasePicker::kNoFileName ? QString() : QString::fromStdString(name));
    // Without the blocker, setChecked would emit toggled and write the value just read back into
    // the picker.
    const QSignalBlocker block(CB_IncludeCs);
    CB_IncludeCs->setChecked(picker_.includeCsChecked());
    CB_IncludeCs->setVisible(picker_.includeCsVisible());
}

// Loads the file the picker currently names, so the name has to be set or restored before the
// call. With no project set, a default-constructed resolution is used.
void TForm_SelectNSSDB::loadDatabase() {
    const TResolution resolution = _gsf ? _gsf->gammaTools().getResolution() : TResolution{};
    try {
        picker_.load(resolution);
    } catch (...) {
        // The name may already have changed when the load fails, so the fields are brought up to
        // date first; the rethrow leaves the report to the caller's runGuarded.
        showPicker();
        throw;
    }
    if (_gsf && edits_ && !picker_.warning().empty()) edits_->log(1, picker_.warning());
    showPicker();
}

// A null project is only remembered: the picker keeps its choice and nothing is loaded. Otherwise
// the stored settings are read first, because the load works from what they put into the picker.
void TForm_SelectNSSDB::setGSF(const TGSF* gsf) {
    _gsf = gsf;
    if (!gsf) return;
    settings().loadSettings([this](TIniFile& ini) { picker_.loadIni(ini); }, true);
    runGuarded([this] { loadDatabase(); });
}

// The folder is listed anew at each showing. The list and the label share one place in the layout,
// and exactly one of them is visible: the label with its explanation when no database was found,
// the list otherwise.
void TForm_SelectNSSDB::FormShow() {
    FileLB->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    const TStringList names = picker_.listDatabases();
    for (const std::string& name : names) FileLB->addItem(new QListWidgetItem(icon, QString::fromStdString(name)));
    FileLB->setVisible(!names.empty());
    Label_NoDatabases->setVisible(names.empty());
    Label_NoDatabases->setText(QString::fromStdString(picker_.emptyListText()));
    showPicker();
}

// Serves both the button and a double click; with no current entry the former choice stays. The
// new name is not taken back here if the load fails.
void TForm_SelectNSSDB::Btn_SelectNSSClick() {
    const QListWidgetItem* item = FileLB->currentItem();
    if (!item) return;
    picker_.setFileName(item->text().toStdString());
    loadDatabase();
}

// Only this way of closing writes the settings. mrOk comes after the saving, so an exception there
// leaves the dialog open.
void TForm_SelectNSSDB::Btn_CloseClick() {
    settings().saveSettings([this](TIniFile& ini) { picker_.saveIni(ini); }, true);
    setModalResult(mrOk);
}

// getNSS shares ownership of its database with the caller, while getNSSunbroadened hands over one
// that the caller alone owns.
std::shared_ptr<TNSS> TForm_SelectNSSDB::getNSS() { return picker_.getNSS(); }
std::string TForm_SelectNSSDB::getNSSName() { return picker_.getNSSName(); }
std::string TForm_SelectNSSDB::getNSSInfo() { return picker_.getNSSInfo(); }
bool TForm_SelectNSSDB::IncludeCs() { return picker_.IncludeCs(); }
std::unique_ptr<TNSS> TForm_SelectNSSDB::getNSSunbroadened() { return picker_.getNSSunbroadened(); }

}  // namespace velkor
