#pragma once
// The CSV export of the parser project: a header line ("Timestamp" and one name per exported
// quantity), then one line per accepted measurement with its time stamp (day number) and one
// field per exported quantity. A spectrum fills one field, its channels joined by a second
// delimiter and optionally re-binned to another channel count. Fields are quoted as RFC 4180
// asks when they hold the delimiter, a quotation mark or a line break.

#include <string>
#include <string_view>

#include "core/spectra/spectrum_types.h"
#include "parser/exporter_generic.h"

namespace velkor {

class TExporterCSV : public TExporterGeneric {
public:
    std::string valuesDelimiter = ",";
    std::string spectrumDelimiter = ",";
    bool roundSpectrumChannels = false;  // channels written as whole numbers
    std::string newLine = "\r\n";
    // Channels of a written spectrum; 0 or less keeps the channel count it was recorded with.
    std::int32_t spectrumlength = -1;

    explicit TExporterCSV(TVelkorProject* project = nullptr) : TExporterGeneric(project) {}
    ~TExporterCSV() override { stopThread(); }

    // The header's name of the quantity: its label, and its unit label in brackets when it has one.
    static std::string fieldName(const TRecordQuantity& quantity);

protected:
    void Execute() override;

private:
    // What formatting a row needs besides the row itself; one per block formatted at a time.
    struct Scratch {
        std::string field;
        TMCASpectrum rebinned;
    };
    void appendField(std::string& line, std::string_view field) const;
    void appendValue(std::string& line, const TRecordData& value, Scratch& scratch) const;
    // The line of measurement m; false (nothing appended) when it is not exported.
    bool appendRow(std::string& out, const TRecordMeasurement& m, Scratch& scratch) const;
    bool numbersNeedQuotes_ = true;  // a number text could hold the values delimiter
};

}  // namespace velkor
