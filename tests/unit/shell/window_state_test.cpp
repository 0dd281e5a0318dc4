// The window-state file: what a file's bytes do to the saved rectangle (and so to the start
// rectangle), the bytes a window writes, and reading and writing a real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/os.h"
#include "shell/window_state.h"

namespace fs = std::filesystem;

namespace {

Str bytes_str(const std::vector<u8>& b) { return Str{(s64)b.size(), (char*)b.data()}; }

std::vector<u8> words(std::initializer_list<u32> w) {
    std::vector<u8> out;
    for (u32 v : w)
        for (int i = 0; i < 4; ++i) out.push_back((u8)(v >> (8 * i)));
    return out;
}

constexpr SavedWindowRect KEPT = {-7, -8, 9, 10};  // a sentinel the parser must leave alone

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
        {"version 2 ignored", words({2, 50, 60, 800, 600}), false, KEPT},
        {"version 0 ignored", words({0, 50, 60, 800, 600}), false, KEPT},
        {"garbage", {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, KEPT},
        {"empty file", {}, false, KEPT},
        {"version word alone", words({1}), true, {0, 0, 300, 200}},
        {"cut inside the width", {1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0x90, 0x01}, true, {5, 6, 400, 200}},
        {"cut inside the version word", {1, 0}, true, {0, 0, 300, 200}},
        {"trailing bytes ignored", long_file, true, {10, 20, 640, 480}},
    };
    for (const Row& row : rows) {
        SavedWindowRect r = KEPT;
        EXPECT_EQ(window_state_parse(bytes_str(row.bytes), &r), row.taken) << row.name;
        EXPECT_EQ(r.x, row.expect.x) << row.name;
        EXPECT_EQ(r.y, row.expect.y) << row.name;
        EXPECT_EQ(r.width, row.expect.width) << row.name;
        EXPECT_EQ(r.height, row.expect.height) << row.name;
    }
}

TEST(WindowStateFile, StoredLargestXMeansCentredWithTheStoredSize) {
    SavedWindowRect r = SAVED_WINDOW_RECT_DEFAULT;
    ASSERT_TRUE(window_state_parse(bytes_str(words({1, 0x7FFFFFFFu, 60, 800, 600})), &r));
    Monitor m = {};
    m.work_w = m.mon_w = 1920;
    m.work_h = m.mon_h = 1040;
    m.dpi_percent = 100;
    m.flags = MONITOR_PRIMARY;
    Monitor* slots[] = {&m};
    StartRect s = window_start_rect_on(r, MonitorList{slots, 1});
    EXPECT_EQ(s.left, 960 - 400);
    EXPECT_EQ(s.top, 520 - 300);
    EXPECT_EQ(s.right - s.left, 800);
    EXPECT_EQ(s.bottom - s.top, 600);
}

TEST(WindowStateFile, EncodesTheClientRectangle) {
    struct Row {
        s64 x, y, w, h;
        std::vector<u8> bytes;
    };
    const Row rows[] = {
        {460, 170, 1000, 700, {1, 0, 0, 0, 0xCC, 1, 0, 0, 0xAA, 0, 0, 0, 0xE8, 3, 0, 0, 0xBC, 2, 0, 0}},
        {-2, -1, 300, 200, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0xC8, 0, 0, 0}},
        // Only the low 32 bits of each value are stored.
        {0x100000005ll, 0, 1, 1, {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        AppWindow w = {};
        w.client_x = row.x;
        w.client_y = row.y;
        w.client_w = row.w;
        w.client_h = row.h;
        u8 out[WINDOW_STATE_SIZE];
        window_state_encode(&w, out);
        EXPECT_EQ(std::vector<u8>(out, out + WINDOW_STATE_SIZE), row.bytes) << row.x << "," << row.y;
    }
}

struct StateFolder : testing::Test {
    fs::path folder;
    std::string path;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brisalux_state_test_" + std::to_string(os_counter()));
        fs::create_directories(folder);
        path = (folder / "window.state").generic_string();
        saved_path = window_state_file;
        window_state_file = Str{(s64)path.size(), path.data()};
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    }
    void TearDown() override {
        window_state_file = saved_path;
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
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
    save_window_state(&w);
    EXPECT_EQ(file_bytes().size(), 20u);
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, -300);
    EXPECT_EQ(saved_window_rect.y, 40);
    EXPECT_EQ(saved_window_rect.width, 1280);
    EXPECT_EQ(saved_window_rect.height, 720);
    // A later save replaces the whole file.
    w.client_w = 10;
    save_window_state(&w);
    EXPECT_EQ(file_bytes(), std::vector<u8>({1, 0, 0, 0, 0xD4, 0xFE, 0xFF, 0xFF, 40, 0, 0, 0, 10, 0, 0, 0, 0xD0, 2, 0, 0}));
}

TEST_F(StateFolder, MissingFileAndMissingFolderChangeNothing) {
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, INT32_MIN);
    EXPECT_EQ(saved_window_rect.width, 1000);
    EXPECT_EQ(saved_window_rect.height, 700);
    std::string inside = (folder / "no_such_folder" / "window.state").generic_string();
    window_state_file = Str{(s64)inside.size(), inside.data()};
    AppWindow w = {};
    w.client_w = 500;
    save_window_state(&w);  // fails silently: the folder is never created
    EXPECT_FALSE(fs::exists(folder / "no_such_folder"));
}

}  // namespace
