/*
 * Drives the scatter graph of a table with real mouse clicks and compares what it plots, selects,
 * tags and stores. The fixture tests use a graph window alone, while the last tests run it docked
 * in the main window. Positions go from table values through the chart's scale to pixels, so a
 * window must be sized and shown before a click is aimed. Tagging goes from polygon vertices to
 * the tags of the table, inside one edit step, and ends in a replot that erases the polygon.
 */
#include "shell/ui/data_graph.h"
// Test labels: threads

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/ini_file.h"
#include "core/project/gsf_project.h"
#include "platform/scatter_map_widget.h"
#include "platform/support/qt_test_support.h"
#include "forms/settings.h"
#include "shell/ui/main_window.h"
#include "shell_ui/support/shell_window_support.h"
#include "tests/core/support/recorded_project_edits.h"

namespace velkor {
namespace {

using test::ScopedLocalAppData;
using test::StartedProgram;
using test::TempFolder;

// A survey of `rows` records on flight lines of 10: the record number, position and total count.
std::unique_ptr<TGSF> graphSurvey(int rows, const std::string& fileName = "") {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->Initialize({"Spectrum No", "Longitude", "Latitude", "Total count", "K"}, rows);
    for (int r = 0; r < rows; ++r) {
        gsf->setValue(0, r, r);
        // The remainder gives the place on the line and the integer division gives the line:
        // record 23 lies at longitude 5.03 and latitude 52.02. The polygon tests rely on this 0.01
        // grid.
        gsf->setValue(1, r, 5.0 + 0.01 * (r % 10));
        gsf->setValue(2, r, 52.0 + 0.01 * (r / 10));
        gsf->setValue(3, r, 100.0 + r);
        gsf->setValue(4, r, r % 7);
    }
    gsf->setFileName(fileName);
    return gsf;
}

// Finds a child widget by its object name. A missing one is reported but still returned as null,
// since a function with a return value cannot use ASSERT, and the callers use the pointer straight
// away.
template <class T>
T* control(QWidget& window, const char* name) {
    T* c = window.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Rounds down to the pixel that contains the position. A plain cast would round towards zero and
// so pick the wrong pixel left of or above the chart's origin.
QPoint pixelOf(const ScatterMapWidget& chart, double x, double y) {
    const QPointF p = chart.toPixel(x, y);
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// Needs a table with longitude in column 1 and latitude in column 2, as graphSurvey lays them out.
// Both are narrowed to float before the pixel is computed.
QPoint pixelOfRow(const ScatterMapWidget& chart, const TNPA& table, int row) {
    return pixelOf(chart, static_cast<float>(table.value(1, row)), static_cast<float>(table.value(2, row)));
}

// Qt emits activated when the user picks an entry, not when code sets the index, so the signal is
// sent by hand to act as a user's choice.
void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Binds nothing itself; each test gives the graph a table. The order of the members matters: the
// application must exist before any widget, and the settings must be there before the graph that
// refers to them and outlive it.
class DataGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph.resize(900, 700);
        graph.show();
        // Records what the graph reports, so that a test can tell a click that picked a record
        // from one that picked none.
        graph.setDatapointSelectedEvent([this](int row, Qt::KeyboardModifiers keys) {
            clicked.push_back(row);
            lastKeys = keys;
        });
    }
    ScatterMapWidget& chart() { return *graph.getChart(); }
    // Adds a polygon vertex at a position given in table units. The pixel is worked out at the
    // time of the click, so the current zoom counts.
    void altClick(double x, double y) {
        QTest::mouseClick(&chart(), Qt::LeftButton, Qt::AltModifier, pixelOf(chart(), x, y));
    }

    QApplication& app = test::qtApp();
    ScopedLocalAppData localAppData;
    TSettings settings;
    TForm_Dataviewer graph{settings};
    std::vector<int> clicked;
    Qt::KeyboardModifiers lastKeys;
};

TEST_F(DataGraphTest, BindingPreselectsByHeaderPlotsEveryRowAndTitlesTheChart) {
    auto gsf = graphSurvey(30, "/data/run1.gsf");
    // The tagged record moves from the normal points to the tagged ones: 29 + 1 makes the 30
    // points of the chart.
    gsf->SetTag(4, true, 0);
    graph.setNPA(gsf.get(), "", true);
    EXPECT_EQ(control<QComboBox>(graph, "XCombo")->currentText(), "Longitude");
    EXPECT_EQ(control<QComboBox>(graph, "YCombo")->currentText(), "Latitude");
    EXPECT_EQ(control<QComboBox>(graph, "ZCombo")->currentText(), "Total count");
    EXPECT_EQ(graph.points().normal.size(), 29u);
    EXPECT_EQ(graph.points().tagged.rows, std::vector<int>{4});
    EXPECT_EQ(chart().pointCount(), 30u);
    EXPECT_EQ(graph.chartTitle(), "Input data: run1.gsf colours from [Total count]");
    EXPECT_EQ(graph.zRange().low, 100.0);
    EXPECT_EQ(graph.zRange().high, 129.0);

    TNPA other;
    other.Initialize({"X_metric", "Y_metric", "cps"}, 3);
    other.setFileName("/data/Scrapbook.npa");
    // The last argument decides whether tagging is possible. With false the box for tagged records
    // disappears and an Alt+click adds no vertex.
    graph.setNPA(&other, "Scrapbook", false);
    EXPECT_EQ(graph.chartTitle(), "Processed data Scrapbook.npa colours from [cps]");
    EXPECT_FALSE(control<QCheckBox>(graph, "CB_tagged")->isVisibleTo(&graph));
    altClick(0, 0);
    EXPECT_TRUE(graph.polygon().empty()) << "no polygon without tagging";

    // Binding null must empty the chart and the column lists, and later plots must do nothing
    // instead of reading the former table.
    graph.setNPA(nullptr, "Data input", true);
    EXPECT_EQ(chart().pointCount(), 0u);
    EXPECT_EQ(control<QComboBox>(graph, "XCombo")->count(), 0);
    graph.plot(TForm_Dataviewer::kMaxPoints);  // nothing bound: nothing happens
    EXPECT_EQ(chart().pointCount(), 0u);
}

TEST_F(DataGraphTest, AClickReportsTheNearestPlottedRecordWithItsKeys) {
    auto gsf = graphSurvey(40);
    graph.setNPA(gsf.get(), "", true);
    // The click lands one pixel beside the record, which must still find it.
    QTest::mouseClick(&chart(), Qt::LeftButton, Qt::ShiftModifier, pixelOfRow(chart(), *gsf, 23) + QPoint(1, 1));
    EXPECT_EQ(clicked, std::vector<int>{23});
    EXPECT_EQ(lastKeys, Qt::ShiftModifier);

    // Every third row drawn (40 div 20 + 1): a click on an undrawn record finds nothing there.
    graph.plot(20);
    // Rows 0, 3, 6 up to 39 are drawn, which makes 14. Record 24 is among them and record 23 is
    // not.
    EXPECT_EQ(graph.points().normal.rows.size(), 14u);
    clicked.clear();
    QTest::mouseClick(&chart(), Qt::LeftButton, {}, pixelOfRow(chart(), *gsf, 23));
    QTest::mouseClick(&chart(), Qt::LeftButton, {}, pixelOfRow(chart(), *gsf, 24));
    EXPECT_EQ(clicked, std::vector<int>{24});

    // Hidden normal records cannot be clicked.
    control<QCheckBox>(graph, "CB_normal")->click();
    clicked.clear();
    QTest::mouseClick(&chart(), Qt::LeftButton, {}, pixelOfRow(chart(), *gsf, 24));
    EXPECT_TRUE(clicked.empty());
}

TEST_F(DataGraphTest, APolygonTagsAndUntagsExactlyTheRecordsInside) {
    auto gsf = graphSurvey(100);
    test::RecordedProjectEdits edits(*gsf);
    graph.setProjectEdits(&edits);
    graph.setNPA(gsf.get(), "", true);
    // Two vertices are no polygon: nothing is tagged.
    altClick(5.015, 52.015);
    altClick(5.065, 52.015);
    // With too few vertices the button opens no edit step at all, so the list of calls stays
    // empty. The two vertices remain, and the next click completes the triangle.
    control<QPushButton>(graph, "Btn_TagRecords")->click();
    for (int r = 0; r < gsf->rows(); ++r) ASSERT_FALSE(gsf->IsTagged(r));
    EXPECT_TRUE(edits.calls.empty());

    // A third vertex makes a triangle over lines 2 to 5: the records whose position is inside.
    EXPECT_EQ(graph.polygon().size(), 2u);
    altClick(5.015, 52.055);
    ASSERT_EQ(graph.polygon().size(), 3u);
    control<QPushButton>(graph, "Btn_TagRecords")->click();
    // For record 25 at (5.05, 52.02) the sum is 0.7 + 0.125 = 0.825, so it is inside. Record 26 at
    // longitude 5.06 gives 0.9 + 0.125 = 1.025 and is outside.
    std::vector<int> tagged;
    for (int r = 0; r < gsf->rows(); ++r)
        if (gsf->IsTagged(r)) tagged.push_back(r);
    // Inside: x > 5.015, y > 52.015 and (x - 5.015) / 0.05 + (y - 52.015) / 0.04 < 1.
    EXPECT_EQ(tagged, (std::vector<int>{22, 23, 24, 25, 32, 33, 34, 42, 43, 52}));
    // Written under a step that told the tags of the table once.
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep"}));
    EXPECT_EQ(edits.stepChanges, (std::vector<StepChange>{{ProjectChange::Tags, gsf.get()}}));
    EXPECT_EQ(graph.points().tagged.rows, tagged);
    EXPECT_TRUE(graph.polygon().empty()) << "tagging replots, which erases the polygon";
    EXPECT_EQ(gsf->GetReason(22), 0);

    // A smaller polygon over 22 .. 24 untags them.
    altClick(5.015, 52.015);
    altClick(5.045, 52.015);
    altClick(5.045, 52.025);
    altClick(5.015, 52.025);
    control<QPushButton>(graph, "Btn_ClearRecords")->click();
    for (int r : {22, 23, 24}) EXPECT_FALSE(gsf->IsTagged(r)) << r;
    for (int r : {25, 32, 43}) EXPECT_TRUE(gsf->IsTagged(r)) << r;
    // Two steps so far, one for tagging and one for untagging, each with a begin and an end.
    EXPECT_EQ(edits.calls.size(), 4u);
    EXPECT_EQ(edits.calls.back(), "endStep");

    // A polygon over no record changes nothing and marks nothing.
    edits.calls.clear();
    // The rectangle encloses records 22 to 24 again, but they have lost their tags already. The
    // step is therefore closed as unchanged, and the project is not marked for it.
    altClick(5.015, 52.015);
    altClick(5.045, 52.015);
    altClick(5.045, 52.025);
    altClick(5.015, 52.025);
    control<QPushButton>(graph, "Btn_ClearRecords")->click();
    EXPECT_EQ(edits.calls, (std::vector<std::string>{"beginStep", "endStep unchanged"}));

    altClick(5.0, 52.0);
    control<QPushButton>(graph, "Btn_ErasePolygon")->click();
    EXPECT_TRUE(graph.polygon().empty());
}

// Ctrl+click draws the polygon as Alt+click does (window managers take Alt+click), and neither
// picks the record beneath it.
TEST_F(DataGraphTest, CtrlClicksDrawThePolygonAsAltClicksDo) {
    auto gsf = graphSurvey(100);
    test::RecordedProjectEdits edits(*gsf);
    graph.setProjectEdits(&edits);
    graph.setNPA(gsf.get(), "", true);
    const std::pair<double, double> vertices[] = {{5.015, 52.015}, {5.065, 52.015}, {5.015, 52.055}};
    for (const Qt::KeyboardModifiers keys :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier)}) {
        // The tags are cleared in the project directly, which the graph does not see until it
        // plots again. Without this the second round would begin with the tags of the first.
        gsf->ClearAllTags();
        graph.plot(TForm_Dataviewer::kMaxPoints);
        clicked.clear();
        for (const auto& [x, y] : vertices) QTest::mouseClick(&chart(), Qt::LeftButton, keys, pixelOf(chart(), x, y));
        // The fourth click is aimed at record 33, which a plain click would select. With the keys
        // held it must become a vertex instead.
        QTest::mouseClick(&chart(), Qt::LeftButton, keys, pixelOfRow(chart(), *gsf, 33));
        EXPECT_EQ(graph.polygon().size(), 4u);
        EXPECT_TRUE(clicked.empty()) << "a vertex click picks no record";
        // The extra vertex would change the shape, so the polygon is erased and the triangle drawn
        // anew before tagging.
        graph.Btn_ErasePolygonClick();
        for (const auto& [x, y] : vertices) QTest::mouseClick(&chart(), Qt::LeftButton, keys, pixelOf(chart(), x, y));
        control<QPushButton>(graph, "Btn_TagRecords")->click();
        std::vector<int> tagged;
        for (int r = 0; r < gsf->rows(); ++r)
            if (gsf->IsTagged(r)) tagged.push_back(r);
        EXPECT_EQ(tagged, (std::vector<int>{22, 23, 24, 25, 32, 33, 34, 42, 43, 52}));
    }
}

