// Test labels: threads
#include "base/file_io.h"
// Test labels: threads

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <span>
#include <vector>

#include "base/error.h"
#include "tests/base/support/error_text.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder under /tmp, removed afterwards, so counting its entries shows
// exactly what a save left behind.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable array, not
        // a string literal.
        char tmpl[] = "/tmp/velkor_fileio_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

}  // namespace

TEST_F(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    const std::string path = dir + "/p.gsf";
    writeFileAtomic(path, std::string_view("first"));
    writeFileAtomic(path, std::string_view("second"));
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
    // The iterator does not skip names starting with a dot, so a leftover temporary file would
    // raise the count to 2.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, ALargeFileIsReplacedLikeASmallOne) {
    // A previous file this large is let go after the rename on a thread of its own.
    const std::string path = dir + "/large.gsf";
    const std::vector<std::uint8_t> large(20 << 20, 7);
    writeFileAtomic(path, large);
    writeFileAtomic(path, std::string_view("small"));
    writeFileAtomic(path, large);
    writeFileAtomic(path, large);
    EXPECT_EQ(readWholeFile(path), large);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, FailedWriteKeepsThePreviousFile) {
    const std::string path = dir + "/keep.gsf";
    writeFileAtomic(path, std::string_view("precious"));
    {
        // A write that fails half-way: the file size limit binds root as well.
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the system call fails instead, and the writer can turn that into an
        // Error.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copying the old limits leaves the hard limit alone; lowering just the soft one lets an
        // unprivileged process raise it again below.
        rlimit small = previous;
        small.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(writeFileAtomic(path, std::string_view("the new content")), Error);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_THROW(writeFileAtomic(dir + "/missing/x.gsf", std::string_view("new")), Error);
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
}

TEST_F(FileIo, PiecesAreWrittenInOrderWhateverTheirNumberAndSize) {
    // More pieces than one system call takes, empty ones among them, and one large piece.
    std::vector<std::uint8_t> large(3 << 20);
    std::iota(large.begin(), large.end(), std::uint8_t{0});
    std::vector<std::vector<std::uint8_t>> parts;
    // Lengths run from 0 to 6 and repeat, so one piece in seven is empty. Piece 9, for example, is
    // two bytes of value 9.
    for (int i = 0; i < 2500; ++i) parts.push_back(std::vector<std::uint8_t>(i % 7, static_cast<std::uint8_t>(i)));
    std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
    pieces.insert(pieces.begin() + 1300, large);
    std::vector<std::uint8_t> expected;
    for (const auto& piece : pieces) expected.insert(expected.end(), piece.begin(), piece.end());

    const std::string path = dir + "/pieces.gsf";
    AtomicFileWriter file(path);
    // The 2,501 pieces go out as 1,000 and then 1,501, so the second call alone exceeds the 1,024
    // buffers Linux takes in one vectored write. The large piece, at index 1300, falls into that
    // second call.
    file.write(std::span<const std::span<const std::uint8_t>>(pieces).first(1000));
    file.write(std::span<const std::span<const std::uint8_t>>(pieces).subspan(1000));
    file.commit();
    EXPECT_EQ(readWholeFile(path), expected);
}

TEST_F(FileIo, AWriteStoppedPartWayKeepsThePreviousFile) {
    const std::string path = dir + "/keep.gsf";
    writeFileAtomic(path, std::string_view("precious"));
    // A file size limit makes the write stop part way through a piece and then fail.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Two blocks make 140,000 bytes against a limit of 100,000: the first fits whole, the second
    // stops after 30,000. Taking that short write for success would leave a truncated file.
    const std::vector<std::uint8_t> block(70000, 1);
    const std::span<const std::uint8_t> pieces[] = {block, block};
    // The writer lives inside the try block, so its destructor has run, and its temporary file
    // must be gone, before the folder is counted below.
    try {
        AtomicFileWriter file(path);
        file.write(pieces);
        file.commit();
        ADD_FAILURE() << "the write went past the size limit";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("keep.gsf"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    const auto bytes = readWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FileIo, ReadErrorsNameTheFile) {
    try {
        readWholeFile(dir + "/nothing.ncf");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing.ncf"), std::string::npos);
    }
    EXPECT_THROW(readWholeFile(dir), Error);
}

TEST_F(FileIo, TextFilesDecodeToUtf8) {
    // The literal is split because a hex escape swallows every hex digit that follows: \xBF
    // directly before an a would become one over-long number. The byte-order mark must not appear
    // in the result.
    writeFileAtomic(dir + "/t.txt", std::string_view("\xEF\xBB\xBF"
                                                     "a\xC3\xA9"));
    EXPECT_EQ(readTextFile(dir + "/t.txt"), "a\xC3\xA9");
    // A lone E9 is not valid UTF-8, so the text is taken as single-byte, and E9, an e with acute
    // accent, becomes C3 A9.
    writeFileAtomic(dir + "/w.txt", std::string_view("a\xE9"));
    EXPECT_EQ(readTextFile(dir + "/w.txt"), "a\xC3\xA9");
}

TEST(FilePaths, NameHelpers) {
    EXPECT_EQ(extractFileName("/a/b/c.gsf"), "c.gsf");
    EXPECT_EQ(extractFilePath("/a/b/c.gsf"), "/a/b/");
    EXPECT_EQ(extractFileExt("/a/b.c/d"), "");
    EXPECT_EQ(extractFileExt("/a/b/c.tar.gz"), ".gz");
    EXPECT_EQ(changeFileExt("/a/p.gsf", ".settings"), "/a/p.settings");
    EXPECT_EQ(changeFileExt("/a/p", ".bak"), "/a/p.bak");
    EXPECT_EQ(includeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(includeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(FilePaths, SafeFileNamesNeverLeaveTheFolder) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each separator or reserved character becomes one underscore, so a\b:c*? gains four. Dots
    // stay inside longer names, but a name that is empty or exactly two dots cannot name a file
    // and becomes a single underscore.
    const Case cases[] = {{"K-40", "K-40"},
                          {"../../etc/passwd", ".._.._etc_passwd"},
                          {"..", "_"},
                          {"", "_"},
                          {"a\\b:c*?", "a_b_c__"},
                          {"line\nbreak", "line_break"}};
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- what a load may open

TEST_F(FileIo, LoadsRefuseAnythingButARegularFileWithoutWaiting) {
    const std::string fifo = dir + "/queue.gsf";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // load that waited would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {{fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {dir, "folder"}};
    for (const Case& c : cases) {
        // The unary plus turns both lambdas into plain function pointers; as lambdas they would
        // have two unrelated types and the braced list could not be deduced.
        for (const auto& load : {+[](const std::string& p) { readWholeFile(p); },
                                 +[](const std::string& p) { FileByteSource source(p); }}) {
            const std::string text = test::errorText([&] { load(c.path); });
            EXPECT_NE(text.find(c.path), std::string::npos) << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
    }
}

// The same bytes through the window as from memory, for reads on both sides of its edges.
TEST_F(FileIo, AFileSourceGivesTheFileBytesWhereverTheReaderGoes) {
    std::vector<std::uint8_t> bytes((3 << 20) + 123);
    // The multiplier is odd and the byte holds bits 13 to 20 of the product, so moving i by 1 MiB
    // flips the byte's top bit. Data taken from 1 MiB too early or too late cannot match.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const std::string path = dir + "/big.gsf";
    writeFileAtomic(path, bytes);
    FileByteSource source(path);
    ASSERT_EQ(source.size(), bytes.size());
    ByteReader file(source), memory(bytes);
    struct Step {
        std::size_t at, copied, peeked;
    };
    // Offsets jump forwards and back around the 1 MiB marks. The third step reads bytes 1,048,574
    // to 1,048,581, across the first mark, and the last one ends exactly at the end of the file.
    const Step steps[] = {{0, 4, 4},
                          {10, 700000, 16},
                          {(1 << 20) - 2, 8, 8},
                          {5, 2 << 20, 3},
                          {(2 << 20) - 1, 300, (1 << 20) + 5},
                          {100, 1, 1},
                          {bytes.size() - 9, 9, 9}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        file.seek(s.at);
        memory.seek(s.at);
        std::vector<std::uint8_t> a(s.copied), b(s.copied);
        file.readBytes(a.data(), a.size());
        memory.readBytes(b.data(), b.size());
        ASSERT_EQ(a, b);
        // The offset given to peek is absolute: in the last step the reader already stands at the
        // end of the file, yet nine bytes can be peeked.
        const auto pa = file.peek(s.at, s.peeked), pb = memory.peek(s.at, s.peeked);
        ASSERT_TRUE(std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()));
    }
    EXPECT_THROW(file.peek(bytes.size() - 2, 3), StreamError);
}

// Sparse files of 3 and 5 GiB ending in a marker: read through the window wherever the host can
// address them, refused with an error naming the file where it cannot (a 32-bit host loads
// nothing whole above 2 GiB and addresses nothing above 4 GiB).
TEST_F(FileIo, FilesAboveTwoAndFourGiBAreReadOrRefusedByWhatTheHostCanAddress) {
    constexpr bool wide = sizeof(void*) == 8;
    struct Case {
        std::uint64_t size;
        bool windowed;  // FileByteSource reads it
    };
    const Case cases[] = {{std::uint64_t{3} << 30, true}, {std::uint64_t{5} << 30, wide}};
    const std::uint8_t marker[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir + "/sparse-" + std::to_string(c.size >> 30) + ".gsf";
        {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            // Writing at size - 4 extends the file and leaves a hole before the marker, so the
            // gigabytes take up almost no disk space.
            ASSERT_EQ(::pwrite(fd, marker, 4, static_cast<off_t>(c.size - 4)), 4);
            ::close(fd);
        }
        if (c.windowed) {
            FileByteSource source(path);
            ASSERT_EQ(source.size(), c.size);
            ByteReader reader(source);
            reader.seek(static_cast<std::size_t>(c.size - 4));
            // readU32 takes the first byte as the lowest. In the 5 GiB file, an offset cut to 32
            // bits would land in the zeros of the hole.
            EXPECT_EQ(reader.readU32(), 0x04030201u);
        } else {
            const std::string text = test::errorText([&] { FileByteSource source(path); });
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find("more than a 32-bit program can address"), std::string::npos) << text;
        }
        // A whole-file load needs one buffer of the full size, so a 32-bit host refuses even the 3
        // GiB file that the window can read.
        if (!wide) {
            const std::string text = test::errorText([&] { readWholeFile(path); });
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find("more than a 32-bit program"), std::string::npos) << text;
        }
        fs::remove(path);
    }
}

TEST_F(FileIo, AFileThatShrinksWhileItLoadsIsAnErrorNamingIt) {
    const std::string path = dir + "/shrinking.gsf";
    // The rest of the file read as one copy, and in pieces (as several threads read a file).
    const std::function<void(ByteReader&, std::vector<std::uint8_t>&)> reads[] = {
        [](ByteReader& reader, std::vector<std::uint8_t>& rest) { reader.readBytes(rest.data(), rest.size()); },
        [](ByteReader& reader, std::vector<std::uint8_t>& rest) {
            const std::span<std::uint8_t> pieces[] = {std::span(rest).first(100), std::span(rest).subspan(100)};
            reader.readPiecesAt(reader.position(), pieces);
        },
    };
    for (const auto& read : reads) {
        // Written anew in each round, because the previous one left the file cut to 1 MiB.
        writeFileAtomic(path, std::vector<std::uint8_t>(4 << 20, 3));
        FileByteSource source(path);
        ByteReader reader(source);
        EXPECT_EQ(reader.readU32(), 0x03030303u);
        // Cutting the file after it was opened makes the source's size stale: remaining() still
        // gives 4,194,304 - 4 = 4,194,300 bytes, while the file ends at 1,048,576. The read must
        // fail rather than hand back a part-filled buffer.
        ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);
        std::vector<std::uint8_t> rest(reader.remaining());
        const std::string text = test::errorText([&] { read(reader, rest); });
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("changed or went away"), std::string::npos) << text;
    }
}

// ---------------------------------------------------------------- how a save replaces the file

TEST_F(FileIo, ASaveThroughALinkReplacesItsTargetAndKeepsThePermissions) {
    fs::create_directory(dir + "/real");
    const std::string real = dir + "/real/p.gsf", link = dir + "/p.gsf", chain = dir + "/chain.gsf";
    writeFileAtomic(real, std::string_view("old"));
    chmod(real.c_str(), 0640);
    // A relative link target counts from the link's own folder, not from the working directory.
    // The second link points at this one, so the save has two to follow.
    fs::create_symlink("real/p.gsf", link);
    fs::create_symlink(link, chain);
    writeFileAtomic(chain, std::string_view("new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chain));
    const auto bytes = readWholeFile(real);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type bits. A new file renamed into place brings its own mode, so the
    // old file's mode has to be carried over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // This link points to itself, so following it would not end; the save must give up with an
    // error.
    fs::create_symlink("loop.gsf", dir + "/loop.gsf");
    const std::string text = test::errorText([&] { writeFileAtomic(dir + "/loop.gsf", std::string_view("x")); });
    EXPECT_NE(text.find("loop.gsf"), std::string::npos) << text;
}

namespace {

// Lists names starting with a dot, as the writer's temporaries do. Directory order is unspecified,
// so callers compare counts or single entries.
std::vector<std::string> hiddenEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
}

// Starts a save of path in a child process that is killed before it completes.
void killedSave(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        AtomicFileWriter file(path);
        file.write(std::vector<std::uint8_t>(1000, 1));
        // SIGKILL cannot be caught, so no destructor runs and the temporary file stays behind, as
        // after a crash.
        raise(SIGKILL);
    }
    int status = 0;
    // Reaps the child, so its process id no longer belongs to a living writer when the next save
    // looks at the leftovers.
    waitpid(child, &status, 0);
}

}  // namespace

TEST_F(FileIo, TemporariesOfKilledSavesAreRemovedAtTheNextSaveOfTheirTarget) {
    // Names up to the file system's limit, cut inside a two-byte character, save like short ones.
    std::string longName = std::string(241, 'a');
    // 241 letters, six two-byte characters and a two-byte extension make 255. A temporary name
    // adds a dot, the writer's number and an ending, so the target's part must be shortened.
    for (int i = 0; i < 6; ++i) longName += "\xC3\xA9";
    longName += ".g";
    ASSERT_EQ(longName.size(), 255u);
    for (const std::string& name : {std::string("p.gsf"), longName}) {
        SCOPED_TRACE(name.size());
        const std::string path = dir + "/" + name, other = dir + "/q.gsf";
        writeFileAtomic(path, std::string_view("kept"));
        killedSave(path);
        killedSave(other);
        const auto left = hiddenEntries(dir);
        ASSERT_EQ(left.size(), 2u);
        for (const auto& entry : left) {
            EXPECT_LE(entry.size(), 255u);
            EXPECT_TRUE(entry.ends_with(".tmp")) << entry;
        }
        writeFileAtomic(path, std::string_view("new"));
        EXPECT_EQ(hiddenEntries(dir).size(), 1u);  // the other target's stays until its own save
        writeFileAtomic(other, std::string_view("q"));
        EXPECT_TRUE(hiddenEntries(dir).empty());
        const auto bytes = readWholeFile(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
        fs::remove(path);
    }
}

TEST_F(FileIo, ASaveNamesItsTemporaryAfterTargetAndWriterAndLeavesLivingWritersAlone) {
    const std::string path = dir + "/p.gsf";
    const std::string living = dir + "/.p.gsf.1-0.tmp";  // process 1 is always there
    std::ofstream(living) << "partial";
    // The constructor alone creates the temporary file, so it can be looked for before anything is
    // written.
    AtomicFileWriter file(path);
    const std::string mine = ".p.gsf." + std::to_string(getpid()) + "-";
    const auto during = hiddenEntries(dir);
    EXPECT_EQ(std::count_if(during.begin(), during.end(), [&](const auto& e) { return e.starts_with(mine); }), 1)
        << ::testing::PrintToString(during);
    file.commit();
    EXPECT_EQ(hiddenEntries(dir), std::vector<std::string>{".p.gsf.1-0.tmp"});
}
