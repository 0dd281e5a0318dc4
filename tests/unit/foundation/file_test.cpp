// Whole-file reads and writes and the folder walk, on real files made by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "foundation/file.h"
#include "foundation/os.h"

namespace fs = std::filesystem;

namespace {

// Gives a test a real folder on disk and removes it with everything inside when the test's scope
// ends. Tests create files there with write_entire_file, then check what the read, walk or library
// calls make of them. Paths pass through str, which only borrows the std::string's bytes. Walk
// tests that look at entries use collect, which copies each one into a map keyed by name, so
// nothing depends on the callback's arguments afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() / ("brisalux_file_test_" + std::to_string(os_counter()));
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const char* name) const { return (path / name).generic_string(); }
};

// The result points into s, so s must outlive it; a temporary lasts until the end of the full
// expression, long enough for a direct call.
Str str(const std::string& s) { return Str{(s64)s.size(), (char*)s.data()}; }

TEST(ReadEntireFile, LayoutHasZeroPrefixAndTail) {
    TempFolder t;
    // 31, 32 and 33 straddle the 32-byte step that the tail length is rounded to.
    for (u32 size : {0u, 1u, 31u, 32u, 33u, 5000u}) {
        std::string path = t.file("f.bin");
        std::string bytes(size, '\0');
        // Every byte has its top bit set, so no content byte can pass for the zeros expected
        // around it.
        for (u32 i = 0; i < size; ++i) bytes[i] = (char)(0x80 | (i % 97));
        write_entire_file(str(path), size, bytes.data());
        Str data = read_entire_file(str(path));
        ASSERT_NE(data.data, nullptr) << size;  // even an empty file is not the failure result
        ASSERT_EQ(data.len, (s64)size);
        EXPECT_EQ(memcmp(data.data, bytes.data(), size), 0);
        EXPECT_EQ((uintptr_t)data.data % 16, 0u);
        for (int i = 1; i <= 32; ++i) ASSERT_EQ(data.data[-i], 0) << size;
        // The size rounded up to 32, plus 32 more, less the content: 63 zeros for size 1, 32 for
        // size 32, 63 for size 33.
        u64 tail = ((size + 31) & ~31u) - size + 32;
        for (u64 i = 0; i < tail; ++i) ASSERT_EQ(data.data[size + i], 0) << size << " tail " << i;
        file_data_free(data);
    }
}

TEST(ReadEntireFile, MissingFileAndFolderAreTheEmptyStr) {
    TempFolder t;
    for (const std::string& path : {t.file("missing.png"), t.path.generic_string(), std::string()}) {
        Str data = read_entire_file(str(path));
        EXPECT_EQ(data.data, nullptr) << path;
        EXPECT_EQ(data.len, 0) << path;
    }
}

TEST(ReadEntireFile, SaysWhyAReadFailed) {
    TempFolder t;
    std::string present = t.file("present.bin");
    write_entire_file(str(present), 3, "abc");
    struct Row {
        const char* name;
        std::string path;
        u8 why;
    } rows[] = {
        {"read", present, FILE_READ_OK},
        {"missing file", t.file("missing.bin"), FILE_READ_MISSING},
        {"missing folder", t.file("nowhere/missing.bin"), FILE_READ_MISSING},
        {"a folder is there but not a file", t.path.generic_string(), FILE_READ_FAILED},
    };
    for (const Row& row : rows) {
        // Starts at a filler value so that a result code left unwritten shows up in the
        // comparison.
        u8 why = 0xEE;
        Str data = read_entire_file_checked(str(row.path), &why);
        EXPECT_EQ(why, row.why) << row.name;
        EXPECT_EQ(data.data != nullptr, row.why == FILE_READ_OK) << row.name;
        // Also runs for the failed rows, so it has to accept a Str whose data is null.
        file_data_free(data);
    }
}

