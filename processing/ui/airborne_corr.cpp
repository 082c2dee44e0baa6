#include "processing/ui/airborne_corr.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "base/color_ramp.h"
#include "base/dialogs.h"
#include "base/ini_file.h"
#include "base/string_list.h"
#include "base/text_match.h"
#include "base/ui_services.h"
#include "platform/scatter_map_widget.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/view_simple_spectrum.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kInfoText =
    "INFO: \n"
    "Select the elevation corrections database that fits your sensor.\n\n"
    "Run the radon corrections (and the cosmic background estimation) before the elevation "
    "corrections, so that they can be included as a background.\n\n"
    "Check \"Use equivalent height\" to include the pressure and temperature corrections of the "
    "elevation.";

enum Page { kWelcome = 0, kInit = 1, kRun = 2 };

QSpinBox* intEdit(const char* name, int min, int max, int value) {
    QSpinBox* edit = integerEdit(name, min, max);
    edit->setValue(value);
    return edit;
}

QCheckBox* checkBox(const char* text, const char* name, bool checked) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

void presetBestMatch(QComboBox& picker, const TNPA& table, std::initializer_list<std::string> words) {
    int distance = 0;
    const std::vector<std::string> list(words);
    picker.setCurrentIndex(bestMatchingIndex(table.getHeaders(), list, distance));
}

QRgb rampColor(double v, double low, double high) {
    const TColor c = colorRamp(static_cast<float>(v), static_cast<float>(low), static_cast<float>(high));
    return qRgb(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>((c >> 16) & 0xff));
}

}  // namespace

