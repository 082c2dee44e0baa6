/*
 * Shows the NASVD session as a fixed-size window of six tabs above a memo, and turns button clicks
 * into session steps. Long steps go through startStep, which gives the work to a WindowJob and
 * keeps busy_ set until it ends; updateControls and the drawing handlers look at busy_ before they
 * ask the session for results, because its accessors must not run beside a step. The end callbacks
 * then draw the outcome. A run fills the eigenvector chart and the map choices, a reconstruction
 * opens the record slider, and only then can the project be stored.
 */
#include "nasvd/ui/nasvd_window.h"

#include <QChart>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "platform/chart_helpers.h"
#include "platform/ramp_color.h"
#include "platform/scatter_map_widget.h"

namespace velkor {

namespace {

constexpr int kClientWidth = 777;
constexpr int kClientHeight = 720;
constexpr int kMemoHeight = 145;
// Leaves room for the highest upper level the naSVD page accepts, 2990 keV. With the 7 ticks set
// in energyChart the labels fall every 500 keV.
constexpr qreal kEnergyAxisMax = 3000;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The range has to be set before the value: a new QSpinBox runs from 0 to 99 and would cut a start
// value of 200 down to 99.
QSpinBox* spinEdit(const char* name, int min, int max, int value) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

// Decimals come first because QDoubleSpinBox rounds its range and value to the decimals in force,
// then the range, because the value is clamped to it.
QDoubleSpinBox* floatEdit(const char* name, double min, double max, int decimals, double value) {
    auto* edit = named(new QDoubleSpinBox, name);
    edit->setDecimals(decimals);
    edit->setRange(min, max);
    edit->setValue(value);
    return edit;
}

// The width follows a fixed count of 12 characters instead of the longest entry, so a long column
// header cannot widen the controls and squeeze the map.
QComboBox* dropDownList(const char* name) {
    auto* combo = named(new QComboBox, name);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}

QList<QPointF> chartPoints(const std::vector<NasvdPoint>& points) {
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(points.size()));
    for (const NasvdPoint& p : points) out.append(QPointF(p.x, p.y));
    return out;
}

// Sets up only the energy axis. The callers add the vertical one themselves, since eigenvectors
// need a linear axis that reaches below zero and spectra a logarithmic one.
ChartView* energyChart(const char* name, const QString& title) {
    auto* view = named(new ChartView, name);
    QChart& chart = *view->chart();
    chart.setTitle(title);
    QValueAxis* energy = setValueAxis(chart, Qt::AlignBottom, QStringLiteral("Gamma energy (keV)"), 0, kEnergyAxisMax);
    energy->setTickCount(7);
    energy->setLabelFormat(QStringLiteral("%.0f"));
    return view;
}

}  // namespace

TForm_TesterSVD::TForm_TesterSVD(NasvdCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent), commandLine_(std::move(commandLine)), session_(std::make_unique<NasvdSession>()) {
    FormCreate();
}

// The destructor body runs before the members are destroyed, so job_ goes while session_ and
// commandLine_, which the steps use, still exist.
TForm_TesterSVD::~TForm_TesterSVD() { delete job_; }

// Asks for the stop first so that the wait is as short as it can be. It still blocks until the
// step gives way, and a decomposition that has started runs to its end.
void TForm_TesterSVD::waitForSteps() {
    job_->stop();
    job_->wait();
}

