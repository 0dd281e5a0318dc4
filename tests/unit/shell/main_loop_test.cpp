// Frame pacing arithmetic and the order of a main-loop pass, on the recording window back end.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/folder.h"
#include "catalogue/millisecond_clock.h"
#include "fake_window_backend.h"
#include "shell_test_support.h"
#include "foundation/os.h"
#include "shell/commands.h"
#include "shell/main_init.h"
#include "shell/main_loop.h"
#include "viewer/animation.h"
#include "viewer/view_state.h"

namespace {

// The period is 1000000 / hz rounded down, with rates below 30 treated as 30: 144 gives 6944,
// while 24, 29 and 0 all give 33333. That also keeps a reported rate of 0 from being a divisor.
TEST(FramePacing, PeriodFromTheRefreshRate) {
    const std::pair<u32, s32> rows[] = {{60, 16666}, {144, 6944}, {24, 33333}, {30, 33333},
                                        {29, 33333}, {0, 33333},  {1000, 1000}, {75, 13333}};
    for (auto [hz, period] : rows) EXPECT_EQ(frame_period_for_hz(hz), period) << hz << " Hz";
}

// The primary monitor stands second in the list, so taking the first one would give 16666 instead
// of 6944. Start and previous ticks must be equal after set-up, so that no time has passed before
// the first frame.
TEST(FramePacing, SetUpTakesThePrimaryMonitorsRate) {
    fake_backend_reset();
    Monitor other = {}, primary = {};
    other.refresh_hz = 60;
    primary.refresh_hz = 144;
    primary.flags = MONITOR_PRIMARY;
    fake_backend.monitors = {other, primary};
    frame_pacing_init();
    EXPECT_EQ(frame_period_us, 6944);
    EXPECT_EQ(frame_start_ticks, prev_frame_ticks);
    EXPECT_EQ(frame_delta_us, 0);
    EXPECT_EQ(total_us, 0);
    EXPECT_EQ(total_ms.load(), 0);
    fake_backend_reset();
    frame_pacing_init();
    EXPECT_EQ(frame_period_us, 16666) << "60 Hz without any monitor";
}

// The expected value is worked out in 128 bits. For ~0 ticks at 1000000000 per second the result,
// 18446744073709551, fits in 64 bits, but ticks * 1000000 does not, so multiplying first in 64
// bits would give a wrong answer. At 1 tick per second, 18446744073709 is the largest count whose
// result still fits.
TEST(FramePacing, TicksToMicrosecondsNeverOverflow) {
    struct Row {
        u64 ticks, frequency;
    };
    const Row rows[] = {
        {16666000, 1000000000},      {1, 1000000000},         {999, 1000000000},
        {~0ull, 1000000000},         {~0ull >> 1, 3579545},   {123456789012345ull, 10000000},
        {18446744073709ull, 1},      {5, 1},                  {~0ull, ~0ull},
        {1ull << 40, 2400000000ull},
    };
    for (const Row& row : rows) {
        unsigned __int128 exact = (unsigned __int128)row.ticks * 1000000u / row.frequency;
        if (exact > ~0ull) continue;  // not representable: the result is not defined for it
        EXPECT_EQ(counter_ticks_to_us(row.ticks, row.frequency), (u64)exact) << row.ticks << " / " << row.frequency;
    }
    EXPECT_EQ(counter_elapsed_us(500, 400, 1000000), 0u) << "a counter that went back gives 0";
    // The arguments are start, end and frequency. A negative start is valid: from -5 to 5 is 10
    // ticks, or 10 microseconds at this frequency.
    EXPECT_EQ(counter_elapsed_us(-5, 5, 1000000), 10u);
}

// 16666 - 4000 leaves 12666 microseconds, so 12 ms. Rounding down keeps the sleep from asking for
// more than the frame has left. A remainder under one millisecond gives 0, while a period that is
// used up or overrun gives -1, so the caller can tell the two apart.
TEST(FramePacing, SleepForWhatIsLeftRoundedDown) {
    struct Row {
        s32 period;
        u64 elapsed;
        s64 sleep_ms;
    };
    const Row rows[] = {
        {16666, 4000, 12}, {16666, 16100, 0}, {16666, 16665, 0}, {16666, 16666, -1},
        {16666, 40000, -1}, {16666, 0, 16},   {33333, 333, 33},
    };
    for (const Row& row : rows)
        EXPECT_EQ(frame_sleep_ms(row.period, row.elapsed), row.sleep_ms) << row.period << " - " << row.elapsed;
}

// Makes the clock predictable: ticks are handed in by the tests and count from 0. The counter's
// frequency is a global that other tests use with the real counter, so it is saved here and put
// back afterwards.
struct FrameClock : testing::Test {
    u64 saved_frequency = 0;
    void SetUp() override {
        saved_frequency = counter_frequency;
        counter_frequency = 1000000;  // one tick per microsecond
        frame_start_ticks = prev_frame_ticks = 0;
        frame_delta_us = 0;
        total_us = 0;
        total_ms.store(0);
    }
    void TearDown() override { counter_frequency = saved_frequency; }
};

// The milliseconds must come from the running total of microseconds. 1500 frames of 16666 make
// 24999000 microseconds, so 24999 ms; adding 16 whole milliseconds per frame would give 24000 and
// fall behind by almost a second.
TEST_F(FrameClock, MillisecondClockMovesByWholeFrames) {
    s64 ticks = 0;
    for (int i = 0; i < 1500; ++i) {
        ticks += 16666;
        frame_clock_advance(ticks);
        ASSERT_EQ(frame_delta_us, 16666);
    }
    EXPECT_EQ(total_us, 24999000);
    EXPECT_EQ(total_ms.load(), 24999);
    EXPECT_EQ(prev_frame_ticks, ticks - 16666);
}

TEST_F(FrameClock, LongAndBackwardPassesStayInRange) {
    frame_clock_advance(1000);
    EXPECT_EQ(frame_delta_us, 1000);
    // 1 << 32 ticks are 4294967296 microseconds here, about twice what the s32 frame_delta_us can
    // hold.
    frame_clock_advance(1000 + (1ll << 32));  // a pass of 71 minutes
    EXPECT_EQ(frame_delta_us, INT32_MAX) << "held, not wrapped to a negative length";
    s64 after = total_us;
    // 500 lies before the previous start, so the frame counts as 0 long and the total stays where
    // it was rather than going back.
    frame_clock_advance(500);
    EXPECT_EQ(frame_delta_us, 0);
    EXPECT_EQ(total_us, after);
}

// Three passes of the loop against the recording back end: what each pass sees.
TEST(MainLoop, PassOrderAndEnd) {
    fake_backend_reset();
    start_catalogue_once();  // view_update takes catalogue_lock
    ASSERT_TRUE(input_state_create());
    AppWindow* w = fake_window_open(100, 50, 320, 240);
    event_handler = on_window_event;
    running = true;
    frame_pacing_init();
    struct Seen {
        u64 arena_pos;
        u8 a_flags;
    };
    std::vector<Seen> seen;
    fake_backend.on_pump = [&] {
        seen.push_back({frame_arena.pos, input_state->keys[KEY_A].key_flags});
        WindowEvent e = {};
        if (fake_backend.pumps == 1) {
            arena_push(&frame_arena, 64);  // something that must be gone by the next pass
            e.kind = EV_KEY;
            e.key.action = ACTION_PRESS;
            e.key.code = KEY_A;
            emit_window_event(&e);
            e = {};
            e.kind = EV_POINTER;  // inside the client area
            e.pointer.x = 150;
            e.pointer.y = 60;
            emit_window_event(&e);
        } else if (fake_backend.pumps == 2) {
            e.kind = EV_POINTER;  // outside
            e.pointer.x = 99;
            e.pointer.y = 60;
            emit_window_event(&e);
        } else {
            close_main_window(w);
            e.kind = EV_CLOSED;
            emit_window_event(&e);
        }
    };
    EXPECT_EQ(main_loop(), 0);
    EXPECT_EQ(fake_backend.pumps, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].arena_pos, 0u) << "the frame arena is emptied before each pass";
    EXPECT_EQ(seen[0].a_flags & KEY_PRESSED, 0) << "nothing pressed yet";
    EXPECT_EQ(seen[1].a_flags, KEY_DOWN) << "the press mark is cleared at the next pass, the key stays held";
    EXPECT_EQ(fake_backend.cursors, std::vector<u32>({CURSOR_ARROW})) << "arrow only while the pointer is inside";
    EXPECT_FALSE(running);
    EXPECT_GE(fake_backend.presents, 1) << "view_update ran in the passes before the close";
    event_handler = nullptr;
    running = true;
    fake_backend_reset();
}

