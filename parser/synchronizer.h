#pragma once
// Turns the measurements of a kDAQ acquisition, each sensor recorded at its own moments, into one
// record per spectrum: the measurements that carry the synchronisation quantity (the chosen
// spectrometer's spectrum) are the anchors, and each anchor gets, for every other scalar
// quantity, the value derived from that quantity's last value before and first value after it,
// when both lie within maxTimeDifference. The derived values go into a new set of the project.
// Before that a failed logger clock is moved onto the GPS time.

#include <string>

#include "parser/parser_events.h"
#include "parser/parser_thread.h"
#include "parser/velkor_project.h"

namespace velkor {

using TSyncErrorEvent = TMessageEvent;

class TSynchronizer {
public:
    TVelkorProject* velkorProject = nullptr;   // not owned
    TRecordQuantity* syncQuantity = nullptr;   // not owned; required
    float maxTimeDifference = 0.00034722223f;  // days: 30 s
    TProgressEvent onProgress;                 // raised on the synchronising thread
    TSyncErrorEvent onError;
    TSyncErrorEvent onWarning;
    TNotifyEvent onFinished;          // the thread body's last act, on that thread
    TRecordSet* inputSet = nullptr;   // not owned; none: the project's last set
    TRecordSet* outputSet = nullptr;  // not owned; none: a new set appended to the project

    TSynchronizer() = default;
    explicit TSynchronizer(TVelkorProject* project) : velkorProject(project) {}
    ~TSynchronizer() { thread_.stopAndJoin(); }
    TSynchronizer(const TSynchronizer&) = delete;
    TSynchronizer& operator=(const TSynchronizer&) = delete;

    // Synchronises on the synchroniser's thread (waitFor() waits for it).
    void start();
    void waitFor() { thread_.join(); }
    // The synchronisation itself, on the calling thread. Never raises: failures are reported
    // through onError.
    void runSynchronize();

    // False when a measurement lies within a day of 2000-01-01 00:00, where a failed logger
    // clock restarts.
    bool clockIsValid() const;
    // Shifts the times of each file's measurements by the difference between its first GPS date
    // and the logger time of the measurement holding it.
    void recoverClock();
    void synchronizeData();

private:
    void addSynchronizedValue(const TRecordData& p, const TRecordData& n, double t1, double t2,
                              TRecordMeasurement& anchor) const;

    ParserThread thread_;  // last: joined before the members its body uses are destroyed
};

}  // namespace velkor
