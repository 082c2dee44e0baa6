/*
 * Composes acquisition files as lists of JSON lines and records, alongside, what an import of them
 * should yield. Each builder call appends through add(), which also counts the non-empty lines
 * that error positions refer to. The measurement calls draw random values, write them into the
 * line and store the same values as the expectation, unless a stop marker is in force. One
 * generator feeds all draws, so the content depends on the seed and on the order of the calls.
 * text() and write() only read the collected lines and can be called repeatedly.
 */
#include "kdaq_generator.h"

#include <charconv>
#include <cmath>

#include "base/file_io.h"

namespace velkor::test {

// to_chars without a precision gives the shortest text that parses back to the same double, so
// tests can compare for equality. It writes no terminating zero, hence the end pointer.
std::string numberText(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The name goes in unescaped, so it must not contain quotes or backslashes.
std::string calibrationRecordJson(const std::string& name) {
    return R"~([{"GUID":"{6F1B2C3D-0000-4000-8000-00000000CAFE}","Name":")~" + name +
           R"~(","FToolDiameter":0.0762,"Detector":"NaI 4L","Channels":1024}])~";
}

KdaqFileBuilder& KdaqFileBuilder::add(const std::string& line) {
    lines_.push_back(line);
    // Blank lines are written but not counted, because error positions skip them.
    if (!line.empty()) ++nonEmpty_;
    return *this;
}

KdaqFileBuilder& KdaqFileBuilder::raw(const std::string& line) { return add(line); }
KdaqFileBuilder& KdaqFileBuilder::blank() { return add(""); }

KdaqFileBuilder& KdaqFileBuilder::faulty(const std::string& line, const std::string& reason) {
    // Stored before add() raises the count, so the number is that of the non-empty lines ahead:
    // after two declarations and a blank line it is 2.
    lineErrors.push_back({nonEmpty_, reason});
    return add(line);
}

KdaqFileBuilder& KdaqFileBuilder::system(const std::string& host, const std::string& norrikId) {
    return add(R"~([{"Hostname":")~" + host + R"~(","NorrikID":")~" + norrikId +
               R"~(","objectVersion":"1.2","CarrierVersion":"3.1.0","PSUVersion":"2.0"}])~");
}

// Embeds the text as a JSON string, so {"a":1} is written as {\"a\":1}. Only quotes and
// backslashes are escaped; the text must be free of line breaks and other control characters.
KdaqFileBuilder& KdaqFileBuilder::calibration(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return add(R"~([{"ncf_name":"Detector 4L.ncf","encrypted_ncf_string":")~" + escaped + R"~("}])~");
}

// The labels must stay equal to those spectrum() writes and expects. The 1024 channels named in
// the configuration are fixed and do not follow the channel count given to spectrum().
KdaqFileBuilder& KdaqFileBuilder::declareSpectrometer(const std::string& eId) {
    return add(R"~([{"classID":"Spectrometer","eID":")~" + eId +
               R"~(","objectVersion":"2.1","sensorConfig":{"Serial":1234,"Channels":1024,"Gain":"34.5000"},)~"
               R"~("sensorMeasures":[)~"
               R"~({"measureLabel":"Spectrum","measureDescriptor":"Gamma-ray spectrum","measureType":"array",)~"
               R"~("measureUnit":"cnts","measureUnitEx":"count(s)","measureLow":0,"measureHigh":4294967295,)~"
               R"~("measureResolution":1,"measureAccuracy":1,"synchronisation_method":2},)~"
               R"~({"measureLabel":"Livetime","measureDescriptor":"Time the sensor actually measured",)~"
               R"~("measureType":"number","measureUnit":"s","measureUnitEx":"second(s)","measureAccuracy":0.001},)~"
               R"~({"measureLabel":"Realtime","measureType":"number","measureUnit":"s","measureUnitEx":"second(s)",)~"
               R"~("measureAccuracy":0.001}]}])~");
}

KdaqFileBuilder& KdaqFileBuilder::declareGps(const std::string& eId) {
    return add(
        R"~([{"classID":"GPS","eID":")~" + eId +
        R"~(","objectVersion":1,"sensorConfig":{"port":"COM3","interval":200},"sensorMeasures":[)~"
        R"~({"measureLabel":"Date","measureType":"number","measureUnit":"UTM","measureUnitEx":"Milliseconds since 1970"},)~"
        R"~({"measureLabel":"Lat","measureType":"number","measureUnit":"degree","measureAccuracy":1e-07},)~"
        R"~({"measureLabel":"Lon","measureType":"number","measureUnit":"degree","measureAccuracy":1e-07},)~"
        R"~({"measureLabel":"Height","measureType":"number","measureUnit":"meter","measureAccuracy":0.001}]}])~");
}

// Unlike the other declarations, this one has a null sensorConfig and gives no accuracy.
KdaqFileBuilder& KdaqFileBuilder::declareThermometer(const std::string& eId) {
    return add(
        R"~([{"classID":"Thermometer","eID":")~" + eId +
        R"~(","objectVersion":"1","sensorConfig":null,"sensorMeasures":[)~"
        R"~({"measureLabel":"Temperature","measureType":"number","measureUnit":"C","measureUnitEx":"degree Celsius"}]}])~");
}

// Only "startStop" with "stop" or "start" changes the pause state; other markers are just written.
KdaqFileBuilder& KdaqFileBuilder::marker(const std::string& type, const std::string& value) {
    if (type == "startStop" && value == "stop") paused_ = true;
    if (type == "startStop" && value == "start") paused_ = false;
    return add(R"~([{"eID":"MARKER","vT":1714558800000,"v":{"type":")~" + type + R"~(","value":")~" + value +
               R"~("}}])~");
}

