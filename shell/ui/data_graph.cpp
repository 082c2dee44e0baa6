/*
 * Builds the scatter window and turns its controls into chart calls. Binding a table fills the
 * column pickers, loads the saved choices and works out the Z range; plot then samples the table
 * into points_ and hands normal and tagged points to the chart as one list with a style for each.
 * The handlers share zRange_, polygon_ and selected_; plot resets the last two, so a replot starts
 * with no polygon and no highlight. The Z range has to be set before plot, which passes it on to
 * the chart. Polygon tagging writes through the project edits and then replots from the table.
 */
#include "shell/ui/data_graph.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/dialogs.h"
#include "base/error.h"
#include "core/project/gsf_project.h"
#include "platform/ramp_color.h"
#include "platform/scatter_map_widget.h"
#include "platform/velkor_application.h"
#include "forms/settings.h"

namespace velkor {
namespace {

// Wide enough for the controls' captions in the desktop's font.
constexpr int kNavBarWidth = 185;
// The top byte of a QRgb is alpha, so 0xff makes both colours opaque.
constexpr QRgb kGreen = 0xff008000;
constexpr QRgb kRed = 0xffff0000;
constexpr double kZoomInPercent = 110, kZoomOutPercent = 90;
// The Z editors need explicit bounds: a QDoubleSpinBox left at its defaults clamps to 0 .. 99.99,
// while a column may hold negative or larger values.
constexpr double kZLimit = 1e15;

QString qs(const std::string& s) { return QString::fromStdString(s); }

QGroupBox* section(const QString& title, QWidget* content) {
    auto* box = new QGroupBox(title);
    (new QVBoxLayout(box))->addWidget(content);
    return box;
}

// Hands the widget back in its own type, so that calls can be nested as in picker and zEdit.
template <class T>
T* named(T* widget, const char* name, const char* hint = nullptr) {
    widget->setObjectName(name);
    if (hint) widget->setToolTip(hint);
    return widget;
}

// Controls that take the bar's width, whatever the longest text they may show.
template <class T>
T* narrow(T* control) {
    // Ignored drops the width hint, so a long column header in a picker cannot push against the
    // fixed width of the navigation bar.
    control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return control;
}

QComboBox* picker(const char* name, const char* hint) {
    auto* c = narrow(named(new QComboBox, name, hint));
    c->setMaxVisibleItems(20);
    return c;
}

QCheckBox* checkBox(const char* name, const char* caption) { return named(new QCheckBox(caption), name); }

QDoubleSpinBox* zEdit(const char* name) {
    auto* s = narrow(named(new QDoubleSpinBox, name));
    s->setDecimals(2);
    s->setRange(-kZLimit, kZLimit);
    s->setSingleStep(0.1);
    // Without tracking, valueChanged comes when the entry is finished. Typing 150 would otherwise
    // recolour the chart for 1, then 15, then 150.
    s->setKeyboardTracking(false);
    return s;
}

// The points of both sets one after the other.
template <class T>
std::vector<T> joined(const std::vector<T>& a, const std::vector<T>& b) {
    // plot joins x, y, z and rows this way; entry i of each result belongs to the same record
    // because all four are joined in the same order.
    std::vector<T> all;
    all.reserve(a.size() + b.size());
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Alt+click sets a polygon vertex; so does Ctrl+click, since window managers take Alt+drag for
// moving windows.
bool isVertexClick(Qt::KeyboardModifiers modifiers) {
    // Either key is enough and other keys held with it do not matter, so Ctrl+Shift+click counts
    // as well.
    return (modifiers & (Qt::AltModifier | Qt::ControlModifier)) != 0;
}

}  // namespace

// The order matters: the panels and the chart create the controls, controls_ then ties the setting
// table to them, and the signals are connected last, so no handler runs while the window is half
// built.
TForm_Dataviewer::TForm_Dataviewer(TSettings& settings, QWidget* parent) : TBaseForm(settings, kSection, parent) {
    setWindowTitle("Data Graph");
    resize(644, 493);
    AdvNavBar1 = named(new QToolBox, "AdvNavBar1");
    AdvNavBar1->setFixedWidth(kNavBarWidth);
    AdvNavBar1->addItem(buildTaggingPanel(), "Tagging");
    AdvNavBar1->addItem(buildDatasourcePanel(), "Data source");
    AdvNavBar1->addItem(buildRangePanel(), "Z-Range");
    AdvNavBar1->setCurrentWidget(Panel_Datasource);
    // QToolBox wraps each page in a scroll area of its own, so these exist only once the items
    // have been added.
    for (QScrollArea* page : AdvNavBar1->findChildren<QScrollArea*>())
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(AdvNavBar1);
    layout->addWidget(buildChart(), 1);
    controls_.emplace(*this, dataGraphSettingTable());
    connectControls();
}

QWidget* TForm_Dataviewer::buildTaggingPanel() {
    Panel_Tags = named(new QWidget, "Panel_Tags");
    auto* hint = new QLabel("Use <ALT><Click> or <CTRL><Click> to set points surrounding area to be tagged");
    hint->setWordWrap(true);
    Btn_TagRecords =
        named(new QPushButton("Tag records"), "Btn_TagRecords", "Tag all records enclosed by polygon in the Plot view");
    Btn_ClearRecords = named(new QPushButton("Clear records"), "Btn_ClearRecords",
                             "Undo tags of selected records enclosed by polygon");
    Btn_DeleteTagged = named(new QPushButton("Delete tagged"), "Btn_DeleteTagged");
    // Stays disabled until setDeleteTaggedAction supplies an action whose state it can follow.
    Btn_DeleteTagged->setEnabled(false);
    Btn_ErasePolygon = named(new QPushButton("Erase polygon"), "Btn_ErasePolygon", "Erases the current polygon");
    auto* layout = new QVBoxLayout(Panel_Tags);
    for (QWidget* w :
         std::initializer_list<QWidget*>{hint, Btn_TagRecords, Btn_ClearRecords, Btn_DeleteTagged, Btn_ErasePolygon})
        layout->addWidget(w);
    layout->addStretch();
    return Panel_Tags;
}

QWidget* TForm_Dataviewer::buildDatasourcePanel() {
    Panel_Datasource = named(new QWidget, "Panel_Datasource");
    XCombo = picker("XCombo", "Change the source data for the horizontal axis");
    YCombo = picker("YCombo", "Change the source data for the vertical axis");
    ZCombo = picker("ZCombo", "Change the source data for the Z-axis, displayed as a color");
    CB_normal = checkBox("CB_normal", "Normal records");
    CB_tagged = checkBox("CB_tagged", "Tagged records");
    CB_Highlight = checkBox("CB_Highlight", "Highlight selection");
    Edit_Pointsize = namedControl<QSpinBox>("Edit_Pointsize");
    auto* toPlot = new QWidget;
    auto* plotLayout = new QVBoxLayout(toPlot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{CB_normal, CB_tagged, CB_Highlight, new QLabel("Point size"), Edit_Pointsize})
        plotLayout->addWidget(w);
    auto* layout = new QVBoxLayout(Panel_Datasource);
    layout->addWidget(section("X axis", XCombo));
    layout->addWidget(section("Y axis", YCombo));
    layout->addWidget(section("Z axis", ZCombo));
    layout->addWidget(section("Data to plot", toPlot));
    layout->addStretch();
    return Panel_Datasource;
}

QWidget* TForm_Dataviewer::buildRangePanel() {
    Panel_Range = named(new QWidget, "Panel_Range");
    Edit_zMIn = zEdit("Edit_zMIn");
    Edit_zMax = zEdit("Edit_zMax");
    auto* method = named(new QGroupBox("Method"), "RG_Color");
    auto* methodLayout = new QVBoxLayout(method);
    RG_Color = new QButtonGroup(method);
    RG_Color->setObjectName("RG_Color");
    const char* items[] = {"Min/Max", "1 sigma", "2 sigma", "3 sigma", "4 sigma"};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QRadioButton(items[i]);
        // The button id is the position in items, and setZRange passes the checked id to zRangeOf:
        // 0 stands for Min/Max and 2 for 2 sigma. Reordering the captions would change what an id
        // selects.
        RG_Color->addButton(b, i);
        methodLayout->addWidget(b);
    }
    auto* layout = new QVBoxLayout(Panel_Range);
    layout->addWidget(section("Minimum Z", Edit_zMIn));
    layout->addWidget(section("Maximum Z", Edit_zMax));
    layout->addWidget(method);
    layout->addStretch();
    return Panel_Range;
}

QWidget* TForm_Dataviewer::buildChart() {
    Chart1 = named(new ScatterMapWidget, "Chart1", "Data graphs. Displays XY,Z data");
    Chart1->setMarkerStyle(kTaggedStyle, {2, true, kGreen, true});
    Chart1->setColorMap(rampColor);
    Chart1->setLabelDecimals(axisLabelDecimals);
    Chart1->setColorLegend(true);
    // The polygon is painted over the chart whenever the chart paints itself, so changing polygon_
    // needs just an update() to become visible.
    Chart1->setOverlayPainter([this](QPainter& painter) { paintOverlay(painter); });
    Chart1->setPointClickHandler([this](int row, Qt::KeyboardModifiers modifiers) {
        // A vertex click sets a polygon vertex; it does not pick the record beneath it.
        if (polygonActive_ && isVertexClick(modifiers)) return;
        if (_DatapointSelectedEvent) _DatapointSelectedEvent(row, modifiers);
    });
    Chart1->setClickHandler(
        [this](QPointF value, Qt::KeyboardModifiers modifiers) { Chart1MouseUp(value, modifiers); });
    // The zoom buttons are children of the chart at fixed positions, outside any layout, so they
    // float over its top left corner. The first spans x 4 to 24 and the second starts at 26, which
    // leaves a gap of 2 pixels.
    auto* zoomIn = named(new QToolButton(Chart1), "Btn_ZoomIn");
    zoomIn->setText("+");
    zoomIn->setGeometry(4, 4, 20, 20);
    connect(zoomIn, &QToolButton::clicked, this, [this] { Btn_ZoomInClick(); });
    auto* zoomOut = named(new QToolButton(Chart1), "Btn_ZoomOut");
    zoomOut->setText("-");
    zoomOut->setGeometry(26, 4, 20, 20);
    connect(zoomOut, &QToolButton::clicked, this, [this] { Btn_ZoomOutClick(); });
    return Chart1;
}

// The pickers, check boxes and method buttons use activated, clicked and idClicked, which report
// user actions but not changes made by code. Filling pickers or showing loaded settings therefore
// does not start a replot through them.
void TForm_Dataviewer::connectControls() {
    for (QComboBox* c : {XCombo, YCombo, ZCombo})
        connect(c, &QComboBox::activated, this, [this] { runGuarded([this] { XComboClick(); }); });
    for (QCheckBox* c : {CB_normal, CB_tagged}) connect(c, &QCheckBox::clicked, this, [this] { CB_taggedClick(); });
    connect(CB_Highlight, &QCheckBox::clicked, this, [this] { CB_HighlightClick(); });
    connect(RG_Color, &QButtonGroup::idClicked, this, [this] { runGuarded([this] { RG_ColorClick(); }); });
    connect(Edit_Pointsize, &QSpinBox::valueChanged, this, [this] { Edit_PointsizeChange(); });
    connect(Btn_TagRecords, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_TagRecordsClick(); }); });
    connect(Btn_ClearRecords, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ClearRecordsClick(); }); });
    connect(Btn_ErasePolygon, &QPushButton::clicked, this, [this] { runGuarded([this] { Btn_ErasePolygonClick(); }); });
    // A Z bound typed in recolours the points at once.
    for (QDoubleSpinBox* s : {Edit_zMIn, Edit_zMax})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] {
            // valueChanged is also sent for a setValue from code, which is why showZRange blocks
            // it. Here both bounds are taken from the editors, whichever of them changed.
            zRange_ = {Edit_zMIn->value(), Edit_zMax->value()};
            applyColors();
        });
}

