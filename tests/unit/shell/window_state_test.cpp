// The window-state file: what a file's bytes of each version do to the saved state (and so to
// the start rectangle), the bytes written, what a window's change leaves in the state, and
// reading and writing a real file (where it lies: settings_folder_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "foundation/file.h"
#include "foundation/os.h"
#include "shell/window_state.h"

namespace fs = std::filesystem;

namespace {

// The Str points into b's own memory, so it holds only while b lives. A temporary vector passed
// inside a call, as with words(...) below, lasts until that whole statement ends, which is long
// enough for the parser.
Str bytes_str(const std::vector<u8>& b) { return Str{(s64)b.size(), (char*)b.data()}; }

// Lays each number out as four bytes, lowest first, so 800 (0x320) becomes 20 03 00 00 in hex,
// whatever the byte order of the machine running the test.
std::vector<u8> words(std::initializer_list<u32> w) {
    std::vector<u8> out;
    for (u32 v : w)
        for (int i = 0; i < 4; ++i) out.push_back((u8)(v >> (8 * i)));
    return out;
}

constexpr SavedWindowRect KEPT = {-7, -8, 9, 10, true, 7};  // a sentinel the parser must leave alone

void expect_state(const SavedWindowRect& r, const SavedWindowRect& expect, const char* name) {
    EXPECT_EQ(r.x, expect.x) << name;
    EXPECT_EQ(r.y, expect.y) << name;
    EXPECT_EQ(r.width, expect.width) << name;
    EXPECT_EQ(r.height, expect.height) << name;
    EXPECT_EQ(r.maximized, expect.maximized) << name;
    EXPECT_EQ(r.dpi_percent, expect.dpi_percent) << name;
}

TEST(WindowStateFile, WhatTheBytesDo) {
    struct Row {
        const char* name;
        std::vector<u8> bytes;
        bool taken;
        SavedWindowRect expect;
    };
    std::vector<u8> long_file = words({1, 10, 20, 640, 480});
    long_file.insert(long_file.end(), {0xFF, 0xFF, 0xFF});
    const Row rows[] = {
        {"valid", words({1, 50, 60, 800, 600}), true, {50, 60, 800, 600}},
        {"small sizes raised to 300 x 200", words({1, 50, 60, 120, 150}), true, {50, 60, 300, 200}},
        {"negative sizes raised", words({1, 0, 0, 0xFFFFFFFFu, 0x80000000u}), true, {0, 0, 300, 200}},
        {"negative position kept", words({1, (u32)-1920, (u32)-5, 1000, 700}), true, {-1920, -5, 1000, 700}},
        {"32-bit limits kept as stored", words({1, 0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFFFu}), true,
         {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"version 4 ignored", words({4, 50, 60, 800, 600, 1, 100}), false, KEPT},
        {"version 0 ignored", words({0, 50, 60, 800, 600}), false, KEPT},
        {"garbage", {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, KEPT},
        {"empty file", {}, false, KEPT},
        {"version word alone", words({1}), true, {0, 0, 300, 200}},
        {"cut inside the width", {1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0x90, 0x01}, true, {5, 6, 400, 200}},
        {"cut inside the version word", {1, 0}, true, {0, 0, 300, 200}},
        {"trailing bytes ignored", long_file, true, {10, 20, 640, 480}},
        {"version 1 has no flags word: a sixth word is not one", words({1, 50, 60, 800, 600, 1}), true,
         {50, 60, 800, 600, false}},
        {"version 2 maximised", words({2, 50, 60, 800, 600, 1}), true, {50, 60, 800, 600, true}},
        {"version 2 not maximised", words({2, (u32)-20, 60, 800, 600, 0}), true, {-20, 60, 800, 600, false}},
        {"version 2, only bit 0 counts", words({2, 1, 2, 800, 600, 0xFFFFFFFEu}), true, {1, 2, 800, 600, false}},
        {"version 2, other bits beside bit 0", words({2, 1, 2, 800, 600, 0x80000001u}), true, {1, 2, 800, 600, true}},
        {"version 2 small sizes raised", words({2, 5, 6, 10, 10, 1}), true, {5, 6, 300, 200, true}},
        {"version 2 cut before the flags: not maximised", words({2, 50, 60, 800, 600}), true, {50, 60, 800, 600}},
        {"version 2 cut inside the flags", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x20, 3, 0, 0, 0x58, 2, 0, 0, 1}, true,
         {1, 2, 800, 600, true}},
        {"version 2 has no DPI word: a seventh word is not one", words({2, 1, 2, 800, 600, 0, 200}), true,
         {1, 2, 800, 600, false, 0}},
        // Version 3: the sizes are pixels at the DPI percentage of the seventh word.
        {"version 3 at 200 %", words({3, 50, 60, 2000, 1400, 0, 200}), true, {50, 60, 2000, 1400, false, 200}},
        {"version 3 maximised at 100 %", words({3, (u32)-20, 60, 800, 600, 1, 100}), true,
         {-20, 60, 800, 600, true, 100}},
        {"version 3 at 125 %", words({3, 1, 2, 800, 600, 0, 125}), true, {1, 2, 800, 600, false, 125}},
        {"version 3 small sizes raised to 300 x 200 at its DPI", words({3, 5, 6, 10, 10, 0, 200}), true,
         {5, 6, 600, 400, false, 200}},
        {"version 3 without a DPI: pixels", words({3, 5, 6, 800, 600, 0, 0}), true, {5, 6, 800, 600, false, 0}},
        {"version 3 cut before the DPI: pixels", words({3, 5, 6, 800, 600, 1}), true, {5, 6, 800, 600, true, 0}},
        {"version 3, a DPI below 25 %: pixels", words({3, 5, 6, 800, 600, 0, 24}), true, {5, 6, 800, 600, false, 0}},
        {"version 3, a DPI above 1000 %: pixels", words({3, 5, 6, 800, 600, 0, 1001}), true,
         {5, 6, 800, 600, false, 0}},
        {"version 3, a negative DPI: pixels", words({3, 5, 6, 10, 10, 0, 0xFFFFFF38u}), true,
         {5, 6, 300, 200, false, 0}},
    };
    for (const Row& row : rows) {
        SavedWindowRect r = KEPT;
        EXPECT_EQ(window_state_parse(bytes_str(row.bytes), &r), row.taken) << row.name;
        expect_state(r, row.expect, row.name);
    }
}

// Takes a file's bytes through both steps, parsing and then placing: an x of INT32_MAX passes the
// parser unchanged, and the start rectangle reads it as a request to centre.
TEST(WindowStateFile, StoredLargestXMeansCentredWithTheStoredSize) {
    SavedWindowRect r = SAVED_WINDOW_RECT_DEFAULT;
    ASSERT_TRUE(window_state_parse(bytes_str(words({1, 0x7FFFFFFFu, 60, 800, 600})), &r));
    Monitor m = {};
    // The work area equals the whole monitor and starts at 0, 0, so its centre is simply 960, 520.
    m.work_w = m.mon_w = 1920;
    m.work_h = m.mon_h = 1040;
    m.dpi_percent = 100;
    m.flags = MONITOR_PRIMARY;
    Monitor* slots[] = {&m};
    StartRect s = window_start_rect_on(r, MonitorList{slots, 1});
    // Half the monitor less half the window: left is 560 and top is 220. The stored y of 60 plays
    // no part once x asks for centring.
    EXPECT_EQ(s.left, 960 - 400);
    EXPECT_EQ(s.top, 520 - 300);
    EXPECT_EQ(s.right - s.left, 800);
    EXPECT_EQ(s.bottom - s.top, 600);
}

TEST(WindowStateFile, EncodesVersionThree) {
    struct Row {
        SavedWindowRect state;
        std::vector<u8> bytes;
    };
    const Row rows[] = {
        {{460, 170, 1000, 700, false, 100},
         {3, 0, 0, 0, 0xCC, 1, 0, 0, 0xAA, 0, 0, 0, 0xE8, 3, 0, 0, 0xBC, 2, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0}},
        {{-2, -1, 600, 400, true, 200},
         {3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x58, 2, 0, 0, 0x90, 1, 0, 0, 1, 0, 0, 0, 200, 0,
          0, 0}},
        // No saved position yet: the mark is stored as it is and read back as the same.
        {{INT32_MIN, INT32_MIN, 1000, 700, true, 100},
         {3, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0xE8, 3, 0, 0, 0xBC, 2, 0, 0, 1, 0, 0, 0, 100, 0, 0, 0}},
        // A rectangle still as a version-2 file gave it, never noted since: pixels at any DPI.
        {{10, 20, 800, 600, false, 0},
         {3, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 0x20, 3, 0, 0, 0x58, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        u8 out[WINDOW_STATE_SIZE];
        window_state_encode(row.state, out);
        std::vector<u8> bytes(out, out + WINDOW_STATE_SIZE);
        EXPECT_EQ(bytes, row.bytes) << row.state.x << "," << row.state.y;
        SavedWindowRect back = KEPT;
        ASSERT_TRUE(window_state_parse(bytes_str(bytes), &back));
        expect_state(back, row.state, "read back");
    }
}

// What a move or size change of the window leaves in the state the file is written from.
TEST(WindowStateFile, OnlyANormalWindowsRectangleIsNoted) {
    constexpr SavedWindowRect BEFORE = {300, 200, 800, 600, false, 100};
    constexpr SavedWindowRect BEFORE_MAXIMISED = {300, 200, 800, 600, true, 100};
    struct Row {
        const char* name;
        u32 flags;
        s64 x, y, w, h;
        s32 dpi;
        SavedWindowRect before, expect;
    };
    const Row rows[] = {
        {"normal: the rectangle is taken", 0, 10, 20, 640, 480, 100, BEFORE, {10, 20, 640, 480, false, 100}},
        {"with the window's DPI", 0, 10, 20, 1280, 960, 200, BEFORE, {10, 20, 1280, 960, false, 200}},
        {"restored from maximised", 0, 300, 200, 800, 600, 100, BEFORE_MAXIMISED, BEFORE},
        // The rectangle kept is the one of the DPI it was noted at.
        {"maximised: only the mark", WIN_MAXIMIZED, 0, 0, 1920, 1040, 150, BEFORE, BEFORE_MAXIMISED},
        {"minimised: nothing", WIN_MINIMIZED, -32000, -32000, 160, 28, 150, BEFORE, BEFORE},
        {"minimised from maximised: still maximised", WIN_MINIMIZED, -32000, -32000, 160, 28, 100, BEFORE_MAXIMISED,
         BEFORE_MAXIMISED},
        {"only the low 32 bits", 0, 0x100000005ll, -1, 0x1000002BCll, 600, 100, BEFORE, {5, -1, 700, 600, false, 100}},
    };
    for (const Row& row : rows) {
        AppWindow w = {};
        w.dpi_percent = row.dpi;
        w.flags = WIN_OPEN | row.flags;
        w.client_x = row.x;
        w.client_y = row.y;
        w.client_w = row.w;
        w.client_h = row.h;
        SavedWindowRect state = row.before;
        window_state_note(&w, &state);
        expect_state(state, row.expect, row.name);
    }
}

// Points the globals window_state_file and saved_window_rect at a fresh temporary folder and the
// default state for one test, then puts the path back and resets the rectangle.
struct StateFolder : testing::Test {
    fs::path folder;
    std::string path;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brisalux_state_test_" + std::to_string(os_counter()));
        fs::create_directories(folder);
        path = (folder / "window.state").generic_string();
        saved_path = window_state_file;
        // This Str borrows path's buffer, so path must not change while the test runs. The old
        // value has to be saved before this line.
        window_state_file = Str{(s64)path.size(), path.data()};
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    }
    void TearDown() override {
        window_state_file = saved_path;
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
        // With an error code, a failed removal is ignored instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Opens the file afresh on each call, so it sees the latest save; a missing file gives an
    // empty vector.
    std::vector<u8> file_bytes() {
        std::ifstream in(path, std::ios::binary);
        return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Str saved_path = {};
};

TEST_F(StateFolder, WrittenFileIsReadBackOnTheNextStart) {
    AppWindow w = {};
    w.client_x = -300;
    w.client_y = 40;
    w.client_w = 1280;
    w.client_h = 720;
    w.dpi_percent = 150;
    save_window_state(&w);
    EXPECT_EQ(file_bytes().size(), 28u);
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, -300);
    EXPECT_EQ(saved_window_rect.y, 40);
    EXPECT_EQ(saved_window_rect.width, 1280);
    EXPECT_EQ(saved_window_rect.height, 720);
    EXPECT_FALSE(saved_window_rect.maximized);
    EXPECT_EQ(saved_window_rect.dpi_percent, 150);
    // A later save replaces the whole file.
    w.client_w = 10;
    w.dpi_percent = 100;
    save_window_state(&w);
    EXPECT_EQ(file_bytes(), std::vector<u8>({3, 0, 0, 0, 0xD4, 0xFE, 0xFF, 0xFF, 40, 0, 0, 0, 10, 0, 0, 0, 0xD0, 2, 0,
                                             0, 0, 0, 0, 0, 100, 0, 0, 0}));
    // Maximised, the file keeps the rectangle the window had before.
    w.flags = WIN_MAXIMIZED;
    w.client_x = w.client_y = 0;
    w.client_w = 1920;
    w.client_h = 1040;
    save_window_state(&w);
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, -300);
    EXPECT_EQ(saved_window_rect.width, 300) << "10 raised to the minimum";
    EXPECT_TRUE(saved_window_rect.maximized);
}

// A state file is a few bytes: a huge one (a hole of 1 GiB here) is not read, and on POSIX a
// named pipe in its place is not waited on; the window opens at its default place.
TEST_F(StateFolder, AHugeFileOrAPipeInPlaceOfTheStateChangesNothing) {
    // Version 1 at (10, 10), 1024 x 768, then a hole.
    { std::ofstream(path, std::ios::binary) << std::string("\x01\0\0\0\x0a\0\0\0\x0a\0\0\0\0\x04\0\0\0\x03\0\0", 20); }
    fs::resize_file(path, 1ull << 30);
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, INT32_MIN);
    EXPECT_EQ(saved_window_rect.width, 1000);
#ifndef _WIN32
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [] { read_window_state(); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        FAIL() << "the start waited on the pipe";
    }
    EXPECT_EQ(saved_window_rect.width, 1000);
#endif
}

TEST_F(StateFolder, MissingFileAndMissingFolderChangeNothing) {
    // With no file to read, the defaults set by the fixture stay: INT32_MIN as the mark for no
    // position, and 1000 x 700.
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, INT32_MIN);
    EXPECT_EQ(saved_window_rect.width, 1000);
    EXPECT_EQ(saved_window_rect.height, 700);
    std::string inside = (folder / "no_such_folder" / "window.state").generic_string();
    // Borrows the local string, which is gone once the test body ends; TearDown then overwrites
    // this Str without reading it.
    window_state_file = Str{(s64)inside.size(), inside.data()};
    AppWindow w = {};
    w.client_w = 500;
    save_window_state(&w);  // fails silently: the folder is never created
    EXPECT_FALSE(fs::exists(folder / "no_such_folder"));
}

}  // namespace
