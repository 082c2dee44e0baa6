// The NASVD tool's window driven through its controls on generated survey projects: what its
// charts, lists and memo show after each step, what it stores, and what it refuses.
// Test labels: threads

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QValueAxis>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "base/file_io.h"
#include "base/ui_services.h"
#include "nasvd/ui/nasvd_window.h"
#include "nasvd_ui/support/nasvd_window_support.h"
#include "platform/scatter_map_widget.h"
#include "platform/support/qt_test_support.h"

namespace velkor {
namespace {

using nasvd_ui_test::control;
using nasvd_ui_test::writeSurveyProject;

// Splitting keeps empty parts, so a cleared memo comes back as one empty string, not as an empty
// list. Size checks on the result count blank lines too.
QStringList memoLines(const TForm_TesterSVD& w) {
    return control<QPlainTextEdit>(w, "Memo_SVD").toPlainText().split(QLatin1Char('\n'));
}

// control() throws when no view has that name, so the dereference has a view to work on. The
// reference is good only while the window lives.
QChart& chartOf(const TForm_TesterSVD& w, const char* name) { return *control<QChartView>(w, name).chart(); }

// Looks a series up by its object name, which is not the name shown in the chart. The cast is
// unchecked, so a series asked for here must be a line series. A missing one throws, which ends
// the test with the name in its message.
QLineSeries& seriesNamed(QChart& chart, const char* name) {
    for (QAbstractSeries* s : chart.series())
        if (s->objectName() == QLatin1String(name)) return *static_cast<QLineSeries*>(s);
    throw std::runtime_error(std::string("no series ") + name);
}

// Gives the first axis attached to the side, or null. Callers pass the result to dynamic_cast,
// which turns a missing axis and one of another type alike into null, so one ASSERT_NE covers
// both.
QAbstractAxis* axisAt(QChart& chart, Qt::Alignment side) {
    for (QAbstractAxis* a : chart.axes())
        if (a->alignment() & side) return a;
    return nullptr;
}

// Reads the file into a fresh object, so what the tests compare comes from disk and not from the
// data the window still holds.
std::unique_ptr<TGSF> loadGsf(const std::string& path) {
    auto gsf = std::make_unique<TGSF>(CoreProfile::Main);
    gsf->LoadFromFile(path);
    return gsf;
}

// The order of the members matters: the application must exist before a widget is made, and the
// folder before the project written into it. Windows are locals of the test bodies, so they are
// gone before the scripted services, the folder and its files are taken down.
class NasvdWindowTest : public ::testing::Test {
protected:
    // Builds the window from the arguments a command line would give and shows it. Without show()
    // the checks on isVisible() would fail, since a child of a hidden window does not count as
    // visible.
    std::unique_ptr<TForm_TesterSVD> open(std::vector<std::string> arguments) {
        auto w = std::make_unique<TForm_TesterSVD>(NasvdCommandLine(arguments));
        w->show();
        return w;
    }

    // Clicks like the user; a step the click starts is waited for.
    static void click(TForm_TesterSVD& w, const char* name) {
        // click() does nothing on a disabled button, so a step that is not yet offered shows up as
        // missing results further on. The wait below needs the window to be busy by the time
        // click() returns; otherwise it would end before the step has begun.
        control<QAbstractButton>(w, name).click();
        // A fatal assertion leaves just this helper. The test that called it goes on, with the
        // failure already recorded.
        ASSERT_TRUE(test::waitUntil([&] { return !w.isBusy(); })) << name << " did not end";
    }

    // What the run, a reconstruction and a store need, with the window's defaults otherwise.
    static void runAndReconstruct(TForm_TesterSVD& w, int evsToInclude) {
        // The order is fixed: a reconstruction is not offered before a run has given results. A
        // count above the number of eigenvectors found is accepted and cut down; with five
        // records, 8 becomes 5.
        click(w, "Btn_RunSVD");
        control<QSpinBox>(w, "Edit_EvsToStore").setValue(evsToInclude);
        click(w, "Btn_Reconstruct");
    }

