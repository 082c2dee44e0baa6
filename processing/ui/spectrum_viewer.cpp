/*
 * Shows a measured spectrum with its fit, background and nuclide parts, and lets the user adjust
 * stabilization and analysis window while watching the result. SetGSF fills the controls from a
 * project and SetActiveSpectrum chooses the records; the fitter answers with a SpectrumPlot, which
 * draw turns into chart series, grid values and the y-axis. A changed control goes into the active
 * spectrum or, through the project's edits, into the calibration, and processSpectrum then fits
 * again. While _initializing is set the handlers ignore changes, so code that fills controls must
 * set it first and clear it afterwards.
 */
#include "processing/ui/spectrum_viewer.h"

#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBox>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/ini_file.h"
#include "base/number_text.h"
#include "base/ui_services.h"
#include "core/project/project_edits.h"
#include "platform/chart_helpers.h"
#include "processing/spectral_properties.h"
#include "processing/spectrum_display.h"
#include "processing/ui/view_log.h"
#include "forms/settings.h"

namespace velkor {

namespace {

// Runs a control's handler; a failure of the fit or the stabilisation reaches the error box and
// the window stays as it was.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ui().showError(e.what());
    }
}

// With keyboard tracking off, valueChanged comes when an entry is finished and not at each digit:
// typing 1.05 causes one new fit, not one for 1 on the way. With typed false the text is read-only
// and the value moves by the arrows alone, which keeps it on the grid of its step.
template <class Spin>
Spin* spin(const char* name, double min, double max, double step, bool typed = true) {
    auto* s = new Spin;
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setKeyboardTracking(false);
    if (!typed)
        if (auto* edit = s->template findChild<QLineEdit*>()) edit->setReadOnly(true);
    return s;
}

QComboBox* combo(const char* name, const QStringList& items) {
    auto* c = namedControl<QComboBox>(name);
    c->addItems(items);
    return c;
}

QGroupBox* section(const QString& title, QLayout* content) {
    auto* box = new QGroupBox(title);
    box->setLayout(content);
    return box;
}

// The legend has markers only for series already in the chart, so this must follow the adding of
// the series.
void hideFromLegend(QChart& chart, QAbstractSeries* series) {
    for (QLegendMarker* m : chart.legend()->markers(series)) m->setVisible(false);
}

// x = 10 e keV for elements first .. last.
QList<QPointF> curve(const std::array<double, kEnergyChannels>& y, int first, int last) {
    // Both ends are clamped to the array, and first beyond last gives an empty list, which clears
    // a series. Element 150 lands at 1500 keV.
    QList<QPointF> points;
    for (int e = std::max(0, first); e <= std::min(last, kEnergyChannels - 1); ++e) points.append({10.0 * e, y[e]});
    return points;
}

const QColor kPurple(128, 0, 128);

}  // namespace

TForm_SpectrumViewer::TForm_SpectrumViewer(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_SpectrumViewer", parent) {
    setWindowTitle("Spectrum");
    resize(1100, 640);
    // The panels and the chart come first because the splitter takes their widgets. The signals
    // are connected after the controls have their first values, so building the window starts no
    // fit and writes no settings.
    buildPanels();
    buildChart();
    auto* splitter = new QSplitter;
    splitter->addWidget(AdvNavBar1);
    auto* chartSide = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(subtitle_);
    chartLayout->addWidget(view_);
    splitter->addWidget(chartSide);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({280, 820});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);
    controls_.emplace(*this, spectrumViewerSettingTable());
    connectControls();
    // This is how the fitter's results reach the screen: handlers ask it to fit and do not call
    // draw themselves.
    fitter_.setPlotHandler([this](const SpectrumPlot& plot) { draw(plot); });
    const bool developer = settings.isDeveloperWorkstation();
    CB_LogFitresults->setVisible(developer);
    logSectionLabel_->setText(developer ? "LOG" : "");
    estimateStabAction_->setVisible(developer);
}

