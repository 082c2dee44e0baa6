#pragma once
// Base of the importers: the project they fill, the set new values go into, the import template
// that filters sensors and quantities, and their notifications. The work of one import runs
// synchronously in the importer's run body; start() runs that body on the importer's own thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "parser/import_template.h"
#include "parser/parser_events.h"
#include "parser/parser_thread.h"
#include "parser/velkor_project.h"

namespace velkor {

// An importer's error: the 0-based number of the line concerned (0 for the whole file) and the
// complete message, which already names the line and the file.
using TImportErrorEvent = std::function<void(const void* sender, std::uint32_t lineNr, const std::string& errMessage)>;

class TImporterGeneric {
public:
    TVelkorProject* velkorProject = nullptr;          // not owned
    TRecordSet* targetSet = nullptr;                  // not owned; none: the project's last set at the start
    const TImportTemplate* importTemplate = nullptr;  // not owned; none: everything is imported
    TProgressEvent onProgress;                        // raised on the importing thread
    TImportErrorEvent onError;                        // raised on the importing thread
    TNotifyEvent onFinished;                          // the thread body's last act, on the importing thread

    TImporterGeneric() : lastProgressReport_(std::chrono::steady_clock::now()) {}
    explicit TImporterGeneric(TVelkorProject* project) : TImporterGeneric() { velkorProject = project; }
    virtual ~TImporterGeneric() = default;
    TImporterGeneric(const TImporterGeneric&) = delete;
    TImporterGeneric& operator=(const TImporterGeneric&) = delete;

    // Asks a running import to stop before its next line; safe from any thread.
    void terminate() { thread_.requestTermination(); }
    bool terminated() const { return thread_.terminationRequested(); }
    // Waits for the thread started by start().
    void waitFor() { thread_.join(); }

protected:
    // Progress reports are thinned to one per 0.1 s; a report of exactly 1 always passes.
    void reportProgress(double p);
    void reportError(std::uint32_t lineNr, const std::string& message) const {
        if (onError) onError(this, lineNr, message);
    }
    // Runs body on the importer's thread; onFinished follows it there.
    void startThread(std::function<void()> body);
    // For the destructors of derived importers, before their members go.
    void stopThread() noexcept { thread_.stopAndJoin(); }

private:
    std::chrono::steady_clock::time_point lastProgressReport_;
    ParserThread thread_;  // last: joined before the members its body uses are destroyed
};

}  // namespace velkor
