// The grid's column on the clipboard: one value per line.

#include <algorithm>

#include <fmt/format.h>

#include "base/number_text.h"
#include "base/string_list.h"
#include "base/ui_services.h"
#include "core/grid/data_grid.h"

namespace velkor {

namespace {
// Copies one column to the clipboard as text lines and pastes such lines back into a column. The
// clipboard paste fetches the text and supplies an OK/Cancel dialog as the callback; the text
// paste does the checking, asking, converting and writing, and returns an outcome whose message is
// then shown.
constexpr const char* kCountQuestion = "Number of values to paste differs from rows in spreadsheet. Continue?";
}  // namespace

void TNPA::copyColtoClipBrd(int cl) const {
    const std::span<const double> column = getColumn(cl);
    std::string text;
    for (double v : column) {
        text += floatToStr(v);
        text += "\r\n";
    }
    ui().setClipboardText(text);
    ui().showInfo(fmt::format("Copied {} records to the clipboard", column.size()));
}

TNPA_PasteOutcome TNPA::pasteColFromText(int cl, const std::string& text,
                                         const std::function<bool(const std::string&)>& confirm) {
    checkColumn(cl, "pasteColFromClipBrd");
    if (text.empty()) return {false, "Sorry. Clipboard contains no valid data"};
    const TStringList lines = textToList(text);
    // A differing count needs consent, and a missing callback counts as a refusal; a refusal
    // leaves the column untouched.
    if (lines.size() != static_cast<std::size_t>(rows()) && !(confirm && confirm(kCountQuestion))) return {};
    // Five lines for three rows fill three cells; the two extra lines appear in neither count.
    const std::size_t n = std::min(lines.size(), static_cast<std::size_t>(rows()));
    TNPA_Column& column = Data[static_cast<std::size_t>(cl)];
    std::size_t pasted = 0, skipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        if (tryStrToFloat(trim(lines[i]), v)) {
            column[i] = v;
            ++pasted;
        } else {
            // The cell keeps its old value, so later lines still meet their own rows.
            ++skipped;
        }
    }
    return {true, fmt::format("Pasted {} and skipped {} clipboard items", pasted, skipped)};
}

bool TNPA::pasteColFromClipBrd(int cl) {
    checkColumn(cl, "pasteColFromClipBrd");
    const std::string text = ui().clipboardHasText() ? ui().clipboardText() : std::string();
    const TNPA_PasteOutcome outcome =
        pasteColFromText(cl, text, [](const std::string& question) { return ui().confirmOkCancel(question); });
    if (!outcome.message.empty()) ui().showInfo(outcome.message);
    return outcome.pasted;
}

}  // namespace velkor
