/*
 * Lets the user pick a histogram sheet, tune a calibration against it and write the result out.
 * The widgets hold the only copy of the inputs: collectForm reads them afresh for each fit, save
 * and export, and creator_ does the computing. A sheet click fills the two nuclide tables and then
 * runs updateModel, which sends the collected form to creator_ and draws what comes back. Later
 * edits to the tuning controls or those tables take the same path, unless binding_ says the code
 * itself is filling cells. The widgets must be built before signals and stored settings are
 * attached to them.
 */
#include "processing/ui/create_ncf.h"

#include <QAreaSeries>
#include <QChart>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "base/date_time.h"
#include "base/file_io.h"
#include "base/ini_file.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "platform/chart_helpers.h"
#include "platform/velkor_application.h"
#include "processing/ui/form_controls.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Text before the bar is the label shown, text after it the pattern; the save and the export
// dialog share it.
constexpr const char* kNcfFilter = "Calibration files (*.ncf)|*.ncf";
// Dates are handed to the creator as whole days since this one, so 2 is 1900-01-01 and 45292 is
// 2024-01-01. The constructor adds days to it and collectForm counts them back, so both must use
// the same day zero.
const QDate kDayZero(1899, 12, 30);
// Property names that metaPage puts in the table as its first rows. They are ordinary cells
// afterwards: the user may rename, delete or add to them, and collectForm takes whatever the table
// then holds.
const char* const kMetadataKeys[] = {"TOOL TYPE",        "APPLICATION TYPE",     "CALIBRATED FOR", "CALIBRATED BY",
                                     "CALIBRATION DATE", "CALIBRATION FACILITY", "GEOMETRY",       "NOTES"};

// Starts with no rows and one column per header. The widget is returned without a parent, so the
// caller has to put it in a layout, which gives it an owner.
QTableWidget* table(const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()));
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    return t;
}

// Creates the item on first use, since a new table row has none, and the table then owns it.
// Setting the text emits itemChanged, which on the nuclide and scaling tables leads to a fit
// unless binding_ is set.
void setCell(QTableWidget& t, int row, int column, const QString& text) {
    auto* item = t.item(row, column);
    if (!item) t.setItem(row, column, item = new QTableWidgetItem);
    item->setText(text);
}

// A cell that never got an item reads as empty, so rows just added with the "Add" button can be
// read like the others.
QString cellText(const QTableWidget& t, int row, int column) {
    const auto* item = t.item(row, column);
    return item ? item->text().trimmed() : QString();
}

// The chart's double click, which copies it.
class DoubleClickFilter : public QObject {
public:
    // The parent owns the filter, so it needs no deletion by hand; the action must not outlive
    // what it captures.
    DoubleClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
    // Returning true ends the handling of the double click here, so the chart view does not act on
    // it as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

// The order matters: buildControls sets starting values while no signal is connected, so they
// start no fit, and the setting table is bound only once the widgets it works on exist. The folder
// comes from the settings' values as they stand before any file is read.
TForm_CreateNCf::TForm_CreateNCf(TSettings& settings, QWidget* parent) : TBaseForm(settings, kSection, parent) {
    setWindowTitle("Create NCF file");
    resize(1100, 720);
    buildControls();
    connectUpdates();
    // Proposes a validity of 1825 days, five times 365. The floor drops the time of day: 45292.75
    // + 1825 gives day 47117, so 2024-01-01 becomes 2028-12-30.
    Edit_ExpirationDate->setDate(kDayZero.addDays(static_cast<qint64>(std::floor(nowLocal() + 1825))));
    controls_.emplace(*this, createNcfSettingTable());
    setWorkbookFolder(controls_->values().workbookFolder);
}

void TForm_CreateNCf::buildControls() {
    pages_ = new QTabWidget;
    pages_->setObjectName("pages");
    pages_->addTab(welcomePage(), "Welcome");
    pages_->addTab(histogramsPage(), "Histograms");
    pages_->addTab(creatorPage(), "Spectrum creator");
    pages_->addTab(metaPage(), "Meta information");
    // Page 2 is "Spectrum creator", counted from 0 in the order of the addTab calls above;
    // inserting a page before it means changing this number. The fit is renewed on arrival because
    // edits on the meta page do not start one.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 2) runGuarded([this] { updateModel(); });
    });
    auto* close = button("Close", "Btn_Close");
    auto* save = button("Save", "Btn_Save");
    auto* exportV1 = button("Export", "Btn_Export");
    // Closing asks nothing and saves no calibration; only the settings section is written, in
    // FormClose.
    connect(close, &QPushButton::clicked, this, [this] { done(mrClose); });
    connect(save, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_SaveClick(); }); });
    connect(exportV1, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ExportClick(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {close, save, exportV1}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
}

QWidget* TForm_CreateNCf::welcomePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel("Welcome to the calibration file creator");
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    auto* steps = new QLabel(
        "Choose a histogram workbook and sheet on the page \"Histograms\", tune the "
        "calibration on the page \"Spectrum creator\", fill in the page \"Meta information\", "
        "then save.");
    steps->setWordWrap(true);
    steps->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(text);
    layout->addWidget(steps);
    layout->addStretch();
    return page;
}