// The pages are made first because the code at the end reaches into their widgets: a preset file
// goes into FileEdit_GSF, and updateControls touches controls of nearly every tab. The session
// already exists, as updateControls asks it for its state.
void TForm_TesterSVD::FormCreate() {
    setWindowTitle(QStringLiteral("SVD for Velkor"));

    Pager1 = named(new QTabWidget, "Pager1");
    Pager1->setTabPosition(QTabWidget::South);
    Pager1->addTab(makeInfoPage(), QStringLiteral("Info"));
    Pager1->addTab(makeSvdPage(), QStringLiteral("naSVD"));
    Pager1->addTab(makeScoresPage(), QStringLiteral("Scores Map"));
    Pager1->addTab(makeEffectiveOrderPage(), QStringLiteral("Effective Order"));
    Pager1->addTab(makeReconstructPage(), QStringLiteral("Reconstruct"));
    Pager1->addTab(makeStorePage(), QStringLiteral("Store SVD in GSF"));
    Pager1->setCurrentIndex(0);

    // The step that runs and how far it got; the window stays usable meanwhile.
    progress_ = named(new QProgressBar, "Progress");
    progress_->setFixedWidth(360);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    job_ = new WindowJob(*this);
    job_->showOn(progress_);
    // Each stage of a step replaces the bar's text with its note; QProgressBar itself puts the
    // percentage in place of %p.
    job_->onStep = [this](const std::string& note) { progress_->setFormat(qs(note) + QStringLiteral(" %p%")); };
    statusBar()->setSizeGripEnabled(false);

    Memo_SVD = named(new QPlainTextEdit, "Memo_SVD");
    Memo_SVD->setReadOnly(true);
    Memo_SVD->setFixedHeight(kMemoHeight);
    Memo_SVD->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_SVD->setPlainText(QStringLiteral("naSVD processor for Velkor GSF files."));

    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Pager1, 1);
    layout->addWidget(Memo_SVD);
    setCentralWidget(client);

    setFixedSize(kClientWidth, kClientHeight);
    // primaryScreen returns null when no screen is attached, and the window then keeps its default
    // position. availableGeometry leaves out task bars, so the centre is that of the usable area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // A file given on the command line is fixed for the life of the window: fileLocked_ is never
    // reset, and updateControls keeps both the edit and its button disabled.
    if (commandLine_.presetsFile()) {
        FileEdit_GSF->setText(qs(commandLine_.argument()));
        fileLocked_ = true;
    } else if (const auto problem = commandLine_.argumentProblem()) {
        ui().showError(*problem);
    }
    updateControls();
}

QWidget* TForm_TesterSVD::makeInfoPage() {
    auto* page = new QWidget;
    auto* caption = named(new QLabel(QStringLiteral("Velkor naSVD preprocessor")), "Label_Caption");
    QFont large = caption->font();
    large.setPointSizeF(large.pointSizeF() * 2.0);
    large.setBold(true);
    caption->setFont(large);

    FileEdit_GSF = named(new QLineEdit, "FileEdit_GSF");
    // The path comes only from the file dialog or the command line, never from typing.
    FileEdit_GSF->setReadOnly(true);
    FileEdit_GSFButton = named(new QToolButton, "FileEdit_GSFButton");
    FileEdit_GSFButton->setText(QStringLiteral("..."));
    connect(FileEdit_GSFButton, &QToolButton::clicked, this, [this] { FileEdit_GSFButtonClick(); });
    auto* fileLabel = new QLabel(QStringLiteral("GSF file:"));
    fileLabel->setBuddy(FileEdit_GSF);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(FileEdit_GSF, 1);
    fileRow->addWidget(FileEdit_GSFButton);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(caption);
    layout->addSpacing(24);
    layout->addLayout(fileRow);
    layout->addStretch(1);
    return page;
}

