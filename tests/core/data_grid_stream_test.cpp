// Test labels: threads
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>

#include "core/grid/data_grid.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/ui_services.h"

using namespace velkor;

namespace {

// Little-endian bytes written out by hand, independent of the stream classes.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Keeps just the low byte of its argument, which u16 relies on for its high half. Returning
    // the object lets a whole layout be written as one chain.
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    // Takes 64 bits so that negative counts and unsigned bit patterns both fit: -1 becomes FF FF
    // FF FF, and the halves of a double pass through unchanged.
    Bytes& i32(std::int64_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return u16(u & 0xFFFF).u16(u >> 16);
    }
    Bytes& f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return i32(u);
    }
    // Copies the bit pattern instead of converting the value, and writes the low half first, so
    // NaN and -0.0 keep their exact bits.
    Bytes& f64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return i32(u & 0xFFFFFFFFu).i32(u >> 32);
    }
    Bytes& text(std::string_view s) {
        for (char c : s) u8(static_cast<unsigned char>(c));
        return *this;
    }
    // A version-1 record: byte count, flag, UTF-16LE text.
    Bytes& v1Record(unsigned flag, std::u16string_view s) {
        // The count is in bytes, two for each UTF-16 unit, and covers neither itself nor the flag.
        // An empty record therefore takes 5 bytes.
        i32(static_cast<std::int64_t>(s.size() * 2)).u8(flag);
        for (char16_t c : s) u16(c);
        return *this;
    }
};

// Streams are compared as hex text so that a failing test prints the differing bytes legibly. The
// buffer holds two digits, a space and the terminating zero.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (auto v : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", v);
        out += buf;
    }
    return out;
}

std::vector<std::uint8_t> streamOf(const TNPA& g) {
    ByteWriter w;
    g.serializeToStream(w);
    return w.take();
}

// Compares bits because == would call a NaN unequal to itself and -0.0 equal to 0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Everything a reader replaces, to show that a refused stream changed nothing.
struct Snapshot {
    TStringList headers;
    std::vector<std::vector<double>> cells;
    std::vector<std::uint16_t> reasons;
    std::vector<bool> tagged, valid;

    // Copies the content, so later changes to the grid do not reach the snapshot. Cells are
    // compared by value: a single NaN would make two snapshots of the same grid differ, so tests
    // with such cells compare streams or use sameBits instead.
    explicit Snapshot(const TNPA& g) : headers(g.getHeaders()) {
        for (int c = 0; c < g.cols(); ++c) cells.emplace_back(g.getColumn(c).begin(), g.getColumn(c).end());
        for (int r = 0; r < g.rows(); ++r) {
            reasons.push_back(g.GetReason(r));
            tagged.push_back(g.IsTagged(r));
            valid.push_back(g.IsValid(r));
        }
    }
    bool operator==(const Snapshot&) const = default;
};

// Gives the grid some content that none of the test streams hold, so that a read which fails
// halfway cannot go unnoticed.
TNPA oldGrid() {
    TNPA g;
    g.Initialize({"Old"}, 1);
    g.setValue(0, 0, 7);
    g.SetTag(0, true, 9);
    return g;
}

// Headers Time and Lat, 3 rows: the 85-byte stream.
TNPA timeLatGrid() {
    TNPA g;
    g.Initialize({"Time", "Lat"}, 3);
    // The values tell doubles from singles: 0.1 changes when it is narrowed and 1e-300 would
    // become 0. The negative zero tests that signs are kept.
    const double time[] = {45292.5, 45292.6, 0.1};
    const double lat[] = {-33.25, -0.0, 1e-300};
    for (int r = 0; r < 3; ++r) {
        g.setValue(0, r, time[r]);
        g.setValue(1, r, lat[r]);
    }
    g.SetValid(0, true);
    g.SetValid(1, true);
    g.Tag(1, 4);
    // Row 2 is tagged without having been marked valid, so the two states must be stored
    // separately. Its reason uses the highest and the lowest bit of the 16.
    g.SetTag(2, true, 0x8001);
    return g;
}

// Layout: version, length of the header text, names each ended by CR LF, column count, row count,
// then the cells column by column. After them each row has 4 bytes: valid, tagged and a 16-bit
// reason, with 255 for true.
Bytes timeLatBytes(unsigned version = 4098) {
    Bytes b;
    b.u16(version).i32(11).text("Time\r\nLat\r\n").i32(2).i32(3);
    b.f64(45292.5).f64(45292.6).f64(0.1).f64(-33.25).f64(-0.0).f64(1e-300);
    b.u8(255).u8(0).u16(0).u8(255).u8(255).u16(4).u8(0).u8(255).u16(0x8001);
    return b;
}
// The 14 bytes are the version (2), the text length (4) and the two counts (8); then come 11 bytes
// of names and 6 doubles. The tag block starts at offset 73, and 3 rows of 4 bytes bring the total
// to 85.
constexpr std::size_t timeLatCellsEnd = 14 + 11 + 48;

// Differs from the current layout just in its cells, which are singles of 4 bytes.
Bytes v4097Bytes() {
    Bytes b;
    b.u16(4097).i32(3).text("A\r\n").i32(1).i32(2).f32(0.1f).f32(-2.5f);
    b.u8(255).u8(255).u16(4).u8(0).u8(0).u16(0);
    return b;
}
constexpr std::size_t v4097CellsEnd = 2 + 4 + 3 + 8 + 8;

// Version 1: three leading sections of 2, 0 and 1 bytes, two columns, two rows.
Bytes v1Bytes() {
    Bytes b;
    // After the version come a zero word, the three section lengths, the row and column counts,
    // each one too high, and a zero. So 3 and 3 mean two rows and two columns.
    b.u16(1).u16(0).i32(2).i32(0).i32(1).i32(3).i32(3).i32(0);
    b.u8(0xAA).u8(0xBB).u8(0xCC);
    // The first line of each record is a label and no cell: Header, 0 and 1 are dropped when read.
    // The last row has one cell that is no number and lacks the other, to cover both gaps.
    b.v1Record(7, u"Header\r\nTime\r\nDos\u00e9 \u03b1");
    b.v1Record(1, u"0\r\n1.5\r\n0.1");
    b.v1Record(0, u"1\r\nabc");
    return b;
}