// Only regular files are read: a device gives nothing at once, a named pipe too (opening one
// would wait for a writer for ever), and the folder walk leaves both out. A file larger than
// the bound a caller gives is refused before anything is read, however large it claims to be.
TEST(ReadEntireFile, OnlyRegularFilesAndNotPastTheBound) {
    TempFolder t;
    Str device = read_entire_file(str(os_backslash_separates ? "NUL" : "/dev/null"));
    EXPECT_EQ(device.data, nullptr) << "a device is no file";

    std::string small = t.file("window.state");
    write_entire_file(str(small), 24, "0123456789abcdefghijklmn");
    std::string sparse = t.file("huge.state");
    { std::ofstream(sparse, std::ios::binary) << "x"; }
    fs::resize_file(sparse, 3ull << 30);  // a hole: nothing is written
    u8 why = 0xEE;
    Str data = read_entire_file_bounded(str(small), 256, &why);
    EXPECT_EQ(why, FILE_READ_OK);
    EXPECT_EQ(data.len, 24);
    file_data_free(data);
    data = read_entire_file_bounded(str(sparse), 256, &why);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(why, FILE_READ_TOO_LARGE);

#ifndef _WIN32
    std::string pipe = t.file("b.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return read_entire_file(str(pipe)); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free the reader so that the test can end: a writer opens, writes nothing, closes.
        int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        FAIL() << "the read waited on the pipe";
    }
    EXPECT_EQ(read.get().data, nullptr);
    std::vector<std::string> walked;
    dir_walk(str(t.path.generic_string()), [](void* context, Str, Str name, u64, const DateTime*, bool) {
        ((std::vector<std::string>*)context)->emplace_back(name.data, (size_t)name.len);
        return true;
    }, &walked);
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, (std::vector<std::string>{"huge.state", "window.state"})) << "the pipe is left out";
#endif
}

// A file being read can be renamed and deleted by others meanwhile (on Windows only when it is
// opened to share deleting), and the read still takes its bytes.
TEST(ReadEntireFile, AFileBeingReadCanBeRenamedAndDeleted) {
    TempFolder t;
    std::string path = t.file("a.png"), moved = t.file("b.png");
    write_entire_file(str(path), 5, "bytes");
    void* file = os_file_open_read(str(path));
    ASSERT_NE(file, nullptr);
    std::error_code ec;
    fs::rename(path, moved, ec);
    EXPECT_FALSE(ec) << "renamed while open: " << ec.message();
    fs::remove(ec ? path : moved, ec);
    EXPECT_FALSE(ec) << "deleted while open: " << ec.message();
    char bytes[5] = {};
    EXPECT_TRUE(os_file_read(file, bytes, 5));
    EXPECT_EQ(std::string(bytes, 5), "bytes");
    os_file_close(file);
}

TEST(LocalTime, FollowsTheTimeZoneOfTheMoment) {
    // The POSIX build takes the zone from TZ; Windows takes it from the system's settings.
    if (os_backslash_separates) GTEST_SKIP() << "the time zone here is the system's own";
    const char* saved = getenv("TZ");
    static std::string restore;
    // Copies the old value before putenv can invalidate the pointer from getenv. The string is
    // static because putenv keeps the caller's buffer in the environment, which must stay valid
    // after the test returns.
    restore = std::string("TZ=") + (saved ? saved : "");
    // Central European time: UTC+1 in winter, UTC+2 from the last Sunday of March.
    static char zone[] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
    // POSIX zone strings count hours west of Greenwich, so CET-1 is one hour ahead of UTC.
    putenv(zone);
    tzset();
    // In these initialisers the weekday comes before the year and the month after it. Wednesday 17
    // January 23:30 UTC becomes Thursday the 18th at 00:30, so day and weekday both roll over;
    // Monday 15 July 12:00:05 becomes 14:00:05 the same day.
    struct Row {
        DateTime utc;
        u8 hour, day, weekday;
    } rows[] = {
        {{0, 3, 2024, 0, 1, 17, 23, 30, 0, 0, 0}, 0, 18, 4},   // winter, over midnight: Thursday
        {{0, 1, 2024, 0, 7, 15, 12, 0, 5, 0, 0}, 14, 15, 1},   // summer: two hours on
    };
    for (const Row& row : rows) {
        DateTime local = datetime_to_local(row.utc);
        EXPECT_EQ(local.hour, row.hour);
        EXPECT_EQ(local.day, row.day);
        EXPECT_EQ(local.weekday, row.weekday);
        // Both offsets are whole hours, so minutes and seconds must pass through unchanged.
        EXPECT_EQ(local.minute, row.utc.minute);
        EXPECT_EQ(local.second, row.utc.second);
    }
    putenv(restore.data());  // where TZ was unset this leaves it empty (UTC): no later test reads the zone
    tzset();
}