TForm_SpectrumViewer::~TForm_SpectrumViewer() {
    // An exception that left a destructor would end the program, so failures in writing the log or
    // the settings are swallowed.
    try {
        fitter_.setProject(nullptr);  // the fit log of the bound project reaches its file
        writeSection();
    } catch (...) {
        // Nothing can be shown while the window goes.
    }
}

void TForm_SpectrumViewer::buildPanels() {
    AdvNavBar1 = new QToolBox;
    AdvNavBar1->setObjectName("AdvNavBar1");
    AdvNavBar1->setMinimumWidth(250);

    Panel_Fit = new QWidget;
    Panel_Fit->setObjectName("Panel_Fit");
    // One row to begin with; SetGSF sizes the grid to the project's fit results.
    Grid1 = new QTableWidget(1, 2);
    Grid1->setObjectName("Grid1");
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(true);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    (new QVBoxLayout(Panel_Fit))->addWidget(Grid1);
    AdvNavBar1->addItem(Panel_Fit, "Concs (ppm O)");

    Panel_Settings = new QWidget;
    Panel_Settings->setObjectName("Panel_Settings");
    CB_IncludeBG = namedControl<QCheckBox>("CB_IncludeBG");
    CB_IncludeBG->setText("Show");
    CB_YmaxScale = combo("CB_YmaxScale", {"Auto", "10", "100", "1,000", "10,000", "100,000", "1,000,000", ""});
    CB_ScalingFactor = combo("CB_ScalingFactor", {"100", "1,000", "10,000", "100,000"});
    CB_LogFitresults = new QCheckBox("Log fit results");
    CB_LogFitresults->setObjectName("CB_LogFitresults");
    Edit_ExpectedResolution = spin<QSpinBox>("Edit_ExpectedResolution", 3, 50, 1);
    Edit_ExpectedResolution->setValue(7);
    auto* settingsLayout = new QVBoxLayout(Panel_Settings);
    auto one = [](QWidget* w) {
        auto* l = new QVBoxLayout;
        l->addWidget(w);
        return l;
    };
    settingsLayout->addWidget(section("Background", one(CB_IncludeBG)));
    settingsLayout->addWidget(section("Y-axis maximum", one(CB_YmaxScale)));
    settingsLayout->addWidget(section("Y-axis range", one(CB_ScalingFactor)));
    logSectionLabel_ = new QLabel;
    auto* logBox = new QVBoxLayout;
    logBox->addWidget(logSectionLabel_);
    logBox->addWidget(CB_LogFitresults);
    settingsLayout->addLayout(logBox);
    auto* resolution = new QFormLayout;
    resolution->addRow("Expected Reolution (%)", Edit_ExpectedResolution);
    settingsLayout->addWidget(section("", resolution));
    settingsLayout->addStretch();
    AdvNavBar1->addItem(Panel_Settings, "Settings");

    Panel_Stab = new QWidget;
    Panel_Stab->setObjectName("Panel_Stab");
    setTag(*Panel_Stab, -1);
    // The box holds a1 to this range and to four decimals, and Btn_ApplyA1 stores the number in
    // the box, not a finer one from the fitter.
    Edit_A1 = spin<QDoubleSpinBox>("Edit_A1", 0.3, 3.0, 0.01);
    Edit_A1->setDecimals(4);
    Btn_ApplyA1 = new QPushButton("Store in spectra");
    Btn_ApplyA1->setObjectName("Btn_ApplyA1");
    Edit_A0 = spin<QDoubleSpinBox>("Edit_A0", -20.0, 20.0, 0.1);
    Edit_A0->setDecimals(1);
    Edit_A2 = spin<QDoubleSpinBox>("Edit_A2", -1.0, 1.0, 0.00001);
    Edit_A2->setDecimals(5);
    // Not typed, because the calibration counts in elements of 10 keV: the arrows give 30 or 40,
    // whereas a typed 35 would be cut to element 3.
    Edit_LLD = spin<QSpinBox>("Edit_LLD", 10, 1490, 10, false);
    Edit_LLD->setValue(30);
    // Starts above the highest LLD of 1490, so the window cannot become empty or reversed.
    Edit_ULD = spin<QSpinBox>("Edit_ULD", 1500, 3000, 10, false);
    Edit_ULD->setValue(1500);
    Edit_Chi = spin<QDoubleSpinBox>("Edit_Chi", 0, 1e9, 0.01);
    Edit_Chi->setDecimals(2);
    // Output only: draw writes the rms of the latest fit here.
    Edit_Chi->setEnabled(false);
    auto* a1 = new QFormLayout;
    a1->addRow("a1", Edit_A1);
    a1->addRow(Btn_ApplyA1);
    auto* mca = new QFormLayout;
    mca->addRow("a0", Edit_A0);
    mca->addRow("Alinearity (a2)", Edit_A2);
    auto* window = new QFormLayout;
    window->addRow("LLD (keV)", Edit_LLD);
    window->addRow("ULD (keV)", Edit_ULD);
    window->addRow("Chi (rms)", Edit_Chi);
    auto* stabLayout = new QVBoxLayout(Panel_Stab);
    stabLayout->addWidget(section("Stabilization  (a1)", a1));
    stabLayout->addWidget(section("MCA offset and alinearity", mca));
    stabLayout->addWidget(section("Analysis window", window));
    stabLayout->addStretch();
    AdvNavBar1->addItem(Panel_Stab, "Stabilization");
    AdvNavBar1->setCurrentWidget(Panel_Fit);
}