QWidget* TForm_TesterSVD::makeSvdPage() {
    auto* page = new QWidget;
    // The two level ranges overlap, so the edits allow a lower level above the upper one. Levels
    // of 1499 and 1400 keV give first element 149 and -9 elements, which buildProjectMatrix
    // refuses with an error that ends the run.
    Edit_svdLLD = spinEdit("Edit_svdLLD", 1, 1499, 200);
    edit_svdULD = spinEdit("edit_svdULD", 1, 2990, 2850);
    edit_EigenVectors = spinEdit("edit_EigenVectors", 4, 32, 8);
    edit_SumSpectra = spinEdit("edit_SumSpectra", 1, 32, 1);
    Btn_RunSVD = named(new QPushButton(QStringLiteral("Run naSVD")), "Btn_RunSVD");
    connect(Btn_RunSVD, &QPushButton::clicked, this, [this] { Btn_RunSVDClick(); });

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(QStringLiteral("SDV Lower level (keV)")), 0, 0);
    settings->addWidget(Edit_svdLLD, 0, 1);
    settings->addWidget(new QLabel(QStringLiteral("SDV Upper level (keV)")), 1, 0);
    settings->addWidget(edit_svdULD, 1, 1);
    settings->addWidget(new QLabel(QStringLiteral("# Eigenvectors")), 0, 3);
    settings->addWidget(edit_EigenVectors, 0, 4);
    settings->addWidget(new QLabel(QStringLiteral("# Spectra to sum")), 1, 3);
    settings->addWidget(edit_SumSpectra, 1, 4);
    settings->setColumnMinimumWidth(2, 24);
    settings->setColumnStretch(5, 1);
    settings->addWidget(Btn_RunSVD, 0, 6, 2, 1);

    Chart1 = energyChart("Chart1", QStringLiteral("SVD Eigenvector"));
    QChart& chart = *Chart1->chart();
    setValueAxis(chart, Qt::AlignLeft, QStringLiteral("Counts"), -1, 1);
    // The chart's own legend shows only about 16 entries at this size; a run can have 32.
    chart.legend()->hide();
    Chart1Legend = named(new QListWidget, "Chart1Legend");
    Chart1Legend->setFixedWidth(112);
    Chart1Legend->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(Chart1Legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row of a legend entry is also the index of its series, because showEigenvectors adds
        // both in the same pass. Adding a series to Chart1 anywhere else would make the check
        // boxes switch the wrong curves.
        const QList<QAbstractSeries*> series = Chart1->chart()->series();
        const int e = Chart1Legend->row(item);
        if (e >= 0 && e < series.size()) series[e]->setVisible(item->checkState() == Qt::Checked);
    });

    auto* charts = new QHBoxLayout;
    charts->addWidget(Chart1, 1);
    charts->addWidget(Chart1Legend);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(settings);
    layout->addLayout(charts, 1);
    return page;
}

QWidget* TForm_TesterSVD::makeScoresPage() {
    auto* page = new QWidget;
    Chart_Rn = named(new ScatterMapWidget, "Chart_Rn");
    Chart_Rn->setTitle(QStringLiteral("Data Preview"));
    Chart_Rn->setColorMap(rampColor);
    // The same size that Spinedit_Pointsize starts with; its signal fires only on a change, so the
    // map would not hear of the start value.
    Chart_Rn->setPointSize(3);

    Combo_X = dropDownList("Combo_X");
    Combo_Y = dropDownList("Combo_Y");
    Combo_Z = dropDownList("Combo_Z");
    // Combo_ZChange proposes these limits and plotScores reads them back, so values typed in
    // between decide the colours of the next plot.
    Edit_Zmin = floatEdit("Edit_Zmin", -1e15, 1e15, 2, 0);
    Edit_zmax = floatEdit("Edit_zmax", -1e15, 1e15, 2, 0);
    for (QDoubleSpinBox* edit : {Edit_Zmin, Edit_zmax}) {
        edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
        edit->setFixedWidth(130);
    }
    CB_MinMax = dropDownList("CB_MinMax");
    // The order of the entries is part of the code: Combo_ZChange casts the index to
    // NasvdZRangeMode, so entry 0 means the extremes and entries 1 to 4 that many standard
    // deviations.
    CB_MinMax->addItems({QStringLiteral("Min, Max"), QStringLiteral("StdDev"), QStringLiteral("StdDev x 2"),
                         QStringLiteral("StdDev x 3"), QStringLiteral("StdDev x 4 ")});
    CB_MinMax->setCurrentIndex(0);
    Btn_Plot = named(new QPushButton(QStringLiteral("Plot")), "Btn_Plot");
    Spinedit_Pointsize = spinEdit("Spinedit_Pointsize", 1, 20, 3);
    // Changed with its buttons only.
    if (auto* text = Spinedit_Pointsize->findChild<QLineEdit*>()) text->setReadOnly(true);

    // Connected after the fixed entries are in, since filling an empty combo box already changes
    // its index. The eigenvector and the range mode both decide the proposed limits and share one
    // handler; the X and Y columns matter only when Plot is pressed.
    connect(Combo_Z, &QComboBox::currentIndexChanged, this, [this] { Combo_ZChange(); });
    connect(CB_MinMax, &QComboBox::currentIndexChanged, this, [this] { Combo_ZChange(); });
    connect(Btn_Plot, &QPushButton::clicked, this, [this] { Btn_PlotClick(); });
    connect(Spinedit_Pointsize, &QSpinBox::valueChanged, this, [this] { Spinedit_PointsizeChange(); });

    auto* controls = new QFormLayout;
    controls->addRow(QStringLiteral("X-axis"), Combo_X);
    controls->addRow(QStringLiteral("Y-axis"), Combo_Y);
    controls->addRow(QStringLiteral("Z-axis"), Combo_Z);
    controls->addRow(QStringLiteral("Z-min"), Edit_Zmin);
    controls->addRow(QStringLiteral("Z-max"), Edit_zmax);
    controls->addRow(QStringLiteral("Z-axis"), CB_MinMax);
    controls->addRow(Btn_Plot);
    controls->addRow(QStringLiteral("Point size"), Spinedit_Pointsize);

    auto* side = new QVBoxLayout;
    side->addLayout(controls);
    side->addStretch(1);

    auto* layout = new QHBoxLayout(page);
    layout->addWidget(Chart_Rn, 1);
    layout->addLayout(side);
    return page;
}