// The loop has to look at running again between the messages and view_update. With the redraw
// flags set, one present would be counted if the pass went on after the close.
TEST(MainLoop, CloseDuringTheMessagesSkipsTheDrawing) {
    fake_backend_reset();
    start_catalogue_once();  // view_update takes catalogue_lock
    AppWindow* w = fake_window_open(0, 0, 320, 240);
    event_handler = on_window_event;
    running = true;
    redraw_flags.store(REDRAW_ALL);  // a pass that reached view_update would present
    fake_backend.on_pump = [&] {
        close_main_window(w);
        WindowEvent e = {};
        e.kind = EV_CLOSED;
        emit_window_event(&e);
    };
    EXPECT_EQ(main_loop(), 0);
    EXPECT_EQ(fake_backend.pumps, 1);
    EXPECT_EQ(fake_backend.presents, 0);
    event_handler = nullptr;
    running = true;
    fake_backend_reset();
}

// Passes of the loop until the third pump closes the window, with current (or none) shown, the
// flags given and playback on or off; how many of the passes ended in a wait for a message.
int waits_over_three_passes(FileEntry* current, u8 flags, bool playing = true) {
    fake_backend_reset();
    start_catalogue_once();
    AppWindow* w = fake_window_open(0, 0, 320, 240);
    event_handler = on_window_event;
    running = true;
    frame_pacing_init();
    // The file is made current and the view state reset before playback is started for it, so
    // nothing is carried over from the case before. current may be null, for the empty view.
    current_file.store(current);
    view_state = VIEW_STATE_INITIAL;
    view_state.playing = playing;
    animation_start_file(current);
    redraw_flags.store(flags);
    fake_backend.on_pump = [&] {
        // The first two passes get no events. The third closes the window and ends the loop
        // without a wait, so 2 is the most that can be counted: one wait after each of the first
        // two passes.
        if (fake_backend.pumps < 3) return;
        close_main_window(w);
        WindowEvent e = {};
        e.kind = EV_CLOSED;
        emit_window_event(&e);
    };
    EXPECT_EQ(main_loop(), 0);
    int waits = fake_backend.waits;
    for (s32 timeout : fake_backend.wait_timeouts) EXPECT_LT(timeout, 0) << "an idle wait has no time limit";
    // The entry lives on the caller's stack, so the global pointer must be cleared before the
    // caller returns.
    current_file.store(nullptr);
    event_handler = nullptr;
    running = true;
    fake_backend_reset();
    return waits;
}

