/*
 * The parser dialog: five pages in one stacked widget over a shared row of buttons, driven by a
 * TParserDialogSession that does the parsing. Clicks gather the choices from the widgets and pass
 * them to the session, whose callbacks are queued back to the window and fill the log, the label
 * and the progress bar. What is visible and enabled is decided in one place, updateControls, which
 * nearly every handler ends with. The constructor depends on its order: pages, session, settings
 * object, signal handlers, template list, and then the stored settings.
 */
#include "parser/ui/form_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/environment.h"
#include "base/file_io.h"
#include "base/ui_services.h"
#include "parser/template_store.h"
#include "parser/ui/form_template.h"
#include "platform/form_helpers.h"
#include "platform/velkor_application.h"

#ifndef VELKOR_PARSER_FILE_VERSION
// Used when the build defines no version; the title then shows it as 1.0.0.
#define VELKOR_PARSER_FILE_VERSION "1.0.0.0"
#endif

namespace velkor {
namespace {

// The object name is more than a label: the stored settings address a control by it, as in
// "cb_delimiter.itemIndex". Renaming a control here without its entry in kStoredProps would lose
// the user's setting.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QPushButton* button(const char* name, const char* caption) { return named(new QPushButton(caption), name); }
QCheckBox* checkBox(const char* name, const char* caption, bool checked) {
    auto* box = named(new QCheckBox(caption), name);
    box->setChecked(checked);
    return box;
}
QComboBox* dropDown(const char* name, const QStringList& items, int index) {
    auto* combo = named(new QComboBox, name);
    combo->addItems(items);
    combo->setCurrentIndex(index);
    return combo;
}
QGroupBox* group(const char* title, QLayout* layout) {
    auto* box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}
QString q(const std::string& s) { return QString::fromStdString(s); }

// The settings the dialog keeps, in the order they are stored.
const char* const kStoredProps[] = {
    "fd_input.directory",       "cb_outputGSF.checked",
    "cb_outputCSV.checked",     "cb_outputNGP.checked",
    "cb_skipPaused.checked",    "cb_csvSpectrumLength.itemIndex",
    "cb_delimiter.itemIndex",   "cb_roundCSVSpectrumChannels.checked",
    "rb_templateCache.checked", "rb_templateAuto.checked",
    "cb_template.itemIndex",    "cb_ignoreErrors.checked",
};

}  // namespace

std::string Tform_main::shortVersion() {
    return QString(VELKOR_PARSER_FILE_VERSION).remove(QRegularExpression("\\.[0-9]+$")).toStdString();
}

// ---------------------------------------------------------------- FormCreate

Tform_main::Tform_main(QWidget* owner) : QDialog(owner) {
    setObjectName("form_main");
    setWindowTitle(q("kDAQ data parser (v" + shortVersion() + ")"));
    // setFormatSettings: numbers with a point in this window, whatever the process's locale.
    setLocale(QLocale::c());
    setFont(QFont("Tahoma", 8));
    setFixedSize(632, 421);
    // No widget, just an object with a directory property, so that the last folder can be stored
    // under a name like the controls' settings.
    fd_input = named(new QObject(this), "fd_input");
    fd_input->setProperty("directory", QString());

    pc_main = named(new QStackedWidget, "pc_main");
    // The pages must exist before anything calls updateControls, which reads widgets from several
    // of them whichever page is shown.
    ts_input = buildInputPage();
    ts_options = buildOptionsPage();
    ts_templates = buildTemplatesPage();
    ts_progress = buildProgressPage();
    ts_about = buildAboutPage();
    for (QWidget* page : {ts_input, ts_options, ts_templates, ts_progress, ts_about}) pc_main->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pc_main, 1);
    layout->addWidget(buildButtonPanel());

