// The spectrum processor's run description per scheme and the naming of a whole-project run's
// table.

#include "processing/spectrum_run_description.h"

#include <gtest/gtest.h>

#include <deque>

namespace velkor {
namespace {

TSpectrumRunTexts typed(TFitScheme scheme) {
    TSpectrumRunTexts run;
    run.scheme = scheme;
    run.smartFit = 4, run.runningAverage = 7;
    run.nuclides = {"Nuclide", "K", "U", "Th"};
    run.uncertainties = {"Uncertainty (%)", "5", "", "x"};  // as typed, not parsed; comma text quotes blanks
    run.windowHeader = {"Nuclide", "LLD (keV)", "ULD (keV)"};
    run.windowRows = {{"K", "1370", "1570"}, {"U", "1660", "1860"}};
    return run;
}

TEST(SpectrumRunDescription, EachSchemeNamesItselfAndWhatItUsed) {
    const struct {
        TFitScheme scheme;
        TStringList lines;
    } cases[] = {
        {fsFitEach, {"Fit method: Fit each", "Data stored in table: T"}},
        {fsSmartFit, {"Fit method: Smart fit", "Smart smooting factor: 4", "Data stored in table: T"}},
        {fsRepeatedFit, {"Fit method: Repeated fit", "# Records averaged: 7", "Data stored in table: T"}},
        {fsConditionalFit,
         {"Fit method: Conditional fit", "Nuclides and uncertainties:", "Nuclide,K,U,Th", "\"Uncertainty (%)\",5,,x",
          "Data stored in table: T"}},
        {fsTraditionalFit,
         {"Fit method: Traditional Fit", "Windows used: ", "Nuclide,\"LLD (keV)\",\"ULD (keV)\"", "K,1370,1570",
          "U,1660,1860", "Data stored in table: T"}},
    };
    for (const auto& c : cases) EXPECT_EQ(spectrumRunDescription(typed(c.scheme), "T"), c.lines) << c.scheme;
    EXPECT_EQ(spectrumRunDescription(typed(fsFitEach), "").back(), "Data stored in table: ") << "not stored yet";
}

// Answers of the name question (nullopt: Cancel) and of the discard question, taken in turn.
struct Dialogue {
    std::deque<std::optional<std::string>> names;
    std::deque<bool> discards;
    int asked = 0, confirmed = 0;
    std::optional<std::string> run() {
        return newTableName(
            [&] {
                ++asked;
                auto n = names.front();
                names.pop_front();
                return n;
            },
            [&] {
                ++confirmed;
                bool d = discards.front();
                discards.pop_front();
                return d;
            });
    }
};

TEST(SpectrumRunDescription, TheNewTableIsNamedUntilANameIsUsableOrTheRowsAreDiscarded) {
    Dialogue first{{"  Survey fit \t"}, {}};
    EXPECT_EQ(first.run(), "Survey fit");
    EXPECT_EQ(first.confirmed, 0);

    // Refused answers each ask whether to discard; No asks for the name again.
    Dialogue refused{{"", "two\r\nlines", std::nullopt, "kept"}, {false, false, false}};
    EXPECT_EQ(refused.run(), "kept");
    EXPECT_EQ(refused.asked, 4);
    EXPECT_EQ(refused.confirmed, 3);

    Dialogue discarded{{std::nullopt}, {true}};
    EXPECT_EQ(discarded.run(), std::nullopt);
}

}  // namespace
}  // namespace velkor