// Version 1 cells are read as singles, so 0.1 returns as 0.1f widened. Text that is no number and
// a missing cell both become 1e38. The flag of a row record sets its tag, while rows are valid
// whatever the flag and carry reason 0. Alpha is not in the code page and turns into a question
// mark.
void expectV1Content(const TNPA& g) {
    EXPECT_EQ(g.getHeaders(), (TStringList{"Time", "Dos\u00e9 ?"}));
    ASSERT_EQ(g.rows(), 2);
    EXPECT_EQ(g.value(0, 0), 1.5);
    EXPECT_EQ(g.value(1, 0), static_cast<double>(0.1f));
    EXPECT_EQ(g.value(0, 1), static_cast<double>(1e38f));
    EXPECT_EQ(g.value(1, 1), static_cast<double>(1e38f));
    EXPECT_TRUE(g.IsValid(0));
    EXPECT_TRUE(g.IsTagged(0));
    EXPECT_TRUE(g.IsValid(1));
    EXPECT_FALSE(g.IsTagged(1));
    EXPECT_EQ(g.GetReason(0), 0);
}

std::string errorOf(TNPA& g, const std::vector<std::uint8_t>& bytes) {
    ByteReader r(bytes);
    try {
        g.serializeFromStream(r);
    } catch (const Error& e) {
        return e.what();
    }
    // A text that matches no expected message, so a stream read without complaint fails the
    // caller's search.
    return "<no error>";
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name into its argument, so this must be an array of its own
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/velkor_grid_XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    // Unlinks the files first, since rmdir removes empty folders only. A subfolder would stay
    // behind, so tests must put just plain files here.
    ~TempDir() {
        for (const auto& name : names()) ::unlink((path_ + "/" + name).c_str());
        ::rmdir(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The order is whatever readdir gives, so a test that compares this list with more than one
    // name would have to sort it first.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.emplace_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on to read it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// ---------------------------------------------------------------- byte layouts

TEST(GridStreamLayout, CurrentVersionByteByByte) {
    const auto written = streamOf(timeLatGrid());
    const auto expected = timeLatBytes().b;
    ASSERT_EQ(written.size(), 85u);
    EXPECT_EQ(hex(written), hex(expected));
}

TEST(GridStreamLayout, AGridWithoutColumnsIsFourteenBytes) {
    EXPECT_EQ(hex(streamOf(TNPA())), "02 10 00 00 00 00 00 00 00 00 00 00 00 00 ");
    TNPA g;
    // Rows without columns must add no tag records; four of them would make the stream 30 bytes
    // long.
    g.Initialize({}, 4);
    EXPECT_EQ(streamOf(g).size(), 14u);
}

TEST(GridStreamLayout, ReadBackRestoresNamesCellsAndTagsExactly) {
    const TNPA source = timeLatGrid();
    auto bytes = streamOf(source);
    // The reader must stop at the end of its own data, at 85, and not treat the extra byte as an
    // error, because the grid can be one part of a longer stream.
    bytes.push_back(0x5A);  // whatever follows the grid in a project file
    TNPA g = oldGrid();
    ByteReader r(bytes);
    g.serializeFromStream(r);
    EXPECT_EQ(r.position(), 85u);
    EXPECT_TRUE(Snapshot(g) == Snapshot(source));
    // The snapshot above takes 0.0 and -0.0 for equal, so the bits are compared as well.
    for (int c = 0; c < 2; ++c)
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(sameBits(g.value(c, row), source.value(c, row))) << c << "," << row;
    bytes.pop_back();
    EXPECT_EQ(streamOf(g), bytes);
}

TEST(GridStreamLayout, SpecialValuesSurviveARoundTrip) {
    TNPA g;
    g.Initialize({"X"}, 5);
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min(), -0.0, 1e38};
    for (int r = 0; r < 5; ++r) g.setValue(0, r, values[r]);
    TNPA back;
    const auto bytes = streamOf(g);
    ByteReader reader(bytes);
    back.serializeFromStream(reader);
    // The NaN in the first row rules out comparison by value here.
    for (int r = 0; r < 5; ++r) EXPECT_TRUE(sameBits(back.value(0, r), values[r])) << r;
}

TEST(GridStreamLayout, UnknownVersionWordsReadAsTheCurrentLayout) {
    // Only 1 and 4097 have layouts of their own here. The words below, between and above them must
    // fall through to the current layout and not be refused.
    for (unsigned version : {0u, 2u, 4096u, 4099u, 0xFFFFu}) {
        TNPA g;
        const auto bytes = timeLatBytes(version).b;
        ByteReader r(bytes);
        g.serializeFromStream(r);
        EXPECT_TRUE(Snapshot(g) == Snapshot(timeLatGrid())) << version;
    }
}

TEST(GridStreamLayout, Version4097WidensItsSingles) {
    TNPA g;
    const auto bytes = v4097Bytes().b;
    ByteReader r(bytes);
    g.serializeFromStream(r);
    EXPECT_EQ(r.position(), bytes.size());
    EXPECT_EQ(g.getHeaders(), (TStringList{"A"}));
    EXPECT_EQ(g.value(0, 0), static_cast<double>(0.1f));
    // Guards against a conversion through decimal text, which would give exactly 0.1 instead of
    // the widened single.
    EXPECT_NE(g.value(0, 0), 0.1);
    EXPECT_EQ(g.value(0, 1), -2.5);
    EXPECT_TRUE(g.IsTagged(0));
    EXPECT_EQ(g.GetReason(0), 4);
    EXPECT_FALSE(g.IsValid(1));
    // Written again in the current layout, with doubles.
    const auto current = streamOf(g);
    EXPECT_EQ(current[0], 0x02);
    EXPECT_EQ(current[1], 0x10);
    // Two cells grow from 4 to 8 bytes each; the rest keeps its size.
    EXPECT_EQ(current.size(), bytes.size() + 8);
}

TEST(GridStreamLayout, Version1RecordsReadRelativeToTheGridStart) {
    Bytes b;
    b.text("GSF");  // bytes of a container before the grid
    const auto grid = v1Bytes().b;
    b.b.insert(b.b.end(), grid.begin(), grid.end());
    b.u8(0x5A);
    TNPA g = oldGrid();
    ByteReader r(b.b);
    // The grid starts at an odd offset behind foreign bytes, so positions taken from the start of
    // the stream instead of the grid would miss the sections and records. The byte after the grid
    // must stay unread.
    r.seek(3);
    g.serializeFromStream(r);
    EXPECT_EQ(r.position(), b.b.size() - 1);
    expectV1Content(g);
}

TEST(GridStreamLayout, HeaderNamesPassThroughTheStreamCodePage) {
    TNPA g;
    g.Initialize({"\u00b5Sv/h", "Dos\u00e9", "\u03b1 count", "Line"}, 1);
    // Line breaks separate the names in the stream, so one inside a name would split it in two on
    // reading. The writer puts a space for each of its two characters.
    g.getHeaders()[3] = "two\r\nlines";
    const auto bytes = streamOf(g);
    // The first name starts at offset 6, after the version (2 bytes) and the text length (4). In
    // UTF-8 the micro sign would begin with 0xC2.
    EXPECT_EQ(bytes[6], 0xB5);  // micro sign in Windows-1252
    TNPA back;
    ByteReader r(bytes);
    back.serializeFromStream(r);
    EXPECT_EQ(back.getHeaders(), (TStringList{"\u00b5Sv/h", "Dos\u00e9", "? count", "two  lines"}));

    // Headers can be changed from outside and so lose step with the columns. Writing is then
    // refused, although reading such a stream is allowed.
    g.getHeaders().push_back("extra");
    ByteWriter w;
    EXPECT_THROW(g.serializeToStream(w), Error);
}

// ---------------------------------------------------------------- bad streams

TEST(GridStreamLayout, HeaderNamesAreNotCountedAgainstTheColumns) {
    // Two columns of two rows; the header text as the original wrote it, a name with a line break
    // reading as two names.
    const auto current = [](std::string_view names) {
        Bytes b;
        // The text length is taken from the names given, so these streams are consistent but for
        // the number of names. Columns are stored one after the other, which puts 4 in the last
        // row of the second column.
        b.u16(4098).i32(static_cast<std::int64_t>(names.size())).text(names).i32(2).i32(2);
        b.f64(1).f64(2).f64(3).f64(4);
        b.u8(255).u8(0).u16(0).u8(255).u8(255).u16(4);
        return b.b;
    };
    const auto version1 = [](std::u16string_view header) {
        Bytes b;
        b.u16(1).u16(0).i32(0).i32(0).i32(0).i32(3).i32(3).i32(0);
        // Stores the same cells row by row: the last record holds label 1 and the values 3 and 4,
        // so value(1, 1) is 4 here as well and one check serves both layouts.
        b.v1Record(0, header).v1Record(0, u"0\r\n1\r\n2").v1Record(1, u"1\r\n3\r\n4");
        return b.b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        TStringList headers;
        const char* warning;  // nullptr: none
    };
    const Case cases[] = {
        {"as many names as columns", current("Time\r\nHeight\r\n"), {"Time", "Height"}, nullptr},
        {"a name that held a line break",
         current("Time\r\nHeight\r\n(m)\r\n"),
         {"Time", "Height"},
         "3 header names for 2 columns: the names beyond the last column were dropped"},
        {"fewer names",
         current("Time\r\n"),
         {"Time", ""},
         "1 header names for 2 columns: the columns without a name were given an empty one"},
        {"no names", current(""), {"", ""}, "0 header names for 2 columns"},
        {"v1 more names", version1(u"h\r\nA\r\nB\r\nC"), {"A", "B"}, "3 header names for 2 columns"},
        {"v1 fewer names", version1(u"h\r\nA"), {"A", ""}, "1 header names for 2 columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNPA g;
        ByteReader r(c.bytes);
        g.serializeFromStream(r);
        // The reader must get past the surplus or lacking names to the cells and tags and end
        // exactly at the end of the stream, so the column count may not come from the names.
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(g.getHeaders(), c.headers);
        EXPECT_EQ(g.cols(), 2);
        EXPECT_EQ(g.value(1, 1), 4.0);
        if (c.warning) {
            ASSERT_EQ(g.loadWarnings().size(), 1u);
            EXPECT_NE(g.loadWarnings()[0].find(c.warning), std::string::npos) << g.loadWarnings()[0];
        } else {
            EXPECT_TRUE(g.loadWarnings().empty());
        }
        // Written again, names and columns agree; the next read's warnings replace these.
        const Snapshot read(g);
        const auto bytes = streamOf(g);
        ByteReader back(bytes);
        // Reads into the grid that still carries the warning: a clean read has to clear it, not
        // add to it.
        g.serializeFromStream(back);
        EXPECT_TRUE(Snapshot(g) == read);
        EXPECT_TRUE(g.loadWarnings().empty());
    }
}

// Cuts each layout at each length. Before requiredEnd a cut must raise an error and leave the grid
// as it was; after it the cells are complete and the read succeeds with default tags. Version 1
// has no tag block, so there each cut is an error.
TEST(GridStreamBadInput, TruncationAtEveryOffset) {
    struct Fixture {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t requiredEnd;  // from here on only the tag block is missing
        std::size_t start;
    };
    Bytes v1Embedded;
    v1Embedded.text("xy");
    const auto v1 = v1Bytes().b;
    v1Embedded.b.insert(v1Embedded.b.end(), v1.begin(), v1.end());
    const Fixture fixtures[] = {
        {"4098", timeLatBytes().b, timeLatCellsEnd, 0},
        {"4097", v4097Bytes().b, v4097CellsEnd, 0},
        {"1", v1Embedded.b, v1Embedded.b.size(), 2},
    };
    for (const auto& f : fixtures) {
        TNPA complete;
        {
            ByteReader r(f.bytes);
            r.seek(f.start);
            complete.serializeFromStream(r);
        }
        for (std::size_t cut = f.start; cut < f.bytes.size(); ++cut) {
            const std::vector<std::uint8_t> prefix(f.bytes.begin(), f.bytes.begin() + static_cast<long>(cut));
            TNPA g = oldGrid();
            ByteReader r(prefix);
            r.seek(f.start);
            if (cut < f.requiredEnd) {
                try {
                    g.serializeFromStream(r);
                    ADD_FAILURE() << f.name << ": no error at cut " << cut;
                } catch (const Error& e) {
                    // With less than two bytes there is no version word, which has a message of
                    // its own. It ends in a colon and a space because a bare stream has no file
                    // name to add.
                    if (cut < f.start + 2)
                        EXPECT_STREQ(e.what(), "cannot read objectversion of NPA file: ") << f.name << " " << cut;
                    else
                        EXPECT_EQ(std::string(e.what()).rfind("Stream read error in TNPA.serializeFromStream: ", 0), 0u)
                            << f.name << " " << cut << ": " << e.what();
                }
                EXPECT_TRUE(Snapshot(g) == Snapshot(oldGrid())) << f.name << " " << cut;
            } else {
                // A torn tag block is used up to the cut but not applied in part: each row comes
                // back valid, untagged and with reason 0, even those whose tag bytes were
                // complete.
                g.serializeFromStream(r);
                EXPECT_EQ(r.position(), cut) << f.name;
                EXPECT_EQ(g.getHeaders(), complete.getHeaders()) << f.name << " " << cut;
                for (int row = 0; row < g.rows(); ++row) {
                    EXPECT_EQ(g.getRow(row), complete.getRow(row)) << f.name << " " << cut;
                    EXPECT_TRUE(g.IsValid(row));
                    EXPECT_FALSE(g.IsTagged(row));
                    EXPECT_EQ(g.GetReason(row), 0);
                }
            }
        }
    }
}

TEST(GridStreamBadInput, InconsistentStreamsAreRefusedBeforeAllocating) {
    // The text length and the two counts can contradict the bytes that follow, which are four
    // doubles whatever the counts say. One column of 2147483647 rows would need some 17 GB, so the
    // check must come before the memory is asked for.
    const auto current = [](std::int64_t n, std::string_view names, std::int64_t c, std::int64_t r) {
        Bytes b;
        b.u16(4098).i32(n).text(names).i32(c).i32(r);
        for (int i = 0; i < 4; ++i) b.f64(i);
        return b.b;
    };
    // The counts are passed as stored, one above the real number, so 0 must be reported as row
    // count -1. The single row record has 2 bytes of text, whatever length it claims.
    const auto version1 = [](std::int64_t l1, std::int64_t rowsPlus1, std::int64_t colsPlus1,
                             std::u16string_view header, std::int64_t rowBytes) {
        Bytes b;
        b.u16(1).u16(0).i32(l1).i32(0).i32(0).i32(rowsPlus1).i32(colsPlus1).i32(0);
        b.v1Record(0, header);
        b.i32(rowBytes).u8(0).u16('0');
        return b.b;
    };
    // Empty records cost 5 bytes each whatever the column count: 90 kB once claimed 1.3 GB.
    const auto emptyV1Rows = [](std::int64_t cols, std::int64_t rows) {
        Bytes b;
        b.u16(1).u16(0).i32(0).i32(0).i32(0).i32(rows + 1).i32(cols + 1).i32(0);
        std::u16string header = u"h";
        // The header needs one line break after its label and one after each empty name, hence one
        // more than there are columns.
        for (std::int64_t c = 0; c <= cols; ++c) header += u"\r\n";
        b.v1Record(0, header);
        for (std::int64_t r = 0; r < rows; ++r) b.v1Record(0, u"");
        return b.b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* problem;
    };
    const Case cases[] = {
        {"columns beyond the names without rows", current(3, "A\r\n", 0x7FFFFFFF, 0),
         "2147483647 columns without rows for 1 header names"},
        {"negative header length", current(-1, "", 0, 0), "header text length -1"},
        {"header beyond the end", current(1000, "A\r\n", 1, 1), "header text length 1000"},
        {"negative columns", current(0, "", -1, 1), "negative column count -1"},
        {"negative rows", current(3, "A\r\n", 1, -5), "row count -5"},
        {"huge grid", current(3, "A\r\n", 1, 0x7FFFFFFF), "1 columns of 2147483647 rows"},
        {"v1 negative section", version1(-4, 2, 2, u"h\r\nA", 2), "negative section length -4"},
        {"v1 no row count", version1(0, 0, 2, u"h\r\nA", 2), "row count -1"},
        {"v1 columns beyond the names without rows", version1(0, 1, 0x7FFFFFFF, u"h\r\nA", 2),
         "2147483646 columns without rows for 1 header names"},
        {"v1 record beyond the end", version1(0, 2, 2, u"h\r\nA", 400), "record of 400 bytes"},
        {"v1 huge row count", version1(0, 0x7FFFFFFF, 2, u"h\r\nA", 2), "version 1 row record count 2147483646"},
        {"v1 empty records of many columns", emptyV1Rows(3000, 2000),
         "version 1 grid of 2000 rows and 3000 columns with 10000 bytes"},
    };
    for (const auto& c : cases) {
        TNPA g = oldGrid();
        const std::string text = errorOf(g, c.bytes);
        EXPECT_NE(text.find(c.problem), std::string::npos) << c.name << ": " << text;
        EXPECT_TRUE(Snapshot(g) == Snapshot(oldGrid())) << c.name;
    }
}

// ---------------------------------------------------------------- files

namespace {

// Records which virtual stream operations the file operations call.
class RecordingGrid : public TNPA {
public:
    std::vector<std::string> calls;
    void serializeToStream(ByteWriter& stream) const override {
        // The base method is const, so recording the call needs the cast. That is defined
        // behaviour because the test's grid is not a const object.
        const_cast<RecordingGrid*>(this)->calls.push_back("write");
        TNPA::serializeToStream(stream);
    }
    void serializeFromStream(ByteReader& stream) override {
        calls.push_back("read");
        const std::size_t start = stream.position();
        TNPA::serializeFromStream(stream);
        // Bytes already passed are read again, as a project reader may do.
        stream.seek(start);
        TNPA again;
        again.TNPA::serializeFromStream(stream);
        reReadMatches = Snapshot(again) == Snapshot(*this);
    }
    bool reReadMatches = false;
};

}  // namespace

// A class derived from TNPA may extend the stream, so saving and loading must go through its
// overrides, once each. The cells take 4.8 MB, which makes the backward seek in RecordingGrid
// cross a large distance.
TEST(GridFiles, SaveAsAndLoadFromFileGoThroughTheVirtualStreamOperations) {
    TempDir dir;
    const std::string path = dir.file("grid.npa");
    RecordingGrid g;
    g.Initialize({"A", "B", "C"}, 200000);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < g.rows(); ++r) g.setValue(c, r, c * 1e6 + r * 0.5);
    g.Tag(199999, 4);
    g.SaveAs(path);
    EXPECT_EQ(g.fileName(), path);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"write"}));
    // Nothing but the target may remain, so any temporary file used while saving has to be gone.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"grid.npa"}));

    RecordingGrid back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.calls, (std::vector<std::string>{"read"}));
    EXPECT_EQ(back.fileName(), path);
    EXPECT_TRUE(Snapshot(back) == Snapshot(g));
    EXPECT_TRUE(back.reReadMatches);
}

