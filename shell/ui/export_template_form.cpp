/*
 * Lets the user tick tables of the open project and writes them to CSV files, optionally narrowed
 * to the fields of a template that is edited in the same window. setGSF hands over the project,
 * fills the lists and restores the saved choices before the window is shown. The widgets hold the
 * state: a row's place in CLB1 tells which table it stands for, and LB_Template is the template
 * being edited. Export asks its questions first and then gives the window's job a finished list of
 * requests.
 */
#include "shell/ui/export_template_form.h"

#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/environment.h"
#include "base/file_io.h"
#include "core/project/gsf_project.h"
#include "platform/form_helpers.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "forms/settings.h"

namespace velkor {
namespace {

constexpr const char* kClearedTemplate = "none";
// A text's position becomes the id of its radio button, and exportTables casts the spectra choice
// held by controls_ to TExportSpectra, so reordering or inserting a text shifts what the choices
// mean.
constexpr const char* kSpectraChoices[] = {
    "No spectra ",
    "Multichannel (raw) spectra",
    "Multichannel (raw) as 256 channels",
    "300 channel energy spectra (10 keV/chn)",
    "256 channel energy spectra (12 keV/chn)",
    "512 channel energy spectra (6keV /chn)",
    "300 channel Fitted spectra",
};
// Rows of CLB1 as fillTables adds them. exportTables tells the first two tables by these positions
// and looks up the rest by name, so both places must change together.
constexpr int kRawDataItem = 0;
constexpr int kScrapbookItem = 1;

QString qs(const std::string& text) { return QString::fromStdString(text); }

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace

// Both parts are built before controls_ is bound to the form, so that the controls exist by then.
// The template part starts hidden, which gives the compact view.
TForm_ExportTemplate::TForm_ExportTemplate(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_ExportTemplate", parent) {
    setWindowTitle("Export data");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(createExportPart());
    templatePart_ = createTemplatePart();
    layout->addWidget(templatePart_, 1);
    templatePart_->hide();
    controls_.emplace(*this, exportTemplateSettingTable());
}

QWidget* TForm_ExportTemplate::createExportPart() {
    auto* part = new QWidget(this);
    auto* column = new QVBoxLayout(part);
    auto* tables = new QGroupBox("Data to export", part);
    CLB1 = named(new QListWidget(tables), "CLB1");
    (new QVBoxLayout(tables))->addWidget(CLB1);
    column->addWidget(tables);

    // The group box and the button group share one name. findChild<QWidget*> in exportTables still
    // gets the box, because a QButtonGroup is a QObject but not a QWidget.
    auto* spectra = named(new QGroupBox("Spectra to export", part), "RG_ExportSpectra");
    auto* grid = new QGridLayout(spectra);
    RG_ExportSpectra = named(new QButtonGroup(spectra), "RG_ExportSpectra");
    for (int i = 0; i < static_cast<int>(std::size(kSpectraChoices)); ++i) {
        auto* button = new QRadioButton(kSpectraChoices[i], spectra);
        RG_ExportSpectra->addButton(button, i);
        // Four rows to a column: choice 3 lands in row 3 of column 0, choice 5 in row 1 of column
        // 1.
        grid->addWidget(button, i % 4, i / 4);
    }
    column->addWidget(spectra);

    auto* inUse = new QGroupBox("Template in use", part);
    auto* row = new QHBoxLayout(inUse);
    Label_TemplateName = named(new QLabel(inUse), "Label_TemplateName");
    Label_TemplateName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The template's full file name may be long: it is cut to the room there is rather than
    // widening the window past a small screen.
    Label_TemplateName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Btn_ClearTemplate = named(new QPushButton("Clear", inUse), "Btn_ClearTemplate");
    Btn_ToggleView = named(new QPushButton(">>>", inUse), "Btn_ToggleView");
    row->addWidget(Label_TemplateName, 1);
    row->addWidget(Btn_ClearTemplate);
    row->addWidget(Btn_ToggleView);
    column->addWidget(inUse);

    Label_Progress = named(new QLabel(part), "Label_Progress");
    ProgressBar1 = named(new QProgressBar(part), "ProgressBar1");
    column->addWidget(Label_Progress);
    column->addWidget(ProgressBar1);
    job_ = new WindowJob(*this);
    job_->showOn(ProgressBar1, Label_Progress);

    auto* buttons = new QHBoxLayout;
    Btn_Export = named(new QPushButton("&Export", part), "Btn_Export");
    Btn_Close = named(new QPushButton("&Close", part), "Btn_Close");
    buttons->addStretch();
    buttons->addWidget(Btn_Export);
    buttons->addWidget(Btn_Close);
    column->addLayout(buttons);

    connect(Btn_ClearTemplate, &QPushButton::clicked, this, [this] { Btn_ClearTemplateClick(); });
    connect(Btn_ToggleView, &QPushButton::clicked, this, [this] { Btn_ToggleViewClick(); });
    connect(Btn_Export, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ExportClick(); }); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
    return part;
}

QWidget* TForm_ExportTemplate::createTemplatePart() {
    auto* part = new QWidget(this);
    auto* grid = new QGridLayout(part);
    grid->addWidget(new QLabel("Available data fields", part), 0, 0);
    SectionListBox1 = named(new QTreeWidget(part), "SectionListBox1");
    SectionListBox1->setHeaderHidden(true);
    grid->addWidget(SectionListBox1, 1, 0);

    auto* middle = new QVBoxLayout;
    Btn_StoreTemplate = named(new QPushButton("STORE", part), "Btn_StoreTemplate");
    Btn_LoadTemplate = named(new QPushButton("LOAD", part), "Btn_LoadTemplate");
    Btn_Delete = named(new QPushButton("DEL", part), "Btn_Delete");
    middle->addStretch();
    for (QPushButton* b : {Btn_StoreTemplate, Btn_LoadTemplate, Btn_Delete}) middle->addWidget(b);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);