void TForm_SpectrumViewer::buildChart() {
    view_ = new ChartView;
    view_->setObjectName("Chart1");
    QChart& c = *view_->chart();
    c.setTitle(" ");
    // The fit takes three areas, one inside the analysis window and one on either side. A single
    // outside area would be drawn straight across the window between its two parts.
    Series_Fit = addAreaSeries(c, "Fit", QColor(Qt::yellow));
    fitOutsideLow_ = addAreaSeries(c, "Fit (outside window)", QColor(Qt::green));
    fitOutsideHigh_ = addAreaSeries(c, "Fit (outside window)", QColor(Qt::green));
    Series_BG = addAreaSeries(c, "Background", kPurple);
    Series_Stab = addPointSeries(c, "Data", 4.0, QColor(Qt::black));
    dataOutside_ = addPointSeries(c, "Data (outside window)", 4.0, QColor(Qt::darkGreen));
    // The outside parts get no legend entry of their own, so that fit and data appear once each.
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(fitOutsideLow_), static_cast<QAbstractSeries*>(fitOutsideHigh_),
          static_cast<QAbstractSeries*>(dataOutside_)})
        hideFromLegend(c, s);
    // These three series stay for the life of the window. SetGSF adds and removes the ones from
    // the fourth on.
    addNuclideSeries(0, "K");
    addNuclideSeries(1, "U");
    addNuclideSeries(2, "Th");
    setValueAxis(c, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000)->setLabelFormat("%d");
    // A logarithmic axis cannot reach zero, hence the small positive minimum until applyYScaling
    // sets a range from the data.
    setLogAxis(c, Qt::AlignLeft, "Counts", 0.01, 1e4);
    enableLegendToggles(c);
    subtitle_ = new QLabel("Selection contains tagged spectra");
    subtitle_->setObjectName("Label_Subtitle");
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setStyleSheet("color: red; font-weight: bold");
    subtitle_->hide();

    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    menu->addAction("Toggle log/linear y-axis", this, [this] { toggleLogAxis(); });
    menu->addAction("Copy to clipboard", this, [this] { view_->copyToClipboard(); });
    menu->addAction("Calculate peak resolution", this,
                    [this] { guarded([this] { Calculatepeakresolution1Click(); }); });
    estimateStabAction_ =
        menu->addAction("Estimate stab function", this, [this] { guarded([this] { Estimatestabfiunction1Click(); }); });
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(view_->mapToGlobal(at)); });
    // A graphics view gets its mouse events at the viewport, so the filter for the resolution
    // click sits there and not on the view.
    view_->viewport()->installEventFilter(this);
}

