/*
 * Models the summed spectrum of the bound records as carrier and cosmic parts and refits whenever
 * a setting, the cosmic source or the database changes. Binding copies the sum into sum_, loads
 * the settings and fits once directly; later changes go through requestFit, whose timer calls
 * fitNow on the window's own thread. fitNow gets the standard spectra from the picker, passes them
 * with the control values to fitCosmicModel, and showFit keeps both spectra for storing. Failures
 * are shown as messages, with repeats of the same text held back.
 */
#include "processing/ui/cosmic_bg_model.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/error.h"
#include "base/ini_file.h"
#include "base/number_text.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_simple_spectrum.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kMethodText =
    "In airborne surveys the spectra hold two backgrounds that must be corrected: the carrier "
    "background and the cosmic background.\n\n"
    "The carrier background comes from the radioactivity of the carrier (aircraft, vehicle) and its "
    "crew. It is constant and can be found from data acquired in a low-background environment, such "
    "as over fresh water or high in the sky.\n\n"
    "The cosmic background depends on the latitude, increases exponentially with height and keeps "
    "its shape.\n\n"
    "This version models the summed spectrum of the selected records: a cosmic continuum falling "
    "off as a power of 1/E, scaled to the counts above 2890 keV, and the K, U and Th spectra of the "
    "carrier with the spectrum of cosmic-ray induced lines, fitted non-negatively. The carrier "
    "background is the K, U and Th part, the cosmic background the cosmic lines plus the continuum "
    "per unit of cosmic count rate.";

// The row order is tied to showFit, which writes rows 0 to 3 from the fitted concentrations,
// blanks row 4 and puts chi2 in row 5.
const char* const kConcRows[] = {"K(carrier)",    "U(Carrier)",       "Th(Carrier)",
                                 "Cosmic Nuclei", "Cosmic Continuum", "Chi2"};

// Both indices are 1 but belong to different tab widgets: this one to the outer pages_, the next
// to the viewers' PC_Forms.
constexpr int kEstimatorPage = 1;
constexpr int kCosmicPage = 1;

}  // namespace

TForm_CosmicBGmodel::TForm_CosmicBGmodel(TSettings& settings, QWidget* parent)
    : TCosmicBGForm(settings, "Form_CosmicBGmodel", "Cosmic and platform background estimator - V2.0", kMethodText,
                    parent) {
    setHelpKeyword(*this, "COsmic spectrum modelling");
    sourceGroup_->setTitle("Settings");
    Edit_power = namedControl<QDoubleSpinBox>("Edit_power");
    Edit_power->setSingleStep(0.05);
    Edit_A1 = namedControl<QDoubleSpinBox>("Edit_A1");
    Edit_A1->setSingleStep(0.01);
    Edit_BGscaler = namedControl<QDoubleSpinBox>("Edit_BGscaler");
    Edit_BGscaler->setSingleStep(0.01);
    // The unchecked cast relies on the base constructor giving sourceGroup_ a QFormLayout; another
    // layout there would still compile and break here.
    auto* form = static_cast<QFormLayout*>(sourceGroup_->layout());
    form->addRow("Power(1/E)", Edit_power);
    form->addRow("A1 adjuster", Edit_A1);
    form->addRow("1/E scaler", Edit_BGscaler);

    auto* concGroup = new QGroupBox("Carrier background concentrations");
    Grid_Concs = new QTableWidget(static_cast<int>(std::size(kConcRows)), 2);
    Grid_Concs->setObjectName("Grid_Concs");
    Grid_Concs->setHorizontalHeaderLabels({"Nuclide", "Conc"});
    Grid_Concs->verticalHeader()->hide();
    Grid_Concs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < Grid_Concs->rowCount(); ++r) {
        Grid_Concs->setItem(r, 0, new QTableWidgetItem(kConcRows[r]));
        // The value cells are created empty because showFit calls setText on them, and
        // QTableWidget::item gives null for a cell never set.
        Grid_Concs->setItem(r, 1, new QTableWidgetItem(""));
    }
    Grid_Concs->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(concGroup))->addWidget(Grid_Concs);
    estimator_->addWidget(concGroup, 1);

    auto* nssGroup = new QGroupBox;
    FileEdit_NSS = new QLineEdit;
    FileEdit_NSS->setObjectName("FileEdit_NSS");
    FileEdit_NSS->setReadOnly(true);
    FileEdit_NSS->setPlaceholderText("<select Elevation Corrections Database>");
    auto* selectNSS = new QPushButton("Select NSS file");
    selectNSS->setObjectName("Btn_SelectNSS");
    auto* nssLayout = new QVBoxLayout(nssGroup);
    nssLayout->addWidget(FileEdit_NSS);
    nssLayout->addWidget(selectNSS);
    estimator_->addWidget(nssGroup);
    controls_.emplace(*this, cosmicModelSettingTable());

    // A single-shot timer of zero length gathers requests: each start replaces the pending one, so
    // three control changes made in one event handler lead to one fit, run when control returns to
    // the event loop.
    fitTimer_.setSingleShot(true);
    fitTimer_.setInterval(0);
    connect(&fitTimer_, &QTimer::timeout, this, [this] { fitNow(); });
    connect(selectNSS, &QPushButton::clicked, this, [this] { selectDatabase(); });
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == kEstimatorPage) requestFit();
    });
    connect(CB_CosmicColumn, &QComboBox::currentIndexChanged, this, [this] { requestFit(); });
    // The cosmic source sets the count rate the cosmic background is given per unit of.
    connect(CB_CosmicInSpectrum, &QCheckBox::clicked, this, [this] { requestFit(); });
    for (QDoubleSpinBox* edit : {Edit_power, Edit_A1, Edit_BGscaler})
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this] { requestFit(); });
}

