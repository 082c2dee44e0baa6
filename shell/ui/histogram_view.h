#pragma once
// The histogram view: the distribution of one column of the table on the active page as a bar
// chart, with the number of bins the user picks. The binning is shell/histogram_bins.h's.

#include <string>

#include "core/grid/data_grid.h"
#include "platform/modal_window.h"
#include "shell/histogram_bins.h"
#include "forms/ui/base_form.h"

class QBarSeries;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QToolBox;

namespace velkor {

class IHistoViewer : public IModalWindow {
public:
    // nullptr unbinds.
    virtual void setNPA(const TNPA* npa, const std::string& title) = 0;
    virtual void plot(int maxPoints) = 0;
};

class ChartView;

class TForm_HistoViewer : public TBaseForm, public IHistoViewer {
public:
    explicit TForm_HistoViewer(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // With autoplot, the histogram is drawn at once when the view is visible, else when it is
    // next shown (a pass over every row is not made for a page nobody looks at).
    void setNPA(const TNPA* npa, const std::string& title) override;
    // Recomputes and redraws the histogram (maxPoints is not used: every row counts).
    void plot(int maxPoints) override;
    ChartView* getChart() const { return Chart1; }
    // The bars shown.
    const HistogramBars& bars() const { return bars_; }

    void XComboClick() { plot(0); }
    void Edit_BinsChange() { plot(0); }
    // Qt Charts draws no 3-D view: the box is kept for its place and has no effect.
    void CB_Toggle3DClick() {}
    // Every how many bars a position label is shown.
    int labelStep() const { return shownLabelStep_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPanel();
    void buildChart();
    void clearChart();
    void showPositions();

    const TNPA* _NPA = nullptr;
    HistogramBars bars_;
    int shownLabelStep_ = 1;
    // The bound table's histogram is drawn when the view is next shown.
    bool plotWhenShown_ = false;

    QToolBox* AdvNavBar1 = nullptr;
    QComboBox* XCombo = nullptr;
    QSpinBox* Edit_Bins = nullptr;
    QCheckBox* CB_Toggle3D = nullptr;
    ChartView* Chart1 = nullptr;
    QBarSeries* Series_Normal = nullptr;
};

}  // namespace velkor