TEST_F(DataGraphTest, TheZRangeFollowsTheMethodAndColoursThePoints) {
    auto gsf = graphSurvey(30);
    graph.setNPA(gsf.get(), "", true);
    auto* methods = control<QWidget>(graph, "RG_Color");
    // Clicks a method by its place in the group: 0 spans the lowest to the highest value, 2 takes
    // two standard deviations about the mean and 3 takes three.
    auto method = [&](int index) { methods->findChildren<QRadioButton*>().at(index)->click(); };
    // Total count is 100 .. 129: mean 114.5, standard deviation 8.8034 (n - 1).
    method(2);
    EXPECT_NEAR(graph.zRange().low, 114.5 - 2 * 8.8034, 1e-3);
    EXPECT_NEAR(graph.zRange().high, 114.5 + 2 * 8.8034, 1e-3);
    // The upper bound is 114.5 + 17.6068 = 132.1068; the edit shows it with two decimals, while
    // the graph's own range keeps the full value.
    EXPECT_NEAR(control<QDoubleSpinBox>(graph, "Edit_zMax")->value(), 132.11, 1e-9);
    method(0);
    EXPECT_EQ(graph.zRange().low, 100.0);
    // The range comes from the column that colours the points, the first one too.
    choose(control<QComboBox>(graph, "ZCombo"), 0);
    EXPECT_EQ(graph.zRange().low, 0.0);
    EXPECT_EQ(graph.zRange().high, 29.0);
    // Goes back to the total count before the bounds are typed, so that record 7 has the value 107
    // for the colour checks below.
    choose(control<QComboBox>(graph, "ZCombo"), 3);

    // Typed bounds recolour at once: equal bounds make every point yellow.
    control<QDoubleSpinBox>(graph, "Edit_zMIn")->setValue(50);
    control<QDoubleSpinBox>(graph, "Edit_zMax")->setValue(50);
    EXPECT_EQ(QColor(chart().image().pixel(pixelOfRow(chart(), *gsf, 7))), QColor(255, 255, 0));
    // The range is now 50 to 60 and the value 107 lies above it, so the point takes the colour of
    // the upper end.
    control<QDoubleSpinBox>(graph, "Edit_zMax")->setValue(60);
    EXPECT_EQ(QColor(chart().image().pixel(pixelOfRow(chart(), *gsf, 7))), QColor(255, 0, 0)) << "above: red";
}

