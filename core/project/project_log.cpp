/*
 * Keeps log entries in the order they were added, and writes them to and reads them from a stream.
 * There each entry is a time, an event id and two texts, the second of which can join sender and
 * event with a semicolon; reading splits it at the first one. Positions are checked before use, by
 * entry for a single record and by clear for a range.
 */
#include "core/project/project_log.h"

#include "base/environment.h"

#include <stdexcept>

#include <fmt/format.h>

namespace velkor {

namespace {
// Time, event id and the two text counts: the least an entry takes in the stream.
constexpr std::size_t kMinEntryBytes = 8 + 4 + 4 + 4;
}  // namespace

TProjectLog::TProjectLog(TUserTextSource userText) : userText_(std::move(userText)) {}

std::string TProjectLog::workstationUserText() { return getUserName() + "@" + getComputerName(); }

void TProjectLog::Log(std::int32_t eventID, const std::string& sender, const std::string& event) {
    _log.push_back({nowLocal(), eventID, userText_ ? userText_() : workstationUserText(), sender, event});
}

void TProjectLog::Log(std::int32_t eventID, const std::string& event) {
    _log.push_back({nowLocal(), eventID, std::string(kUnknownUser), {}, event});
}

const TLogRecord& TProjectLog::entry(int index, const char* operation) const {
    if (index < 0 || index >= eventCount())
        throw std::out_of_range(
            fmt::format("TProjectLog.{}: entry {} outside the log of {}", operation, index, eventCount()));
    return _log[static_cast<std::size_t>(index)];
}

std::string TProjectLog::eventID_asText(int index) const {
    switch (entry(index, "eventID_asText")._eventID) {
        case 0: return "Notification";
        case 1: return "Warning";
        case 2: return "Error";
        default: return "Unknown event";
    }
}

int TProjectLog::locateEventText(std::string_view subStr) const {
    // Every string contains the empty one, so without this the newest entry would match.
    if (subStr.empty()) return -1;
    for (int i = eventCount() - 1; i >= 0; --i)
        if (_log[static_cast<std::size_t>(i)]._event.find(subStr) != std::string::npos) return i;
    return -1;
}

void TProjectLog::clear(int index, int count) {
    // Added in 64 bits, since index + count can pass the int range. In a log of 10, index 8 with
    // count 2 gives 10 and passes, while count 3 gives 11 and throws; index 10 with count 0 passes
    // and erases nothing.
    if (index < 0 || count < 0 || static_cast<std::int64_t>(index) + count > eventCount())
        throw std::out_of_range(fmt::format("TProjectLog.clear: entries {} .. {} outside the log of {}", index,
                                            static_cast<std::int64_t>(index) + count - 1, eventCount()));
    const auto first = _log.begin() + index;
    _log.erase(first, first + count);
}

void TProjectLog::serializetoStream(ByteWriter& stream, CoreProfile profile) const {
    stream.writeI32(kObjectVersion);
    stream.writeI32(static_cast<std::int32_t>(_log.size()));
    for (const TLogRecord& r : _log) {
        stream.writeF64(r._eventDT);
        stream.writeI32(r._eventID);
        stream.writeAnsiString(r._user);
        // Another build re-saving a main-program project keeps the senders of its entries.
        if (profileFacts(profile).savesBareEventWithoutSender && r._sender.empty()) stream.writeAnsiString(r._event);
        else stream.writeAnsiString(r._sender + ";" + r._event);
    }
}

void TProjectLog::serializeFromStream(ByteReader& stream) {
    stream.readI32();  // the version: there is only one layout
    const std::int32_t count = stream.readI32();
    // The count comes from the stream and sizes the vector below, so it is checked first against
    // the bytes an entry needs at least.
    stream.requireCount(count, kMinEntryBytes, "log entry");
    TLog entries(static_cast<std::size_t>(count));
    for (TLogRecord& r : entries) {
        r._eventDT = stream.readF64();
        r._eventID = stream.readI32();
        r._user = stream.readAnsiString();
        std::string combined = stream.readAnsiString();
        // Splits at the first semicolon: "Import;a;b" gives the sender "Import" and the event
        // "a;b". Text without one is all event, and the sender stays empty.
        if (const auto sep = combined.find(';'); sep != std::string::npos) {
            r._sender = combined.substr(0, sep);
            r._event = combined.substr(sep + 1);
        } else {
            r._event = std::move(combined);
        }
    }
    _log = std::move(entries);
}

}  // namespace velkor