// The button mirrors the action: it follows its enabled state and triggers it when pressed. Each
// call adds connections and removes none, so a second call with the same action would make one
// press trigger it twice. A null action leaves the button disabled.
void TForm_Dataviewer::setDeleteTaggedAction(QAction* action) {
    if (!action) return;
    Btn_DeleteTagged->setText(action->text());
    Btn_DeleteTagged->setEnabled(action->isEnabled());
    connect(action, &QAction::changed, Btn_DeleteTagged,
            [this, action] { Btn_DeleteTagged->setEnabled(action->isEnabled()); });
    connect(Btn_DeleteTagged, &QPushButton::clicked, action, &QAction::trigger);
}

// ---------------------------------------------------------------- binding

void TForm_Dataviewer::clearBinding() {
    // Drops what was derived from the table but leaves _NPA alone, so setNPA can call it for a new
    // table as well as when unbinding. The pair {0, -1} is the empty row range, as first > last.
    points_ = {};
    polygon_.clear();
    selected_ = {0, -1};
    Chart1->clear();
}

// The steps for a new table build on each other. _Title is set before loading because it names the
// settings section, the pickers are filled before loading so that a saved column has an entry to
// select, and the Z range is computed after loading because it depends on the chosen Z column and
// method.
void TForm_Dataviewer::setNPA(const TNPA* npa, const std::string& title, bool allowTagging) {
    // Binding another table does not write the section of the table shown so far: the section
    // is written when the window closes and in the program's settings pass (before an import or
    // another project is opened), for the table bound then.
    if (!npa) {
        // From here on pickerColumn returns -1 and plot, saveIni and tagging return early, so
        // nothing reads the former table.
        _NPA = nullptr;
        clearBinding();
        for (QComboBox* c : {XCombo, YCombo, ZCombo}) c->clear();
        return;
    }
    setupTagging(allowTagging);
    _Title = title;
    _NPA = npa;
    fillPickers();
    settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);
    clearBinding();
    chartTitle_ = title;
    // Decided by the binding title alone. plot later replaces chartTitle_, but a table bound with
    // an empty title still shows none.
    titleVisible_ = !title.empty();
    showTitle();
    setZRange();
    // Without autoplot the chart stays empty after binding until plot is called.
    if (settings().autoplot()) plot(kMaxPoints);
}

