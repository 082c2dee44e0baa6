#pragma once
// Base of the exporters: the project to export, the lists that choose what is exported, the
// measurement filter they share, the thinned progress report and the notifications. An export
// runs on the exporter's own thread (start) or on the caller's (runExport); either way its
// failures are reported through onError and never escape.

#include <chrono>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "parser/parser_events.h"
#include "parser/parser_thread.h"
#include "parser/velkor_project.h"

namespace velkor {

class TExporterGeneric {
public:
    TVelkorProject* velkorProject = nullptr;  // not owned
    // Views on records of the project: nothing in them is owned.
    std::vector<TRecordQuantity*> requiredQuantities;  // a measurement must hold each of them
    std::vector<TRecordQuantity*> exportedQuantities;
    std::vector<TRecordSet*> exportedSets;  // empty: every set
    TProgressEvent onProgress;              // the events are raised on the exporting thread
    TMessageEvent onError, onWarning, onInfo;
    TNotifyEvent onFinished;  // the thread body's last act, after every other event
    // Threads that share the work of an export that can use several (0: the process's pool; 1:
    // the exporting thread alone); the file is the same for every number.
    unsigned threads = 0;

    explicit TExporterGeneric(TVelkorProject* project = nullptr);
    virtual ~TExporterGeneric() = default;
    TExporterGeneric(const TExporterGeneric&) = delete;
    TExporterGeneric& operator=(const TExporterGeneric&) = delete;

    // True when the measurement holds every required quantity and, with exportedSets given, a
    // value in one of those sets.
    virtual bool acceptMeasurement(const TRecordMeasurement& measurement) const;
    bool isExportedSet(const TRecordSet* dSet) const;
    // Thinned to one report per 0.1 s; a progress of exactly 1 always passes.
    void reportProgress(float progress);

    // Exports into the file on the exporter's thread (waitFor() waits for it).
    void start(const std::string& filename);
    // The export on the calling thread. Never raises.
    void runExport(const std::string& filename);
    void waitFor() { thread_.join(); }
    // Asks a running export to stop; it then leaves the target file as it was.
    void terminate() { thread_.requestTermination(); }
    bool terminated() const { return thread_.terminationRequested(); }
    // The termination request, for the core operations an export runs.
    const CancelToken& cancelToken() const { return thread_.cancelToken(); }

protected:
    // The export itself; may raise, the callers report it.
    virtual void Execute() = 0;
    // Runs instead of Execute when no project was given.
    virtual void reportMissingProject() { reportError("Unexpected error: No project to export has been set."); }
    const std::string& fileName() const { return fileName_; }
    // "Writing to file <name> failed." with the name without its folder.
    void reportWriteFailure() const;
    // The temporary output file beside fileName(); empty (failure reported) when it cannot be made.
    std::unique_ptr<AtomicFileWriter> openOutput() const;
    void reportError(const std::string& message) const {
        if (onError) onError(this, message);
    }
    void reportWarning(const std::string& message) const {
        if (onWarning) onWarning(this, message);
    }
    void reportInfo(const std::string& message) const {
        if (onInfo) onInfo(this, message);
    }
    // For the destructors of derived exporters, before their members go.
    void stopThread() noexcept { thread_.stopAndJoin(); }

private:
    std::string fileName_;
    std::chrono::steady_clock::time_point lastProgressReport_;
    ParserThread thread_;  // last: joined before the members its body uses are destroyed
};

// Collects output text and hands it to the file in pieces of a little over 100000 characters.
class ExportBuffer {
public:
    static constexpr std::size_t kFlushSize = 100000;
    std::string text;
    template <class Sink>
    void flushIfFull(Sink& sink) {
        if (text.size() > kFlushSize) flush(sink);
    }
    template <class Sink>
    void flush(Sink& sink) {
        sink.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        text.clear();
    }
};

}  // namespace velkor