QWidget* TForm_CreateNCf::histogramsPage() {
    Edit_Folder = namedControl<QLineEdit>("Edit_Folder");
    Edit_Folder->setReadOnly(true);
    auto* browse = button("Folder...", "Btn_Folder");
    // A cancelled dialog returns nothing and leaves the folder and its list as they were.
    connect(browse, &QPushButton::clicked, this, [this] {
        if (const auto f = ui().selectFolderDialog("Folder of the histogram workbooks", folder_)) setWorkbookFolder(*f);
    });
    Filelist_XLS = new QListWidget;
    Filelist_XLS->setObjectName("Filelist_XLS");
    // A workbook opens on a double click, while a sheet below it is read on a single one.
    connect(Filelist_XLS, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        runGuarded([this, item] { Filelist_XLSDblClick(Filelist_XLS->row(item)); });
    });
    Listbox_Histograms = new QListWidget;
    Listbox_Histograms->setObjectName("Listbox_Histograms");
    connect(Listbox_Histograms, &QListWidget::itemClicked, this,
            [this] { runGuarded([this] { Listbox_HistogramsClick(); }); });
    auto* available = new QGroupBox("Available histograms");
    auto* a = new QGridLayout(available);
    a->addWidget(Edit_Folder, 0, 0);
    a->addWidget(browse, 0, 1);
    a->addWidget(Filelist_XLS, 1, 0, 1, 2);
    a->addWidget(new QLabel("Sheets"), 2, 0);
    a->addWidget(Listbox_Histograms, 3, 0, 1, 2);
    // showHistograms and collectForm address these columns by number: 0 name, 1 code, 2 counts, 3
    // the check box. Reordering the headers means changing both. The cells stay editable, and an
    // edited name, code or count goes into the next fit.
    grid_nuclideInfo = table("grid_nuclideInfo", {"Nuclide name", "Nuclide code", "Spectrum counts", "Selected"});
    grid_nuclideInfo->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* present = new QGroupBox("Spectra present in selected histogram");
    auto* p = new QVBoxLayout(present);
    p->addWidget(grid_nuclideInfo);
    auto* import = button("Import spectrum", "Btn_ImportSpectrum");
    connect(import, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ImportSpectrumClick(); }); });
    p->addWidget(import, 0, Qt::AlignRight);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->addWidget(available, 2);
    row->addWidget(present, 3);
    return page;
}