// Appends to the list whatever the index, so calls must come in rising order for series k to
// belong to nuclide k. The index picks just the colour: 4 gives red 100, and 11 gives 275, which
// the mask brings down to 19.
void TForm_SpectrumViewer::addNuclideSeries(int index, const std::string& name) {
    static const QColor first[] = {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)};
    // Further nuclides: purple for the fourth, then the colour value index x 25 (its red part).
    const QColor color = index < 3 ? first[index] : index == 3 ? kPurple : QColor((index * 25) & 0xFF, 0, 0);
    nuclideSeries_.push_back(addLineSeries(*view_->chart(), QString::fromStdString(name), color, 2.0));
}

void TForm_SpectrumViewer::connectControls() {
    connect(Edit_A1, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // Besides program changes, this turns away values that arrive before a spectrum is chosen.
        if (_initializing || !_GSF || v <= 0 || !fitter_.activeSpectrum()) return;
        guarded([&] {
            // Changes the active spectrum in memory and fits it again; the records keep their a1
            // until Btn_ApplyA1 is confirmed.
            fitter_.activeSpectrum()->setStabilization(static_cast<float>(v), true);
            fitter_.processSpectrum();
        });
    });
    connect(Btn_ApplyA1, &QPushButton::clicked, this, [this] {
        if (!_GSF || !edits_ || !fitter_.activeSpectrum() || !ui().confirmYesNo("Are you sure?")) return;
        guarded([this] {
            // Writes the one a1 shown into each record of the active range, through the edits so
            // that the project knows of the change.
            edits_->storeA1InRecords(fitter_.activeIndex(), fitter_.activeRecordCount(),
                                     static_cast<float>(Edit_A1->value()));
        });
    });
    auto calibration = [this] { calibrationChanged(); };
    connect(Edit_A0, &QDoubleSpinBox::valueChanged, this, calibration);
    connect(Edit_A2, &QDoubleSpinBox::valueChanged, this, calibration);
    connect(Edit_LLD, &QSpinBox::valueChanged, this, calibration);
    connect(Edit_ULD, &QSpinBox::valueChanged, this, calibration);
    connect(Edit_ExpectedResolution, &QSpinBox::valueChanged, this, calibration);
    // Uses clicked and not toggled, so that only the user's click fits and saves; a tick set while
    // loading the settings does not raise it.
    connect(CB_IncludeBG, &QCheckBox::clicked, this, [this] {
        if (_initializing || !_GSF) return;
        guarded([this] {
            fitter_.processSpectrum();
            writeSection();
        });
    });
    // A new scale needs no new fit: the choice is saved and the axis recomputed from the maximum
    // the last draw left in dataMax_. The flag is needed here because currentIndexChanged is also
    // raised when the program sets the index.
    auto scaling = [this] {
        if (_initializing) return;
        guarded([this] { writeSection(); });
        applyYScaling();
    };
    connect(CB_YmaxScale, &QComboBox::currentIndexChanged, this, scaling);
    connect(CB_ScalingFactor, &QComboBox::currentIndexChanged, this, scaling);
    connect(CB_LogFitresults, &QCheckBox::toggled, this, [this](bool on) { fitter_.setLogFitResults(on); });
}

void TForm_SpectrumViewer::calibrationChanged() {
    if (_initializing || !_GSF || !edits_) return;
    guarded([this] {
        // Sends a0, a2 and the window together, whichever of them changed. The limits go from keV
        // to elements by integer division: 30 becomes 3 and 1500 becomes 150. Without edits
        // nothing is changed, as the viewer has only read access to the project.
        edits_->setStabilization(static_cast<float>(Edit_A0->value()), static_cast<float>(Edit_A2->value()),
                                 {Edit_LLD->value() / 10, Edit_ULD->value() / 10});
        fitter_.processSpectrum();
    });
}

