#pragma once
// Small parser projects built in code for the exporter tests, the owner-thread queue that stands
// in for the dialog's event loop, and a runner for the outside programs that read our files.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "parser/kdaq_parser.h"
#include "parser/velkor_project.h"

namespace velkor::test {

// A spectrometer ("NaI_1234": Spectrum, Livetime), a GPS ("GPS_0001": Lat, Lon, Height) and a
// dose-rate meter ("DR_0001": "Dose rate" in nSv/h), one raw set; measurements added by the tests.
struct SurveyFixture {
    TVelkorProject project;
    TRecordSet* raw = nullptr;
    TRecordSensor *spectrometer = nullptr, *gps = nullptr, *doseMeter = nullptr;
    TRecordQuantity *spectrum = nullptr, *livetime = nullptr, *lat = nullptr, *lon = nullptr, *height = nullptr,
                    *dose = nullptr;

    SurveyFixture();
    TRecordSensor* addSensor(const std::string& eId, const std::string& classID);
    TRecordQuantity* addQuantity(TRecordSensor* sensor, const std::string& label, const std::string& unit,
                                 float accuracy);
    TRecordMeasurement& addMeasurement(TDateTime t);
    TRecordData& addValue(TRecordMeasurement& m, TRecordQuantity* q, double v, TRecordSet* set = nullptr);
    TRecordDataArray& addArray(TRecordMeasurement& m, TRecordQuantity* q, const std::vector<float>& channels,
                               TRecordSet* set = nullptr);
};

// The dialog's thread: functions posted from any thread, run by the test thread in order.
class OwnerQueue {
public:
    TOwnerDispatcher dispatcher();
    // Runs posted functions on the calling thread until done() holds; false after the timeout.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120));
    // Runs what is queued now and what that posts, until the queue stays empty for a moment.
    void settle();

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// Standard output (and error) of a command and its exit status.
struct ToolResult {
    int status = -1;
    std::string output;
};
ToolResult runTool(const std::string& command);
// The quoted start of a command running a program of this build: through the emulator where the
// build's programs cannot run on this computer by themselves.
std::string ownProgram(const std::string& path);
// Path of a script of tests/parser/support.
std::string supportScript(const std::string& name);

}  // namespace velkor::test
