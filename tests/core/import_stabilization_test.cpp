// The import's re-stabilisation beside the making of the rows.
//
// Test labels: threads

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "base/error.h"
#include "base/thread_pool.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"
#include "core/spectra/gamma_spectra.h"
#include "tests/core/support/survey_project.h"

namespace velkor {
namespace {

using test::makeSurveyCalibration;
using test::mcaAtGain;

const std::vector<double> kMixture = {40.0, 25.0, 30.0};
constexpr float kLiveTime = 20.0f;  // three records make a group of the import's least live time

// 44 records with a drifting gain (the last two a group short of the least live time), four of
// them beyond any fit, so that invalid groups and the full search after them take part.
constexpr int kRecords = 44;
TMCASpectrum recordChannels(int r) {
    if (r == 7 || r == 8 || r == 21 || r == 30) {
        TMCASpectrum s(512, 50.0f);
        s[300] = 1e6f;
        return s;
    }
    return mcaAtGain(kMixture, kLiveTime, 0.55 + 0.004 * r + 0.01 * std::sin(r), 512);
}

// A project of empty rows; the records come with fillRow, as an import makes them.
std::unique_ptr<TGSF> emptyProject(int rows = kRecords) {
    auto gsf = std::make_unique<TGSF>();
    gsf->initializeForImport(*makeSurveyCalibration(), {"Spectrum No", "Height"}, rows);
    return gsf;
}
void fillRow(TGSF& gsf, int r) {
    gsf.setValue(0, r, r);
    gsf.setValue(1, r, 100.0 + r);
    gsf.setSpectrum(r, recordChannels(r), kLiveTime, 45292.5 + r / 86400.0);
}

// The project's file bytes, its log as texts (an entry's time is when it was made).
std::string fileBytes(const TGSF& gsf) {
    ByteWriter w;
    gsf.serializeToStream(w);
    TGSF copy;
    ByteReader r(w.data());
    copy.serializeFromStream(r);
    std::string entries;
    for (const TLogRecord& e : copy.projectLog().getLog()) entries += std::to_string(e._eventID) + e._event + "\n";
    copy.projectLog().clearAll();
    ByteWriter without;
    copy.serializeToStream(without);
    return std::string(without.data().begin(), without.data().end()) + entries;
}

std::string restabilisedAfterTheLastRow() {
    auto gsf = emptyProject();
    for (int r = 0; r < kRecords; ++r) fillRow(*gsf, r);
    gsf->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                           silentProgress(), CancelToken::none(), 1);
    return fileBytes(*gsf);
}

TEST(ImportStabilization, RowsHandedOverAsTheyAreMadeEndAsARestabilisationAfterTheLastOnAnyNumberOfThreads) {
    const std::string expected = restabilisedAfterTheLastRow();
    {
        // The run's outcome is worth comparing: invalid groups are tagged and logged.
        auto gsf = emptyProject();
        for (int r = 0; r < kRecords; ++r) fillRow(*gsf, r);
        gsf->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false);
        EXPECT_TRUE(gsf->IsTagged(7));
        EXPECT_FALSE(gsf->IsTagged(0));
        EXPECT_NE(gsf->spectrum(0).A1, gsf->spectrum(kRecords - 1).A1);
    }
    for (const auto& [threads, made] : {std::pair{1, ImportRows::WithTheTeam}, {2, ImportRows::WithTheTeam},
                                       {8, ImportRows::WithTheTeam}, {1, ImportRows::OnItsThread},
                                       {2, ImportRows::OnItsThread}, {8, ImportRows::OnItsThread}}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", rows made on the import's thread "
                                        << (made == ImportRows::OnItsThread));
        ThreadPool team(threads);
        auto gsf = emptyProject();
        RecordingProgress progress;
        {
            ImportStabilization run(*gsf, team, CancelToken::none(), made);
            for (int r = 0; r < kRecords; ++r) {
                fillRow(*gsf, r);
                run.rowMade(r);
            }
            run.finish(progress);
        }
        EXPECT_TRUE(fileBytes(*gsf) == expected);
        EXPECT_TRUE(progress.isDone());
        EXPECT_EQ(progress.texts(), std::vector<std::string>{"Stabilizing the spectra"});
    }
}

