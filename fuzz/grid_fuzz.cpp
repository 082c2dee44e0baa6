// The grid stream, read from memory and from a file: both must agree. A pipe named as the file
// is refused without being read. A refused load leaves the grid as it was; a grid read once is
// written and read again to the same bytes.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <thread>

#include "core/grid/data_grid.h"
#include "base/error.h"
#include "fuzz/support/fuzz_driver.h"

namespace velkor::fuzz {
namespace {

std::vector<std::uint8_t> streamOf(const TNPA& grid) {
    ByteWriter w;
    grid.serializeToStream(w);
    return w.take();
}

// The grid a load starts from, so that a refused load can be seen to change nothing.
TNPA startGrid() {
    TNPA g;
    g.Initialize({"Before", "Load"}, 2);
    g.setValue(0, 1, 2.5);
    g.Tag(1, 4);
    return g;
}

// The grid's stream after a successful read, none after a refused one.
std::optional<std::vector<std::uint8_t>> readFromMemory(std::span<const std::uint8_t> data) {
    TNPA g = startGrid();
    const auto before = streamOf(g);
    ByteReader r(data);
    try {
        g.serializeFromStream(r);
    } catch (const Error&) {
        check(streamOf(g) == before, "a refused grid stream changed the grid");
        return std::nullopt;
    }
    check(g.getHeaders().size() == static_cast<std::size_t>(g.cols()), "header count differs from column count");
    for (int c = 0; c < g.cols(); ++c)
        check(g.getColumn(c).size() == static_cast<std::size_t>(g.rows()), "columns of different lengths");
    return streamOf(g);
}

std::optional<std::vector<std::uint8_t>> loadFile(const std::string& path, const std::string& shownName) {
    TNPA g = startGrid();
    const auto before = streamOf(g);
    try {
        g.LoadFromFile(path);
    } catch (const Error& e) {
        check(streamOf(g) == before, "a refused load changed the grid");
        check(g.fileName().empty(), "a refused load kept the file name");
        check(std::string_view(e.what()).find(shownName) != std::string_view::npos,
              "the load error does not name the file");
        return std::nullopt;
    }
    check(g.fileName() == path, "a load did not take the file name");
    return streamOf(g);
}

// The same bytes offered through a pipe, which a load refuses as no regular file.
std::optional<std::vector<std::uint8_t>> loadPipe(std::span<const std::uint8_t> data) {
    int fds[2];
    check(::pipe2(fds, O_CLOEXEC) == 0, "no pipe");
    std::thread writer([&data, fd = fds[1]] {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;  // the reader went away
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    std::optional<std::vector<std::uint8_t>> result;
    try {
        result = loadFile(path, path);
    } catch (...) {
        ::close(fds[0]);
        writer.join();
        throw;
    }
    ::close(fds[0]);
    writer.join();
    return result;
}

}  // namespace

void fuzzOne(std::span<const std::uint8_t> data) {
    static const bool ignoreSigpipe = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoreSigpipe;

    const auto fromMemory = readFromMemory(data);

    const std::string path = scratchPath("grid.npa");
    writeScratchFile(path, data);
    check(loadFile(path, path) == fromMemory, "a file reads differently from memory");
    check(!loadPipe(data).has_value(), "a pipe loaded as if it were a file");

    if (fromMemory) {
        const auto again = readFromMemory(*fromMemory);
        check(again.has_value(), "a written grid stream does not read back");
        check(*again == *fromMemory, "a grid stream written and read again changed");
    }
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;

    TNPA g;
    g.Initialize({"Time", "Dos\xc3\xa9 \xce\xb1", "Lat"}, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.setValue(c, r, r * 10.5 + c);
    g.Tag(1, 2);
    g.SetValid(2, false);
    out.push_back({"current", streamOf(g)});
    out.push_back({"empty", streamOf(TNPA())});

    // The older layouts the reader still takes, as the old writers laid them out.
    ByteWriter v4097;
    v4097.writeU16(4097);
    const std::string names = "A\r\nB\r\n";
    v4097.writeI32(static_cast<std::int32_t>(names.size()));
    v4097.writeBytes(names.data(), names.size());
    v4097.writeI32(2);
    v4097.writeI32(2);
    for (float f : {0.1f, 2.0f, -3.5f, 1e38f}) v4097.writeF32(f);
    out.push_back(seedOf("v4097_no_tags", v4097));

    ByteWriter v1;
    v1.writeU16(1);
    v1.writeU16(0);
    for (std::int32_t field : {2, 0, 1, 3, 3, 0}) v1.writeI32(field);  // sections, rows + 1, columns + 1
    v1.writeBytes("abc", 3);
    auto record = [&v1](std::uint8_t flag, std::string_view utf8) {
        const std::u16string text(utf8.begin(), utf8.end());
        v1.writeI32(static_cast<std::int32_t>(text.size() * 2));
        v1.writeU8(flag);
        v1.writeBytes(text.data(), text.size() * 2);
    };
    record(0, "Header\r\nTime\r\nDose");
    record(1, "0\r\n1.5\r\n0.1");
    record(0, "1\r\nabc");
    out.push_back(seedOf("v1", v1));
    return out;
}

}  // namespace velkor::fuzz
