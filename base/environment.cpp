/*
 * Finds the folders and names of the user, the machine and the program, runs other programs,
 * searches folder trees, counts the lines of text files and checks file versions. The folder
 * lookups prefer an environment variable and fall back on the home folder, which comes from HOME
 * or else from the password database. Those for application data and projects also create their
 * folder and raise Error when they cannot. The support address is the one piece of shared state
 * that can be changed here, and it is read and written under a mutex.
 */
#include "base/environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/dialogs.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/text_codec.h"

extern char** environ;

namespace velkor {
namespace {

// Unset and empty variables look the same to the callers.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The password-database entry of the effective user, or nothing.
bool ownPasswdEntry(std::string& name, std::string& home) {
    // sysconf gives -1 when the system names no limit; 16384 is then only a first try.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry; it is doubled until it reaches 1 MiB.
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (!found) return false;
    // pw points into buf, so the texts must be copied out before the return.
    name = pw.pw_name ? pw.pw_name : "";
    home = pw.pw_dir ? pw.pw_dir : "";
    return true;
}

std::string homeFolder() {
    std::string home = envValue("HOME");
    if (home.empty()) {
        std::string name;
        ownPasswdEntry(name, home);
    }
    if (home.empty()) throw Error("Cannot find the home folder of user \"" + getUserName() + "\"");
    return home;
}

std::string xdgDataHome() {
    const std::string xdg = envValue("XDG_DATA_HOME");
    // The XDG rules have a relative path ignored, so only an absolute one is taken.
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    return includeTrailingPathDelimiter(homeFolder()) + ".local/share";
}

// <$variable, else fallback>/<suffix>/, created.
std::string dataFolder(const char* variable, std::string (*fallback)(), const char* suffix) {
    std::string base = envValue(variable);
    // The fallback runs only when it is needed, so a missing home folder raises no error while the
    // variable is set.
    if (base.empty()) base = fallback();
    const std::string folder = includeTrailingPathDelimiter(base) + suffix + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !directoryExists(folder)) throw Error("Cannot create folder \"" + folder + "\": " + ec.message());
    return folder;
}

// A lone "/" stays, since removing it would leave an empty path.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// XDG_DOCUMENTS_DIR from the desktop's user-dirs file ("$HOME/Documents" style), or "".
std::string userDirsDocuments(const std::string& home) {
    std::string config = envValue("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is replaced: with home "/h", "$HOME/Documents" becomes
        // "/h/Documents".
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // The first line with the key decides, even when its path is not absolute and the result
        // is empty.
        return v.empty() || v.front() != '/' ? std::string() : v;
    }
    return "";
}

// Works on code points, so that '?' stands for one character and not one byte. Only A to Z are
// folded; other letters must match in case.
std::u32string foldedCodePoints(std::string_view s) {
    std::u32string out = utf8ToCodePoints(s);
    for (char32_t& c : out)
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return out;
}

// '*' any run, '?' one character, letter case ignored (as the Windows file search does).
bool maskMatches(const std::u32string& mask, const std::u32string& name) {
    // starM is the last '*' met in the mask and starN the place in the name where the text after
    // its run was last tried.
    std::size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == U'*') {
            // The run starts out empty and grows only when what follows fails to match.
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            // Lets the last '*' take one more character and tries again behind it. With "*ab" and
            // "aab", 'b' fails on the second 'a', the run becomes "a" and the rest matches.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    return m == mask.size();
}

// folder must end in a slash, because names are appended to it directly.
void searchFolder(TStringList& list, const std::string& folder, const std::u32string& mask) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened adds nothing, and the search goes on.
    if (!dir) return;
    std::vector<std::string> files, folders;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat own {};
        if (::fstatat(fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(own.st_mode)) {
            // Folders whose name starts with a dot are not entered, though files named so are
            // listed when they match.
            if (name.front() != '.') folders.push_back(name);
            continue;
        }
        if (S_ISLNK(own.st_mode)) {
            struct stat target {};
            // A link to a file is listed, while a dangling one or a link to a folder is passed
            // over, so a link back to a parent cannot make the search endless.
            if (::fstatat(fd, e->d_name, &target, 0) != 0 || S_ISDIR(target.st_mode)) continue;
        }
        if (maskMatches(mask, foldedCodePoints(name))) files.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so sorting by bytes makes the result repeatable.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : files) list.push_back(folder + f);
    // The folder was closed above, so the depth of the tree does not add open descriptors.
    for (const auto& sub : folders) searchFolder(list, folder + sub + "/", mask);
}

std::mutex& supportMutex() {
    // Made on first use, so it is ready even for a call during the start-up of other static
    // objects.
    static std::mutex m;
    return m;
}

// Returns a reference to the shared text: hold supportMutex for as long as it is used.
std::string& supportAddress() {
    static std::string address = "support@norrik.example";
    return address;
}

}  // namespace

