// Column-text files as the generic spectra import and the aux data merge read them: the column
// names, the previews, the import into a project and the aux data table. A match found in the
// table is the first line within the distance, as a scan from the top finds it.

#include <cmath>

#include "base/error.h"
#include "core/project/gsf_project.h"
#include "fuzz/support/fuzz_driver.h"
#include "import/aux_data_merge.h"
#include "import/generic_spectra_import.h"
#include "tests/core/support/survey_project.h"

namespace velkor::fuzz {
namespace {

const std::string& calibrationFile() {
    static const std::string path = [] {
        const std::string p = scratchPath("survey.ncf");
        test::makeSurveyCalibration()->SaveAs(p);
        return p;
    }();
    return path;
}

// The layout from the first byte: separator, decimal sign, header and start rows.
TextLayout layoutOf(std::uint8_t b) {
    TextLayout l;
    const char separators[] = {',', ';', '\t', ' '};
    l.separator = separators[b & 3];
    l.decimalComma = (b & 4) != 0;
    l.headerRow = (b >> 3) & 1;
    l.startRow = l.headerRow + 1 + ((b >> 4) & 1);
    return l;
}

void genericImport(const std::string& file, const TextLayout& layout) {
    GenericSpectraSettings s;
    s.layout = layout;
    s.rowsToSkip = layout.startRow - layout.headerRow - 1;
    s.importColumns = {0};
    s.importNames = {"A"};
    s.liveTimeColumn = 1;
    s.timeColumn = 2;
    s.firstChannelColumn = 3;
    s.channelCount = 2;
    s.calibrationFile = calibrationFile();
    ImportWarnings warnings;
    try {
        const auto gsf = importGenericSpectra(file, s, warnings, silentProgress(), CancelToken::none());
        check(gsf->rows() == gsf->getSpectra().count(), "spectra and rows out of step");
    } catch (const Error&) {
    }
}

void auxTable(const std::string& file, const TextLayout& layout) {
    AuxMergeSettings s;
    s.layout = layout;
    s.auxSyncColumn = 0;
    s.mergeColumns = {1};
    s.mergeNames = {"V"};
    ImportWarnings warnings;
    const AuxDataTable table = AuxDataTable::readFileAndfilterOnDoubles(file, s, warnings, CancelToken::none());
    for (std::size_t k = 0; k < std::min<std::size_t>(table.size(), 8); ++k) {
        const double v = table.syncValue(k) + 0.25;
        long long first = -1;
        for (std::size_t i = 0; i < table.size() && first < 0; ++i)
            if (std::fabs(v - table.syncValue(i)) < 1.0) first = static_cast<long long>(i);
        check(table.FindmatchWithinDistance(v, 1.0) == first, "the match is not the first line within distance");
    }
}

}  // namespace

// Every line may become a project row with a 512-channel spectrum (about 2 kB for a 2-byte line).
std::int64_t bytesPerInputByte() { return 2048; }

void fuzzOne(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    const TextLayout layout = layoutOf(data[0]);
    const std::string file = scratchPath("input.txt");
    writeScratchFile(file, data.subspan(1));
    genericSpectraColumnNames(file, layout);
    genericSpectraPreview(file, layout, 1);
    auxDataColumnNames(file, layout);
    auxDataPreview(file, layout, 100);
    genericImport(file, layout);
    auxTable(file, layout);
}

std::vector<Seed> seeds() {
    using namespace std::literals;
    return {{"semicolon", bytesOf("\x05"
                                  "A;LT;Time;C0;C1\r\n1,5;1;45000,5;3;4\r\n2;1;45001;5;6\r\n"sv)},
            {"tab", bytesOf("\x02"
                            "A\tLT\t\tTime\n1\t2\t\t3\n"sv)},
            {"aux", bytesOf("\x00"
                            "T,V\n1,10\n1,11\n3,x\n\"2\",20\n0.5,5\n"sv)}};
}

}  // namespace velkor::fuzz
