/*
 * Reads several files at once, each into a project of its own, and joins the results to the shared
 * project in file order on the calling thread. A part is merged only if reading its file directly
 * would have given the same; otherwise the file is read again into the shared project. Worker
 * threads fill parts_ and announce them through changed_, while run waits for one part after
 * another. mutex_ guards the done flags, readerEnded_ and reading_, the list of importers that
 * terminate has to reach.
 */
#include "parser/folder_import.h"

#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

#include "base/thread_pool.h"
#include "parser/parser_thread.h"

namespace velkor {

// One file read into a project of its own, with what its reading took from that project.
struct FolderImport::Part {
    TVelkorProject project;
    TImportDependencies dependencies;
    // Held back until the part is accepted; if the file is read again, that reading reports its
    // own errors.
    std::vector<std::pair<std::uint32_t, std::string>> errors;
    // Atomic because the waiting thread reads it while a worker writes it.
    std::atomic<float> progress{0};
    bool done = false;  // under the import's mutex
};

// Adds a part to the shared project as reading its file there would have: possible() tells
// whether it can, without changing anything; apply() does it.
class FolderImport::Merge {
public:
    // Serves a single part. apply may follow only when possible has returned true, since that call
    // also fills quantities_.
    Merge(TVelkorProject& project, Part& part) : project_(project), part_(part.project), deps_(part.dependencies) {}

    bool possible(bool systemRead);
    void apply(bool systemRead);

private:
    void addDeclaration(const TImportDependencies::Declaration& d,
                        std::vector<std::pair<const TRecordUnit*, TRecordUnit*>>& units);
    void addMeasurements();

