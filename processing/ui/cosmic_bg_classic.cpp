/*
 * Runs the classic cosmic and carrier estimate as a window job and shows, smooths and stores its
 * spectra. Binding opens the project's step and fits the summed range; determine then hands the
 * settings and range to the worker, and finished takes the result back, fits the carrier spectrum
 * and fills the viewers. The project's fit results are shared state: the concentration grid reads
 * them, and the stored carrier background is rebuilt from them. While the job runs, refresh,
 * smoothing and closing are held off, because the work uses the project through step_.
 */
#include "processing/ui/cosmic_bg_classic.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_simple_spectrum.h"
#include "forms/settings.h"

namespace velkor {

namespace {

const char* kMethodText =
    "Airborne data should be corrected for the cosmic and the carrier background.\n\n"
    "The carrier background comes from the carrier (aircraft, vehicle) and its crew. It is constant "
    "and can be found from data acquired over a low-background environment, such as fresh water or "
    "high in the sky.\n\n"
    "The cosmic background depends on the latitude, grows exponentially with height and has a "
    "constant shape.\n\n"
    "This wizard sums every ten consecutive records of the selection and fits, for each energy "
    "element, a constant term (the carrier background) and a term proportional to the cosmic count "
    "(the cosmic background) over the whole data set, which should span a range of elevations.";

// These are tab positions in PC_Forms and follow the order of the addTab calls: Summed 0, Cosmic
// 1, then Carrier 2 from this window's constructor.
constexpr int kCosmicPage = 1;
constexpr int kCarrierPage = 2;
constexpr int kSmoothWidth = 5;

}  // namespace

TForm_CosmicBG::TForm_CosmicBG(TSettings& settings, QWidget* parent)
    : TCosmicBGForm(settings, "Form_CosmicBG", "Cosmic and platform background estimator", kMethodText, parent) {
    setHelpKeyword(*this, "Classic cosmic background");
    sourceGroup_->setTitle("Cosmic data");
    auto* determineButton = new QPushButton("Determine cosmic and\ncarrier spectra");
    determineButton->setObjectName("Btn_Determine");
    auto* smoothButton = new QPushButton("Smoothen");
    smoothButton->setObjectName("Btn_Smoothen");
    auto* source = sourceGroup_->layout();
    source->addWidget(determineButton);
    source->addWidget(smoothButton);

    concGroup_ = new QGroupBox("Carrier background concentrations");
    Grid_Concs = new QTableWidget(0, 2);
    Grid_Concs->setObjectName("Grid_Concs");
    Grid_Concs->verticalHeader()->hide();
    Grid_Concs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Concs->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(concGroup_))->addWidget(Grid_Concs);
    estimator_->addWidget(concGroup_, 1);
    progress_ = new QProgressBar;
    progress_->setObjectName("ProgressBar1");
    stop_ = new QPushButton("Stop");
    stop_->setObjectName("Btn_Stop");
    estimator_->addWidget(progress_);
    estimator_->addWidget(stop_);
    estimator_->addStretch(0);

    PC_Forms->addTab(new QWidget, "Carrier");
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    job_->setStopButton(stop_);
    // The project is read by the run alone until it ends.
    job_->lockWhileRunning({PC_Forms, sourceGroup_});
    controls_.emplace(*this, cosmicClassicSettingTable());

    connect(determineButton, &QPushButton::clicked, this, [this] { determine(); });
    connect(smoothButton, &QPushButton::clicked, this, [this] { smoothen(); });
    connect(CB_CosmicInSpectrum, &QCheckBox::clicked, this, [this] { refresh(); });
    connect(CB_CosmicColumn, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(PC_Forms, &QTabWidget::currentChanged, this, [this] { refresh(); });
}

// This body runs before the base destructor, so the job is deleted before releaseProject ends the
// step whose address the work holds.
TForm_CosmicBG::~TForm_CosmicBG() { delete job_; }

void TForm_CosmicBG::makeMoreViewers() { _carrierViewer = dockSimpleView(kCarrierPage); }

bool TForm_CosmicBG::busy() const { return job_->isRunning(); }

void TForm_CosmicBG::setGSF_and_Range(const TGSF* gsf, int rwTop, int rwBottom) {
    // Refilling the picker and loading the settings both change its index, and each change would
    // call refresh on a half-bound window. The blocker lasts to the end of the method, which calls
    // refresh once itself.
    const QSignalBlocker blockColumn(CB_CosmicColumn);
    bindRange(gsf, rwTop, rwBottom);
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    // The range is half open, so top 10 and bottom 20 take ten records, 10 to 19, and bottom may
    // equal the record count. An empty or outlying range is bound but not fitted. An open step
    // also means gsf is not null, as bindRange opens one only for a project.
    if (step_.isOpen() && rwBottom > rwTop && rwTop >= 0 && rwBottom <= gsf->getSpectra().count()) {
        _spectrumViewer->fitDrivers().setProject(&step_.project());
        _spectrumViewer->SetGSF(&step_.project());
        _spectrumViewer->fitDrivers().averageAndFit(rwTop, rwBottom - rwTop, true, true, fmNNLS);
    }
    pages_->setCurrentIndex(0);
    refresh();
}

void TForm_CosmicBG::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }
void TForm_CosmicBG::saveIni(TIniFile& ini) { controls_->save(ini, kSection); }
TCosmicCarrierClassicSettings TForm_CosmicBG::values() const { return controls_->values(); }

