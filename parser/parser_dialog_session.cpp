/*
 * Runs a parse as a chain of engine steps driven by callbacks. startParsing takes the template
 * from the store or has a second engine read the first file for it, then starts the import. From
 * there parserStateChange starts each following step when the one before it ends: synchronisation,
 * then one export per queued file. The input files are kept in the engine and the output names in
 * exportFiles_, so selectFolder and selectOutputFiles come before startParsing.
 */
#include "parser/parser_dialog_session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "parser/importer_json.h"
#include "parser/template_store.h"

namespace velkor {

// Callers match their check box flags to this list by position, so an entry inserted before others
// shifts what each flag means. The list is built on the first call and kept until the program
// ends, which keeps the returned reference valid.
const std::vector<TParserOutputKind>& parserOutputKinds() {
    static const std::vector<TParserOutputKind> kinds = {
        {"cb_outputNGP", " NGP file (JSON)", ".ngp", "Save to Velkor JSON file", "Velkor JSON files|*.ngp",
         [](TKDAQParser& e, const std::string& file, const TParserDialogOptions&) { e.exportToNGP(file); }},
        {"cb_outputGSF", " Velkor GSF project file", ".gsf", "Save to Velkor GSF file", "Velkor GSF files|*.gsf",
         [](TKDAQParser& e, const std::string& file, const TParserDialogOptions&) { e.exportToGSF(file); }},
        {"cb_outputCSV", " CSV file", ".csv", "Save CSV file", "CSV files|*.csv",
         [](TKDAQParser& e, const std::string& file, const TParserDialogOptions& o) {
             const std::string values = csvDelimiter(o.delimiterIndex);
             e.exportToCSV(file, values, csvSpectrumDelimiter(values), csvSpectrumLength(o.spectrumLengthText),
                           o.roundSpectrumChannels);
         }},
        {"", "", ".gpx", "", "",
         [](TKDAQParser& e, const std::string& file, const TParserDialogOptions&) { e.exportToGPX(file); }},
    };
    return kinds;
}

std::string csvDelimiter(int itemIndex) {
    static const char* const table[] = {",", ";", "\t"};
    // An index outside the table counts as 0: both -1 and 3 give a comma, while 2 gives a tab.
    if (itemIndex < 0 || itemIndex > 2) itemIndex = 0;
    return table[itemIndex];
}

std::string csvSpectrumDelimiter(const std::string& valuesDelimiter) { return valuesDelimiter == "," ? ";" : ","; }

int csvSpectrumLength(const std::string& itemText) {
    std::string text = itemText;
    // The 9 is the length of the suffix with its leading space. "256 channels" becomes "256" and
    // gives 256; "Original" has no suffix, fails to convert and gives -1.
    if (const auto at = text.find(" channels"); at != std::string::npos) text.erase(at, 9);
    int length = 0;
    return tryStrToInt(text, length) ? length : -1;
}

int copyReturnedPath(const std::string& path, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return 0;
    // The extra byte is the terminating NUL: a path of 10 bytes needs a buffer of 11, and with 10
    // the caller gets 0 and an empty text.
    if (path.size() + 1 > bufferSize) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return static_cast<int>(path.size());
}

namespace {

std::string lowerCase(std::string s) {
    // The cast to unsigned char keeps bytes above 127 valid for tolower, whose argument must not
    // be a negative char value.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool usable(const TImportTemplate* t) {
    return t && !t->synchronizer.empty() && !t->sensors.empty() && !t->quantities.empty();
}

}  // namespace

TParserDialogSession::TParserDialogSession(TOwnerDispatcher dispatcher)
    : dispatcher_(std::move(dispatcher)), engine_(std::make_unique<TKDAQParser>(dispatcher_)) {
    connectEngine(*engine_);
}

TParserDialogSession::~TParserDialogSession() {
    // Goes first so that functions still queued by post() find the token expired. The engines
    // follow while the other members still exist, because their handlers use this session.
    alive_.reset();
    probe_.reset();
    engine_.reset();
}

void TParserDialogSession::connectEngine(TKDAQParser& engine) {
    engine.onError = [this](const void*, const std::string& text) {
        // exportNext sets this back to 0, so after an export it holds that export's errors alone;
        // parserStateChange reads it before it records a GSF file.
        ++errorsInStep_;
        line("Error: " + text);
    };
    engine.onWarning = [this](const void*, const std::string& text) { line("Warning: " + text); };
    engine.onProgress = [this](const void*, float p) {
        if (onProgressPosition) onProgressPosition(static_cast<int>(std::nearbyint(static_cast<double>(p) * 100.0)));
    };
    engine.onFileImported = [this](const void*, const std::string& file, std::int32_t count) {
        line(std::to_string(count) + " measurements imported from file " + extractFileName(file) + ".");
    };
    engine.onStateChange = [this](const void*, TParseState oldState, TParseState newState) {
        parserStateChange(oldState, newState);
    };
}

void TParserDialogSession::line(const std::string& text) const {
    if (onLine) onLine(text);
}

void TParserDialogSession::post(std::function<void()> fn) {
    // The weak reference lets the queued function notice that the session is gone. cancel() leaves
    // the token alone, so a posted function has to check for itself whether its work still stands.
    dispatcher_([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (!alive.expired()) fn();
    });
}

TFolderChoice TParserDialogSession::selectFolder(const std::string& folder) {
    std::vector<std::string> files;
    passedOver_.clear();
    try {
        files = listKDAQFiles(folder, &passedOver_);
    } catch (const Error&) {
        return TFolderChoice::NotFound;
    }
    // Reached only when the folder could be listed, so a folder that is not found leaves the
    // engine's earlier files in place.
    engine_->clear();
    for (const auto& f : files) engine_->addFile(f);
    return files.empty() ? TFolderChoice::NoFiles : TFolderChoice::Added;
}

std::string TParserDialogSession::passedOverText() const {
    if (passedOver_.empty()) return {};
    std::string text = passedOver_.size() == 1
                           ? "This entry of the folder is no file that can be read and was passed over:"
                           : "These entries of the folder are no files that can be read and were "
                             "passed over:";
    for (const std::string& line : passedOver_) text += "\n" + line;
    return text;
}

std::string TParserDialogSession::selectedFolderText() const {
    if (engine_->fileCount() == 0) return "No files have been selected.";
    return extractFilePath(engine_->getFile(0));
}

FileDialogOptions TParserDialogSession::outputDialogOptions(const std::vector<bool>& checked) {
    FileDialogOptions options;
    const auto& kinds = parserOutputKinds();
    int count = 0;
    for (std::size_t i = 0; i < kinds.size() && i < checked.size(); ++i) {
        if (!checked[i]) continue;
        ++count;
        options.title = kinds[i].saveTitle;
        options.filter = kinds[i].saveFilter;
        options.defaultExt = kinds[i].extension.substr(1);
    }
    if (count > 1) options = FileDialogOptions{"Basic file name", "", "", "", ""};
    return options;
}

void TParserDialogSession::selectOutputFiles(const std::string& chosenName, const std::vector<bool>& checked,
                                             const std::function<bool(const std::string&)>& overwrite) {
    exportFiles_.clear();
    const auto& kinds = parserOutputKinds();
    for (std::size_t i = 0; i < kinds.size() && i < checked.size(); ++i) {
        if (!checked[i]) continue;
        // Only the extension varies: "run.csv" with NGP and CSV checked queues "run.ngp" and
        // "run.csv". A refused overwrite leaves out just that one file.
        const std::string file = changeFileExt(chosenName, kinds[i].extension);
        if (fileExists(file) && !overwrite(extractFileName(file))) continue;
        exportFiles_.push_back(file);
    }
}

// The probe counts as work because engine_ itself is still idle while the template is being
// determined.
bool TParserDialogSession::idle() const { return !probe_ && engine_->parseState() == psIdle; }

bool TParserDialogSession::canParse(bool templateChosen, bool anyOutputChecked) const {
    return idle() && templateChosen && engine_->fileCount() > 0 && anyOutputChecked;
}

void TParserDialogSession::cancel() {
    if (idle()) return;
    // Destroying an engine stops its worker and waits; what it still had queued is dropped.
    probe_.reset();
    // The file list is copied before the assignment below destroys the old engine. The template is
    // not carried over; startParsing sets it anew. References obtained earlier from engine() end
    // here.
    auto fresh = std::make_unique<TKDAQParser>(dispatcher_);
    for (const auto& f : engine_->files()) fresh->addFile(f);
    engine_ = std::move(fresh);
    connectEngine(*engine_);
    exportFiles_.clear();
    line("Parsing cancelled.");
    if (onProgressLabel) onProgressLabel("");
    if (onControlsChanged) onControlsChanged();
}

// ---------------------------------------------------------------- the chain

void TParserDialogSession::startParsing(const TParserDialogOptions& options) {
    options_ = options;
    if (onProgressLabel) onProgressLabel("");
    if (onProgressPosition) onProgressPosition(0);
    if (options.templateAuto) {
        determineDefaultTemplate();
        return;
    }
    auto stored = std::make_unique<TImportTemplate>();
    try {
        stored->readFromFile(storedTemplatePath(options.templateName));
    } catch (const std::exception& e) {
        // A failed read is only logged here; importWithTemplate then ends the parse if the
        // template lacks a needed part.
        line("Error: " + std::string(e.what()));
    }
    engine_->setImportTemplate(std::move(stored));
    importWithTemplate();
}

// The first file is read by an engine of its own on its worker; the parse goes on when it ends.
void TParserDialogSession::determineDefaultTemplate() {
    line("Determining default configuration.");
    if (engine_->fileCount() == 0) {
        abort({"Failed to automatically create a template.", "Please select a template from the list."});
        return;
    }
    // A separate engine leaves engine_ and its file list untouched. Only the state handler is set,
    // so the probe's errors and progress are not shown.
    probe_ = std::make_unique<TKDAQParser>(dispatcher_);
    probe_->addFile(engine_->getFile(0));
    probe_->skipPaused = false;
    probe_->ignoreErrors = options_.ignoreErrors;
    probe_->onStateChange = [this](const void*, TParseState, TParseState newState) {
        // Freed only once the engine's own handler has returned.
        if (newState == psIdle) post([this] { defaultTemplateRead(); });
    };
    if (onControlsChanged) onControlsChanged();
    probe_->importFiles();
}

void TParserDialogSession::defaultTemplateRead() {
    // cancel() may have destroyed the probe after this call was posted.
    if (!probe_) return;
    const int spectrometers = probe_->getSpectrometerCount();
    std::unique_ptr<TImportTemplate> found = probe_->createDefaultTemplate();
    // Released before the outcomes below, so that idle() no longer counts the probe when abort()
    // has the controls updated.
    probe_.reset();
    if (spectrometers > 1) {
        abort({"Multi sensor system detected, unable to automatically create a template.",
               "Please select a template from the list."});
        return;
    }
    if (!usable(found.get())) {
        abort({"Failed to automatically create a template.", "Please select a template from the list."});
        return;
    }
    engine_->setImportTemplate(std::move(found));
    importWithTemplate();
}

void TParserDialogSession::abort(const std::vector<std::string>& lines) {
    for (const auto& l : lines) line(l);
    line("Parsing aborted.");
    if (onControlsChanged) onControlsChanged();
}

void TParserDialogSession::importWithTemplate() {
    if (!usable(engine_->importTemplate())) {
        line("Invalid template.");
        line("Parsing aborted.");
        if (onControlsChanged) onControlsChanged();
        return;
    }
    engine_->velkorProject().clear();
    engine_->skipPaused = options_.skipPaused;
    engine_->ignoreErrors = options_.ignoreErrors;
    engine_->importFiles();
}

// The file being exported stays at the front until its export ends, so this names it. The queue
// can be empty here, as exportNext may be called without one.
std::string TParserDialogSession::firstQueuedName() const {
    return exportFiles_.empty() ? std::string() : extractFileName(exportFiles_.front());
}

// The label follows the state entered; the log line and the next step follow the state left. With
// "run.ngp" and "run.gsf" queued, leaving synchronisation starts the first, leaving that export
// removes it and starts the second, and leaving that one empties the queue and ends the chain.
void TParserDialogSession::parserStateChange(TParseState oldState, TParseState newState) {
    if (onProgressLabel) {
        switch (newState) {
            case psIdle: onProgressLabel(""); break;
            case psImporting:
                onProgressLabel("Importing " + std::to_string(engine_->fileCount()) + " file(s)...");
                break;
            case psSynchronising: onProgressLabel("Synchronizing..."); break;
            case psExporting: onProgressLabel("Exporting to " + firstQueuedName() + "..."); break;
        }
    }
    // Has to run before the queue is popped below, or the finished export would be logged under
    // the next file's name.
    switch (oldState) {
        case psImporting: line("Importing done."); break;
        case psSynchronising: line("Synchronizing done."); break;
        case psExporting: line("Exporting to " + firstQueuedName() + " done."); break;
        case psIdle: break;
    }
    if (oldState == psImporting) {
        engine_->synchronize();
    } else if (oldState == psSynchronising || oldState == psExporting) {
        if (oldState == psExporting && !exportFiles_.empty()) {
            const std::string done = exportFiles_.front();
            exportFiles_.pop_front();
            // Only a GSF file written completely is handed back.
            if (lowerCase(extractFileExt(done)) == ".gsf" && errorsInStep_ == 0 && fileExists(done))
                lastGsfExport_ = done;
        }
        if (!exportFiles_.empty()) exportNext(exportFiles_.front());
    }
    if (onControlsChanged) onControlsChanged();
}

void TParserDialogSession::exportNext(const std::string& fileName) {
    const std::string ext = lowerCase(extractFileExt(fileName));
    // Errors of the import or of an earlier export must not count against this file.
    errorsInStep_ = 0;
    for (const auto& kind : parserOutputKinds())
        if (kind.extension == ext) {
            kind.start(*engine_, fileName, options_);
            return;
        }
}

}  // namespace velkor
