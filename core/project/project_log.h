#pragma once
// The log of what was done to a survey project, and its section of the project file.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "core/core_profile.h"
#include "base/date_time.h"

namespace velkor {

struct TLogRecord {
    TDateTime _eventDT = 0;     // local time the entry was added
    std::int32_t _eventID = 0;  // 0 Notification, 1 Warning, 2 Error
    std::string _user;          // "user@computer", or "Unknown" from the parser library and the NASVD tool
    std::string _sender;
    std::string _event;
};

using TLog = std::vector<TLogRecord>;

// Gives the "user@computer" text of the workstation for a new entry.
using TUserTextSource = std::function<std::string()>;

class TProjectLog {
public:
    static constexpr std::int32_t kObjectVersion = 1;
    // The user of entries from the builds that keep no workstation names.
    static constexpr std::string_view kUnknownUser = "Unknown";

    // Without a source, entries carry workstationUserText().
    explicit TProjectLog(TUserTextSource userText = {});
    void setUserTextSource(TUserTextSource userText) { userText_ = std::move(userText); }

    // An entry stamped with the local time and the workstation's user text.
    void Log(std::int32_t eventID, const std::string& sender, const std::string& event);
    // The form of the parser library and the NASVD tool: user "Unknown", no sender.
    void Log(std::int32_t eventID, const std::string& event);

    int eventCount() const { return static_cast<int>(_log.size()); }
    const TLog& getLog() const { return _log; }
    // "Notification", "Warning", "Error", otherwise "Unknown event".
    std::string eventID_asText(int index) const;
    // The last entry whose event text contains subStr (case-sensitive); -1 when none or subStr is empty.
    int locateEventText(std::string_view subStr) const;
    void clear(int index, int count);
    void clearAll() { _log.clear(); }

    // The main program stores sender ";" event; the other builds store the event alone when there is
    // no sender.
    void serializetoStream(ByteWriter& stream, CoreProfile profile = CoreProfile::Main) const;
    // Replaces the entries by the stored ones; on a failure the log is unchanged.
    void serializeFromStream(ByteReader& stream);

    // The default user text of a main-program entry.
    static std::string workstationUserText();

private:
    const TLogRecord& entry(int index, const char* operation) const;

    TLog _log;
    TUserTextSource userText_;
};

}  // namespace velkor