    QApplication& app = test::qtApp();
    test::TempFolder folder;
    ScopedScriptedUi ui;
    // Written with the default of 40 records, the number behind the counts below, such as 39 for
    // the last slider position.
    std::string input = writeSurveyProject(folder, "line7.gsf");
};

TEST_F(NasvdWindowTest, OpensOnTheArgumentWithEveryPageAndOnlyTheRunAvailable) {
    // The path is passed inside quotes, as a calling program would quote it. The field must show
    // it without them.
    auto w = open({"\"" + input + "\""});
    EXPECT_EQ(w->windowTitle(), "SVD for Velkor");
    EXPECT_EQ(w->size(), QSize(777, 720));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed border";
    EXPECT_EQ(memoLines(*w), QStringList{"naSVD processor for Velkor GSF files."});

    auto& pager = control<QTabWidget>(*w, "Pager1");
    EXPECT_EQ(pager.tabPosition(), QTabWidget::South);
    EXPECT_EQ(pager.currentIndex(), 0);
    QStringList tabs;
    for (int i = 0; i < pager.count(); ++i) tabs << pager.tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Info", "naSVD", "Scores Map", "Effective Order", "Reconstruct", "Store SVD in GSF"}));

    // The quoted argument names an existing file: preselected and locked.
    EXPECT_EQ(control<QLineEdit>(*w, "FileEdit_GSF").text().toStdString(), input);
    EXPECT_FALSE(control<QLineEdit>(*w, "FileEdit_GSF").isEnabled());
    EXPECT_FALSE(control<QWidget>(*w, "FileEdit_GSFButton").isEnabled());

    struct Spin {
        const char* name;
        int min, max, value;
    };
    // The ranges of the two levels overlap, so the controls alone allow a lower level at or above
    // the upper one. Refusing that is left to the run, and the refusal test depends on being able
    // to set such a pair.
    for (const Spin& s :
         {Spin{"Edit_svdLLD", 1, 1499, 200}, Spin{"edit_svdULD", 1, 2990, 2850}, Spin{"edit_EigenVectors", 4, 32, 8},
          Spin{"edit_SumSpectra", 1, 32, 1}, Spin{"Edit_EvsToStore", 1, 32, 8}}) {
        const auto& spin = control<QSpinBox>(*w, s.name);
        EXPECT_EQ(spin.minimum(), s.min) << s.name;
        EXPECT_EQ(spin.maximum(), s.max) << s.name;
        EXPECT_EQ(spin.value(), s.value) << s.name;
    }
    const auto& pointSize = control<QSpinBox>(*w, "Spinedit_Pointsize");
    EXPECT_EQ(pointSize.minimum(), 1);
    EXPECT_EQ(pointSize.value(), 3);
    const auto& threshold = control<QDoubleSpinBox>(*w, "Edit_Threshold");
    EXPECT_EQ(threshold.decimals(), 5);
    EXPECT_DOUBLE_EQ(threshold.minimum(), 0.9);
    EXPECT_DOUBLE_EQ(threshold.maximum(), 1.0);
    EXPECT_DOUBLE_EQ(threshold.value(), 0.95);
    EXPECT_DOUBLE_EQ(threshold.singleStep(), 0.0001);
    const auto& minMax = control<QComboBox>(*w, "CB_MinMax");
    QStringList items;
    for (int i = 0; i < minMax.count(); ++i) items << minMax.itemText(i);
    // The comparison is exact, down to the blank that ends the last item. The position in this
    // list also equals the number of standard deviations, with 0 for the plain minimum and
    // maximum.
    EXPECT_EQ(items, (QStringList{"Min, Max", "StdDev", "StdDev x 2", "StdDev x 3", "StdDev x 4 "}));
    EXPECT_EQ(minMax.currentIndex(), 0);

    EXPECT_TRUE(control<QWidget>(*w, "Btn_RunSVD").isEnabled());
    // These controls work on the results of a run, so they stay disabled until there are some.
    // Just the run itself is open at the start.
    for (const char* later : {"Btn_Plot", "Btn_EffOrder", "Btn_Reconstruct", "TrackBar_Rec", "Btn_StoreGSF"})
        EXPECT_FALSE(control<QWidget>(*w, later).isEnabled()) << later << " needs a run first";

    QChart& rec = chartOf(*w, "Chart_Reconstructed");
    EXPECT_EQ(rec.title(), "SVD Eigenvector");
    // The cast proves the axis is a logarithmic one. Such an axis cannot begin at zero, so its
    // lower end is a small positive number.
    auto* logAxis = dynamic_cast<QLogValueAxis*>(axisAt(rec, Qt::AlignLeft));
    ASSERT_NE(logAxis, nullptr);
    EXPECT_DOUBLE_EQ(logAxis->min(), 0.1);
    EXPECT_DOUBLE_EQ(logAxis->max(), 100);
    auto* energy = dynamic_cast<QValueAxis*>(axisAt(chartOf(*w, "Chart1"), Qt::AlignBottom));
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->titleText(), "Gamma energy (keV)");
    EXPECT_DOUBLE_EQ(energy->min(), 0);
    EXPECT_DOUBLE_EQ(energy->max(), 3000);
}

TEST_F(NasvdWindowTest, RunsTheWholeJobThroughItsControlsAndStoresUnderTheArgumentsName) {
    // Taken before the window opens the file, so the comparison after the store would show a
    // change made at any step in between.
    const std::vector<std::uint8_t> inputBytes = readWholeFile(input);
    auto w = open({input});
    // A reference to the window's own session, not a snapshot: it is read again after each step
    // and then shows what that step left behind.
    const NasvdSession& session = w->session();
    control<QSpinBox>(*w, "edit_EigenVectors").setValue(6);
    control<QSpinBox>(*w, "edit_SumSpectra").setValue(2);
    click(*w, "Btn_RunSVD");
    // The streamed text is evaluated only when the assertion fails, and then there is a message,
    // so front() is not called on an empty list.
    ASSERT_TRUE(ui->messages.empty()) << ui->messages.front().text;
    ASSERT_TRUE(session.hasResults());

    const QStringList memo = memoLines(*w);
    // Two lines mean the run replaced the greeting instead of adding to it.
    ASSERT_EQ(memo.size(), 2);
    EXPECT_EQ(memo[0], "Running SVD on 40 records");
    EXPECT_TRUE(memo[1].contains(QRegularExpression("^Done SVD in ms: \\d+$"))) << memo[1].toStdString();

    // Eigenvectors: one line per eigenvector over the run's window, the first one shown.
    QChart& evChart = chartOf(*w, "Chart1");
    // Must equal the number set in edit_EigenVectors above. The series, legend and combo box
    // counts and the index into the eigenvectors are built on it.
    const int k = 6;
    ASSERT_EQ(evChart.series().size(), k);
    const NasvdResult& result = session.result();
    for (int e = 0; e < k; ++e) {
        SCOPED_TRACE(e);
        auto* line = qobject_cast<QLineSeries*>(evChart.series()[e]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->name(), QStringLiteral("EV #%1").arg(e + 1));
        // The division is between integers: 255 / 6 is 42, so the lines run from black for the
        // first through steps of 42 to a red of 210 for the sixth.
        EXPECT_EQ(line->pen().color(), QColor((255 / k) * e, 0, 0));
        EXPECT_EQ(line->isVisible(), e == 0);
        // The default window runs from 200 to 2850 in steps of 10, which makes 2650 / 10 = 265
        // points. The upper level itself is left out, so the last point lies at 200 + 264 * 10 =
        // 2840.
        ASSERT_EQ(line->count(), 265);
        EXPECT_DOUBLE_EQ(line->at(0).x(), 200);
        EXPECT_DOUBLE_EQ(line->at(264).x(), 2840);
        // The k values of one channel lie next to each other in the result, so eigenvector 2 at
        // channel 100 is found at 2 + 6 * 100 = 602. The first, one inner and the last channel are
        // enough to expose swapped indices.
        for (int c : {0, 100, 264})
            EXPECT_FLOAT_EQ(static_cast<float>(line->at(c).y()),
                            result.eigenvectors[static_cast<std::size_t>(e + k * c)]);
    }

    // Each eigenvector's check box in the legend shows or hides its line.
    auto& legend = control<QListWidget>(*w, "Chart1Legend");
    ASSERT_EQ(legend.count(), k);
    for (int e = 0; e < k; ++e) {
        EXPECT_EQ(legend.item(e)->text(), QStringLiteral("EV #%1").arg(e + 1));
        EXPECT_EQ(legend.item(e)->checkState(), e == 0 ? Qt::Checked : Qt::Unchecked);
    }
    // One box is ticked and another cleared, so both directions of the link from legend to chart
    // are checked, and neither change may undo the other.
    legend.item(4)->setCheckState(Qt::Checked);
    legend.item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(evChart.series()[4]->isVisible());
    EXPECT_FALSE(evChart.series()[0]->isVisible());

    // Scores map: columns chosen by name, one Z item per eigenvector, Z range from the scores.
    auto& comboX = control<QComboBox>(*w, "Combo_X");
    auto& comboY = control<QComboBox>(*w, "Combo_Y");
    auto& comboZ = control<QComboBox>(*w, "Combo_Z");
    EXPECT_EQ(comboX.currentText(), "Lon");
    EXPECT_EQ(comboY.currentText(), "Lat");
    ASSERT_EQ(comboZ.count(), k);
    EXPECT_EQ(comboZ.itemText(0), "scores EV#1");
    EXPECT_EQ(comboZ.itemText(k - 1), "scores EV#6");
    auto& zMin = control<QDoubleSpinBox>(*w, "Edit_Zmin");
    auto& zMax = control<QDoubleSpinBox>(*w, "Edit_zmax");
    // Works out the expected Z range from the session's scores, apart from the window. With sds at
    // 0 it is the smallest and largest score; otherwise the mean plus and minus that many standard
    // deviations, where the variance is divided by n and not by n - 1.
    auto expectRange = [&](int e, int sds) {
        const std::span<const float> z = session.scores(e);
        double lo = z[0], hi = z[0], sum = 0, squares = 0;
        for (float v : z) {
            lo = std::min(lo, static_cast<double>(v));
            hi = std::max(hi, static_cast<double>(v));
            sum += v;
        }
        const double mean = sum / static_cast<double>(z.size());
        for (float v : z) squares += (v - mean) * (v - mean);
        const double sd = std::sqrt(squares / static_cast<double>(z.size()));
        if (sds > 0) lo = mean - sds * sd, hi = mean + sds * sd;
        // The allowance has a fixed part and one that grows with the bound: 0.0051 near zero, and
        // 0.0051 + 0.01 = 0.0151 for a bound of 1000.
        EXPECT_NEAR(zMin.value(), lo, 0.0051 + 1e-5 * std::abs(lo)) << "EV " << e << ", " << sds << " sd";
        EXPECT_NEAR(zMax.value(), hi, 0.0051 + 1e-5 * std::abs(hi)) << "EV " << e << ", " << sds << " sd";
    };
    expectRange(0, 0);
    control<QComboBox>(*w, "CB_MinMax").setCurrentIndex(2);
    expectRange(0, 2);
    // Only the eigenvector changes here. The range must follow the new scores and keep the two
    // standard deviations chosen before.
    comboZ.setCurrentIndex(1);
    expectRange(1, 2);

    auto& map = control<ScatterMapWidget>(*w, "Chart_Rn");
    EXPECT_EQ(map.pointCount(), 0u) << "the map waits for Plot";
    click(*w, "Btn_Plot");
    EXPECT_EQ(map.pointCount(), 40u);
    const QRectF bounds = map.dataBounds();
    // Lon and Lat of the first and last record, within the map's small margin.
    EXPECT_TRUE(bounds.contains(QPointF(8.5, 55.25 - 1e-6)));
    // The last record lies 39 steps from the first: 39 * 1e-4 = 0.0039 degrees east and 39 * 2e-5
    // = 0.00078 degrees south.
    EXPECT_TRUE(bounds.contains(QPointF(8.5 + 39e-4, 55.25 - 39 * 2e-5)));
    // Keeps the margin small: the bounds may be at most a tenth wider than the line of points, so
    // 0.0039 must stay below 0.00429. Containing both ends alone would also hold for a far too
    // wide map.
    EXPECT_LT(bounds.width(), 39e-4 * 1.1);
    EXPECT_LT(bounds.height(), 39 * 2e-5 * 1.1);
    // The size goes from 3 to 4 without another click on Plot, so the map must take it over at
    // once.
    control<QSpinBox>(*w, "Spinedit_Pointsize").stepUp();
    EXPECT_EQ(map.pointSize(), 4);

    // Effective order: the verdict and the distances of orders 1 .. k-1 between the memo's frame lines.
    control<QDoubleSpinBox>(*w, "Edit_Threshold").setValue(0.999);
    click(*w, "Btn_EffOrder");
    const QStringList order = memoLines(*w);
    // The expected lines come from the session with the same threshold, so this checks what the
    // window passes on and prints, not the mathematics behind it.
    const TStringList expected = NasvdSession::effectiveOrderLines(session.effectiveOrder(0.999f));
    // The two extra lines are the opening and the closing one. With k = 6 there is one verdict and
    // five distances, so the memo holds 8 lines.
    ASSERT_EQ(order.size(), static_cast<qsizetype>(expected.size()) + 2);
    EXPECT_EQ(order.front(), "Determining effective order");
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(order[static_cast<qsizetype>(i) + 1].toStdString(), expected[i]);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(k)) << "verdict and k-1 distances";
    EXPECT_TRUE(order.back().startsWith("Done SVD in ms: "));

