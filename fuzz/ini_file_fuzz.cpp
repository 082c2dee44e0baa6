// A settings file. Every section and key it holds reads in every form; writing one more key
// keeps every value the file held, and the file written reads back to the same entries.

#include <map>

#include "base/error.h"
#include "base/ini_file.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// Every value as ReadString gives it, and each read in the other forms on the way.
Entries readAll(TIniFile& ini) {
    Entries out;
    TStringList sections = ini.ReadSections();
    sections.push_back("");  // keys before the first section header
    for (const std::string& section : sections) {
        ini.SectionExists(section);
        ini.ReadSectionValues(section);
        for (const std::string& key : ini.ReadSection(section)) {
            check(ini.ValueExists(section, key), "a listed key does not exist");
            out[{section, key}] = ini.ReadString(section, key, "\x01missing");
            ini.ReadInteger(section, key, -7);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.5);
        }
    }
    return out;
}

// The first entry where the two differ, for the finding's message.
std::string firstDifference(const Entries& a, const Entries& b) {
    for (const auto& [key, value] : a) {
        const auto it = b.find(key);
        if (it == b.end()) return "[" + key.first + "] " + key.second + " lost";
        if (it->second != value) return "[" + key.first + "] " + key.second + ": " + value + " -> " + it->second;
    }
    for (const auto& [key, value] : b)
        if (!a.count(key)) return "[" + key.first + "] " + key.second + " appeared";
    return "none";
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    const std::string path = scratchPath("settings.ini");
    writeScratchFile(path, data);
    TIniFile ini(path);
    const Entries before = readAll(ini);

    ini.WriteString("Fuzz", "Added", "value");
    Entries expected = before;
    expected[{"Fuzz", "Added"}] = "value";
    Entries after = readAll(ini);
    // The file holds only what it was written with: the same entries, read anew from disk.
    TIniFile reread(path);
    const Entries fromDisk = readAll(reread);
    if (fromDisk != after)
        finding("a written settings file reads back differently: " + firstDifference(after, fromDisk));
    // Keys are matched without regard to case, so the added one may have replaced one of them.
    for (auto it = after.begin(); it != after.end();) {
        if (sameText(it->first.first, "Fuzz") && sameText(it->first.second, "Added")) it = after.erase(it);
        else ++it;
    }
    for (auto it = expected.begin(); it != expected.end();) {
        if (sameText(it->first.first, "Fuzz") && sameText(it->first.second, "Added")) it = expected.erase(it);
        else ++it;
    }
    if (after != expected)
        finding("writing one key changed other entries of the settings file: " + firstDifference(expected, after));
}

std::vector<Seed> seeds() {
    const std::string path = scratchPath("seed.ini");
    std::vector<Seed> out;
    {
        TIniFile ini(path);
        ini.WriteString("Paths", "Data", "/survey/2024");
        ini.WriteInteger("Window", "Left", -12);
        ini.WriteBool("Window", "Maximized", true);
        ini.WriteFloat("Calibration", "Gain", 1.0625);
        ini.WriteString("Calibration", "Name", "Dos\xc3\xa9 \"A\"");
    }
    out.push_back({"written", fileBytes(path)});
    // Forms people write by hand: comments, blanks, quotes, hexadecimal, keys before any section.
    out.push_back({"hand_written", bytesOf("; comment\r\ntop=1\r\n\r\n[ Main ]\r\n  Key = ' quoted '\r\n"
                                           "Hex=$1F\r\nOther=0x10\r\n#note\r\n[main]\r\nkey=again\r\n")});
    out.push_back({"utf8_bom", bytesOf("\xef\xbb\xbf[S]\nk=\xc3\xa9\n")});
    return out;
}

}  // namespace velkor::fuzz