// Creates the series once; drawFit only refills, renames, shows or hides them. The data, the fit
// and the nuclide lines react to clicks, the background does not.
void TForm_CreateNCf::createChart() {
    Chart1 = new ChartView;
    Chart1->setObjectName("Chart1");
    QChart& chart = *Chart1->chart();
    chart.setTitle("Spectrum");
    fitSeries_ = addAreaSeries(chart, "Fit", Qt::yellow);
    backgroundSeries_ = addAreaSeries(chart, "Background", QColor(128, 0, 128));
    dataSeries_ = addPointSeries(chart, "Data", 6, Qt::black);
    const QColor colors[] = {Qt::red, Qt::darkGreen, Qt::blue, QColor(128, 0, 128)};
    // Four colours for the four lines of nuclideSeries_; the names are placeholders until drawFit
    // sets those of the nuclides.
    for (int i = 0; i < 4; ++i)
        nuclideSeries_[i] = addLineSeries(chart, QString("Nuclide %1").arg(i + 1), colors[i], 1.5);
    setValueAxis(chart, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000);
    // A logarithmic axis cannot reach zero, hence the positive lower end. drawFit replaces this
    // range at the first fit.
    setLogAxis(chart, Qt::AlignLeft, "Counts", 0.1, 1000);
    connect(dataSeries_, &QXYSeries::clicked, this, [this](const QPointF& p) { Chart1ClickSeries(p.x()); });
    connect(fitSeries_, &QAreaSeries::clicked, this, [this](const QPointF& p) { Chart1ClickSeries(p.x()); });
    for (QLineSeries* s : nuclideSeries_)
        connect(s, &QXYSeries::clicked, this, [this](const QPointF& p) { Chart1ClickSeries(p.x()); });
    // Mouse events of a graphics view arrive at its viewport, so a filter on Chart1 itself would
    // not see the double click.
    Chart1->viewport()->installEventFilter(new DoubleClickFilter(this, [this] { Chart1DblClick(); }));
}

// The limits given here are the only check on these inputs before collectForm passes them on. The
// paired ranges touch but do not overlap: the lower level ends at 1000 keV where the upper one
// begins, and the minimum a1 ends at 1.0 where the maximum begins, so neither pair can be
// reversed.
QWidget* TForm_CreateNCf::creatorControls() {
    Edit_a0 = numberEdit("Edit_a0", 3, -30, 30);
    Edit_a1 = numberEdit("Edit_a1", 4, 0.3, 3.0);
    Edit_a2 = numberEdit("Edit_a2", 6, -1, 1);
    Edit_c0 = numberEdit("Edit_c0", 6, 0, 0.1);
    Edit_c1 = numberEdit("Edit_c1", 6, 0, 0.5);
    Edit_c2 = numberEdit("Edit_c2", 6, 0, 0.1);
    // These ranges end at 0.5 or below, so a step of 1 would jump straight to the limit.
    for (QDoubleSpinBox* c : {Edit_c0, Edit_c1, Edit_c2}) c->setSingleStep(0.001);
    Edit_ULD = integerEdit("Edit_ULD", 1000, 2990, 10);
    edit_LLD = integerEdit("edit_LLD", 10, 1000, 10);
    Edit_StabUL = numberEdit("Edit_StabUL", 2, 1.0, 10.0);
    Edit_StabLL = numberEdit("Edit_StabLL", 2, 0.1, 1.0);
    Edit_Phi = numberEdit("Edit_Phi", 3, 0.1, 100);
    // Starting values for a usable first fit; no signal is connected yet, so setting them one by
    // one triggers nothing.
    Edit_a1->setValue(0.7);
    Edit_c1->setValue(0.06);
    Edit_ULD->setValue(2900);
    edit_LLD->setValue(300);
    Edit_StabUL->setValue(2.0);
    Edit_StabLL->setValue(0.5);
    Edit_Phi->setValue(1.0);
    // Kept as a member because updateModel writes the resolution caption of each fit into its
    // title.
    resolutionGroup_ = group("Resolution", {{"c0", Edit_c0}, {"c1", Edit_c1}, {"c2", Edit_c2}});
    // Row r here belongs to row r of grid_nuclideInfo; showHistograms fills both together and
    // collectForm relies on the match.
    Grid_Scaling = table("Grid_Scaling", {"Name", "Scaling"});
    auto* scaling = new QGroupBox("Isotope Scaling");
    (new QVBoxLayout(scaling))->addWidget(Grid_Scaling);
    auto* side = new QWidget;
    auto* grid = new QGridLayout(side);
    grid->addWidget(group("Stabilization", {{"a0", Edit_a0}, {"a1", Edit_a1}, {"a2", Edit_a2}}), 0, 0);
    grid->addWidget(resolutionGroup_, 0, 1);
    grid->addWidget(group("Analysis window", {{"Upper level (keV)", Edit_ULD}, {"Lower level (keV)", edit_LLD}}), 1, 0);
    grid->addWidget(group("Allowed A1 range",
                          {{"Maximum a1", Edit_StabUL}, {"Minimum a1", Edit_StabLL}, {"Overall scaling", Edit_Phi}}),
                    1, 1);
    grid->addWidget(scaling, 2, 0, 1, 2);
    return side;
}

