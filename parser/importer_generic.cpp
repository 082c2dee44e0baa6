/*
 * Limits how often progress is raised and runs an import body on the importer's thread, followed
 * by onFinished.
 */
#include "parser/importer_generic.h"

#include <exception>

namespace velkor {

void TImporterGeneric::reportProgress(double p) {
    if (!onProgress) return;
    const auto now = std::chrono::steady_clock::now();
    // The final 1.0 is exempt from the 100 ms spacing.
    if (p != 1.0 && now - lastProgressReport_ <= std::chrono::milliseconds(100)) return;
    lastProgressReport_ = now;
    onProgress(this, static_cast<float>(p));
}

void TImporterGeneric::startThread(std::function<void()> body) {
    thread_.start([this, body = std::move(body)] {
        body();
        try {
            // Neither an exception from onFinished nor one from reporting it leaves the thread.
            if (onFinished) onFinished(this);
        } catch (const std::exception& e) {
            try {
                reportError(0, std::string("Unexpected error: ") + e.what());
            } catch (...) {
            }
        } catch (...) {
        }
    });
}

}  // namespace velkor
