// The format table's lookups (exact interning, the extension rule of file names) and the packed
// modification time.
#include "catalogue/format_table.h"
#include "catalogue_test_support.h"

namespace {

// A fresh table before each test makes the indices predictable: the first extension interned gets
// 1. Without the reset they would depend on which tests ran earlier.
struct FormatTable : testing::Test {
    void SetUp() override { registry_reset(); }
};

// The null check is needed because std::string must not be built from a null pointer. The length
// comes from the entry, not from a search for the NUL.
std::string ext_of(s64 index) {
    FormatEntry entry = format_get(index);
    return std::string(entry.ext.data ? entry.ext.data : "", (size_t)entry.ext.len);
}

// Index 0 is the reserved entry, so new extensions count up from 1 in the order they are first
// seen. "pn" gets its own entry although it is a prefix of "png".
TEST_F(FormatTable, InternIsExactAndNeverReturnsTheReservedEntry) {
    s64 png = format_intern(STR("png"));
    EXPECT_EQ(png, 1);
    EXPECT_EQ(format_intern(STR("png")), png);
    s64 upper = format_intern(STR("PNG"));  // case-sensitive: a different entry
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(format_intern(STR("pn")), 3);
    // A null pointer with length 0 and the literal "" must meet in the same entry, so an empty
    // text is matched by its length and not by its pointer.
    s64 empty = format_intern(Str{0, nullptr});
    EXPECT_EQ(empty, 4);
    EXPECT_EQ(format_intern(STR("")), empty);
    // The reserved entry plus four new ones; the repeated lookups of "png" and of the empty text
    // added nothing.
    EXPECT_EQ(format_table.len, 5);

    FormatEntry entry = format_get(png);
    ASSERT_NE(entry.ext.data, nullptr);
    EXPECT_EQ(entry.ext.data[entry.ext.len], 0);  // the table's own NUL-terminated copy
    EXPECT_EQ(entry.flags, 0u);
    // entry above is a copy taken earlier, so the flags are read again through format_get. The
    // entry for "PNG" must stay without the flag.
    format_add_flags(png, FORMAT_HAS_PLUGIN);
    EXPECT_EQ(format_get(png).flags, FORMAT_HAS_PLUGIN);
    EXPECT_EQ(format_get(upper).flags, 0u);
}

TEST_F(FormatTable, NameExtensionRule) {
    // The two sides of the length limit: 32 characters are still an extension, 33 count as none.
    const std::string ext32(32, 'x');
    const std::string ext33(33, 'x');
    struct Row {
        std::string name;
        std::string ext;
    } rows[] = {
        {"photo.JPEG", "jpeg"},
        {"x.jpeg", "jpeg"},
        {"archive.tar.gz", "gz"},
        {"README", ""},
        {"ends.with.dot.", ""},
        {"a." + ext32, ext32},
        {"a." + ext33, ""},
        {"folder.d/file", ""},     // a '/' ends the scan
        {"folder.d/file.Png", "png"},
        {".hidden", "hidden"},
        {"a._x-1", "\x7fx-1"},     // '_' | 0x20 is 0x7F; '-' and digits keep their value
        {"", ""},
    };
    // Holds -1 until the first row without an extension (README) supplies the shared index; later
    // such rows are compared with it.
    s64 empty = -1;
    for (const Row& row : rows) {
        // The cast drops const only because the data pointer of Str is not const.
        s64 index = format_of_name(Str{(s64)row.name.size(), (char*)row.name.data()});
        EXPECT_GT(index, 0) << row.name;
        EXPECT_EQ(ext_of(index), row.ext) << row.name;
        if (row.ext.empty()) {
            if (empty < 0) empty = index;
            EXPECT_EQ(index, empty) << row.name << ": all names without a usable extension share one entry";
        }
    }
    EXPECT_EQ(format_of_name(STR("photo.JPEG")), format_of_name(STR("x.jpeg")));
}

// The fields run from the year at the top down to the microseconds in the low 20 bits, so
// comparing two packed values as plain integers orders them by time.
TEST(PackedTime, FieldsLandInTheirBits) {
    DateTime time = {};
    time.year = 2024, time.month = 5, time.day = 17, time.hour = 13, time.minute = 45, time.second = 7;
    time.microsecond = 250000;
    // The ull suffixes matter: shifting a 32-bit int by 46 would be undefined.
    u64 expected = (2024ull << 46) | (5ull << 42) | (17ull << 37) | (13ull << 32) | (45ull << 26) | (7ull << 20) | 250000;
    EXPECT_EQ(packed_time_from(time), expected);

    // The upper ends of the fields: 9999 fits the 17 bits from bit 46 to 62, which leaves bit 63
    // clear, and 999000 stays below 2^20 = 1048576, so nothing spills into the seconds.
    DateTime last = {};
    last.year = 9999, last.month = 12, last.day = 31, last.hour = 23, last.minute = 59, last.second = 59;
    last.microsecond = 999000;
    PackedTime packed = packed_time_from(last);
    EXPECT_EQ(packed >> 63, 0u);
    EXPECT_EQ((packed >> 46) & 0x1FFFF, 9999u);
    EXPECT_EQ(packed & 0xFFFFF, 999000u);
    EXPECT_EQ((packed >> 20) & 0x3F, 59u);
}

}  // namespace