// Passes through saveIni, so the call has no effect on the file's section in a viewer that goes by
// another name.
void TForm_SpectrumViewer::writeSection() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

void TForm_SpectrumViewer::loadIni(TIniFile& ini) { controls_->load(ini, kSection); }

void TForm_SpectrumViewer::saveIni(TIniFile& ini) {
    // The section is the program's viewer's. A private copy (the cosmic estimators', under a name
    // of its own) starts from it but never writes it: its stale choices would overwrite the ones
    // the user made in the program's viewer meanwhile.
    if (objectName() != kSection) return;
    controls_->save(ini, kSection);
}

// With a null project the display stays as it is, and the handlers that would use the project
// return early.
void TForm_SpectrumViewer::SetGSF(const TGSF* gsf) {
    _GSF = gsf;
    if (!gsf) return;
    // Without this, setting the boxes below would run calibrationChanged, which would write
    // half-filled values back into the project.
    _initializing = true;
    const TGammaTools& tools = gsf->gammaTools();
    Edit_A0->setValue(tools.getStabPar(0));
    Edit_A2->setValue(tools.getStabPar(2));
    Edit_LLD->setValue(tools.FAnalysisWindow.LLD * 10);
    Edit_ULD->setValue(tools.FAnalysisWindow.ULD * 10);
    const TStringList headers = tools.getFitresultHeaders();
    Grid1->clearContents();
    // Row 0 holds the captions, so header i stands in row i + 1. Clearing the contents also
    // removes the values of the former project.
    Grid1->setRowCount(static_cast<int>(headers.size()) + 1);
    Grid1->setItem(0, 0, new QTableWidgetItem("Fitresult"));
    Grid1->setItem(0, 1, new QTableWidgetItem("Value"));
    for (std::size_t i = 0; i < headers.size(); ++i)
        Grid1->setItem(static_cast<int>(i) + 1, 0, new QTableWidgetItem(QString::fromStdString(headers[i])));
    // guarded keeps a failure to read the settings from leaving this method, which would leave
    // _initializing set and the controls without effect.
    guarded([this] { settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true); });
    // No y-axis maximum: the first chart settings.
    if (values().ymaxScale < 0) controls_->show(TSpectrumViewerSettings{});
    // One line series per nuclide: those of an earlier project's extra nuclides go.
    while (nuclideSeries_.size() > 3) {
        // The chart gives up ownership of a series it removes, so the series has to be deleted
        // here.
        view_->chart()->removeSeries(nuclideSeries_.back());
        delete nuclideSeries_.back();
        nuclideSeries_.pop_back();
    }
    // Starts at 3 because the first three series are already there. With fewer nuclides they
    // remain and draw leaves the spare ones empty.
    for (int k = 3; k < tools.getNoOfSS(); ++k) addNuclideSeries(k, tools.getNuclideName(k));
    _initializing = false;
}

void TForm_SpectrumViewer::SetActiveSpectrum(int index, int count, const std::string& caption) {
    if (!_GSF) return;
    // A selection that fails shows its error before _initializing is set, so the flag cannot stay
    // on because of it.
    guarded([&] {
        fitter_.setActiveSpectrum(index, count);
        _initializing = true;
        // Shows the a1 of the chosen spectrum without its handler taking this for an edit and
        // fitting again.
        Edit_A1->setValue(fitter_.activeSpectrum()->A1);
        _initializing = false;
    });
    // The range is tested first, so the project is not asked about a record it does not have.
    subtitle_->setVisible(index >= 0 && index < _GSF->rows() && _GSF->IsTagged(index));
    view_->chart()->setTitle(QString::fromStdString(activeSpectrumTitle(index, count, caption)));
    applyYScaling();
}

TStringList TForm_SpectrumViewer::GetActiveSpectrumAsStrings() {
    const TGammaSpectrum* s = fitter_.activeSpectrum();
    return s ? s->getDataAsStrings() : TStringList{};
}