void TForm_Dataviewer::fillPickers() {
    const TStringList& headers = _NPA->getHeaders();
    QStringList items;
    for (const std::string& h : headers) items << qs(h);
    const AxisColumns preselected = preselectedColumns(headers);
    const std::pair<QComboBox*, int> pickers[] = {
        {XCombo, preselected.x}, {YCombo, preselected.y}, {ZCombo, preselected.z}};
    for (const auto& [combo, index] : pickers) {
        // The signals stay blocked while the list is replaced, because clear and addItems move the
        // current index through values nobody chose.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(index);
    }
}

void TForm_Dataviewer::setupTagging(bool allowTagging) {
    polygonActive_ = allowTagging;
    const int page = AdvNavBar1->indexOf(Panel_Tags);
    AdvNavBar1->setItemEnabled(page, allowTagging);
    CB_tagged->setVisible(allowTagging);
    // A page that has just been disabled must not stay open, so the data source page takes its
    // place.
    if (!allowTagging && AdvNavBar1->currentWidget() == Panel_Tags) AdvNavBar1->setCurrentWidget(Panel_Datasource);
    // paintOverlay depends on polygonActive_, so a repaint is needed to show or hide the polygon.
    Chart1->update();
}

// ---------------------------------------------------------------- Z range and colours