    // Work the session hands over is queued to the thread this window lives in, as widgets may be
    // touched only there. With this as the context object, Qt drops calls still queued when the
    // window is destroyed. runGuarded surrounds each one, as it does the click handlers.
    kdaqParser_ = std::make_unique<TParserDialogSession>([this](std::function<void()> fn) {
        QMetaObject::invokeMethod(
            this, [fn = std::move(fn)] { runGuarded(fn); }, Qt::QueuedConnection);
    });
    TParserDialogSession& s = *kdaqParser_;
    s.onLine = [this](const std::string& text) { addLine(text); };
    s.onProgressLabel = [this](const std::string& text) { label_parseProgress->setText(q(text)); };
    s.onProgressPosition = [this](int position) { pb_parser->setValue(position); };
    s.onControlsChanged = [this] { updateControls(); };

    settings_ = std::make_unique<TNorrikSettings>(&settingsOwner_);
    settings_->raiseExceptions = false;
    settings_->storeTarget = stIniFile;
    try {
        // A failure to find the folder leaves iniFile empty, and that is the sign for the
        // constructor and the destructor to skip loading and saving.
        settings_->iniFile = getProgramDataFolder() + "kdaq_parser.ini";
    } catch (const std::exception&) {
        settings_->iniFile.clear();  // no folder to keep them in: the design values stay
    }
    for (const char* prop : kStoredProps) settings_->storedProps.emplace_back(prop);
    connectHandlers();
    // The list has to be filled before the settings are loaded: the template choice is stored as
    // an index, and an empty combo box cannot take one.
    loadTemplateList();
    if (!settings_->iniFile.empty()) settings_->loadSettings();
    showPage(ts_input);
}

Tform_main::~Tform_main() {
    // Stop a running step first: nothing of it may reach the controls any more.
    kdaqParser_->cancel();
    // Runs while the controls still exist; as children of the window they are deleted later, by
    // the base class destructor.
    if (!settings_->iniFile.empty()) settings_->saveSettings();
}

