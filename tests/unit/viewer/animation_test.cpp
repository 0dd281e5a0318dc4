// Animation playback: the clock against the documented frame walk, frame selection and its
// wrap, the controls at the ends of their ranges, the timeline's segments and scrubbing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "viewer/animation.h"

namespace {

// Each test fills the frames with delays, places the clock with at, makes its calls and reads back
// view_state and redraw_flags. Those two are globals shared with the code under test, so what one
// test leaves there would reach the next without the reset in SetUp.
struct Animation : testing::Test {
    std::vector<Frame> frames;
    FileEntry file = {};

    // The globals are put back, but file and frames are left alone. A test can therefore call this
    // again between cases and keep the delays it has set.
    void SetUp() override {
        view_state = VIEW_STATE_INITIAL;
        redraw_flags = 0;
    }
    // file.frames points into the vector's own storage, so frames must not be resized except
    // through here, or the pointer would dangle. Calling it again replaces the earlier animation
    // and leaves the clock where it was.
    void delays(std::vector<s64> us) {
        frames.assign(us.size(), Frame{});
        for (size_t k = 0; k < us.size(); ++k) frames[k].delay = us[k];
        file.frames = frames.data();
        file.frame_count = (s64)frames.size();
    }
    void at(s64 frame, s64 time_us) {
        view_state.current_frame = frame;
        view_state.frame_time_us = time_us;
    }
};

// The frame walk exactly as written down for the clock, one frame at a time, wrap included.
void reference_walk(const std::vector<s64>& d, s64* frame, s64* time) {
    s64 n = (s64)d.size(), t = *time, c = *frame;
    // Reaching a delay exactly already leaves the frame, so a walk ends with t below d[c]. With
    // three delays of 100000 and t = 420000 from frame 0, three subtractions leave 120000 and c ==
    // n; d[0] is then taken off as well, which gives frame 1 at 20000. The wrap can set c to 1, so
    // at least two delays are needed, and their sum must be positive or the loop would not end.
    while (t >= d[c]) {
        t -= d[c];
        c += 1;
        if (c == n) {
            if (t < d[0]) {
                c = 0;
                break;
            }
            t -= d[0];
            c = 1;
        }
    }
    *frame = c;
    *time = t;
}

TEST_F(Animation, ClockExamples) {
    // The passes of a case run one after another on the same clock, so what is carried between
    // them counts. At speed 1.5 a pass of 16667 is 25000.5 and becomes 25001. At speed 0.01 a pass
    // of 1000 adds 10 to 99990, which uses up frame 2 exactly and wraps to frame 0 at 0.
    struct Case { const char* name; f64 speed; s64 frame, time; std::vector<s32> passes; s64 want_frame, want_time; } cases[] = {
        {"five passes stay on frame 0", 1.0, 0, 0, {16667, 16667, 16667, 16667, 16667}, 0, 83335},
        {"the 6th pass moves on, 2 us carried", 1.0, 0, 0, {16667, 16667, 16667, 16667, 16667, 16667}, 1, 2},
        {"350 ms passes the whole cycle", 1.0, 0, 0, {350000}, 0, 50000},
        {"420 ms wraps past frame 0", 1.0, 0, 0, {420000}, 1, 20000},
        {"speed 1.5 rounds half away from zero", 1.5, 0, 0, {16667}, 0, 25001},
        {"speed 0.01", 0.01, 2, 99990, {1000}, 0, 0},
        // 214 748 364 700 us from frame 1: 715 827 whole cycles, then 264 700 us more.
        {"a long stall at full speed", 100.0, 1, 0, {2147483647}, 0, 64700},
        {"time never runs backwards", 1.0, 1, 500, {-100000}, 1, 0},
    };
    for (const Case& c : cases) {
        delays({100000, 100000, 100000});
        view_state.speed = c.speed;
        at(c.frame, c.time);
        for (s32 pass : c.passes) advance_animation(&file, pass);
        EXPECT_EQ(view_state.current_frame, c.want_frame) << c.name;
        EXPECT_EQ(view_state.frame_time_us, c.want_time) << c.name;
    }
}

TEST_F(Animation, ClockSetsRedrawFrameOnlyWhenTheFrameMoves) {
    delays({100000, 100000, 100000});
    // One microsecond short of the delay stays on the frame; the single microsecond that follows
    // completes it and must move on.
    advance_animation(&file, 99999);
    EXPECT_EQ(redraw_flags.load(), 0);
    advance_animation(&file, 1);
    EXPECT_EQ(redraw_flags.load(), REDRAW_FRAME);
    // A whole cycle back to the same frame still showed the others in between.
    redraw_flags = 0;
    at(1, 0);
    advance_animation(&file, 300000);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(redraw_flags.load(), REDRAW_FRAME);
}

TEST_F(Animation, ClockMatchesTheFrameWalkOnRandomDelays) {
    // The fixed seed repeats the same rounds on each run, so a round number in a failure message
    // can be reproduced.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<s64> d(2 + rng() % 6);
        for (s64& v : d) v = 100 + (s64)(rng() % 50000);
        delays(d);
        // The start time is drawn below the frame's own delay, since that is the state the clock
        // itself leaves behind.
        s64 frame = (s64)(rng() % d.size()), time = (s64)(rng() % (u64)d[frame]);
        s32 pass = (s32)(rng() % 2000000);  // up to many whole cycles
        at(frame, time);
        advance_animation(&file, pass);
        // The pass is added unscaled, so the comparison relies on the initial speed being 1.
        time += pass;
        reference_walk(d, &frame, &time);
        ASSERT_EQ(view_state.current_frame, frame) << "round " << round;
        ASSERT_EQ(view_state.frame_time_us, time) << "round " << round;
    }
}