void TForm_CosmicBG::FormClose() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

// Brings the column picker, the concentration group and the grid in line with the current tab and
// fit results. It returns at once during a run, when the project belongs to the worker.
void TForm_CosmicBG::refresh() {
    if (busy()) return;
    updateCosmicColumn();
    concGroup_->setVisible(PC_Forms->currentIndex() == kCarrierPage);
    fillConcentrations();
}

// The fit results' concentrations in the unit the settings ask for.
void TForm_CosmicBG::fillConcentrations() {
    if (!_gsf || !step_.isOpen()) return;
    const TGammaTools& tools = _gsf->gammaTools();
    const TFitresults& results = step_.project().getFitresults();
    const bool ppm = settings().asPPM();
    Grid_Concs->setHorizontalHeaderLabels({"Nuclide", QString::fromStdString("Conc " + settings().getUnitsAsString())});
    Grid_Concs->setRowCount(tools.getNoOfSS());
    for (int i = 0; i < tools.getNoOfSS(); ++i) {
        // The fit results may hold fewer values than there are nuclides, for instance before a
        // fit; with 3 values for 4 nuclides, the fourth row shows zero instead of reading past the
        // end.
        double conc = i < static_cast<int>(results.Conc.size()) ? results.Conc[static_cast<std::size_t>(i)] : 0.0;
        // The factor differs per nuclide and also depends on whether the settings ask for oxides,
        // so it is fetched for each row.
        if (ppm) conc *= _gsf->indexedBq2PPM(i, settings().asOxides());
        Grid_Concs->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(tools.getNuclideName(i))));
        Grid_Concs->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(floatToStrF(conc, ppm ? 4 : 2))));
    }
}

void TForm_CosmicBG::determine() {
    if (busy()) {
        showInfo("Busy calculating");
        return;
    }
    if (!_gsf || !step_.isOpen()) return;
    // The settings are read from the controls here, on the window's thread, because widgets must
    // not be touched from a worker.
    const TCosmicCarrierClassicSettings s = values();
    PC_Forms->setCurrentIndex(kCosmicPage);
    const int top = _top, bottom = _bottom;
    job_->startWithResult(
        [=, step = &step_](ProgressSink& progress, const CancelToken& cancel) {
            return CosmicCarrierClassic(s).estimate(step->project(), top, bottom, progress, cancel);
        },
        [this](const TCosmicCarrierEstimate& estimate) { finished(estimate); });
}

void TForm_CosmicBG::finished(const TCosmicCarrierEstimate& estimate) {
    _cosmicSpectrum = estimate.cosmic;
    _carrierSpectrum = estimate.carrier;
    // The viewer gets the fitted carrier spectrum, while _carrierSpectrum keeps the estimate as it
    // came from the run.
    const TEnergySpectrum fitted = CosmicCarrierClassic::fitCarrier(step_.project(), _carrierSpectrum);
    refresh();
    _cosmicViewer->ViewEnergySpectrum(_cosmicSpectrum, "Cosmic spectrum", 1000);
    _cosmicViewer->autoScaleYaxis(1000);
    _carrierViewer->ViewEnergySpectrum(fitted, "Carrier spectrum", 1000);
    showInfo(kFinished);
    PC_Forms->setCurrentIndex(kCarrierPage);
    // Called outright because currentChanged is emitted only when the tab really changes.
    refresh();
}

// Works on its own last result, so each press smooths further and the unsmoothed spectrum comes
// back only with a new run. The smoothed spectrum is also the one that gets stored. The viewer is
// null until the first binding.
void TForm_CosmicBG::smoothen() {
    if (busy() || !_cosmicViewer) return;
    _cosmicSpectrum = smoothCountElements(_cosmicSpectrum, kSmoothWidth);
    _cosmicViewer->ViewEnergySpectrum(_cosmicSpectrum, "Cosmic Spectrum", 1000);
}

void TForm_CosmicBG::storeBackgrounds() {
    if (!edits_ || !step_.isOpen()) return;
    edits_->setCosmicBG(_cosmicSpectrum);
    // The carrier background is computed from the fit results the project holds at this moment,
    // not from _carrierSpectrum, so a later fit in the same project changes what is stored.
    edits_->setCarrierBG(_gsf->gammaTools().getFittedSpectrum(step_.project().getFitresults()));
    edits_->log(0, kStoredLog);
}

// Escape reaches a dialog through reject and the title bar's close button through closeEvent, so
// both have to refuse while the job runs.
void TForm_CosmicBG::reject() {
    if (!busy()) TCosmicBGForm::reject();
}

void TForm_CosmicBG::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    TCosmicBGForm::closeEvent(event);
}

}  // namespace velkor