TEST(WriteEntireFile, TruncatesAndIgnoresMissingFolders) {
    TempFolder t;
    std::string path = t.file("w.state");
    write_entire_file(str(path), 10, "0123456789");
    // Shorter than the first write: without truncation the file would read abc3456789.
    write_entire_file(str(path), 3, "abc");
    Str data = read_entire_file(str(path));
    EXPECT_EQ(std::string(data.data, (size_t)data.len), "abc");
    file_data_free(data);
    write_entire_file(str(t.file("no/such/folder/x")), 3, "abc");
    EXPECT_FALSE(fs::exists(t.path / "no"));
}

struct Seen {
    std::string folder;
    u64 size;
    DateTime time;
    bool is_folder;
};

// Keyed by name alone, so a second entry of the same name would replace the first. Returning true
// keeps the walk going.
bool collect(void* context, Str folder, Str name, u64 size, const DateTime* time, bool is_folder) {
    auto* seen = (std::map<std::string, Seen>*)context;
    (*seen)[std::string(name.data, (size_t)name.len)] = Seen{std::string(folder.data, (size_t)folder.len), size, *time, is_folder};
    return true;
}

TEST(DirWalk, ReportsEntriesWithNormalisedFolder) {
    TempFolder t;
    write_entire_file(str(t.file("a.png")), 5, "12345");
    write_entire_file(str(t.file("empty")), 0, "");
    fs::create_directory(t.path / "sub");
    write_entire_file(str(t.file("sub/inner.png")), 1, "x");

    std::map<std::string, Seen> seen;
    std::string folder = t.path.generic_string() + "///";
    dir_walk(str(folder), collect, &seen);
    // Counted before the lookups below, because operator[] on the map adds an entry for a name
    // that is absent.
    ASSERT_EQ(seen.size(), 3u);  // ".", ".." and the sub-folder's contents are not reported
    std::string normal = t.path.generic_string() + "/";
    EXPECT_EQ(seen["a.png"].folder, normal);
    EXPECT_EQ(seen["a.png"].size, 5u);
    EXPECT_FALSE(seen["a.png"].is_folder);
    EXPECT_EQ(seen["empty"].size, 0u);
    EXPECT_TRUE(seen["sub"].is_folder);
    EXPECT_EQ(seen["sub"].size, 0u);
}

TEST(DirWalk, NormalisationRules) {
    struct Case { const char* in; bool backslash; const char* out; } cases[] = {
        {"C:\\pics\\\\", true, "C:/pics/"}, {"C:\\pics", true, "C:/pics/"}, {"/home/p///", false, "/home/p/"},
        {"", false, "/"}, {"///", false, "/"}, {"a\\b", false, "a\\b/"},
    };
    // With the flag set, backslashes become slashes; without it a backslash is an ordinary
    // character, so a\b only gains the final slash.
    for (const Case& c : cases) {
        char out[64];
        // No buffer size is passed, so out must have room for the path, a closing slash and the
        // terminating zero, which n leaves out.
        s64 n = dir_normalise(str_from(c.in), c.backslash, out);
        EXPECT_EQ(std::string(out, (size_t)n), c.out) << c.in;
        EXPECT_EQ(out[n], 0);
    }
}