// Columns of several megabytes, read from the file straight into their own memory: every bit
// comes back, in both layouts.
TEST(GridFiles, LargeColumnsLoadBitForBit) {
    constexpr int kRows = 400'000;  // 3.2 MB a column
    TempDir dir;
    TNPA g;
    g.Initialize({"A", "B"}, kRows);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < kRows; ++r) {
            // The factor r * 2 + c + 1 differs for each cell, and multiplying by an odd number
            // keeps the results distinct, so a swapped or shifted cell cannot pass unseen. Some
            // patterns may be NaNs, which is why the result is compared as a stream.
            const std::uint64_t bits = (0x9E3779B97F4A7C15u * static_cast<std::uint64_t>(r * 2 + c + 1)) ^ 0xFFF0u;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            g.setValue(c, r, v);
        }
    g.SetTag(kRows - 1, true, 0x8001);
    g.SaveAs(dir.file("doubles.npa"));

    Bytes singles;
    singles.u16(4097).i32(6).text("A\r\nB\r\n").i32(2).i32(kRows);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < kRows; ++r) singles.f32(static_cast<float>(c * 1e6 + r * 0.25 - 7e4));
    // Tags each third row and stores the low 16 bits of the row number as its reason. Row 399999
    // is a multiple of 3 and so tagged, with reason 6783; the row before it is not.
    for (int r = 0; r < kRows; ++r) singles.u8(255).u8(r % 3 ? 0 : 255).u16(static_cast<unsigned>(r & 0xFFFF));
    writeBytes(dir.file("singles.npa"), singles.b);

    TNPA back;
    back.LoadFromFile(dir.file("doubles.npa"));
    EXPECT_EQ(streamOf(back), streamOf(g));

    TNPA widened;
    widened.LoadFromFile(dir.file("singles.npa"));
    ASSERT_EQ(widened.rows(), kRows);
    // One flag for 800000 cells keeps the loop quick and a failure down to one message.
    bool same = true;
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < kRows; ++r)
            same = same && sameBits(widened.value(c, r), static_cast<float>(c * 1e6 + r * 0.25 - 7e4));
    EXPECT_TRUE(same);
    EXPECT_TRUE(widened.IsTagged(kRows - 1));
    EXPECT_FALSE(widened.IsTagged(kRows - 2));
    EXPECT_EQ(widened.GetReason(kRows - 1), (kRows - 1) & 0xFFFF);
}