TEST_F(DataGraphTest, TheSelectionIsHighlightedWhileTheBoxIsChecked) {
    auto gsf = graphSurvey(30);
    graph.setNPA(gsf.get(), "", true);
    const QPoint at = pixelOfRow(chart(), *gsf, 12) + QPoint(0, -4);  // on the ring around the point
    const QColor before(chart().image().pixel(at));
    // Both ends are included, so 11 to 13 marks three points, with record 12 in the middle.
    graph.selectionChanged(11, 13);
    EXPECT_EQ(graph.highlighted(), std::make_pair(11, 13));
    EXPECT_EQ(chart().markedPointCount(), 3u);
    EXPECT_EQ(QColor(chart().image().pixel(at)), QColor(Qt::red));
    control<QCheckBox>(graph, "CB_Highlight")->click();
    EXPECT_EQ(QColor(chart().image().pixel(at)), before);
    // While the box is off, a selection leaves the range 0 to -1, whose end lies before its start
    // and which therefore holds no row.
    graph.selectionChanged(11, 13);
    EXPECT_EQ(graph.highlighted().first, 0);
    EXPECT_EQ(graph.highlighted().second, -1);
}

TEST_F(DataGraphTest, ChoicesAreKeptPerTableTitleInTheProjectSettings) {
    TempFolder folder;
    // The file name matters here: the name of the project settings file is derived from it, which
    // puts that file into the temporary folder.
    auto gsf = graphSurvey(30, folder.path("survey.gsf"));
    // The settings must know the project before the table is bound, because the graph's choices
    // are stored per project.
    settings.setGSF(gsf.get());
    graph.setNPA(gsf.get(), "Raw data", true);
    choose(control<QComboBox>(graph, "ZCombo"), 4);
    control<QWidget>(graph, "RG_Color")->findChildren<QRadioButton*>().at(3)->click();
    control<QCheckBox>(graph, "CB_tagged")->click();
    graph.close();
    // Closing wrote the section of the table bound then; binding another table writes nothing of
    // the table shown so far.
    TNPA scrapbook;
    scrapbook.Initialize({"A", "B", "C", "D", "E"}, 2);
    graph.setNPA(&scrapbook, "Scrapbook", true);
    const int preselected = control<QComboBox>(graph, "ZCombo")->currentIndex();
    // Picks an index that differs from the preselected one, whichever that is. If binding another
    // table stored the choice, the return to the scrapbook would show this index.
    choose(control<QComboBox>(graph, "ZCombo"), preselected == 2 ? 3 : 2);
    graph.setNPA(gsf.get(), "Raw data", true);
    graph.setNPA(&scrapbook, "Scrapbook", true);
    EXPECT_EQ(control<QComboBox>(graph, "ZCombo")->currentIndex(), preselected) << "nothing was written";

    TIniFile ini(TSettings::projectSettingsFileName(gsf->fileName()));
    EXPECT_EQ(ini.ReadSection("Form_DataviewerRaw data"),
              (TStringList{"Edit_zMin.floatValue", "Edit_zMax.floatValue", "YCombo.ItemIndex", "ZCombo.ItemIndex",
                           "CB_normal.Checked", "CB_tagged.Checked", "XCombo.ItemIndex", "CB_Highlight.Checked",
                           "RG_Color.ItemIndex"}));
    EXPECT_EQ(ini.ReadInteger("Form_DataviewerRaw data", "ZCombo.ItemIndex", -1), 4);
    EXPECT_TRUE(ini.ReadSection("Form_DataviewerScrapbook").empty());

    // A stored index the table does not have keeps the preselection.
    ini.WriteInteger("Form_DataviewerRaw data", "XCombo.ItemIndex", 99);
    // Fresh settings and a fresh window hold nothing in memory from before, so what they show was
    // read from the file.
    TSettings again;
    again.setGSF(gsf.get());
    TForm_Dataviewer reopened(again);
    reopened.setNPA(gsf.get(), "Raw data", true);
    EXPECT_EQ(control<QComboBox>(reopened, "ZCombo")->currentText(), "K");
    EXPECT_EQ(control<QComboBox>(reopened, "XCombo")->currentText(), "Longitude");
    EXPECT_FALSE(control<QCheckBox>(reopened, "CB_tagged")->isChecked());
    // The Z range comes from the data with the stored method: 3 sigma of K.
    EXPECT_NEAR(reopened.zRange().high, gsf->getAve(4, 0, -1) + 3 * gsf->getSdv(4, 0, -1), 1e-5);
}