std::string getUserName() {
    std::string name, home;
    // The password database goes first, so USER matters only when there is no entry or it has no
    // name.
    if (ownPasswdEntry(name, home) && !name.empty()) return name;
    return envValue("USER");
}

std::string getComputerName() { return getWorkstationInfo(0); }

std::string getLanGroup() { return getWorkstationInfo(1); }

// 0 gives the host name and 1 the domain name; another number, or a failed call, gives an empty
// text.
std::string getWorkstationInfo(int which) {
    // Zero-filled, and the calls are told one byte less, so the text ends in a zero even when it
    // is cut short.
    char buf[HOST_NAME_MAX + 2] = {};
    if (which == 0) {
        if (::gethostname(buf, sizeof buf - 1) != 0) return "";
        return buf;
    }
    if (which == 1) {
        if (::getdomainname(buf, sizeof buf - 1) != 0) return "";
        const std::string domain = buf;
        // Linux reports "(none)" when no domain name is set.
        return domain == "(none)" ? std::string() : domain;
    }
    return "";
}

std::string getLocalAppDataFolder() { return dataFolder("LOCALAPPDATA", xdgDataHome, "Velkor"); }

std::string getProgramDataFolder() { return dataFolder("PROGRAMDATA", xdgDataHome, "Velkor"); }

std::string getProjectsFolder() { return dataFolder("HOMEPATH", homeFolder, "Velkor Projects"); }

std::string getMyDocumentsFolder() {
    const std::string xdg = envValue("XDG_DOCUMENTS_DIR");
    // Taken as given, without a check that the folder exists, unlike the choices below.
    if (!xdg.empty()) return withoutTrailingSlash(xdg);
    std::string home;
    try {
        home = homeFolder();
    } catch (const Error&) {
        return "/";
    }
    home = withoutTrailingSlash(home);
    const std::string configured = userDirsDocuments(home);
    // The configured folder counts only if it exists; next comes Documents in the home folder,
    // then the home folder itself.
    if (!configured.empty() && directoryExists(configured)) return withoutTrailingSlash(configured);
    if (directoryExists(home + "/Documents")) return home + "/Documents";
    return home;
}

std::string getProgramFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "./";
    // readlink adds no closing zero, so the length has to come from n.
    return extractFilePath(std::string(buf.data(), static_cast<std::size_t>(n)));
}

std::string findProgramFile(std::string_view name) {
    const std::string folder = getProgramFolder();
    const std::string beside = folder + std::string(name);
    if (fileExists(beside)) return beside;
    // For a program in /opt/x/bin/ the prefix is /opt/x/, and the second place searched is
    // /opt/x/share/velkor/.
    const std::string prefix = extractFilePath(withoutTrailingSlash(folder));
    const std::string shared = prefix + "share/velkor/" + std::string(name);
    if (!prefix.empty() && fileExists(shared)) return shared;
    // With the file in neither place the caller still gets a path, the one beside the program.
    return beside;
}

bool runAndWait(const std::string& fileName, const std::vector<std::string>& parameters,
                const std::string& workingFolder, int& exitCode) {
    // Stays -1 unless the program was started and its end was seen.
    exitCode = -1;
    if (fileName.empty()) return false;
    std::vector<std::string> args;
    args.reserve(parameters.size() + 1);
    args.push_back(fileName);
    args.insert(args.end(), parameters.begin(), parameters.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the program is
    // started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    // Changes the folder of the started program only; this process stays where it is.
    if (!workingFolder.empty() && ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    pid_t pid = 0;
    // A name without a slash is looked up in PATH. The error comes back as the result, not in
    // errno.
    const int rc = ::posix_spawnp(&pid, fileName.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal that interrupts the wait is no failure, so the wait starts again.
        if (errno != EINTR) return false;
    }
    // An exit with 3 gives 3, and an end by signal 9 gives 128 + 9 = 137, as in a shell. The
    // result is true in both cases: it tells that the program ran, not that it succeeded.
    if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
    return true;
}

void findFilesRecursive(TStringList& list, const std::string& folder, const std::string& mask) {
    // As in Windows, "*.*" means every file; matched literally it would miss names without a dot.
    const std::u32string folded = foldedCodePoints(mask == "*.*" ? std::string_view("*") : mask);
    searchFolder(list, includeTrailingPathDelimiter(folder), folded);
}

namespace {

// The line ends in bytes [p, p + n): every CR, and every LF but the one of a CR LF. `lastCR`
// tells whether the byte before p was a CR and becomes whether the last byte of these is one.
long long countLineEnds(const char* p, std::size_t n, bool& lastCR) {
    if (n == 0) return 0;
    // The CRs and LFs, less the CR LF pairs, the one across the start included.
    long long ends = lastCR && p[0] == '\n' ? -1 : 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // 16 bytes at a time, and the 16 from one byte on for the LFs after CRs, counted in bytes (up
    // to 255 a lane) and summed into the total before they can overflow.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
    const auto total = [&zero](__m128i counts) {
        alignas(16) std::uint64_t sums[2];
        // Adds up the 16 byte counts as two 64-bit sums, one for each half.
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(counts, zero));
        return static_cast<long long>(sums[0] + sums[1]);
    };
    // 17 bytes are needed because the second load reaches one byte past the first.
    while (i + 17 <= n) {
        __m128i either = zero, pairs = zero;
        for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i crs = _mm_cmpeq_epi8(a, cr);
            // A match gives 0xFF, which is -1 in a byte, so subtracting it adds 1 to the lane.
            either = _mm_sub_epi8(either, _mm_or_si128(_mm_cmpeq_epi8(a, lf), crs));
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(crs, _mm_cmpeq_epi8(b, lf)));
        }
        // For example, CR LF followed by LF has three such characters less one pair, which makes
        // two line ends.
        ends += total(either) - total(pairs);
    }
#endif
    for (; i < n; ++i) {
        // The LF of a pair is counted on its own turn, so its CR adds 0. A CR in the last byte
        // adds 1 at once; if the next block starts with LF, the -1 at its start makes up for it.
        if (p[i] == '\r') ends += i + 1 < n && p[i + 1] == '\n' ? 0 : 1;
        else if (p[i] == '\n') ++ends;
    }
    lastCR = p[n - 1] == '\r';
    return ends;
}

}  // namespace