TEST_F(Animation, ClockStandsWhilePausedAndForStillImages) {
    delays({100000, 100000});
    view_state.playing = false;
    at(1, 10);
    advance_animation(&file, 500000);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(view_state.frame_time_us, 10);

    view_state.playing = true;
    delays({0});
    file.frame_count = 1;
    at(0, 0);
    advance_animation(&file, 500000);
    EXPECT_EQ(view_state.frame_time_us, 0);
    // Neither call above may have set a flag: nothing has cleared redraw_flags since SetUp, so
    // this covers the paused animation and the still image together.
    EXPECT_EQ(redraw_flags.load(), 0);
}

TEST_F(Animation, ClockEndsOnDelaysThatCannotUseUpTime) {
    // With a cycle of zero length, subtracting delays never reduces the time, so a plain walk
    // would loop forever. The call has to return at all, and then leave a frame index that is in
    // range.
    delays({0, 0, 0});
    advance_animation(&file, 1000);
    EXPECT_GE(view_state.current_frame, 0);
    EXPECT_LT(view_state.current_frame, 3);
}

TEST_F(Animation, APlayCountStopsOnTheLastFrameAndSpaceStartsAgain) {
    delays({100000, 100000, 100000});
    // A cycle lasts 300000, so two plays end at 600000. A pass of 550000 is 250000 into the second
    // play, which is frame 2 at 50000; 60000 more crosses the end, and the clock is held at 99999,
    // the last microsecond of the last frame.
    struct Case {
        const char* name;
        u32 plays;
        std::vector<s32> passes;
        bool playing;
        s64 frame, time;
    } cases[] = {
        {"within the second play", 2, {550000}, true, 2, 50000},
        {"the second play ends", 2, {550000, 60000}, false, 2, 99999},
        {"one long stall uses up every play", 2, {2000000000}, false, 2, 99999},
        {"one play: the end of the first cycle", 1, {299999, 1}, false, 2, 99999},
        {"no count: on and on", 0, {2000000000}, true, 2, 0},
    };
    for (const Case& c : cases) {
        // A finished case leaves playback stopped, so the state is reset by hand before the next
        // one starts.
        SetUp();
        file.play_count = c.plays;
        animation_start_file(&file);
        for (s32 us : c.passes) advance_animation(&file, us);
        EXPECT_EQ(view_state.playing, c.playing) << c.name;
        EXPECT_EQ(view_state.play_ended, !c.playing) << c.name;
        EXPECT_EQ(view_state.current_frame, c.frame) << c.name;
        if (c.plays) EXPECT_EQ(view_state.frame_time_us, c.time) << c.name;
    }
    // Ended: the next toggle plays again from the first frame, with every play again.
    SetUp();
    file.play_count = 2;
    animation_start_file(&file);
    advance_animation(&file, 600000);
    ASSERT_TRUE(view_state.play_ended);
    animation_toggle_playing();
    EXPECT_TRUE(view_state.playing);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 0);
    // The lower count takes effect without starting the file again: after the toggle, one cycle of
    // 300000 is now enough to end playback, and 299999 is just short of it.
    file.play_count = 1;
    advance_animation(&file, 299999);
    EXPECT_TRUE(view_state.playing);
    // A stop at the end is not the user's pause: the next file plays.
    advance_animation(&file, 1);
    EXPECT_FALSE(view_state.playing);
    // The copy shares the same frame array and stands in for a different file being opened.
    FileEntry next = file;
    animation_start_file(&next);
    EXPECT_TRUE(view_state.playing);
    // The user's pause stays.
    animation_toggle_playing();
    // Here playing is false without play_ended being set, and that difference is what lets a new
    // file resume after a finished animation but not after a pause.
    animation_start_file(&next);
    EXPECT_FALSE(view_state.playing);
}