// A survey whose standard spectra and records come from arithmetic alone (no library function
// whose last bit could differ between builds): three standards of a falling continuum and
// triangular photopeaks, and 44 records of their mixture at a drifting gain, four beyond any fit.
std::unique_ptr<TGSF> arithmeticSurvey() {
    const std::vector<std::vector<int>> peaks = {{146}, {61, 112, 176, 220}, {24, 58, 91, 261}};
    std::vector<TEnergySpectrum> standards(3);
    for (std::size_t j = 0; j < 3; ++j) {
        for (int e = 2; e < kEnergyChannels; ++e) {
            double v = 0.05 * 400.0 / (e + 40.0 * (j + 1)) + 0.002;
            for (const int p : peaks[j]) v += std::max(0.0, 1.0 - std::abs(e - p) / 3.0) * (0.6 + 0.1 * j);
            standards[j][e] = static_cast<float>(v);
        }
    }
    auto tools = std::make_unique<TGammaTools>();
    tools->SetNCFdata("RG10345", {"pads 2024"}, 512, {0.0f, 0.6f, 0.0f}, {3, 280}, 45292.5, {"K40", "U238", "Th232"},
                      {kNuclideK40, kNuclideU238, kNuclideTh232}, {100.0f, 200.0f, 300.0f}, standards,
                      {1.0f, 1.0f, 1.0f}, {0.5f, 1.25f, 0.001f}, 1, 1234.5f, 89, {0.45f, 0.75f});
    auto gsf = std::make_unique<TGSF>();
    gsf->initializeForImport(*tools, {"Spectrum No", "Height"}, kRecords);
    for (int r = 0; r < kRecords; ++r) {
        const double gain = 0.55 + 0.004 * r + 0.005 * ((r * 7) % 5 - 2);
        TMCASpectrum mca(512, 0.0f);
        for (int n = 0; n < 512; ++n) {
            const double lo = n * gain, hi = (n + 1) * gain;
            double counts = 0.0;
            for (int e = static_cast<int>(lo); e < kEnergyChannels && e < hi; ++e) {
                const double overlap = std::min(hi, e + 1.0) - std::max(lo, static_cast<double>(e));
                for (std::size_t j = 0; j < 3; ++j) counts += overlap * kMixture[j] * standards[j][e];
            }
            mca[static_cast<std::size_t>(n)] = static_cast<float>(counts * kLiveTime);
        }
        if (r == 7 || r == 8 || r == 21 || r == 30) {
            mca.assign(512, 50.0f);
            mca[300] = 1e6f;
        }
        gsf->setValue(0, r, r);
        gsf->setValue(1, r, 100.0 + r);
        gsf->setSpectrum(r, mca, kLiveTime, 45292.5 + r / 86400.0);
    }
    return gsf;
}

// The gains, verdicts and tags the re-stabilisation has always given that survey, folded into
// one FNV-1a value per kind of search, on one thread and on several: the search's arithmetic is
// part of the result.
TEST(ImportStabilization, TheRestabilisedRecordsKeepTheirGainsBitForBit) {
    struct Case {
        bool fullUpdate;
        std::uint64_t expected;
    };
    for (const Case& c : {Case{false, 4543010477464250776u}, Case{true, 8474083012345291679u}}) {
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "full update " << c.fullUpdate << ", threads " << threads);
            auto gsf = arithmeticSurvey();
            gsf->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime,
                                   c.fullUpdate, silentProgress(), CancelToken::none(), threads);
            std::uint64_t hash = 14695981039346656037ull;
            const auto fold = [&](std::uint32_t value) {
                for (int k = 0; k < 4; ++k) hash = (hash ^ ((value >> (8 * k)) & 0xffu)) * 1099511628211ull;
            };
            int valid = 0;
            for (int r = 0; r < kRecords; ++r) {
                fold(std::bit_cast<std::uint32_t>(gsf->spectrum(r).A1));
                fold(gsf->spectrum(r)._stabValid);
                fold(gsf->IsTagged(r));
                fold(gsf->GetReason(r));
                valid += gsf->spectrum(r)._stabValid;
            }
            EXPECT_EQ(hash, c.expected);
            // Worth pinning: most groups fit, those of the records beyond any fit do not.
            EXPECT_GT(valid, kRecords / 2);
            EXPECT_TRUE(gsf->IsTagged(7));
        }
    }
}

