// view_update's pass: nothing at all while nothing is asked for, the empty view without a
// file, each bar and the picture drawn only for its own bits (and the bits cleared), the
// animation clock and scrubbing, a bar button's command applied after its pass, and something
// to present once per pass that drew.
#include <gtest/gtest.h>

#include <math.h>

#include "catalogue/folder.h"
#include "scene.h"
#include "viewer/bars.h"
#include "viewer/compose.h"
#include "viewer/text.h"
#include "viewer/view_state.h"
#include "viewer/view_update.h"

namespace {

constexpr u32 UNTOUCHED = 0xFF010203;
constexpr u32 GREY = 0xFF888888;

struct ViewUpdate : Scene {
    // One pass as the shell makes it: the view drawn, presented when it drew, the command of a
    // clicked button applied afterwards.
    void pass(s32 delta_us = 16667) {
        DrawTarget none = {};
        DrawTarget* into = canvas ? target() : &none;
        ViewResult result = view_update(into, &text_arena, delta_us);
        if (result.drew) {
            window_ops_record.presents += 1;
            window_ops_record.presented = into;
        }
        apply(result.command);
    }
    u32 content_middle() {
        const Rect& c = view_state.content;
        return canvas->at(c.x + c.w / 2, c.y + c.h / 2);
    }
    void paint(Rect r, u32 colour) { fill_rect(target(), r, colour); }
};

TEST_F(ViewUpdate, NothingAtAllWhileNothingIsAskedFor) {
    TestPicture picture(40, 30, 0xFF336699);
    FileEntry still = still_entry(picture, "still.png");
    open_window(400, 300, 100);
    show(&still);
    pass();
    ASSERT_EQ(window_ops_record.presents, 1);
    ASSERT_EQ(redraw_flags.load(), 0);
    ASSERT_FALSE(view_state.animated);

    std::fill(canvas->pixels.begin(), canvas->pixels.end(), UNTOUCHED);
    pass();
    EXPECT_EQ(window_ops_record.presents, 1);
    EXPECT_EQ(canvas->at(0, 0), UNTOUCHED);
    EXPECT_EQ(content_middle(), UNTOUCHED);
}

TEST_F(ViewUpdate, WithoutAFileTheEmptyViewOnceForEachRequest) {
    open_window(400, 300, 100);
    redraw_flags = REDRAW_IMAGE | REDRAW_FRAME_BAR;
    pass();
    EXPECT_EQ(redraw_flags.load(), 0);
    EXPECT_EQ(canvas->at(0, 0), GREY);
    EXPECT_EQ(canvas->at(399, 299), GREY);
    EXPECT_EQ(window_ops_record.presents, 1);
    EXPECT_EQ(window_ops_record.presented, target());
    pass();
    EXPECT_EQ(window_ops_record.presents, 1) << "an idle empty view is not drawn again";
}

TEST_F(ViewUpdate, EachPartIsDrawnOnlyForItsBitsWhichItClears) {
    TestPicture picture(40, 30, 0xFF336699);
    FileEntry still = still_entry(picture, "still.png");
    struct Case {
        const char* name;
        u8 bits;
        bool info_bar, picture;
    } cases[] = {
        {"everything", REDRAW_ALL, true, true},
        {"the picture", REDRAW_IMAGE, false, true},
        {"a new frame", REDRAW_FRAME, false, true},
        {"the info bar", REDRAW_INFO_BAR, true, false},
        {"the frame bar of a still image: nothing to see", REDRAW_FRAME_BAR, false, false},
    };
    for (const Case& c : cases) {
        open_window(400, 300, 100, UNTOUCHED);
        show(&still);
        redraw_flags = c.bits;
        pass();
        EXPECT_EQ(redraw_flags.load(), 0) << c.name;
        EXPECT_EQ(canvas->at(0, 60) == BAR_LINE_COLOR, c.info_bar) << c.name;
        EXPECT_EQ(content_middle() == 0xFF336699, c.picture) << c.name;
        EXPECT_EQ(canvas->at(0, 61) == GREY, c.picture) << c.name;  // the content's corner, outside the picture
        EXPECT_EQ(window_ops_record.presents, 1) << c.name;
        window_ops_record = WindowOpsRecord{};
    }
}

// Fullscreen, the picture has the whole window and a bar laid over it is drawn after it: again
// whenever the picture is drawn under it, and once it goes, the picture is drawn where it was.
TEST_F(ViewUpdate, ABarOverAFullscreenPictureIsDrawnOnTopAndLeavesThePictureWhole) {
    TestPicture picture(40, 30, 0xFF336699);
    FileEntry still = still_entry(picture, "still.png");
    open_window(400, 300, 100, UNTOUCHED);
    view_input.fullscreen = true;
    view_input.overlay_bars = OVERLAY_INFO_BAR;
    show(&still);
    ASSERT_EQ(view_state.content.h, 300);
    ASSERT_EQ(view_state.info_bar.h, 61);
    pass();
    EXPECT_EQ(canvas->at(0, 60), BAR_LINE_COLOR) << "the bar over the picture";
    EXPECT_EQ(canvas->at(0, 61), GREY) << "the picture's background just below it";

    paint(Rect{0, 0, 400, 300}, UNTOUCHED);
    redraw_flags = REDRAW_IMAGE;
    pass();
    EXPECT_EQ(canvas->at(0, 60), BAR_LINE_COLOR) << "the bar drawn again over the picture drawn again";
    EXPECT_EQ(content_middle(), 0xFF336699);

    view_input.overlay_bars = 0;
    layout_view(&still);
    EXPECT_EQ(view_state.info_bar.h, 0);
    pass();
    EXPECT_EQ(canvas->at(0, 60), GREY) << "the picture where the bar was";
    EXPECT_EQ(canvas->at(0, 0), GREY);
    EXPECT_EQ(redraw_flags.load(), 0);
}

TEST_F(ViewUpdate, AFailedFileShowsItsNameAndWhyInTheContentArea) {
    FileEntry failed = {};
    failed.state = FILE_FAILED;
    failed.failure = FAILURE_DAMAGED;
    failed.name = STR("broken.png");
    failed.zoom = 1.0;
    open_window(600, 400, 100);
    show(&failed);
    redraw_flags = REDRAW_ALL;
    pass();
    const Rect& c = view_state.content;
    s64 middle = c.y + c.h / 2, centre = c.x + c.w / 2;
    // The columns that text covers within a band of rows.
    auto written = [&](s64 top, s64 bottom, s64* left, s64* right) {
        *left = c.x + c.w;
        *right = -1;
        for (s64 y = top; y < bottom; ++y)
            for (s64 x = c.x; x < c.x + c.w; ++x)
                if (canvas->at(x, y) != GREY) {
                    if (x < *left) *left = x;
                    if (x > *right) *right = x;
                }
    };
    struct Line {
        const char* text;
        s64 size, top, bottom;
    } lines[] = {{"broken.png", 22, middle - 30, middle}, {"damaged or truncated", 15, middle + 6, middle + 26}};
    for (const Line& line : lines) {
        s64 width = draw_text(nullptr, 0, 0, line.size, line.size, 0xFFFFFFFF, str_from(line.text)).width;
        s64 left, right;
        written(line.top, line.bottom, &left, &right);
        ASSERT_GE(right, left) << line.text << ": nothing drawn";
        EXPECT_NEAR((double)(left + right) / 2, (double)centre, 2.0) << line.text << ": centred";
        EXPECT_NEAR((double)(right - left + 1), (double)width, 3.0) << line.text;
    }
    // A picture that decoded shows no such words.
    TestPicture picture(40, 30, 0xFF336699);
    FileEntry still = still_entry(picture, "still.png");
    show(&still);
    redraw_flags = REDRAW_ALL;
    pass();
    s64 left, right;
    written(middle - 30, middle - 16, &left, &right);
    EXPECT_LT(right, left) << "only grey above the picture";
}

struct Animated : ViewUpdate {
    TestPicture red{40, 30, 0xFFFF0000}, green{40, 30, 0xFF00FF00}, blue{40, 30, 0xFF0000FF};
    std::vector<Frame> frames;
    FileEntry anim = {};
    void SetUp() override {
        ViewUpdate::SetUp();
        frames.assign(3, Frame{});
        TestPicture* pictures[] = {&red, &green, &blue};
        for (int k = 0; k < 3; ++k) {
            frames[(size_t)k].delay = 100000;
            frames[(size_t)k].full = pictures[k]->bitmap();
        }
        anim = animation_entry(frames, red, "anim.png");
        open_window(628, 300, 100);
        show(&anim);
        pass(0);
    }
};

TEST_F(Animated, TheClockMovesTheFrameAndThePassComposesIt) {
    EXPECT_EQ(content_middle(), 0xFFFF0000);
    EXPECT_EQ(redraw_flags.load(), 0);

    // Nothing asked for, yet the animation is drawn: the frame bar on every pass.
    paint(view_state.frame_bar, UNTOUCHED);
    pass(50000);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 50000);
    EXPECT_EQ(canvas->at(0, view_state.frame_bar.y), BAR_COLOR);
    EXPECT_EQ(content_middle(), 0xFFFF0000);