QWidget* TForm_TesterSVD::makeEffectiveOrderPage() {
    auto* page = new QWidget;
    // Five decimals let the threshold come close to 1, where 0.9999 and 0.99999 are different
    // demands.
    Edit_Threshold = floatEdit("Edit_Threshold", 0.9, 1.0, 5, 0.95);
    Edit_Threshold->setSingleStep(0.0001);
    Btn_EffOrder = named(new QPushButton(QStringLiteral("Eff Order")), "Btn_EffOrder");
    connect(Btn_EffOrder, &QPushButton::clicked, this, [this] { Btn_EffOrderClick(); });

    Chart_EffOrder = named(new ChartView, "Chart_EffOrder");
    QChart& chart = *Chart_EffOrder->chart();
    chart.setTitle(QStringLiteral("Effective Order "));
    setValueAxis(chart, Qt::AlignBottom, QStringLiteral("Eigenvector Number"), 1, 32);
    setValueAxis(chart, Qt::AlignLeft, QStringLiteral("Pearsson's distance"), 0, 1);
    addLineSeries(chart, QStringLiteral("LineSeries1"))->setObjectName(QStringLiteral("LineSeries1"));
    chart.legend()->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Effective Order Threshold")));
    row->addWidget(Edit_Threshold);
    row->addWidget(Btn_EffOrder);
    row->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(Chart_EffOrder, 1);
    return page;
}

QWidget* TForm_TesterSVD::makeReconstructPage() {
    auto* page = new QWidget;
    // The edit goes up to 32 whatever the run delivered; the session limits the number. After a
    // run with 8 eigenvectors an entry of 12 reconstructs from 8.
    Edit_EvsToStore = spinEdit("Edit_EvsToStore", 1, 32, 8);
    Btn_Reconstruct = named(new QPushButton(QStringLiteral("Reconstruct")), "Btn_Reconstruct");
    connect(Btn_Reconstruct, &QPushButton::clicked, this, [this] { Btn_ReconstructClick(); });

    Chart_Reconstructed = energyChart("Chart_Reconstructed", QStringLiteral("SVD Eigenvector"));
    QChart& chart = *Chart_Reconstructed->chart();
    // A logarithmic axis has no place for counts of zero or below, so the scale starts at 0.1.
    setLogAxis(chart, Qt::AlignLeft, QStringLiteral("Counts"), 0.1, 100);
    chart.legend()->hide();
    Series_GSF = addLineSeries(chart, QStringLiteral("Measured"), QColor(0, 0, 160));
    Series_GSF->setObjectName(QStringLiteral("Series_GSF"));
    Series_GSF->setPointsVisible(true);
    Series_GSF->setMarkerSize(2);
    Series_Rec = addLineSeries(chart, QStringLiteral("Reconstructed"), QColor(220, 0, 0), 2.0);
    Series_Rec->setObjectName(QStringLiteral("Series_Rec"));

    TrackBar_Rec = named(new QSlider(Qt::Horizontal), "TrackBar_Rec");
    TrackBar_Rec->setRange(0, 0);
    TrackBar_RecLabel = named(new QLabel(QStringLiteral("Pos: 0")), "TrackBar_RecLabel");
    TrackBar_RecLabel->setMinimumWidth(90);
    connect(TrackBar_Rec, &QSlider::valueChanged, this, [this] { TrackBar_RecChange(); });
    // There is no record to step through before a reconstruction exists; reconstructSpectra shows
    // the slider and its label when it completes.
    TrackBar_Rec->hide();
    TrackBar_RecLabel->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("# EV's to include")));
    row->addWidget(Edit_EvsToStore);
    row->addWidget(Btn_Reconstruct);
    row->addStretch(1);

    auto* track = new QHBoxLayout;
    track->addWidget(TrackBar_Rec, 1);
    track->addWidget(TrackBar_RecLabel);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(Chart_Reconstructed, 1);
    layout->addLayout(track);
    return page;
}

