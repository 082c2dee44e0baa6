// The spectrum processor window's run against the headless run it drives: the window-method
// scheme over 100,000 records of 1,024 channels with three standard spectra, on all threads. The
// window adds its job (the run on a worker thread, its progress delivered to the window's bar, the
// steps handed to the window's thread) and its closing.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>

#include "base/ui_services.h"
#include "bench/support/offscreen_app.h"
#include "processing/spectrum_batch.h"
#include "processing/ui/spectrum_processor.h"
#include "forms/settings.h"
#include "tests/processing/support/batch_survey.h"

using namespace velkor;

namespace {

constexpr int kRecords = 100001;
// All records but the last: the rows go to the project's output table, and nothing is asked.
constexpr int kRange = kRecords - 1;

TGSF& survey() {
    static std::unique_ptr<TGSF> gsf = test::makeBatchSurvey(kRecords, 3);
    return *gsf;
}

void BM_HeadlessRun(benchmark::State& state) {
    TGSF& gsf = survey();
    TSpectrumProcessorSettings s;
    s.scheme = fsTraditionalFit;
    s.windows = defaultEnergyWindows();
    for (auto _ : state) {
        TNPA out;
        out.Initialize(gsf.getheadersIncludingFitResults(), 0);
        const TSpectrumBatchResult r = SpectrumBatch(gsf, 0, kRange, s).run(out, silentProgress(), CancelToken::none());
        if (r.rowsAdded != kRange) state.SkipWithError("the run stopped");
    }
}
BENCHMARK(BM_HeadlessRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Bound, run with Process and closed.
void BM_WindowRun(benchmark::State& state) {
    bench::offscreenApp();
    TGSF& gsf = survey();
    ScopedScriptedUi ui;
    TSettings settings;
    TForm_SpectrumProcessor window(settings);
    for (auto _ : state) {
        // Each run into an empty output table of its own, as the headless run's.
        state.PauseTiming();
        TNPA fresh;
        fresh.Initialize(gsf.getOutput().getHeaders(), 0);
        gsf.getOutput() = std::move(fresh);
        state.ResumeTiming();
        const int before = gsf.getOutput().rows();
        window.show();
        window.SetInfo(&gsf, 0, kRange);
        window.findChild<QTabWidget*>("PageControl_Method")->setCurrentIndex(fsTraditionalFit);
        window.Btn_ProcessClick();
        while (window.isWorking()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (gsf.getOutput().rows() != before + kRange || window.isVisible()) state.SkipWithError("the run stopped");
    }
}
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