QWidget* Tform_main::buildInputPage() {
    auto* page = named(new QWidget, "ts_input");
    btn_add = button("btn_add", "Select folder ...");
    label_selectedFolder = named(new QLabel("No files have been selected."), "label_selectedFolder");
    label_selectedFolder->setWordWrap(true);
    auto* files = new QHBoxLayout;
    files->addWidget(btn_add);
    files->addWidget(label_selectedFolder, 1);

    // One check box per output kind that has one; a further exporter appears by joining the list.
    auto* outputs = new QVBoxLayout;
    cb_outputGSF = cb_outputCSV = cb_outputNGP = nullptr;
    // outputBoxes_ gets one entry per output kind, null for a kind without a check box, so that
    // its positions match those of parserOutputKinds. checkedOutputs relies on this.
    for (const TParserOutputKind& kind : parserOutputKinds()) {
        QCheckBox* box = nullptr;
        if (!kind.component.empty()) {
            // CSV is the format ticked by default; stored settings may change that later in the
            // constructor.
            box = checkBox(kind.component.c_str(), kind.caption.c_str(), kind.extension == ".csv");
            outputs->addWidget(box);
        }
        outputBoxes_.push_back(box);
        // These three pointers stay null when no kind names the component, which is why
        // updateControls tests cb_outputCSV before using it.
        if (kind.component == "cb_outputGSF") cb_outputGSF = box;
        if (kind.component == "cb_outputCSV") cb_outputCSV = box;
        if (kind.component == "cb_outputNGP") cb_outputNGP = box;
    }

    // Has no caption because the combo box beside it serves as one. Both radio buttons end up in
    // the same group box, and sharing a parent makes them exclude each other.
    rb_templateCache = named(new QRadioButton, "rb_templateCache");
    rb_templateAuto = named(new QRadioButton(" Automatic"), "rb_templateAuto");
    rb_templateAuto->setChecked(true);
    cb_template = named(new QComboBox, "cb_template");
    btn_manageTemplates = button("btn_manageTemplates", "Manage templates");
    auto* templates = new QGridLayout;
    templates->addWidget(rb_templateCache, 0, 0);
    templates->addWidget(cb_template, 0, 1);
    templates->addWidget(btn_manageTemplates, 0, 2);
    templates->addWidget(rb_templateAuto, 1, 0, 1, 2);
    templates->setColumnStretch(1, 1);

    label_preferences = named(new QLabel, "label_preferences");
    label_preferences->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btn_preferences = button("btn_preferences", "Change preferences");
    auto* preferences = new QHBoxLayout;
    preferences->addWidget(label_preferences, 1);
    preferences->addWidget(btn_preferences, 0, Qt::AlignTop);

    auto* grid = new QGridLayout(page);
    grid->addWidget(group(" Files to import ", files), 0, 0, 1, 2);
    grid->addWidget(group(" Output format", outputs), 1, 0);
    grid->addWidget(group(" Template ", templates), 1, 1);
    grid->addWidget(group(" Preferences ", preferences), 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* Tform_main::buildOptionsPage() {
    auto* page = named(new QWidget, "ts_options");
    cb_skipPaused = checkBox("cb_skipPaused", " Skip paused records", true);
    cb_ignoreErrors = checkBox("cb_ignoreErrors", " Ignore records that cannot be processed", false);
    auto* general = new QVBoxLayout;
    general->addWidget(cb_skipPaused);
    general->addWidget(cb_ignoreErrors);
    // The chosen position is passed on as delimiterIndex, so the order of these items is part of
    // the meaning and must not change on its own.
    cb_delimiter = dropDown("cb_delimiter", {"Comma (,)", "Semicolon (;)", "Tab"}, 0);
    // Unlike the delimiter, this choice is passed on as the item's text, so rewording an item
    // changes what the session receives.
    cb_csvSpectrumLength = dropDown("cb_csvSpectrumLength", {"Original", "256 channels", "512 channels"}, 0);
    cb_roundCSVSpectrumChannels = checkBox("cb_roundCSVSpectrumChannels", " Always round spectrum channels", true);
    auto* csv = new QFormLayout;
    csv->addRow("Delimiter", cb_delimiter);
    csv->addRow("Spectrum length", cb_csvSpectrumLength);
    csv->addRow(cb_roundCSVSpectrumChannels);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group(" General ", general));
    layout->addWidget(group(" CSV export ", csv));
    layout->addStretch(1);
    return page;
}

QWidget* Tform_main::buildTemplatesPage() {
    auto* page = named(new QWidget, "ts_templates");
    btn_newTemplate = button("btn_newTemplate", "New");
    btn_importTemplate = button("btn_importTemplate", "Import");
    btn_exportTemplate = button("btn_exportTemplate", "Export");
    btn_editTemplate = button("btn_editTemplate", "Edit");
    btn_deleteTemplate = button("btn_deleteTemplate", "Delete");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {btn_newTemplate, btn_importTemplate, btn_exportTemplate, btn_editTemplate, btn_deleteTemplate})
        buttons->addWidget(b);
    buttons->addStretch(1);
    lb_templates = named(new QListWidget, "lb_templates");
    panel_templateDetails = named(new QWidget, "panel_templateDetails");
    label_templateTitle = named(new QLabel, "label_templateTitle");
    QFont bold = label_templateTitle->font();
    bold.setBold(true);
    label_templateTitle->setFont(bold);
    label_templateDesc = named(new QLabel, "label_templateDesc");
    label_templateDesc->setWordWrap(true);
    tv_templateDetails = named(new QTreeWidget, "tv_templateDetails");
    tv_templateDetails->setHeaderHidden(true);
    auto* details = new QVBoxLayout(panel_templateDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(label_templateTitle);
    details->addWidget(label_templateDesc);
    details->addWidget(tv_templateDetails, 1);
    // Stays hidden until showTemplateDetails has a template to show.
    panel_templateDetails->hide();
    auto* lists = new QHBoxLayout;
    lists->addWidget(lb_templates, 1);
    lists->addWidget(panel_templateDetails, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(buttons);
    layout->addLayout(lists, 1);
    return page;
}

QWidget* Tform_main::buildProgressPage() {
    auto* page = named(new QWidget, "ts_progress");
    memo_progress = named(new QPlainTextEdit, "memo_progress");
    memo_progress->setReadOnly(true);
    memo_progress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    label_parseProgress = named(new QLabel, "label_parseProgress");
    pb_parser = named(new QProgressBar, "pb_parser");
    // Matches the whole-number position the session reports through onProgressPosition.
    pb_parser->setRange(0, 100);
    pb_parser->setValue(0);
    auto* parsing = new QVBoxLayout;
    parsing->addWidget(memo_progress, 1);
    parsing->addWidget(label_parseProgress);
    parsing->addWidget(pb_parser);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group(" Parsing ", parsing), 1);
    return page;
}

QWidget* Tform_main::buildAboutPage() {
    auto* page = named(new QWidget, "ts_about");
    memo_about = named(new QPlainTextEdit, "memo_about");
    memo_about->setReadOnly(true);
    // #VERSION# stands in the first line because btn_aboutClick replaces it there and nowhere
    // else.
    memo_about->setPlainText(
        "kDAQ parser #VERSION#\n\n"
        "Reads the kDAQ JSON acquisition files of a folder, keeps the sensors and quantities an "
        "import template names, synchronises their values onto the records of one spectrometer "
        "and exports the survey as a Velkor GSF project, a CSV table or an NGP project file.");
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(memo_about, 1);
    return page;
}

QWidget* Tform_main::buildButtonPanel() {
    auto* panel = new QWidget;
    panel->setFixedHeight(40);
    btn_parse = button("btn_parse", "Parse");
    btn_close = button("btn_close", "Close");
    btn_back = button("btn_back", "Back");
    btn_about = button("btn_about", "About");
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(btn_back);
    layout->addWidget(btn_about);
    layout->addStretch(1);
    layout->addWidget(btn_parse);
    layout->addWidget(btn_close);
    btn_parse->setDefault(true);
    return panel;
}

void Tform_main::connectHandlers() {
    // Binds a button to a member function and runs it through runGuarded. The handler pointer is
    // captured by value, since this helper's parameters are gone by the time of a click.
    auto on = [this](QPushButton* b, void (Tform_main::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { runGuarded([&] { (this->*handler)(); }); });
    };
    on(btn_add, &Tform_main::btn_addClick);
    on(btn_parse, &Tform_main::btn_parseClick);
    on(btn_back, &Tform_main::btn_backClick);
    on(btn_about, &Tform_main::btn_aboutClick);
    on(btn_manageTemplates, &Tform_main::btn_manageTemplatesClick);
    on(btn_newTemplate, &Tform_main::btn_newTemplateClick);
    on(btn_editTemplate, &Tform_main::btn_editTemplateClick);
    on(btn_deleteTemplate, &Tform_main::btn_deleteTemplateClick);
    on(btn_importTemplate, &Tform_main::btn_importTemplateClick);
    on(btn_exportTemplate, &Tform_main::btn_exportTemplateClick);
    // Goes through close(), so the button passes the same check in closeEvent as the title bar
    // does.
    connect(btn_close, &QPushButton::clicked, this, [this] { close(); });
    connect(btn_preferences, &QPushButton::clicked, this, [this] { showPage(ts_options); });
    connect(lb_templates, &QListWidget::currentRowChanged, this,
            [this] { runGuarded([this] { showTemplateDetails(); }); });
    // Output kinds without a check box have a null entry here.
    for (QCheckBox* box : outputBoxes_)
        if (box) connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
    for (QCheckBox* box : {cb_skipPaused, cb_ignoreErrors, cb_roundCSVSpectrumChannels})
        connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
    for (QRadioButton* rb : {rb_templateCache, rb_templateAuto})
        connect(rb, &QRadioButton::toggled, this, [this] { updateControls(); });
    for (QComboBox* combo : {cb_template, cb_delimiter, cb_csvSpectrumLength})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { updateControls(); });
}