    grid->addWidget(new QLabel("Selected fields", part), 0, 2);
    LB_Template = named(new QListWidget(part), "LB_Template");
    // Several rows can be selected for deletion at once, and dragging moves a row within the list.
    // The row order is the order templateEntries returns, so a drag changes what is stored and
    // exported.
    LB_Template->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LB_Template->setDragDropMode(QAbstractItemView::InternalMove);
    grid->addWidget(LB_Template, 1, 2);

    grid->addWidget(new QLabel("Templates", part), 0, 3);
    FLB_Templates = named(new QListWidget(part), "FLB_Templates");
    grid->addWidget(FLB_Templates, 1, 3);
    // Room enough for the lists beside the export part on a screen 1024 pixels wide.
    SectionListBox1->setMinimumWidth(100);
    LB_Template->setMinimumWidth(70);
    FLB_Templates->setMinimumWidth(70);

    connect(SectionListBox1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { SectionListBox1SubItemDblClk(item); });
    // One section open at a time.
    connect(SectionListBox1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* opened) {
        // Collapsing a section emits itemCollapsed, not itemExpanded, so this handler does not
        // call itself again.
        for (int i = 0; i < SectionListBox1->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* other = SectionListBox1->topLevelItem(i); other != opened) other->setExpanded(false);
    });
    connect(Btn_StoreTemplate, &QPushButton::clicked, this,
            [this] { runGuarded([this] { Btn_StoreTemplateClick(); }); });
    connect(Btn_Delete, &QPushButton::clicked, this, [this] { Btn_DeleteClick(); });
    connect(FLB_Templates, &QListWidget::itemDoubleClicked, this,
            [this] { runGuarded([this] { FLB_TemplatesDblClick(); }); });
    return part;
}

// ---------------------------------------------------------------- binding and settings

std::string TForm_ExportTemplate::templateFolder() const { return getLocalAppDataFolder(); }

// The settings are loaded before the label is read, because the label may get a template's full
// file name from them. If that file exists its entries are loaded; otherwise LB_Template keeps
// what it held. With a null project the tables and sections stay empty, and Btn_ExportClick does
// nothing.
void TForm_ExportTemplate::setGSF(TGSF* gsf) {
    _gsf = gsf;
    fillTables();
    refreshTemplateFiles();
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    const std::string shown = Label_TemplateName->text().toStdString();
    if (fileExists(shown)) loadTemplate(shown);
    templatePart_->hide();
    Btn_ToggleView->setText(">>>");
    adjustSize();
    fillSections();
}