    // Reconstruction: the run's window is kept even when the edits change afterwards.
    control<QSpinBox>(*w, "Edit_svdLLD").setValue(500);
    // Three of the six eigenvectors are used from here on. The number returns in the
    // reconstruction, in the stored spectra and in the text of the log entry.
    control<QSpinBox>(*w, "Edit_EvsToStore").setValue(3);
    click(*w, "Btn_Reconstruct");
    ASSERT_EQ(session.reconstructionTerms(), 3);
    auto& track = control<QSlider>(*w, "TrackBar_Rec");
    EXPECT_FALSE(track.isHidden());
    EXPECT_TRUE(track.isEnabled());
    EXPECT_EQ(track.minimum(), 0);
    EXPECT_EQ(track.maximum(), 39);
    EXPECT_EQ(track.value(), 0);
    QChart& recChart = chartOf(*w, "Chart_Reconstructed");
    QLineSeries& measured = seriesNamed(recChart, "Series_GSF");
    QLineSeries& rebuilt = seriesNamed(recChart, "Series_Rec");
    // Checks what the page shows for record p: title, position label and both curves. The points
    // must still start at 200, although the edit for the lower level now reads 500.
    auto expectRecord = [&](int p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(recChart.title(), QStringLiteral("Reconstructed spectrum No %1").arg(p));
        EXPECT_EQ(control<QLabel>(*w, "TrackBar_RecLabel").text(), QStringLiteral("Pos: %1").arg(p));
        ASSERT_EQ(rebuilt.count(), 265);
        ASSERT_EQ(measured.count(), 265);
        int compared = 0;
        for (int c = 0; c < 265; ++c) {
            EXPECT_DOUBLE_EQ(rebuilt.at(c).x(), 200 + 10 * c);
            EXPECT_DOUBLE_EQ(measured.at(c).x(), 200 + 10 * c);
            const float value = session.reconstructed(p, c);
            if (value > 0) {  // the logarithmic axis shows the others below its floor
                EXPECT_FLOAT_EQ(static_cast<float>(rebuilt.at(c).y()), value) << c;
                ++compared;
            }
        }
        // Guards the loop above: values at or below zero are skipped there, so without this a
        // reconstruction of nothing but zeros would pass unnoticed.
        EXPECT_GT(compared, 100);
    };
    expectRecord(0);
    // Moving the slider must redraw title, label and curves from the reconstruction already there,
    // with no new click.
    track.setValue(7);
    expectRecord(7);