TForm_AirborneCorr::TForm_AirborneCorr(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_AirborneCorr", parent) {
    setWindowTitle("Airborne Corrections");
    setHelpKeyword(*this, "FSA elevation corrections");
    resize(1000, 700);
    pages_ = new QStackedWidget;
    pages_->setObjectName("PageControl1");
    auto* welcome = new QLabel("Welcome to the VELKOR \nAirborne Corrections wizard");
    QFont big = welcome->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    welcome->setFont(big);
    welcome->setAlignment(Qt::AlignCenter);
    pages_->addWidget(welcome);
    auto* init = new QWidget;
    buildInitPage(init);
    pages_->addWidget(init);
    auto* runPage = new QWidget;
    buildRunPage(runPage);
    pages_->addWidget(runPage);

    Btn_Close = button("&Close", "Btn_Close");
    Btn_Previous = button("< &Previous", "Btn_Previous");
    Btn_Next = button("&Next >", "Btn_Next");
    Btn_Store = button("Store", "Btn_Store");
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Btn_Close);
    bottom->addStretch(1);
    for (QPushButton* b : {Btn_Previous, Btn_Next, Btn_Store}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    job_->setStopButton(stop_);
    job_->onRunning = [this](bool running) {
        pages_->setEnabled(!running);
        updateButtons();
    };

    connect(Btn_Previous, &QPushButton::clicked, this, [this] { setPage(page() - 1); });
    connect(Btn_Next, &QPushButton::clicked, this, [this] { setPage(page() + 1); });
    connect(Btn_Store, &QPushButton::clicked, this, [this] { store(); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { closeClicked(); });
    for (QCheckBox* box : {CB_EquivH, CB_UseFixedElev, CB_IncludeRadon, CB_CosmicBG})
        connect(box, &QCheckBox::clicked, this, [this] { updateControls(); });
    controls_.emplace(*this, airborneCorrSettingTable());
    updateControls();
    updateButtons();
}

TForm_AirborneCorr::~TForm_AirborneCorr() { delete job_; }

void TForm_AirborneCorr::buildInitPage(QWidget* page) {
    CB_Height = columnPicker("CB_Height"), CB_Pressure = columnPicker("CB_Pressure");
    CB_Temp = columnPicker("CB_Temp"), CB_Cosmic = columnPicker("CB_Cosmic");
    Edit_ElevBase = namedControl<QSpinBox>("Edit_ElevBase");
    Edit_ElevFixed = namedControl<QSpinBox>("Edit_ElevFixed");
    Edit_PCal = namedControl<QSpinBox>("Edit_PCal");
    Edit_TCal = namedControl<QSpinBox>("Edit_TCal");
    Edit_CosmicTime = namedControl<QSpinBox>("Edit_CosmicTime");
    CB_UseFixedElev = checkBox("Use fixed elevation:", "CB_UseFixedElev", false);
    CB_EquivH = checkBox("Use equivalent height", "CB_EquivH", true);
    CB_TagElevationOffScale = checkBox("Tag records with elevation >160m", "CB_TagElevationOffScale", false);
    CB_CosmicBG = checkBox("Subtract Cosmic background", "CB_CosmicBG", false);
    CB_SubtractCarrierBG = checkBox("Subtract carrier background", "CB_SubtractCarrierBG", true);
    CB_IncludeRadon = checkBox("Subtract Radon background", "CB_IncludeRadon", false);
    auto* get = button("Get", "Btn_Get");
    auto* elevation = new QGroupBox("Elevation corrections");
    auto* ef = new QFormLayout(elevation);
    ef->addRow("Elevation (m)", CB_Height);
    auto* base = new QHBoxLayout;
    base->addWidget(Edit_ElevBase, 1);
    base->addWidget(get);
    ef->addRow("Ground level (m)", base);
    ef->addRow(CB_UseFixedElev, Edit_ElevFixed);
    ef->addRow(CB_EquivH);
    ef->addRow("Pressure (mBar)", CB_Pressure);
    ef->addRow("P (mBar) at Calibration point:", Edit_PCal);
    ef->addRow("Temperature (Celsius)", CB_Temp);
    ef->addRow("T (oC) at Calibration point:", Edit_TCal);
    ef->addRow(CB_TagElevationOffScale);

    auto* viewBackgroundsButton = button("View backgrounds >>>", "Btn_ViewBackgrounds");
    auto* cosmic = new QGroupBox("Cosmic corrections and carrier background");
    auto* cf = new QFormLayout(cosmic);
    cf->addRow(CB_CosmicBG);
    cf->addRow("Cosmic channel", CB_Cosmic);
    cf->addRow("Smooth", Edit_CosmicTime);
    cf->addRow(CB_SubtractCarrierBG);
    cf->addRow(CB_IncludeRadon);
    cf->addRow(viewBackgroundsButton);

    auto* database = new QGroupBox("Active elevation corrections database");
    Edit_nss = new QLineEdit;
    Edit_nss->setObjectName("Edit_nss");
    Edit_nss->setReadOnly(true);
    auto* select = button("Select database", "Btn_SelectDatabase");
    auto* df = new QVBoxLayout(database);
    df->addWidget(Edit_nss);
    df->addWidget(select);

    auto* info = new QPlainTextEdit(kInfoText);
    info->setReadOnly(true);
    info->setMaximumHeight(140);
    auto* title = new QLabel("Assign data and settings for processing");
    auto* grid = new QGridLayout(page);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(elevation, 1, 0, 2, 1);
    grid->addWidget(cosmic, 1, 1);
    grid->addWidget(database, 2, 1);
    grid->addWidget(info, 3, 0, 1, 2);

    connect(get, &QPushButton::clicked, this, [this] { getGroundLevel(); });
    connect(select, &QPushButton::clicked, this, [this] { selectDatabase(); });
    connect(viewBackgroundsButton, &QPushButton::clicked, this, [this] { viewBackgrounds(); });
}

void TForm_AirborneCorr::buildRunPage(QWidget* page) {
    Combo_FitMethod =
        listPicker("Combo_FitMethod", {"Smart fit", "Smart fit + NNLS", "Repeated fit", "Rep. Fit + NNLS"});
    Edit_Smartfitsteps = namedControl<QSpinBox>("Edit_Smartfitsteps");
    Checkbox_AverageAux = checkBox("Average Aux data too", "Checkbox_AverageAux", false);
    Btn_Run = button("Run elevation\ncorrector", "Btn_Run");
    progress_ = new QProgressBar;
    progress_->setObjectName("ProgressBar1");
    stop_ = button("Stop", "Btn_Stop");
    auto* settingsBox = new QGroupBox("Elevation Corrector");
    auto* sf = new QFormLayout(settingsBox);
    sf->addRow("Fitting method", Combo_FitMethod);
    sf->addRow("Number of  spectra to integrate", Edit_Smartfitsteps);
    sf->addRow(Checkbox_AverageAux);
    sf->addRow(Btn_Run);
    sf->addRow(progress_);
    sf->addRow(stop_);

    Combo_X = columnPicker("Combo_X"), Combo_Y = columnPicker("Combo_Y"), Combo_Z = columnPicker("Combo_Z");
    Edit_Zmin = floatEdit("Edit_Zmin", -kFreeRange, kFreeRange, 2, 0);
    Edit_zmax = floatEdit("Edit_zmax", -kFreeRange, kFreeRange, 2, 0);
    Edit_Pointsize = intEdit("Edit_Pointsize", 1, 3, 2);
    auto* redrawButton = button("Redraw", "Btn_Redraw");
    auto* axes = new QFormLayout;
    axes->addRow("X-axis", Combo_X);
    axes->addRow("Y-axis", Combo_Y);
    axes->addRow("Z-axis", Combo_Z);
    axes->addRow("Z-min", Edit_Zmin);
    axes->addRow("Z-max", Edit_zmax);
    axes->addRow("Point size", Edit_Pointsize);
    axes->addRow(redrawButton);
    auto* left = new QVBoxLayout;
    left->addWidget(settingsBox);
    left->addLayout(axes);
    left->addStretch(1);
    map_ = new ScatterMapWidget;
    map_->setObjectName("Chart1");
    map_->setColorMap(rampColor);
    map_->setPointSize(Edit_Pointsize->value());
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addWidget(map_, 1);

    connect(Btn_Run, &QPushButton::clicked, this, [this] { runCorrector(); });
    connect(redrawButton, &QPushButton::clicked, this, [this] { redraw(); });
    connect(Combo_Z, &QComboBox::currentIndexChanged, this, [this] { updateZRange(); });
    connect(Edit_Pointsize, &QSpinBox::valueChanged, this, [this](int size) { map_->setPointSize(size); });
}

void TForm_AirborneCorr::setDatabasePicker(ISelectNSSDB* picker) {
    picker_ = picker;
    updateDatabaseEdit();
}

bool TForm_AirborneCorr::setGSF(TGSF* gsf, int index, int count) {
    _gsf = gsf, _index = index, _count = count;
    setWindowTitle(QString("Airborne corrections on records %1 - %2").arg(index).arg(index + count));
    _metaData.clear();
    storedMetaData_.clear();
    _NPA.reset();
    shown_ = nullptr;
    _hasProcessed = false, _stored = true, storedAny_ = false;
    _tableName.clear();
    for (QComboBox* picker : {CB_Height, CB_Pressure, CB_Temp, CB_Cosmic}) fillColumnPicker(*picker, gsf);
    if (gsf) {
        presetBestMatch(*CB_Height, *gsf, {"Height", "AGL"});
        presetBestMatch(*CB_Pressure, *gsf, {"Pres"});
        presetBestMatch(*CB_Temp, *gsf, {"Temp", "Tmp", "T"});
        presetBestMatch(*CB_Cosmic, *gsf, {"Cosmic"});
    }
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    if (Combo_FitMethod->currentIndex() < 0) Combo_FitMethod->setCurrentIndex(0);
    updateDatabaseEdit();
    _radonCl = gsf ? gsf->HeaderToColumnIndex("Radon") : -1;
    CB_IncludeRadon->setEnabled(_radonCl > 0);
    for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) axis->clear();
    map_->clear();
    setPage(kWelcome);
    updateControls();
    return true;
}