QWidget* TForm_TesterSVD::makeStorePage() {
    auto* page = new QWidget;
    Btn_StoreGSF = named(new QPushButton(QStringLiteral("Store as GSF")), "Btn_StoreGSF");
    connect(Btn_StoreGSF, &QPushButton::clicked, this, [this] { Btn_StoreGSFClick(); });
    // The store writes the reconstructed spectra only; a box that promised more would mislead.
    CB_SaveSVDdata =
        named(new QCheckBox(QStringLiteral("Store Eigenvectors, Scores and Singular Values too")), "CB_SaveSVDdata");
    CB_SaveSVDdata->hide();

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* row = new QHBoxLayout;
    row->addWidget(Btn_StoreGSF);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(CB_SaveSVDdata);
    layout->addStretch(1);
    return page;
}

void TForm_TesterSVD::closeEvent(QCloseEvent* event) {
    // Nothing is asked or saved on closing; a running step is told to stop.
    job_->stop();
    QMainWindow::closeEvent(event);
}

void TForm_TesterSVD::addMemoLine(const QString& line) { Memo_SVD->appendPlainText(line); }

void TForm_TesterSVD::FileEdit_GSFButtonClick() {
    FileDialogOptions options;
    options.filter = "Gammaray Survey File|*.gsf";
    options.defaultExt = ".gsf";
    const std::string current = FileEdit_GSF->text().toStdString();
    if (!current.empty()) options.initialDir = extractFilePath(current);
    // A dismissed dialog keeps the old path. Choosing a file loads nothing: results of an earlier
    // run stay in the session and on screen until the next run, and a store goes by the file the
    // session loaded, not by this edit.
    if (const auto chosen = ui().openFileDialog(options)) FileEdit_GSF->setText(qs(*chosen));
}

// Runs step as the window's one job and calls end with the way it finished. Step must leave the
// widgets alone, as it works on another thread; drawing belongs in end. Both callables outlive the
// caller, so they must capture locals by value.
void TForm_TesterSVD::startStep(const QString& title, Step step, StepEnd end) {
    progress_->setFormat(title + QStringLiteral(" %p%"));
    const bool started = job_->start(std::move(step), [this, end = std::move(end)](WindowJob::End stepEnd) {
        // Cleared before end is called, because Combo_ZChange and TrackBar_RecChange do nothing
        // while busy_ is set and the end callbacks use them to fill the views.
        busy_ = false;
        updateControls();
        end(stepEnd);
    });
    // A refused start leaves busy_ and the controls as they are. Setting busy_ only after start
    // has returned relies on the end callback coming later; were it called inside start, the flag
    // would be set again and the buttons would stay disabled.
    if (!started) return;
    busy_ = true;
    updateControls();
}

void TForm_TesterSVD::updateControls() {
    const bool idle = !busy_;
    // The conditions build on each other, and the short circuit matters: while a step runs, idle
    // is false and the session is not asked at all. Every stage that ends therefore needs a call
    // of this method to unlock the next one.
    const bool results = idle && session_->hasResults();
    const bool reconstruction = results && session_->hasReconstruction();
    FileEdit_GSF->setEnabled(!fileLocked_);
    FileEdit_GSFButton->setEnabled(idle && !fileLocked_);
    Btn_RunSVD->setEnabled(idle);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Combo_X, Combo_Y, Combo_Z, CB_MinMax, Btn_EffOrder, Btn_Reconstruct})
        w->setEnabled(results);
    // A project without columns leaves the axis lists empty, and then there is nothing to plot
    // against even though results exist.
    Btn_Plot->setEnabled(results && Combo_X->count() > 0);
    TrackBar_Rec->setEnabled(reconstruction);
    Btn_StoreGSF->setEnabled(reconstruction);
}

