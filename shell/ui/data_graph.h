#pragma once
// The data graph: one table of the open project plotted as a scatter of one column against
// another, each point coloured by a third column on the blue - yellow - red ramp. Untagged and
// tagged records are drawn apart; a polygon drawn with Alt+click or Ctrl+click tags or untags the records
// inside it; a click on a point reports its record, and the main window's selection is
// highlighted. The choices are kept per table in the project settings file. What is plotted and
// tagged is computed by shell/data_graph_plot.h; this is the window over it.

#include <Qt>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/numerics.h"
#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "shell/data_graph_plot.h"
#include "forms/ui/base_form.h"
#include "forms/ui/setting_controls.h"

class QCheckBox;
class QComboBox;
class QAction;
class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QPushButton;
class QSpinBox;
class QToolBox;
class QWidget;

namespace velkor {

// A record chosen in the graph: its row in the bound table and the keys held.
using TDatapointSelectedEvent = std::function<void(int index, Qt::KeyboardModifiers shiftState)>;

class IDataViewer : public IModalWindow {
public:
    // nullptr unbinds. The graph reads its settings section "Form_Dataviewer" + title.
    virtual void setNPA(const TNPA* npa, const std::string& title, bool allowTagging) = 0;
    virtual void plot(int maxPoints) = 0;
    virtual void setDatapointSelectedEvent(TDatapointSelectedEvent event) = 0;
    // The edits the polygon's tags are written under (borrowed); without them it tags nothing.
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // Table rows top .. bottom are highlighted.
    virtual void selectionChanged(int top, int bottom) = 0;
    // The chart the main window copies to the clipboard.
    virtual QWidget* chart() = 0;
    // The "Tagging" panel's button that runs the main window's delete-tagged action.
    virtual void setDeleteTaggedAction(QAction* action) = 0;
};

class ScatterMapWidget;

class TForm_Dataviewer : public TBaseForm, public IDataViewer {
public:
    static constexpr const char* kSection = "Form_Dataviewer";
    static constexpr int kMaxPoints = 500000;
    // Marker styles of the chart.
    static constexpr int kNormalStyle = 0, kTaggedStyle = 1;

    explicit TForm_Dataviewer(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    void setNPA(const TNPA* npa, const std::string& title, bool allowTagging) override;
    void plot(int maxPoints) override;
    void setDatapointSelectedEvent(TDatapointSelectedEvent event) override {
        _DatapointSelectedEvent = std::move(event);
    }
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    void selectionChanged(int top, int bottom) override;
    // Polygon, "Tagging" panel and "Tagged records" box exactly when allowTagging.
    void setupTagging(bool allowTagging);
    QWidget* chart() override;
    ScatterMapWidget* getChart() const { return Chart1; }
    void setDeleteTaggedAction(QAction* action) override;

    void loadIni(TIniFile& ini) override;
    void saveIni(TIniFile& ini) override;

    // ---- what the graph shows, for the main window and tests ----
    const TNPA* boundTable() const { return _NPA; }
    const std::string& title() const { return _Title; }
    const DataGraphPoints& points() const { return points_; }
    const std::vector<TFloatPoint>& polygon() const { return polygon_; }
    // The highlighted rows (first, last); first > last when none.
    std::pair<int, int> highlighted() const { return selected_; }
    ZRange zRange() const { return zRange_; }
    // The chart title as set (shown only when the binding had a title).
    const std::string& chartTitle() const { return chartTitle_; }

    // ---- handlers ----
    void XComboClick();
    void CB_taggedClick();
    void CB_HighlightClick();
    void RG_ColorClick();
    void Edit_PointsizeChange();
    void Btn_TagRecordsClick();
    void Btn_ClearRecordsClick();
    void Btn_ErasePolygonClick();
    void Btn_ZoomInClick();
    void Btn_ZoomOutClick();
    // A click at that chart position (data values): with Alt or Ctrl, a polygon vertex.
    void Chart1MouseUp(QPointF value, Qt::KeyboardModifiers modifiers);

protected:
    void FormClose() override;

private:
    QWidget* buildTaggingPanel();
    QWidget* buildDatasourcePanel();
    QWidget* buildRangePanel();
    QWidget* buildChart();
    void connectControls();
    void clearBinding();
    void fillPickers();
    void setZRange();
    void showZRange();
    void applyColors();
    void applyVisibility();
    void showTitle();
    void tagInsidePolygon(bool tag);
    void zoomBy(double percent);
    void showHighlight();
    void paintOverlay(QPainter& painter) const;
    void saveSection();
    int pickerColumn(const QComboBox* picker) const;

    // Bound table (borrowed), binding title, click callback.
    const TNPA* _NPA = nullptr;
    std::string _Title;
    TDatapointSelectedEvent _DatapointSelectedEvent;
    ProjectEdits* edits_ = nullptr;
    DataGraphPoints points_;
    std::vector<TFloatPoint> polygon_;
    std::pair<int, int> selected_{0, -1};
    ZRange zRange_;
    std::string chartTitle_;
    bool titleVisible_ = false;
    bool polygonActive_ = true;

    QToolBox* AdvNavBar1 = nullptr;
    QWidget* Panel_Tags = nullptr;
    QWidget* Panel_Datasource = nullptr;
    QWidget* Panel_Range = nullptr;
    QPushButton* Btn_TagRecords = nullptr;
    QPushButton* Btn_ClearRecords = nullptr;
    QPushButton* Btn_DeleteTagged = nullptr;
    QPushButton* Btn_ErasePolygon = nullptr;
    QComboBox* XCombo = nullptr;
    QComboBox* YCombo = nullptr;
    QComboBox* ZCombo = nullptr;
    QCheckBox* CB_normal = nullptr;
    QCheckBox* CB_tagged = nullptr;
    QCheckBox* CB_Highlight = nullptr;
    QSpinBox* Edit_Pointsize = nullptr;
    QDoubleSpinBox* Edit_zMIn = nullptr;
    QDoubleSpinBox* Edit_zMax = nullptr;
    QButtonGroup* RG_Color = nullptr;
    ScatterMapWidget* Chart1 = nullptr;
    std::optional<SettingControls<TDataGraphSettings>> controls_;
};

}  // namespace velkor