    pass(60000);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(view_state.frame_time_us, 10000);
    EXPECT_EQ(content_middle(), 0xFF00FF00);
    EXPECT_EQ(redraw_flags.load(), 0);
    EXPECT_EQ(window_ops_record.presents, 3);

    // Paused: nothing moves, so nothing is drawn or presented until something asks.
    view_state.playing = false;
    paint(view_state.frame_bar, UNTOUCHED);
    paint(view_state.content, UNTOUCHED);
    pass(500000);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(canvas->at(0, view_state.frame_bar.y), UNTOUCHED);
    EXPECT_EQ(content_middle(), UNTOUCHED);
    EXPECT_EQ(window_ops_record.presents, 3);
    redraw_flags |= REDRAW_FRAME_BAR;  // the pointer moved over the bar, say
    pass(16667);
    EXPECT_EQ(canvas->at(0, view_state.frame_bar.y), BAR_COLOR);
    EXPECT_EQ(content_middle(), UNTOUCHED);
    EXPECT_EQ(window_ops_record.presents, 4);
}

TEST_F(Animated, ScrubbingHoldsTheClockUntilTheButtonIsUp) {
    // Dragged to the right end: the last frame with one microsecond of it left.
    view_state.scrubbing = true;
    pointer_at(610, 77);
    left_button(false, true, false);
    pass(16667);
    EXPECT_EQ(view_state.current_frame, 2);
    EXPECT_EQ(view_state.frame_time_us, 99999);
    EXPECT_EQ(content_middle(), 0xFF0000FF);

    // Held there: the clock stands, so the frame does not change and nothing is composed.
    paint(view_state.content, UNTOUCHED);
    pass(16667);
    EXPECT_TRUE(view_state.scrubbing);
    EXPECT_EQ(view_state.current_frame, 2);
    EXPECT_EQ(view_state.frame_time_us, 99999);
    EXPECT_EQ(content_middle(), UNTOUCHED);

    // Released: scrubbing ends and the clock moves on to frame 0.
    left_button(false, false, true);
    pass(16667);
    EXPECT_FALSE(view_state.scrubbing);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 16666);
    EXPECT_EQ(content_middle(), 0xFFFF0000);
}