    TVelkorProject& project_;
    TVelkorProject& part_;
    const TImportDependencies& deps_;
    // Quantities of sensors the shared project knows already: the part's and the project's.
    std::vector<std::pair<const TRecordQuantity*, TRecordQuantity*>> quantities_;
};

bool FolderImport::Merge::possible(bool systemRead) {
    // The file used this sensor without declaring it. If the shared project knows the sensor, a
    // direct reading would have found it where the part did not.
    for (const auto& eId : deps_.undeclaredSensors)
        if (project_.getSensor(eId, false)) return false;
    // A system record read into a fresh system gives the same in both; compared against the
    // project's, the file's one record must be that system.
    if (deps_.systemsRead > 0 && systemRead &&
        (deps_.systemsRead != 1 || project_.system().hostName.empty() ||
         !part_.system().isIdentical(project_.system())))
        return false;
    for (const auto& d : deps_.declarations) {
        const TRecordSensor* known = project_.getSensor(d.eId, false);
        if (!known) continue;
        // A faulty declaration of a known sensor is passed over unread in the shared project, so
        // the faults the part met there were never met.
        if (!d.sensor) return false;
        // Declared again: the file's measurements are read with the earlier declaration's quantities.
        const auto shared = project_.quantitiesByLabel(*known), own = part_.quantitiesByLabel(*d.sensor);
        // Equal counts, with every label of the part found in the project, mean the same set of
        // labels: T and P against T, P and H fails here already.
        if (shared.size() != own.size()) return false;
        for (const auto& [label, q] : own) {
            const auto it = shared.find(label);
            if (it == shared.end()) return false;
            // Pairs gathered before a later mismatch do no harm, as apply is then not called.
            quantities_.emplace_back(q, it->second);
        }
    }
    return true;
}

void FolderImport::Merge::addDeclaration(const TImportDependencies::Declaration& d,
                                         std::vector<std::pair<const TRecordUnit*, TRecordUnit*>>& units) {
    if (project_.getSensor(d.eId, false)) return;  // a repeat adds nothing
    // Comes before the test of the sensor, so a declaration that yielded none still leaves its
    // units in the project.
    for (const auto& [label, labelEx] : d.units)
        units.emplace_back(part_.getUnit(label, labelEx, false), project_.getUnit(label, labelEx, true));
    if (!d.sensor) return;
    // The sensor object stays at its address when its owner changes, so d.sensor and the
    // quantities' pointers to it remain valid.
    for (auto& s : part_.sensors)
        if (s.get() == d.sensor) project_.sensors.push_back(std::move(s));
    for (auto& q : part_.quantities) {
        // Entries moved out by an earlier declaration are empty and must be skipped.
        if (!q || q->sensor != d.sensor) continue;
        // The part's units are destroyed with it, so the quantity has to point to the project's
        // unit instead.
        for (const auto& [own, shared] : units)
            if (q->qUnit == own) q->qUnit = shared;
        project_.quantities.push_back(std::move(q));
    }
}

void FolderImport::Merge::addMeasurements() {
    // Needed only when the file declares a sensor the project already knew: those quantities stay
    // in the part and are destroyed with it.
    if (!quantities_.empty())
        for (const auto& m : part_.measurements)
            for (const auto& d : m->data)
                for (const auto& [own, shared] : quantities_)
                    if (d->quantity == own) {
                        d->quantity = shared;
                        break;
                    }
    project_.measurements.insert(project_.measurements.end(), std::make_move_iterator(part_.measurements.begin()),
                                 std::make_move_iterator(part_.measurements.end()));
    part_.measurements.clear();
}

// The system is taken over only if none was read before; otherwise possible has shown that both
// are identical.
void FolderImport::Merge::apply(bool systemRead) {
    std::vector<std::pair<const TRecordUnit*, TRecordUnit*>> units;
    for (const auto& d : deps_.declarations) addDeclaration(d, units);
    if (deps_.systemsRead > 0 && !systemRead) project_.setSystem(part_.takeSystem());
    for (const auto& text : part_.NCFStrings) project_.addNCFString(text, false);
    addMeasurements();
}

// ---------------------------------------------------------------- the import

FolderImport::FolderImport() = default;

FolderImport::~FolderImport() { terminate(); }

// The flag is set before the lock is taken. An importer listed by then is stopped here, and one
// listed later sees the flag under the same mutex, so none slips through.
void FolderImport::terminate() {
    terminated_.cancel();
    std::lock_guard lock(mutex_);
    for (TImporterJSON* importer : reading_) importer->terminate();
    changed_.notify_all();
}

void FolderImport::configure(TImporterJSON& importer, int index) const {
    importer.skipPaused = skipPaused;
    importer.importTemplate = importTemplate;
    importer.fileNr = index;
    // The limit is raised as well, so that the number of faulty lines does not end the import.
    if (ignoreErrors) {
        importer.ignoreErrors = true;
        importer.maxLineErrorCount = std::numeric_limits<std::int32_t>::max();
    }
}

void FolderImport::run(TVelkorProject& project, const std::vector<std::string>& files) {
    fileCount_ = static_cast<double>(files.size());
    systemRead_ = !project.system().hostName.empty();
    // A single file gains nothing from threads, and readPart needs a last set to read into.
    if (files.size() < 2 || project.sets.empty()) {
        for (std::size_t k = 0; k < files.size() && !terminated_.isCancelled(); ++k) {
            const std::size_t before = project.measurements.size();
            importDirectly(project, files[k], static_cast<int>(k));
            fileDone(project, k, before);
        }
        return;
    }
    parts_.clear();
    // All parts exist before the reader starts, so the vector does not change its size while
    // workers index it.
    for (std::size_t k = 0; k < files.size(); ++k) parts_.push_back(std::make_unique<Part>());
    readerEnded_ = false;
    const std::shared_ptr<TArrayMemory> memory = project.arrayMemory();  // shared by the readers
    ParserThread reader;
    reader.start([&] { readAll(project, memory, files); });
    // Declared after the reader and so destroyed before it: even when a callback throws, the
    // workers are stopped and joined while the variables they refer to still exist.
    struct Joiner {
        FolderImport& owner;
        ParserThread& thread;
        ~Joiner() {
            owner.terminate();
            thread.stopAndJoin();
        }
    } joiner{*this, reader};
    for (std::size_t k = 0; k < files.size() && waitForPart(k); ++k) {
        const std::size_t before = project.measurements.size();
        addPart(project, files[k], k);
        fileDone(project, k, before);
    }
}

// The part when it can join the project as it is, else the file read again into the project.
void FolderImport::addPart(TVelkorProject& project, const std::string& file, std::size_t k) {
    Part& part = *parts_[k];
    Merge merge(project, part);
    // done is read without the lock: waitForPart has seen either the flag or the reader's end
    // under the mutex. It is false when the reader ended before this file.
    if (part.done && merge.possible(systemRead_)) {
        for (const auto& [line, message] : part.errors)
            if (onError) onError(this, line, message);
        merge.apply(systemRead_);
        // Updated after apply, which needs to know whether a system had been read before this
        // file.
        systemRead_ = systemRead_ || part.dependencies.systemsRead > 0;
    } else {
        importDirectly(project, file, static_cast<int>(k));
    }
    parts_[k].reset();
}

void FolderImport::fileDone(const TVelkorProject& project, std::size_t k, std::size_t measurementsBefore) {
    if (onFileImported && !terminated_.isCancelled())
        onFileImported(static_cast<int>(k),
                       static_cast<std::int32_t>(project.measurements.size() - measurementsBefore));
}

void FolderImport::readAll(const TVelkorProject& project, const std::shared_ptr<TArrayMemory>& memory,
                           const std::vector<std::string>& files) {
    try {
        withThreads(threads, [&](ThreadPool& pool) {
            pool.parallelFor(files.size(), 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end && !terminated_.isCancelled(); ++k)
                    readPart(project, memory, files[k], static_cast<int>(k));
            });
        });
    } catch (...) {
        // The files not read are read again in their turn.
    }
    // Reached after an exception too; otherwise waitForPart would go on waiting for a part that
    // nobody will finish.
    std::lock_guard lock(mutex_);
    readerEnded_ = true;
    changed_.notify_all();
}

