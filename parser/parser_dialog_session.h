#pragma once
// The work behind the parser dialog: the folder of kDAQ files, the output queue and the chain of
// steps a parse runs on the engine's worker threads (import of every file, synchronisation, one
// export per queued file), the lines and progress the dialog shows, and the GSF file a caller
// gets back. The dialog only reads its controls into TParserDialogOptions and shows what the
// session reports.
//
// Threads: the session and all its callbacks live on the owner's thread (the dialog's); the
// dispatcher given at construction runs functions there, in order. Destroying the session, or
// cancel(), stops a running step and waits for it; nothing queued reaches it afterwards.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ui_services.h"
#include "parser/kdaq_parser.h"

namespace velkor {

struct TParserDialogOptions;

// The outputs a parse can write, in queue order. Each with a check box (component name, caption)
// is offered in the dialog; the others are reached by extension only. A further exporter is
// added to this list, and nowhere else.
struct TParserOutputKind {
    std::string component;  // check box; empty: not offered
    std::string caption;
    std::string extension;  // lower case, with the dot
    std::string saveTitle, saveFilter;
    std::function<void(TKDAQParser& engine, const std::string& fileName, const TParserDialogOptions& options)> start;
};
const std::vector<TParserOutputKind>& parserOutputKinds();

// The dialog's choices a parse uses.
struct TParserDialogOptions {
    bool skipPaused = true;
    bool ignoreErrors = false;
    int delimiterIndex = 0;                       // "Comma (,)", "Semicolon (;)", "Tab"
    std::string spectrumLengthText = "Original";  // "Original", "256 channels", "512 channels"
    bool roundSpectrumChannels = true;
    bool templateAuto = true;
    std::string templateName;  // the stored template chosen; empty: none
};

// ",", ";" or a tab by the item index of the delimiter list (negative counts as 0).
std::string csvDelimiter(int itemIndex);
// ";" beside "," values, else ",".
std::string csvSpectrumDelimiter(const std::string& valuesDelimiter);
// "256 channels" -> 256; "Original" and anything else -> -1.
int csvSpectrumLength(const std::string& itemText);

// The path of a GSF file copied into a caller's buffer of bufferSize bytes with a terminating
// NUL; the result is the number of bytes copied. A path that does not fit whole gives 0 and an
// empty text: a cut path would name another file.
int copyReturnedPath(const std::string& path, char* buffer, std::size_t bufferSize);

enum class TFolderChoice { Added, NotFound, NoFiles };

class TParserDialogSession {
public:
    std::function<void(const std::string& line)> onLine;  // a new line of the progress log
    std::function<void(const std::string& text)> onProgressLabel;
    std::function<void(int position)> onProgressPosition;  // 0 to 100
    std::function<void()> onControlsChanged;               // the controls need updating

    explicit TParserDialogSession(TOwnerDispatcher dispatcher);
    ~TParserDialogSession();
    TParserDialogSession(const TParserDialogSession&) = delete;
    TParserDialogSession& operator=(const TParserDialogSession&) = delete;

    TKDAQParser& engine() { return *engine_; }
    const TKDAQParser& engine() const { return *engine_; }

    // Clears the engine and gives it every kDAQ file of the folder, sorted by name.
    TFolderChoice selectFolder(const std::string& folder);
    // The entries of the folder last selected that are named like kDAQ files but were not given
    // to the engine, one line each with the reason (listKDAQFiles); empty when there were none.
    const std::vector<std::string>& passedOver() const { return passedOver_; }
    // The message that tells of them, "" when there were none.
    std::string passedOverText() const;
    // The folder of the first file, or "No files have been selected.".
    std::string selectedFolderText() const;

    // The save dialog for the checked outputs: the title and filter of the one checked, or
    // "Basic file name" without a filter for several.
    static FileDialogOptions outputDialogOptions(const std::vector<bool>& checked);
    // Empties the queue, then queues the chosen name with the extension of each checked output in
    // list order; a file that exists is queued only when overwrite(fileName) says so.
    void selectOutputFiles(const std::string& chosenName, const std::vector<bool>& checked,
                           const std::function<bool(const std::string& fileName)>& overwrite);
    const std::deque<std::string>& outputQueue() const { return exportFiles_; }
    void clearOutputQueue() { exportFiles_.clear(); }

    // Reads or finds the template and imports the files; the chain runs on from there.
    void startParsing(const TParserDialogOptions& options);
    // Starts the export of one file by its extension (case ignored); others do nothing.
    void exportNext(const std::string& fileName);

    // No step runs (the engine is idle and no template is being determined).
    bool idle() const;
    bool canParse(bool templateChosen, bool anyOutputChecked) const;
    bool canClose() const { return idle() && exportFiles_.empty(); }
    // Stops the running step and waits for it; the rest of the chain is dropped.
    void cancel();

    // The last GSF export of this session that completed without an error; empty before.
    const std::string& lastGsfExport() const { return lastGsfExport_; }

private:
    void connectEngine(TKDAQParser& engine);
    void parserStateChange(TParseState oldState, TParseState newState);
    void determineDefaultTemplate();
    void defaultTemplateRead();
    void importWithTemplate();
    void abort(const std::vector<std::string>& lines);
    void line(const std::string& text) const;
    void post(std::function<void()> fn);
    std::string firstQueuedName() const;

    TOwnerDispatcher dispatcher_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<std::string> passedOver_;
    TParserDialogOptions options_;
    std::deque<std::string> exportFiles_;
    std::string lastGsfExport_;
    int errorsInStep_ = 0;
    std::unique_ptr<TKDAQParser> probe_;  // reads the first file for the automatic template
    std::unique_ptr<TKDAQParser> engine_;
};

}  // namespace velkor