// Shows whether the columns of a table view cells they do not own.
class ColumnProbe : public TNPA {
public:
    using TNPA::TNPA;
    // Lets the test copy a table into a probe, which is how it checks that a copy gets cells of
    // its own.
    explicit ColumnProbe(const TNPA& g) : TNPA(g) {}
    std::size_t viewingColumns() const {
        return static_cast<std::size_t>(
            std::count_if(Data.begin(), Data.end(), [](const TNPA_Column& c) { return c.isView(); }));
    }
};

// A table read in one pass, and a new table of as many rows, keep their cells in one block for
// all columns; every operation on them then gives the bytes it gives on a table whose columns
// have cells of their own, and a copy has cells of its own.
TEST(GridFiles, ATableInOneBlockReadOrNewBehavesAsOneWithCellsOfItsOwn) {
    constexpr int kRows = 20'000;  // 3 columns: 480 KB of cells
    ColumnProbe built;
    // Starting with no rows and adding them later gives columns with their own cells, so this
    // table is the yardstick. The table below gets its rows at once and thereby the shared block;
    // the two assertions make sure that both kinds are really being compared.
    built.Initialize({"A", "B", "C"}, 0);
    built.addRows(kRows);
    ASSERT_EQ(built.viewingColumns(), 0u);
    ColumnProbe made;
    made.Initialize({"A", "B", "C"}, kRows);
    ASSERT_EQ(made.viewingColumns(), 3u);
    EXPECT_EQ(streamOf(made), streamOf(built)) << "a new table's cells are 0";
    for (TNPA* g : {static_cast<TNPA*>(&built), static_cast<TNPA*>(&made)}) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < kRows; ++r) g->setValue(c, r, c * 1e5 + r * 0.5);
        for (int r = 0; r < kRows; r += 7) g->SetTag(r, true, static_cast<std::uint32_t>(r & 0xFF));
    }
    const std::vector<std::uint8_t> bytes = streamOf(built);
    ASSERT_EQ(streamOf(made), bytes);
    ColumnProbe loaded;
    ByteReader r(bytes);
    loaded.serializeFromStream(r);
    ASSERT_EQ(loaded.viewingColumns(), 3u);
    ASSERT_EQ(streamOf(loaded), bytes);

    {
        ColumnProbe copy(loaded);
        EXPECT_EQ(copy.viewingColumns(), 0u);
        // Row 10 of column 1 held 1e5 + 10 * 0.5 = 100005. If the copy still viewed the shared
        // block, this write would change the loaded table too.
        copy.setValue(1, 10, -1.0);
        EXPECT_EQ(loaded.value(1, 10), 1e5 + 5.0);
    }
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(kRows), 0);
    for (std::size_t i = 0; i < marks.size(); i += 3) marks[i] = 1;
    // The steps build on each other: each one works on what the last left behind, in all three
    // tables alike. appendRow passes three values, so it must stay before addCol, and the marks
    // are cut to the current row count because removeRow has already shortened the table.
    const std::vector<std::pair<const char*, std::function<void(TNPA&)>>> steps = {
        {"setValue and pasteRow",
         [](TNPA& g) {
             g.setValue(2, 3, 7.25);
             g.pasteRow(4, {1, 2, 3});
         }},
        {"removeRow", [](TNPA& g) { g.removeRow(5, 3); }},
        {"removeMarkedRows",
         [&](TNPA& g) { g.removeMarkedRows(std::span(marks).first(static_cast<std::size_t>(g.rows()))); }},
        {"InsertRow", [](TNPA& g) { g.InsertRow(2); }},
        {"DeleteRow", [](TNPA& g) { g.DeleteRow(g.rows() - 1); }},
        {"appendRow",
         [](TNPA& g) {
             g.appendRow({9, 8, 7});
         }},
        {"addCol", [](TNPA& g) { g.addCol("D"); }},
        {"MergeNPA with itself", [](TNPA& g) { g.MergeNPA(g); }},
        {"removeCol", [](TNPA& g) { g.removeCol(0); }},
        {"addRows", [](TNPA& g) { g.addRows(20'000); }},
    };
    // A fresh read, because the steps above have changed the other tables and may have moved their
    // cells.
    ColumnProbe again;
    ByteReader r2(bytes);
    again.serializeFromStream(r2);
    for (const auto& [name, step] : steps) {
        step(built);
        step(loaded);
        step(made);
        EXPECT_EQ(streamOf(loaded), streamOf(built)) << name;
        EXPECT_EQ(streamOf(made), streamOf(built)) << name;
    }
    // Columns removed one by one leave the others' cells in place until the last goes.
    const std::span<const double> last = std::as_const(again).getColumn(2);
    again.removeCol(0);
    again.removeCol(0);
    EXPECT_EQ(std::as_const(again).getColumn(0).data(), last.data());
    EXPECT_EQ(again.value(0, kRows - 1), 2e5 + (kRows - 1) * 0.5);
}

TEST(GridFiles, SaveReplacesTheWholeFile) {
    TempDir dir;
    const std::string path = dir.file("grid.npa");
    TNPA big = timeLatGrid();
    big.SaveAs(path);
    TNPA small;
    small.Initialize({"A"}, 0);
    small.SaveAs(path);
    // The earlier file had 85 bytes. A save that wrote over its start without shortening it would
    // leave the old tail behind these 17.
    EXPECT_EQ(readWholeFile(path).size(), 2u + 4 + 3 + 8);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"grid.npa"}));

    TNPA unnamed;
    EXPECT_THROW(unnamed.Save(), Error);
    // A save that fails elsewhere must leave the existing file alone, as the size check after it
    // shows.
    EXPECT_THROW(small.SaveAs(dir.file("missing-folder/grid.npa")), Error);
    EXPECT_EQ(readWholeFile(path).size(), 17u);
}