TForm_CosmicBGmodel::~TForm_CosmicBGmodel() = default;

void TForm_CosmicBGmodel::setDatabasePicker(ISelectNSSDB* picker) {
    picker_ = picker;
    // The cached database came from the earlier picker, so it is dropped and fetched again at the
    // next fit.
    nss_.reset();
}

void TForm_CosmicBGmodel::setGSF_and_Range(const TGSF* gsf, int rwTop, int rwBottom) {
    _ready = false;
    reported_.clear();
    // binding_ makes requestFit do nothing and the blockers silence the controls themselves, so
    // that loading values cannot start a fit on a half-bound window. The blockers go at the end of
    // the inner scope, before the one direct fit.
    binding_ = true;
    {
        const QSignalBlocker blocks[] = {QSignalBlocker(CB_CosmicColumn), QSignalBlocker(CB_CosmicInSpectrum),
                                         QSignalBlocker(Edit_power),      QSignalBlocker(Edit_A1),
                                         QSignalBlocker(Edit_BGscaler),   QSignalBlocker(pages_)};
        bindRange(gsf, rwTop, rwBottom);
        settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
        // Cleared before the range is checked: for an empty or outlying range no sum from the
        // previous binding is left, and fitNow returns at once.
        sum_.reset();
        if (gsf && rwBottom > rwTop && rwTop >= 0 && rwBottom <= gsf->getSpectra().count()) {
            sum_ = gsf->getSpectra().copySpectrum(rwTop, rwBottom - rwTop);
            TCosmicModelWindowSettings s = values();
            // A1 and c1 come from the summed spectrum and the project's resolution. They must be
            // set after loadIni, as they replace the saved values, while the other settings stay
            // as loaded.
            s.a1 = sum_->A1;
            s.c1 = gsf->gammaTools().getResolution().c1;
            controls_->show(s);
            if (step_.isOpen()) {
                _spectrumViewer->fitDrivers().setProject(&step_.project());
                _spectrumViewer->SetGSF(&step_.project());
                _spectrumViewer->fitDrivers().averageAndFit(rwTop, rwBottom - rwTop, true, true, fmDefault);
            }
        }
        pages_->setCurrentIndex(0);
        updateCosmicColumn();
    }
    binding_ = false;
    // A request still pending from before the binding would only repeat the fit made on the next
    // line.
    fitTimer_.stop();
    fitNow();
}

void TForm_CosmicBGmodel::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_CosmicBGmodel::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }

TCosmicModelWindowSettings TForm_CosmicBGmodel::values() const { return controls_->values(); }