    // Store: the argument's name, without a dialog (a queued answer would be taken).
    ui->files.push_back(folder.file("dialog.gsf"));
    click(*w, "Btn_StoreGSF");
    // The name is the argument's with its four-character ending replaced: line7.gsf becomes
    // line7_naSVD.gsf in the same folder.
    const std::string output = folder.file("line7_naSVD.gsf");
    EXPECT_EQ(ui->files.size(), 1u) << "no save dialog with an argument";
    EXPECT_EQ(ui->texts("info"), std::vector<std::string>{"Saved the naSVD data to " + output});
    EXPECT_TRUE(ui->texts("error").empty());
    // 42 is the code that tells the calling program a result was stored under the expected name.
    // The other endings in these tests give 0.
    EXPECT_EQ(w->exitCode(), 42);
    EXPECT_EQ(readWholeFile(input), inputBytes) << "the loaded file is never written";

    const auto before = loadGsf(input);
    const auto stored = loadGsf(output);
    ASSERT_EQ(stored->rows(), 40);
    for (int r = 0; r < 40; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(stored->getRow(r), before->getRow(r)) << "grid values unchanged";
        const TGammaSpectrum& s = stored->spectrum(r);
        EXPECT_FLOAT_EQ(s.A1, 1.0f);
        EXPECT_TRUE(s._stabValid);
        EXPECT_FLOAT_EQ(s._liveTime, before->spectrum(r)._liveTime);
        ASSERT_EQ(s.getLength(), 512);
        for (int ch = 0; ch < 512; ++ch) {
            // Channels are 10 wide, so the window from 200 to 2850 covers channels 20 to 284.
            // Channel 20 takes reconstructed value 0 and channel 284 takes value 264, while those
            // outside the window must hold zero.
            const float expect = ch >= 20 && ch < 285 ? session.reconstructed(r, ch - 20) : 0.0f;
            ASSERT_FLOAT_EQ(s._histogram[static_cast<std::size_t>(ch)], expect) << "channel " << ch;
        }
        // The exact comparison above uses the session's values. This one shows that they differ
        // from the measured spectra, so an untouched copy of the input could not pass.
        EXPECT_NE(s._histogram, before->spectrum(r)._histogram);
    }
    EXPECT_FLOAT_EQ(stored->gammaTools().getStabPar(0), 0.0f);
    EXPECT_FLOAT_EQ(stored->gammaTools().getStabPar(1), 1.0f);
    EXPECT_FLOAT_EQ(stored->gammaTools().getStabPar(2), 0.0f);
    // The store must add its own entry at the end of the log, naming the number of eigenvectors
    // really used.
    const TLogRecord& last = stored->projectLog().getLog().back();
    EXPECT_EQ(last._eventID, 150);
    EXPECT_EQ(last._event, "Ran naSVD on spectra. Used 3 Eigenvectors to reconstruct");

