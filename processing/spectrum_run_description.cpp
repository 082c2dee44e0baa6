/*
 * Puts a run's settings into words and obtains a name for its result table. A description opens
 * with the fit method and closes with the table name, and the scheme decides what stands between
 * them. The naming loop reaches the user only through its callbacks, so it needs no window.
 */
#include "processing/spectrum_run_description.h"

#include "base/stored_name.h"

namespace velkor {

const char* fitSchemeCaption(TFitScheme scheme) {
    switch (scheme) {
        case fsFitEach: return "Fit each";
        case fsSmartFit: return "Smart fit";
        case fsRepeatedFit: return "Repeated fit";
        case fsConditionalFit: return "Conditional fit";
        case fsTraditionalFit: return "Traditional Fit";
    }
    // A value outside the enumerators ends here; the empty text can still be joined to a
    // std::string in spectrumRunDescription, which a null pointer could not.
    return "";
}

TStringList spectrumRunDescription(const TSpectrumRunTexts& run, const std::string& tableName) {
    TStringList lines{std::string("Fit method: ") + fitSchemeCaption(run.scheme)};
    switch (run.scheme) {
        case fsSmartFit: lines.push_back("Smart smooting factor: " + std::to_string(run.smartFit)); break;
        case fsRepeatedFit: lines.push_back("# Records averaged: " + std::to_string(run.runningAverage)); break;
        case fsConditionalFit:
            lines.push_back("Nuclides and uncertainties:");
            lines.push_back(listToCommaText(run.nuclides));
            lines.push_back(listToCommaText(run.uncertainties));
            break;
        case fsTraditionalFit:
            lines.push_back("Windows used: ");
            lines.push_back(listToCommaText(run.windowHeader));
            for (const TStringList& row : run.windowRows) lines.push_back(listToCommaText(row));
            break;
        // Fit each adds no lines of its own, so its description is two lines long: the method and
        // the table.
        default: break;
    }
    lines.push_back("Data stored in table: " + tableName);
    return lines;
}

std::optional<std::string> newTableName(const std::function<std::optional<std::string>()>& askName,
                                        const std::function<bool()>& confirmDiscard,
                                        const std::function<void(const std::string&)>& tellProblem) {
    for (;;) {
        if (const std::optional<std::string> answer = askName()) {
            const StoredNameCheck check = checkStoredName(*answer);
            if (check.ok()) return check.name;
            // A name that is bad but not empty is asked again at once, without confirmDiscard; an
            // empty one falls through and is treated like Cancel.
            if (!check.empty) {
                if (tellProblem) tellProblem(check.problem);
                continue;
            }
        }
        // No name, or Cancel: the run's rows go only when the user says so.
        if (confirmDiscard()) return std::nullopt;
    }
}

}  // namespace velkor