// The groups end where the project's own summing ends them (getSpectrumSummedTC), the counts
// deciding: sums of fractional counts that round on the way, counts that reach the limit exactly,
// negative channels and channels below the lower level, for limits that groups reach only just:
// a limit of 0 stands for the Single total of the first five rows' sum, or the next Single above it
// (`ulpsAbove`), where a sum that rounds otherwise than the project's ends the group a row early or
// late.
TEST(ImportStabilization, GroupsEndWhereTheProjectsSumsReachTheLimits) {
    struct Case {
        const char* what;
        float minimumTC;
        int lld;
        std::function<float(int row, int channel)> count;
        std::size_t leastGroups;
        int ulpsAbove = 0;
    };
    const Case cases[] = {
        {"fractional counts", 1000.0f, 50,
         [](int r, int c) { return 0.37f + 0.013f * static_cast<float>((r * 7 + c) % 11); }, 10},
        {"integers that reach the limit exactly", 2400.0f, 12, [](int, int c) { return c % 2 == 0 ? 1.0f : 0.0f; }, 10},
        {"negative channels", 300.0f, 0, [](int r, int c) { return (c + r) % 3 == 0 ? -2.5f : 1.75f; }, 10},
        {"large counts", 3.0e7f, 50, [](int r, int c) { return 1.0e5f + 3.3f * static_cast<float>(r + c % 5); }, 10},
        {"a level above the channels", 10.0f, 600, [](int, int) { return 1.0f; }, 1},
        {"the rounded total of five rows", 0.0f, 50,
         [](int r, int c) { return 0.1f + 0.01f * static_cast<float>((r + c) % 7); }, 10},
        {"just above the rounded total of five rows", 0.0f, 50,
         [](int r, int c) { return 0.1f + 0.01f * static_cast<float>((r + c) % 7); }, 10, 1},
    };
    constexpr int kRows = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGammaSpectra spectra;
        spectra.InitSpectra(512, kRows);
        for (int r = 0; r < kRows; ++r) {
            TGammaSpectrum& s = spectra.Spectrum(r);
            for (int ch = 0; ch < 512; ++ch) s.MCASpectrum()[static_cast<std::size_t>(ch)] = c.count(r, ch);
            s._liveTime = 1.0f;
        }
        float limit = c.minimumTC;
        if (limit == 0.0f) {
            limit = spectra.copySpectrum(0, 5)->getTC(c.lld, std::numeric_limits<std::int32_t>::max());
            for (int k = 0; k < c.ulpsAbove; ++k) limit = std::nextafter(limit, 1e30f);
        }
        std::vector<int> expected;
        for (int index = 0; index < kRows;) {
            spectra.getSpectrumSummedTC(index, limit, c.lld, std::numeric_limits<std::int32_t>::max(), 0.5f);
            expected.push_back(index);
        }
        std::vector<int> ends;
        StabilizationGroups groups(spectra, limit, c.lld, 0.5f);
        for (int r = 0; r < kRows; ++r)
            if (auto group = groups.add(spectra.Spectrum(r))) ends.push_back(group->end);
        if (auto group = groups.end()) ends.push_back(group->end);
        EXPECT_EQ(ends, expected);
        EXPECT_GE(ends.size(), c.leastGroups);
    }
}