TEST_F(Animation, SelectFrameWrapsAndFlagsAChange) {
    // A change of frame redraws the info bar too: the readout names the new frame's colour.
    constexpr u8 CHANGED = REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR;
    // The frame bar is flagged even when the frame stays, because the time within it may have
    // moved the playhead. Negative indices need a true modulo: in C++ -7 % 3 is -1, while the
    // wanted frame is 2.
    struct Case { s64 n, from, index, want; u8 flags; } cases[] = {
        {5, 0, -1, 4, CHANGED},
        {5, 4, 5, 0, CHANGED},
        {3, 0, 7, 1, CHANGED},
        {3, 2, -7, 2, REDRAW_FRAME_BAR},  // -7 is 2 after three turns: no change of frame
        {3, 1, 1, 1, REDRAW_FRAME_BAR},
    };
    for (const Case& c : cases) {
        delays(std::vector<s64>((size_t)c.n, 100000));
        // The starting time differs from the 77 passed in, so the check below proves the time is
        // written even when the frame does not change.
        at(c.from, 1234);
        redraw_flags = 0;
        select_frame(&file, c.index, 77);
        EXPECT_EQ(view_state.current_frame, c.want) << c.index << " of " << c.n;
        EXPECT_EQ(view_state.frame_time_us, 77);
        EXPECT_EQ(redraw_flags.load(), c.flags) << c.index << " of " << c.n;
    }
    // Without an animation there is only frame 0.
    at(0, 0);
    select_frame(nullptr, -1, 0);
    EXPECT_EQ(view_state.current_frame, 0);
}

TEST_F(Animation, PreviousAndNextWrapAndRestartTheFrame) {
    delays({100000, 100000, 100000, 100000, 100000});
    struct Case { bool next; s64 from, want; } cases[] = {
        {false, 0, 4}, {true, 4, 0}, {false, 3, 2}, {true, 1, 2},
    };
    for (const Case& c : cases) {
        // Starting 5000 into the frame shows that going back leaves the frame at once instead of
        // first returning to its beginning.
        at(c.from, 5000);
        redraw_flags = 0;
        if (c.next)
            animation_next_frame(&file);
        else
            animation_previous_frame(&file);
        EXPECT_EQ(view_state.current_frame, c.want) << (c.next ? "next from " : "previous from ") << c.from;
        EXPECT_EQ(view_state.frame_time_us, 0);
        EXPECT_EQ(redraw_flags.load(), REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR);
    }
}

TEST_F(Animation, SpeedStepsStopAtBothEnds) {
    // 80, 0.025 and 0.3 lie between steps and move to the nearest step in the direction asked: 0.3
    // goes up to 0.5 or down to 0.25. The results are compared exactly, so they must be the step
    // values themselves.
    struct Case { f64 from; bool faster; f64 want; } cases[] = {
        {100, true, 100},    {0.01, false, 0.01}, {1.0, true, 1.25}, {1.0, false, 0.75},
        {80, true, 100},     {0.025, false, 0.01}, {0.3, true, 0.5},  {0.3, false, 0.25},
    };
    for (const Case& c : cases) {
        view_state.speed = c.from;
        if (c.faster)
            animation_faster();
        else
            animation_slower();
        EXPECT_EQ(view_state.speed, c.want) << (c.faster ? "faster from " : "slower from ") << c.from;
    }
}

TEST_F(Animation, PlayPauseToggles) {
    animation_toggle_playing();
    EXPECT_FALSE(view_state.playing);
    animation_toggle_playing();
    EXPECT_TRUE(view_state.playing);
}

TEST_F(Animation, StartingAFileResetsTheFrameButKeepsPlaybackSettings) {
    delays({100000, 100000});
    // Paused and at speed 4, both settings differ from the initial state, so a start that reset
    // them would be noticed.
    view_state.playing = false;
    view_state.speed = 4;
    at(1, 999);
    animation_start_file(&file);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 0);
    EXPECT_TRUE(view_state.animated);
    EXPECT_FALSE(view_state.playing);
    EXPECT_EQ(view_state.speed, 4);
    file.frame_count = 1;
    animation_start_file(&file);
    EXPECT_FALSE(view_state.animated);
    animation_start_file(nullptr);
    EXPECT_FALSE(view_state.animated);
}

TEST_F(Animation, TimelineSegmentsFollowTheDelays) {
    // Each edge is the running sum of delays scaled to the width and then rounded, so rounding
    // errors do not add up. Three equal delays over 10 give 3.33, 6.67 and 10, hence edges 3, 7
    // and 10 and segments 3, 4 and 3 wide.
    struct Case { std::vector<s64> d; s64 width; std::vector<s64> edges; } cases[] = {
        {{100000, 300000}, 400, {100, 400}},
        {{1, 1, 1}, 10, {3, 7, 10}},
        {{1, 1, 1, 1}, 10, {3, 5, 8, 10}},  // 2.5 and 7.5 round away from zero
        // Past 2^32 microseconds in all: the segments still share the width by the delays.
        {{3000000000, 3000000000}, 600, {300, 600}},
    };
    for (const Case& c : cases) {
        delays(c.d);
        // The edges are measured from the start of the track, so the 20 passed here does not
        // appear in the expected values.
        Timeline timeline = timeline_make(&file, 20, c.width);
        s64 sum = 0;
        for (size_t k = 0; k < c.d.size(); ++k) {
            sum += c.d[k];
            EXPECT_EQ(timeline_edge(timeline, sum), c.edges[k]) << "frame " << k << " of width " << c.width;
        }
    }
}

