// The gain search with its trials shared out over worker threads: the same gain, result and
// callbacks as the search on one thread, for every thread count and both kinds of update.
// Test labels: threads

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/thread_pool.h"
#include "core/calibration/gain_search_pool.h"
#include "core/calibration/gamma_tools.h"
#include "tests/core/support/calibration_fixture.h"

namespace velkor {
namespace {

using testing_support::expectedElements;
using testing_support::loadKutCalibration;
using testing_support::mcaChannels;

TGammaSpectrum surveySpectrum(const TGammaTools& tools, float gain, double liveTime, unsigned seed) {
    TGammaSpectrum s = TGammaSpectrum::CreateSized(tools.getMCAchannels());
    s._histogram = mcaChannels(tools, expectedElements(tools, {310.0f, 25.0f, 41.0f}, liveTime), gain,
                               tools.getMCAchannels(), seed);
    s._liveTime = static_cast<float>(liveTime);
    s.A1 = gain + 0.03f;  // where a partial update starts
    return s;
}

// Everything a search shows: the gain and result, and every callback's gain, chi-square and input.
struct SearchTrace {
    std::uint32_t gain = 0;
    std::uint32_t result = 0;
    std::vector<std::uint32_t> trialGains;
    std::vector<std::uint32_t> trialChi2;
    std::vector<float> trialInputSums;
    bool allOnCaller = true;

    bool operator==(const SearchTrace&) const = default;
};

SearchTrace traceSearch(TGammaTools& tools, TGammaSpectrum spectrum, bool fullUpdate, GainSearchPool* pool) {
    SearchTrace trace;
    const auto caller = std::this_thread::get_id();
    tools.setNotifyStabUpdate([&](TEnergySpectrum& input, float a1, TFitresults& record) {
        trace.trialGains.push_back(std::bit_cast<std::uint32_t>(a1));
        trace.trialChi2.push_back(std::bit_cast<std::uint32_t>(record.Chi2));
        float sum = 0;
        for (float v : input) sum += v;
        trace.trialInputSums.push_back(sum);
        trace.allOnCaller = trace.allOnCaller && std::this_thread::get_id() == caller;
    });
    const float result = pool ? tools.UpdateStabilization(spectrum, fullUpdate, 0.01f, *pool)
                              : tools.UpdateStabilization(spectrum, fullUpdate, 0.01f);
    trace.gain = std::bit_cast<std::uint32_t>(spectrum.A1);
    trace.result = std::bit_cast<std::uint32_t>(result);
    tools.setNotifyStabUpdate({});
    return trace;
}

TEST(GainSearchPool, EverySearchEqualsTheSerialOneOnAnyNumberOfThreads) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    struct Case {
        const char* what;
        TGammaSpectrum spectrum;
    };
    std::vector<Case> cases = {
        {"noisy, short", surveySpectrum(tools, 0.6f, 5.0, 11)},
        {"noisy, long", surveySpectrum(tools, 0.83f, 300.0, 12)},
        {"exact", surveySpectrum(tools, 0.7234f, 100.0, 0)},
        // Every trial fits a zero spectrum equally well: the earliest gain must win.
        {"all ties", TGammaSpectrum::CreateSized(1024)},
    };
    cases.back().spectrum._liveTime = 60.0f;
    cases.back().spectrum.A1 = 0.6f;
    for (const auto& c : cases) {
        for (const bool fullUpdate : {true, false}) {
            const SearchTrace serial = traceSearch(tools, c.spectrum, fullUpdate, nullptr);
            ASSERT_GT(serial.trialGains.size(), 400u);
            for (const unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(testing::Message() << c.what << ", full " << fullUpdate << ", threads " << threads);
                ThreadPool team(static_cast<int>(threads));
                GainSearchPool pool(tools, team);
                ASSERT_EQ(pool.threads(), threads);
                EXPECT_EQ(traceSearch(tools, c.spectrum, fullUpdate, &pool), serial);
                // Without a callback the workers keep no records; the outcome stays the same.
                TGammaSpectrum again = c.spectrum;
                const float result = tools.UpdateStabilization(again, fullUpdate, 0.01f, pool);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(again.A1), serial.gain);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(result), serial.result);
            }
        }
    }
    TGammaSpectrum zero = cases.back().spectrum;
    tools.UpdateStabilization(zero, true, 0.01f);
    EXPECT_EQ(zero.A1, 0.28f) << "the first trial of the fine pass, 2 steps below the first coarse one";
}

