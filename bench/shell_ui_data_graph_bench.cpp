// The data graph over a survey of 500,000 coloured records (offscreen, 1000 x 800 chart):
// - Repaint: the whole picture drawn again (points, axes, highlight and polygon).
// - Click: the record nearest to a clicked pixel found.
// - Recolour: a new Z range applied to every point, and the picture drawn again.
// - PolygonTagging: the records inside a polygon over a quarter of the survey found and tagged.
// - TagButton: the same through "Tag records", with the re-plot that follows.
// - HighlightAll: a selection of every record ringed, and the picture drawn again.
// - BindAndDraw/1000000: a survey of 1,000,000 records bound as an opened project is (its colour
//   range, the sampled points, their colours) and its first picture drawn, as the window's
//   thread does when a project is opened.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/project/gsf_project.h"
#include "platform/scatter_map_widget.h"
#include "platform/velkor_application.h"
#include "shell/data_graph_plot.h"
#include "forms/settings.h"
#include "shell/ui/data_graph.h"

namespace {

constexpr int kRows = 500'000;
constexpr int kPerLine = 1000;
constexpr int kMillion = 1'000'000;

QApplication& app() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static const std::string localAppData = std::filesystem::temp_directory_path() / "velkor_data_graph_bench";
    setenv("LOCALAPPDATA", localAppData.c_str(), 1);
    static int argc = 1;
    static char name[] = "shell_ui_data_graph_bench";
    static char* argv[] = {name, nullptr};
    static auto* application = new velkor::VelkorApplication(argc, argv);
    return *application;
}

// Flight lines 50 m apart in UTM metres, a smooth count-rate field with noise.
velkor::TGSF* makeSurvey(int rows) {
    auto* g = new velkor::TGSF;
    g->Initialize({"Spectrum No", "X_metric", "Y_metric", "Total count"}, rows);
    for (int r = 0; r < rows; ++r) {
        const double x = 512000 + 10.0 * (r % kPerLine), y = 5812000 + 50.0 * (r / kPerLine);
        g->setValue(0, r, r);
        g->setValue(1, r, x);
        g->setValue(2, r, y);
        g->setValue(3, r, 800 + 300 * std::sin((x - 512000) / 1500) * std::cos((y - 5812000) / 900) + r % 97);
    }
    return g;
}

velkor::TGSF& survey() {
    static velkor::TGSF* gsf = makeSurvey(kRows);
    return *gsf;
}

struct BoundGraph {
    QApplication& application = app();
    velkor::TSettings settings;
    velkor::TForm_Dataviewer graph{settings};
    BoundGraph() {
        graph.getChart()->resize(1000, 800);
        graph.setNPA(&survey(), "", true);
        graph.selectionChanged(1000, 1200);
    }
    velkor::ScatterMapWidget& chart() { return *graph.getChart(); }
};

// A quadrilateral over about a quarter of the survey.
const std::vector<velkor::TFloatPoint> kPolygon{
    {513000, 5815000}, {518000, 5814000}, {519000, 5830000}, {514000, 5828000}};

void BM_DataGraphRepaint(benchmark::State& state) {
    BoundGraph g;
    for (auto _ : state) {
        g.graph.Edit_PointsizeChange();  // forces a full redraw
        g.chart().setPointSize(3);
        benchmark::DoNotOptimize(g.chart().image().constBits());
    }
}
BENCHMARK(BM_DataGraphRepaint)->Unit(benchmark::kMillisecond);

void BM_DataGraphClick(benchmark::State& state) {
    BoundGraph g;
    const QPoint at = g.chart().toPixel(516000, 5818000).toPoint();
    for (auto _ : state) benchmark::DoNotOptimize(g.chart().rowAt(at));
}
BENCHMARK(BM_DataGraphClick)->Unit(benchmark::kMillisecond);

void BM_DataGraphRecolour(benchmark::State& state) {
    BoundGraph g;
    double high = 1000;
    for (auto _ : state) {
        g.chart().setValueRange(500, high += 1);
        benchmark::DoNotOptimize(g.chart().image().constBits());
    }
}
BENCHMARK(BM_DataGraphRecolour)->Unit(benchmark::kMillisecond);

void BM_DataGraphPolygonTagging(benchmark::State& state) {
    BoundGraph g;
    velkor::TGSF& gsf = survey();
    std::size_t tagged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gsf.ClearAllTags();
        state.ResumeTiming();
        const std::vector<int> rows = velkor::rowsInsidePolygon(g.graph.points().normal, kPolygon);
        tagged = static_cast<std::size_t>(velkor::setTags(gsf, rows, true));
    }
    gsf.ClearAllTags();
    state.counters["tagged"] = static_cast<double>(tagged);
}
BENCHMARK(BM_DataGraphPolygonTagging)->Unit(benchmark::kMillisecond);

void BM_DataGraphTagButton(benchmark::State& state) {
    BoundGraph g;
    velkor::TGSF& gsf = survey();
    for (auto _ : state) {
        state.PauseTiming();
        gsf.ClearAllTags();
        g.graph.plot(velkor::TForm_Dataviewer::kMaxPoints);
        for (const velkor::TFloatPoint& p : kPolygon) g.graph.Chart1MouseUp(QPointF(p.X, p.Y), Qt::AltModifier);
        state.ResumeTiming();
        g.graph.Btn_TagRecordsClick();
    }
    gsf.ClearAllTags();
}
BENCHMARK(BM_DataGraphTagButton)->Unit(benchmark::kMillisecond);

void BM_DataGraphHighlightAll(benchmark::State& state) {
    BoundGraph g;
    g.graph.show();  // a hidden graph highlights nothing
    for (auto _ : state) {
        g.graph.selectionChanged(0, kRows - 1);
        benchmark::DoNotOptimize(g.chart().image().constBits());
    }
}
BENCHMARK(BM_DataGraphHighlightAll)->Unit(benchmark::kMillisecond);

void BM_DataGraphBindAndDraw(benchmark::State& state) {
    app();
    velkor::TGSF& gsf = *makeSurvey(static_cast<int>(state.range(0)));
    velkor::TSettings settings;
    velkor::TForm_Dataviewer graph{settings};
    graph.getChart()->resize(1000, 800);
    for (auto _ : state) {
        graph.setNPA(nullptr, "", true);
        graph.setNPA(&gsf, "", true);
        benchmark::DoNotOptimize(graph.getChart()->image().constBits());
    }
    state.counters["points"] = static_cast<double>(graph.getChart()->pointCount());
}
BENCHMARK(BM_DataGraphBindAndDraw)->Arg(kMillion)->Unit(benchmark::kMillisecond);

}  // namespace
