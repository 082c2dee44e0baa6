/*
 * Runs import, synchronisation and export as separate steps on one project, each with its own
 * worker. Worker callbacks pass through deliver(): they go to the dispatcher, or, when the step
 * waits, into a queue that the starting call empties after the worker has ended. The last callback
 * of a step waits for the worker, frees it and sets the state to idle; until then checkNoWorker()
 * refuses another step. Synchronisation and export work on the project the import filled and
 * choose their anchor spectrum through the template.
 */
#include "parser/kdaq_parser.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/file_io.h"
#include "parser/exporter_csv.h"
#include "parser/exporter_gpx.h"
#include "parser/exporter_gsf.h"
#include "parser/exporter_ngp.h"
#include "parser/exporter_supabase.h"

namespace velkor {

TKDAQParser::TKDAQParser(TOwnerDispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {}

// The order matters: the import thread uses import_ and project_, and the other two workers were
// given a pointer to project_, so all of them end before the project is cleared. Once alive_ is
// gone, callbacks still lying with the dispatcher find their weak pointer expired and return
// without touching this object.
TKDAQParser::~TKDAQParser() {
    if (import_) import_->terminate();
    importThread_.stopAndJoin();
    import_.reset();
    synchronizer_.reset();
    exporter_.reset();
    alive_.reset();
    // The memory of the imports goes back to the system with the engine.
    project_.clear();
    // Comes after project_.clear(), so that what the project frees is already back when the cache
    // is released.
    TArrayMemory::releaseCache();
}

void TKDAQParser::clear() {
    project_.clear();
    files_.clear();
}

void TKDAQParser::addFile(const std::string& jsonFile) { files_.push_back(jsonFile); }

const std::string& TKDAQParser::getFile(int index) const {
    if (index < 0 || index >= fileCount()) throw Error("Index out of bounds in TKDAQParser.getFile");
    return files_[static_cast<std::size_t>(index)];
}

// A running import holds a bare pointer to the present template, so replace it only between steps.
void TKDAQParser::setImportTemplate(std::unique_ptr<TImportTemplate> importTemplate) {
    template_ = std::move(importTemplate);
}

int TKDAQParser::getSpectrometerCount() const {
    return static_cast<int>(std::count_if(project_.sensors.begin(), project_.sensors.end(),
                                          [](const auto& s) { return s->classID == "Spectrometer"; }));
}

// Builds a template from what the project really measured: the sensors that own at least one data
// entry, leaving out those of class "Velkor", and the quantities of those sensors. Everything is
// copied, in project order.
std::unique_ptr<TImportTemplate> TKDAQParser::createDefaultTemplate() const {
    auto t = std::make_unique<TImportTemplate>();
    t->useRegEx = false;
    std::unordered_set<std::string> collected;
    for (const auto& m : project_.measurements)
        for (const auto& d : m->data)
            if (d->quantity && d->quantity->sensor && d->quantity->sensor->classID != "Velkor")
                collected.insert(d->quantity->sensor->eId);
    // The first spectrometer that owns a quantity becomes the synchronizer, whether or not it has
    // data. synchronize() chooses differently: among several matching spectra it takes the last.
    for (const auto& q : project_.quantities)
        if (q->sensor && q->sensor->classID == "Spectrometer") {
            t->synchronizer = q->sensor->eId;
            break;
        }
    for (const auto& s : project_.sensors)
        if (collected.count(s->eId)) t->sensors.push_back(s->clone());
    // The template keeps its own copies of the units, so that it outlives the project.
    std::unordered_map<const TRecordUnit*, TRecordUnit*> unitCopies;
    for (const auto& q : project_.quantities) {
        if (!q->sensor || !collected.count(q->sensor->eId)) continue;
        // The copy must not keep pointers into the project, which would dangle once that is
        // cleared. Its sensor is looked up again among the template's own clones and stays null
        // when none is identical.
        auto tq = TRecordTemplateQuantity::shownCopyOf(*q);
        tq->sensor = nullptr;
        tq->qUnit = nullptr;
        for (const auto& s : t->sensors)
            if (s->isIdentical(*q->sensor)) tq->sensor = s.get();
        if (q->qUnit) {
            // One clone for each distinct unit: two quantities that share a unit in the project
            // share one copy here. The map holds the address of the unit itself, which does not
            // move when t->units grows.
            TRecordUnit*& copy = unitCopies[q->qUnit];
            if (!copy) {
                t->units.push_back(q->qUnit->clone());
                copy = t->units.back().get();
            }
            tq->qUnit = copy;
        }
        t->quantities.push_back(std::move(tq));
    }
    return t;
}

// The new state is stored before the handler is called, so a handler that asks for the state sees
// the new one. Setting the same state again raises no notice.
void TKDAQParser::setParseState(TParseState newState) {
    const TParseState oldState = parseState_;
    parseState_ = newState;
    if (onStateChange && oldState != newState) onStateChange(this, oldState, newState);
}

// Without a template nothing matches: synchronize() then reports that the spectra were not found,
// while an export runs on without a required quantity.
bool TKDAQParser::matchesSynchronizer(const std::string& eID) const {
    return template_ && template_->matchesIdentifier(eID, template_->synchronizer);
}

// A worker counts as running until its ending callback has reset the pointer, so with a dispatcher
// a step started before that callback has run is refused even if the thread is already done.
void TKDAQParser::checkNoWorker() const {
    if (import_ || synchronizer_ || exporter_) throw Error("TKDAQParser: the worker of the previous step still runs.");
}

// Called from the workers. While a step waits, the starting thread is blocked and could not serve
// a dispatcher, so the callback is queued for drainWaiting() instead.
void TKDAQParser::deliver(std::function<void()> fn) {
    if (stepWaits_) {
        std::lock_guard<std::mutex> lock(waitingMutex_);
        waiting_.push_back(std::move(fn));
        return;
    }
    dispatcher_([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

// Runs the queue in order on the thread that started the step. Each callback is taken out first
// and called without the lock: an idle handler may start the next step, whose worker would
// otherwise block in deliver() while this thread waits for it.
void TKDAQParser::drainWaiting() {
    while (true) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(waitingMutex_);
            if (waiting_.empty()) return;
            fn = std::move(waiting_.front());
            waiting_.pop_front();
        }
        fn();
    }
}

// ---------------------------------------------------------------- import

void TKDAQParser::importFiles() {
    checkNoWorker();
    auto set = std::make_unique<TRecordSet>("Imported data.", "Data imported by the kDAQ parser.", nullptr, true, false,
                                            false);
    set->id = 0;
    // Each import starts from an emptied project holding only the set with id 0, so importing
    // again replaces the earlier records rather than adding to them.
    project_.clear();
    project_.sets.push_back(std::move(set));
    setParseState(psImporting);
    // An empty file list still gives both state notices, importing and then idle, but starts no
    // thread and reports no progress.
    if (files_.empty()) {
        setParseState(psIdle);
        return;
    }
    import_ = std::make_unique<FolderImport>();
    FolderImport& folder = *import_;
    folder.skipPaused = skipPaused;
    folder.ignoreErrors = ignoreErrors;
    folder.importTemplate = template_.get();
    folder.threads = importThreads;
    folder.onError = [this](const void*, std::uint32_t, const std::string& msg) {
        deliver([this, msg] { error(msg); });
    };
    folder.onProgress = [this](const void*, float p) {
        deliver([this, p] {
            if (onProgress) onProgress(this, p);
        });
    };
    folder.onFileImported = [this](int file, std::int32_t n) { deliver([this, file, n] { fileImported(file, n); }); };
    // Without a dispatcher there is nowhere to send callbacks, so the step has to wait. The flag
    // is set before the thread starts because deliver() reads it there.
    stepWaits_ = waitForThreads || !dispatcher_;
    // The thread gets its own copy of the file list, so a later addFile() or clear() does not
    // change the list it works through.
    importThread_.start([this, files = files_] {
        try {
            import_->run(project_, files);
        } catch (const std::exception& e) {
            deliver([this, msg = std::string("Unexpected error: ") + e.what()] { error(msg); });
        }
        // Posted after a failure as well, and behind the error message, so that the thread is
        // joined and the state returns to idle either way.
        deliver([this] { importEnded(); });
    });
    if (stepWaits_) {
        importThread_.join();
        drainWaiting();
    }
}

// The file index counts from zero: index 2 of 4 files gives (2 + 1) / 4 = 0.75. The name is looked
// up in the present list, hence the check against its length.
void TKDAQParser::fileImported(int file, std::int32_t measurements) {
    const int count = fileCount();
    if (onProgress) onProgress(this, static_cast<float>(static_cast<double>(file + 1) / count));
    if (onFileImported && file < count) onFileImported(this, files_[static_cast<std::size_t>(file)], measurements);
}

// The thread is joined before import_ is freed, since it works through that pointer. The state
// changes last, so an idle handler can start the next step without being refused.
void TKDAQParser::importEnded() {
    importThread_.join();
    import_.reset();
    setParseState(psIdle);
}

// ---------------------------------------------------------------- synchronise and export

void TKDAQParser::stepEnded() {
    // Also called by steps that fail before their worker exists; both pointers are then null, and
    // only the final progress and the idle state remain to be reported.
    if (synchronizer_) {
        synchronizer_->waitFor();
        synchronizer_.reset();
    }
    if (exporter_) {
        exporter_->waitFor();
        exporter_.reset();
    }
    if (onProgress) onProgress(this, 1.0f);
    setParseState(psIdle);
}

namespace {

// The spectrum quantities of the synchronising spectrometer, in project order.
template <class Matches>
std::vector<TRecordQuantity*> synchronizerSpectra(const TVelkorProject& project, Matches matches) {
    std::vector<TRecordQuantity*> out;
    for (const auto& q : project.quantities)
        if (q->isSpectrum() && q->sensor && matches(q->sensor->eId)) out.push_back(q.get());
    return out;
}

}  // namespace

void TKDAQParser::synchronize() {
    checkNoWorker();
    setParseState(psSynchronising);
    TRecordQuantity* syncQuantity = nullptr;
    try {
        const auto spectra =
            synchronizerSpectra(project_, [this](const std::string& e) { return matchesSynchronizer(e); });
        // The last one declared, when the template matches several.
        if (!spectra.empty()) syncQuantity = spectra.back();
    } catch (const std::exception& e) {
        // Nothing runs yet, so the error goes out directly on the calling thread. Ending through
        // stepEnded() keeps the state from staying at psSynchronising.
        error(e.what());
        stepEnded();
        return;
    }
    if (!syncQuantity) {
        error("The spectra specified in the template were not found, unable to synchronize the project.");
        stepEnded();
        return;
    }
    if (project_.getData(syncQuantity, nullptr).empty()) {
        error("No data found for the spectra specified in the template, unable to synchronize the project.");
        stepEnded();
        return;
    }
    synchronizer_ = std::make_unique<TSynchronizer>(&project_);
    TSynchronizer& sync = *synchronizer_;
    sync.maxTimeDifference = maxSyncTimeDiff;
    sync.syncQuantity = syncQuantity;
    sync.onProgress = [this](const void*, float p) {
        deliver([this, p] {
            if (onProgress) onProgress(this, p);
        });
    };
    sync.onError = [this](const void*, const std::string& msg) { deliver([this, msg] { error(msg); }); };
    sync.onWarning = [this](const void*, const std::string& msg) {
        deliver([this, msg] {
            if (onWarning) onWarning(this, msg);
        });
    };
    sync.onFinished = [this](const void*) { deliver([this] { stepEnded(); }); };
    stepWaits_ = waitForThreads || !dispatcher_;
    sync.start();
    if (stepWaits_) {
        sync.waitFor();
        // The queued callbacks include stepEnded(), which destroys the synchroniser, so sync must
        // not be used after this call.
        drainWaiting();
    }
}

// Builds the exporter for the kind, connects its callbacks and starts it. csv must be set for CSV
// and supabase for Supabase, as those branches read them unchecked; the other kinds ignore both.
void TKDAQParser::launchExport(Launcher kind, const std::string& filename, const CsvOptions* csv,
                               const SupabaseTarget* supabase) {
    checkNoWorker();
    setParseState(psExporting);
    std::unique_ptr<TExporterGeneric> exporter;
    try {
        // Only CSV and GSF insist on a spectrum. This exit sets the state itself, so no final
        // progress of 1 is reported.
        if ((kind == Launcher::CSV || kind == Launcher::GSF) && project_.getSpectrumQuantities().empty()) {
            error("No spectra found, unable to export.");
            setParseState(psIdle);
            return;
        }
        switch (kind) {
            case Launcher::CSV: {
                auto e = std::make_unique<TExporterCSV>(&project_);
                e->valuesDelimiter = csv->valuesDelimiter;
                e->spectrumDelimiter = csv->spectrumDelimiter;
                e->spectrumlength = csv->spectrumLength;
                e->roundSpectrumChannels = csv->roundSpectrumChannels;
                exporter = std::move(e);
                break;
            }
            case Launcher::GSF: exporter = std::make_unique<TExporterGSF>(&project_); break;
            case Launcher::NGP: exporter = std::make_unique<TExporterNGP>(&project_); break;
            case Launcher::GPX: exporter = std::make_unique<TExporterGPX>(&project_); break;
            case Launcher::Supabase:
                exporter = std::make_unique<TExporterSupabase>(&project_, supabase->accessToken, supabase->databaseId,
                                                               supabaseSettings.withEnvironment());
                break;
        }
        // The spectrum the synchroniser anchored on, so that one record is exported per anchor
        // also when the template matches several spectrometers.
        const auto spectra =
            synchronizerSpectra(project_, [this](const std::string& e) { return matchesSynchronizer(e); });
        // With no match nothing is required and the export still goes on.
        if (!spectra.empty()) exporter->requiredQuantities.push_back(spectra.back());
        exporter->threads = exportThreads;
    } catch (const std::exception& e) {
        error(e.what());
        stepEnded();
        return;
    }
    // These are bare pointers into the project, which must therefore stay unchanged until the
    // exporter has ended. GPX gets no such list.
    if (kind != Launcher::GPX)
        for (const auto& q : project_.quantities) exporter->exportedQuantities.push_back(q.get());
    exporter->onProgress = [this](const void*, float p) {
        deliver([this, p] {
            if (onProgress) onProgress(this, p);
        });
    };
    exporter->onError = [this](const void*, const std::string& msg) { deliver([this, msg] { error(msg); }); };
    if (kind != Launcher::GPX) {
        exporter->onWarning = [this](const void*, const std::string& msg) {
            deliver([this, msg] {
                if (onWarning) onWarning(this, msg);
            });
        };
        exporter->onInfo = [this](const void*, const std::string& msg) {
            deliver([this, msg] {
                if (onInfo) onInfo(this, msg);
            });
        };
    }
    exporter->onFinished = [this](const void*) { deliver([this] { stepEnded(); }); };
    // The member is set only once the exporter is complete, so a failure while building it leaves
    // exporter_ null and stepEnded() has nothing to wait for.
    exporter_ = std::move(exporter);
    TExporterGeneric& running = *exporter_;
    stepWaits_ = waitForThreads || !dispatcher_;
    running.start(filename);
    if (stepWaits_) {
        running.waitFor();
        drainWaiting();
    }
}

void TKDAQParser::exportToCSV(const std::string& filename, const std::string& valuesDelimiter,
                              const std::string& spectrumDelimiter, std::int32_t spectrumLength,
                              bool roundSpectrumChannels) {
    const CsvOptions options{valuesDelimiter, spectrumDelimiter, spectrumLength, roundSpectrumChannels};
    launchExport(Launcher::CSV, filename, &options);
}

void TKDAQParser::exportToGSF(const std::string& filename) { launchExport(Launcher::GSF, filename, nullptr); }
void TKDAQParser::exportToNGP(const std::string& filename) { launchExport(Launcher::NGP, filename, nullptr); }
void TKDAQParser::exportToGPX(const std::string& filename) { launchExport(Launcher::GPX, filename, nullptr); }
void TKDAQParser::exportToSupabase(const std::string& accessToken, std::int32_t databaseId) {
    const SupabaseTarget target{accessToken, databaseId};
    launchExport(Launcher::Supabase, {}, nullptr, &target);
}

// The extension is compared in lower case, so "Track.CSV" is written as CSV, with ";" between
// values, "," inside spectra and rounded channels. An extension not listed here starts no export
// and raises no error.
void TKDAQParser::exportToFile(const std::string& filename) {
    std::string ext = extractFileExt(filename);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".csv") exportToCSV(filename, ";", ",", -1, true);
    else if (ext == ".gsf") exportToGSF(filename);
    else if (ext == ".ngp") exportToNGP(filename);
    else if (ext == ".gpx") exportToGPX(filename);
}

}  // namespace velkor
