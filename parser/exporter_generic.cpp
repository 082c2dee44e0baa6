/*
 * Runs an export and keeps its failures from escaping: start hands runExport to the worker thread,
 * and runExport stores the file name, calls the derived Execute and turns what it throws into an
 * error event. Execute in turn draws on the filter, output and progress helpers here. The lists
 * and handlers are read without a lock, so they must be set before start.
 */
#include "parser/exporter_generic.h"

#include <algorithm>
#include <exception>

#include "base/error.h"
#include "base/file_io.h"

namespace velkor {

TExporterGeneric::TExporterGeneric(TVelkorProject* project)
    : velkorProject(project), lastProgressReport_(std::chrono::steady_clock::now()) {}

bool TExporterGeneric::acceptMeasurement(const TRecordMeasurement& measurement) const {
    for (const TRecordQuantity* q : requiredQuantities)
        if (!measurement.hasQuantity(q)) return false;
    if (exportedSets.empty()) return true;
    return std::any_of(measurement.data.begin(), measurement.data.end(),
                       [&](const auto& d) { return isExportedSet(d->dSet); });
}

bool TExporterGeneric::isExportedSet(const TRecordSet* dSet) const {
    return exportedSets.empty() || std::find(exportedSets.begin(), exportedSets.end(), dSet) != exportedSets.end();
}

void TExporterGeneric::reportProgress(float progress) {
    if (!onProgress) return;
    const auto now = std::chrono::steady_clock::now();
    // A dropped report leaves the time mark alone: with steps every 40 ms, those at 40 and 80 are
    // dropped and the one at 120 passes.
    if (progress != 1.0f && now - lastProgressReport_ <= std::chrono::milliseconds(100)) return;
    lastProgressReport_ = now;
    onProgress(this, progress);
}

void TExporterGeneric::reportWriteFailure() const {
    reportError("Writing to file " + extractFileName(fileName_) + " failed.");
}

std::unique_ptr<AtomicFileWriter> TExporterGeneric::openOutput() const {
    try {
        return std::make_unique<AtomicFileWriter>(fileName_);
    } catch (const Error&) {
        reportWriteFailure();
        return nullptr;
    }
}

void TExporterGeneric::runExport(const std::string& filename) {
    // Reporting must not throw out of the worker either.
    const auto report = [this](const std::string& text) {
        try {
            reportError(text);
        } catch (...) {
        }
    };
    try {
        fileName_ = filename;
        if (velkorProject) Execute();
        else reportMissingProject();
    } catch (const FileError& e) {
        report(e.what());  // an ordinary failure of the disk or the folder, in its own words
    } catch (const std::exception& e) {
        report(std::string("Unexpected error: ") + e.what());
    } catch (...) {
        report("Unexpected error.");
    }
}

void TExporterGeneric::start(const std::string& filename) {
    // The name is captured by value because the caller's string may be gone when the thread runs;
    // onFinished follows a failed or stopped export too.
    thread_.start([this, filename] {
        runExport(filename);
        try {
            if (onFinished) onFinished(this);
        } catch (...) {
        }
    });
}

}  // namespace velkor