void TForm_AirborneCorr::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }
void TForm_AirborneCorr::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

void TForm_AirborneCorr::updateDatabaseEdit() {
    const bool none = !picker_ || !picker_->getNSS();
    Edit_nss->setText(QString::fromStdString(picker_ ? picker_->getNSSInfo() : std::string(kNoNSSDatabase)));
    Edit_nss->setStyleSheet(none ? "background-color: yellow;" : "");
}

void TForm_AirborneCorr::updateControls() {
    const auto show = [](QWidget* w, bool visible) {
        if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget() ? w->parentWidget()->layout() : nullptr))
            form->setRowVisible(w, visible);
        else w->setVisible(visible);
    };
    const bool equiv = CB_EquivH->isChecked(), cosmic = CB_CosmicBG->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Pressure, CB_Temp, Edit_TCal, Edit_PCal}) show(w, equiv);
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Cosmic, CB_SubtractCarrierBG, Edit_CosmicTime})
        show(w, cosmic);
    Edit_ElevFixed->setVisible(CB_UseFixedElev->isChecked());
}

void TForm_AirborneCorr::setPage(int page) {
    pages_->setCurrentIndex(std::clamp(page, static_cast<int>(kWelcome), static_cast<int>(kRun)));
    updateButtons();
}

int TForm_AirborneCorr::page() const { return pages_->currentIndex(); }