TEST(GridFiles, AFailedLoadNamesTheFileAndChangesNothing) {
    TempDir dir;
    const std::string truncated = dir.file("truncated.npa");
    const std::string empty = dir.file("empty.npa");
    auto bytes = timeLatBytes().b;
    // The cells begin at offset 25, so a cut at 40 falls inside the second double, well before the
    // tag block whose absence would be accepted.
    bytes.resize(40);
    writeBytes(truncated, bytes);
    writeBytes(empty, {});
    struct Case {
        std::string path;
        std::string start;
    };
    const Case cases[] = {
        {truncated, "Stream read error in TNPA.serializeFromStream: "},
        {empty, "cannot read objectversion of NPA file: " + empty},
        {dir.file("missing.npa"), "Cannot open file"},
    };
    for (const auto& c : cases) {
        TNPA g = oldGrid();
        // Gives the grid a file name before the failing load. The name must survive along with the
        // content, or a later Save would write to the file that could not be read.
        g.SaveAs(dir.file("old.npa"));
        try {
            g.LoadFromFile(c.path);
            ADD_FAILURE() << c.path;
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
            EXPECT_NE(text.find(c.path), std::string::npos) << text;
        }
        EXPECT_EQ(g.fileName(), dir.file("old.npa"));
        EXPECT_TRUE(Snapshot(g) == Snapshot(oldGrid()));
    }
}

