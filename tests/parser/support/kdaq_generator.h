#pragma once
// Writes kDAQ acquisition files the way the acquisition software does, line by line, and keeps
// what an importer must make of them: every measurement that reaches the project and every
// faulty line, so that tests compare an import record by record.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velkor::test {

struct ExpectedValue {
    std::string label;
    bool isArray = false;
    double scalar = 0;
    std::vector<float> elements;
};

struct ExpectedMeasurement {
    std::int32_t fileNr = 0;
    std::int64_t ms = 0;
    std::string eId;
    std::vector<ExpectedValue> values;  // in the order the project holds them
};

// A faulty line: the 0-based count of non-empty lines before it and the reason.
struct ExpectedLineError {
    std::uint32_t lineNr;
    std::string reason;  // "Invalid data", "Unknown data", "Invalid timestamp"
};

class KdaqFileBuilder {
public:
    explicit KdaqFileBuilder(std::int32_t fileNr, std::uint32_t seed = 1) : fileNr_(fileNr), random_(seed) {}

    // Lines as they stand; raw lines expect nothing.
    KdaqFileBuilder& raw(const std::string& line);
    KdaqFileBuilder& blank();
    KdaqFileBuilder& faulty(const std::string& line, const std::string& reason);

    KdaqFileBuilder& system(const std::string& host, const std::string& norrikId = "N-0042");
    KdaqFileBuilder& calibration(const std::string& text);
    // A declaration with the usual spectrometer quantities: Spectrum, Livetime, Realtime.
    KdaqFileBuilder& declareSpectrometer(const std::string& eId);
    // classID "GPS": Date, Lat, Lon, Height.
    KdaqFileBuilder& declareGps(const std::string& eId);
    // classID "Thermometer": Temperature.
    KdaqFileBuilder& declareThermometer(const std::string& eId);
    KdaqFileBuilder& marker(const std::string& type, const std::string& value);

    // Measurements; expected unless a "stop" marker is in force (with skipPaused).
    // countScale scales the spectrum's mean counts (a shorter or weaker measurement).
    KdaqFileBuilder& spectrum(const std::string& eId, std::int64_t ms, int channels, double countScale = 1.0);
    KdaqFileBuilder& gps(const std::string& eId, std::int64_t ms);
    KdaqFileBuilder& temperature(const std::string& eId, std::int64_t ms);
    // A measurement of a sensor nobody declared: dropped without report.
    KdaqFileBuilder& undeclared(std::int64_t ms);
    // Adds an expected measurement for a line the caller wrote itself.
    KdaqFileBuilder& expect(ExpectedMeasurement m);

    // The file text with that line end after every line.
    std::string text(const std::string& lineEnd = "\r\n") const;
    void write(const std::string& path, const std::string& lineEnd = "\r\n") const;

    bool skipPaused = true;
    std::vector<ExpectedMeasurement> measurements;
    std::vector<ExpectedLineError> lineErrors;
    std::uint32_t nonEmptyLines() const { return nonEmpty_; }

private:
    KdaqFileBuilder& add(const std::string& line);
    KdaqFileBuilder& measurement(ExpectedMeasurement m, const std::string& line);

    std::int32_t fileNr_;
    std::mt19937 random_;
    std::vector<std::string> lines_;
    std::uint32_t nonEmpty_ = 0;
    bool paused_ = false;
};

// Shortest text that reads back as exactly that double.
std::string numberText(double v);
// A calibration record as the calibration files hold it (it has "FToolDiameter").
std::string calibrationRecordJson(const std::string& name);

}  // namespace velkor::test