void TForm_CosmicBGmodel::FormClose() {
    // Stops a pending request from running a fit after the window has closed.
    fitTimer_.stop();
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

void TForm_CosmicBGmodel::requestFit() {
    if (!binding_) fitTimer_.start();
}

// Fetches the unbroadened spectra on first use and keeps them until the picker or its choice
// changes. Returns null without a picker or a loaded database; otherwise the pointer is borrowed
// from nss_ and lasts only until that is reset.
TNSS* TForm_CosmicBGmodel::database() {
    if (!nss_ && picker_ && picker_->getNSS()) nss_ = picker_->getNSSunbroadened();
    return nss_.get();
}

void TForm_CosmicBGmodel::selectDatabase() {
    if (picker_) {
        picker_->showModal();
        FileEdit_NSS->setText(QString::fromStdString(picker_->getNSSInfo()));
    }
    nss_.reset();
    // Forgetting the last message lets the same failure be reported again after the user has made
    // a new choice.
    reported_.clear();
    requestFit();
}

void TForm_CosmicBGmodel::fitNow() {
    // fitting_ keeps one fit from starting inside another, for example if a message shown by
    // reportFailure let the timer fire. The other tests skip a window with no project, step or
    // valid range.
    if (fitting_ || !_gsf || !step_.isOpen() || !sum_) return;
    fitting_ = true;
    PC_Forms->setCurrentIndex(kCosmicPage);
    try {
        TNSS* nss = database();
        if (!nss) {
            reportFailure(kNoDatabase);
        } else {
            // picker_ needs no test here: a database can come only from a picker, and setting
            // another picker drops it.
            FileEdit_NSS->setText(QString::fromStdString(picker_->getNSSName()));
            const TCosmicModelWindowSettings v = values();
            TCosmicModelParams params = v;
            // The cosmic count is not a setting; it is worked out for every fit from the bound
            // records and the chosen source, the last channel or a column.
            params.cosmicCount =
                cosmicCountOfRange(*_gsf, *sum_, _top, _bottom, v.source.cosmicInSpectrum, v.source.cosmicColumn);
            showFit(fitCosmicModel(*sum_, static_cast<float>(v.a1), step_.project().gammaTools(), *nss, params));
        }
    } catch (const Error& e) {
        reportFailure(e.what());
    }
    fitting_ = false;
}

void TForm_CosmicBGmodel::reportFailure(const std::string& text) {
    if (text == reported_) return;
    // Recorded before the message is shown, so a repeated request that fails alike stays silent; a
    // successful fit, a new binding or a new database choice clears it.
    reported_ = text;
    showInfo(text);
}

void TForm_CosmicBGmodel::showFit(const TCosmicModelFit& fit) {
    ++fits_;
    reported_.clear();
    _cosmicSpectrum = fit.cosmic;
    _carrierSpectrum = fit.carrier;
    const float values[] = {fit.cK, fit.cU, fit.cTh, fit.cC};
    for (int r = 0; r < 4; ++r) Grid_Concs->item(r, 1)->setText(QString::fromStdString(floatToStrF(values[r], 4)));
    Grid_Concs->item(4, 1)->setText("");
    Grid_Concs->item(5, 1)->setText(QString::fromStdString(floatToStrF(fit.chi2, 4)));
    _cosmicViewer->ViewEnergySpectrum(fit.summed, "Summed spectrum", 1000);
    _cosmicViewer->autoScaleYaxis(10000);
    // Plots added for the previous fit would otherwise stay beside the new ones.
    _cosmicViewer->clearAddedPlots();
    _cosmicViewer->AddPlot(fit.fitted, Qt::black, "Fit result");
    _cosmicViewer->AddPlot(fit.carrier, Qt::darkGreen, "Carrier BG");
    TEnergySpectrum cosmicCounts{};
    // fit.cosmic is per unit of cosmic count rate, so it is multiplied by the rate to compare with
    // the summed counts: 0.5 at a rate of 40 is drawn as 20. Element 0 is left at zero.
    for (int i = 1; i < kEnergyChannels; ++i) cosmicCounts[i] = static_cast<float>(fit.cosmic[i] * fit.rate);
    _cosmicViewer->AddPlot(cosmicCounts, Qt::red, "Cosmic BG");
    _ready = true;
}

void TForm_CosmicBGmodel::storeBackgrounds() {
    if (!edits_) return;
    // Just the two spectra are kept between fits, so a fresh fit record is filled with them and
    // its other fields keep their initial values.
    TCosmicModelFit fit;
    fit.cosmic = _cosmicSpectrum;
    fit.carrier = _carrierSpectrum;
    storeCosmicModel(*edits_, fit);
}

}  // namespace velkor