// Reading the old layout must not convert the file on disk. The modification time is compared to
// the nanosecond, so even rewriting the same bytes would be noticed, and no second file may appear
// beside it.
TEST(GridFiles, LoadingAVersion1FileLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.file("old.npa");
    const auto bytes = v1Bytes().b;
    writeBytes(path, bytes);
    ::chmod(path.c_str(), 0444);
    struct stat before {};
    ::stat(path.c_str(), &before);

    TNPA g;
    g.LoadFromFile(path);
    expectV1Content(g);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(readWholeFile(path), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"old.npa"}));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sanitizers reserve address space beyond any limit set here.
TEST(GridFiles, ALoadThatRunsOutOfMemoryNamesTheFile) {
    // qemu-user holds the guest's whole address space itself, so an address-space limit does not bite.
    if (std::string(VELKOR_TEST_EMULATOR) != "")
        GTEST_SKIP() << "no address-space limit under " << VELKOR_TEST_EMULATOR;
    TempDir dir;
    const std::string path = dir.file("large.npa");
    TNPA g;
    g.Initialize({"A", "B"}, 2 << 20);  // 32 MB of cells
    g.SaveAs(path);
    // The limit is set in a child process because it would otherwise hold for the remaining tests
    // as well. The child reports through its exit code and leaves with _exit, which skips the exit
    // handlers and static destructors it shares with the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Address space for what the process holds now and a third of the grid.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // The first number in statm is the size of the address space in pages. Another 6 MB leaves
        // room for small allocations but not for the 32 MB of cells.
        const rlimit limit{static_cast<rlim_t>(pages) * 4096 + (6 << 20), RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            TNPA back;
            back.LoadFromFile(path);
        } catch (const Error& e) {
            ::_exit(std::string(e.what()).find(path) != std::string::npos ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so this must be checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the error names no file, 2: not our error, 3: it loaded";
}
#endif

// ---------------------------------------------------------------- CSV

TEST(GridCsv, ExportWritesAHeaderLineAndOneLinePerRow) {
    TempDir dir;
    const std::string path = dir.file("out.csv");
    TNPA g;
    g.Initialize({"Spectrum No", "K"}, 1);
    g.setValue(1, 0, 1.5);
    // The row number comes first, under the heading Row, and a name with a space is quoted. The
    // second argument is the mask of reasons to leave out; 0 leaves out none.
    g.ExportToCSV(path, 0);
    EXPECT_EQ(fileText(path), "Row,\"Spectrum No\",K\r\n0,0,1.5\r\n");

    g.Initialize({"Dos\u00e9"}, 0);
    g.ExportToCSV(path, 0);
    EXPECT_EQ(fileText(path), "Row,Dos\xc3\xa9\r\n");
}

TEST(GridCsv, AppendLeavesOutRowsWithAnInvalidReason) {
    TempDir dir;
    const std::string path = dir.file("out.csv");
    TNPA g;
    g.Initialize({"A", "B"}, 4);
    // A row is left out when its reason shares a bit with the mask. With mask 4 that drops reasons
    // 4 and 5 but keeps 0 and 2, so rows 0 and 3 remain, still with their original numbers.
    const std::uint16_t reasons[] = {0, 4, 5, 2};
    for (int r = 0; r < 4; ++r) {
        g.setValue(0, r, r + 0.25);
        g.setValue(1, r, 1e38);
        g.SetTag(r, reasons[r] != 0, reasons[r]);
    }
    EXPECT_EQ(std::string(g.getRowAsCommaText(0, false)), "0.25,1E38");
    // Appending must keep this line and add no header line of its own, whereas the export below
    // replaces the whole file.
    writeBytes(path, {'x', '\r', '\n'});
    g.AppendToCSV(path, 4);
    EXPECT_EQ(fileText(path), "x\r\n0,0.25,1E38\r\n3,3.25,1E38\r\n");
    g.ExportToCSV(path, 0);
    EXPECT_EQ(fileText(path), "Row,A,B\r\n0,0.25,1E38\r\n1,1.25,1E38\r\n2,2.25,1E38\r\n3,3.25,1E38\r\n");

    const std::string missing = dir.file("missing.csv");
    // Appending to a file that does not exist is an error and must not create it, which the check
    // after the block confirms.
    try {
        g.AppendToCSV(missing, 0);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "File " + missing + " does not exist");
    }
    EXPECT_FALSE(fileExists(missing));
}

// ---------------------------------------------------------------- comma texts and string lists

TEST(GridTexts, CommaTextsOfHeadersRowsAndColumns) {
    TNPA g;
    g.Initialize({"Spectrum No", "K", "", "a\"b"}, 2);
    g.setValue(0, 0, 1);
    g.setValue(0, 1, 2);
    // Widened from a single, 0.1 shows its error within the 15 digits written: 0.100000001490116.
    g.setValue(1, 1, static_cast<float>(0.1));
    g.setValue(3, 1, -1.5e-7);
    // An empty name leaves nothing between its commas, and a quote inside a name is doubled within
    // quotes.
    EXPECT_EQ(g.getHeadersAsCommaText(), "\"Spectrum No\",K,,\"a\"\"b\"");
    EXPECT_EQ(g.getColumnAsCommaText(0, true), "Spectrum No,1,2");
    EXPECT_EQ(g.getColumnAsCommaText(0, false), "1,2");
    // With true a row starts with its number and a column with its name; with false just the
    // values are written.
    EXPECT_EQ(g.getRowAsCommaText(1, true), "1,2,0.100000001490116,0,-1.5E-7");
    EXPECT_EQ(g.getRowAsCommaText(1, false), "2,0.100000001490116,0,-1.5E-7");

    // The entry already in the list must disappear: the paste functions replace the content and do
    // not add to it. In a list the name needs no quoting, so a"b appears as it is.
    TStringList lines{"left over"};
    g.pasteRowIntoStrings(lines, 1);
    EXPECT_EQ(lines, (TStringList{"1", "2", "0.100000001490116", "0", "-1.5E-7"}));
    g.pasteColumnIntoStrings(lines, 3);
    EXPECT_EQ(lines, (TStringList{"a\"b", "0", "-1.5E-7"}));

    TNPA a;
    a.Initialize({"A"}, 2);
    a.setValue(0, 0, 1);
    a.setValue(0, 1, 2);
    EXPECT_EQ(a.getColumnAsCommaText(0, true), "A,1,2");
    // Removing both rows leaves the column in place, so its text shrinks to the name, without a
    // trailing comma.
    a.removeRow(0, 2);
    EXPECT_EQ(a.getColumnAsCommaText(0, true), "A");
    EXPECT_EQ(a.getColumnAsCommaText(0, false), "");
}

// ---------------------------------------------------------------- clipboard

TEST(GridClipboard, CopyPutsOneValuePerLine) {
    // Stands in for the user interface while it is in scope and records the clipboard text and the
    // messages, so nothing waits for a user.
    ScopedScriptedUi ui;
    TNPA g;
    g.Initialize({"A", "B"}, 2);
    g.setValue(1, 0, 1);
    g.setValue(1, 1, 2.5);
    g.copyColtoClipBrd(1);
    EXPECT_EQ(ui->clipboard, std::optional<std::string>("1\r\n2.5\r\n"));
    EXPECT_EQ(ui->texts("info"), (std::vector<std::string>{"Copied 2 records to the clipboard"}));
}

// Cells start at -9, so a row that was not pasted can be told from one that was. In the first case
// x is skipped and its row stays -9, and the fifth line has no row and is not counted: 3 pasted, 1
// skipped. A refused question changes nothing, and an absent or empty clipboard text is reported
// before any question.
TEST(GridClipboard, PasteStoresWhatParsesAndCountsTheRest) {
    const std::string question = "Number of values to paste differs from rows in spreadsheet. Continue?";
    struct Case {
        const char* name;
        std::optional<std::string> clipboard;
        bool answer;
        bool result;
        std::vector<double> column;
        std::vector<std::string> asked;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"more lines, OK",
         "1\r\nx\r\n3\r\n4\r\n5\r\n",
         true,
         true,
         {1, -9, 3, 4},
         {question},
         {"Pasted 3 and skipped 1 clipboard items"}},
        {"more lines, Cancel", "1\r\nx\r\n3\r\n4\r\n5\r\n", false, false, {-9, -9, -9, -9}, {question}, {}},
        {"fewer lines", "8\n9", true, true, {8, 9, -9, -9}, {question}, {"Pasted 2 and skipped 0 clipboard items"}},
        {"as many lines, any line end and blanks",
         " 7 \r8\n9\r\n1e3",
         true,
         true,
         {7, 8, 9, 1000},
         {},
         {"Pasted 4 and skipped 0 clipboard items"}},
        {"no text", std::nullopt, true, false, {-9, -9, -9, -9}, {}, {"Sorry. Clipboard contains no valid data"}},
        {"empty text", "", true, false, {-9, -9, -9, -9}, {}, {"Sorry. Clipboard contains no valid data"}},
    };
    for (const auto& c : cases) {
        ScopedScriptedUi ui;
        ui->clipboard = c.clipboard;
        // The answer is queued even for cases that ask nothing; there it stays unused, and the
        // empty list of questions proves it.
        ui->answers.push_back(c.answer);
        TNPA g;
        g.Initialize({"A"}, 4);
        for (int r = 0; r < 4; ++r) g.setValue(0, r, -9);
        EXPECT_EQ(g.pasteColFromClipBrd(0), c.result) << c.name;
        EXPECT_EQ(std::vector<double>(g.getColumn(0).begin(), g.getColumn(0).end()), c.column) << c.name;
        EXPECT_EQ(ui->texts("okcancel"), c.asked) << c.name;
        EXPECT_EQ(ui->texts("info"), c.told) << c.name;
    }
}