    // The pages as the user sees them, for a look by eye (VELKOR_SCREENSHOT_DIR=<folder>).
    if (const char* shots = std::getenv("VELKOR_SCREENSHOT_DIR")) {
        auto& pager = control<QTabWidget>(*w, "Pager1");
        for (int i = 0; i < pager.count(); ++i) {
            pager.setCurrentIndex(i);
            // Lets the page just selected lay itself out and paint before its picture is taken.
            QApplication::processEvents();
            w->grab().save(QStringLiteral("%1/svd4velkor_page%2.png").arg(QString::fromLocal8Bit(shots)).arg(i));
        }
    }
}

TEST_F(NasvdWindowTest, AProjectWithFewerRecordsThanEigenvectorsUsesAsManyEverywhere) {
    // Five records are fewer than the eight eigenvectors the window asks for by default. The run
    // can give no more than five, and the lines, the Z items and the terms must agree on that
    // number.
    const std::string small = writeSurveyProject(folder, "short.gsf", 5);
    auto w = open({small});
    runAndReconstruct(*w, 8);
    EXPECT_EQ(chartOf(*w, "Chart1").series().size(), 5);
    EXPECT_EQ(control<QComboBox>(*w, "Combo_Z").count(), 5);
    EXPECT_EQ(w->session().reconstructionTerms(), 5);
    EXPECT_EQ(control<QSlider>(*w, "TrackBar_Rec").maximum(), 4);

    // A changed count without a new reconstruction: the store logs the one it stores.
    control<QSpinBox>(*w, "Edit_EvsToStore").setValue(1);
    click(*w, "Btn_StoreGSF");
    // The edit reads 1, but the stored spectra were rebuilt with 5, so the log must say 5. Taking
    // the number from the edit would describe a file that does not exist.
    EXPECT_EQ(loadGsf(folder.file("short_naSVD.gsf"))->projectLog().getLog().back()._event,
              "Ran naSVD on spectra. Used 5 Eigenvectors to reconstruct");
}