void TForm_TesterSVD::clearResultViews() {
    Chart1->chart()->removeAllSeries();
    Chart1Legend->clear();
    {
        // Emptying Combo_Z changes its index, which would call Combo_ZChange in the middle of the
        // clearing. The block ends with the braces, so later choices by the user are heard again.
        const QSignalBlocker blockX(Combo_X), blockY(Combo_Y), blockZ(Combo_Z);
        Combo_X->clear();
        Combo_Y->clear();
        Combo_Z->clear();
    }
    Chart_Rn->clear();
    // These two series are emptied, not removed as on Chart1, because Series_GSF and Series_Rec
    // keep pointing at them and later reconstructions fill them again.
    Series_GSF->clear();
    Series_Rec->clear();
    Chart_Reconstructed->chart()->setTitle(QStringLiteral("SVD Eigenvector"));
    TrackBar_Rec->hide();
    TrackBar_RecLabel->hide();
}

void TForm_TesterSVD::Btn_RunSVDClick() {
    const std::string file = FileEdit_GSF->text().toStdString();
    // The session makes the same test, but catching it here keeps the memo and the charts of the
    // last run, which runNASVD clears before its step starts.
    if (!fileExists(file)) {
        ui().showInfo("Select a Velkor GSF file first");
        return;
    }
    NasvdRunSettings settings;
    settings.lowerLevel = Edit_svdLLD->value();
    settings.upperLevel = edit_svdULD->value();
    settings.eigenvectors = edit_EigenVectors->value();
    settings.spectraToSum = edit_SumSpectra->value();
    runNASVD(file, settings);
}

void TForm_TesterSVD::runNASVD(const std::string& file, const NasvdRunSettings& settings) {
    Memo_SVD->clear();
    clearResultViews();
    // The cause of a file that cannot be loaded goes to the memo too; the job shows the error.
    auto loadFailure = std::make_shared<std::optional<std::string>>();
    startStep(
        QStringLiteral("Running naSVD"),
        [this, file, settings, loadFailure](ProgressSink& progress, const CancelToken& cancel) {
            try {
                session_->run(file, settings, progress, cancel);
            } catch (const NasvdLoadError& e) {
                *loadFailure = e.reason();
                // Rethrows the same exception, so the job still sees a failed step and does not
                // report it as completed.
                throw;
            }
        },
        [this, loadFailure](WindowJob::End end) {
            // Comes before the test of the end state on purpose: a project that loaded but was
            // cancelled or refused later stays in the session, and its record count is still worth
            // a line. After a failed load there is no project, and only the cause is written.
            if (session_->hasProject())
                addMemoLine(QStringLiteral("Running SVD on %1 records").arg(session_->project().rows()));
            if (*loadFailure) addMemoLine(qs(**loadFailure));
            if (end != WindowJob::End::Completed) return;
            addMemoLine(QStringLiteral("Done SVD in ms: %1").arg(std::llround(session_->runMilliseconds())));
            showEigenvectors();
            fillScoreChoices();
            // startStep updated the controls before this callback, when Combo_X was still empty;
            // without a second call Plot would stay disabled.
            updateControls();
        });
}