void FolderImport::readPart(const TVelkorProject& project, const std::shared_ptr<TArrayMemory>& memory,
                            const std::string& file, int index) {
    Part& part = *parts_[static_cast<std::size_t>(index)];
    part.project.setArrayMemory(memory);
    TImporterJSON importer(&part.project);
    configure(importer, index);
    // This set belongs to the shared project, and Merge re-points no sets.
    importer.targetSet = project.sets.back().get();
    importer.onError = [&part](const void*, std::uint32_t line, const std::string& message) {
        part.errors.emplace_back(line, message);
    };
    importer.onProgress = [&part](const void*, float p) { part.progress.store(p, std::memory_order_relaxed); };
    {
        std::lock_guard lock(mutex_);
        reading_.push_back(&importer);
        // terminate may have run before this importer was listed, so the flag is tested under the
        // lock.
        if (terminated_.isCancelled()) importer.terminate();
    }
    importer.runImport(file);
    // Copied before done is set, since the importer ends with this method and the part may be
    // merged at once.
    part.dependencies = importer.dependencies();
    std::lock_guard lock(mutex_);
    std::erase(reading_, &importer);
    part.done = true;
    changed_.notify_all();
}

// Waits for part k, reporting the progress of its reading every 0.1 s; false when terminated.
bool FolderImport::waitForPart(std::size_t k) {
    std::unique_lock lock(mutex_);
    while (!parts_[k]->done && !readerEnded_ && !terminated_.isCancelled()) {
        // A wake-up may concern another part, so the conditions are tested again; progress is
        // reported on a timeout.
        if (changed_.wait_for(lock, std::chrono::milliseconds(100)) != std::cv_status::timeout) continue;
        const double p = parts_[k]->progress.load(std::memory_order_relaxed);
        // The callback runs without the lock, so it may call terminate, and workers can finish
        // meanwhile. Part 2 of 10 files, half read, reports 0.25.
        lock.unlock();
        if (onProgress) onProgress(this, static_cast<float>((static_cast<double>(k) + p) / fileCount_));
        lock.lock();
    }
    // Also true when the reader ended without this part; addPart then reads the file directly.
    return !terminated_.isCancelled();
}

// Reads on the calling thread, but lists its importer like the workers do, so that terminate can
// stop it from another thread.
void FolderImport::importDirectly(TVelkorProject& project, const std::string& file, int index) {
    TImporterJSON importer(&project);
    configure(importer, index);
    importer.onError = [this](const void*, std::uint32_t line, const std::string& message) {
        if (onError) onError(this, line, message);
    };
    importer.onProgress = [this, index](const void*, float p) {
        if (onProgress) onProgress(this, static_cast<float>((index + p) / fileCount_));
    };
    {
        std::lock_guard lock(mutex_);
        reading_.push_back(&importer);
        if (terminated_.isCancelled()) importer.terminate();
    }
    importer.runImport(file);
    systemRead_ = systemRead_ || importer.dependencies().systemsRead > 0;
    std::lock_guard lock(mutex_);
    std::erase(reading_, &importer);
}

}  // namespace velkor
