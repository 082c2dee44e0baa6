/*
 * Pins down how TIniFile treats settings files that users and other programs also edit: what it
 * accepts when reading, what it preserves when writing and when it refuses to write. A typical
 * test puts exact bytes into a temporary folder, works on them through one object, then checks the
 * raw bytes or a second object on the same path. The file is the shared state: a write must be in
 * it when the call returns, and a later read must notice what another object wrote.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>

#include "base/error.h"
#include "base/text_codec.h"
#include "base/support/temp_folder.h"

using namespace velkor;
using velkor::test::TempFolder;

namespace {

// A file as a user or another program might leave it: BOM, mixed line ends, blanks around '=',
// comments, letter case that differs from the callers'.
constexpr std::string_view kHandWritten =
    "\xEF\xBB\xBF; settings written by hand\r\n"
    "[Settings]\r\n"
    "CB_ShowHints.Checked = 1\r\n"
    "Edit_LLD.Value=40\n"
    "Edit_Gain.Value=1.25\r"
    "Name=  padded text  \r\n"
    "Quoted=\"  kept blanks  \"\r\n"
    "Broken=12abc\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Form_Dataviewer]\r\n"
    "Combo_X.ItemIndex=3\r\n"
    "Place=K\xC3\xB6ln\r\n";

}  // namespace

TEST(TIniFile, ReadsAHandWrittenFileIgnoringCase) {
    TempFolder dir;
    TIniFile ini(dir.write("a.velini", kHandWritten));

    EXPECT_TRUE(ini.ReadBool("settings", "cb_showhints.checked", false));
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "EDIT_LLD.VALUE", 0), 40);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Edit_Gain.Value", 0), 1.25);
    // Blanks around an unquoted value are dropped; the quoted one below loses its quotes and keeps
    // its blanks, so quoting is how outer blanks survive.
    EXPECT_EQ(ini.ReadString("Settings", "Name", "x"), "padded text");
    EXPECT_EQ(ini.ReadString("Settings", "Quoted", "x"), "  kept blanks  ");
    EXPECT_EQ(ini.ReadString("Settings", "Empty", "x"), "");
    EXPECT_EQ(ini.ReadString("form_dataviewer", "Place", ""), "K\xC3\xB6ln");
    // Lookups ignore case, but listings give names in the file's own spelling and order.
    EXPECT_EQ(ini.ReadSections(), (TStringList{"Settings", "Form_Dataviewer"}));
    EXPECT_EQ(ini.ReadSection("SETTINGS"), (TStringList{"CB_ShowHints.Checked", "Edit_LLD.Value", "Edit_Gain.Value",
                                                        "Name", "Quoted", "Broken", "Empty"}));
    EXPECT_EQ(ini.ReadSectionValues("form_dataviewer"), (TStringList{"Combo_X.ItemIndex=3", "Place=K\xC3\xB6ln"}));
}

TEST(TIniFile, MissingOrInvalidValuesReadAsTheDefault) {
    TempFolder dir;
    TIniFile ini(dir.write("a.velini", kHandWritten));
    // A number followed by other text is invalid as a whole: 12abc gives the default 7, not 12.
    EXPECT_EQ(ini.ReadInteger("Settings", "Broken", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Settings", "Empty", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Settings", "Broken", true));
    EXPECT_FALSE(ini.ReadBool("Settings", "Broken", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Name", -2.5), -2.5);
    EXPECT_EQ(ini.ReadString("Settings", "Absent", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("NoSuchSection", "Name", "dflt"), "dflt");
    EXPECT_FALSE(ini.ValueExists("Settings", "Absent"));
    // A key with nothing after the equals sign exists and reads as an empty string, though reading
    // it as a number gives the default.
    EXPECT_TRUE(ini.ValueExists("settings", "empty"));
    EXPECT_FALSE(ini.SectionExists("NoSuchSection"));

    TIniFile none(dir.file("never-written.velini"));
    EXPECT_EQ(none.ReadInteger("Settings", "Edit_LLD.Value", 11), 11);
    EXPECT_TRUE(none.ReadSections().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("never-written.velini")));
}

TEST(TIniFile, BooleansReadAnyNonZeroWholeNumberAsTrue) {
    TempFolder dir;
    TIniFile ini(dir.write("b.ini", "[S]\r\nz=0\r\none=1\r\nneg=-1\r\ntwo=2\r\nhex=$10\r\nword=true\r\n"));
    EXPECT_FALSE(ini.ReadBool("S", "z", true));
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_TRUE(ini.ReadBool("S", "neg", false));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    // A dollar sign starts a hexadecimal number, so $10 is 16 and therefore true.
    EXPECT_TRUE(ini.ReadBool("S", "hex", false));
    EXPECT_FALSE(ini.ReadBool("S", "word", false));  // not a number: the default
}

TEST(TIniFile, EveryWriteReachesTheFileAtOnceAsUtf8WithCrLf) {
    TempFolder dir;
    const std::string path = dir.file("new.velini");
    TIniFile ini(path);
    ini.WriteBool("Settings", "CB_ShowHints.Checked", true);
    EXPECT_EQ(dir.read("new.velini"), "[Settings]\r\nCB_ShowHints.Checked=1\r\n");

    ini.WriteInteger("settings", "Edit_LLD.Value", -40);
    ini.WriteFloat("Settings", "Gain", 0.1);
    // Replaces the entry in its place and keeps its first spelling; comparing by exact case would
    // append a second key here.
    ini.WriteBool("SETTINGS", "cb_showhints.checked", false);  // same key, other case
    ini.WriteString("Form_X", "City", "K\xC3\xB6ln");
    ini.WriteFloat("Form_X", "Big", 1e38);
    EXPECT_EQ(dir.read("new.velini"),
              "[Settings]\r\nCB_ShowHints.Checked=0\r\nEdit_LLD.Value=-40\r\nGain=0.1\r\n\r\n"
              "[Form_X]\r\nCity=K\xC3\xB6ln\r\nBig=1E38\r\n");

    // A second object on the same file sees the first one's writes and vice versa.
    TIniFile other(path);
    EXPECT_DOUBLE_EQ(other.ReadFloat("settings", "gain", 0), 0.1);
    other.WriteString("Settings", "Gain", "2.5");
    // The first object used the file before the other one changed it, so a copy kept in memory
    // would still give 0.1.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Gain", 0), 2.5);
}

TEST(TIniFile, WritesKeepTheRestOfAHandWrittenFile) {
    TempFolder dir;
    TIniFile ini(dir.write("a.velini", kHandWritten));
    ini.WriteInteger("SETTINGS", "edit_lld.value", 50);
    const std::string text = dir.read("a.velini");
    EXPECT_EQ(text.rfind("; settings written by hand\r\n", 0), 0u) << text;  // comment kept, BOM dropped
    EXPECT_NE(text.find("Edit_LLD.Value=50\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Place=K\xC3\xB6ln\r\n"), std::string::npos) << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // The source mixes CRLF, lone LF and lone CR; a save has to unify them, so a CR must
            // stand before each LF.
            ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
        }
    }

    TIniFile again(dir.file("a.velini"));
    EXPECT_EQ(again.ReadInteger("Settings", "Edit_LLD.Value", 0), 50);
    EXPECT_EQ(again.ReadString("Settings", "Quoted", ""), "  kept blanks  ");
    EXPECT_EQ(again.ReadInteger("Form_Dataviewer", "Combo_X.ItemIndex", 0), 3);
}

TEST(TIniFile, ReadsWindows1252WhenTheFileIsNotUtf8) {
    TempFolder dir;
    // B5 and F6 are not valid UTF-8 in these places, so the file is decoded as Windows-1252: B5,
    // the micro sign, becomes C2 B5, and F6 becomes C3 B6.
    TIniFile ini(dir.write("old.ini", "[Export]\r\nUnit=\xB5Sv/h\r\nPlace=K\xF6ln\r\n"));
    EXPECT_EQ(ini.ReadString("Export", "Unit", ""), "\xC2\xB5Sv/h");
    EXPECT_EQ(ini.ReadString("Export", "Place", ""), "K\xC3\xB6ln");
}

TEST(TIniFile, LineBreaksInAValueCannotAddEntries) {
    TempFolder dir;
    TIniFile ini(dir.file("x.ini"));
    ini.WriteString("S", "Path", "a\r\n[Evil]\r\nk=v");
    // Each CR and LF turns into one blank, so a CRLF leaves two. Written as they are, the breaks
    // would create a section Evil on the next read.
    EXPECT_EQ(ini.ReadString("S", "Path", ""), "a  [Evil]  k=v");
    EXPECT_EQ(ini.ReadSections(), TStringList{"S"});
}

TEST(TIniFile, AHeaderWithoutItsBracketStartsNoSection) {
    TempFolder dir;
    // Two lines open a bracket without closing it, so A stays the current section and takes b and
    // d. The line c] has no equals sign and gives no key.
    const std::string path = dir.write("broken.ini", "[A]\r\na=1\r\n[Wind\r\nb=2\r\n[\r\nc]\r\nd=4\r\n[B]\r\ne=5\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (TStringList{"A", "B"}));
    EXPECT_EQ(ini.ReadSection("A"), (TStringList{"a", "b", "d"}));
    // A save keeps every key where it was and the broken lines as comments.
    ini.WriteString("B", "f", "6");
    TIniFile again(path);
    EXPECT_EQ(again.ReadSection("A"), (TStringList{"a", "b", "d"}));
    EXPECT_EQ(again.ReadString("A", "b", ""), "2");
    EXPECT_EQ(again.ReadSection("B"), (TStringList{"e", "f"}));
    EXPECT_NE(dir.read("broken.ini").find(";[Wind\r\n"), std::string::npos) << dir.read("broken.ini");
}

TEST(TIniFile, AFirstKeyStartingWithAByteOrderMarkCharacterSurvivesASave) {
    TempFolder dir;
    // The first mark belongs to the file, the second to the key. If a save wrote no mark in front,
    // the next read would take the key's own mark for the file's, and the name would shrink to
    // Key.
    const std::string path = dir.write("bom.ini", "\xEF\xBB\xBF\xEF\xBB\xBFKey=1\r\n");
    TIniFile ini(path);
    // The empty section name stands for keys that come before the first header.
    ASSERT_EQ(ini.ReadSection(""), TStringList{"\xEF\xBB\xBFKey"});
    ini.WriteString("S", "k", "v");
    TIniFile again(path);
    EXPECT_EQ(again.ReadSection(""), TStringList{"\xEF\xBB\xBFKey"});
}

TEST(TIniFile, EraseSectionAndDeleteKey) {
    TempFolder dir;
    TIniFile ini(dir.write("a.velini", kHandWritten));
    ini.DeleteKey("settings", "NAME");
    EXPECT_FALSE(ini.ValueExists("Settings", "Name"));
    EXPECT_TRUE(ini.ValueExists("Settings", "Quoted"));
    ini.EraseSection("FORM_DATAVIEWER");
    EXPECT_EQ(ini.ReadSections(), TStringList{"Settings"});

    TIniFile reread(dir.file("a.velini"));
    EXPECT_EQ(reread.ReadString("Settings", "Name", "gone"), "gone");
    EXPECT_EQ(reread.ReadInteger("Form_Dataviewer", "Combo_X.ItemIndex", -1), -1);

    // Erasing what is not there leaves a missing file missing.
    TIniFile none(dir.file("none.ini"));
    none.EraseSection("S");
    none.DeleteKey("S", "k");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(TIniFile, ASectionWithoutKeysDoesNotExist) {
    TempFolder dir;
    TIniFile ini(dir.write("e.ini", "[Empty]\r\n[Full]\r\nk=1\r\n"));
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_TRUE(ini.SectionExists("full"));
}

TEST(TIniFile, AWriteIntoAMissingFolderRaisesNamingTheFile) {
    TempFolder dir;
    // Constructing on a path whose folder is missing raises nothing; the error comes with the
    // write, so callers must expect it there.
    TIniFile ini(dir.file("missing/s.ini"));
    try {
        ini.WriteInteger("S", "k", 2);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/s.ini"), std::string::npos) << e.what();
    }
    // The refused value must not be readable afterwards: 0 is the default, while 2 would be a
    // value that never reached the disk.
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 0);
}

// A save that fails half-way (the file size limit, which binds root as well) raises and leaves
// the file as it was.
TEST(TIniFile, ARefusedWriteRaisesAndLeavesTheFileAsItWas) {
    TempFolder dir;
    const std::string path = dir.write("s.ini", "[S]\r\nk=1\r\n");
    TIniFile ini(path);
    {
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        // Without this, SIGXFSZ would end the test process before the write could fail. The new
        // content needs 10 bytes, and the limit set below allows 4.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(ini.WriteInteger("S", "k", 2), Error);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    EXPECT_EQ(dir.read("s.ini"), "[S]\r\nk=1\r\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "s.ini");  // no temporary file left
}

// Files nobody can read as settings, root included: a folder in the file's place, and binary
// data. They read as empty, every write is refused, and they stay as they are.
TEST(TIniFile, AnUnreadableFileReadsAsDefaultsAndIsNeverOverwritten) {
    TempFolder dir;
    std::string binary(1 << 20, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
    // The text is exactly as long as the ten bytes it replaces, so the size stays 1 MiB. The start
    // now looks like a valid file with k=1; reading 9 below shows that the binary rest makes the
    // whole file unreadable.
    binary.replace(0, 10, "[S]\r\nk=1\r\n");
    const std::string file = dir.write("binary.settings", binary);
    std::filesystem::create_directories(dir.file("folder.settings"));
    for (const std::string& path : {file, dir.file("folder.settings")}) {
        SCOPED_TRACE(path);
        TIniFile ini(path);
        EXPECT_FALSE(ini.Readable());
        EXPECT_NE(ini.ReadProblem().find(path), std::string::npos) << ini.ReadProblem();
        EXPECT_EQ(ini.ReadInteger("S", "k", 9), 9);
        try {
            ini.WriteInteger("S", "other", 2);
            FAIL() << "the write went through";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // Erasing needs a write too and is refused, even though no section S can be read here. On
        // a missing file the same call does nothing.
        EXPECT_THROW(ini.EraseSection("S"), Error);
    }
    EXPECT_EQ(dir.read("binary.settings"), binary);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.settings")));
}

// UTF-16 with a byte-order mark, as the profile functions write it, in either byte order: read
// as text, and written back in the same encoding with every key kept.
TEST(TIniFile, UnicodeFilesWithAByteOrderMarkAreReadAndKeepTheirEncoding) {
    TempFolder dir;
    const std::string text = "[Settings]\r\nEdit_DbCsI.Text=caf\xC3\xA9.nss\r\nEdit_LLD.Value=12\r\n";
    const auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string out = "\xFF\xFE" + utf8ToUtf16le(utf8);
        // Swapping each byte pair also turns the mark FF FE into FE FF, so the big-endian text
        // starts with the matching mark.
        if (bigEndian)
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
        return out;
    };
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        const std::string path = dir.write("unicode.velini", utf16(text, bigEndian));
        TIniFile ini(path);
        EXPECT_TRUE(ini.Readable());
        EXPECT_EQ(ini.ReadString("Settings", "Edit_DbCsI.Text", ""), "caf\xC3\xA9.nss");
        EXPECT_EQ(ini.ReadInteger("Settings", "Edit_LLD.Value", 0), 12);
        ini.WriteInteger("Settings", "Edit_ULD.Value", 250);
        // Compares the whole file: the new key follows the last one, and the mark, byte order and
        // older keys must come through unchanged.
        EXPECT_EQ(dir.read("unicode.velini"), utf16(text + "Edit_ULD.Value=250\r\n", bigEndian));
    }
}

TEST(TIniFile, ProgramsWritingOneFileInTurnKeepEachOthersKeys) {
    TempFolder dir;
    const std::string path = dir.file("shared.ini");
    constexpr int kKeys = 300;
    const auto writeKeys = [&](const char* who) {
        TIniFile ini(path);
        for (int i = 0; i < kKeys; ++i) ini.WriteInteger("Settings", std::string(who) + std::to_string(i), i);
    };
    // Forked before any TIniFile exists, so each process builds its own and the file is what they
    // share.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must leave through _exit. Returning, or letting an exception out, would carry
        // it on into the test runner and destroy its copy of dir; a failure becomes status 1 for
        // the parent instead.
        try {
            writeKeys("child");
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    // Runs while the child may still be writing. Each write has to add its key to what the file
    // holds at that moment; working from an older copy would drop a key the other process had just
    // added.
    writeKeys("parent");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSection("Settings").size(), 2u * kKeys);
    EXPECT_EQ(ini.ReadInteger("Settings", "child299", -1), 299);
    EXPECT_EQ(ini.ReadInteger("Settings", "parent0", -1), 0);
    // The lock is kept out of the user's sight: nothing but the file is left in its folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "shared.ini");
}