void TForm_TesterSVD::showEigenvectors() {
    QChart& chart = *Chart1->chart();
    chart.removeAllSeries();
    // Giving an entry its check state emits itemChanged, which would run the legend's handler
    // while the list is still being built.
    const QSignalBlocker block(Chart1Legend);
    Chart1Legend->clear();
    const int k = session_->eigenvectorCount();
    // Starting both limits at 0 keeps the zero line inside the axis even when every value lies on
    // one side of it.
    qreal low = 0, high = 0;
    for (int e = 0; e < k; ++e) {
        const std::vector<NasvdPoint> points = session_->eigenvectorPoints(e);
        for (const NasvdPoint& p : points) {
            low = std::min(low, static_cast<qreal>(p.y));
            high = std::max(high, static_cast<qreal>(p.y));
        }
        // Shades of red from black upwards. The integer step keeps the value in range: 8
        // eigenvectors give steps of 31 and a last shade of 217, and 32 give steps of 7 and again
        // 217.
        const QColor color((255 / k) * e, 0, 0);
        const QString title = QStringLiteral("EV #%1").arg(e + 1);
        QLineSeries* line = addLineSeries(chart, title, color);
        setSeriesPoints(*line, chartPoints(points));
        // The first eigenvector shows; the legend's check boxes switch on the others.
        line->setVisible(e == 0);
        QPixmap swatch(12, 12);
        swatch.fill(color);
        auto* item = new QListWidgetItem(QIcon(swatch), title, Chart1Legend);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(e == 0 ? Qt::Checked : Qt::Unchecked);
    }
    // Without points, or with nothing but zeros, both limits are still 0; the axis then runs from
    // 0 to 1 instead of having no height.
    if (!(high > low)) high = low + 1;
    setValueAxis(chart, Qt::AlignLeft, QStringLiteral("Counts"), low, high)->applyNiceNumbers();
}

void TForm_TesterSVD::fillScoreChoices() {
    // Every list is refilled with its signals off, so that the limits are worked out once, by the
    // call at the end, and not for half-filled lists.
    const QSignalBlocker blockX(Combo_X), blockY(Combo_Y), blockZ(Combo_Z);
    Combo_X->clear();
    Combo_Y->clear();
    for (const std::string& header : session_->project().getHeaders()) {
        Combo_X->addItem(qs(header));
        Combo_Y->addItem(qs(header));
    }
    // The default is -1 for a project without columns, which selects nothing; plotScores tests for
    // that.
    Combo_X->setCurrentIndex(session_->defaultMapColumnX());
    Combo_Y->setCurrentIndex(session_->defaultMapColumnY());
    Combo_Z->clear();
    // The labels count from 1 but the list index from 0, so "scores EV#1" is eigenvector 0 for the
    // session.
    for (int e = 1; e <= session_->eigenvectorCount(); ++e) Combo_Z->addItem(QStringLiteral("scores EV#%1").arg(e));
    Combo_Z->setCurrentIndex(0);
    Combo_ZChange();
}

// Overwrites both limits with the session's proposal, including any typed by hand. It does nothing
// during a step, without results or while no eigenvector is chosen, so other code may call it at
// any time.
void TForm_TesterSVD::Combo_ZChange() {
    if (busy_ || !session_->hasResults() || Combo_Z->currentIndex() < 0) return;
    const NasvdZRange range =
        session_->zRange(Combo_Z->currentIndex(), static_cast<NasvdZRangeMode>(CB_MinMax->currentIndex()));
    Edit_Zmin->setValue(range.zMin);
    Edit_zmax->setValue(range.zMax);
}

void TForm_TesterSVD::Btn_PlotClick() { plotScores(); }

void TForm_TesterSVD::plotScores() {
    if (!session_->hasResults() || Combo_X->currentIndex() < 0 || Combo_Y->currentIndex() < 0 ||
        Combo_Z->currentIndex() < 0)
        return;
    const std::vector<NasvdMapPoint> points =
        session_->scoreMap(Combo_X->currentIndex(), Combo_Y->currentIndex(), Combo_Z->currentIndex());
    std::vector<double> x(points.size()), y(points.size());
    std::vector<float> z(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
        z[i] = points[i].z;
    }
    Chart_Rn->setAxisTitles(Combo_X->currentText(), Combo_Y->currentText());
    // The limits come from the edits as they stand now and are not worked out again from the
    // scores, so one colour scale can be kept across several eigenvectors by typing the same
    // values.
    Chart_Rn->setValueRange(Edit_Zmin->value(), Edit_zmax->value());
    Chart_Rn->setPoints(std::move(x), std::move(y), std::move(z));
}

void TForm_TesterSVD::Spinedit_PointsizeChange() { Chart_Rn->setPointSize(Spinedit_Pointsize->value()); }

void TForm_TesterSVD::Btn_EffOrderClick() { computeEffectiveOrder(static_cast<float>(Edit_Threshold->value())); }