TEST_F(DataGraphTest, ZoomButtonsScaleTheViewAboutItsCentre) {
    auto gsf = graphSurvey(30);
    graph.setNPA(gsf.get(), "", true);
    const QRectF full = chart().viewRange();
    QTest::mouseClick(control<QWidget>(graph, "Btn_ZoomIn"), Qt::LeftButton);
    EXPECT_NEAR(chart().viewRange().width(), full.width() / 1.1, 1e-9);
    EXPECT_NEAR(chart().viewRange().center().x(), full.center().x(), 1e-9);
    QTest::mouseClick(control<QWidget>(graph, "Btn_ZoomOut"), Qt::LeftButton);
    // Zooming out does not undo zooming in: the width ends at 1 / (1.1 * 0.9), about 1.01 times
    // the full view.
    EXPECT_NEAR(chart().viewRange().width(), full.width() / 1.1 / 0.9, 1e-9);
}

// ---------------------------------------------------------------- in the program

TEST(DataGraphInProgram, FollowsTheMainWindowAndMarksTaggingAsAChange) {
    StartedProgram started({}, test::kRealGraphs);
    TForm_Main& main = started.main();
    started.open(graphSurvey(50));
    auto* graph = &test::programWindow<TForm_Dataviewer>(started.windows().Form_Dataviewer);
    ASSERT_NE(graph, nullptr);
    // The document has taken over the survey, so the pointer is fetched from it and is good until
    // the project is closed.
    TGSF* gsf = main.document().gsf();
    EXPECT_EQ(graph->boundTable(), gsf);
    main.resize(1400, 900);
    main.show();
    main.PC_Plots()->setCurrentIndex(0);
    // Lets the layout of the shown page finish, because the pixel positions below depend on the
    // final size of the chart.
    QCoreApplication::processEvents();

    // A click on a point selects its record's row in the grid.
    ScatterMapWidget& chart = *graph->getChart();
    QTest::mouseClick(&chart, Qt::LeftButton, {}, pixelOfRow(chart, *gsf, 17));
    // Grid rows are one ahead of table rows because of the header row, so record 17 is grid row
    // 18.
    EXPECT_EQ(main.Grid_GSF()->selectionRect().top, 18);
    EXPECT_EQ(graph->highlighted(), std::make_pair(17, 17));

    // Polygon tagging marks the project changed and tells the views once.
    EXPECT_FALSE(main.document().isChanged());
    int tagNotices = 0;
    // Counts tag notices for this table alone; a count above one would mean that the views are
    // told for each record.
    const int listener = main.document().subscribe([&](const ProjectNotice& n) {
        if (n.change == ProjectChange::Tags && n.table == gsf) ++tagNotices;
    });
    for (auto [x, y] :
         {std::pair{5.005, 51.9995}, std::pair{5.085, 51.9995}, std::pair{5.085, 52.015}, std::pair{5.005, 52.015}})
        QTest::mouseClick(&chart, Qt::LeftButton, Qt::AltModifier, pixelOf(chart, x, y));
    control<QPushButton>(*graph, "Btn_TagRecords")->click();
    std::vector<int> tagged;
    for (int r = 0; r < gsf->rows(); ++r)
        if (gsf->IsTagged(r)) tagged.push_back(r);
    EXPECT_EQ(tagged, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_TRUE(main.document().isChanged());
    EXPECT_EQ(tagNotices, 1);
    main.document().unsubscribe(listener);
    // The tagging panel's delete button runs the main window's command.
    int deletes = 0;
    // The button must trigger the main window's action rather than delete by itself, so that both
    // take the same path.
    QObject::connect(main.action("Action2_DeleteTagged"), &QAction::triggered, [&] { ++deletes; });
    auto* deleteTagged = control<QPushButton>(*graph, "Btn_DeleteTagged");
    EXPECT_EQ(deleteTagged->text(), main.action("Action2_DeleteTagged")->text());
    deleteTagged->click();
    EXPECT_EQ(deletes, 1);

    // Another page binds its table under the page's caption.
    main.PC_Grids()->setCurrentIndex(1);
    EXPECT_EQ(graph->boundTable(), &gsf->getOutput());
    EXPECT_EQ(graph->title(), "Scrapbook");
    // Closing the project must also unbind the graph, which would otherwise keep pointing at a
    // table that is gone.
    main.closeProject();
    EXPECT_EQ(graph->boundTable(), nullptr);
}

// The views stay docked in their plot pages from one project to the next: they are not hidden
// and shown again (which lays them out and draws them anew) when another project is opened.
TEST(DataGraphInProgram, AnotherProjectIsShownInTheViewsDockedForTheFirst) {
    StartedProgram started({}, test::kRealGraphs);
    TForm_Main& main = started.main();
    main.resize(1400, 900);
    main.show();
    started.open(graphSurvey(50));
    QCoreApplication::processEvents();
    auto* graph = &test::programWindow<TForm_Dataviewer>(started.windows().Form_Dataviewer);
    // Listed in the order of the plot pages, since the loop at the end compares view 0 with page 0
    // and so on.
    QWidget* const views[] = {graph, started.windows().Form_SpectrumViewer->widget(),
                              started.windows().Form_HistoViewer->widget()};
    // Counts hide events and returns false, so that the views still receive them and behave as
    // usual.
    struct HideCounter : QObject {
        int hidden = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            hidden += event->type() == QEvent::Hide;
            return false;
        }
    } counter;
    // Installed after the first project is on display, so the count covers the closing and
    // reopening but not the start of the program.
    for (QWidget* view : views) view->installEventFilter(&counter);

    main.closeProject();
    started.open(graphSurvey(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.hidden, 0);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(views[page]->parentWidget(), main.PC_Plots()->widget(page)) << page;
        // Asks for isHidden rather than for visibility: a view on a page that is not in front
        // cannot be seen, yet it has not been hidden itself.
        EXPECT_FALSE(views[page]->isHidden()) << page;
    }
    EXPECT_EQ(graph->boundTable(), main.document().gsf());
    EXPECT_EQ(graph->getChart()->pointCount(), 60u);
}

}  // namespace
}  // namespace velkor