// Work given to run beside the trials runs once, on the calling thread, while a long pass runs
// (no later than finishBeside otherwise), leaves the search's outcome as it is, and what it
// raises comes out of finishBeside after the search has ended.
TEST(GainSearchPool, WorkBesideTheTrialsRunsOnceOnTheCaller) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    const TGammaSpectrum spectrum = surveySpectrum(tools, 0.6f, 20.0, 13);
    TGammaSpectrum serial = spectrum;
    const float serialResult = tools.UpdateStabilization(serial, false, 0.01f);
    ThreadPool team(4);
    GainSearchPool pool(tools, team);
    const auto caller = std::this_thread::get_id();
    struct Case {
        const char* what;
        bool search;  // a search runs between runBeside and finishBeside
        bool raises;
    };
    for (const Case& c : {Case{"beside a search", true, false}, Case{"without a search", false, false},
                          Case{"raising beside a search", true, true}}) {
        SCOPED_TRACE(c.what);
        int runs = 0;
        bool onCaller = true, duringSearch = false, searching = false;
        pool.runBeside([&] {
            ++runs;
            onCaller = std::this_thread::get_id() == caller;
            duringSearch = searching;
            if (c.raises) throw Error("beside");
        });
        TGammaSpectrum searched = spectrum;
        if (c.search) {
            searching = true;
            const float result = tools.UpdateStabilization(searched, false, 0.01f, pool);
            searching = false;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(result), std::bit_cast<std::uint32_t>(serialResult));
            EXPECT_EQ(searched.A1, serial.A1);
        }
        if (c.raises) EXPECT_THROW(pool.finishBeside(), Error);
        else pool.finishBeside();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(onCaller);
        EXPECT_EQ(duringSearch, c.search);
        pool.finishBeside();  // nothing left to run or raise
        EXPECT_EQ(runs, 1);
    }
}

TEST(GainSearchPool, TheCallbackSeesEachTrialBeforeItsChiSquareCounts) {
    // A callback that rewrites the chi-square steers the search, one thread or many.
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    const TGammaSpectrum spectrum = surveySpectrum(tools, 0.6f, 100.0, 3);
    for (const unsigned threads : {1u, 4u}) {
        ThreadPool team(static_cast<int>(threads));
        GainSearchPool pool(tools, team);
        tools.setNotifyStabUpdate(
            [](TEnergySpectrum&, float a1, TFitresults& record) { record.Chi2 = std::fabs(a1 - 1.2345f); });
        TGammaSpectrum s = spectrum;
        tools.UpdateStabilization(s, true, 0.01f, pool);
        EXPECT_NEAR(s.A1, 1.2345f, 1e-4f) << threads;
    }

    // A callback that fails ends the search at the same trial.
    for (const unsigned threads : {1u, 4u}) {
        ThreadPool team(static_cast<int>(threads));
        GainSearchPool pool(tools, team);
        int calls = 0;
        tools.setNotifyStabUpdate([&](TEnergySpectrum&, float, TFitresults&) {
            if (++calls == 300) throw Error("stop at trial 300");
        });
        TGammaSpectrum s = spectrum;
        EXPECT_THROW(tools.UpdateStabilization(s, true, 0.01f, pool), Error);
        EXPECT_EQ(calls, 300) << threads;
        EXPECT_EQ(s.A1, spectrum.A1);
    }
}

TEST(GainSearchPool, ATrialThatFailsOnAWorkerFailsOnTheCaller) {
    // A negative a2 leaves channels without width below a gain of about 1.02: the first trials fail.
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    const TGammaSpectrum spectrum = surveySpectrum(tools, 1.5f, 100.0, 5);
    tools.setStabPar(2, -0.0005f);
    tools.FStabInterval = {0.5f, 3.0f};
    std::string serialMessage;
    try {
        TGammaSpectrum s = spectrum;
        tools.UpdateStabilization(s, true, 0.01f);
        FAIL() << "the serial search did not fail";
    } catch (const Error& e) {
        serialMessage = e.what();
    }
    ThreadPool team(4);
    GainSearchPool pool(tools, team);
    int calls = 0;
    tools.setNotifyStabUpdate([&](TEnergySpectrum&, float, TFitresults&) { ++calls; });
    for (int round = 0; round < 2; ++round) {
        TGammaSpectrum s = spectrum;
        try {
            tools.UpdateStabilization(s, true, 0.01f, pool);
            ADD_FAILURE() << "the shared search did not fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), serialMessage);
        }
    }
    EXPECT_EQ(calls, 0);

    // The same pool searches on afterwards from a range that works.
    tools.setNotifyStabUpdate({});
    tools.FStabInterval = {1.1f, 3.0f};
    TGammaSpectrum serial = spectrum, shared = spectrum;
    tools.UpdateStabilization(serial, true, 0.01f);
    tools.UpdateStabilization(shared, true, 0.01f, pool);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(shared.A1), std::bit_cast<std::uint32_t>(serial.A1));
}

TEST(GainSearchPool, WorkersUseTheCalibrationsFitSettingsAndOnlyItsPool) {
    TGammaTools tools;
    loadKutCalibration(tools, 1024);
    tools.fitEngine().setWeightingLoopCount(0);  // a setting copyFrom does not carry
    const TGammaSpectrum spectrum = surveySpectrum(tools, 0.6f, 20.0, 8);
    const SearchTrace serial = traceSearch(tools, spectrum, true, nullptr);
    ThreadPool team(3);
    GainSearchPool pool(tools, team);
    EXPECT_EQ(traceSearch(tools, spectrum, true, &pool), serial);

    TGammaTools other;
    loadKutCalibration(other, 1024);
    EXPECT_NE(traceSearch(other, spectrum, true, nullptr).trialChi2, serial.trialChi2)
        << "the setting must matter for this to show anything";
    TGammaSpectrum s = spectrum;
    EXPECT_THROW(other.UpdateStabilization(s, true, 0.01f, pool), Error);
}

}  // namespace
}  // namespace velkor
