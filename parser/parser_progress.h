#pragma once
// The parser engine's events as the suite's one progress type: each state the engine enters
// (importing, synchronising, exporting) starts a stage of the sink, its progress events become
// the stage's fraction, and the return to idle ends it. The events arrive where the engine's
// dispatcher delivers them, so the sink hears them on the owner's thread.

#include <string>

#include "base/progress.h"
#include "parser/parser_events.h"

namespace velkor {

class TKDAQParser;

// The stage text of a parse state ("Importing", "Synchronising", "Exporting"; empty for idle).
std::string parseStateText(TParseState state);

// Sets the engine's onProgress and onStateChange to report to `progress`, which must outlive the
// engine's work. Other handlers the caller set on those two events are replaced.
void reportParserProgressTo(TKDAQParser& parser, ProgressSink& progress);

}  // namespace velkor