void TForm_SpectrumViewer::ViewBGspectrum() {
    if (!_GSF) return;
    guarded([this] {
        // The title changes only when there is a background spectrum; otherwise the user gets a
        // message instead.
        if (fitter_.viewBackgroundSpectrum()) view_->chart()->setTitle("background spectrum");
        else ui().showInfo(_GSF->fileName() + " contains no background spectrum");
    });
}

// Refreshes every series from one plot, giving an empty list to those the plot has nothing for, so
// no curve of an earlier spectrum stays behind.
void TForm_SpectrumViewer::draw(const SpectrumPlot& plot) {
    const int n = std::min(static_cast<int>(nuclideSeries_.size()), static_cast<int>(plot.nuclides.size()));
    // The limits end one element outside the window: with elements 3 to 150 inside, lld stops at 2
    // and uld at 151. The three fit areas share these border elements and so meet without a gap.
    // If no element is inside, lld ends above uld and the inner area is empty.
    int lld = 0, uld = kEnergyChannels - 1;
    while (lld < kEnergyChannels - 1 && !plot.inside[lld + 1]) ++lld;
    while (uld > 0 && !plot.inside[uld - 1]) --uld;
    // Areas need a positive floor, since zero has no place on the logarithmic axis.
    const double baseline = 1e-3;
    setAreaPoints(*Series_Fit, curve(plot.fit, lld, uld), baseline);
    setAreaPoints(*fitOutsideLow_, curve(plot.fit, 0, lld), baseline);
    setAreaPoints(*fitOutsideHigh_, curve(plot.fit, uld, kEnergyChannels - 1), baseline);
    // The background needs both data in the plot and the user's tick; without either its points
    // are cleared and the series is switched off.
    const bool showBG = plot.hasBackground && values().includeBackground;
    setAreaPoints(*Series_BG, showBG ? curve(plot.background, 0, kEnergyChannels - 1) : QList<QPointF>{}, baseline);
    setSeriesActive(*view_->chart(), *Series_BG, showBG);
    QList<QPointF> inside, outside;
    // Each element goes to one of the two point series, so the data changes colour at the window's
    // limits.
    for (int e = 0; e < kEnergyChannels; ++e) (plot.inside[e] ? inside : outside).append({10.0 * e, plot.data[e]});
    setSeriesPoints(*Series_Stab, inside);
    setSeriesPoints(*dataOutside_, outside);
    for (int k = 0; k < static_cast<int>(nuclideSeries_.size()); ++k)
        setSeriesPoints(
            *nuclideSeries_[static_cast<std::size_t>(k)],
            k < n ? curve(plot.nuclides[static_cast<std::size_t>(k)], 0, kEnergyChannels - 1) : QList<QPointF>{});
    // Value i belongs in row i, as row 0 has the captions; entry 0 of the values is left out for
    // the same reason. The second bound matters when the plot has more values than the grid has
    // rows.
    for (std::size_t i = 1; i < plot.resultValues.size() && static_cast<int>(i) < Grid1->rowCount(); ++i)
        Grid1->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::fromStdString(plot.resultValues[i])));
    // The choice of oxides counts for ppm only; activities in Bq/kg have a single caption.
    const char* caption =
        settings().asPPM() ? (settings().asOxides() ? "Concs (ppm O)" : "Concs (ppm)") : "Concs (Bq/kg)";
    AdvNavBar1->setItemText(AdvNavBar1->indexOf(Panel_Fit), caption);
    // The automatic maximum: the largest value drawn inside the window.
    dataMax_ = 0;
    // Starts from zero at each plot, so a weak spectrum after a strong one gets a smaller scale.
    // Peaks beyond the limits do not count and may be cut off at the top.
    for (int e = lld; e <= uld; ++e) dataMax_ = std::max({dataMax_, plot.data[e], plot.fit[e]});
    applyYScaling();
    Edit_Chi->setValue(plot.rms);
}

