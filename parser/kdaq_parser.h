#pragma once
// TKDAQParser: the engine behind the parser dialog and the template editor. It holds the kDAQ
// files to read, the project they are read into and the import template, and runs the three
// kinds of work one at a time on worker threads it owns: one importer per file, the
// synchroniser, one exporter per output. TParseState tells which step runs; the user chains the
// steps from onStateChange (import, synchronise, exports). Every step ends in psIdle, also
// after a failure.
//
// Threads: every event reaches the user on the owner's thread. The engine hands the workers'
// notifications and the end of each step to the dispatcher given at construction, which must
// run each function it receives on the owner's thread, in the order received (a queued Qt call,
// or a queue a test drains); it is called from worker threads and must never block. Without a
// dispatcher, and with waitForThreads set, every step waits for its worker and delivers
// everything before it returns.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "parser/exporter_generic.h"
#include "parser/folder_import.h"
#include "parser/import_template.h"
#include "parser/importer_json.h"
#include "parser/supabase_transport.h"
#include "parser/parser_events.h"
#include "parser/synchronizer.h"
#include "parser/velkor_project.h"

namespace velkor {

using TOwnerDispatcher = std::function<void(std::function<void()>)>;

class TKDAQParser {
public:
    TProgressEvent onProgress;
    TMessageEvent onError, onWarning, onInfo;
    TStateChangeEvent onStateChange;
    TFileImportedEvent onFileImported;
    // Days; handed to the synchroniser as its largest gap: 30 s.
    float maxSyncTimeDiff = 30.0f / 86400.0f;
    bool waitForThreads = false;  // each step waits for its worker before it returns
    bool skipPaused = true;       // handed to every importer
    bool ignoreErrors = false;    // faulty lines are neither reported nor counted
    // Threads that read the files of the folder side by side (0: the process's pool); the
    // project is the same for every number.
    unsigned importThreads = 0;
    // Threads that share the work of each export (0: the process's pool); the files are the
    // same for every number.
    unsigned exportThreads = 0;
    // Where exportToSupabase uploads to (from the dialog's settings store); the environment
    // variables of SupabaseSettings take precedence.
    SupabaseSettings supabaseSettings;

    explicit TKDAQParser(TOwnerDispatcher dispatcher = {});
    // Stops a running worker and waits for it; notifications still queued are dropped. The
    // blocks the process kept for further imports are given back.
    ~TKDAQParser();
    TKDAQParser(const TKDAQParser&) = delete;
    TKDAQParser& operator=(const TKDAQParser&) = delete;

    // Empties the project and the file list.
    void clear();
    void addFile(const std::string& jsonFile);
    // velkor::Error "Index out of bounds in TKDAQParser.getFile" outside the list.
    const std::string& getFile(int index) const;
    int fileCount() const { return static_cast<int>(files_.size()); }
    const TStringList& files() const { return files_; }

    TVelkorProject& velkorProject() { return project_; }
    const TVelkorProject& velkorProject() const { return project_; }
    // None until one is set; setting one frees the previous.
    const TImportTemplate* importTemplate() const { return template_.get(); }
    void setImportTemplate(std::unique_ptr<TImportTemplate> importTemplate);
    TParseState parseState() const { return parseState_; }

    // Project sensors of classID "Spectrometer".
    int getSpectrometerCount() const;
    // A template of the imported sensors and quantities, synchronising on the first spectrometer;
    // its identifiers match exactly.
    std::unique_ptr<TImportTemplate> createDefaultTemplate() const;

    // The steps. Each starts from psIdle (or from the change into it); velkor::Error when a worker
    // of an earlier step is still running.
    void importFiles();
    void synchronize();
    void exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                     const std::string& spectrumDelimiter, std::int32_t spectrumLength, bool roundSpectrumChannels);
    void exportToGSF(const std::string& filename);
    void exportToNGP(const std::string& filename);
    void exportToGPX(const std::string& filename);
    // Uploads the project into the user's dataset with the user's access token; the token is
    // kept by the exporter only while it runs.
    void exportToSupabase(const std::string& accessToken, std::int32_t databaseId);
    // By the extension, any letter case: ".csv" (";", ",", original length, rounded), ".gsf",
    // ".ngp", ".gpx"; others do nothing.
    void exportToFile(const std::string& filename);

private:
    enum class Launcher { CSV, GSF, NGP, GPX, Supabase };
    struct CsvOptions {
        std::string valuesDelimiter, spectrumDelimiter;
        std::int32_t spectrumLength;
        bool roundSpectrumChannels;
    };
    struct SupabaseTarget {
        const std::string& accessToken;
        std::int32_t databaseId;
    };

    void setParseState(TParseState newState);
    bool matchesSynchronizer(const std::string& eID) const;
    void fileImported(int file, std::int32_t measurements);
    void importEnded();
    void stepEnded();
    void launchExport(Launcher kind, const std::string& filename, const CsvOptions* csv,
                      const SupabaseTarget* supabase = nullptr);
    void checkNoWorker() const;
    // From the worker: hand fn to the owner's thread.
    void deliver(std::function<void()> fn);
    // Runs what the worker of a waiting step delivered, in order.
    void drainWaiting();
    void error(const std::string& message) const {
        if (onError) onError(this, message);
    }

    TOwnerDispatcher dispatcher_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued deliveries check it
    TStringList files_;
    TVelkorProject project_;
    std::unique_ptr<TImportTemplate> template_;
    TParseState parseState_ = psIdle;
    bool stepWaits_ = false;
    std::mutex waitingMutex_;
    std::deque<std::function<void()>> waiting_;  // deliveries of a step that waits
    // At most one worker at a time; declared last, so destroyed (and joined) first.
    std::unique_ptr<FolderImport> import_;
    ParserThread importThread_;  // runs import_; joined before it goes
    std::unique_ptr<TSynchronizer> synchronizer_;
    std::unique_ptr<TExporterGeneric> exporter_;
};

}  // namespace velkor