TEST_F(NasvdWindowTest, ABadPathArgumentIsNamedWhenTheWindowOpens) {
    // This set of scripted services takes over from the fixture's, so it gathers the message given
    // while the window opens.
    ScopedScriptedUi answers;
    const std::string missing = folder.file("gone.gsf");
    auto w = open({"\"" + missing + "\""});
    ASSERT_EQ(answers->messages.size(), 1u);
    EXPECT_EQ(answers->messages[0].kind, "error");
    // The path must appear inside one pair of quotes, although the argument already carried its
    // own.
    EXPECT_NE(answers->messages[0].text.find("\"" + missing + "\""), std::string::npos) << answers->messages[0].text;
    EXPECT_TRUE(control<QLineEdit>(*w, "FileEdit_GSF").text().isEmpty());
    EXPECT_TRUE(control<QWidget>(*w, "FileEdit_GSFButton").isEnabled());
}

TEST_F(NasvdWindowTest, RefusesWhatItCannotWorkOnAndOffersNoLaterStep) {
    // The file exists, so opening the window has nothing to complain about. The one message
    // counted below therefore comes from the run that tries to read it.
    const std::string garbage = folder.write("broken.gsf", std::string(64, '\x7f'));
    struct Case {
        const char* name;
        std::string argument;
        int lld, uld;
        const char* kind;
        std::string text;
    };
    // An empty text means that the wording is not checked, just the kind of message. An empty
    // argument stands for starting without one.
    const Case cases[] = {
        {"no file", "", 200, 2850, "info", "Select a Velkor GSF file first"},
        {"not a project", garbage, 200, 2850, "error", "Invalid GSF file \"" + garbage + "\""},
        {"lower level at the upper", input, 1400, 1400, "error", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUi answers;
        // Passes no argument at all for the first case, which is not the same as passing one empty
        // string.
        auto w = open(c.argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.argument});
        control<QSpinBox>(*w, "Edit_svdLLD").setValue(c.lld);
        control<QSpinBox>(*w, "edit_svdULD").setValue(c.uld);
        click(*w, "Btn_RunSVD");
        ASSERT_EQ(answers->messages.size(), 1u);
        EXPECT_EQ(answers->messages[0].kind, c.kind);
        // rfind with position 0 gives 0 exactly when the message begins with the text, so details
        // may follow it.
        if (!c.text.empty()) {
            EXPECT_EQ(answers->messages[0].text.rfind(c.text, 0), 0u) << answers->messages[0].text;
        }
        EXPECT_FALSE(w->session().hasResults());
        for (const char* later : {"Btn_Plot", "Btn_EffOrder", "Btn_Reconstruct", "Btn_StoreGSF"})
            EXPECT_FALSE(control<QWidget>(*w, later).isEnabled()) << later;
        EXPECT_TRUE(control<QWidget>(*w, "Btn_RunSVD").isEnabled());
    }

    // A failed run after a good one leaves no results of the earlier one either.
    auto w = open({input});
    click(*w, "Btn_RunSVD");
    ASSERT_TRUE(control<QWidget>(*w, "Btn_Reconstruct").isEnabled());
    // 1400 is above the 1000 set next, so this second run is refused. Results left over from the
    // first would otherwise be offered as if they belonged to the new settings.
    control<QSpinBox>(*w, "Edit_svdLLD").setValue(1400);
    control<QSpinBox>(*w, "edit_svdULD").setValue(1000);
    click(*w, "Btn_RunSVD");
    EXPECT_FALSE(control<QWidget>(*w, "Btn_Reconstruct").isEnabled());
    EXPECT_EQ(chartOf(*w, "Chart1").series().size(), 0);
    EXPECT_EQ(control<QComboBox>(*w, "Combo_Z").count(), 0);
}