TEST_F(ViewUpdate, ASwitchByTheNextButtonShowsTheNewFileFromTheNextPass) {
    TestPicture dark(40, 30, 0xFF202020), light(40, 30, 0xFFE0E0E0);
    FileEntry a = still_entry(dark, "a.png"), b = still_entry(light, "b.png");
    open_window(628, 300, 100);
    show({&a, &b}, 0);
    pass();
    EXPECT_EQ(content_middle(), 0xFF202020);

    pointer_at(431 + 12, 44);
    left_button(false, false, true);
    redraw_flags = REDRAW_INFO_BAR;
    pass();
    // The click is applied after the drawing: the new file is current and laid out, and the
    // whole view is asked for; nothing of it was drawn in the middle of the old one.
    EXPECT_EQ(current_file.load(), &b);
    EXPECT_EQ(content_middle(), 0xFF202020);
    EXPECT_EQ(redraw_flags.load(), REDRAW_ALL);
    left_button(false, false, false);
    pass();
    EXPECT_EQ(content_middle(), 0xFFE0E0E0);
}

TEST_F(ViewUpdate, WithoutAWindowNothingIsDrawnOrPresented) {
    TestPicture picture(40, 30, 0xFF336699);
    FileEntry still = still_entry(picture, "still.png");
    show(&still);
    redraw_flags = REDRAW_ALL;
    pass();
    EXPECT_EQ(window_ops_record.presents, 0);
    EXPECT_EQ(redraw_flags.load(), 0);
}

}  // namespace
