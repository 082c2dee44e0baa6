#include "processing/ui/radon_finder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "base/color_ramp.h"
#include "base/dialogs.h"
#include "base/error.h"
#include "base/ini_file.h"
#include "base/text_match.h"
#include "base/ui_services.h"
#include "platform/scatter_map_widget.h"
#include "platform/window_job.h"
#include "processing/idw_interpolation.h"
#include "processing/ui/correction_controls.h"
#include "processing/ui/form_controls.h"
#include "processing/ui/interpol_settings.h"
#include "processing/ui/view_simple_spectrum.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* const kInfoLines =
    "INFO: \n\nSelect the proper elevation correction \ndatabase for your sensor. \n\nRadon corrections are "
    "calculated by \nfitting all gamma-ray spectra using K, U, \nTh standard spectra and a radon \nspectrum.\n\n"
    "The radon spectrum is determined by \nassuming radon and daughter products \nin the air surrounding the "
    "detector.\n\nIf no radon is present, the result will be \nnoisy and must be discarded";

QCheckBox* checkBox(const char* caption, const char* name, bool checked) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QGroupBox* radioGroup(const char* caption, const char* name, QButtonGroup*& group, const QStringList& items,
                      QObject* owner) {
    auto* box = new QGroupBox(caption);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(owner);
    group->setObjectName(name);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i]);
        radio->setObjectName(QString(name) + "_" + QString::number(i));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    group->button(0)->setChecked(true);
    return box;
}

void presetPicker(QComboBox& picker, const TStringList& headers, std::vector<std::string> words) {
    int distance = 0;
    picker.setCurrentIndex(bestMatchingIndex(headers, words, distance));
}

// A form row shown or hidden with its label; a field whose label is a check box, or that sits in
// no form, alone.
void showField(QWidget* field, bool visible) {
    QWidget* parent = field->parentWidget();
    auto* form = parent ? qobject_cast<QFormLayout*>(parent->layout()) : nullptr;
    QWidget* label = form ? form->labelForField(field) : nullptr;
    if (label && !qobject_cast<QAbstractButton*>(label)) form->setRowVisible(field, visible);
    else field->setVisible(visible);
}