TEST(ImportStabilization, ACancelledOrUnfinishedRunLeavesTheProjectAsItWas) {
    for (const auto& [threads, made] : {std::pair{1, ImportRows::WithTheTeam}, {4, ImportRows::WithTheTeam},
                                       {4, ImportRows::OnItsThread}}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", rows made on the import's thread "
                                        << (made == ImportRows::OnItsThread));
        ThreadPool team(threads);
        auto filled = emptyProject();
        for (int r = 0; r < kRecords; ++r) fillRow(*filled, r);
        const std::string untouched = fileBytes(*filled);

        // Cancelled while the rows are made: raised by a later row or by the end.
        CancelToken cancel;
        auto gsf = emptyProject();
        EXPECT_THROW(
            {
                ImportStabilization run(*gsf, team, cancel, made);
                for (int r = 0; r < kRecords; ++r) {
                    fillRow(*gsf, r);
                    if (r == 10) cancel.cancel();
                    run.rowMade(r);
                }
                run.finish(silentProgress());
            },
            Cancelled);
        for (int r = 0; r < kRecords; ++r) fillRow(*gsf, r);  // those the cancel left out
        EXPECT_TRUE(fileBytes(*gsf) == untouched);

        // Dropped before its end, as when the import fails.
        auto dropped = emptyProject();
        {
            ImportStabilization run(*dropped, team, CancelToken::none(), made);
            for (int r = 0; r < kRecords; ++r) {
                fillRow(*dropped, r);
                run.rowMade(r);
            }
        }
        EXPECT_TRUE(fileBytes(*dropped) == untouched);
        ImportStabilization run(*dropped, team, CancelToken::none());
        EXPECT_THROW(run.rowMade(1), Error) << "rows out of order";
    }
}

// An import that makes its rows on its own thread far faster than they are searched waits for the
// search on the way, and ends as the re-stabilisation after its last row all the same; a stop
// while it waits ends it.
TEST(ImportStabilization, AnImportFasterThanTheSearchWaitsAndCanStillBeStopped) {
    constexpr int kRows = 12 * kRecords;
    std::vector<TMCASpectrum> channels;
    for (int r = 0; r < kRecords; ++r) channels.push_back(recordChannels(r));
    const auto fill = [&](TGSF& gsf, int r) {
        gsf.setValue(0, r, r);
        gsf.setSpectrum(r, channels[static_cast<std::size_t>(r % kRecords)], kLiveTime, 45292.5 + r / 86400.0);
    };
    auto expected = emptyProject(kRows);
    for (int r = 0; r < kRows; ++r) fill(*expected, r);
    const std::string untouched = fileBytes(*expected);
    expected->RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                                silentProgress(), CancelToken::none(), 1);
    ThreadPool team(4);
    auto gsf = emptyProject(kRows);
    {
        ImportStabilization run(*gsf, team, CancelToken::none(), ImportRows::OnItsThread);
        for (int r = 0; r < kRows; ++r) {
            fill(*gsf, r);
            run.rowMade(r);
        }
        run.finish(silentProgress());
    }
    EXPECT_TRUE(fileBytes(*gsf) == fileBytes(*expected));

    CancelToken cancel;
    auto stopped = emptyProject(kRows);
    EXPECT_THROW(
        {
            ImportStabilization run(*stopped, team, cancel, ImportRows::OnItsThread);
            for (int r = 0; r < kRows; ++r) {
                fill(*stopped, r);
                if (r == kRows / 2) cancel.cancel();
                run.rowMade(r);
            }
            run.finish(silentProgress());
        },
        Cancelled);
    for (int r = 0; r < kRows; ++r) fill(*stopped, r);
    EXPECT_TRUE(fileBytes(*stopped) == untouched);
}

}  // namespace
}  // namespace velkor