void TForm_TesterSVD::computeEffectiveOrder(float threshold) {
    const auto started = std::chrono::steady_clock::now();
    Memo_SVD->clear();
    addMemoLine(QStringLiteral("Determining effective order"));
    // Carries the answer from the worker to the end callback. The step ignores its sink and token
    // because effectiveOrder takes neither, so a stop cannot shorten the computation.
    auto order = std::make_shared<NasvdEffectiveOrder>();
    startStep(
        QStringLiteral("Determining effective order"),
        [this, threshold, order](ProgressSink&, const CancelToken&) { *order = session_->effectiveOrder(threshold); },
        [this, started, order](WindowJob::End end) {
            // After a stop or a failure the memo keeps only its heading, since the order was not
            // fully worked out.
            if (end != WindowJob::End::Completed) return;
            for (const std::string& line : NasvdSession::effectiveOrderLines(*order)) addMemoLine(qs(line));
            // Measured from the click to this callback, so the time includes the start of the job
            // and the way back to the window.
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            addMemoLine(QStringLiteral("Done SVD in ms: %1").arg(ms.count()));
        });
}

void TForm_TesterSVD::Btn_ReconstructClick() { reconstructSpectra(Edit_EvsToStore->value()); }

void TForm_TesterSVD::reconstructSpectra(int terms) {
    startStep(
        QStringLiteral("Reconstructing"),
        [this, terms](ProgressSink& progress, const CancelToken& cancel) {
            session_->reconstruct(terms, progress, cancel);
        },
        [this](WindowJob::End end) {
            if (end != WindowJob::End::Completed) return;
            {
                // A new range can move the slider and set off a redraw for a record of the old
                // range. Setting 0 on a slider already at 0 would emit nothing at all, so the
                // signal is blocked and TrackBar_RecChange is called once by hand below.
                const QSignalBlocker block(TrackBar_Rec);
                TrackBar_Rec->setRange(0, session_->records() - 1);
                TrackBar_Rec->setValue(0);
            }
            TrackBar_Rec->show();
            TrackBar_RecLabel->show();
            TrackBar_RecChange();
        });
}

// Redraws one record in both curves; the position counts from 0, unlike the eigenvector labels.
// The measured curve is taken from the spectra the project holds at that moment, and a store
// replaces those with the reconstruction.
void TForm_TesterSVD::TrackBar_RecChange() {
    if (busy_ || !session_->hasResults() || !session_->hasReconstruction()) return;
    const int p = TrackBar_Rec->value();
    const NasvdRecordView view = session_->recordView(p);
    setSeriesPoints(*Series_Rec, chartPoints(view.reconstructed));
    setSeriesPoints(*Series_GSF, chartPoints(view.measured));
    TrackBar_RecLabel->setText(QStringLiteral("Pos: %1").arg(p));
    Chart_Reconstructed->chart()->setTitle(QStringLiteral("Reconstructed spectrum No %1").arg(p));
}

void TForm_TesterSVD::Btn_StoreGSFClick() {
    if (!session_->hasResults() || !session_->hasReconstruction()) return;
    std::string fileName;
    // A target fixed by the command line skips the dialog. Otherwise the user picks the file, and
    // dismissing the dialog returns before the project is touched, which matters because a store
    // changes the spectra in memory.
    if (const auto target = commandLine_.storeTarget(session_->loadedFile())) {
        fileName = *target;
    } else {
        FileDialogOptions options;
        options.filter = "GSF files|*.gsf";
        const auto chosen = ui().saveFileDialog(options);
        if (!chosen) return;
        fileName = *chosen;
    }
    startStep(
        QStringLiteral("Storing"),
        [this, fileName](ProgressSink& progress, const CancelToken& cancel) {
            // A failed write or a cancel raises here, so noteStored is reached only for a file
            // that was written.
            session_->store(fileName, progress, cancel);
            // Noted here, not when the window hears of it: a window closed meanwhile still reports it.
            commandLine_.noteStored(fileName);
        },
        [fileName](WindowJob::End end) {
            // The message appears only after a completed store; it captures the file name by value
            // because the click handler has long returned.
            if (end != WindowJob::End::Completed) return;
            ui().showInfo("Saved the naSVD data to " + fileName);
        });
}

}  // namespace velkor
