/*
 * Checks how the project log records entries, stores them in a byte stream and reads them back.
 * Most tests build a log with a fixed user text, write it through a ByteWriter and read it again
 * through a ByteReader, so that both directions are held to one layout. The profile given on
 * writing decides how an entry without a sender is stored; reading takes no profile and splits the
 * stored text at its first ";". The remaining tests cover searching, clearing and damaged streams,
 * where a refused call must leave the entries as they were.
 */
#include "core/project/project_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"

using namespace velkor;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Replaces the workstation's own user text, so that expected users and bytes are the same on any
// machine.
TProjectLog logAt(const std::string& user) {
    return TProjectLog([user] { return user; });
}

Bytes write(const TProjectLog& log, CoreProfile profile = CoreProfile::Main) {
    ByteWriter w;
    log.serializetoStream(w, profile);
    return w.take();
}

// Also fails the calling test when bytes are left over, which catches a reader that stops short of
// the end of the last entry.
TProjectLog read(const Bytes& bytes) {
    TProjectLog log;
    ByteReader r(bytes);
    log.serializeFromStream(r);
    EXPECT_TRUE(r.atEnd());
    return log;
}

// One entry: t 45292.5, Warning, user "u@c", stored text "S;ev".
const Bytes kOneEntry = {
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // version 1, one entry
    0x00, 0x00, 0x00, 0x00, 0x90, 0x1D, 0xE6, 0x40,  // 45292.5
    0x01, 0x00, 0x00, 0x00,                          // Warning
    0x03, 0x00, 0x00, 0x00, 'u',  '@',  'c',         //
    0x04, 0x00, 0x00, 0x00, 'S',  ';',  'e',  'v',
};

}  // namespace

TEST(ProjectLogStream, PinnedLayouts) {
    // An empty log is still 8 bytes: the version and a zero entry count.
    EXPECT_EQ(write(TProjectLog()), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0}));

    const TProjectLog log = read(kOneEntry);
    ASSERT_EQ(log.eventCount(), 1);
    const TLogRecord& e = log.getLog()[0];
    EXPECT_DOUBLE_EQ(e._eventDT, 45292.5);
    EXPECT_EQ(e._eventID, 1);
    EXPECT_EQ(e._user, "u@c");
    // The stream holds the single text "S;ev"; sender and event exist apart only after reading.
    EXPECT_EQ(e._sender, "S");
    EXPECT_EQ(e._event, "ev");
    EXPECT_EQ(write(log), kOneEntry);
}

TEST(ProjectLogStream, TheVersionIsNotCheckedAndReadingReplacesTheEntries) {
    Bytes bytes = kOneEntry;
    // Changes the low byte of the version from 1 to 7.
    bytes[0] = 0x07;
    TProjectLog log = logAt("a@b");
    log.Log(0, "x", "first");
    log.Log(0, "x", "second");
    ByteReader r(bytes);
    log.serializeFromStream(r);
    // Appending would give three entries here, so a count of one shows that the old two were
    // dropped.
    ASSERT_EQ(log.eventCount(), 1);
    EXPECT_EQ(log.getLog()[0]._event, "ev");
}

TEST(ProjectLog, ANewEntryCarriesTimeUserSenderAndText) {
    TProjectLog log = logAt("anna@survey-pc");
    // Clock readings on both sides bracket the entry's time, since its exact value can't be known
    // in advance.
    const TDateTime before = nowLocal();
    log.Log(0, " unit_gsf", "Imported 12 files");
    const TDateTime after = nowLocal();
    ASSERT_EQ(log.eventCount(), 1);
    const TLogRecord& e = log.getLog()[0];
    EXPECT_GE(e._eventDT, before);
    EXPECT_LE(e._eventDT, after);
    EXPECT_EQ(e._eventID, 0);
    EXPECT_EQ(e._user, "anna@survey-pc");
    EXPECT_EQ(std::count(e._user.begin(), e._user.end(), '@'), 1);
    // The leading space is part of the sender and must survive, here and through the stream.
    EXPECT_EQ(e._sender, " unit_gsf");
    EXPECT_EQ(e._event, "Imported 12 files");

    const TProjectLog back = read(write(log));
    const TLogRecord& b = back.getLog()[0];
    // The time is stored as an 8-byte double, so it comes back equal and needs no tolerance.
    EXPECT_EQ(b._eventDT, e._eventDT);
    EXPECT_EQ(b._eventID, 0);
    EXPECT_EQ(b._user, e._user);
    EXPECT_EQ(b._sender, " unit_gsf");
    EXPECT_EQ(b._event, e._event);
}