int countTextFileLines(const std::string& fileName) {
    std::size_t size = 0;
    const int fd = openRegularFile(fileName, size);
    // Large reads into one buffer that stays in the cache.
    std::vector<char> buf(1 << 20);
    long long lines = 0;
    bool lastCR = false, openLine = false;
    while (true) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The reason is fetched before close, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            throw Error("Cannot read file \"" + fileName + "\": " + why);
        }
        if (n == 0) break;
        lines += countLineEnds(buf.data(), static_cast<std::size_t>(n), lastCR);
        const char last = buf[static_cast<std::size_t>(n) - 1];
        // Tells whether the data so far ends inside a line; such a line is added after the loop,
        // so "a", LF, "b" counts as 2 and an empty file as 0.
        openLine = last != '\n' && last != '\r';
    }
    ::close(fd);
    if (openLine) ++lines;
    return static_cast<int>(std::min<long long>(lines, INT_MAX));
}

std::string stripUTF8BOM(std::string_view text) {
    constexpr std::string_view raw = "\xEF\xBB\xBF";
    // What the mark becomes when its three bytes are taken for Windows-1252 and converted to
    // UTF-8, two bytes for each.
    constexpr std::string_view asAnsi = "\xC3\xAF\xC2\xBB\xC2\xBF";  // "ï»¿"
    if (text.substr(0, raw.size()) == raw) return std::string(text.substr(raw.size()));
    if (text.substr(0, asAnsi.size()) == asAnsi) return std::string(text.substr(asAnsi.size()));
    return std::string(text);
}

TStringList delimitedTextToList(std::string_view text, char delimiter, bool removeEmpty) {
    std::string commas(text);
    // Commas already in the text separate as well: with ';', "a;b,c" is split as "a,b,c".
    if (delimiter != ',') std::replace(commas.begin(), commas.end(), delimiter, ',');
    TStringList items = commaTextToList(commas);
    if (removeEmpty) std::erase_if(items, [](const std::string& s) { return s.empty(); });
    return items;
}

std::string floatsToCommaText(std::span<const float> values, int count, int digits) {
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // number.
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        out += floatToStrF(values[i], digits);
    }
    return out;
}

std::string supportEmailAddress() {
    std::lock_guard lock(supportMutex());
    // The copy is made while the lock is held, so a change from another thread cannot touch it.
    return supportAddress();
}

void setSupportEmailAddress(const std::string& address) {
    std::lock_guard lock(supportMutex());
    supportAddress() = address;
}

std::string newerVersionMessage() {
    return "The file you are trying to load has been created with a newer version of VELKOR\r\n"
           "Please upgrade your software or contact Norrik at " +
           supportEmailAddress();
}

bool checkFileVersion(int fileVersion, int codeVersion, const std::function<void(const std::string&)>& tell) {
    // A file of the same version or an older one passes without a message.
    if (codeVersion >= fileVersion) return true;
    if (tell) tell(newerVersionMessage());
    return false;
}

bool checkFileVersion(int fileVersion, int codeVersion) {
    return checkFileVersion(fileVersion, codeVersion, [](const std::string& text) { showInfo(text); });
}

}  // namespace velkor