TEST(DirWalk, MissingFolderAndEarlyStop) {
    TempFolder t;
    int calls = 0;
    // Returning false asks the walk to stop, so three files should still give a single call.
    auto count = [](void* c, Str, Str, u64, const DateTime*, bool) { ++*(int*)c; return false; };
    dir_walk(str(t.file("missing")), count, &calls);
    EXPECT_EQ(calls, 0);
    for (const char* n : {"1", "2", "3"}) write_entire_file(str(t.file(n)), 1, "x");
    dir_walk(str(t.path.generic_string()), count, &calls);
    EXPECT_EQ(calls, 1);
    // A null callback must be tolerated; there is nothing to compare, and getting past the call is
    // the check.
    dir_walk(str(t.path.generic_string()), nullptr, &calls);
}

TEST(DirWalk, ModificationTimeIsUtcWithSundaySeven) {
    TempFolder t;
    struct Case { int y, mo, d, h, mi, s, ms; u8 weekday; } cases[] = {
        {2026, 3, 1, 23, 59, 58, 250, 7},  // a Sunday, late in the UTC day
        {2025, 12, 22, 0, 0, 1, 0, 1},     // a Monday, just after midnight UTC
        {2024, 2, 29, 12, 30, 0, 999, 4},  // leap day, a Thursday
    };
    for (const Case& c : cases) {
        std::string path = t.file("timed");
        // Written before the time is set, since writing would replace the modification time with
        // the current one.
        write_entire_file(str(path), 1, "x");
        using namespace std::chrono;
        sys_days day = year{c.y} / month{(unsigned)c.mo} / c.d;
        auto when = day + hours{c.h} + minutes{c.mi} + seconds{c.s} + milliseconds{c.ms};
        // file_clock may use another epoch and tick than the system clock, so the UTC time is
        // converted before it is stored.
        fs::last_write_time(path, file_clock::from_sys(time_point_cast<file_clock::duration>(when)));
        // Some file systems and runtimes keep only whole seconds: expect what was stored.
        auto stored = file_clock::to_sys(fs::last_write_time(path));
        u32 stored_ms = (u32)(duration_cast<milliseconds>(stored.time_since_epoch()).count() % 1000);
        std::map<std::string, Seen> seen;
        dir_walk(str(t.path.generic_string()), collect, &seen);
        const DateTime& dt = seen["timed"].time;
        EXPECT_EQ(dt.year, c.y);
        EXPECT_EQ(dt.month, c.mo);
        EXPECT_EQ(dt.day, c.d);
        EXPECT_EQ(dt.hour, c.h);
        EXPECT_EQ(dt.minute, c.mi);
        EXPECT_EQ(dt.second, c.s);
        EXPECT_EQ(dt.microsecond, stored_ms * 1000);
        // Accepts the requested milliseconds or a whole second, but no other rounding.
        EXPECT_TRUE(stored_ms == (u32)c.ms || stored_ms == 0);
        EXPECT_EQ(dt.weekday, c.weekday) << c.y << "-" << c.mo << "-" << c.d;
        // Or-ing the three fields gives zero only when each of them is zero.
        EXPECT_EQ(dt.reserved0 | dt.reserved1 | dt.reserved2, 0);
    }
}

TEST(Library, MissingLibraryIsNull) {
    TempFolder t;
    EXPECT_EQ(load_library(str(t.file("nothing.so"))), nullptr);
    // This file exists but is no library, so the loader itself must reject it, unlike the absent
    // path above.
    write_entire_file(str(t.file("fake.so")), 4, "junk");
    EXPECT_EQ(load_library(str(t.file("fake.so"))), nullptr);
}

}  // namespace