TEST(ProjectLog, TheUserTextSourceCanBeReplaced) {
    TProjectLog log;
    log.Log(0, "s", "default");
    EXPECT_EQ(log.getLog()[0]._user, TProjectLog::workstationUserText());
    // A source set later applies to the entries logged after it.
    log.setUserTextSource([] { return std::string("bo@field-laptop"); });
    log.Log(0, "s", "injected");
    EXPECT_EQ(log.getLog()[1]._user, "bo@field-laptop");
}

TEST(ProjectLog, SendersAndSemicolonsInEveryBuild) {
    struct Case {
        CoreProfile profile;
        bool withSender;
        std::string event;
        // The text as it stands in the stream, before the reader splits it into readSender and
        // readEvent.
        std::string storedText;
        std::string readSender, readEvent;
    };
    const Case cases[] = {
        // The main program always stores sender ";" event, so an event's own ";" survives.
        {CoreProfile::Main, true, "a;b", "S;a;b", "S", "a;b"},
        {CoreProfile::Main, false, "a;b", ";a;b", "", "a;b"},
        // The other builds store a sender-less event alone: its first ";" reads back as a separator.
        {CoreProfile::Nasvd, false, "plain", "plain", "", "plain"},
        {CoreProfile::Nasvd, false, "a;b", "a;b", "a", "b"},
        {CoreProfile::Parser, false, "x", "x", "", "x"},
        // An entry read from a main-program project keeps its sender when another build re-saves it.
        {CoreProfile::Parser, true, "a;b", "S;a;b", "S", "a;b"},
    };
    for (const Case& c : cases) {
        TProjectLog log = logAt("u@c");
        // The two overloads differ in more than the sender: this one asks the user text source,
        // while the one without a sender records "Unknown".
        if (c.withSender) log.Log(1, "S", c.event);
        else log.Log(1, c.event);
        const Bytes bytes = write(log, c.profile);
        ByteReader r(bytes);
        // Steps over version and count (8 bytes), the time (8) and the event kind (4) to reach the
        // user's length.
        r.skip(8 + 8 + 4);
        const std::string user = r.readAnsiString();
        EXPECT_EQ(user, c.withSender ? "u@c" : "Unknown");
        EXPECT_EQ(r.readAnsiString(), c.storedText) << c.storedText;
        const TProjectLog back = read(bytes);
        const TLogRecord& e = back.getLog()[0];
        EXPECT_EQ(e._sender, c.readSender) << c.storedText;
        EXPECT_EQ(e._event, c.readEvent) << c.storedText;
    }
}

TEST(ProjectLog, TheOtherBuildsEntryHasUnknownUserAndNoSender) {
    TProjectLog log = logAt("u@c");
    log.Log(2, "SVD finished");
    const TLogRecord& e = log.getLog()[0];
    EXPECT_EQ(e._user, "Unknown");
    EXPECT_EQ(e._sender, "");
    EXPECT_EQ(e._event, "SVD finished");
    EXPECT_EQ(e._eventID, 2);
}

TEST(ProjectLog, TextsOutsideTheCodePageBecomeReplacementCharacters) {
    TProjectLog log = logAt("Jürgen@PC-€");
    log.Log(0, "Ω", "café 一 ok");
    const Bytes bytes = write(log);
    // The length 0x0B counts bytes in the code page, where ü is FC and € is 80: 11 characters, 11
    // bytes. The same text in UTF-8 takes 14 bytes, so a length taken before conversion would be
    // wrong.
    const Bytes userBytes = {0x0B, 0, 0, 0, 'J', 0xFC, 'r', 'g', 'e', 'n', '@', 'P', 'C', '-', 0x80};
    EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), userBytes.begin(), userBytes.end()) != bytes.end());
    const TProjectLog back = read(bytes);
    const TLogRecord& e = back.getLog()[0];
    EXPECT_EQ(e._user, "Jürgen@PC-€");
    EXPECT_EQ(e._sender, "?");
    // The Chinese character takes three bytes in UTF-8 but becomes one "?", as replacement goes by
    // character.
    EXPECT_EQ(e._event, "café ? ok");
}

