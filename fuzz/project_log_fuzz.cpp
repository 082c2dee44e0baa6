// The project log section. A refused section leaves the log as it was; a log read once is
// written (in both builds' forms) and read again to the same bytes, ending where the writer ended.

#include <cstring>

#include "base/error.h"
#include "core/project/project_log.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> sectionOf(const TProjectLog& log, CoreProfile profile) {
    ByteWriter w;
    log.serializetoStream(w, profile);
    return w.take();
}

TProjectLog newLog() {
    return TProjectLog([] { return std::string("fuzz@host"); });
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    TProjectLog log = newLog();
    log.Log(1, "Loader", "before");
    const auto before = sectionOf(log, CoreProfile::Main);
    ByteReader r(data);
    try {
        log.serializeFromStream(r);
    } catch (const Error&) {
        check(sectionOf(log, CoreProfile::Main) == before, "a refused log section changed the log");
        throw;
    }
    for (int i = 0; i < log.eventCount(); ++i) log.eventID_asText(i);
    log.locateEventText(";");

    const auto written = sectionOf(log, CoreProfile::Main);
    TProjectLog again = newLog();
    ByteReader back(written);
    again.serializeFromStream(back);
    check(back.atEnd(), "a written log section does not read to its end");
    check(sectionOf(again, CoreProfile::Main) == written, "a log section written and read again changed");

    // The other builds store a sender-less event alone, so its first ";" reads back as the
    // separator: a known limitation of their form, and the only change it may make.
    const auto otherForm = sectionOf(log, CoreProfile::Parser);
    TProjectLog other = newLog();
    ByteReader otherBack(otherForm);
    other.serializeFromStream(otherBack);
    check(otherBack.atEnd(), "a log section of the other builds does not read to its end");
    check(other.eventCount() == log.eventCount(), "the other builds' form lost entries");
    for (int i = 0; i < log.eventCount(); ++i) {
        const TLogRecord& a = log.getLog()[static_cast<std::size_t>(i)];
        const TLogRecord& b = other.getLog()[static_cast<std::size_t>(i)];
        const bool sameHead = std::memcmp(&a._eventDT, &b._eventDT, sizeof a._eventDT) == 0 &&
                              a._eventID == b._eventID && a._user == b._user;
        check(sameHead, "the other builds' form changed an entry's time, kind or user");
        if (!a._sender.empty()) {
            check(a._sender == b._sender && a._event == b._event, "the other builds' form changed an entry");
        } else {
            const std::string stored = a._event;
            const std::string readBack = b._sender.empty() && !stored.starts_with(';') ? b._event
                                         : b._sender.empty()                           ? ";" + b._event
                                                                                       : b._sender + ";" + b._event;
            check(readBack == stored, "the other builds' form changed an event text");
        }
    }
}

std::vector<Seed> seeds() {
    TProjectLog log = newLog();
    log.Log(0, "Import", "Imported 12 files; 3 skipped");
    log.Log(2, "Dos\xc3\xa9", "Cannot open \"x.npa\"");
    TProjectLog other = newLog();
    other.Log(1, "without a sender");
    return {{"main", sectionOf(log, CoreProfile::Main)},
            {"other_builds", sectionOf(other, CoreProfile::Nasvd)},
            {"empty", sectionOf(TProjectLog(), CoreProfile::Main)}};
}

}  // namespace velkor::fuzz