int TForm_Dataviewer::pickerColumn(const QComboBox* picker) const {
    // The index is -1 for an empty picker, and it is checked against the table as well: with 5
    // columns, 0 to 4 pass and 5 gives -1. A result of 0 or more therefore also proves that a
    // table is bound.
    const int index = picker->currentIndex();
    return _NPA && index >= 0 && index < _NPA->cols() ? index : -1;
}

// Works out the range from the Z column and the checked method. With no valid Z column the former
// range stays. The chart is not told; that happens in plot or applyColors.
void TForm_Dataviewer::setZRange() {
    if (!_NPA) return;
    const int z = pickerColumn(ZCombo);
    if (z < 0) return;
    zRange_ = zRangeOf(*_NPA, z, RG_Color->checkedId());
    showZRange();
}

void TForm_Dataviewer::showZRange() {
    for (auto [edit, value] : {std::pair{Edit_zMIn, zRange_.low}, std::pair{Edit_zMax, zRange_.high}}) {
        // The editors round to two decimals. Unblocked, a computed bound of 1.23456 would come
        // back through valueChanged and be stored in zRange_ as 1.23.
        const QSignalBlocker block(edit);
        edit->setValue(value);
    }
}

void TForm_Dataviewer::applyColors() { Chart1->setValueRange(zRange_.low, zRange_.high); }

// ---------------------------------------------------------------- plotting

void TForm_Dataviewer::showTitle() { Chart1->setTitle(titleVisible_ ? qs(chartTitle_) : QString()); }

void TForm_Dataviewer::applyVisibility() {
    // The style is read, changed in one field and written back, so size and colour survive. Hiding
    // a set this way needs no new sampling.
    ScatterMapWidget::MarkerStyle normal = Chart1->markerStyle(kNormalStyle);
    normal.visible = CB_normal->isChecked();
    Chart1->setMarkerStyle(kNormalStyle, normal);
    ScatterMapWidget::MarkerStyle tagged = Chart1->markerStyle(kTaggedStyle);
    tagged.visible = CB_tagged->isChecked();
    Chart1->setMarkerStyle(kTaggedStyle, tagged);
}

