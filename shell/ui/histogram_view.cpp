/*
 * Draws how the values of one table column are spread over bins, as a bar chart beside a panel for
 * choosing the column and the bin count. Binding a table fills the column list and empties the
 * chart; with autoplot the bars follow at once, or at the next show when the view is hidden. A
 * plot bins the chosen column, keeps the result in bars_ and sets the heights and both axes from
 * it. A resize bins nothing again: it only thins the position labels anew from the kept bars. The
 * table is borrowed, so it must be unbound before it is freed.
 */
#include "shell/ui/histogram_view.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBox>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/chart_helpers.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Wide enough for the controls' captions in the desktop's font.
constexpr int kNavBarWidth = 185;
// Pixels between two position labels.
constexpr int kLabelGap = 16;

// The box is made without a parent; the layout it is added to gives it one, which then deletes it.
QCheckBox* checkBox(const char* caption, bool checked) {
    auto* c = new QCheckBox(caption);
    c->setChecked(checked);
    return c;
}

}  // namespace

TForm_HistoViewer::TForm_HistoViewer(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_HistoViewer", parent) {
    setWindowTitle("Data Graph");
    resize(739, 492);
    AdvNavBar1 = new QToolBox;
    AdvNavBar1->setObjectName("AdvNavBar1");
    AdvNavBar1->setFixedWidth(kNavBarWidth);
    AdvNavBar1->addItem(buildPanel(), "Data source");
    buildChart();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(AdvNavBar1);
    layout->addWidget(Chart1, 1);
    // The combo box reports activated only for a choice by the user, so filling the list in setNPA
    // draws nothing by itself. The connections come after buildPanel, which makes the controls and
    // sets the first bin count.
    connect(XCombo, &QComboBox::activated, this, [this] { XComboClick(); });
    connect(Edit_Bins, &QSpinBox::valueChanged, this, [this] { Edit_BinsChange(); });
    connect(CB_Toggle3D, &QCheckBox::clicked, this, [this] { CB_Toggle3DClick(); });
}

QWidget* TForm_HistoViewer::buildPanel() {
    auto* panel = new QWidget;
    panel->setObjectName("Panel_Datasource");
    XCombo = new QComboBox;
    XCombo->setObjectName("XCombo");
    XCombo->setToolTip("Change the source data for the horizontal axis");
    XCombo->setMaxVisibleItems(20);
    Edit_Bins = new QSpinBox;
    Edit_Bins->setObjectName("Edit_Bins");
    // At least one bin, so the count handed to histogramOf is never zero or negative.
    Edit_Bins->setRange(1, 100);
    Edit_Bins->setValue(10);
    CB_Toggle3D = checkBox("3D graph", true);
    CB_Toggle3D->setObjectName("CB_Toggle3D");
    auto* distribution = new QGroupBox("Distribution");
    auto* form = new QVBoxLayout(distribution);
    form->addWidget(XCombo);
    auto* bins = new QFormLayout;
    bins->addRow("No Of Bins", Edit_Bins);
    form->addLayout(bins);
    form->addWidget(CB_Toggle3D);
    // Shown as the data graph shows them; the histogram counts every row.
    auto* toPlot = new QGroupBox("Data to plot");
    auto* plotLayout = new QVBoxLayout(toPlot);
    for (const char* caption : {"Normal records", "Tagged records", "Highlight selection"})
        plotLayout->addWidget(checkBox(caption, true));
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(distribution);
    layout->addWidget(toPlot);
    layout->addStretch();
    return panel;
}

void TForm_HistoViewer::buildChart() {
    Chart1 = new ChartView;
    Chart1->setObjectName("Chart1");
    QChart& chart = *Chart1->chart();
    chart.setBackgroundBrush(Qt::white);
    chart.legend()->hide();
    Series_Normal = addBarSeries(chart, "Series_Normal", Qt::red);
    Series_Normal->setLabelsVisible(true);
    Series_Normal->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // Needs addBarSeries to have put a bar set into the series, since first() must not be called
    // on an empty list.
    Series_Normal->barSets().first()->setLabelColor(Qt::black);
    chart.setTitle("");
}

void TForm_HistoViewer::clearChart() {
    // With bars_ empty a later resize leaves the labels alone. The axis title is the combo box's
    // current text, so the column list has to be up to date before this runs.
    bars_ = {};
    setBarValues(*Series_Normal, {});
    setThinnedBarAxis(*Chart1->chart(), Qt::AlignBottom, XCombo->currentText(), {}, 1);
    setValueAxis(*Chart1->chart(), Qt::AlignLeft, "Number", 0, 1);
}