QWidget* TForm_CreateNCf::creatorPage() {
    // Has to come first, since the layout below takes Chart1.
    createChart();
    Grid1 = table("Grid1", {"", ""});
    Grid1->horizontalHeader()->setVisible(false);
    // Holds results only; showResults rewrites it after each fit, so typing in it would have no
    // effect.
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hintLabel_ = new QLabel;
    hintLabel_->setObjectName("hint");
    hintLabel_->setWordWrap(true);
    auto* left = new QVBoxLayout;
    left->addWidget(Chart1, 3);
    left->addWidget(hintLabel_);
    left->addWidget(Grid1, 1);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->addLayout(left, 3);
    QWidget* controls = creatorControls();
    controls->setMaximumWidth(420);
    row->addWidget(controls, 1);
    return page;
}

QWidget* TForm_CreateNCf::metaPage() {
    auto* note = new QLabel(
        "Calibration files are named: detector ID, volume and type, date of calibration (dd-mm-yy) and the "
        "nuclides, joined by underscores; then a point, the geometry in one letter (a airborne or open field, "
        "b borehole, u underwater, o other), the density in g/l and the extension ncf.");
    note->setWordWrap(true);
    Edit_ID = new QLineEdit;
    Edit_ID->setObjectName("Edit_ID");
    CB_DetectorType = new QComboBox;
    CB_DetectorType->setObjectName("CB_DetectorType");
    // The position in this list is what collectForm stores as the detector type: NaI is 0 and CsI
    // is 1. Changing the order would change the meaning of the stored number; index 1 makes CsI
    // the default.
    CB_DetectorType->addItems({"NaI", "CsI"});
    CB_DetectorType->setCurrentIndex(1);
    edit_TypicalCountRate = numberEdit("edit_TypicalCountRate", 1, 0, 1e7);
    edit_TypicalCountRate->setValue(100);
    Edit_ExpirationDate = new QDateEdit;
    Edit_ExpirationDate->setObjectName("Edit_ExpirationDate");
    Edit_ExpirationDate->setCalendarPopup(true);
    Edit_ExpirationDate->setDisplayFormat("yyyy-MM-dd");
    Edit_MCAchannels = integerEdit("Edit_MCAchannels", 128, 8192, 64);
    Edit_MCAchannels->setValue(512);
    metadata_ = table("metadata", {"Calibration property", "Value"});
    // An empty value is enough for a row to be passed on, so an untouched "NOTES" row reaches the
    // creator as "NOTES=".
    for (const char* key : kMetadataKeys) {
        const int r = metadata_->rowCount();
        metadata_->insertRow(r);
        setCell(*metadata_, r, 0, key);
        setCell(*metadata_, r, 1, "");
    }
    auto* add = button("Add", "Btn_AddProperty");
    auto* remove = button("Delete", "Btn_DeleteProperty");
    // The new row gets no items; until something is typed in it, collectForm skips it.
    connect(add, &QPushButton::clicked, this, [this] { metadata_->insertRow(metadata_->rowCount()); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is -1 while no cell is current, and then there is nothing to delete.
        if (metadata_->currentRow() >= 0) metadata_->removeRow(metadata_->currentRow());
    });
    auto* meta = new QGroupBox("Meta data");
    auto* m = new QGridLayout(meta);
    m->addWidget(metadata_, 0, 0, 1, 3);
    m->addWidget(add, 1, 1);
    m->addWidget(remove, 1, 2);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(note, 0, 0, 1, 2);
    grid->addWidget(group("Detector info", {{"Detector ID", Edit_ID},
                                            {"Detector type", CB_DetectorType},
                                            {"Typical count rate", edit_TypicalCountRate},
                                            {"Valid until", Edit_ExpirationDate},
                                            {"MCA channels", Edit_MCAchannels}}),
                    1, 0, Qt::AlignTop);
    grid->addWidget(meta, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    metadata_->setColumnWidth(0, 200);
    return page;
}

// Connects the inputs that shape the fit. Detector ID, type, count rate, date, channels and
// metadata are left out: they are picked up the next time collectForm runs, at the latest when
// saving or exporting.
void TForm_CreateNCf::connectUpdates() {
    const auto update = [this] {
        // While showHistograms fills the tables, each cell written emits a change; without this
        // test each would start a fit on half-filled rows.
        if (!binding_) runGuarded([this] { updateModel(); });
    };
    for (QDoubleSpinBox* s :
         {Edit_a0, Edit_a1, Edit_a2, Edit_c0, Edit_c1, Edit_c2, Edit_StabUL, Edit_StabLL, Edit_Phi}) {
        connect(s, &QDoubleSpinBox::valueChanged, this, update);
    }
    for (QSpinBox* s : {Edit_ULD, edit_LLD}) connect(s, &QSpinBox::valueChanged, this, update);
    connect(grid_nuclideInfo, &QTableWidget::itemChanged, this, update);
    connect(Grid_Scaling, &QTableWidget::itemChanged, this, update);
}

// A kept folder that is gone leaves the one shown.
void TForm_CreateNCf::loadIni(TIniFile& ini) {
    controls_->load(ini, kSection);
    const std::string folder = controls_->values().workbookFolder;
    // setWorkbookFolder runs in both cases, so the list of workbooks is refreshed even when the
    // folder stays the same.
    setWorkbookFolder(!folder.empty() && QDir(QString::fromStdString(folder)).exists() ? folder : folder_);
}

// A creator that was never bound (the program's own, made at start) has not read the section and
// leaves it to those that have.
void TForm_CreateNCf::saveIni(TIniFile& ini) {
    if (bound_) controls_->save(ini, kSection);
}

// The spectrum goes to the creator before the settings are loaded, so an update caused by a loaded
// value would already use it. bound_ is what later allows saveIni to write. The pointer is
// borrowed and must stay valid while the creator uses it.
void TForm_CreateNCf::setCalSpectrum(TGammaSpectrum* spectrum) {
    creator_.setCalSpectrum(spectrum);
    pages_->setCurrentIndex(0);
    bound_ = true;
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
}

// Goes through saveIni, so closing a window that was never bound writes nothing to the section
// either.
void TForm_CreateNCf::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

// The one place that changes folder_, which keeps the shown path and the list in step with it. The
// folder is also where the import, save and export dialogs start. It is not checked here; a folder
// that does not exist gives an empty list.
void TForm_CreateNCf::setWorkbookFolder(const std::string& folder) {
    folder_ = folder;
    Edit_Folder->setText(QString::fromStdString(folder));
    listWorkbooks();
}

void TForm_CreateNCf::listWorkbooks() {
    Filelist_XLS->clear();
    const QDir dir(QString::fromStdString(folder_));
    // The pattern takes .xls as well as longer endings such as .xlsx and .xlsm. Subfolders are not
    // searched, and names are sorted without regard to case.
    Filelist_XLS->addItems(dir.entryList({"*.xls*"}, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

// Opens the workbook and lists its sheets; the tables and the chart keep the previous sheet until
// one of the new ones is clicked. A row outside the list is ignored.
void TForm_CreateNCf::Filelist_XLSDblClick(int row) {
    if (row < 0 || row >= Filelist_XLS->count()) return;
    const QString file = QDir(QString::fromStdString(folder_)).filePath(Filelist_XLS->item(row)->text());
    // The workbook is opened before the list is cleared, so if opening throws, the earlier sheet
    // names remain.
    const auto& sheets = creator_.openWorkbook(file.toStdString());
    Listbox_Histograms->clear();
    for (const std::string& s : sheets) Listbox_Histograms->addItem(QString::fromStdString(s));
}

void TForm_CreateNCf::Listbox_HistogramsClick() {
    if (Listbox_Histograms->count() == 0 || Listbox_Histograms->currentRow() < 0) return;
    // The row number serves as the sheet index, so the list must keep the order openWorkbook
    // returned. The tables are filled before updateModel because collectForm reads the nuclides
    // from them.
    creator_.readSheet(Listbox_Histograms->currentRow());
    showHistograms();
    updateModel();
}

// Resets both tables to the sheet just read: each histogram is selected and has scaling 1, so
// earlier choices and edits are lost. binding_ holds back the fits the cell changes would start;
// the caller runs a single one afterwards.
void TForm_CreateNCf::showHistograms() {
    binding_ = true;
    const auto& hist = creator_.histograms();
    const int n = static_cast<int>(hist.size());
    grid_nuclideInfo->setRowCount(n);
    Grid_Scaling->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const THistogramColumn& h = hist[static_cast<std::size_t>(r)];
        setCell(*grid_nuclideInfo, r, 0, QString::fromStdString(h.name));
        setCell(*grid_nuclideInfo, r, 1, QString::number(h.code));
        setCell(*grid_nuclideInfo, r, 2, QString::fromStdString(floatToStr(h.counts)));
        auto* box = new QTableWidgetItem;
        // Without the editable flag the cell can be ticked but not typed in.
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(Qt::Checked);
        // A fresh item is set each time; the table takes ownership and deletes the one it
        // replaces.
        grid_nuclideInfo->setItem(r, 3, box);
        setCell(*Grid_Scaling, r, 0, QString::fromStdString(h.name));
        setCell(*Grid_Scaling, r, 1, "1");
    }
    binding_ = false;
}

// Turns the widgets into the input of update, save and exportVersion1 and changes nothing itself,
// so what is written out reflects the form at that moment, not the last fit.
TCreatorForm TForm_CreateNCf::collectForm() const {
    TCreatorForm form;
    TCalibrationEdits& e = form.edits;
    e.detectorID = Edit_ID->text().toStdString();
    for (int r = 0; r < metadata_->rowCount(); ++r) {
        // Only a row with both cells blank is dropped. A name without a value gives "NAME=", and a
        // value without a name gives "=value".
        if (cellText(*metadata_, r, 0).isEmpty() && cellText(*metadata_, r, 1).isEmpty()) continue;
        e.metadata.push_back((cellText(*metadata_, r, 0) + "=" + cellText(*metadata_, r, 1)).toStdString());
    }
    e.mcaChannels = Edit_MCAchannels->value();
    e.a0 = Edit_a0->value();
    e.a1 = Edit_a1->value();
    e.a2 = Edit_a2->value();
    e.lldKeV = edit_LLD->value();
    e.uldKeV = Edit_ULD->value();
    // Whole days from kDayZero, the reverse of what the constructor does with its proposed date.
    e.expiryDate = static_cast<double>(kDayZero.daysTo(Edit_ExpirationDate->date()));
    e.c0 = Edit_c0->value();
    e.c1 = Edit_c1->value();
    e.c2 = Edit_c2->value();
    e.detectorType = CB_DetectorType->currentIndex();
    e.typicalCountRate = edit_TypicalCountRate->value();
    e.minA1 = Edit_StabLL->value();
    e.maxA1 = Edit_StabUL->value();
    form.overallScaling = Edit_Phi->value();
    // Bounded by both counts, so neither a histogram without a table row nor a row without a
    // histogram is read. Before a sheet has been shown the table has no rows and the list stays
    // empty.
    for (int r = 0; r < creator_.noOfSpectra() && r < grid_nuclideInfo->rowCount(); ++r) {
        TCreatorNuclide n;
        n.name = cellText(*grid_nuclideInfo, r, 0).toStdString();
        n.code = strToInt(cellText(*grid_nuclideInfo, r, 1).toStdString());
        n.counts = static_cast<float>(strToFloat(cellText(*grid_nuclideInfo, r, 2).toStdString()));
        const auto* box = grid_nuclideInfo->item(r, 3);
        n.selected = box && box->checkState() == Qt::Checked;
        // The scaling text of an unselected row is not parsed, so whatever stands there cannot
        // disturb the fit; such a row carries 1.
        n.scaling = n.selected ? static_cast<float>(strToFloat(cellText(*Grid_Scaling, r, 1).toStdString())) : 1.0f;
        // Ties the nuclide to its histogram by position. Unselected rows are passed on too, and
        // sorting the table would break this link.
        n.histogram = r;
        form.nuclides.push_back(std::move(n));
    }
    return form;
}

void TForm_CreateNCf::updateModel() {
    const auto fit = creator_.update(collectForm());
    // No result, as before a sheet was read: the table, chart and caption keep what they last
    // showed.
    if (!fit) return;
    showResults(*fit);
    drawFit(*fit);
    resolutionGroup_->setTitle(QString::fromStdString(fit->resolutionCaption));
}

void TForm_CreateNCf::showResults(const TCreatorFit& fit) {
    hint_ = fit.hint;
    hintLabel_->setText(QString::fromStdString(fit.hint));
    // An empty hint hides the label, so it takes no room between chart and table.
    hintLabel_->setVisible(!fit.hint.empty());
    Grid1->setRowCount(static_cast<int>(fit.headers.size()));
    for (int r = 0; r < Grid1->rowCount(); ++r) {
        setCell(*Grid1, r, 0, QString::fromStdString(fit.headers[static_cast<std::size_t>(r)]));
        // There may be fewer values than headers: with 5 headers and 3 values, rows 3 and 4 are
        // blanked instead of keeping text from the fit before.
        setCell(*Grid1, r, 1,
                r < static_cast<int>(fit.values.size())
                    ? QString::fromStdString(fit.values[static_cast<std::size_t>(r)])
                    : "");
    }
}

void TForm_CreateNCf::drawFit(const TCreatorFit& fit) {
    QChart& chart = *Chart1->chart();
    // All nuclide lines are emptied and hidden first, so going from four nuclides to two leaves no
    // old curves behind.
    for (QLineSeries* s : nuclideSeries_) {
        s->clear();
        setSeriesActive(chart, *s, false);
    }
    setSeriesActive(chart, *backgroundSeries_, false);
    drawData(fit);
    // Starting at 1 keeps both axis limits above zero even for empty or all-zero data, which a
    // logarithmic axis needs.
    double largest = 1;
    for (float v : fit.data) largest = std::max(largest, static_cast<double>(v));
    for (float v : fit.fit) largest = std::max(largest, static_cast<double>(v));
    // The chart has four nuclide lines; further nuclides still belong to the fit but get no line
    // of their own.
    const int m = std::min<int>(4, static_cast<int>(fit.nuclides.size()));
    for (int i = 0; i < m; ++i) {
        QLineSeries& s = *nuclideSeries_[i];
        s.setName(QString::fromStdString(fit.nuclideNames[static_cast<std::size_t>(i)]));
        setSeriesPoints(s, spectrumPoints(fit.nuclides[static_cast<std::size_t>(i)], 0, 10));
        setSeriesActive(chart, s, true);
    }
    // Shows four decades below the highest point of data and fit: a maximum of 5000 gives 0.5 to
    // 5000. The cast yields null for another kind of axis, which is then left alone.
    if (auto* axis = qobject_cast<QLogValueAxis*>(chart.axes(Qt::Vertical).value(0)))
        axis->setRange(largest / 10000, largest);
}

void TForm_CreateNCf::drawData(const TCreatorFit& fit) {
    // Without a fit the data points go as well as the fitted area, so no curve from an earlier fit
    // is mistaken for the present one.
    if (!fit.fitted) {
        dataSeries_->clear();
        setAreaPoints(*fitSeries_, {});
        return;
    }
    setSeriesPoints(*dataSeries_, spectrumPoints(fit.data, 0, 10));
    setAreaPoints(*fitSeries_, spectrumPoints(fit.fit, 0, 10));
    for (int j = 0; j < kEnergyChannels; ++j) {
        // Points within the analysis window are black, the others green. Both ends are excluded:
        // with limits 30 and 290, channels 31 to 289 are black. Each point is coloured either way,
        // so none keeps the colour of a former window.
        const bool inside = fit.window.LLD < j && j < fit.window.ULD;
        dataSeries_->setPointConfiguration(
            j, {{QXYSeries::PointConfiguration::Color, inside ? QColor(Qt::black) : QColor(Qt::green)}});
    }
}

QString TForm_CreateNCf::chartTitle() const { return Chart1->chart()->title(); }

void TForm_CreateNCf::Chart1ClickSeries(double xKeV) {
    // A click at 663.2 keV becomes 660; one at 4 keV rounds to 0 and is ignored by the next line.
    const double x = std::round(xKeV / 10.0) * 10.0;  // the point clicked: one per 10 keV
    if (x <= 0) return;
    // Uses the resolution values in the edits at the time of the click; changing them later does
    // not renew the title until the next click.
    Chart1->chart()->setTitle(
        QString::fromStdString(resolutionTitle(x, Edit_c0->value(), Edit_c1->value(), Edit_c2->value())));
}

void TForm_CreateNCf::Chart1DblClick() {
    Chart1->copyToClipboard();
    ui().showInfo("Chart copied");
}

void TForm_CreateNCf::Btn_ImportSpectrumClick() {
    const auto file = ui().openFileDialog({"Open spectrum", "", folder_, "", ""});
    if (!file) return;
    // A new fit runs only if the import reports success; otherwise the present one stays on
    // display.
    if (creator_.importSpectrum(*file)) updateModel();
}

// Shared by save and export and called before their file dialogs, so the user is not asked for a
// name in vain. A missing calibration is reported ahead of a missing ID, one message at a time.
bool TForm_CreateNCf::readyToWrite() {
    if (!creator_.tools()) {
        ui().showInfo("Nothing to save");
        return false;
    }
    if (Edit_ID->text().isEmpty()) {
        ui().showInfo("Fill in detector ID first");
        return false;
    }
    return true;
}

void TForm_CreateNCf::Btn_SaveClick() {
    if (!readyToWrite()) return;
    const auto file = ui().saveFileDialog({"Store calibration data", kNcfFilter, folder_, "", "ncf"});
    if (!file) return;
    // Collects the form again, since meta data typed after the last fit has not reached the
    // creator yet. The message below follows the save, so it does not appear if saving throws.
    creator_.save(collectForm(), *file);
    ui().showInfo("Done saving NCF and report file.\r\nData stored in: " + extractFilePath(*file));
}

// Same steps as saving, with the same checks and a freshly collected form; only the creator's
// writer and the closing message differ.
void TForm_CreateNCf::Btn_ExportClick() {
    if (!readyToWrite()) return;
    const auto file =
        ui().saveFileDialog({"Store calibration data as Version 1 NCF (Tarvane)", kNcfFilter, folder_, "", "ncf"});
    if (!file) return;
    creator_.exportVersion1(collectForm(), *file);
    ui().showInfo(version1ExportedMessage(*file));
}

}  // namespace velkor