// The line is written in any case; a pause drops only the expectation. With stop, gps, start, gps
// the file holds both measurements and one is expected. skipPaused is read here, so set it before
// adding measurements.
KdaqFileBuilder& KdaqFileBuilder::measurement(ExpectedMeasurement m, const std::string& line) {
    m.fileNr = fileNr_;
    if (!(paused_ && skipPaused)) measurements.push_back(std::move(m));
    return add(line);
}

// Ignores the pause state and writes no line. Call it at the point where the caller's own line is
// added, since expectations are compared by position.
KdaqFileBuilder& KdaqFileBuilder::expect(ExpectedMeasurement m) {
    m.fileNr = fileNr_;
    measurements.push_back(std::move(m));
    return *this;
}

KdaqFileBuilder& KdaqFileBuilder::spectrum(const std::string& eId, std::int64_t ms, int channels, double countScale) {
    ExpectedMeasurement m{0, ms, eId, {}};
    ExpectedValue spectrumValue{"Spectrum", true, 0, {}};
    std::string counts;
    // Room for three digits and a comma per channel; larger counts merely make the string grow.
    counts.reserve(static_cast<std::size_t>(channels) * 4);
    // A falling continuum with a photopeak, Poisson-like noise.
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int c = 0; c < channels; ++c) {
        const double x = static_cast<double>(c) / channels;
        // With countScale 1 the mean starts at 400 in channel 0 and falls to about 27 at 45 % of
        // the range, where the peak lifts it to about 147.
        const double mean =
            countScale * (400.0 * std::exp(-6.0 * x) + 120.0 * std::exp(-std::pow((x - 0.45) / 0.01, 2)));
        // The noise spans one square root of the mean either way. The clamp matters for weak
        // spectra: with countScale 0.1 the last channels have a mean near 0.1 and noise down to
        // about -1.05, which would round to -1.
        const auto n = static_cast<int>(std::max(0.0, std::round(mean + std::sqrt(mean + 1) * noise(random_))));
        if (c) counts.push_back(',');
        counts += std::to_string(n);
        // The same integer goes into the text and the expectation; a float holds it exactly up to
        // 2^24.
        spectrumValue.elements.push_back(static_cast<float>(n));
    }
    // Maps a draw from -1..1 to a live time of 0.95 to 0.99 s, below the fixed real time of 1 s.
    const double live = 0.95 + 0.04 * (noise(random_) + 1) / 2;
    m.values.push_back(spectrumValue);
    m.values.push_back({"Livetime", false, live, {}});
    m.values.push_back({"Realtime", false, 1.0, {}});
    return measurement(std::move(m), R"~([{"eID":")~" + eId + R"~(","vT":)~" + std::to_string(ms) +
                                         R"~(,"v":{"Spectrum":[)~" + counts + R"~(],"Livetime":)~" + numberText(live) +
                                         R"~(,"Realtime":1.0}}])~");
}

KdaqFileBuilder& KdaqFileBuilder::gps(const std::string& eId, std::int64_t ms) {
    std::uniform_real_distribution<double> step(-1e-4, 1e-4);
    // Latitude and longitude move by up to 0.0001 degree; the factor 1e4 turns the same step into
    // up to 1 m around a height of 40.
    const double lat = 52.1 + step(random_), lon = 5.2 + step(random_), height = 40 + 1e4 * step(random_);
    ExpectedMeasurement m{0, ms, eId, {}};
    // Listed in the order of the declaration and of the line, because the import check compares
    // values by index.
    m.values = {{"Date", false, static_cast<double>(ms), {}},
                {"Lat", false, lat, {}},
                {"Lon", false, lon, {}},
                {"Height", false, height, {}}};
    // "Fix" is no quantity of the sensor and "Status" no number: both skipped.
    return measurement(std::move(m), R"~([{"eID":")~" + eId + R"~(","vT":)~" + std::to_string(ms) +
                                         R"~(,"v":{"Date":)~" + std::to_string(ms) + R"~(,"Lat":)~" + numberText(lat) +
                                         R"~(,"Lon":)~" + numberText(lon) + R"~(,"Fix":3,"Height":)~" +
                                         numberText(height) + R"~(,"Status":"ok"}},{"ignored":true}])~");
}

KdaqFileBuilder& KdaqFileBuilder::temperature(const std::string& eId, std::int64_t ms) {
    std::uniform_real_distribution<double> t(18.0, 24.0);
    const double value = t(random_);
    ExpectedMeasurement m{0, ms, eId, {{"Temperature", false, value, {}}}};
    return measurement(std::move(m), R"~([{"eID":")~" + eId + R"~(","vT":)~" + std::to_string(ms) +
                                         R"~(,"v":{"Temperature":)~" + numberText(value) + "}}]");
}

// Adds neither an expectation nor an error, yet the line counts as non-empty and so shifts the
// position of later faulty lines.
KdaqFileBuilder& KdaqFileBuilder::undeclared(std::int64_t ms) {
    return add(R"~([{"eID":"Unknown_0001","vT":)~" + std::to_string(ms) + R"~(,"v":{"Pressure":1013.2}}])~");
}

std::string KdaqFileBuilder::text(const std::string& lineEnd) const {
    std::string out;
    // The last line gets a line end too.
    for (const auto& line : lines_) out += line + lineEnd;
    return out;
}

void KdaqFileBuilder::write(const std::string& path, const std::string& lineEnd) const {
    writeFileAtomic(path, text(lineEnd));
}

}  // namespace velkor::test