TEST_F(Animation, ScrubbingPicksTheFrameAndTimeUnderThePointer) {
    delays({100000, 300000});  // inner track x 10 .. 409: frame 0 owns 10 .. 109
    // One pixel stands for 1000 microseconds. x 260 is 250 pixels in, so 250000, which is 150000
    // into frame 1. x 410 would be the full 400000, a time no frame owns, so it is held one
    // microsecond earlier.
    struct Case { s64 x, frame, time; u8 flags; } cases[] = {
        {-50, 0, 0, REDRAW_FRAME_BAR},
        {9, 0, 0, REDRAW_FRAME_BAR},
        {10, 0, 0, REDRAW_FRAME_BAR},
        {60, 0, 50000, REDRAW_FRAME_BAR},
        {110, 1, 0, REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR},
        {260, 1, 150000, REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR},
        {410, 1, 299999, REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR},  // the inner right edge
        {5000, 1, 299999, REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR},
    };
    for (const Case& c : cases) {
        // Going back to frame 0 before each case makes the flags tell whether the scrub changed
        // the frame.
        at(0, 1);
        redraw_flags = 0;
        animation_scrub(&file, c.x, 10, 400);
        EXPECT_EQ(view_state.current_frame, c.frame) << "x " << c.x;
        EXPECT_EQ(view_state.frame_time_us, c.time) << "x " << c.x;
        EXPECT_EQ(redraw_flags.load(), c.flags) << "x " << c.x;
    }
    // A track with no width: every pointer is left of it or at its right edge.
    animation_scrub(&file, 10, 10, 0);
    EXPECT_EQ(view_state.current_frame, 1);
    animation_scrub(&file, 9, 10, -3);
    EXPECT_EQ(view_state.current_frame, 0);
}

TEST_F(Animation, EveryColumnOfTheTrackBelongsToAFrameInOrder) {
    // The delays add up to 100450, about 302 microseconds a column. Frame 0 ends at 0.33, which
    // rounds to 0, and frame 2 runs from 23.54 to 24.37, both rounding to 24, so neither has any
    // width. Frame 3 is just as short as frame 0 but rounds to 24 and 25 and keeps one column.
    delays({100, 7000, 250, 100, 90000, 3000});  // frames 0 and 2 get no column
    s64 previous = 0;
    for (s64 x = 0; x < 333; ++x) {
        animation_scrub(&file, 50 + x, 50, 333);
        ASSERT_GE(view_state.current_frame, previous) << "column " << x;
        ASSERT_GE(view_state.frame_time_us, 0) << "column " << x;
        // A scrub must leave the time below the frame's delay, the same rule the clock keeps, so
        // playback can go on from there.
        ASSERT_LT(view_state.frame_time_us, frames[view_state.current_frame].delay) << "column " << x;
        previous = view_state.current_frame;
    }
    EXPECT_EQ(previous, 5);
}

TEST_F(Animation, ReleasingAfterScrubbingToTheEndPlaysOnFromFrameZero) {
    delays({100000, 100000, 100000});
    view_state.scrubbing = true;
    animation_scrub(&file, 1000, 10, 300);
    EXPECT_EQ(view_state.current_frame, 2);
    EXPECT_EQ(view_state.frame_time_us, 99999);
    // Cleared so that the flags checked next come from animation_update and not from the scrub.
    redraw_flags = 0;
    animation_update(&file, 16667, true);  // button still held: the clock stands
    EXPECT_EQ(view_state.current_frame, 2);
    EXPECT_TRUE(view_state.scrubbing);
    EXPECT_EQ(redraw_flags.load(), REDRAW_FRAME_BAR);
    // The clock moves in the same call that ends scrubbing: 99999 + 16667 is 116666, and taking
    // off the last frame's 100000 wraps to frame 0 at 16666.
    animation_update(&file, 16667, false);  // released: scrubbing ends and the clock moves on
    EXPECT_FALSE(view_state.scrubbing);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 16666);
    // A still image asks for no frame bar.
    redraw_flags = 0;
    file.frame_count = 1;
    animation_update(&file, 16667, false);
    EXPECT_EQ(redraw_flags.load(), 0);
}

}  // namespace
