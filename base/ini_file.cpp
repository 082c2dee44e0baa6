#include "base/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

// Texts are UTF-8 already (decoded and encoded here), so the library converts nothing; the
// template bodies are instantiated in this file alone.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/text_codec.h"

namespace velkor {
namespace {

// The folder of the settings files' locks: a folder of the user's own in the system's temporary
// folder (not $TMPDIR or the runtime folder: every program of the user that writes the file must
// take the same lock, whatever its environment); empty when it cannot be used.
std::string lockFolder() {
    const std::string folder = "/tmp/velkor-settings-locks-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // Only a folder of this user's that nobody else may write: a link or another's folder there
    // is no place for the lock.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return folder;
}

// The file's absolute name with its folder's links resolved, so that every program naming the
// same file takes the same lock.
std::string lockKey(const std::string& fileName) {
    const std::string folder = extractFilePath(fileName);
    char resolved[PATH_MAX];
    if (::realpath(folder.empty() ? "." : folder.c_str(), resolved))
        return std::string(resolved) + "/" + extractFileName(fileName);
    return fileName;
}

// An advisory lock for one settings file, held for one read-modify-write, so that programs writing
// the same file in turn keep each other's keys. The lock file lives in a folder of the user's own in
// /tmp, named after a hash of the file's absolute name, not beside the settings file. Where no lock
// file can be made, the write goes ahead unlocked.
class SettingsFileLock {
public:
    explicit SettingsFileLock(const std::string& fileName) {
        const std::string folder = lockFolder();
        if (folder.empty()) return;
        // FNV-1a: the same in every program and build.
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : lockKey(fileName)) hash = (hash ^ c) * 1099511628211ull;
        char name[32];
        std::snprintf(name, sizeof name, "/%016llx.lock", static_cast<unsigned long long>(hash));
        fd_ = ::open((folder + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SettingsFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    int fd_ = -1;
};

// The bytes of a settings file as UTF-8 text: UTF-16 (either byte order) with its byte-order mark
// as the profile functions write it, else UTF-8 or Windows-1252. Nothing when the bytes are no
// text (a NUL byte outside UTF-16): such a file is no settings file.
std::optional<std::string> settingsText(std::string_view bytes, TIniFile::Encoding& encoding) {
    encoding = TIniFile::Encoding::Utf8;
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding = TIniFile::Encoding::Utf16le;
        text = utf16leToUtf8(bytes.substr(2));
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        encoding = TIniFile::Encoding::Utf16be;
        std::string swapped(bytes.substr(2));
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        text = utf16leToUtf8(swapped);
    } else {
        text = decodeTextFileBytes(bytes);
    }
    // A tail of NUL bytes is what a crash leaves of a file being written: the text before it
    // stands. A NUL inside the text is no settings file.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

std::string encodedAs(const std::string& utf8, TIniFile::Encoding encoding) {
    if (encoding == TIniFile::Encoding::Utf8) return utf8;
    std::string out = "\xFF\xFE" + utf8ToUtf16le(utf8);
    if (encoding == TIniFile::Encoding::Utf16be)
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// What identifies one state of the file on disk; a change means another writer was there.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += lineEnd;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A line opening with "[" but holding no "]" is no section header. The parser would look for the
// name on the lines below and file the keys that follow under a name spanning lines, which no
// save writes back; as a comment the line keeps the keys below it in the section above, as the
// profile functions read them.
std::string withBrokenHeadersAsComments(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] == '[' && line.find(']', first) == std::string_view::npos)
            out.push_back(';');
        out.append(text, start, end - start + (end < text.size() ? 1 : 0));
        start = end + 1;
    }
    return out;
}

std::string oneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string unquoted(const char* raw) {
    std::string_view v(raw);
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v.remove_prefix(1);
        v.remove_suffix(1);
    }
    return std::string(v);
}

}  // namespace

struct TIniFile::Store {
    CSimpleIniA ini{true, false, false};
    FileStamp stamp;
    bool loaded = false;
    bool unreadable = false;
    std::string problem;  // why the file cannot be read
    Encoding encoding = Encoding::Utf8;

    Store() { ini.SetSpaces(false); }

    TStringList namesInFileOrder(CSimpleIniA::TNamesDepend names) const {
        names.sort(CSimpleIniA::Entry::LoadOrder());
        TStringList out;
        for (const auto& e : names)
            if (e.pItem && *e.pItem) out.emplace_back(e.pItem);
        return out;
    }
};

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)), store_(std::make_unique<Store>()) {}

TIniFile::~TIniFile() = default;