void TForm_Dataviewer::plot(int maxPoints) {
    if (!_NPA) return;
    const int x = pickerColumn(XCombo), y = pickerColumn(YCombo), z = pickerColumn(ZCombo);
    BusyCursor busy;
    // The vertices are data values on the axes plotted so far, so they would lose their meaning if
    // another column were now chosen for X or Y.
    polygon_.clear();
    selected_ = {0, -1};
    applyVisibility();
    if (x < 0 || y < 0 || z < 0) {
        clearBinding();
        return;
    }
    Chart1->setAxisTitles(XCombo->currentText(), YCombo->currentText());
    // The cast only asks whether the bound table is a TGSF, which plotTitle takes into account.
    chartTitle_ =
        plotTitle(dynamic_cast<const TGSF*>(_NPA) != nullptr, _NPA->fileName(), ZCombo->currentText().toStdString());
    showTitle();
    points_ = samplePoints(*_NPA, x, y, z, maxPoints);
    // The chart draws the normal points, then the tagged ones over them. It takes the colour
    // range before the points, so that it colours them once.
    const PlotPoints& n = points_.normal;
    const PlotPoints& t = points_.tagged;
    // One style per point in the order of the joined lists: 3 normal and 2 tagged points give 0,
    // 0, 0, 1, 1. The resize appends the tagged part and leaves the first entries as they are.
    std::vector<std::uint8_t> styles(n.size(), kNormalStyle);
    styles.resize(n.size() + t.size(), kTaggedStyle);
    Chart1->clear();
    Chart1->setValueRange(zRange_.low, zRange_.high);
    Chart1->setPoints(joined(n.x, t.x), joined(n.y, t.y), joined(n.z, t.z), joined(n.rows, t.rows));
    Chart1->setPointStyles(std::move(styles));
    // selected_ was emptied above, so this removes the rings of the previous plot.
    showHighlight();
}

// ---------------------------------------------------------------- highlighting and the polygon

void TForm_Dataviewer::selectionChanged(int top, int bottom) {
    if (!_NPA || !isVisible()) return;
    selected_ = {0, -1};
    // Clipping keeps the range inside the table, which showHighlight relies on when it indexes the
    // columns. With 50 rows, 40 .. 80 becomes 40 .. 49; with no rows the end is -1 and the range
    // is empty.
    if (CB_Highlight->isChecked()) selected_ = {std::max(0, top), std::min(bottom, _NPA->rows() - 1)};
    showHighlight();
}

// Reads the rows straight from the table rather than from points_, so a selected record gets a
// ring even if sampling left it out. When nothing qualifies, the empty lists clear the former
// rings.
void TForm_Dataviewer::showHighlight() {
    std::vector<double> xs, ys;
    const int x = pickerColumn(XCombo), y = pickerColumn(YCombo);
    if (x >= 0 && y >= 0 && CB_Highlight->isChecked() && selected_.first <= selected_.second) {
        const auto cx = _NPA->getColumn(x), cy = _NPA->getColumn(y);
        xs.reserve(static_cast<std::size_t>(selected_.second - selected_.first + 1));
        ys.reserve(xs.capacity());
        for (int row = selected_.first; row <= selected_.second; ++row) {
            xs.push_back(cx[static_cast<std::size_t>(row)]);
            ys.push_back(cy[static_cast<std::size_t>(row)]);
        }
    }
    // Red rings around the points.
    Chart1->setMarkedPoints(std::move(xs), std::move(ys), {Edit_Pointsize->value() + 2, false, kRed, true, false, 2});
}

void TForm_Dataviewer::paintOverlay(QPainter& painter) const {
    if (!polygonActive_ || polygon_.empty()) return;
    QPolygonF line;
    // Vertices are kept as data values and converted at each paint, so the polygon stays on its
    // points when the view is zoomed. The outline is left open between the last vertex and the
    // first.
    for (const TFloatPoint& p : polygon_) line << Chart1->toPixel(p.X, p.Y);
    painter.setPen(QPen(QColor(kGreen), 1));
    painter.drawPolyline(line);
    for (const QPointF& p : line) {
        // A small star at each vertex.
        painter.drawLine(p + QPointF(-3, 0), p + QPointF(3, 0));
        painter.drawLine(p + QPointF(0, -3), p + QPointF(0, 3));
        painter.drawLine(p + QPointF(-2, -2), p + QPointF(2, 2));
        painter.drawLine(p + QPointF(-2, 2), p + QPointF(2, -2));
    }
}