void TForm_AirborneCorr::updateButtons() {
    const bool idle = !job_ || !busy();
    Btn_Previous->setEnabled(idle && page() != kWelcome);
    Btn_Next->setEnabled(idle && page() != kRun);
    Btn_Close->setEnabled(idle);
    Btn_Store->setEnabled(idle);
    Btn_Run->setEnabled(idle);
}

TAirborneCorrSettings TForm_AirborneCorr::values() const {
    TAirborneCorrSettings s = controls_->values();
    s.radon = _radonCl;
    s.includeRadon = s.includeRadon && CB_IncludeRadon->isEnabled();
    s.fitMethod = std::max(0, s.fitMethod);
    s.includeCs = picker_ && picker_->getNSS() && picker_->IncludeCs();
    s.databaseInfo = picker_ ? picker_->getNSSInfo() : kNoNSSDatabase;
    return s;
}

bool TForm_AirborneCorr::busy() const { return job_->isRunning(); }

bool TForm_AirborneCorr::runCorrector() {
    if (!_gsf || busy()) return false;
    std::shared_ptr<TNSS> nss = picker_ ? picker_->getNSS() : nullptr;
    if (!nss) {
        showInfo("select a elevation corrections database first");
        return false;
    }
    const TAirborneCorrSettings s = values();
    if (s.includeRadon && !nss->containsSpectrum(88222)) {
        showInfo("The selected database does not contain radon spectra - please select another");
        return false;
    }
    TGSF* gsf = _gsf;
    const int index = _index, count = _count;
    // The project and the database are the run's alone until it ends: the wizard is modal and
    // its buttons are disabled meanwhile.
    return job_->startWithResult(
        [=](ProgressSink& progress, const CancelToken& cancel) {
            return AirborneCorrection(s).run(*gsf, index, count, *nss, progress, cancel);
        },
        [this](TAirborneCorrResult result) { finished(result); });
}

void TForm_AirborneCorr::finished(TAirborneCorrResult& result) {
    _NPA = std::move(result.table);
    shown_ = _NPA.get();
    _metaData = std::move(result.metaData);
    _hasProcessed = true, _stored = false;
    for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) axis->clear();
    redraw();
}

bool TForm_AirborneCorr::store() {
    if (!_hasProcessed || !shown_) {
        showInfo("Nothing to store - run corrections first");
        return false;
    }
    std::string name;
    if (!inputDialog(kStoreCaption, kStorePrompt, name)) return false;
    name = trim(name);
    if (name.empty()) {
        showInfo("Please give a table name");
        return false;
    }
    // Once handed over the project owns the run's table: a further name stores a copy of it.
    std::unique_ptr<TNPA> table = _NPA ? std::move(_NPA) : std::make_unique<TNPA>(*shown_);
    const TNPA* handed = table.get();
    try {
        _gsf->addOutputEX(std::move(table), name);
    } catch (const Error& e) {
        showInfo(e.what());
        return false;
    }
    shown_ = handed;
    _tableName = name;
    storedMetaData_ = _metaData;
    _stored = storedAny_ = true;
    return true;
}