void TIniFile::refresh() {
    Store& s = *store_;
    const FileStamp now = stampOf(fileName_);
    if (s.loaded && now == s.stamp) return;
    s.ini.Reset();
    s.unreadable = false;
    s.problem.clear();
    s.encoding = Encoding::Utf8;
    s.stamp = now;
    s.loaded = true;
    if (!now.exists) return;
    // The profile functions read an unreadable file as empty; writing is refused below so that
    // the file is never replaced by what little we know of it.
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readWholeFile(fileName_);
    } catch (const Error& e) {
        s.unreadable = true;
        s.problem = e.what();
        return;
    }
    const auto decoded =
        settingsText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), s.encoding);
    if (!decoded) {
        s.unreadable = true;
        s.problem = "Cannot read settings file \"" + fileName_ + "\": it is no text file";
        return;
    }
    const std::string text = withBrokenHeadersAsComments(withLineEnds(*decoded, "\n"));
    // The leading line break keeps the parser from dropping a second byte-order mark: after the
    // one the decoder removed, U+FEFF belongs to the first key.
    if (s.ini.LoadData("\n" + text) < 0) {
        s.ini.Reset();
        s.unreadable = true;
        s.problem = "Cannot read settings file \"" + fileName_ + "\"";
    }
}

bool TIniFile::Readable() {
    refresh();
    return !store_->unreadable;
}

std::string TIniFile::ReadProblem() {
    refresh();
    return store_->unreadable ? store_->problem : std::string();
}

void TIniFile::modify(const std::function<bool(Store&)>& change) {
    const SettingsFileLock lock(fileName_);
    // Read again under the lock: another program may have written since the last read, within
    // the resolution of the file's time stamp.
    store_->loaded = false;
    refresh();
    if (store_->unreadable) throw Error(store_->problem + "; it was not changed");
    if (change(*store_)) save();
}

void TIniFile::save() {
    Store& s = *store_;
    std::string text;
    if (s.ini.Save(text, false) < 0) throw Error("Cannot write settings file \"" + fileName_ + "\"");
    text = withLineEnds(text, "\r\n");
    // Readers drop one byte-order mark: a first key that starts with U+FEFF keeps it behind one.
    if (s.encoding == Encoding::Utf8 && text.starts_with("\xEF\xBB\xBF")) text.insert(0, "\xEF\xBB\xBF");
    // The library puts two blank lines between sections; one is what people write.
    for (auto p = text.find("\r\n\r\n\r\n"); p != std::string::npos; p = text.find("\r\n\r\n\r\n", p)) text.erase(p, 2);
    try {
        // A file keeps the encoding it was read in.
        writeFileAtomic(fileName_, encodedAs(text, s.encoding));
    } catch (...) {
        s.loaded = false;  // the next call reads what the file really holds
        throw;
    }
    s.stamp = stampOf(fileName_);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
    refresh();
    const char* v = store_->ini.GetValue(section.c_str(), ident.c_str(), nullptr);
    return v ? unquoted(v) : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
    return strToIntDef(ReadString(section, ident, ""), def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) {
    return strToFloatDef(ReadString(section, ident, ""), def);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    const std::string sec = oneLine(section), key = oneLine(ident), val = oneLine(value);
    modify([&](Store& s) {
        const char* old = s.ini.GetValue(sec.c_str(), key.c_str(), nullptr);
        if (old && val == old && s.stamp.exists) return false;  // the file already says so
        if (s.ini.SetValue(sec.c_str(), key.c_str(), val.c_str()) < 0)
            throw Error("Cannot write settings file \"" + fileName_ + "\"");
        return true;
    });
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
    WriteString(section, ident, floatToStr(value));
}

bool TIniFile::SectionExists(const std::string& section) { return !ReadSection(section).empty(); }

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
    refresh();
    return store_->ini.GetValue(section.c_str(), ident.c_str(), nullptr) != nullptr;
}

void TIniFile::EraseSection(const std::string& section) {
    modify([&](Store& s) { return s.ini.GetSection(section.c_str()) && s.ini.Delete(section.c_str(), nullptr); });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    modify([&](Store& s) {
        return s.ini.GetValue(section.c_str(), ident.c_str(), nullptr) &&
               s.ini.Delete(section.c_str(), ident.c_str(), false);
    });
}

TStringList TIniFile::ReadSection(const std::string& section) {
    refresh();
    CSimpleIniA::TNamesDepend keys;
    store_->ini.GetAllKeys(section.c_str(), keys);
    return store_->namesInFileOrder(std::move(keys));
}

TStringList TIniFile::ReadSections() {
    refresh();
    CSimpleIniA::TNamesDepend sections;
    store_->ini.GetAllSections(sections);
    return store_->namesInFileOrder(std::move(sections));
}

TStringList TIniFile::ReadSectionValues(const std::string& section) {
    TStringList out;
    for (const auto& key : ReadSection(section)) out.push_back(key + "=" + ReadString(section, key, ""));
    return out;
}

}  // namespace velkor