void TForm_HistoViewer::setNPA(const TNPA* npa, const std::string& title) {
    _NPA = npa;
    // A plot still waiting for the previous table is dropped; it is asked for again below only if
    // the new table needs it.
    plotWhenShown_ = false;
    if (!npa) {
        const QSignalBlocker block(XCombo);
        XCombo->clear();
        clearChart();
        return;
    }
    {
        const QSignalBlocker block(XCombo);
        XCombo->clear();
        // One entry per header in table order, because plot uses the entry's index as the column
        // number.
        for (const std::string& h : npa->getHeaders()) XCombo->addItem(QString::fromStdString(h));
        XCombo->setCurrentIndex(XCombo->count() > 0 ? 0 : -1);
    }
    // Done before the autoplot test, so that without autoplot the bars of the previous table do
    // not stay under the new title.
    clearChart();
    Chart1->chart()->setTitle(QString::fromStdString(title));
    if (!settings().autoplot()) return;
    if (isVisible()) plot(0);
    else plotWhenShown_ = true;
}

void TForm_HistoViewer::showEvent(QShowEvent* event) {
    TBaseForm::showEvent(event);
    // plot resets the flag, so showing the view again does not bin the same table a second time.
    if (plotWhenShown_) plot(0);
}

void TForm_HistoViewer::plot(int) {
    plotWhenShown_ = false;
    if (!_NPA) return;
    const int column = XCombo->currentIndex();
    // No entry is chosen when the table has no headers, and the list can name more columns than
    // the table still has if columns went since it was filled.
    if (column < 0 || column >= _NPA->cols()) return clearChart();
    bars_ = histogramOf(_NPA->getColumn(column), Edit_Bins->value());
    QList<qreal> heights;
    for (std::size_t i = 0; i < bars_.x.size(); ++i) heights << bars_.counts[i];
    // The 1 stands in when there are no bars, as max_element would give an end iterator that must
    // not be read. When every count is 0 the axis below still reaches 1; a highest bar of 50 gives
    // it 55 before rounding.
    const double highest = bars_.counts.empty() ? 1 : *std::max_element(bars_.counts.begin(), bars_.counts.end());
    setBarValues(*Series_Normal, heights);
    showPositions();
    // Room above the highest bar for its mark.
    QValueAxis* counts = setValueAxis(*Chart1->chart(), Qt::AlignLeft, "Number", 0, std::max(1.0, highest * 1.1));
    // Moves the ends of the range to round tick values, so the axis can reach further than the
    // value just set. Counts are whole numbers, hence labels without decimals.
    counts->applyNiceNumbers();
    counts->setLabelFormat("%.0f");
}

// As many position labels as fit side by side under the bars: every bar's with few bars, every
// second, fifth, tenth ... one's with many.
void TForm_HistoViewer::showPositions() {
    QStringList positions;
    // Six significant digits: 1234.5678 is shown as 1234.57.
    for (const double x : bars_.x) positions << QString::number(x, 'g', 6);
    int widest = 1;
    const QFontMetrics metrics(Chart1->chart()->font());
    for (const QString& p : positions) widest = std::max(widest, metrics.horizontalAdvance(p));
    // The plot is known once the chart was laid out; before, the view's width less the axis.
    const QRectF plot = Chart1->chart()->plotArea();
    const double width = plot.width() > 0 ? plot.width() : std::max(100, Chart1->width() - 80);
    // Each label takes its own width plus the gap, measured by the widest one: 600 pixels with a
    // widest label of 44 give 600 / (44 + 16) = 10 labels. Starting widest at 1 and adding the gap
    // keeps the divisor above zero.
    const int fit = static_cast<int>(width / (widest + kLabelGap));
    shownLabelStep_ = histogramLabelStep(bars_.x.size(), fit);
    setThinnedBarAxis(*Chart1->chart(), Qt::AlignBottom, XCombo->currentText(), positions, shownLabelStep_);
}

void TForm_HistoViewer::resizeEvent(QResizeEvent* event) {
    TBaseForm::resizeEvent(event);
    // An emptied chart has no positions to thin.
    if (!bars_.x.empty()) showPositions();
}

}  // namespace velkor