void TForm_Dataviewer::Chart1MouseUp(QPointF value, Qt::KeyboardModifiers modifiers) {
    if (!isVertexClick(modifiers) || !polygonActive_) return;
    polygon_.push_back({value.x(), value.y()});
    Chart1->update();
}

// Tagging looks only at normal points and clearing only at tagged ones, so each record handed to
// setTags can change state. If that set is hidden by its check box nothing happens, which keeps
// records the user cannot see from being altered. Two vertices or fewer enclose no area.
void TForm_Dataviewer::tagInsidePolygon(bool tag) {
    if (!_NPA || !edits_ || polygon_.size() <= 2) return;
    const PlotPoints& candidates = tag ? points_.normal : points_.tagged;
    if (!(tag ? CB_normal : CB_tagged)->isChecked()) return;
    // The tags are written under a step: a change marks the project and tells the views once,
    // none marks nothing.
    ProjectStep step = edits_->beginStep();
    int changed = 0;
    try {
        BusyCursor busy;
        // _NPA is const; the writable table comes from the step, which refuses a table outside the
        // open project by throwing.
        changed = setTags(step.table(*_NPA), rowsInsidePolygon(candidates, polygon_), tag);
    } catch (const Error&) {  // bound to a table that is not of the open project
        step.unchanged();
        return;
    }
    // Replots before the views are told, so points_ already has the records in their new sets.
    // This also removes the used polygon.
    plot(kMaxPoints);
    if (changed > 0) step.changed(ProjectChange::Tags, _NPA);
    else step.unchanged();
    step.end();
}

void TForm_Dataviewer::Btn_TagRecordsClick() { tagInsidePolygon(true); }
void TForm_Dataviewer::Btn_ClearRecordsClick() { tagInsidePolygon(false); }

void TForm_Dataviewer::Btn_ErasePolygonClick() {
    // Needed although plot clears it too, because plot returns before that when no table is bound.
    polygon_.clear();
    plot(kMaxPoints);
}

// ---------------------------------------------------------------- other handlers

void TForm_Dataviewer::XComboClick() {
    setZRange();
    if (settings().autoplot()) plot(kMaxPoints);
}

// Unlike a change of column, a change of method replots even when autoplot is off.
void TForm_Dataviewer::RG_ColorClick() {
    setZRange();
    plot(kMaxPoints);
}

void TForm_Dataviewer::CB_taggedClick() { applyVisibility(); }

void TForm_Dataviewer::CB_HighlightClick() { showHighlight(); }

void TForm_Dataviewer::Edit_PointsizeChange() {
    Chart1->setPointSize(Edit_Pointsize->value());
    // The ring size is derived from the point size, so the rings are set again.
    showHighlight();
}

void TForm_Dataviewer::zoomBy(double percent) {
    const QRectF v = Chart1->viewRange();
    // The view's top carries the smallest Y and its bottom the largest, the reverse of how a chart
    // reads on screen. The rectangle below is built the same way, so both conversions have to
    // change together.
    const ViewRange z = zoomedRange({v.left(), v.right(), v.top(), v.bottom()}, percent);
    Chart1->zoomTo(QRectF(QPointF(z.xmin, z.ymin), QPointF(z.xmax, z.ymax)));
}

void TForm_Dataviewer::Btn_ZoomInClick() { zoomBy(kZoomInPercent); }
void TForm_Dataviewer::Btn_ZoomOutClick() { zoomBy(kZoomOutPercent); }

QWidget* TForm_Dataviewer::chart() { return Chart1; }

// ---------------------------------------------------------------- settings

// The columns chosen for a table stay as preselected for an index the table does not have; the Z
// range is the one the graph holds, outside its controls.
void TForm_Dataviewer::loadIni(TIniFile& ini) {
    TDataGraphSettings s = controls_->values();
    s.zRange = zRange_;
    readSettings(ini, kSection + _Title, dataGraphSettingTable(), s);
    controls_->show(s);
    zRange_ = s.zRange;
    showZRange();
}

void TForm_Dataviewer::saveIni(TIniFile& ini) {
    if (!_NPA) return;  // unbound, the controls hold no table's choices
    TDataGraphSettings s = controls_->values();
    // The range is taken from zRange_ because the editors hold it rounded to two decimals.
    s.zRange = zRange_;
    writeSettings(ini, kSection + _Title, dataGraphSettingTable(), s);
}

void TForm_Dataviewer::saveSection() {
    settings().saveSettings([this](TIniFile& ini) { saveIni(ini); }, true);
}

void TForm_Dataviewer::FormClose() { saveSection(); }

}  // namespace velkor
