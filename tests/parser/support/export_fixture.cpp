/*
 * Builds a small project in memory and supplies what exporter tests need around it. The
 * constructor fills the project with one record set, three sensors and their quantities; tests
 * then add a measurement and hang values or channel arrays on it. The project owns every object
 * through unique_ptr, so the plain pointers and references handed out stay valid while the vectors
 * grow, as long as the object itself is kept. The queue takes functions from other threads and
 * runs them on the thread that calls runUntil() or settle(). The remaining helpers run shell
 * commands and compose their text.
 */
#include "parser/support/export_fixture.h"

#include <cstdio>
#include <sys/wait.h>

namespace velkor::test {

SurveyFixture::SurveyFixture() {
    project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "Data imported by the kDAQ parser.", nullptr,
                                                        true, false, false));
    // addValue() and addArray() fall back to this set when the caller names none, so it has to
    // exist before any value is added.
    raw = project.sets.back().get();
    spectrometer = addSensor("NaI_1234", "Spectrometer");
    spectrum = addQuantity(spectrometer, "Spectrum", "cnts", 1.0f);
    livetime = addQuantity(spectrometer, "Livetime", "s", 0.001f);
    gps = addSensor("GPS_0001", "GPS");
    lat = addQuantity(gps, "Lat", "degree", 1e-7f);
    lon = addQuantity(gps, "Lon", "degree", 1e-7f);
    height = addQuantity(gps, "Height", "meter", 0.01f);
    doseMeter = addSensor("DR_0001", "DoseRate");
    dose = addQuantity(doseMeter, "Dose rate", "nSv/h", 0.1f);
}

TRecordSensor* SurveyFixture::addSensor(const std::string& eId, const std::string& classID) {
    project.sensors.push_back(std::make_unique<TRecordSensor>(eId, "", "1", classID, "{}"));
    return project.sensors.back().get();
}

// Every quantity gets the type "number" and the same limits, even Spectrum, whose values arrive
// through addArray(); only the unit and the accuracy vary.
TRecordQuantity* SurveyFixture::addQuantity(TRecordSensor* sensor, const std::string& label, const std::string& unit,
                                            float accuracy) {
    TRecordUnit* u = nullptr;
    // An empty unit text leaves the quantity with a null unit.
    if (!unit.empty()) u = project.getUnit(unit, unit, true);
    project.quantities.push_back(
        std::make_unique<TRecordQuantity>(sensor, label, "number", "", u, -1e9f, 1e9f, 1e-7f, accuracy, smInterpolate));
    return project.quantities.back().get();
}

TRecordMeasurement& SurveyFixture::addMeasurement(TDateTime t) {
    project.measurements.push_back(std::make_unique<TRecordMeasurement>(t));
    return *project.measurements.back();
}

TRecordData& SurveyFixture::addValue(TRecordMeasurement& m, TRecordQuantity* q, double v, TRecordSet* set) {
    m.data.push_back(std::make_unique<TRecordData>(q, set ? set : raw, v));
    return *m.data.back();
}

TRecordDataArray& SurveyFixture::addArray(TRecordMeasurement& m, TRecordQuantity* q, const std::vector<float>& channels,
                                          TRecordSet* set) {
    // The count and the index are 16 bits wide, so channels may hold at most 65535 entries.
    auto a = std::make_unique<TRecordDataArray>(static_cast<std::uint16_t>(channels.size()), q, set ? set : raw, 0.0);
    for (std::size_t i = 0; i < channels.size(); ++i) a->setValue(static_cast<std::uint16_t>(i), channels[i]);
    // Taken before the move, because a is null afterwards while the array itself stays where it
    // is.
    auto& ref = *a;
    m.data.push_back(std::move(a));
    return ref;
}

// The returned function holds a pointer to this queue, so the queue must outlive every copy of it.
TOwnerDispatcher OwnerQueue::dispatcher() {
    return [this](std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        posted_.notify_one();
    };
}

// done() is checked on entry and again after each function, so a change made on another thread is
// noticed only once something is posted. The deadline covers the whole call but limits only the
// waiting: a function that runs long is not interrupted.
bool OwnerQueue::runUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the mutex released, since the function may itself post to this queue and would
        // otherwise deadlock.
        fn();
    }
    return true;
}

void OwnerQueue::settle() {
    while (true) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The 200 ms start anew after each function, so a chain of posts is followed to its
            // end.
            if (!posted_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !queue_.empty(); })) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
}

ToolResult runTool(const std::string& command) {
    ToolResult r;
    // The shell applies the redirection to the last command only; in "a | b" the error output of a
    // is not captured.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = ::pclose(p);
    // A command ended by a signal has no exit code and reports -1, as does a pipe that could not
    // be opened.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Each part is wrapped in single quotes, so spaces are fine but a single quote inside is not. The
// emulator counts as one word and cannot carry arguments.
std::string ownProgram(const std::string& path) {
    const std::string emulator = VELKOR_TEST_EMULATOR;
    return (emulator.empty() ? "" : "'" + emulator + "' ") + "'" + path + "'";
}

std::string supportScript(const std::string& name) {
    return std::string(VELKOR_SOURCE_DIR) + "/tests/parser/support/" + name;
}

}  // namespace velkor::test