TEST(GridClipboard, PasteFromTextTakesTheAnswerFromItsCaller) {
    TNPA g;
    g.Initialize({"A"}, 3);
    std::vector<std::string> asked;
    // The inner lambda keeps its own copy of yes but refers to the shared list, so the questions
    // of separate calls are counted together.
    const auto answer = [&](bool yes) {
        return [&asked, yes](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    };
    // No user interface is needed: the caller answers the question (or has none and declines).
    const TNPA_PasteOutcome declined = g.pasteColFromText(0, "1\n2", answer(false));
    // A refusal is not an error: the outcome has pasted false and no message, and the cells keep
    // their values.
    EXPECT_FALSE(declined.pasted);
    EXPECT_EQ(declined.message, "");
    EXPECT_FALSE(g.pasteColFromText(0, "1\n2", nullptr).pasted);
    EXPECT_EQ(g.value(0, 0), 0.0);
    const TNPA_PasteOutcome done = g.pasteColFromText(0, "1\n2", answer(true));
    EXPECT_TRUE(done.pasted);
    EXPECT_EQ(done.message, "Pasted 2 and skipped 0 clipboard items");
    EXPECT_EQ(g.value(0, 1), 2.0);
    // Two questions, from the calls with false and with true. The call with a null callback could
    // not ask and was taken as declined.
    EXPECT_EQ(asked.size(), 2u);
    // As many lines as rows: no question.
    EXPECT_TRUE(g.pasteColFromText(0, "4\n5\n6", nullptr).pasted);
    EXPECT_EQ(g.value(0, 2), 6.0);
}