int TForm_AirborneCorr::closingResult() {
    if (!_hasProcessed && !storedAny_) return mrCancel;
    if (!_stored && store()) return mrOk;
    return storedAny_ ? mrOk : mrCancel;
}

void TForm_AirborneCorr::closeClicked() {
    if (busy()) return;
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    setModalResult(closingResult());
}

void TForm_AirborneCorr::reject() {
    if (busy()) return;
    done(closingResult());
}

void TForm_AirborneCorr::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

void TForm_AirborneCorr::getGroundLevel() {
    const int column = CB_Height->currentIndex();
    if (!_gsf || column < 0 || _gsf->rows() == 0) return;
    if (!confirmOkCancel("Use nonzero baseline (e.g. when using GPS height)?")) return;
    const double low = _gsf->getMin(column, 0, _gsf->rows());
    if (std::isfinite(low)) Edit_ElevBase->setValue(static_cast<int>(std::lround(low)));
}

void TForm_AirborneCorr::selectDatabase() {
    if (picker_) picker_->showModal();
    updateDatabaseEdit();
}

void TForm_AirborneCorr::viewBackgrounds() {
    if (!_gsf) return;
    if (!cosmicView_) cosmicView_ = new TForm_ViewSimpleSpectrum(settings(), this);
    if (!carrierView_) carrierView_ = new TForm_ViewSimpleSpectrum(settings(), this);
    cosmicView_->ViewEnergySpectrum(_gsf->getCosmicBG(1000.0f), "Cosmic background (x 1000)", 1000);
    carrierView_->ViewEnergySpectrum(_gsf->getCarrierBG(), "Carrier background", 1000);
    cosmicView_->show();
    carrierView_->show();
}

void TForm_AirborneCorr::updateZRange() {
    const int z = Combo_Z->currentIndex();
    if (!shown_ || z < 0 || z >= shown_->cols() || shown_->rows() == 0) return;
    Edit_Zmin->setValue(shown_->getMin(z, 0, shown_->rows()));
    Edit_zmax->setValue(shown_->getMax(z, 0, shown_->rows()));
}

void TForm_AirborneCorr::redraw() {
    if (!shown_) return;
    const TNPA& t = *shown_;
    if (Combo_X->count() == 0) {
        const QSignalBlocker block(Combo_Z);
        for (QComboBox* axis : {Combo_X, Combo_Y, Combo_Z}) fillColumnPicker(*axis, &t);
        presetBestMatch(*Combo_X, t, {"lon", "X"});
        presetBestMatch(*Combo_Y, t, {"lat", "Y"});
        Combo_X->setCurrentIndex(std::max(0, Combo_X->currentIndex()));
        Combo_Y->setCurrentIndex(std::max(0, Combo_Y->currentIndex()));
        Combo_Z->setCurrentIndex(t.cols() - 1);
        updateZRange();
    }
    const int cx = Combo_X->currentIndex(), cy = Combo_Y->currentIndex(), cz = Combo_Z->currentIndex();
    std::vector<double> x(static_cast<std::size_t>(t.rows())), y(x.size());
    std::vector<float> z(x.size());
    for (int r = 0; r < t.rows(); ++r) {
        const auto k = static_cast<std::size_t>(r);
        x[k] = t.value(cx, r), y[k] = t.value(cy, r);
        z[k] = cz >= 0 ? static_cast<float>(t.value(cz, r)) : 0.0f;
    }
    map_->setValueRange(Edit_Zmin->value(), Edit_zmax->value());
    map_->setAxisTitles(Combo_X->currentText(), Combo_Y->currentText());
    map_->setPoints(std::move(x), std::move(y), std::move(z));
}

}  // namespace velkor