TEST_F(NasvdWindowTest, WithoutAnArgumentTheFileIsChosenAndTheStoreNameAsked) {
    auto w = open({});
    auto& field = control<QLineEdit>(*w, "FileEdit_GSF");
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.isEnabled());
    EXPECT_TRUE(field.isReadOnly()) << "the name comes from the dialog";
    // Answers are queued before the click, because the dialog takes the next one while the click
    // is being handled.
    ui->files.push_back(input);
    click(*w, "FileEdit_GSFButton");
    EXPECT_EQ(field.text().toStdString(), input);
    runAndReconstruct(*w, 2);

    ui->files.push_back(std::nullopt);  // Cancel
    click(*w, "Btn_StoreGSF");
    // Cancelling is no error and no success: no message appears, no file is written, and the exit
    // code stays 0.
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_FALSE(fileExists(folder.file("line7_naSVD.gsf")));
    EXPECT_EQ(w->exitCode(), 0);

    // The name has no extension, and none may be added: the message and the file on disk must
    // carry it exactly as given.
    const std::string chosen = folder.file("chosen name");  // taken as entered
    ui->files.push_back(chosen);
    click(*w, "Btn_StoreGSF");
    EXPECT_EQ(ui->texts("info"), std::vector<std::string>{"Saved the naSVD data to " + chosen});
    EXPECT_EQ(loadGsf(chosen)->rows(), 40);
    EXPECT_EQ(w->exitCode(), 42);
}