TEST(ProjectLog, EventKindTexts) {
    TProjectLog log;
    // Log keeps any kind as given; unknown ones only show when their text is asked for.
    for (int id : {0, 1, 2, 7, -1}) log.Log(id, "s", "e");
    const std::vector<std::string> expected = {"Notification", "Warning", "Error", "Unknown event", "Unknown event"};
    // The argument is the entry's position in the log, not the kind: position 3 holds kind 7.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(log.eventID_asText(i), expected[static_cast<std::size_t>(i)]);
    EXPECT_THROW(log.eventID_asText(5), std::out_of_range);
}

TEST(ProjectLog, LocateEventTextFindsTheMostRecentMatch) {
    TProjectLog log;
    log.Log(0, "s", "Stabilization done");
    log.Log(0, "Stabilization", "Fit run");
    log.Log(0, "s", "Re-Stabilization done");
    log.Log(0, "s", "Column deleted");
    // Entries 0 and 2 both contain the text and the later one wins. A match may start anywhere,
    // here after "Re-".
    EXPECT_EQ(log.locateEventText("Stabilization"), 2);
    EXPECT_EQ(log.locateEventText("Fit"), 1);
    EXPECT_EQ(log.locateEventText("stabilization"), -1);  // case-sensitive
    EXPECT_EQ(log.locateEventText("missing"), -1);
    EXPECT_EQ(log.locateEventText(""), -1);
    EXPECT_EQ(TProjectLog().locateEventText("x"), -1);
}

TEST(ProjectLog, ClearRemovesARangeAndClearAllEverything) {
    TProjectLog log;
    for (const char* t : {"a", "b", "c", "d", "e"}) log.Log(0, "s", t);
    // The arguments are a start and a count. This call alone would also fit a first and last
    // index, but clear(2, 2) below settles it: with three entries left, two from index 2 on would
    // run past the end.
    log.clear(1, 2);
    ASSERT_EQ(log.eventCount(), 3);
    EXPECT_EQ(log.getLog()[0]._event, "a");
    EXPECT_EQ(log.getLog()[1]._event, "d");
    EXPECT_EQ(log.getLog()[2]._event, "e");
    // Starting right at the end is allowed as long as nothing is to be removed.
    log.clear(3, 0);
    EXPECT_THROW(log.clear(2, 2), std::out_of_range);
    EXPECT_THROW(log.clear(-1, 1), std::out_of_range);
    // A refused range removes nothing, not even the part of it that exists.
    EXPECT_EQ(log.eventCount(), 3);
    log.clearAll();
    EXPECT_EQ(log.eventCount(), 0);
}

TEST(ProjectLogStream, TruncationAtEveryOffsetFailsAndLeavesTheLogAlone) {
    TProjectLog source = logAt("u@c");
    source.Log(0, "s1", "first");
    source.Log(1, "", "second");
    const Bytes bytes = write(source);
    // Each proper prefix is tried, so cuts fall inside the header, inside numbers and texts, and
    // exactly between the two entries, where only the count tells that one is absent.
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        TProjectLog log = logAt("x@y");
        log.Log(2, "keep", "me");
        ByteReader r(bytes.data(), len);
        EXPECT_THROW(log.serializeFromStream(r), StreamError) << len;
        ASSERT_EQ(log.eventCount(), 1) << len;
        // The old entry must survive even when the first stored entry was read in full, so entries
        // may be replaced only once the whole stream has been read.
        EXPECT_EQ(log.getLog()[0]._event, "me") << len;
    }
}

TEST(ProjectLogStream, AnEntryCountBeyondTheBytesLeftIsRefusedBeforeAllocating) {
    // The count 2 is the close case: an entry takes at least 20 bytes (time 8, kind 4, two lengths
    // of 4), so two need 40, while only 27 follow the header.
    for (std::int32_t count : {-1, 2, 0x7FFFFFFF}) {
        Bytes bytes = kOneEntry;
        // The entry count sits at offset 4, right after the version.
        std::memcpy(bytes.data() + 4, &count, 4);
        TProjectLog log;
        ByteReader r(bytes);
        EXPECT_THROW(log.serializeFromStream(r), StreamError) << count;
        EXPECT_EQ(log.eventCount(), 0);
    }
}