void Tform_main::showPage(QWidget* page) {
    pc_main->setCurrentWidget(page);
    // Which buttons are visible depends on the page, so a page change without this call would
    // leave the old page's buttons standing.
    updateControls();
}

void Tform_main::addLine(const std::string& text) {
    memo_progress->appendPlainText(q(text));
    // Keeps the newest line in view, even if the user has scrolled up.
    memo_progress->verticalScrollBar()->setValue(memo_progress->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- closing

// The window closes only while no step runs: the close button, the window's own close and
// Escape do nothing during a parse, which goes on to its end (and to the GSF file the caller
// gets back). A parse cannot be stopped, so the window's own close (its title bar's button,
// Alt+F4) tells the user that it closes once the parse has ended.
void Tform_main::closeEvent(QCloseEvent* event) {
    if (!kdaqParser_->idle()) {
        event->ignore();
        ui().showInfo("The parse is still running and cannot be stopped: close the window once it has ended.");
        return;
    }
    QDialog::closeEvent(event);
}

void Tform_main::reject() {
    // Covers Escape, which reaches a dialog through reject. It gives no message, unlike
    // closeEvent.
    if (!kdaqParser_->idle()) return;
    QDialog::reject();
}

// ---------------------------------------------------------------- files and outputs

void Tform_main::btn_addClick() {
    const auto chosen = ui().selectFolderDialog("Locate the folder containing the kDAQ JSON files.",
                                                fd_input->property("directory").toString().toStdString());
    if (chosen) {
        // The folder is remembered even if it turns out to hold no files, so the next dialog opens
        // there and the choice is stored with the settings.
        fd_input->setProperty("directory", q(*chosen));
        const TFolderChoice choice = kdaqParser_->selectFolder(*chosen);
        // Shown ahead of the result below, so a folder that had files passed over and left none to
        // parse brings two messages.
        if (const std::string passedOver = kdaqParser_->passedOverText(); !passedOver.empty())
            ui().showWarning(passedOver);
        switch (choice) {
            case TFolderChoice::NotFound: ui().showError("The selected folder cannot be opened!"); break;
            case TFolderChoice::NoFiles: ui().showWarning("No JSON files found in the selected folder!"); break;
            case TFolderChoice::Added: break;
        }
    }
    updateControls();
}

std::vector<bool> Tform_main::checkedOutputs() const {
    std::vector<bool> checked;
    // A null entry counts as not checked but still takes its place, which keeps the result aligned
    // with the output kinds.
    for (const QCheckBox* box : outputBoxes_) checked.push_back(box && box->isChecked());
    return checked;
}

bool Tform_main::selectOutputFiles() {
    const std::vector<bool> checked = checkedOutputs();
    const auto chosen = ui().saveFileDialog(TParserDialogSession::outputDialogOptions(checked));
    if (!chosen) return false;
    // The session receives the chosen name with the ticked kinds and calls back for files that
    // already exist. What it accepts shows up in its output queue; the return value here only
    // tells whether the dialog was confirmed.
    kdaqParser_->selectOutputFiles(*chosen, checked, [](const std::string& fileName) {
        return ui().confirmYesNo("The file " + fileName + " already exists! Do you want to overwrite this file?");
    });
    return true;
}

TParserDialogOptions Tform_main::options() const {
    // Copies the choices out of the widgets before the run, so that the session does not have to
    // read controls while it works.
    TParserDialogOptions o;
    o.skipPaused = cb_skipPaused->isChecked();
    o.ignoreErrors = cb_ignoreErrors->isChecked();
    o.delimiterIndex = cb_delimiter->currentIndex();
    o.spectrumLengthText = cb_csvSpectrumLength->currentText().toStdString();
    o.roundSpectrumChannels = cb_roundCSVSpectrumChannels->isChecked();
    o.templateAuto = rb_templateAuto->isChecked();
    // Without a selection the name is empty. updateControls allows that for parsing only while the
    // automatic choice is set.
    o.templateName = cb_template->currentIndex() >= 0 ? cb_template->currentText().toStdString() : std::string();
    return o;
}

void Tform_main::btn_parseClick() {
    // The queue must be emptied first. Otherwise cancelling the file dialog would leave the
    // outputs of an earlier run in it, and the check below would let a parse start.
    kdaqParser_->clearOutputQueue();
    selectOutputFiles();
    // Covers a cancelled dialog as well as a choice that put nothing in the queue; in both cases
    // the input page stays.
    if (kdaqParser_->outputQueue().empty()) {
        updateControls();
        return;
    }
    showPage(ts_progress);
    // showPage has just set this button by the session's state, and no step is running yet, so it
    // is disabled by hand until the parse has started.
    btn_back->setEnabled(false);
    memo_progress->clear();
    kdaqParser_->startParsing(options());
    updateControls();
}

// ---------------------------------------------------------------- pages and controls

void Tform_main::btn_backClick() {
    // Leaving the template page carries the highlighted template over to the input page as the one
    // to parse with.
    if (pc_main->currentWidget() == ts_templates) selectListedTemplate();
    showPage(ts_input);
}

void Tform_main::btn_aboutClick() {
    QStringList lines = memo_about->toPlainText().split('\n');
    // After the first click the placeholder is gone, so later clicks find nothing to replace and
    // leave the text as it is.
    if (!lines.isEmpty()) lines[0].replace("#VERSION#", q("v" + shortVersion()));
    memo_about->setPlainText(lines.join('\n'));
    showPage(ts_about);
}

// Recomputes the whole state of the window from the widgets and the session instead of tracking
// single changes. It can therefore be called at any time once the constructor has built both, and
// calling it twice does no harm.
void Tform_main::updateControls() {
    const TParserDialogSession& s = *kdaqParser_;
    label_selectedFolder->setText(q(s.selectedFolderText()));
    auto yesNo = [](const QCheckBox* b) { return b->isChecked() ? std::string("Yes") : std::string("No"); };
    std::string preferences = "Skip paused records: " + yesNo(cb_skipPaused) + "\r\n" +
                              "Ignore records that cannot be processed: " + yesNo(cb_ignoreErrors) + "\r\n";
    // The CSV preferences are listed only while CSV output is ticked, as they have no effect on
    // the other formats.
    if (cb_outputCSV && cb_outputCSV->isChecked())
        preferences += "CSV delimiter: " + cb_delimiter->currentText().toStdString() + "\r\n" +
                       "CSV spectrum length: " + cb_csvSpectrumLength->currentText().toStdString() + "\r\n" +
                       "Always rounding spectrum channels in CSV export: " + yesNo(cb_roundCSVSpectrumChannels) +
                       "\r\n";
    // The lines are joined with CR LF; the label gets plain line feeds, and trimming removes the
    // break after the last line.
    label_preferences->setText(q(preferences).replace("\r\n", "\n").trimmed());
    cb_template->setEnabled(rb_templateCache->isChecked());

    QWidget* page = pc_main->currentWidget();
    // The input page offers Parse and About, the progress page Close and Back, and the other pages
    // just Back.
    btn_parse->setVisible(page == ts_input);
    btn_about->setVisible(page == ts_input);
    btn_close->setVisible(page == ts_progress);
    btn_back->setVisible(page != ts_input);

    // The automatic choice needs no template; otherwise one must be selected in the combo box,
    // where -1 means none.
    const bool templateChosen = rb_templateAuto->isChecked() || cb_template->currentIndex() >= 0;
    const std::vector<bool> checked = checkedOutputs();
    const bool anyOutput = std::find(checked.begin(), checked.end(), true) != checked.end();
    btn_back->setEnabled(s.idle());
    btn_parse->setEnabled(s.canParse(templateChosen, anyOutput));
    btn_close->setEnabled(s.canClose());
    const bool listed = lb_templates->currentRow() >= 0;
    for (QPushButton* b : {btn_deleteTemplate, btn_editTemplate, btn_exportTemplate}) b->setEnabled(listed);
}

// ---------------------------------------------------------------- templates

void Tform_main::loadTemplateList() {
    // Clearing and filling would send index changes, each running updateControls or
    // showTemplateDetails on a half-filled list. The blockers last until the end of this function.
    const QSignalBlocker blockList(lb_templates), blockCombo(cb_template);
    cb_template->clear();
    lb_templates->clear();
    for (const std::string& name : listStoredTemplates()) {
        cb_template->addItem(q(name));
        lb_templates->addItem(q(name));
    }
    // A combo box selects its first item by itself when filled, so the selection is removed again.
    // Callers that want one set it afterwards.
    cb_template->setCurrentIndex(-1);
}

void Tform_main::refreshTemplateList() {
    const int remembered = lb_templates->currentRow();
    loadTemplateList();
    // Keeps the row or moves up to the last one: deleting row 4 of five leaves four items, and
    // min(4, 3) selects row 3. An emptied list gives -1, no selection.
    lb_templates->setCurrentRow(std::min(remembered, lb_templates->count() - 1));
    // Needed as a direct call: when the list ends up without a selection the row does not change
    // after loading, no signal comes, and the old details would stay visible.
    showTemplateDetails();
}

void Tform_main::selectListedTemplate() {
    // With nothing highlighted the choice on the input page is left alone, including the automatic
    // one.
    if (lb_templates->currentRow() < 0) return;
    const QString text = lb_templates->currentItem()->text();
    for (int i = 0; i < cb_template->count(); ++i)
        if (cb_template->itemText(i) == text) cb_template->setCurrentIndex(i);
    rb_templateCache->setChecked(true);
}

void Tform_main::selectListItem(const QString& text) {
    // A text that is not in the list leaves the current row as it is.
    for (int i = 0; i < lb_templates->count(); ++i)
        if (lb_templates->item(i)->text() == text) lb_templates->setCurrentRow(i);
}

void Tform_main::btn_manageTemplatesClick() {
    // The index can be used for the list directly because loadTemplateList fills both from the
    // same names in the same order.
    lb_templates->setCurrentRow(cb_template->currentIndex());
    showTemplateDetails();
    showPage(ts_templates);
    if (lb_templates->count() > 0) {
        // Falls back to the first template when the combo box had none selected: max(-1, 0) is 0.
        // The count check keeps an empty list from being given row 0.
        lb_templates->setCurrentRow(std::max(lb_templates->currentRow(), 0));
        showTemplateDetails();
    }
}

void Tform_main::showTemplateDetails() {
    if (lb_templates->currentRow() < 0) {
        panel_templateDetails->hide();
        updateControls();
        return;
    }
    TImportTemplate shown;
    shown.readFromFile(storedTemplatePath(lb_templates->currentItem()->text().toStdString()));
    // A template without a name of its own is titled with its entry in the list.
    label_templateTitle->setText(
        q(shown.name.empty() ? lb_templates->currentItem()->text().toStdString() : shown.name));
    label_templateDesc->setText(q(shown.description));
    tv_templateDetails->clear();
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon),
                open = style()->standardIcon(QStyle::SP_DirOpenIcon), leaf = style()->standardIcon(QStyle::SP_FileIcon);
    for (const TTemplateDetailNode& sensor : templateDetails(shown)) {
        // Items are created with their parent, which owns them, so clearing the tree above frees
        // them. Sensors are opened at once, while quantities stay closed over their description
        // and unit.
        auto* root = new QTreeWidgetItem(tv_templateDetails, {q(sensor.text)});
        root->setIcon(0, open);
        for (const TTemplateDetailNode& quantity : sensor.children) {
            auto* node = new QTreeWidgetItem(root, {q(quantity.text)});
            node->setIcon(0, closed);
            for (const TTemplateDetailNode& detail : quantity.children) {
                auto* item = new QTreeWidgetItem(node, {q(detail.text)});
                item->setIcon(0, leaf);
            }
        }
        root->setExpanded(true);
    }
    panel_templateDetails->show();
    updateControls();
}

void Tform_main::editTemplate(bool create, const std::string& file) {
    Tform_template editor(this);
    const int result = create ? editor.openInCreateMode(file) : editor.openInEditMode(file);
    // 1 is the value of an accepted dialog; any other result means nothing was saved and the list
    // can stay.
    if (result != 1) return;
    // The list is read again before selecting, since a new or renamed template is not in it yet.
    // The details are then redrawn explicitly, because editing the template already highlighted
    // changes no row and so sends no signal.
    refreshTemplateList();
    selectListItem(q(editor.lastFileWritten()));
    showTemplateDetails();
}

void Tform_main::btn_newTemplateClick() {
    const auto file = ui().openFileDialog(
        {"Select an kDAQ JSON file to create a template from", "kDAQ JSON files|*.json", "", "", ""});
    if (file) editTemplate(true, *file);
    updateControls();
}

void Tform_main::btn_editTemplateClick() {
    if (lb_templates->currentRow() >= 0)
        editTemplate(false, storedTemplatePath(lb_templates->currentItem()->text().toStdString()));
    updateControls();
}

void Tform_main::btn_deleteTemplateClick() {
    if (lb_templates->currentRow() < 0) return;
    // The name is copied before the list is reloaded, which deletes the item it came from.
    const std::string name = lb_templates->currentItem()->text().toStdString();
    if (ui().confirmYesNo("Delete template " + name + "? This action cannot be undone.")) {
        if (deleteStoredTemplate(name)) refreshTemplateList();
        else ui().showError("Unable to delete template " + name + "!");
    }
    updateControls();
}

void Tform_main::btn_exportTemplateClick() {
    if (lb_templates->currentRow() < 0) return;
    const std::string source = storedTemplatePath(lb_templates->currentItem()->text().toStdString());
    const auto chosen = ui().saveFileDialog({"Save the template as", "Parser template|*.parser", "", "", "parser"});
    if (chosen) {
        // The extension is forced before the existence check, so the question concerns the file
        // that will really be written: "survey.txt" becomes "survey.parser".
        const std::string target = changeFileExt(*chosen, ".parser");
        // The question is asked only when the target exists; declining skips the copy without an
        // error message.
        const bool go =
            !fileExists(target) || ui().confirmYesNo("The template " + extractFileName(target) +
                                                     " already exists. Do you want to overwrite the existing file?");
        if (go && !copyTemplateFile(source, target)) ui().showError("Failed to export the template!");
    }
    updateControls();
}

void Tform_main::btn_importTemplateClick() {
    std::vector<std::string> files;
    // A function set in chooseTemplateFiles replaces the file dialog as the source of the list.
    if (chooseTemplateFiles) {
        files = chooseTemplateFiles();
    } else {
        files = chooseFilesToOpen(this, "Select a template file to import", "Parser template files (*.parser)");
    }
    for (const std::string& file : files) {
        // The file keeps its own name in the store, so two chosen files with the same name from
        // different folders meet at one target, and the second brings the overwrite question.
        const std::string target = TImportTemplate::getTemplateStore() + extractFileName(file);
        const bool go =
            !fileExists(target) || ui().confirmYesNo("The template " + extractFileName(target) +
                                                     " already exists. Do you want to overwrite the existing file?");
        if (go && !copyTemplateFile(file, target)) ui().showError("Failed to import the template!");
        // Done per file, also after a declined overwrite or a failed copy. The selection therefore
        // ends on the last file whose name is in the store.
        refreshTemplateList();
        selectListItem(q(changeFileExt(extractFileName(target), "")));
        showTemplateDetails();
    }
    updateControls();
}

}  // namespace velkor