TEST_F(NasvdWindowTest, AnArgumentNamingNoFileAsksAndReportsNoResultForIt) {
    const std::string missing = folder.file("gone.gsf");
    // The calling program named a file that is not there, so the window falls back to asking for
    // the project and for the name to store under.
    auto w = open({missing});
    EXPECT_TRUE(control<QLineEdit>(*w, "FileEdit_GSF").text().isEmpty());
    ui->files.push_back(input);
    click(*w, "FileEdit_GSFButton");
    runAndReconstruct(*w, 2);
    const std::string chosen = folder.file("elsewhere.gsf");
    ui->files.push_back(chosen);
    click(*w, "Btn_StoreGSF");
    EXPECT_TRUE(fileExists(chosen));
    EXPECT_FALSE(fileExists(folder.file("gone_naSVD.gsf")));
    EXPECT_EQ(w->exitCode(), 0) << "the caller would look for gone_naSVD.gsf";
}

TEST_F(NasvdWindowTest, AFailedStoreShowsItsErrorAndSetsNoExitCode) {
    auto w = open({input});
    runAndReconstruct(*w, 2);
    // A folder where the result should go: the write fails.
    std::filesystem::create_directory(folder.file("line7_naSVD.gsf"));
    // The name is derived from the argument, so no dialog offers a way round the folder, and the
    // error has to come from the write itself.
    click(*w, "Btn_StoreGSF");
    ASSERT_EQ(ui->texts("error").size(), 1u);
    EXPECT_TRUE(ui->texts("info").empty()) << "no confirmation";
    EXPECT_EQ(w->exitCode(), 0);
    EXPECT_TRUE(control<QWidget>(*w, "Btn_StoreGSF").isEnabled()) << "the user may try again";
}

TEST_F(NasvdWindowTest, StaysResponsiveWhileAStepRunsAndClosesDuringOne) {
    // Large enough that a run or a store is still going when the click returns. The busy checks
    // below depend on that.
    const std::string large = writeSurveyProject(folder, "large.gsf", 1500);
    auto w = open({large});
    // Clicked directly, since the helper click() would wait for the end and miss the state in
    // between.
    control<QAbstractButton>(*w, "Btn_RunSVD").click();
    // The click returned before the run ended: the window's thread is free.
    EXPECT_TRUE(w->isBusy());
    EXPECT_FALSE(control<QWidget>(*w, "Btn_RunSVD").isEnabled());
    EXPECT_TRUE(control<QProgressBar>(*w, "Progress").isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !w->isBusy(); }));
    EXPECT_FALSE(control<QProgressBar>(*w, "Progress").isVisible());
    EXPECT_TRUE(w->session().hasResults());

    // Closed during a store, as the program ends: the exit code tells whether the file was written.
    control<QSpinBox>(*w, "Edit_EvsToStore").setValue(4);
    click(*w, "Btn_Reconstruct");
    control<QAbstractButton>(*w, "Btn_StoreGSF").click();
    ASSERT_TRUE(w->isBusy());
    w->close();
    // Blocks until the store has ended. Whether the file was still written depends on timing, so
    // the test accepts both outcomes and checks just that the exit code agrees with the disk.
    w->waitForSteps();
    const bool written = fileExists(folder.file("large_naSVD.gsf"));
    EXPECT_EQ(w->exitCode(), written ? 42 : 0);
    if (written) {
        EXPECT_EQ(loadGsf(folder.file("large_naSVD.gsf"))->rows(), 1500);
    }
    // Waited for apart from waitForSteps(), so that the next click does not meet a window that is
    // still busy with the store.
    ASSERT_TRUE(test::waitUntil([&] { return !w->isBusy(); }));

    // Stopped: the run ends without results and without an error box.
    const std::vector<std::string> errorsBefore = ui->texts("error");
    control<QAbstractButton>(*w, "Btn_RunSVD").click();
    ASSERT_TRUE(w->isBusy());
    // Ends the run early instead of letting it finish, which is why no results are expected below,
    // not even those of the earlier run.
    w->waitForSteps();
    ASSERT_TRUE(test::waitUntil([&] { return !w->isBusy(); }));
    EXPECT_FALSE(w->session().hasResults());
    EXPECT_EQ(ui->texts("error"), errorsBefore) << "a stopped step says nothing";

    // Closing during a run stops it; the window goes without waiting for results it would draw.
    control<QAbstractButton>(*w, "Btn_RunSVD").click();
    ASSERT_TRUE(w->isBusy());
    w->close();
    // Destroys the window right after a run was under way. Its worker must have let go of the
    // window by then.
    w.reset();
    // Handles whatever the run left in the event queue. A late notice that still reached for the
    // destroyed window would come to light here.
    QApplication::processEvents();
}

}  // namespace
}  // namespace velkor