// Adds the rows in the order kRawDataItem and kScrapbookItem count on, all ticked. The text of a
// further row is the descriptor itself, which exportTables passes back to getOutputEX, so it must
// not be altered for display.
void TForm_ExportTemplate::fillTables() {
    CLB1->clear();
    if (!_gsf) return;
    TStringList items{"Raw data", "Scrapbook"};
    for (const std::string& name : _gsf->getOutputEXdescriptors()) items.push_back(name);
    for (const std::string& name : items) {
        auto* item = new QListWidgetItem(qs(name), CLB1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// Builds a tree of two levels, the tables and their column headers. A descriptor for which
// getOutputEX returns null gets no section.
void TForm_ExportTemplate::fillSections() {
    SectionListBox1->clear();
    if (!_gsf) return;
    const auto addSection = [this](const std::string& caption, const TNPA& table) {
        auto* section = new QTreeWidgetItem(SectionListBox1, {qs(caption)});
        for (const std::string& header : table.getHeaders()) new QTreeWidgetItem(section, {qs(header)});
    };
    addSection("Raw data", *_gsf);
    addSection("Scrapbook", _gsf->getOutput());
    for (const std::string& name : _gsf->getOutputEXdescriptors())
        if (const TNPA* table = _gsf->getOutputEX(name)) addSection(name, *table);
}

// The list shows bare file names, sorted without regard to case; the full path is kept in the
// item's user data, from which FLB_TemplatesDblClick loads.
void TForm_ExportTemplate::refreshTemplateFiles() {
    FLB_Templates->clear();
    const QDir folder(qs(templateFolder()));
    const QStringList names =
        folder.entryList({QString("*") + kExportTemplateExtension}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, FLB_Templates);
        item->setData(Qt::UserRole, folder.filePath(name));
    }
}

void TForm_ExportTemplate::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_ExportTemplate::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

void TForm_ExportTemplate::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

// ---------------------------------------------------------------- template editing

TStringList TForm_ExportTemplate::templateEntries() const {
    TStringList entries;
    for (int i = 0; i < LB_Template->count(); ++i) entries.push_back(LB_Template->item(i)->text().toStdString());
    return entries;
}

void TForm_ExportTemplate::setTemplateEntries(const TStringList& entries) {
    LB_Template->clear();
    for (const std::string& entry : entries) LB_Template->addItem(qs(entry));
}

// The file is read before the form changes, so a read that throws leaves both the entries and the
// name shown as they were.
void TForm_ExportTemplate::loadTemplate(const std::string& fileName) {
    setTemplateEntries(readExportTemplate(fileName));
    Label_TemplateName->setText(qs(fileName));
}

// A section row has no parent and is ignored. A header already in the template is not added again,
// even from another section, because entries are plain header names and one list serves all the
// tables exported.
void TForm_ExportTemplate::SectionListBox1SubItemDblClk(QTreeWidgetItem* item) {
    if (!item || !item->parent()) return;
    const std::string header = item->text(0).toStdString();
    if (indexOfText(templateEntries(), header) < 0) LB_Template->addItem(qs(header));
}

// Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a list of its
// own, so the deletions do not disturb the iteration.
void TForm_ExportTemplate::Btn_DeleteClick() { qDeleteAll(LB_Template->selectedItems()); }

// The focus check keeps the Delete key from removing entries while another control is in use. The
// event goes on to the base form in either case.
void TForm_ExportTemplate::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && LB_Template->hasFocus()) Btn_DeleteClick();
    TBaseForm::keyReleaseEvent(event);
}

void TForm_ExportTemplate::Btn_StoreTemplateClick() {
    std::string name;
    if (!inputDialog("Store template", "Template name", name)) return;
    writeExportTemplate(exportTemplateFileName(templateFolder(), name), templateEntries());
}

void TForm_ExportTemplate::FLB_TemplatesDblClick() {
    if (QListWidgetItem* item = FLB_Templates->currentItem())
        loadTemplate(item->data(Qt::UserRole).toString().toStdString());
}

void TForm_ExportTemplate::Btn_ClearTemplateClick() {
    Label_TemplateName->setText(kClearedTemplate);
    LB_Template->clear();
}

