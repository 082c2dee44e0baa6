/*
 * Turns the parser engine's callbacks into calls on a progress sink: entering a working state
 * opens a stage named after it, and entering idle closes it.
 */
#include "parser/parser_progress.h"

#include "parser/kdaq_parser.h"

namespace velkor {

std::string parseStateText(TParseState state) {
    switch (state) {
        case psImporting: return "Importing";
        case psSynchronising: return "Synchronising";
        case psExporting: return "Exporting";
        case psIdle: break;
    }
    // Idle and values outside the enumeration end here.
    return {};
}

void reportParserProgressTo(TKDAQParser& parser, ProgressSink& progress) {
    parser.onProgress = [&progress](const void*, float fraction) { progress.setFraction(fraction); };
    parser.onStateChange = [&progress](const void*, TParseState, TParseState newState) {
        if (newState == psIdle) progress.done();
        else progress.start(parseStateText(newState));
    };
}

}  // namespace velkor