// The ramp's colour (red in the low byte) as Qt's 0xAARRGGBB.
QRgb rampColor(double value, double low, double high) {
    const TColor c = colorRamp(static_cast<float>(value), static_cast<float>(low), static_cast<float>(high));
    return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace

// ---- the wizard ----

TForm_ARF::TForm_ARF(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_ARF", parent) {
    setWindowTitle("Airborne Radon Finder");
    pages_ = new QStackedWidget;
    pages_->addWidget(welcomePage());
    pages_->addWidget(settingsPage());
    pages_->addWidget(processingPage());
    Btn_Previous = button("< &Previous", "Btn_Previous");
    Btn_Next = button("&Next >", "Btn_Next");
    Btn_Close = button("&Close", "Btn_Close");
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(Btn_Previous);
    bar->addWidget(Btn_Next);
    bar->addWidget(Btn_Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(bar);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    job_->onRunning = [this](bool running) {
        _working = running;
        updateButtons();
    };

    controls_.emplace(*this, radonFinderSettingTable());

    connect(Btn_Previous, &QPushButton::clicked, this, [this] { movePage(-1); });
    connect(Btn_Next, &QPushButton::clicked, this, [this] { movePage(1); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { closeAndStore(); });
    connect(Btn_Run, &QPushButton::clicked, this, [this] { runRadonProcessor(); });
    connect(Btn_Redraw, &QPushButton::clicked, this, [this] { redraw(); });
    connect(Btn_Interpolate, &QPushButton::clicked, this, [this] { interpolate(); });
    connect(Btn_Stop, &QPushButton::clicked, this, [this] { job_->stop(); });
    connect(Btn_Get, &QPushButton::clicked, this, [this] { getBaseline(); });
    connect(Btn_SelectNSS, &QPushButton::clicked, this, [this] {
        if (nssSource_) nssSource_->showModal();
        showDatabase();
    });
    connect(Btn_ViewBackgrounds, &QPushButton::clicked, this, [this] { viewBackgrounds(); });
    for (QCheckBox* box : {CB_EquivH, CB_UseFixedElev})
        connect(box, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(RG_CosmicType, &QButtonGroup::idToggled, this, [this] { updateControls(); });
    connect(RG_Method, &QButtonGroup::idClicked, this, [this] { updateButtons(); });
    connect(Edit_Pointsize, &QSpinBox::valueChanged, this, [this](int size) { map_->setPointSize(2 * size + 1); });
    updateControls();
    updateButtons();
    resize(980, 640);
}

TForm_ARF::~TForm_ARF() { delete job_; }

QWidget* TForm_ARF::welcomePage() {
    auto* page = new QWidget;
    auto* title = new QLabel("Welcome to the \n\nVelkor\n\nRadon Finder");
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
    return page;
}

QWidget* TForm_ARF::settingsPage() {
    CB_EquivH = checkBox("Use equivalent height", "CB_EquivH", true);
    CB_Height = columnPicker("CB_Height"), CB_Pressure = columnPicker("CB_Pressure"), CB_Temp = columnPicker("CB_Temp");
    Edit_TCal = namedControl<QSpinBox>("Edit_TCal");
    Edit_PCal = namedControl<QSpinBox>("Edit_PCal");
    Edit_ElevBase = namedControl<QSpinBox>("Edit_ElevBase");
    Btn_Get = button("Get", "Btn_Get");
    CB_UseFixedElev = checkBox("Use fixed elevation:", "CB_UseFixedElev", false);
    Edit_ElevFixed = namedControl<QSpinBox>("Edit_ElevFixed");
    auto* base = new QHBoxLayout;
    base->addWidget(Edit_ElevBase);
    base->addWidget(Btn_Get);
    auto* baseRow = new QWidget;
    baseRow->setLayout(base);
    auto* elevation = new QGroupBox("Elevation corrections");
    auto* e = new QFormLayout(elevation);
    e->addRow(CB_EquivH);
    e->addRow("Elevation (m)", CB_Height);
    e->addRow("Pressure (mBar)", CB_Pressure);
    e->addRow("Temperature (Celsius)", CB_Temp);
    e->addRow("T at Calibration point:", Edit_TCal);
    e->addRow("P at Calibration point:", Edit_PCal);
    e->addRow("Baseline elevation (m)", baseRow);
    e->addRow(CB_UseFixedElev, Edit_ElevFixed);

    CB_Cosmic = columnPicker("CB_Cosmic");
    QGroupBox* cosmicType =
        radioGroup("", "RG_CosmicType", RG_CosmicType, {"Use cosmic channel scaling", "No cosmic"}, this);
    Edit_CosmicTime = namedControl<QSpinBox>("Edit_CosmicTime");
    CB_SubtractCarrierBG = checkBox("Subtract carrier background", "CB_SubtractCarrierBG", true);
    Btn_ViewBackgrounds = button("View backgrounds >>>", "Btn_ViewBackgrounds");
    auto* cosmic = new QGroupBox("Cosmic corrections and carrier background");
    auto* c = new QFormLayout(cosmic);
    c->addRow(cosmicType);
    c->addRow("Cosmic channel", CB_Cosmic);
    c->addRow("# records to integrate", Edit_CosmicTime);
    c->addRow(CB_SubtractCarrierBG);
    c->addRow(Btn_ViewBackgrounds);

    Edit_NSS = namedControl<QLineEdit>("Edit_NSS");
    Edit_NSS->setReadOnly(true);
    Btn_SelectNSS = button("Select NSS file", "Btn_SelectNSS");
    auto* database = new QGroupBox("Elevation corrections database");
    auto* d = new QHBoxLayout(database);
    d->addWidget(Edit_NSS, 1);
    d->addWidget(Btn_SelectNSS);

    auto* memo = new QPlainTextEdit(kInfoLines);
    memo->setReadOnly(true);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel("Assign data and settings for processing"), 0, 0, 1, 2);
    grid->addWidget(elevation, 1, 0);
    grid->addWidget(cosmic, 1, 1);
    grid->addWidget(database, 2, 0, 1, 2);
    grid->addWidget(memo, 1, 2, 2, 1);
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TForm_ARF::processingPage() {
    QGroupBox* method =
        radioGroup("Method", "RG_Method", RG_Method, {"Full FSA", "Windowed FSA", "Spectral Ratio"}, this);
    Edit_RadonTime = namedControl<QSpinBox>("Edit_RadonTime");
    Btn_Run = button("Run Radon Processor", "Btn_Run");
    Btn_Stop = button("Stop", "Btn_Stop");
    Btn_Stop->hide();
    progress_ = new QProgressBar;
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, 100);
    progress_->hide();
    edit_LowerLLD = namedControl<QSpinBox>("edit_LowerLLD");
    edit_LowerULD = namedControl<QSpinBox>("edit_LowerULD");
    edit_UpperLLD = namedControl<QSpinBox>("edit_UpperLLD");
    edit_UpperULD = namedControl<QSpinBox>("edit_UpperULD");
    for (QSpinBox* edit : {edit_LowerLLD, edit_LowerULD, edit_UpperLLD, edit_UpperULD}) edit->setSingleStep(10);
    CB_SUbtractWindowBV = checkBox("Subtract window background", "CB_SUbtractWindowBV", false);
    GroupBox_spectralRatio = new QGroupBox("Spectral Ratio settings");
    GroupBox_spectralRatio->setObjectName("GroupBox_spectralRatio");
    auto* w = new QFormLayout(GroupBox_spectralRatio);
    w->addRow(new QLabel("Lower energy window"));
    w->addRow("Min (keV)", edit_LowerLLD);
    w->addRow("Max (keV)", edit_LowerULD);
    w->addRow(new QLabel("Upper energy window"));
    w->addRow("Min (keV)", edit_UpperLLD);
    w->addRow("Max (keV)", edit_UpperULD);
    w->addRow(CB_SUbtractWindowBV);
    auto* processor = new QGroupBox("Radon Processor");
    auto* p = new QVBoxLayout(processor);
    p->addWidget(method);
    auto* n = new QFormLayout;
    n->addRow("Number of  spectra to integrate", Edit_RadonTime);
    p->addLayout(n);
    p->addWidget(Btn_Run);
    p->addWidget(progress_);
    p->addWidget(Btn_Stop);
    p->addWidget(GroupBox_spectralRatio);
    p->addStretch();
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(processor);
    layout->addWidget(mapPanel(), 1);
    return page;
}

QWidget* TForm_ARF::mapPanel() {
    map_ = new ScatterMapWidget;
    map_->setObjectName("Map");
    map_->setTitle("Radon Pre-Viewer");
    map_->setColorMap(rampColor);
    map_->setPointSize(3);
    map_->setMinimumSize(420, 320);
    Combo_X = columnPicker("Combo_X"), Combo_Y = columnPicker("Combo_Y");
    Edit_Zmin = namedControl<QDoubleSpinBox>("Edit_Zmin");
    Edit_zmax = namedControl<QDoubleSpinBox>("Edit_zmax");
    for (QDoubleSpinBox* edit : {Edit_Zmin, Edit_zmax}) edit->setSingleStep(0.1);
    Btn_Redraw = button("Redraw", "Btn_Redraw");
    Btn_Interpolate = button("Interpolate", "Btn_Interpolate");
    CB_PlotAll = checkBox("Plot all data", "CB_PlotAll", false);
    Edit_Pointsize = namedControl<QSpinBox>("Edit_Pointsize");
    auto* controls = new QFormLayout;
    controls->addRow("X-axis", Combo_X);
    controls->addRow("Y-axis", Combo_Y);
    controls->addRow("Z-min", Edit_Zmin);
    controls->addRow("Z-max", Edit_zmax);
    controls->addRow("Point size", Edit_Pointsize);
    controls->addRow(CB_PlotAll);
    controls->addRow(Btn_Redraw);
    controls->addRow(Btn_Interpolate);
    auto* panel = new QWidget;
    auto* layout = new QHBoxLayout(panel);
    layout->addWidget(map_, 1);
    layout->addLayout(controls);
    return panel;
}

bool TForm_ARF::setGSF(TGSF* gsf, int index, int count) {
    _working = false;
    const int rows = gsf ? gsf->rows() : 0;
    if (count < rows && confirmYesNo("Run radon corrections on selected range?")) {
        _index = index, _count = count;
    } else {
        _index = 0, _count = rows;
    }
    setWindowTitle(QString("Radon corrections using records %1 - %2").arg(_index).arg(_index + _count));
    _gsf = gsf;
    _metaData.clear();
    _hasProcessed = false;
    // Nothing of an earlier binding (perhaps another project) is drawn or interpolated.
    _radonConcs.clear(), _tempRadon.clear(), samples_.clear();
    ranThisBinding_ = false;
    pages_->setCurrentIndex(0);
    const TStringList headers = gsf ? gsf->getHeaders() : TStringList{};
    for (QComboBox* picker : {CB_Height, CB_Pressure, CB_Temp, CB_Cosmic, Combo_X, Combo_Y})
        fillColumnPicker(*picker, gsf);
    presetPicker(*CB_Height, headers, {"Height", "AGL"});
    presetPicker(*CB_Pressure, headers, {"Pres"});
    presetPicker(*CB_Temp, headers, {"Temp", "Tmp", "T"});
    presetPicker(*CB_Cosmic, headers, {"Cosmic"});
    presetPicker(*Combo_X, headers, {"lon", "X"});
    presetPicker(*Combo_Y, headers, {"lat", "Y"});
    for (QComboBox* picker : {Combo_X, Combo_Y})
        if (picker->findText(kRadonItem, Qt::MatchFixedString) < 0) picker->addItem(kRadonItem);
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    showDatabase();
    map_->clear();
    updateControls();
    updateButtons();
    return true;
}

void TForm_ARF::showDatabase() {
    Edit_NSS->setText(QString::fromStdString(nssSource_ ? nssSource_->getNSSInfo() : std::string(kNoNSSDatabase)));
    Edit_NSS->setStyleSheet(nssSource_ && nssSource_->getNSS() ? QString() : "background-color: yellow");
}

void TForm_ARF::movePage(int step) {
    if (_working) return;
    pages_->setCurrentIndex(std::clamp(pages_->currentIndex() + step, 0, pages_->count() - 1));
    updateButtons();
}

void TForm_ARF::updateButtons() {
    const int page = pages_->currentIndex();
    Btn_Previous->setEnabled(!_working && page > 0);
    Btn_Next->setEnabled(!_working && page < pages_->count() - 1);
    Btn_Close->setEnabled(!_working);
    const int method = RG_Method->checkedId();
    GroupBox_spectralRatio->setVisible(method == rmWindowedFSA || method == rmSpectralRatio);
    GroupBox_spectralRatio->setTitle(method == rmWindowedFSA ? "Window settings" : "Spectral Ratio settings");
    CB_SUbtractWindowBV->setVisible(method == rmSpectralRatio);
    CB_PlotAll->setVisible(_gsf && _count != _gsf->rows());
    Btn_Run->setEnabled(!_working && _gsf);
    Btn_Redraw->setEnabled(!_working && ranThisBinding_);
    Btn_Interpolate->setEnabled(!_working && ranThisBinding_ && !_tempRadon.empty());
    for (QAbstractButton* b : RG_Method->buttons()) b->setEnabled(!_working);
    Btn_Stop->setVisible(_working);
}

void TForm_ARF::updateControls() {
    const bool equiv = CB_EquivH->isChecked(), cosmic = RG_CosmicType->checkedId() == 0;
    const bool fixed = CB_UseFixedElev->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Pressure, CB_Temp, Edit_TCal, Edit_PCal}) showField(w, equiv);
    for (QWidget* w : std::initializer_list<QWidget*>{CB_Cosmic, CB_SubtractCarrierBG, Edit_CosmicTime})
        showField(w, cosmic);
    showField(Edit_ElevFixed, fixed);
    showField(CB_Height, !fixed);
    showField(Edit_ElevBase->parentWidget(), !fixed);
}

void TForm_ARF::getBaseline() {
    if (!_gsf || CB_Height->currentIndex() < 0) return;
    if (!confirmOkCancel("Use nonzero baseline (e.g. when using GPS height)?")) return;
    Edit_ElevBase->setValue(static_cast<int>(std::nearbyint(_gsf->getMin(CB_Height->currentIndex(), 0, -1))));
}

void TForm_ARF::viewBackgrounds() {
    if (!_gsf) return;
    if (!cosmicView_) cosmicView_ = std::make_unique<TForm_ViewSimpleSpectrum>(settings(), this);
    if (!carrierView_) carrierView_ = std::make_unique<TForm_ViewSimpleSpectrum>(settings(), this);
    cosmicView_->ViewEnergySpectrum(_gsf->getCosmicBG(1000), "Cosmic background (x 1000)", 1000);
    carrierView_->ViewEnergySpectrum(_gsf->getCarrierBG(), "Carrier background", 1000);
    cosmicView_->show();
    carrierView_->show();
}

TRadonSettings TForm_ARF::values() const {
    TRadonSettings s = controls_->values().run();
    s.includeCs = nssSource_ && nssSource_->IncludeCs();
    s.databaseInfo = nssSource_ ? nssSource_->getNSSInfo() : kNoNSSDatabase;
    return s;
}

// The work is the window's job; adopt runs on this thread when it completed. A failure is shown,
// a stop changes nothing; either way the wizard is usable again.
void TForm_ARF::startWork(std::function<void(const CancelToken&, ProgressSink&)> work, std::function<void()> adopt) {
    job_->start([work](ProgressSink& progress, const CancelToken& cancel) { work(cancel, progress); },
                [this, adopt](WindowJob::End end) {
                    if (end == WindowJob::End::Completed) adopt();
                    updateButtons();
                });
}

void TForm_ARF::runRadonProcessor() {
    if (_working || !_gsf) return;
    auto result = std::make_shared<TRadonResult>();
    TGSF* gsf = _gsf;
    // The run keeps its database when another one is chosen meanwhile.
    const std::shared_ptr<TNSS> nss = nssSource_ ? nssSource_->getNSS() : nullptr;
    const RadonEstimation run(values());
    const int index = _index, count = _count;
    // Settings that cannot run are refused here, before the job, with the reason.
    try {
        run.validate(*gsf, index, count, nss.get());
    } catch (const Error& e) {
        showInfo(e.what());
        return;
    }
    startWork([=](const CancelToken& token,
                  ProgressSink& progress) { *result = run.run(*gsf, index, count, nss.get(), progress, token); },
              [this, result] {
                  _radonConcs = std::move(result->radonConcs);
                  _radonSpec = result->radonSpec;
                  _tempRadon = std::move(result->positions);
                  samples_ = std::move(result->samples);
                  _metaData = std::move(result->metaData);
                  _hasProcessed = ranThisBinding_ = true;
                  const auto [low, high] = std::minmax_element(_radonConcs.begin(), _radonConcs.end());
                  Edit_Zmin->setValue(*low);
                  Edit_zmax->setValue(*high);
                  redraw();
              });
}

double TForm_ARF::coordinate(const QComboBox& picker, int row) const {
    const int column = picker.currentIndex();
    if (column == _gsf->cols()) return _radonConcs[static_cast<std::size_t>(row)];
    return column >= 0 ? _gsf->value(column, row) : std::nan("");
}

void TForm_ARF::redraw() {
    if (_working || !_gsf || _radonConcs.size() != static_cast<std::size_t>(_gsf->rows())) return;
    BusyCursor busy;
    const bool all = CB_PlotAll->isChecked() && CB_PlotAll->isVisible();
    const int first = all ? 0 : _index, last = all ? _gsf->rows() : _index + _count;
    std::vector<double> x, y;
    std::vector<float> z;
    std::vector<int> rows;
    for (int r = first; r < last; ++r) {
        x.push_back(coordinate(*Combo_X, r));
        y.push_back(coordinate(*Combo_Y, r));
        z.push_back(_radonConcs[static_cast<std::size_t>(r)]);
        rows.push_back(r);
    }
    map_->setAxisTitles(Combo_X->currentText(), Combo_Y->currentText());
    map_->setValueRange(Edit_Zmin->value(), Edit_zmax->value());
    map_->setPoints(std::move(x), std::move(y), std::move(z), std::move(rows));
}

void TForm_ARF::interpolate() {
    if (_working || !_gsf || !ranThisBinding_ || _tempRadon.empty()) return;
    const int radonItem = _gsf->cols();
    if (Combo_X->currentIndex() < 0 || Combo_Y->currentIndex() < 0 || Combo_X->currentIndex() == radonItem ||
        Combo_Y->currentIndex() == radonItem) {
        showInfo("Choose coordinate columns for X and Y");
        return;
    }
    std::vector<TPointXYZ> points;
    for (std::size_t i = 0; i < _tempRadon.size(); ++i) {
        const int row = static_cast<int>(std::nearbyint(_tempRadon[i]));
        points.push_back({coordinate(*Combo_X, row), coordinate(*Combo_Y, row), samples_[i]});
    }
    if (!interpolSettings_) {
        if (!ownInterpol_) ownInterpol_ = std::make_unique<TForm_InterpolSettings>(settings(), this);
        interpolSettings_ = ownInterpol_.get();
    }
    interpolSettings_->setMinDis(suggestedMinDistance(points, 0.2, 0.5));
    if (interpolSettings_->showModal() != mrOk) return;
    const TIdwParameters parameters{interpolSettings_->getPower(), 0, 0, interpolSettings_->getMinDis(),
                                    interpolSettings_->getBlend()};
    const int first = static_cast<int>(std::nearbyint(_tempRadon.front()));
    const int last = static_cast<int>(std::nearbyint(_tempRadon.back()));
    auto xs = std::make_shared<std::vector<double>>(), ys = std::make_shared<std::vector<double>>();
    for (int r = first; r <= last; ++r) xs->push_back(coordinate(*Combo_X, r)), ys->push_back(coordinate(*Combo_Y, r));
    auto estimates = std::make_shared<std::vector<double>>(xs->size());
    auto found = std::make_shared<std::vector<std::uint8_t>>(xs->size());
    startWork(
        [=](const CancelToken& token, ProgressSink& progress) {
            idwInterpolate(points, *xs, *ys, parameters, *estimates, *found, progress, token);
        },
        [=, this] {
            for (std::size_t i = 0; i < estimates->size(); ++i)
                _radonConcs[static_cast<std::size_t>(first) + i] =
                    (*found)[i] ? static_cast<float>((*estimates)[i]) : 0.0f;
            redraw();
        });
}

void TForm_ARF::closeAndStore() {
    if (_working) return;
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
    if (_hasProcessed && _gsf) {
        const int column = _gsf->IndexOfHeader("Radon");
        const bool yes = confirmYesNo(column < 0 ? "Store Radon results in your project?"
                                                 : "This will overwrite the current radon data in\r\nthe records "
                                                   "selected for processing. Are you sure?");
        if (yes) {
            const int target = column < 0 ? _gsf->addCol("Radon") : column;
            for (int r = 0; r < _gsf->rows(); ++r) {
                const float v = _radonConcs[static_cast<std::size_t>(r)];
                _gsf->setValue(target, r, column < 0 ? v : std::max(-1.0f, v));
            }
        } else {
            _hasProcessed = false;
        }
    }
    setModalResult(_hasProcessed ? mrOk : mrCancel);
}

void TForm_ARF::reject() {
    if (_working) return;
    TBaseForm::reject();
}

void TForm_ARF::closeEvent(QCloseEvent* event) {
    if (_working) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

void TForm_ARF::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_ARF::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

}  // namespace velkor
