/*
 * Shows one of three background spectra of a project, chosen by tab, on a logarithmic chart and
 * lets the user import, export, clear or replace it. The replacing actions meet in
 * changeBackground, which writes through the project's edits and then redraws from the project, so
 * the chart shows what is stored there. setGSF_and_ActiveSpectrum has to supply the project and
 * edits first; until then the actions return at once. Using residuals also needs a viewer from
 * setSpectrumViewer.
 */
#include "processing/ui/bg_editor.h"

#include <QChart>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabBar>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "base/error.h"
#include "base/ui_services.h"
#include "platform/chart_helpers.h"
#include "processing/background_file.h"
#include "processing/ui/spectrum_viewer.h"

namespace velkor {

namespace {

QPushButton* button(const char* text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

}  // namespace

TForm_BGeditor::TForm_BGeditor(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_BGeditor", parent) {
    setWindowTitle("Background editor");
    setModal(false);
    resize(820, 520);
    Tabs = new QTabBar;
    Tabs->setObjectName("Tabs");
    // The order of the tabs must match the values of BackgroundTab, because currentTab() casts the
    // index straight to it.
    for (const char* t : {"General background ", "Carrier background ", "Cosmic background "}) Tabs->addTab(t);
    Chart_C = new ChartView;
    Chart_C->setObjectName("Chart_C");
    chart_ = Chart_C->chart();
    chart_->legend()->hide();
    Series_C = addPointSeries(*chart_, "Background", 4.0);
    setValueAxis(*chart_, Qt::AlignBottom, "Gamma energy (keV)", 0, 3000)->setLabelFormat("%d");
    yAxis_ = setLogAxis(*chart_, Qt::AlignLeft, "Count rate (cps)", 0.0001, 1);
    auto* buttons = new QHBoxLayout;
    QPushButton* importButton = button("Import...", "Btn_Import");
    QPushButton* exportButton = button("Export...", "Btn_Export");
    QPushButton* clearButton = button("Clear", "Btn_Clear");
    Btn_UseSelection = button("Use selection", "Btn_UseSelection");
    QPushButton* residualsButton = button("Use residuals", "Btn_UseResiduals");
    QPushButton* closeButton = button("&Close", "Btn_Close");
    for (QPushButton* b : {importButton, exportButton, clearButton, Btn_UseSelection}) buttons->addWidget(b);
    Edit_LLD = new QSpinBox;
    Edit_LLD->setObjectName("Edit_LLD");
    // The lower limit stops at the second last channel and the upper one at the last, so a channel
    // above the lower limit always exists.
    Edit_LLD->setRange(0, kEnergyChannels - 2);
    Edit_ULD = new QSpinBox;
    Edit_ULD->setObjectName("Edit_ULD");
    Edit_ULD->setRange(0, kEnergyChannels - 1);
    Edit_Scaler = new QDoubleSpinBox;
    Edit_Scaler->setObjectName("Edit_Scaler");
    Edit_Scaler->setDecimals(2);
    // A Qt double spin box starts with a range of 0 to 99.99, which would rule out negative
    // scalers and clamp large ones.
    Edit_Scaler->setRange(-1e6, 1e6);
    Edit_Scaler->setValue(0);
    buttons->addWidget(residualsButton);
    buttons->addWidget(new QLabel("LLD"));
    buttons->addWidget(Edit_LLD);
    buttons->addWidget(new QLabel("ULD"));
    buttons->addWidget(Edit_ULD);
    buttons->addWidget(new QLabel("Scaler"));
    buttons->addWidget(Edit_Scaler);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs);
    layout->addWidget(Chart_C, 1);
    layout->addLayout(buttons);
    // Connected only after the tabs and the chart exist: adding the first tab already changes the
    // current index, and redraw uses Btn_UseSelection and Series_C.
    connect(Tabs, &QTabBar::currentChanged, this, [this] { redraw(); });
    connect(importButton, &QPushButton::clicked, this, [this] { importSpectrum(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportSpectrum(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clearSpectrum(); });
    connect(Btn_UseSelection, &QPushButton::clicked, this, [this] { useSelection(); });
    connect(residualsButton, &QPushButton::clicked, this, [this] { useResiduals(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

BackgroundTab TForm_BGeditor::currentTab() const {
    // A tab bar without a current tab reports -1, which is read as the first tab.
    return static_cast<BackgroundTab>(std::max(0, Tabs->currentIndex()));
}

void TForm_BGeditor::setGSF_and_ActiveSpectrum(const TGSF* gsf, ProjectEdits* edits,
                                               const TEnergySpectrum& activeSpectrum) {
    _gsf = gsf;
    edits_ = edits;
    _activeSpectrum = activeSpectrum;
    // Moving to the first tab would trigger a redraw through the signal, but only if another tab
    // was current. Blocking it and calling redraw directly gives exactly one redraw in both cases.
    const QSignalBlocker block(Tabs);
    Tabs->setCurrentIndex(0);
    redraw();
}

// A null spectrum means clear. edits_ is dereferenced without a test, so callers check it first.
// The redraw also follows a failure, which brings the chart back to what the project holds.
void TForm_BGeditor::changeBackground(const TEnergySpectrum* spectrum) {
    try {
        if (spectrum) setBackgroundOf(*edits_, currentTab(), *spectrum);
        else clearBackgroundOf(*edits_, currentTab());
    } catch (const Error& e) {
        ui().showError(e.what());
    }
    redraw();
}

void TForm_BGeditor::importSpectrum() {
    if (!_gsf || !edits_) return;
    const auto file = ui().openFileDialog({"Import spectrum as text", "Any textfile|*.*", "", "", ""});
    if (!file || !ui().confirmYesNo("Sure to overwrite the current background spectrum?")) return;
    TEnergySpectrum spectrum{};
    try {
        // The file is read completely before the project is touched, so an unreadable file leaves
        // the stored background as it was.
        spectrum = readTXTspectrum(*file);
    } catch (const Error& e) {
        ui().showError(e.what());
        redraw();
        return;
    }
    changeBackground(&spectrum);
}

void TForm_BGeditor::exportSpectrum() {
    // Exporting only reads the project, so unlike the other actions it does not ask for edits_.
    if (!_gsf) return;
    const auto file = ui().saveFileDialog({"Export spectrum as CSV", "CSV files|*.csv", "", "", "csv"});
    if (!file) return;
    try {
        writeTXTspectrum(*file, backgroundOf(*_gsf, currentTab()));
    } catch (const Error& e) {
        ui().showError(e.what());
    }
}

void TForm_BGeditor::clearSpectrum() {
    // The tests run from left to right, so the question is not asked when there is nothing to
    // clear.
    if (!_gsf || !edits_ || !ui().confirmYesNo("Sure to erase the active background spectrum?")) return;
    changeBackground(nullptr);
}

void TForm_BGeditor::setSpectrumViewer(ISpectrumViewer* viewer) {
    viewer_ = viewer;
    viewerWidget_ = viewer ? viewer->widget() : nullptr;
}

// If the viewer has no active spectrum, _activeSpectrum is used as it stands, which is the one
// given with the project or left by an earlier action such as useResiduals.
void TForm_BGeditor::useSelection() {
    if (!_gsf || !edits_) return;
    if (ISpectrumViewer* shown = viewer(); shown && shown->getActiveSpectrum())
        shown->getActiveSpectrumAsBG(true, _activeSpectrum);
    changeBackground(&_activeSpectrum);
}

void TForm_BGeditor::useResiduals() {
    if (!_gsf || !edits_) return;
    // Without a spectrum in the viewer there is no residual: the background stays.
    ISpectrumViewer* shown = viewer();
    if (!shown || !shown->getActiveSpectrum()) {
        ui().showInfo("Select a spectrum in the spectrum viewer first");
        return;
    }
    _activeSpectrum = shown->getResidualSpectrumAsBG(Edit_LLD->value(), Edit_ULD->value(), true,
                                                     static_cast<float>(Edit_Scaler->value()));
    changeBackground(&_activeSpectrum);
    // Comes after the change so that the viewer processes its spectrum with the project's
    // background already updated.
    shown->processSpectrum();
}

void TForm_BGeditor::redraw() {
    // Set before the project test, so the button follows the tab even when no project is bound.
    Btn_UseSelection->setVisible(currentTab() == BackgroundTab::Generic);
    if (!_gsf) {
        Series_C->clear();
        return;
    }
    const TBackgroundPlot plot = backgroundPlot(*_gsf, currentTab());
    QList<QPointF> points;
    points.reserve(kEnergyChannels);
    // Channel i is drawn at 10 * i keV, so channel 150 lands at 1500 and channel 300 at the right
    // edge of the axis, 3000.
    for (int i = 0; i < kEnergyChannels; ++i) points.append(QPointF(10.0 * i, plot.y[i]));
    setSeriesPoints(*Series_C, std::move(points));
    // A logarithmic axis needs a positive range: an empty spectrum shows the floor.
    const double top = std::max(plot.axisMax, 0.001);
    // The lower end is kept within about four decades of the top. With axisMax 2 and axisMin 0,
    // top is 2 and the axis starts at 0.0002 * 0.999 = 0.0001998; with both at 0, top is 0.001 and
    // the start is just under 0.0000001.
    yAxis_->setRange(std::max(plot.axisMin, top / 10000.0) * 0.999, top);
    chart_->setTitle(QString::fromStdString(plot.title));
}

}  // namespace velkor
