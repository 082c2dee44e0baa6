#pragma once
// The import of a folder's kDAQ files into one project. The files are read side by side, each
// into a project of its own, and added to the shared project one by one in file order, so that
// the project ends as reading the files one after another would leave it, whatever the number
// of threads. A file whose reading would have gone otherwise after the files before it (it
// measures with a sensor declared only by an earlier file, declares again a sensor an earlier
// file declared with other quantities, or comes from another system) is read again, into the
// shared project, in its turn.
//
// Threads: run() adds the files on the calling thread while the process's pool (or a pool of
// `threads`) reads them; every event is raised on the calling thread, in file order: the file's
// errors, then onFileImported. Progress is (files added + share read of the next one) / files.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/progress.h"
#include "parser/importer_json.h"

namespace velkor {

class FolderImport {
public:
    bool skipPaused = true;
    bool ignoreErrors = false;                        // as TImporterJSON's; no count of faulty lines either
    const TImportTemplate* importTemplate = nullptr;  // not owned; read by every thread
    unsigned threads = 0;                             // 0: the process's pool
    TImportErrorEvent onError;
    TProgressEvent onProgress;
    std::function<void(int file, std::int32_t measurements)> onFileImported;

    FolderImport();
    ~FolderImport();
    FolderImport(const FolderImport&) = delete;
    FolderImport& operator=(const FolderImport&) = delete;

    // Imports the files into the project's last set. Returns early when terminated; an import
    // runs once, and a terminated one stays so.
    void run(TVelkorProject& project, const std::vector<std::string>& files);
    // Asks a running import to stop soon; safe from any thread.
    void terminate();

private:
    struct Part;
    class Merge;

    void readAll(const TVelkorProject& project, const std::shared_ptr<TArrayMemory>& memory,
                 const std::vector<std::string>& files);
    void readPart(const TVelkorProject& project, const std::shared_ptr<TArrayMemory>& memory, const std::string& file,
                  int index);
    bool waitForPart(std::size_t index);
    void addPart(TVelkorProject& project, const std::string& file, std::size_t index);
    void fileDone(const TVelkorProject& project, std::size_t index, std::size_t measurementsBefore);
    void importDirectly(TVelkorProject& project, const std::string& file, int index);
    void configure(TImporterJSON& importer, int index) const;

    CancelToken terminated_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Part>> parts_;
    std::vector<TImporterJSON*> reading_;  // importers at work, for terminate()
    bool readerEnded_ = false;
    bool systemRead_ = false;  // the shared project has a system read from a record
    double fileCount_ = 1;
};

}  // namespace velkor
