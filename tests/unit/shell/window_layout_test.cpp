// Window placement: the start rectangle on made-up monitor lists, the monitor list's slots, and
// the backbuffer's capacity and in-place row re-lay.
#include <gtest/gtest.h>

#include <vector>

#include "fake_window_backend.h"
#include "foundation/arena.h"
#include "shell/window_layout.h"

namespace {

// Work area and monitor start out equal; a test that wants a task bar changes the work fields
// afterwards.
Monitor monitor(s64 x, s64 y, s64 w, s64 h, s32 dpi_percent, bool primary = false) {
    Monitor m = {};
    m.mon_x = m.work_x = x;
    m.mon_y = m.work_y = y;
    m.mon_w = m.work_w = w;
    m.mon_h = m.work_h = h;
    m.dpi_percent = dpi_percent;
    m.refresh_hz = 60;
    m.flags = primary ? MONITOR_PRIMARY : 0;
    return m;
}

// A list whose slots point at the given records, with an empty slot first so that readers
// must skip it.
struct Monitors {
    std::vector<Monitor> records;
    std::vector<Monitor*> slots;
    MonitorList list = {};
    // The list points into slots and the slots point into records, so neither vector may grow
    // after construction, and a copy of this object would still refer to the records of its
    // source.
    explicit Monitors(std::vector<Monitor> m) : records(std::move(m)) {
        slots.push_back(nullptr);
        for (Monitor& r : records) slots.push_back(&r);
        list = MonitorList{slots.data(), (s64)slots.size()};
    }
};

// As either coordinate this means that no position was saved and the window is to be centred.
// INT32_MAX counts the same.
constexpr s32 NO_POS = INT32_MIN;

// A row of the start-rectangle tables: the monitors, the saved rectangle and where it opens.
struct StartRow {
    const char* name;
    std::vector<Monitor> monitors;
    SavedWindowRect saved;
    StartRect expect;
};

void expect_start_rect(const StartRow& row) {
    Monitors m(row.monitors);
    StartRect r = window_start_rect_on(row.saved, m.list);
    EXPECT_EQ(r.left, row.expect.left) << row.name;
    EXPECT_EQ(r.top, row.expect.top) << row.name;
    EXPECT_EQ(r.right, row.expect.right) << row.name;
    EXPECT_EQ(r.bottom, row.expect.bottom) << row.name;
    EXPECT_EQ(r.dpi, row.expect.dpi) << row.name;
    EXPECT_EQ(r.maximized, row.expect.maximized) << row.name;
}

TEST(StartRect, PlacementAndDpi) {
    Monitor work_1040 = monitor(0, 0, 1920, 1080, 100, true);
    work_1040.work_h = 1040;
    Monitor left = monitor(0, 0, 1920, 1080, 100), right = monitor(1920, 0, 1920, 1080, 150);
    Monitor primary_right = monitor(1920, 0, 1920, 1080, 150, true);
    primary_right.work_x = 1920;
    primary_right.work_y = 40;
    primary_right.work_w = 1920;
    primary_right.work_h = 1000;
    const StartRow rows[] = {
        {"default centred in the work area", {work_1040}, {NO_POS, NO_POS, 1000, 700}, {460, 170, 1460, 870, 96}},
        {"centring uses the primary, not the first", {left, primary_right}, {NO_POS, NO_POS, 1000, 700},
         {1920 + 960 - 500, 40 + 500 - 350, 1920 + 960 + 500, 40 + 500 + 350, 144}},
        {"without a primary mark the first monitor centres", {right, left}, {NO_POS, NO_POS, 1001, 701},
         {1920 + 960 - 500, 540 - 350, 1920 + 960 - 500 + 1001, 540 - 350 + 701, 144}},
        {"largest x also means no position, the stored size stays", {work_1040}, {INT32_MAX, 60, 800, 600},
         {560, 220, 1360, 820, 96}},
        {"largest y too", {work_1040}, {50, INT32_MAX, 800, 600}, {560, 220, 1360, 820, 96}},
        {"saved position used as is, 144 DPI monitor", {monitor(0, 0, 1920, 1080, 150, true)},
         {100, 100, 800, 600}, {100, 100, 900, 700, 144}},
        {"off-screen to the left: moved onto the first monitor, the nearer", {left, right}, {-5000, 300, 800, 600},
         {0, 300, 800, 900, 96}},
        {"last column of the left monitor: distance 0 to it", {left, right}, {1919, 10, 800, 600},
         {1919, 10, 2719, 610, 96}},
        {"first column of the right monitor", {left, right}, {1920, 10, 800, 600}, {1920, 10, 2720, 610, 144}},
        {"corner in the gap at equal distance: the first wins",
         {monitor(0, 0, 1000, 1000, 100), monitor(1101, 0, 1000, 1000, 150)}, {1050, 10, 200, 200},
         {1050, 10, 1250, 210, 96}},
        {"the same gap, the other order", {monitor(1101, 0, 1000, 1000, 150), monitor(0, 0, 1000, 1000, 100)},
         {1050, 10, 200, 200}, {1050, 10, 1250, 210, 144}},
        {"corner nearest by the sum of both axes", {monitor(0, 0, 1000, 1000, 100), monitor(0, 1300, 1000, 1000, 200)},
         {-50, 1240, 400, 400}, {-50, 1240, 350, 1640, 192}},
        {"sizes below 1 become 1", {work_1040}, {10, 20, 0, -5}, {10, 20, 11, 21, 96}},
        {"no monitor, saved position: 96 DPI", {}, {10, 20, 300, 200}, {10, 20, 310, 220, 96}},
        {"no monitor, no position: top-left corner", {}, {NO_POS, NO_POS, 1000, 700}, {0, 0, 1000, 700, 96}},
    };
    for (const StartRow& row : rows) expect_start_rect(row);
}

// A saved rectangle that shares less than 64 x 64 pixels with every work area comes back onto
// the monitor whose work area is nearest, as large as fits and moved as little as keeps it in.
TEST(StartRect, LostWindowsComeBackOntoTheNearestWorkArea) {
    Monitor desk = monitor(0, 0, 1920, 1080, 100, true);
    desk.work_h = 1040;  // a task bar along the bottom
    Monitor second = monitor(1920, 0, 1280, 1024, 150);
    const StartRow rows[] = {
        {"fully on the work area: kept", {desk}, {100, 100, 800, 600}, {100, 100, 900, 700, 96}},
        {"64 columns on at the left edge: kept", {desk}, {-736, 100, 800, 600}, {-736, 100, 64, 700, 96}},
        {"63 columns on: moved just inside", {desk}, {-737, 100, 800, 600}, {0, 100, 800, 700, 96}},
        {"64 rows above the task bar: kept", {desk}, {100, 976, 800, 600}, {100, 976, 900, 1576, 96}},
        {"40 rows above the task bar, though 80 on the monitor: moved up", {desk}, {100, 1000, 800, 600},
         {100, 440, 900, 1040, 96}},
        {"left of everything: onto the nearer, first monitor", {desk, second}, {-5000, 300, 800, 600},
         {0, 300, 800, 900, 96}},
        {"right of everything: onto the second monitor", {desk, second}, {4000, 200, 800, 600},
         {2400, 200, 3200, 800, 144}},
        {"in the gap between two monitors: onto the one its rectangle is nearer",
         {monitor(0, 0, 1000, 1000, 100), monitor(1101, 0, 1000, 1000, 150)}, {1050, 10, 10, 10},
         {1101, 10, 1111, 20, 144}},
        {"larger than the work area and off it: cut to the work area", {desk}, {-3000, -3000, 2500, 1500},
         {0, 0, 1920, 1040, 96}},
        {"larger than the work area but on it: cut to it", {desk}, {-100, -100, 2500, 1500}, {0, 0, 1920, 1040, 96}},
        {"100000 x 100000: cut to the work area", {desk}, {0, 0, 100000, 100000}, {0, 0, 1920, 1040, 96}},
        {"wider than one monitor but not than both: kept across them", {desk, second}, {100, 100, 2500, 600},
         {100, 100, 2600, 700, 96}},
        {"taller than both side by side: cut to the taller", {desk, second}, {2000, 0, 800, 3000},
         {2000, 0, 2800, 1040, 144}},
        {"maximised stays maximised", {desk}, {-5000, 300, 800, 600, true}, {0, 300, 800, 900, 96, true}},
    };
    for (const StartRow& row : rows) expect_start_rect(row);
}

// A size saved with its DPI keeps its size on the screen: at twice the DPI, twice the pixels.
// The position is screen pixels at any DPI, and so are the sizes of files that name no DPI.
TEST(StartRect, SizesAreInUnitsOfTheDpi) {
    Monitor at_200 = monitor(0, 0, 3840, 2160, 200, true), at_150 = monitor(0, 0, 2560, 1440, 150, true);
    Monitor small_200 = monitor(0, 0, 1280, 1024, 200, true);
    Monitor left = monitor(0, 0, 1920, 1080, 100), right = monitor(1920, 0, 3840, 2160, 200);
    const StartRow rows[] = {
        {"the default at 200 %: 2000 x 1400", {at_200}, SAVED_WINDOW_RECT_DEFAULT, {920, 380, 2920, 1780, 192}},
        {"the default at 150 %: 1500 x 1050", {at_150}, SAVED_WINDOW_RECT_DEFAULT, {530, 195, 2030, 1245, 144}},
        {"the default at 125 %, by the rule (v x a + 50) / 100", {monitor(0, 0, 1920, 1080, 125, true)},
         {NO_POS, NO_POS, 1001, 701, false, 100}, {335, 102, 1586, 978, 120}},
        {"the default larger than the work area: cut to it and centred", {small_200}, SAVED_WINDOW_RECT_DEFAULT,
         {0, 0, 1280, 1024, 192}},
        {"saved at 100 %, opened at 200 %", {at_200}, {100, 50, 800, 600, false, 100}, {100, 50, 1700, 1250, 192}},
        {"saved at 200 %, opened at 100 %", {left}, {100, 50, 1601, 1200, false, 200}, {100, 50, 901, 650, 96}},
        {"saved at 200 %, opened at 200 %: the same pixels", {at_200}, {100, 50, 1601, 1201, false, 200},
         {100, 50, 1701, 1251, 192}},
        {"no DPI saved (an earlier version's file): the pixels as they are", {at_200}, {100, 50, 800, 600, false, 0},
         {100, 50, 900, 650, 192}},
        {"sized for the monitor under its corner", {left, right}, {2000, 100, 800, 600, false, 100},
         {2000, 100, 3600, 1300, 192}},
        {"a lost window takes the DPI of the monitor it comes back onto", {left, right},
         {9000, 100, 800, 600, false, 100}, {4160, 100, 5760, 1300, 192}},
        {"maximised at 150 %", {at_150}, {10, 20, 800, 600, true, 100}, {10, 20, 1210, 920, 144, true}},
        {"no monitor: pixels at 100 %", {}, {10, 20, 600, 400, false, 200}, {10, 20, 310, 220, 96}},
    };
    for (const StartRow& row : rows) expect_start_rect(row);
    EXPECT_EQ(window_size_at(1000, 100, 200), 2000);
    EXPECT_EQ(window_size_at(999, 200, 100), 500) << "rounded to the nearest";
    EXPECT_EQ(window_size_at(1000, 0, 200), 1000);
    EXPECT_EQ(window_size_at(1000, 100, 0), 1000) << "an unknown DPI counts as 100 %";
}

TEST(StartRect, EnumeratesOnceOnFirstNeed) {
    fake_backend_reset();
    fake_backend.monitors = {monitor(0, 0, 1920, 1080, 125, true)};
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    StartRect r = window_start_rect();
    EXPECT_EQ(r.left, 960 - 1250 / 2) << "1000 x 700 at 125 %";
    EXPECT_EQ(r.dpi, 120u);
    EXPECT_EQ(primary_monitor()->dpi_percent, 125);
    EXPECT_EQ(fake_backend.enumerations, 1) << "the list is enumerated once and then kept";
    fake_backend_reset();
}

// The first add to an empty list makes 8 slots and the ninth doubles them. The slots hold the
// addresses given, not copies, which is why the vector of records has its full size from the
// start.
TEST(MonitorList, SlotsStartAtEightAndDouble) {
    MonitorList list = {};
    std::vector<Monitor> records(9);
    for (s64 i = 0; i < 8; ++i) ASSERT_TRUE(monitor_list_add(&list, &records[(size_t)i]));
    EXPECT_EQ(list.count, 8);
    ASSERT_TRUE(monitor_list_add(&list, &records[8]));
    EXPECT_EQ(list.count, 16);
    EXPECT_EQ(list.slots[8], &records[8]);
    for (s64 i = 9; i < 16; ++i) EXPECT_EQ(list.slots[i], nullptr) << "the new half is empty, slot " << i;
    // An emptied slot is taken again before the list grows.
    list.slots[3] = nullptr;
    Monitor extra = {};
    ASSERT_TRUE(monitor_list_add(&list, &extra));
    EXPECT_EQ(list.slots[3], &extra);
    EXPECT_EQ(list.count, 16);
    // No record has the primary mark yet, so the first one stands in; once record 5 is marked it
    // is returned although others come before it.
    EXPECT_EQ(monitor_list_primary(list), &records[0]);
    records[5].flags = MONITOR_PRIMARY;
    EXPECT_EQ(monitor_list_primary(list), &records[5]);
    // The slot array is heap memory and is released here; the records belong to this test and are
    // not freed with it.
    mem_free(list.slots);
    EXPECT_EQ(monitor_list_primary(MonitorList{}), nullptr);
}

// The percentage is dpi * 100 / 96 rounded down, so 95 gives 98. An unknown DPI of 0 counts as 100
// percent.
TEST(Dpi, PercentFromDotsPerInch) {
    const std::pair<u32, s32> rows[] = {{96, 100}, {120, 125}, {144, 150}, {192, 200}, {0, 100}, {95, 98}};
    for (auto [dpi, percent] : rows) EXPECT_EQ(dpi_percent_for(dpi), percent) << dpi;
}

// Capacity is in bytes at 4 per pixel. 1000 x 700 needs 2800000 and gets 4194304, 1024 x 1024
// needs exactly 4194304 and is not rounded further, and an empty area gives 1. For 1 << 31 squared
// the size would be 1 << 64, which does not fit in 64 bits, so the result is 0.
TEST(Backbuffer, CapacityIsThePowerOfTwoAtOrAboveTheArea) {
    struct Row {
        s64 w, h, capacity;
    };
    const Row rows[] = {
        {1000, 700, 4194304}, {1100, 700, 4194304}, {1500, 800, 8388608}, {1024, 1024, 4194304},
        {1, 1, 4},            {0, 0, 1},            {0, 700, 1},           {1, 3, 16},
        {1ll << 31, 1ll << 31, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(backbuffer_capacity_for(row.w, row.h), row.capacity) << row.w << " x " << row.h;
}

// A buffer of capacity words whose pixel (x, y) of a w-wide layout holds a value naming it.
std::vector<u32> numbered(s64 capacity_words, s64 w, s64 h) {
    // Words beyond the layout keep one filler value, which differs from the pixel values the small
    // test layouts produce. Pixel (3, 2) holds 2 << 16 | 3, so a misplaced pixel tells where it
    // came from.
    std::vector<u32> p((size_t)capacity_words, 0xDEADBEEFu);
    for (s64 y = 0; y < h; ++y)
        for (s64 x = 0; x < w; ++x) p[(size_t)(y * w + x)] = (u32)(y << 16 | x);
    return p;
}

// Old and new rows overlap in the same buffer, so their order matters. Widening from 6 to 10 puts
// row 1 at words 10 to 15, over the old row 2 at 12 to 17, so the last row has to move first.
// Narrowing from 10 to 6 puts row 2 at 12 to 17, over the old row 1 at 10 to 19, so there the
// first rows go first.
TEST(Backbuffer, RelayKeepsTheTopLeftContent) {
    struct Row {
        const char* name;
        s64 old_w, old_h, new_w, new_h;
    };
    const Row rows[] = {
        {"narrowing", 10, 6, 6, 6},       {"widening", 6, 6, 10, 6},          {"widening and taller", 6, 4, 10, 6},
        {"narrowing and shorter", 10, 6, 3, 2}, {"widening and shorter", 3, 6, 10, 2}, {"height only", 8, 6, 8, 3},
    };
    for (const Row& row : rows) {
        // 128 words hold the largest layout of the table, 10 x 6. The function takes the capacity
        // in bytes, hence the factor 4.
        s64 words = 128;
        std::vector<u32> p = numbered(words, row.old_w, row.old_h);
        ASSERT_TRUE(backbuffer_relay_rows(p.data(), words * 4, row.old_w, row.old_h, row.new_w, row.new_h)) << row.name;
        // What both layouts share is compared; nothing is expected of rows or columns that the new
        // layout adds.
        s64 rows_moved = row.new_h < row.old_h ? row.new_h : row.old_h;
        s64 cols = row.new_w < row.old_w ? row.new_w : row.old_w;
        for (s64 y = 0; y < rows_moved; ++y)
            for (s64 x = 0; x < cols; ++x)
                ASSERT_EQ(p[(size_t)(y * row.new_w + x)], (u32)(y << 16 | x)) << row.name << " at " << x << "," << y;
    }
}

// 64 bytes are 16 pixels. Both the old and the new layout must fit, and a negative width is
// refused as well. The checks come before any row is moved, so a refused call leaves the buffer as
// it was. An empty new layout is accepted and moves nothing.
TEST(Backbuffer, RelayRefusesLayoutsBeyondTheCapacity) {
    std::vector<u32> p = numbered(16, 4, 4);
    std::vector<u32> before = p;
    EXPECT_FALSE(backbuffer_relay_rows(p.data(), 64, 4, 4, 5, 4)) << "5 x 4 does not fit 16 pixels";
    EXPECT_FALSE(backbuffer_relay_rows(p.data(), 64, 5, 4, 4, 4)) << "nor as the old layout";
    EXPECT_FALSE(backbuffer_relay_rows(p.data(), 64, 4, 4, -1, 4));
    EXPECT_EQ(p, before) << "nothing moved";
    EXPECT_TRUE(backbuffer_relay_rows(p.data(), 64, 4, 4, 0, 0));
    EXPECT_EQ(p, before);
}

TEST(Backbuffer, HeapResizeGrowsInPowersOfTwoAndNeverShrinks) {
    fake_backend_reset();
    AppWindow* w = fake_window_open(0, 0, 1000, 700);
    EXPECT_EQ(w->bb_capacity, 4194304);
    // The row length is the width, so the marked pixel sits at word 1005. After each resize it has
    // to be found at the new width plus 5: 1105, then 1505 in the larger buffer, then 605.
    w->bb_pixels[1 * 1000 + 5] = 0x11223344u;  // pixel (5, 1)
    struct Step {
        s64 w, h, capacity;
    };
    const Step steps[] = {{1100, 700, 4194304}, {1500, 800, 8388608}, {600, 500, 8388608}, {0, 0, 8388608}};
    s64 last_w = 1000;
    for (const Step& s : steps) {
        w->client_w = s.w;
        w->client_h = s.h;
        resize_backbuffer(w);
        EXPECT_EQ(w->bb_capacity, s.capacity) << s.w << " x " << s.h;
        EXPECT_EQ(w->bb_width, s.w);
        EXPECT_EQ(w->bb_height, s.h);
        // A layout of 0 x 0 has no pixel to look up; the capacity is still checked above and stays
        // at 8388608.
        if (s.w > 0) {
            EXPECT_EQ(w->bb_pixels[1 * s.w + 5], 0x11223344u) << "pixel (5, 1) moved with its row from width " << last_w;
        }
        last_w = s.w;
    }
    // Back from 0 x 0 the old pixels are gone from the layout, but the buffer is the same.
    u32* pixels = w->bb_pixels;
    w->client_w = 800;
    w->client_h = 600;
    // 800 x 600 needs 1920000 bytes, which the kept capacity covers, so the same buffer must be
    // used again.
    resize_backbuffer(w);
    EXPECT_EQ(w->bb_pixels, pixels);
    EXPECT_EQ(w->bb_width, 800);
    // Without a backbuffer nothing happens.
    w->flags &= ~WIN_BACKBUFFER;
    w->client_w = 4000;
    w->client_h = 4000;
    resize_backbuffer(w);
    EXPECT_EQ(w->bb_width, 800);
    // The flag is put back so that the window is in its opened state when the fake back end is
    // reset.
    w->flags |= WIN_BACKBUFFER;
    fake_backend_reset();
}

}  // namespace