void TForm_SpectrumViewer::applyYScaling() {
    const TSpectrumViewerSettings shown = values();
    // Leaves 20 percent of room above the largest value: a maximum of 500 is passed on as 600. The
    // linear axis below starts at zero and takes only the upper end from this range.
    const AxisRange r = viewerYRange(shown.ymaxScale, shown.scalingFactor, dataMax_ * 1.2);
    if (logAxis_) setLogAxis(*view_->chart(), Qt::AlignLeft, "Counts", r.min, r.max);
    else setValueAxis(*view_->chart(), Qt::AlignLeft, "Counts", 0, r.max);
}

void TForm_SpectrumViewer::toggleLogAxis() {
    logAxis_ = !logAxis_;
    applyYScaling();
}

void TForm_SpectrumViewer::ShowOrHidePanels(bool showLeftPanel, bool showLegend, bool showLeftaxislabels) {
    AdvNavBar1->setVisible(showLeftPanel);
    view_->chart()->legend()->setVisible(showLegend);
    for (QAbstractAxis* axis : view_->chart()->axes(Qt::Vertical)) axis->setLabelsVisible(showLeftaxislabels);
}

QWidget* TForm_SpectrumViewer::Chart1() { return view_; }
QChart* TForm_SpectrumViewer::chart() const { return view_->chart(); }

void TForm_SpectrumViewer::showResolutionAt(double energyKeV) {
    if (!_GSF) return;
    const float resolution = _GSF->gammaTools().getResolutionAsPercent(static_cast<float>(energyKeV));
    // A resolution of zero or less counts as no answer and is passed over in silence. The energy
    // is rounded half to even for display, so 662.5 is shown as 662.
    if (resolution > 0)
        ui().showInfo(" At " + std::to_string(roundHalfEven(energyKeV)) + "keV, the peak resolution is " +
                      floatToStrF(resolution, 1) + " %");
}

bool TForm_SpectrumViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Either Alt or Ctrl with the left button is enough; other clicks go on to the base class.
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            // The position passes from viewport to scene, to chart and then to axis values.
            // Series_Stab is named because the mapping uses the axes a series is attached to.
            const QPointF scene = view_->mapToScene(mouse->position().toPoint());
            const QPointF value = view_->chart()->mapToValue(view_->chart()->mapFromScene(scene), Series_Stab);
            showResolutionAt(value.x());
            // Reports the click as handled, so the chart view does not act on it too.
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TForm_SpectrumViewer::Calculatepeakresolution1Click() {
    const TGammaSpectrum* active = fitter_.activeSpectrum();
    if (!_GSF || !active) return;
    // On a copy of the calibration: the report's stabilisation needs a workspace of its own.
    const std::unique_ptr<TGammaTools> tools = _GSF->gammaTools().workerCopy();
    const TPeakResolutionReport report =
        peakResolutionReport(*tools, *active, static_cast<float>(Edit_ExpectedResolution->value()));
    // Too few counts give advice in place of a report, and the log window is left alone.
    if (!report.enoughCounts) {
        ui().showInfo(">>> Select more spectra. Make sure to have at least 30000 counts in your summed spectrum <<<");
        return;
    }
    if (!viewLog_) return;
    viewLog_->displayInfo(report.lines);
    viewLog_->show();
    viewLog_->raise();
}

// The actions need the full window to show and raise it, not just the interface. Another
// implementation of IViewLog makes the cast null, and both log actions then do nothing.
void TForm_SpectrumViewer::setViewLog(IViewLog* viewLog) { viewLog_ = dynamic_cast<TForm_ViewLog*>(viewLog); }

void TForm_SpectrumViewer::Estimatestabfiunction1Click() {
    const TGammaSpectrum* active = fitter_.activeSpectrum();
    if (!_GSF || !active || !viewLog_) return;
    // Works on the spectrum by MCA channel, not on the energy elements that are drawn. The entries
    // are added to the log one at a time, and unlike the resolution report this does not bring the
    // log window to the front.
    for (const std::string& entry : estimateStabFunction(active->MCASpectrum())) viewLog_->displayInfo(entry);
}

}  // namespace velkor