TEST(MainLoop, OnlyAViewThatMovesRunsEveryFrame) {
    FileEntry still = {};
    still.state = FILE_LOADED;
    still.frame_count = 1;
    still.zoom = 1.0;
    Frame frames[3] = {};
    for (Frame& f : frames) f.delay = 100000;
    FileEntry animation = still;
    animation.frame_count = 3;
    // The entry holds a pointer to the local array, which therefore has to live as long as the
    // entry is shown.
    animation.frames = frames;

    EXPECT_EQ(waits_over_three_passes(nullptr, REDRAW_ALL), 2) << "the empty view is drawn, then the loop waits";
    EXPECT_EQ(waits_over_three_passes(&still, REDRAW_ALL), 2) << "a still picture is drawn, then the loop waits";
    // No redraw is requested here, so playback by itself must keep the loop from waiting. The
    // paused case below asks for a full redraw and still waits twice.
    EXPECT_EQ(waits_over_three_passes(&animation, 0), 0) << "a playing animation needs every frame";
    EXPECT_EQ(waits_over_three_passes(&animation, REDRAW_ALL, false), 2) << "a paused one waits like a still picture";
}

// A request must do two things: set the flag and wake the back end. The idle wait has no time
// limit, so a flag without a wake would stay undrawn until some other message came. Pending flags
// also keep the loop from counting as idle.
TEST(MainLoop, ALoaderRequestWakesTheWaitingLoop) {
    fake_backend_reset();
    redraw_flags.store(0);
    main_loop_request_redraw(REDRAW_IMAGE);
    EXPECT_EQ(redraw_flags.load(), REDRAW_IMAGE);
    EXPECT_EQ(fake_backend.wakes, 1);
    EXPECT_FALSE(main_loop_idle());
    redraw_flags.store(0);
    EXPECT_TRUE(main_loop_idle());
}

}  // namespace
