// Descriptor items and lists of SDF files and NDF streams, and the streams' headers.

#include <gtest/gtest.h>

#include <cstring>

#include "base/error.h"
#include "base/file_io.h"
#include "import/sdf_datatools.h"

using namespace velkor;

namespace {

// Items are made through a list's CreateItem, with creator Norrik and 2 digits throughout, so
// fields made here differ only in name, type, length and device.
TSDF_DDItem field(const std::string& name, int type, int length, int device = 1) {
    TSDF_DDList list;
    list.CreateItem("Norrik", name, "", device, type, length, 2);
    return list.Item(0);
}

TSDF_DDList listOf(std::initializer_list<TSDF_DDItem> items) {
    TSDF_DDList list;
    for (const auto& i : items) list.Add(i);
    return list;
}

// Gives a header with no data records behind it. SetInfo takes the address of the text list, so
// the list has to stay alive until WriteHeader has run.
std::vector<std::uint8_t> sdfBytes(const TSDF_DDList& list, const TStringList& info) {
    TSDF_Stream out;
    out.SetDDList(list);
    out.SetInfo(&info);
    ByteWriter w;
    out.WriteHeader(w);
    return w.take();
}

TEST(SdfDescriptors, SizesAndPositionsFollowTheTypeTable) {
    struct Case {
        int type, length;
        std::int64_t size;
    };
    // A field's size is its length times the size of one element: 512 elements of type 17 at 4
    // bytes make 2048. Type 20 and the negative type have no element size and give 0 instead of an
    // error.
    const Case cases[] = {{0, 3, 12},  {1, 5, 5},  {2, 2, 4},       {4, 1, 2},  {19, 3, 6}, {3, 1, 8},
                          {16, 2, 16}, {18, 1, 8}, {17, 512, 2048}, {20, 7, 0}, {-1, 4, 0}};
    for (const Case& c : cases) EXPECT_EQ(field("F", c.type, c.length).fieldSize(), c.size) << "type " << c.type;

    // A position is the sum of the sizes in front: 2048 for Lat, 2048 + 8 = 2056 for Flag, and
    // again 2056 for Lon because Flag adds nothing. The record ends at 2056 + 8 = 2064.
    const TSDF_DDList list =
        listOf({field("Spectrum", 17, 512), field("Lat", 18, 1), field("Flag", 20, 1), field("Lon", 18, 1)});
    EXPECT_EQ(list.GetSize(0), 2048);
    EXPECT_EQ(list.GetPos(1), 2048);
    EXPECT_EQ(list.GetPos(2), 2056);
    EXPECT_EQ(list.GetPos(3), 2056);  // a field without a size takes no room
    EXPECT_EQ(list.recordSize(), 2064);
    EXPECT_EQ(list.GetDDListSize(), 4 * 784);
    EXPECT_THROW(list.GetPos(4), Error);
    EXPECT_THROW(list.GetType(65536 + 4), Error);  // indices are 16-bit: 65540 is 4
}

// The text setters raise the first letter and lower the rest, so names that differ only in case
// end up equal.
TEST(SdfDescriptors, NewItemsAndTextSettersCapitalise) {
    const TSDF_DDItem fresh;
    EXPECT_EQ(fresh.ddCreator(), "Default plugin");
    EXPECT_EQ(fresh.ddDescriptor(), "Default descriptor");
    EXPECT_EQ(fresh.ddExternalName(), "");
    EXPECT_EQ(fresh.ddType(), 18);
    EXPECT_EQ(fresh.ddlength(), 0);

    TSDF_DDItem item;
    item.setddDescriptor("gPSTIME");
    item.setddCreator("norrik SENSING");
    item.setddExternalName(std::string(300, 'x'));
    EXPECT_EQ(item.ddDescriptor(), "Gpstime");
    EXPECT_EQ(item.ddCreator(), "Norrik sensing");
    EXPECT_EQ(item.ddExternalName(), "X" + std::string(254, 'x'));  // a short string holds 255 bytes
}

TEST(SdfDescriptors, LookupsAndSetOperations) {
    const TSDF_DDList list = listOf({field("Counts", 0, 512), field("Spectrum", 17, 512), field("Height", 17, 1)});
    TSDF_DDItem probe;
    probe.setddType(17);
    probe.setddlength(512);
    // Counts shares only the length with the probe and Height only the type, so index 1 is the
    // sole match. The optional last argument is the index where the search starts.
    EXPECT_EQ(list.ItemLocate(probe, kCompareTypeAndLength), 1);
    EXPECT_EQ(list.ItemLocate(probe, kCompareTypeAndLength, 2), -1);
    EXPECT_EQ(list.ItemLocate(probe, TSDF_DDCompareRec{}), -1);  // nothing compared: never found
    EXPECT_EQ(list.ItemIndexOf(field("Height", 18, 9)), 2);      // creator, descriptor and device only
    EXPECT_EQ(list.ItemIndexOf(field("Height", 17, 1, 2)), -1);

    TSDF_DDList self = list;
    // Union adds only items that are not there yet, judged like ItemIndexOf by creator, descriptor
    // and device. A list joined with itself stays at 3, while Temp of devices 2 and 3 counts as
    // two.
    self.Union(list);
    EXPECT_EQ(self.Count(), 3);
    TSDF_DDList both = listOf({field("Temp", 18, 1, 2)});
    both.Union(listOf({field("Temp", 18, 1, 3)}));
    EXPECT_EQ(both.Count(), 2);

    const TSDF_DDList reversed = listOf({list.Item(2), list.Item(1), list.Item(0)});
    EXPECT_TRUE(list.Equals(reversed));
    EXPECT_FALSE(list.EqualsOneToOne(reversed));
    EXPECT_TRUE(list.EqualsOneToOne(list));
    // The last argument skips that many leading entries of both name lists. The order of the names
    // is free, but their number must match the list, so two names for three items fail.
    EXPECT_TRUE(list.StringEquals({"skip", "Norrik", "Norrik", "Norrik"}, {"skip", "Height", "Counts", "Spectrum"}, 1));
    EXPECT_FALSE(list.StringEquals({"Norrik", "Norrik"}, {"Height", "Counts"}));

    TSDF_DDList section = list;
    // Spectrum is kept although its type and length differ here, since neither takes part in the
    // match.
    section.Section(listOf({field("Spectrum", 1, 1)}));
    ASSERT_EQ(section.Count(), 1);
    EXPECT_EQ(section.GetDescriptor(0), "Spectrum");
    EXPECT_EQ(list.Count(), 3);  // the items are copies: the source keeps its own
}

TEST(SdfStreams, HeaderRoundTrip) {
    TSDF_DDItem odd = field("Höhe (m)", 17, 1, 7);
    odd.setddExternalName("ext");
    odd.setddDigits(4);
    const TSDF_DDList list = listOf({field("Time", 18, 1), odd, field("Spectrum", 17, 512)});
    const TStringList info = {"Survey", "line, 1", "café"};
    const auto bytes = sdfBytes(list, info);
    // The text block is one comma-separated line: 6 + 1 + 9 + 1 + 4 = 21 bytes. The entry with a
    // comma gets quotes, and the accented letter takes one byte.
    ASSERT_EQ(bytes.size(), 16 + 21 + 3 * 784u);  // Survey,"line, 1",café in Windows-1252

    TSDF_Stream in("mem.sdf", bytes);
    in.ReadHeader();
    EXPECT_EQ(in.HD.FileVersion, 1);
    EXPECT_EQ(in.HD.InfoSize, 21);
    EXPECT_EQ(in.HD.DataDescriptorSize, 3 * 784);
    EXPECT_EQ(in.GetDataSize(), 8 + 4 + 2048);
    EXPECT_EQ(in.GetHeaderSize(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(in.GetInfo(), info);
    ASSERT_TRUE(in.GetDDList().EqualsOneToOne(list));
    const TSDF_DDItem& back = in.GetDDList().Item(1);
    EXPECT_EQ(back.ddDescriptor(), "Höhe (m)");
    EXPECT_EQ(back.ddExternalName(), "Ext");
    EXPECT_EQ(back.ddType(), 17);
    EXPECT_EQ(back.ddDigits(), 4);
    EXPECT_EQ(back.ddDeviceID(), 7);

    TNDF_Stream ndf;
    ndf.SetDDList(list);
    const TStringList refs = {"a.log", "b.log"};
    ndf.SetLogReference(&refs);
    ByteWriter w;
    ndf.WriteHeader(w);
    TNDF_Stream ndfIn("mem.ndl", w.data());
    ndfIn.ReadHeader();
    EXPECT_EQ(ndfIn.GetLogReference(), refs);
    EXPECT_EQ(ndfIn.HD.LogReferenceSize, 11);
    EXPECT_TRUE(ndfIn.GetDDList().EqualsOneToOne(list));
}

// Each case damages one field of the fixed header part: the version at byte 0, the text size at 4
// or the descriptor size at 8. A refused header must leave nothing half read in the lists.
TEST(SdfStreams, RefusedHeadersNameTheFileAndLeaveTheListsEmpty) {
    auto bytes = sdfBytes(listOf({field("Time", 18, 1)}), {"info"});
    struct Case {
        const char* what;
        std::size_t offset;
        std::int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {"version 2", 0, 2, "This is not a version 1 SDF file (file \"bad.sdf\")"},
        {"descriptor block of 785 bytes", 8, 785, "size is not an integer multiple of TSDF_DDItem.getSize"},
        {"text block beyond the file", 4, 1 << 30, "bad.sdf"},
        {"negative text block", 4, -1, "bad.sdf"},
        {"descriptor block beyond the file", 8, 784 * 2, "bad.sdf"},
    };
    for (const Case& c : cases) {
        auto broken = bytes;
        // The version is 2 bytes wide and the sizes 4, so the number of bytes copied depends on
        // the offset.
        std::memcpy(broken.data() + c.offset, &c.value, c.offset == 0 ? 2 : 4);
        TSDF_Stream in("bad.sdf", broken);
        try {
            in.ReadHeader();
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(in.GetDDList().Count(), 0) << c.what;
        EXPECT_TRUE(in.GetInfo().empty()) << c.what;
    }
    std::uint16_t two = 2;
    std::memcpy(bytes.data(), &two, 2);
    TSDF_Stream probe("bad.sdf", bytes);
    EXPECT_EQ(probe.CheckVersion(), 2);
    TNDF_Stream ndf("bad.ndl", bytes);
    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the Error.
    EXPECT_THROW(
        try { ndf.ReadHeader(); } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "This is not a version 1 NDF file (file \"bad.ndl\")");
            throw;
        },
        Error);
}

TEST(SdfStreams, EveryTruncationOfAHeaderIsRefused) {
    const auto bytes = sdfBytes(listOf({field("Time", 18, 1), field("Spectrum", 17, 512)}), {"x"});
    // The full length is left out on purpose, as that header is valid. The cuts pass through the
    // fixed part, the text and both descriptors, 16 + 1 + 2 * 784 = 1585 bytes in all.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        TSDF_Stream in("cut.sdf", std::span(bytes).first(cut));
        EXPECT_THROW(in.ReadHeader(), Error) << "cut at " << cut;
        EXPECT_EQ(in.GetDDList().Count(), 0);
    }
}

TEST(SdfStreams, ReadsTheFixtureLaidOutByStruct) {
    TSDF_Stream in(std::string(VELKOR_TEST_DATA_DIR) + "/sdf/survey.sdf");
    in.ReadHeader();
    const TSDF_DDList& list = in.GetDDList();
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.GetDescriptor(4), "Spectrum");
    EXPECT_EQ(list.GetCreator(0), "Norrik");
    EXPECT_EQ(list.GetType(0), 0);
    EXPECT_EQ(list.GetDigits(2), 2);
    EXPECT_EQ(in.GetInfo(), (TStringList{"Survey", "line 1"}));
    EXPECT_EQ(in.GetHeaderSize(), 16 + 15 + 5 * 784);
    EXPECT_EQ(in.GetDataSize(), 2072);
    // Only whole records count: 6 * 2072 + 100 bytes divided by 2072 is rounded down to 6.
    EXPECT_EQ(in.getRecordNum(), 6);  // six records and 100 bytes of a seventh
}

}  // namespace
