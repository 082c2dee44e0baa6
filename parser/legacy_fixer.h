#pragma once
// Repairs, in memory, lines of kDAQ JSON files written by older acquisition software: an
// enciphered calibration as the bare first line, borehole results as one record with
// concentration arrays, external data nested in "data", and GPS or borehole data without a
// sensor declaration. It may rewrite the line and may hand extra lines (sensor declarations) to
// the importer's line parser first. The files themselves are never touched.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "parser/velkor_project.h"

namespace velkor {

// Receives one line of kDAQ JSON text.
using TParserFunction = std::function<void(std::string& line)>;

class TLegacyFixer {
public:
    TVelkorProject* velkorProject = nullptr;  // not owned; read by the GPS repair only
    // Keys of the calibration cipher an enciphered first line is tried with.
    std::vector<std::uint16_t> cipherKeys;

    explicit TLegacyFixer(TParserFunction parserFunction);

    // lineNr: the 0-based number of the non-empty line. Raises velkor::Error for a borehole or
    // external record too damaged to repair.
    void parseLine(std::string& line, std::int32_t lineNr);

    // The two stages of parseLine for a caller that parses the line itself.
    // A first line that is no JSON: the replacement when it is an enciphered calibration record.
    bool fixEncipheredCalibration(std::string_view line, std::string& replacement) const;
    // record: the first element of the parsed line (read before any line is handed on). True
    // when the line is to be replaced by replacement.
    bool fixRecord(std::string_view line, simdjson::dom::element record, std::string& replacement);

    // The sensor declarations of the built-in stabilised spectrometer and GPS, one line each.
    static const std::string& spectrometerDeclaration();
    static const std::string& gpsDeclaration();
    // The declaration of external data with one number quantity per member name.
    static std::string externalDeclaration(const std::vector<std::string>& memberNames);

private:
    TParserFunction parserFunction_;
    bool externalDeclarationFed_ = false;
    simdjson::dom::parser parser_;

    void feed(const std::string& line);
};

}  // namespace velkor
