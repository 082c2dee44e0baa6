/*
 * Builds the tabbed settings window and keeps its controls and the shared TSettings in step, in
 * both directions. A change in a control runs controlsChanged, which hands the values of the bound
 * controls to the settings at once; showValues goes the other way, with showing_ set so that
 * filling the controls is not taken for an edit. The constructor makes the pages first, then binds
 * the controls, then loads the stored settings, and each step needs the one before it. Closing the
 * window writes the settings file, so there is no step that discards edits.
 */
#include "shell/ui/settings_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/form_helpers.h"
#include "platform/path_edit.h"
#include "platform/velkor_application.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Label and pattern alternate between the bars, so this gives two choices, the .nss files first.
constexpr const char* kDatabaseFilter = "Standard spectra (*.nss)|*.nss|All files (*.*)|*.*";

// Setting the layout makes the page the parent of the widgets in it. The page makers create their
// controls without a parent and rely on this for ownership; the tab control then takes over the
// page.
QWidget* pageWith(QLayout* layout) {
    auto* page = new QWidget;
    page->setLayout(layout);
    return page;
}

}  // namespace

TSettingsDialog::TSettingsDialog(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, QStringLiteral("Settings"), parent) {
    setWindowTitle(QStringLiteral("VELKOR Settings"));
    setFixedSize(kClientWidth, kClientHeight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(makeGeneralPage(), QStringLiteral("General"));
    PageControl1->addTab(makeDataViewerPage(), QStringLiteral("Data viewer"));
    PageControl1->addTab(makeAirbornePage(), QStringLiteral("Airborne corrections"));
    PageControl1->addTab(makeNCFPage(), QStringLiteral("NCF locations"));
    PageControl1->addTab(makeDeveloperPage(), QStringLiteral("[NORRIK]"));
    // Names go by tab index, so this list must keep the order of the addTab calls above and have
    // an entry for each tab; a tab added without a name here would read past the end of the array.
    const char* pageNames[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "Tabsheet_DEV"};
    for (int i = 0; i < PageControl1->count(); ++i) PageControl1->widget(i)->setObjectName(pageNames[i]);
    // Hiding a tab keeps its index and its controls, so the page constants stay valid and the
    // database edits still exist for the binding below.
    PageControl1->setTabVisible(pageAirborne, false);

    BitBtn1 = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(BitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    // Binding can change a control's value, as when a spin box gets a range that excludes its
    // current number. The flag makes controlsChanged return early, before it would use controls_,
    // which is still under construction here.
    showing_ = true;
    controls_.emplace(*this, settingsValueTable());
    showing_ = false;
    // Comes last because it fills the controls through controls_.
    FormCreate();
}

// Listens to toggled rather than clicked, so a box changed by setChecked in code reaches the
// settings too, unless showing_ is set.
QCheckBox* TSettingsDialog::addCheckBox(const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    connect(box, &QCheckBox::toggled, this, [this] { controlsChanged(); });
    return box;
}

QWidget* TSettingsDialog::makeGeneralPage() {
    checkbox_asPPM = addCheckBox("checkbox_asPPM", QStringLiteral("Values in ppm (%K, ppm U, ppm Th)"));
    checkbox_asPPM->setToolTip(
        QStringLiteral("Switch unity of radio nuclide concentration to Bq/kg or parts per milion"));
    // Qt emits clicked after toggled, so controlsChanged has already stored the new state when
    // this handler runs.
    connect(checkbox_asPPM, &QCheckBox::clicked, this, [this] { checkbox_asPPMClick(); });
    CB_asOxides = addCheckBox("CB_asOxides", QStringLiteral("ppms as oxides"));
    CB_asOxides->setToolTip(QStringLiteral("List data as oxides"));
    CB_asOxides->setVisible(false);
    connect(CB_asOxides, &QCheckBox::clicked, this, [this] { checkbox_asPPMClick(); });
    CB_ShowHints = addCheckBox("CB_ShowHints", QStringLiteral("Show hints"));
    connect(CB_ShowHints, &QCheckBox::clicked, this, [this] { CB_ShowHintsClick(); });
    CB_DisplayRelErrors = addCheckBox("CB_DisplayRelErrors", QStringLiteral("Store uncertainties as relative (in %)"));
    CB_ShowScripterWarning = addCheckBox("CB_ShowScripterWarning", QStringLiteral("Show Scripter warning"));

    auto* layout = new QVBoxLayout;
    layout->addWidget(checkbox_asPPM);
    auto* oxides = new QHBoxLayout;
    oxides->addSpacing(20);
    oxides->addWidget(CB_asOxides);
    layout->addLayout(oxides);
    layout->addWidget(new QLabel(QStringLiteral("Tag color")));
    layout->addWidget(CB_ShowHints);
    layout->addWidget(CB_DisplayRelErrors);
    layout->addWidget(CB_ShowScripterWarning);
    layout->addStretch(1);
    return pageWith(layout);
}

QWidget* TSettingsDialog::makeDataViewerPage() {
    CB_ShowPlotUpdate = addCheckBox("CB_ShowPlotUpdate", QStringLiteral("Fast drawing"));
    CB_Autoplot = addCheckBox("CB_Autoplot", QStringLiteral("Autoplot"));
    CB_Autoplot->setToolTip(QStringLiteral("Plot data automatically after changing columns"));
    auto* layout = new QVBoxLayout;
    layout->addWidget(CB_ShowPlotUpdate);
    layout->addWidget(CB_Autoplot);
    layout->addStretch(1);
    return pageWith(layout);
}

PathEdit* TSettingsDialog::addDatabaseEdit(const char* name) {
    auto* edit = new PathEdit(PathEdit::Kind::OpenFile);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFilter(kDatabaseFilter);
    edit->setDefaultExt("nss");
    edit->setOnChanged([this] { controlsChanged(); });
    return edit;
}

QWidget* TSettingsDialog::makeAirbornePage() {
    Edit_DbNaI = addDatabaseEdit("Edit_DbNaI");
    Edit_DbCsI = addDatabaseEdit("Edit_DbCsI");
    auto* layout = new QFormLayout;
    layout->addRow(QStringLiteral("NaI database"), Edit_DbNaI);
    layout->addRow(QStringLiteral("CsI database"), Edit_DbCsI);
    return pageWith(layout);
}

QWidget* TSettingsDialog::makeNCFPage() {
    Diredit_NCF = new PathEdit(PathEdit::Kind::Folder);
    Diredit_NCF->setObjectName(QStringLiteral("Diredit_NCF"));
    Diredit_NCF->setDialogTitle("Select Directory");
    Diredit_NCF->setOnChanged([this] { controlsChanged(); });
    auto* layout = new QVBoxLayout;
    layout->addWidget(new QLabel(QStringLiteral("NCF file storage location")));
    layout->addWidget(Diredit_NCF);
    layout->addStretch(1);
    return pageWith(layout);
}

QSpinBox* TSettingsDialog::addChannelEdit(const char* name) {
    auto* edit = new QSpinBox;
    edit->setObjectName(QString::fromLatin1(name));
    // Page Up and Page Down step by ten single steps; the range is the table's.
    edit->setSingleStep(1);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 40);
    // With Qt's default keyboard tracking the signal comes while the user types: entering 120 can
    // store 1, then 12, then 120.
    connect(edit, &QSpinBox::valueChanged, this, [this] { controlsChanged(); });
    return edit;
}

QWidget* TSettingsDialog::makeDeveloperPage() {
    CB_SlopeLog = addCheckBox("CB_SlopeLog", QStringLiteral("Use Log(Y) in slope calculation"));
    Edit_LLD = addChannelEdit("Edit_LLD");
    Edit_ULD = addChannelEdit("Edit_ULD");
    auto* group = new QGroupBox(QStringLiteral("Low-energy side slope calculation "));
    auto* form = new QFormLayout(group);
    form->addRow(CB_SlopeLog);
    form->addRow(QStringLiteral("LLD (channel)"), Edit_LLD);
    form->addRow(QStringLiteral("ULD (channel)"), Edit_ULD);
    auto* layout = new QVBoxLayout;
    layout->addWidget(group);
    layout->addStretch(1);
    return pageWith(layout);
}

void TSettingsDialog::FormCreate() {
    // A settings file that cannot be read leaves the designed values; the error is shown. The
    // file names the developer LAN group, so it is read first.
    runGuarded([this] { settings().readProgramSettings(); });
    PageControl1->setTabVisible(pageDeveloper, settings().isDeveloperWorkstation());
    showValues(settings().values());
    // Reads the check box, so it must follow showValues. Filling the box in code emits no clicked
    // signal, hence the explicit call.
    applyHintsRule();
    applyOxideRule();
}

// Reloads from the settings at each showing, since they may have changed elsewhere since the last
// one, and returns to the first page whatever tab was left open.
void TSettingsDialog::FormShow() {
    showValues(settings().values());
    PageControl1->setCurrentIndex(pageGeneral);
}

// The settings already hold the edits, passed on by controlsChanged as they were made; this step
// puts them on disk, whatever the modal result.
void TSettingsDialog::FormClose() { settings().writeProgramSettings(); }

void TSettingsDialog::CB_ShowHintsClick() { applyHintsRule(); }

void TSettingsDialog::checkbox_asPPMClick() { applyOxideRule(); }

void TSettingsDialog::BitBtn1Click() { setModalResult(mrOk); }

// Sends the whole set of values, not just the changed one, so the sender of the signal does not
// matter.
void TSettingsDialog::controlsChanged() {
    if (showing_) return;
    settings().setValues(controls_->values());
    applyOxideRule();
}

void TSettingsDialog::showValues(const TSettingsValues& v) {
    showing_ = true;
    controls_->show(v);
    // Cleared before the oxide rule runs, so that a correction the rule makes to the loaded values
    // is stored and not just shown.
    showing_ = false;
    applyOxideRule();
}

void TSettingsDialog::applyHintsRule() { setShowHintsOfAllWindows(CB_ShowHints->isChecked()); }

// Oxides make sense only with ppm. If ppm is switched off while oxides is checked, the settings
// first get ppm off with oxides on; setChecked(false) then re-enters controlsChanged, which stores
// both as off and calls this again. That second pass finds the box unchecked, so the recursion
// ends after one round.
void TSettingsDialog::applyOxideRule() {
    const bool ppm = checkbox_asPPM->isChecked();
    CB_asOxides->setVisible(ppm);
    if (!ppm && CB_asOxides->isChecked()) CB_asOxides->setChecked(false);  // reaches the service
}

}  // namespace velkor
