// The spectrum processor's run description per scheme and the naming of a whole-project run's
// table.

#include "processing/spectrum_run_description.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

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
    std::vector<std::string> told = {};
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
            },
            [&](const std::string& problem) { told.push_back(problem); });
    }
};

TEST(SpectrumRunDescription, TheNewTableIsNamedUntilANameIsUsableOrTheRowsAreDiscarded) {
    Dialogue first{{"  Survey fit \t"}, {}};
    EXPECT_EQ(first.run(), "Survey fit");
    EXPECT_EQ(first.confirmed, 0);

    // No name (blanks only) or Cancel asks whether to discard; No asks for the name again. A name
    // the file cannot store is told with its reason and asked again.
    Dialogue refused{{"", "  ", "two\r\nlines", std::nullopt, "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84", "kept"},
                     {false, false, false}};
    EXPECT_EQ(refused.run(), "kept");
    EXPECT_EQ(refused.asked, 6);
    EXPECT_EQ(refused.confirmed, 3);
    ASSERT_EQ(refused.told.size(), 2u);
    EXPECT_NE(refused.told[0].find("line break"), std::string::npos) << refused.told[0];
    EXPECT_NE(refused.told[1].find("\xD0\x9F \xD1\x80 \xD0\xBE \xD1\x84"), std::string::npos) << refused.told[1];

    Dialogue discarded{{std::nullopt}, {true}};
    EXPECT_EQ(discarded.run(), std::nullopt);
}

}  // namespace
}  // namespace velkor