void TForm_ExportTemplate::Btn_ToggleViewClick() {
    // isHidden reports the part's own state, whereas isVisible would also be false while the
    // window itself is not shown.
    const bool open = templatePart_->isHidden();
    templatePart_->setVisible(open);
    Btn_ToggleView->setText(open ? "<<<" : ">>>");
    adjustSize();
    // The template part widens the window to the right: it is moved back onto its screen.
    if (open && isVisible()) keepOnScreen(*this);
}

// ---------------------------------------------------------------- export

bool TForm_ExportTemplate::isExporting() const { return job_->isRunning(); }

void TForm_ExportTemplate::Btn_CloseClick() { reject(); }

// While an export runs this asks the job to stop and leaves the window open; the job's end
// function then reports the outcome. Once the job has ended, the next call closes the window.
void TForm_ExportTemplate::reject() {
    if (isExporting()) job_->stop();
    else TBaseForm::reject();
}

void TForm_ExportTemplate::Btn_ExportClick() {
    if (!_gsf || isExporting()) return;
    if (LB_Template->count() == 0 && !confirmYesNo("No template selected - export all data fields?")) return;
    const std::string name = extractFileName(_gsf->fileName());
    // Drops a four-character ending: "north.gsf" has 9 characters and is proposed as "north". A
    // name of four characters or fewer gives an empty proposal, as the subtraction could otherwise
    // wrap round.
    const std::string proposed = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    FileDialogOptions options;
    options.title = "Select Output file name";
    options.initialDir = extractFilePath(_gsf->fileName());
    options.fileName = proposed;
    const auto base = ui().saveFileDialog(options);
    if (!base) return;
    exportTables(*base);
}

// Every question is asked before the job starts; the job writes the tables in their order, each
// file whole beside its target and renamed over it, so a stopped export leaves the file it was
// writing as it was.
void TForm_ExportTemplate::exportTables(const std::string& baseName) {
    // The entries and the spectra choice are copied out of the widgets here, so the job does not
    // have to touch the form from its own thread.
    const TStringList entries = templateEntries();
    const auto spectra = static_cast<TExportSpectra>(controls_->values().spectra);
    std::vector<std::pair<TableExportRequest, std::string>> exports;
    for (int i = 0; i < CLB1->count(); ++i) {
        const QListWidgetItem* item = CLB1->item(i);
        if (item->checkState() != Qt::Checked) continue;
        const std::string text = item->text().toStdString();
        const std::string file = exportFileName(baseName, text);
        // Declining the overwrite drops this one table; the loop goes on with the others.
        if (fileExists(file) && !confirmOkCancel("Export file " + file + " exists - overwrite?")) continue;
        TableExportRequest request{nullptr, entries};
        // Spectra go with the raw data row alone. With the rows Raw data, Scrapbook and T1, row 2
        // is looked up as getOutputEX("T1").
        if (i == kRawDataItem) {
            request.table = _gsf;
            request.spectraOf = _gsf;
            request.spectra = spectra;
        } else {
            request.table = i == kScrapbookItem ? &_gsf->getOutput() : _gsf->getOutputEX(text);
        }
        exports.emplace_back(std::move(request), file);
    }
    // Btn_Close is left out of the locked widgets, since it is what stops the export.
    job_->lockWhileRunning(
        {Btn_Export, CLB1, findChild<QWidget*>("RG_ExportSpectra"), Btn_ClearTemplate, Btn_ToggleView, templatePart_});
    // The work owns the list of requests, but the requests point to tables of the project, so the
    // project has to stay open until the job ends.
    job_->start(
        [exports = std::move(exports)](ProgressSink& progress, const CancelToken& cancel) {
            for (const auto& [request, file] : exports) FilterAndExportNPA(request, file, progress, cancel);
        },
        [this](WindowJob::End end) {
            // A completed export sets mrOk as the form's result. After a stop the result is left
            // alone, so the user can change the choices and export again.
            if (end == WindowJob::End::Completed) {
                showInfo("Done exporting");
                setModalResult(mrOk);
            } else if (end == WindowJob::End::Stopped) {
                showInfo("Export stopped");
            }
        });
}

}  // namespace velkor
