/*
 * Builds a calibration's text report and writes it to a file. The two-argument
 * calibrationReportLines gives the base report, and insertAfter then works further lines into it
 * at places found by the text of existing lines. A changed label in the base report therefore
 * sends the lines that depend on it to the end. SaveAsText joins the finished list and hands it to
 * one atomic write.
 */
#include "core/calibration_tool_report.h"

#include <string_view>

#include "core/calibration_report.h"
#include "core/file_io.h"
#include "core/gamma_tools.h"
#include "core/number_text.h"

namespace velkor {

namespace {

// Inserts the lines after the first line that starts with the anchor (at the end when none does).
void insertAfter(TStringList& report, std::string_view anchor, const TStringList& lines) {
    auto at = report.begin();
    while (at != report.end() && !std::string_view(*at).starts_with(anchor)) ++at;
    // The search stops on the anchor line itself, so one step further puts the new lines below it;
    // the end position must not be advanced.
    if (at != report.end()) ++at;
    report.insert(at, lines.begin(), lines.end());
}

}  // namespace

TStringList calibrationReportLines(const TGammaTools& c, float PHI, const TStringList& extraLines) {
    TStringList report = calibrationReportLines(c, PHI);
    if (c.profile() == CoreProfile::Nasvd) {
        // The tab in the anchor makes it match the full label only.
        insertAfter(report, "NCF GUID: \t", {"Original filename: \t" + c.fileName()});
        insertAfter(report, "Detector ID: \t",
                    {"Norrik s/n: \t" + c.FNorrikSerialNo, "MCA s/n: \t" + c.FMCASerialNo,
                     "CrystalID ID: \t" + c.FCrystalSerialNo,
                     "High voltage used for calibration: \t" + std::to_string(c.FCalVoltage)});
        insertAfter(report, "Resolution parameter c2: \t",
                    {"Resolution at 662 keV: \t" + floatToStrF(c.getResolutionAsPercent(662.0f), 1)});
        insertAfter(report, "Tool diameter (mm): \t", {"Typical count rate \t" + floatToStrF(c.FTypicalCountRate, 0)});
    }
    insertAfter(report, "Background concentrations (unused therefore unsaved)", extraLines);
    return report;
}

void SaveAsText(const TGammaTools& c, const std::string& filename, bool StoreSpectraToo, float PHI,
                const TStringList& extraLines) {
    // The spectrum files come from the main writer; the report it wrote is then replaced.
    if (StoreSpectraToo) SaveAsText(c, filename, true, PHI);
    std::string text;
    for (const std::string& line : calibrationReportLines(c, PHI, extraLines)) {
        // The line end is CR LF after the last line too.
        text += line;
        text += "\r\n";
    }
    writeFileAtomic(filename, text);
}

}  // namespace velkor
