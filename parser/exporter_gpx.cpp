/*
 * Writes the track in one pass on the exporting thread: Execute puts the opening tags into a
 * buffer, lets appendTrackPoint add the accepted measurements, and flushes the buffer to the
 * temporary file as it fills. Only the commit after the closing tags puts the result in place, so
 * an early return leaves the target as it was.
 */
#include "parser/exporter_gpx.h"

#include <cmath>

#include <fmt/format.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"

namespace velkor {
namespace {

constexpr double kNoValue = -99999.0;
constexpr double kValueBelow = -99998.0;

// The general 15-digit form; the schema's decimals take no exponent, so tiny values are written
// in fixed notation.
std::string decimalText(double v) {
    std::string s = floatToStr(v);
    if (s.find('E') == std::string::npos) return s;
    s = floatToStrF(v, 20);
    while (s.back() == '0') s.pop_back();
    // The point ends the zero stripping, so 1200.000 becomes 1200 and not 12.
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

void TExporterGPX::appendTrackPoint(std::string& out, const TRecordMeasurement& measurement) {
    double lat = kNoValue, lon = kNoValue, height = kNoValue;
    for (const auto& d : measurement.data) {
        const TRecordQuantity* q = d->quantity;
        if (!q || !q->sensor || q->sensor->classID != "GPS") continue;
        if (q->qLabel == "Lat") lat = d->value;
        else if (q->qLabel == "Lon") lon = d->value;
        else if (q->qLabel == "Height") height = d->value;
    }
    // Written as a negated test so that a NaN coordinate is dropped here along with a missing one;
    // the range test below would let NaN through.
    if (!(lat > kValueBelow && lon > kValueBelow)) return;
    // A position off the globe would make the file invalid.
    if (lat < -90.0 || lat > 90.0 || lon < -180.0 || lon >= 180.0 || !std::isfinite(measurement.timestamp)) return;
    out += "<trkpt lat=\"" + decimalText(lat) + "\" lon=\"" + decimalText(lon) + "\">";
    // A missing, NaN or infinite height costs the point only its elevation.
    if (height > kValueBelow && std::isfinite(height)) out += "<ele>" + decimalText(height) + "</ele>";
    const DateTimeParts t = decodeDateTime(measurement.timestamp);
    fmt::format_to(std::back_inserter(out), "<time>{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z</time></trkpt>\r\n", t.year,
                   t.month, t.day, t.hour, t.minute, t.second);
}

void TExporterGPX::Execute() {
    const std::unique_ptr<AtomicFileWriter> file = openOutput();
    if (!file) return;
    ExportBuffer out;
    out.text =
        std::string(
            R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?><gpx version="1.1" creator="kDAQ parser" xmlns=")") +
        kNamespace + "\"><trk><trkseg>\r\n";
    const auto& measurements = velkorProject->measurements;
    const std::size_t n = measurements.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Counted over all measurements, rejected ones included, so that a long rejected stretch
        // still notices a stop request; 2500 measurements check at 0, 1000 and 2000.
        if (i % 1000 == 0) {
            if (terminated()) return;
            reportProgress(static_cast<float>(static_cast<double>(i) / static_cast<double>(n)));
        }
        if (!acceptMeasurement(*measurements[i])) continue;
        appendTrackPoint(out.text, *measurements[i]);
        out.flushIfFull(*file);
    }
    out.text += "</trkseg></trk></gpx>";
    out.flush(*file);
    file->commit();
    reportProgress(1.0f);
}

}  // namespace velkor
