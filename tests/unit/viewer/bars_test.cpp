// The info bar and the frame bar: their texts (file size, date, zoom, counter, readout), the
// row, track and line coordinates at 100 % and 150 %, the timeline's segments, separators,
// hover outline, playhead and scrubbing, the right-aligned speed controls, and every button,
// which acts on release over it and at once. The bars are also written out as PNGs.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "catalogue/folder.h"
#include "scene.h"
#include "viewer/animation.h"
#include "viewer/bar_texts.h"
#include "viewer/bars.h"
#include "viewer/compose.h"
#include "viewer/view_state.h"

namespace {

constexpr u32 UNTOUCHED = 0xFF010203;

std::string text_of(Str s) { return s.data ? std::string(s.data, (size_t)s.len) : std::string("<empty>"); }

PackedTime packed(u64 year, u64 month, u64 day, u64 hour, u64 minute, u64 second, u64 microsecond = 0) {
    return year << PACKED_YEAR_SHIFT | month << PACKED_MONTH_SHIFT | day << PACKED_DAY_SHIFT |
           hour << PACKED_HOUR_SHIFT | minute << PACKED_MINUTE_SHIFT | second << PACKED_SECOND_SHIFT | microsecond;
}

TEST(BarTexts, FileSizeInGroupsOfThreeDigits) {
    struct Case {
        s64 size;
        const char* text;
    } cases[] = {
        {0, "B"},
        {5, "5B"},
        {999, "999B"},
        {1000, "1K 000B"},
        {2073600, "2M 073K 600B"},
        {1234567, "1M 234K 567B"},
        {1002003004, "1G 002M 003K 004B"},
        {5000000000000, "5T 000G 000M 000K 000B"},
        {999999999999999, "999T 999G 999M 999K 999B"},
        {1000000000000000, "OMG"},
        {INT64_MAX, "OMG"},
        {-1, "?"},
        {INT64_MIN, "?"},
    };
    for (const Case& c : cases) {
        char out[BAR_SIZE_TEXT_BYTES];
        Str s = bar_size_text(out, c.size);
        EXPECT_EQ(text_of(s), c.text) << c.size;
        EXPECT_EQ(s.data[s.len], 0) << c.size;
    }
}

TEST(BarTexts, ModificationTimeAlwaysNineteenCharacters) {
    struct Case {
        const char* name;
        PackedTime time;
        const char* text;
    } cases[] = {
        {"ordinary", packed(2024, 5, 17, 13, 45, 7, 250000), "2024-05-17 13:45:07"},
        {"not recorded", 0, "0000-01-01 00:00:00"},
        {"single-digit year", packed(7, 1, 1, 0, 0, 0), "0007-01-01 00:00:00"},
        {"day 0", packed(2001, 2, 0, 1, 2, 3), "2001-02-01 01:02:03"},
        {"month 0", packed(2001, 0, 9, 1, 2, 3), "2001-01-09 01:02:03"},
        {"month 13", packed(2001, 13, 9, 1, 2, 3), "2001-01-09 01:02:03"},
        {"month 15", packed(2001, 15, 9, 1, 2, 3), "2001-01-09 01:02:03"},
        {"minute and second 60", packed(2001, 3, 9, 23, 60, 60), "2001-03-09 23:00:00"},
        {"minute and second 63", packed(2001, 3, 9, 23, 63, 63), "2001-03-09 23:00:00"},
        {"hour 31 as it is", packed(2001, 3, 31, 31, 59, 59), "2001-03-31 31:59:59"},
        {"largest year printed", packed(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
        {"year beyond four digits", packed(131071, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        char out[BAR_DATE_TEXT_BYTES];
        Str s = bar_date_text(out, c.time);
        EXPECT_EQ(text_of(s), c.text) << c.name;
        EXPECT_EQ(s.len, 19) << c.name;
    }
}

struct TextArena : testing::Test {
    static Arena arena;
    static void SetUpTestSuite() {
        if (!arena.base) arena_init(&arena, 1ull << 20, 1ull << 16);
    }
    void SetUp() override { arena_reset(&arena); }
};
Arena TextArena::arena = {};

TEST_F(TextArena, ZoomTextForEveryStep) {
    const char* expected[] = {
        "1/8192", "1/4096", "1/2048", "1/1024", "1/768", "1/512", "1/384", "1/256", "1/192", "1/128", "1/96", "1/64",
        "1/48",   "1/32",   "1/24",   "1/16",   "1/12",  "1/8",   "1/6",   "1/4",   "1/3",   "1/2",   "1/1.5", "1:1",
        "1*2",    "1*3",    "1*4",    "1*6",    "1*8",   "1*12",  "1*16",  "1*24",  "1*32",  "1*48",  "1*64",  "1*96",
        "1*128",  "1*192",  "1*256",  "1*384",  "1*512", "1*768", "1*1024", "1*2048", "1*4096", "1*8192",
    };
    static_assert(ARRAY_COUNT(expected) == ARRAY_COUNT(zoom_steps), "one text per step");
    for (s64 i = 0; i < ARRAY_COUNT(zoom_steps); ++i)
        EXPECT_EQ(text_of(bar_zoom_text(&arena, zoom_steps[i])), expected[i]) << zoom_steps[i];
    // Zooms between the steps, as a fit leaves them; a fitted zoom says so.
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 0.6667)), "66.7%") << "near two thirds is not two thirds";
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 0.4)), "40.0%");
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 1.5)), "150.0%");
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 1280.0 / 6000.0, true)), "fit 21.3%");
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 1.0, true)), "fit 100.0%");
    EXPECT_EQ(text_of(bar_zoom_text(&arena, 0.25, true)), "fit 25.0%") << "a fit that lands on a step";
}

TEST_F(TextArena, CounterIsZeroPaddedToTheFrameCount) {
    struct Case {
        s64 current, count;
        const char* text;
    } cases[] = {
        {7, 120, "007/120"}, {1, 120, "001/120"}, {120, 120, "120/120"}, {1, 9, "1/9"},
        {1, 10, "01/10"},    {10, 10, "10/10"},   {1, 2, "1/2"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(bar_counter_text(&arena, c.current, c.count)), c.text) << c.text;
}

// A 50 x 50 picture with a few marked pixels, centred in content (0, 61, 400, 300) at zoom 1:
// content column i shows picture column i - 175, row j picture row j - 125.
struct Readout : TextArena {
    TestPicture picture{50, 50, 0xFF000000};
    FileEntry file = {};
    Rect content = {0, 61, 400, 300};
    void SetUp() override {
        TextArena::SetUp();
        view_state = VIEW_STATE_INITIAL;
        picture.at(12, 34) = 0xFFFF8000;
        picture.at(0, 0) = 0xFFFFFFFF;
        picture.at(49, 49) = 0x00123456;
        file = still_entry(picture, "marks.png");
        file.view_center[0] = file.view_center[1] = 25;
    }
    std::string readout(s64 x, s64 y) {
        return text_of(bar_readout_text(&arena, bar_pixel_under_pointer(&file, content, x, y)));
    }
};

TEST_F(Readout, TextForOpaqueTransparentAndMissingPixels) {
    EXPECT_EQ(readout(175 + 12, 61 + 125 + 34), "12,34 | #ff8000 | 255,128,0,255");
    EXPECT_EQ(readout(175, 61 + 125), "0,0 | #ffffff | 255,255,255,255");
    EXPECT_EQ(readout(175 + 49, 61 + 125 + 49), "49,49 | #12345600 | 18,52,86,0");
    EXPECT_EQ(readout(175 + 1, 61 + 125), "1,0 | #000000 | 0,0,0,255");
    // The grey around the picture, on every side.
    EXPECT_EQ(readout(174, 61 + 125), "---");
    EXPECT_EQ(readout(175 + 50, 61 + 125), "---");
    EXPECT_EQ(readout(175, 61 + 124), "---");
    EXPECT_EQ(readout(175, 61 + 125 + 50), "---");
    // A file without pixels.
    FileEntry failed = {};
    failed.zoom = 1;
    EXPECT_EQ(text_of(bar_readout_text(&arena, bar_pixel_under_pointer(&failed, content, 200, 200))), "---");
}

TEST_F(Readout, OnlyInsideTheContentArea) {
    // Zoomed in, the picture reaches far beyond content, under the bars and past the window.
    file.zoom = 8;
    EXPECT_EQ(readout(200, 61), "25,7 | #000000 | 0,0,0,255");
    EXPECT_EQ(readout(200, 60), "---");  // the info bar's bottom line
    EXPECT_EQ(readout(200, 30), "---");
    EXPECT_EQ(readout(400, 100), "---");  // right of the window
}

TEST_F(Readout, ReadsTheFrameOnShow) {
    TestPicture second(50, 50, 0xFF00FF00);
    std::vector<Frame> frames(2);
    frames[0].delay = frames[1].delay = 100000;
    frames[0].full = picture.bitmap();
    frames[1].full = second.bitmap();
    FileEntry anim = animation_entry(frames, picture, "anim.png");
    anim.view_center[0] = anim.view_center[1] = 25;
    view_state.current_frame = 1;
    EXPECT_EQ(text_of(bar_readout_text(&arena, bar_pixel_under_pointer(&anim, content, 175 + 12, 61 + 125 + 34))),
              "12,34 | #00ff00 | 0,255,0,255");
    view_state.current_frame = 5;  // no such frame
    EXPECT_EQ(text_of(bar_readout_text(&arena, bar_pixel_under_pointer(&anim, content, 175 + 12, 61 + 125 + 34))),
              "---");
}

TEST_F(Readout, NamesThePixelTheComposingDrewUnderThePointer) {
    // Each pixel of the picture has its own colour; at every zoom and a centre off the pixel
    // grid, the readout and the composed content agree pixel for pixel.
    TestPicture coded(50, 50, 0);
    for (s64 y = 0; y < 50; ++y)
        for (s64 x = 0; x < 50; ++x) coded.at(x, y) = 0xFF000000u | (u32)x << 8 | (u32)y;
    FileEntry f = still_entry(coded, "coded.png");
    f.view_center[0] = 20.5f;
    f.view_center[1] = 17.25f;
    const f64 zooms[] = {1, 2, 3, 0.5, 2.0 / 3.0, 1.0 / 3.0};
    for (f64 zoom : zooms) {
        f.zoom = zoom;
        view_state.content = content;
        Canvas canvas(400, 361, UNTOUCHED);
        compose_image(&canvas.target, &f);
        s64 found = 0;
        for (s64 y = content.y; y < content.y + content.h; y += 3)
            for (s64 x = 0; x < content.w; ++x) {
                PicturePixel p = bar_pixel_under_pointer(&f, content, x, y);
                u32 drawn = canvas.at(x, y);
                ASSERT_EQ(p.found, drawn != OUTSIDE_COLOR) << "zoom " << zoom << " at " << x << "," << y;
                if (p.found) {
                    ASSERT_EQ(p.colour, drawn) << "zoom " << zoom << " at " << x << "," << y;
                }
                found += p.found;
            }
        EXPECT_GT(found, 0) << zoom;
    }
}

// ---------------------------------------------------------------- whole bars

struct Bars : Scene {
    TestPicture first{40, 30, 0xFF336699}, second{40, 30, 0xFF996633}, third{40, 30, 0xFF669933};
    std::vector<Frame> frames;
    FileEntry anim = {};

    // An animation of delays (microseconds) in a window w pixels wide, frame bar laid out.
    void animation(s64 w, s32 dpi, std::vector<s64> delays) {
        TestPicture* pictures[] = {&first, &second, &third};
        frames.assign(delays.size(), Frame{});
        for (size_t k = 0; k < delays.size(); ++k) {
            frames[k].delay = delays[k];
            frames[k].full = pictures[k % 3]->bitmap();
        }
        anim = animation_entry(frames, first, "walk cycle.png");
        view_state = VIEW_STATE_INITIAL;
        open_window(w, 400, dpi);
        show(&anim);
    }
    // The bars drawn for bits, then the command of a button clicked applied, as the shell does.
    void draw(u8 bits) {
        redraw_flags = bits;
        apply(draw_bars(target(), current_file.load(), current_file.load(), &text_arena));
    }
    void click_at(s64 x, s64 y, u8 bits) {
        pointer_at(x, y);
        left_button(false, false, true);
        draw(bits);
    }
    // Colour runs of row y between x0 and x1 (inclusive).
    std::vector<std::pair<u32, s64>> runs(s64 y, s64 x0, s64 x1) {
        std::vector<std::pair<u32, s64>> out;
        for (s64 x = x0; x <= x1; ++x) {
            u32 p = canvas->at(x, y);
            if (!out.empty() && out.back().first == p) out.back().second += 1;
            else out.push_back({p, 1});
        }
        return out;
    }
};

TEST_F(Bars, RowsTrackAndLinesAtOneHundredAndOneHundredFiftyPercent) {
    struct Case {
        s32 dpi;
        s64 pad, row1, row2, info_line, info_line_h;
        s64 frame_row, track, inner, frame_line, content_y, timeline_x, bevel;
    } cases[] = {
        {100, 4, 4, 32, 60, 1, 65, 71, 73, 93, 94, 119, 2},
        {150, 6, 6, 48, 90, 2, 98, 107, 110, 140, 142, 180, 3},
    };
    for (const Case& c : cases) {
        animation(900, c.dpi, {100000, 300000});
        view_state.current_frame = 1;
        view_state.frame_time_us = 150000;
        draw(REDRAW_INFO_BAR | REDRAW_FRAME_BAR);
        s64 row = c.dpi == 100 ? 24 : 36;
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(view_state.content.y, c.content_y);
        // Row 1 and row 2 start with a label box at x = pad.
        for (s64 top : {c.row1, c.row2}) {
            EXPECT_EQ(canvas->at(c.pad, top - 1), BAR_COLOR) << top;
            EXPECT_EQ(canvas->at(c.pad, top), BOX_COLOR) << top;
            EXPECT_EQ(canvas->at(c.pad, top + row - 1), BOX_COLOR) << top;
            EXPECT_EQ(canvas->at(c.pad, top + row), BAR_COLOR) << top;
            EXPECT_EQ(canvas->at(c.pad - 1, top), BAR_COLOR) << top;
        }
        for (s64 x : {(s64)0, (s64)899}) {
            EXPECT_EQ(canvas->at(x, c.info_line - 1), BAR_COLOR);
            EXPECT_EQ(canvas->at(x, c.info_line), BAR_LINE_COLOR);
            EXPECT_EQ(canvas->at(x, c.info_line + c.info_line_h - 1), BAR_LINE_COLOR);
            EXPECT_EQ(canvas->at(x, c.frame_line - 1), BAR_COLOR);
            EXPECT_EQ(canvas->at(x, c.frame_line), BAR_LINE_COLOR);
            EXPECT_EQ(canvas->at(x, c.content_y - 1), BAR_LINE_COLOR);
            EXPECT_EQ(canvas->at(x, c.content_y), UNTOUCHED);
        }
        // The play button spans the frame bar's row.
        EXPECT_EQ(canvas->at(c.pad, c.frame_row - 1), BAR_COLOR);
        EXPECT_EQ(canvas->at(c.pad, c.frame_row), BEVEL_LIGHT);
        EXPECT_EQ(canvas->at(c.pad, c.frame_row + row - 1), BEVEL_DARK);
        EXPECT_EQ(canvas->at(c.pad, c.frame_row + row), BAR_COLOR);
        // Down the track's inner left column (frame 0, not current): border, track, border.
        s64 track_h = row - 2 * (c.dpi == 100 ? 6 : 9), ix = c.timeline_x + c.bevel;
        EXPECT_EQ(canvas->at(c.timeline_x - 1, c.track + 1), BAR_COLOR);
        EXPECT_EQ(canvas->at(c.timeline_x, c.track + 1), TRACK_BORDER_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track - 1), BAR_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track), TRACK_BORDER_COLOR);
        EXPECT_EQ(canvas->at(ix, c.inner - 1), TRACK_BORDER_COLOR);
        EXPECT_EQ(canvas->at(ix, c.inner), TRACK_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track + track_h - c.bevel - 1), TRACK_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track + track_h - c.bevel), TRACK_BORDER_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track + track_h - 1), TRACK_BORDER_COLOR);
        EXPECT_EQ(canvas->at(ix, c.track + track_h), BAR_COLOR);
        save_png(c.dpi == 100 ? "viewer_bars_100.png" : "viewer_bars_150.png");
    }
}

TEST_F(Bars, SegmentsSplitTheInnerTrackByDelay) {
    // At 100 % a window 628 wide leaves an inner track of 400 pixels from x = 121: frames of
    // 100 ms and 300 ms cover 100 and 300 pixels, one separator straddles x = 221.
    struct Case {
        s64 current_frame, frame_time_us;
        std::vector<std::pair<u32, s64>> row;
    } cases[] = {
        {0, 50000,
         {{TRACK_BORDER_COLOR, 2}, {CURRENT_SEGMENT_COLOR, 50}, {PLAYHEAD_COLOR, 2}, {CURRENT_SEGMENT_COLOR, 47},
          {SEPARATOR_COLOR, 2}, {TRACK_COLOR, 299}, {TRACK_BORDER_COLOR, 2}}},
        // The current segment is filled after the separator before it.
        {1, 150000,
         {{TRACK_BORDER_COLOR, 2}, {TRACK_COLOR, 99}, {SEPARATOR_COLOR, 1}, {CURRENT_SEGMENT_COLOR, 150},
          {PLAYHEAD_COLOR, 2}, {CURRENT_SEGMENT_COLOR, 148}, {TRACK_BORDER_COLOR, 2}}},
        {1, 0,
         {{TRACK_BORDER_COLOR, 2}, {TRACK_COLOR, 99}, {SEPARATOR_COLOR, 1}, {PLAYHEAD_COLOR, 2},
          {CURRENT_SEGMENT_COLOR, 298}, {TRACK_BORDER_COLOR, 2}}},
    };
    for (const Case& c : cases) {
        animation(628, 100, {100000, 300000});
        view_state.current_frame = c.current_frame;
        view_state.frame_time_us = c.frame_time_us;
        draw(REDRAW_FRAME_BAR);
        for (s64 y : {(s64)73, (s64)80}) EXPECT_EQ(runs(y, 119, 522), c.row) << "frame " << c.current_frame << " row " << y;
    }
}

TEST_F(Bars, SpeedControlsAreLaidOutFromTheRight) {
    animation(628, 100, {100000, 300000});
    draw(REDRAW_FRAME_BAR);
    // Along the row's top: timeline, gap, speed box "1.00x", slower, faster, right margin.
    std::vector<std::pair<u32, s64>> expected = {
        {BAR_COLOR, 6}, {BOX_COLOR, 47}, {BEVEL_LIGHT, 23}, {BEVEL_DARK, 1}, {BEVEL_LIGHT, 23}, {BEVEL_DARK, 1}, {BAR_COLOR, 4},
    };
    EXPECT_EQ(runs(65, 523, 627), expected);
}

TEST_F(Bars, SegmentUnderThePointerIsOutlined) {
    animation(628, 100, {100000, 300000});
    pointer_at(300, 62);  // over frame 1's part of the timeline, near the bar's top
    draw(REDRAW_FRAME_BAR);
    const u32 OVER_TRACK = 0xFF696969, OVER_SEPARATOR = 0xFF7D7D7D;
    EXPECT_EQ(canvas->at(300, 73), OVER_TRACK);  // top
    EXPECT_EQ(canvas->at(300, 80), OVER_TRACK);  // bottom
    EXPECT_EQ(canvas->at(300, 76), TRACK_COLOR);
    EXPECT_EQ(canvas->at(221, 76), OVER_SEPARATOR);  // left, over the separator's right half
    EXPECT_EQ(canvas->at(520, 76), OVER_TRACK);      // right
    EXPECT_EQ(canvas->at(519, 76), TRACK_COLOR);
    EXPECT_EQ(canvas->at(150, 73), CURRENT_SEGMENT_COLOR);  // frame 0 is not outlined

    // Below the bar the pointer is not over the timeline.
    pointer_at(300, 94);
    draw(REDRAW_FRAME_BAR);
    EXPECT_EQ(canvas->at(300, 73), TRACK_COLOR);
}

TEST_F(Bars, ScrubbingFollowsThePointerUntilView_updateEndsIt) {
    animation(628, 100, {100000, 300000});
    // Pressing inside the counter's box starts nothing.
    pointer_at(90, 77);
    left_button(true, true, false);
    draw(REDRAW_FRAME_BAR);
    EXPECT_FALSE(view_state.scrubbing);

    // Pressing on the timeline, a third into frame 1's segment.
    pointer_at(321, 77);
    draw(REDRAW_FRAME_BAR);
    EXPECT_TRUE(view_state.scrubbing);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(view_state.frame_time_us, 100000);
    EXPECT_EQ(canvas->at(321, 76), PLAYHEAD_COLOR);

    // Held and dragged left of the timeline: frame 1 of 2, playhead at the left end.
    pointer_at(20, 77);
    left_button(false, true, false);
    redraw_flags = 0;
    draw(REDRAW_FRAME_BAR);
    EXPECT_EQ(view_state.current_frame, 0);
    EXPECT_EQ(view_state.frame_time_us, 0);
    EXPECT_TRUE(redraw_flags & REDRAW_FRAME);
    EXPECT_EQ(canvas->at(121, 76), PLAYHEAD_COLOR);
    EXPECT_EQ(canvas->at(122, 76), PLAYHEAD_COLOR);
    EXPECT_EQ(canvas->at(123, 76), CURRENT_SEGMENT_COLOR);

    // Dragged past the right end: the last frame with one microsecond left.
    pointer_at(700, 300);
    draw(REDRAW_FRAME_BAR);
    EXPECT_EQ(view_state.current_frame, 1);
    EXPECT_EQ(view_state.frame_time_us, 299999);
}

TEST_F(Bars, InfoBarButtonsAct) {
    // At 100 % the buttons of row 2 (y 32 ... 55) start at these columns.
    TestPicture big(2000, 1000, 0xFF204060);
    FileEntry a = still_entry(big, "a.png"), b = still_entry(first, "b.png"), c = still_entry(second, "c.png");
    struct Case {
        const char* name;
        s64 x;
        f64 zoom_before;
        f64 zoom_after;
        s64 index_after;
        f32 center_after[2];
    } cases[] = {
        {"zoom out", 93, 1, 2.0 / 3.0, 0, {1000, 500}},
        {"zoom in", 117, 1, 2, 0, {1000, 500}},
        {"fit", 141, 1, 628.0 / 2000, 0, {1000, 500}},
        {"one to one", 165, 0.25, 1, 0, {1000, 500}},
        {"centre", 286, 1, 1, 0, {1000, 500}},
        {"previous wraps to the last", 407, 1, 1, 2, {1000, 500}},
        {"next", 431, 1, 1, 1, {1000, 500}},
    };
    for (const Case& k : cases) {
        open_window(628, 600, 100);
        a.zoom = k.zoom_before;
        a.view_center[0] = 1000;
        a.view_center[1] = 500;
        if (k.x == 286) a.view_center[0] = 3, a.view_center[1] = 4;
        show({&a, &b, &c}, 0);
        click_at(k.x + 12, 44, REDRAW_INFO_BAR);
        EXPECT_EQ(a.zoom, k.zoom_after) << k.name;
        EXPECT_EQ(a.view_center[0], k.center_after[0]) << k.name;
        EXPECT_EQ(a.view_center[1], k.center_after[1]) << k.name;
        EXPECT_EQ(current_index.load(), k.index_after) << k.name;
        EXPECT_EQ(current_file.load(), list[(size_t)k.index_after]) << k.name;
        EXPECT_TRUE(window_ops_record.revealed.empty()) << k.name;
    }

    open_window(628, 600, 100);
    show({&a, &b, &c}, 1);
    redraw_flags = 0;
    click_at(463 + 12, 44, REDRAW_INFO_BAR);
    EXPECT_EQ(view_state.checker_a, 0xFFCCCCCCu);
    EXPECT_EQ(view_state.checker_b, 0xFFAAAAAAu);
    EXPECT_TRUE(redraw_flags & REDRAW_IMAGE);

    click_at(489 + 12, 44, REDRAW_INFO_BAR);
    EXPECT_EQ(window_ops_record.revealed, std::vector<std::string>{"b.png"});
}

// What the info bar shows of a file, row by row: the texts of its boxes and labels, and whether
// the zoom and centre buttons act.
struct InfoBarShown {
    std::vector<std::string> row1, row2;
    bool view_buttons_act;
};

InfoBarShown shown_in(const InfoBarItems& items) {
    InfoBarShown shown = {{}, {}, false};
    const Rect bar = view_state.info_bar;
    for (s64 i = 0; i < items.count; ++i) {
        const InfoItem& item = items.item[i];
        if (item.kind == INFO_BUTTON) {
            if (item.command == CMD_ZOOM_IN) shown.view_buttons_act = item.enabled;
            continue;
        }
        std::vector<std::string>& row = item.y < bar.y + bar.h / 2 ? shown.row1 : shown.row2;
        row.push_back(item.text.len ? text_of(item.text) : "");
    }
    return shown;
}

// A missing, failed or never decoded file shows no picture size, no byte count it does not
// know, no date that was not recorded, and with no picture on show no zoom and no centre (their
// boxes stay, empty, so that the buttons keep their places, and the zoom and centre buttons are
// off). A file deleted from outside while on show loses its stale zoom and centre too.
TEST_F(Bars, InfoBarShowsOnlyWhatIsKnown) {
    TestPicture big(2000, 1000, 0xFF204060);
    const PackedTime may_17 = packed(2024, 5, 17, 13, 45, 7);
    // The date as the bar prints it, in the machine's local time.
    char date[BAR_DATE_TEXT_BYTES];
    const std::string local = text_of(bar_date_text(date, bar_local_time(may_17)));

    FileEntry decoded = still_entry(big, "decoded.png");
    decoded.modified = may_17;
    FileEntry listed = {};
    listed.name = STR("listed.png");
    listed.zoom = 1;
    listed.file_size = 5000;
    listed.modified = may_17;
    // Decoded only in part (a file cut short): shown as far as it goes, and said.
    FileEntry cut = still_entry(big, "cut.jpg");
    cut.modified = may_17;
    cut.flags = FILE_DAMAGED;
    FileEntry damaged = listed;
    damaged.name = STR("damaged.png");
    damaged.state = FILE_FAILED;
    damaged.failure = FAILURE_DAMAGED;
    damaged.file_size = 1234;
    FileEntry missing = {};  // a file of the list given that is not there
    missing.name = STR("missing.png");
    missing.zoom = 1;
    missing.state = FILE_FAILED;
    missing.failure = FAILURE_NOT_FOUND;
    // Shown zoomed and panned, then deleted from outside: the listing fails it as not found,
    // with its pictures and sizes gone and its date and view left as they were.
    FileEntry gone = still_entry(big, "gone.png");
    gone.modified = may_17;
    gone.zoom = 0.25;
    gone.view_center[0] = 500;
    gone.view_center[1] = 300;
    gone.state = FILE_FAILED;
    gone.failure = FAILURE_NOT_FOUND;
    gone.flags = FILE_GONE;
    gone.width = gone.height = 0;
    gone.file_size = 0;
    gone.frame = Frame{};
    gone.frame_count = 0;

    struct Case {
        const char* name;
        FileEntry* shown;
        FileEntry* asked;
        bool fitted;
        InfoBarShown expect;
    } cases[] = {
        {"decoded", &decoded, &decoded, true,
         {{"2000x1000", "8M 000K 000B", local, "decoded.png"}, {"fit 31.4%", "1000,500", "1/2", "---"}, true}},
        {"asked for and still to come, over the picture on show", &decoded, &listed, true,
         {{"5K 000B", local, "listed.png"}, {"31.4%", "1000,500", "1/2", "---"}, true}},
        // At this width the date gives way to the damage's words.
        {"decoded in part", &cut, &cut, true,
         {{"2000x1000", "8M 000K 000B", BAR_DAMAGED_TEXT, "cut.jpg"}, {"fit 100.0%", "1000,500", "1/2", "---"}, true}},
        {"failed to decode", &damaged, &damaged, true, {{"1K 234B", local, "damaged.png"}, {"", "", "1/2", "---"}, false}},
        {"not found", &missing, &missing, true, {{"missing.png"}, {"", "", "1/2", "---"}, false}},
        {"deleted while on show", &gone, &gone, false, {{"gone.png"}, {"", "", "1/2", "---"}, false}},
    };
    for (const Case& c : cases) {
        open_window(628, 600, 100);
        show({c.shown, &decoded}, 0);
        zoom_to_fit(&decoded);
        current_file.store(c.asked);
        view_state.fitted = c.fitted;
        InfoBarItems items;
        info_bar_items(c.shown, c.asked, &text_arena, bar_input_read(), 100, &items);
        InfoBarShown got = shown_in(items);
        EXPECT_EQ(got.row1, c.expect.row1) << c.name;
        EXPECT_EQ(got.row2, c.expect.row2) << c.name;
        EXPECT_EQ(got.view_buttons_act, c.expect.view_buttons_act) << c.name;
    }

    // The buttons of a file without a picture stay where they are, drawn off, and a click on
    // one of them does nothing; the others act.
    open_window(628, 600, 100);
    show({&gone, &decoded}, 0);
    click_at(117 + 12, 44, REDRAW_INFO_BAR);  // zoom in
    EXPECT_EQ(gone.zoom, 0.25);
    EXPECT_EQ(canvas->at(117 + 12, 44), BUTTON_OFF_ICON_COLOR) << "the plus sign, grey";
    EXPECT_EQ(canvas->at(117 + 2, 32 + 2), BUTTON_COLOR) << "not lit under the pointer";
    save_png("viewer_info_bar_gone.png");
    click_at(431 + 12, 44, REDRAW_INFO_BAR);  // next: the gone file leaves the list
    EXPECT_EQ(current_file.load(), &decoded);
}

// The info bar gives way when it is too narrow: row 1 cuts the name with an ellipsis, then drops
// the date, the byte count and the picture size; row 2 drops the readout's values, its hex
// colour and its position, then the centre, the zoom and the counter, and at last shrinks its
// buttons. Every button stays inside the bar, in its order, and acts.
TEST_F(Bars, InfoBarGivesWayInAFixedOrder) {
    TestPicture big(4000, 3000, 0xFF336699);
    FileEntry a = still_entry(big, "IMG_20240517_134507_HDR.jpg"), b = still_entry(first, "b.png");
    a.modified = packed(2024, 5, 17, 13, 45, 7);
    char date[BAR_DATE_TEXT_BYTES];
    const std::string local = text_of(bar_date_text(date, bar_local_time(a.modified)));
    const std::string name = "IMG_20240517_134507_HDR.jpg";
    const std::string ellipsis = BAR_ELLIPSIS;
    const ViewCommandKind buttons[] = {CMD_ZOOM_OUT,      CMD_ZOOM_IN,     CMD_ZOOM_FIT,     CMD_ZOOM_ONE,
                                       CMD_CENTER,        CMD_FILE_PREVIOUS, CMD_FILE_NEXT, CMD_SWAP_CHECKER,
                                       CMD_SHOW_IN_FOLDER};
    // At 200 % the nine buttons with their gaps take 484 pixels, each of the three boxes 189; the
    // readout 540, 285 or 135 with its gap of 16 before it; both rows keep 8 on either side.
    struct Case {
        s32 dpi;
        s64 width;
        std::vector<std::string> row1, row2;
        u8 readout;  // the parts of it shown; 0: none
    } cases[] = {
        {200, 1700, {"4000x3000", "48M 000K 000B", local, name}, {"1/4", "2000,1500", "1/2"}, READOUT_ALL},
        {200, 1500, {"4000x3000", "48M 000K 000B", local, name}, {"1/4", "2000,1500", "1/2"}, READOUT_HEX},
        {200, 1300, {"4000x3000", "48M 000K 000B", local, name}, {"1/4", "2000,1500", "1/2"}, READOUT_POSITION},
        {200, 1100, {"4000x3000", "48M 000K 000B", local, "IMG_20240517_" + ellipsis + "4507_HDR.jpg"},
         {"1/4", "2000,1500", "1/2"}, 0},
        // The default window of 96 DPI, at 192 DPI: the name is cut, the centre has gone.
        {200, 1000, {"4000x3000", "48M 000K 000B", local, "IMG_20240" + ellipsis + "_HDR.jpg"}, {"1/4", "1/2"}, 0},
        // The date gave way to the name, which has room for all of itself again.
        {200, 800, {"4000x3000", "48M 000K 000B", name}, {"1/2"}, 0},
        {200, 600, {"4000x3000", "48M 000K 000B", "IMG_20" + ellipsis + "DR.jpg"}, {}, 0},
        // The buttons alone no longer fit at their size.
        {200, 300, {"IMG_202405" + ellipsis + "7_HDR.jpg"}, {}, 0},
        {200, 100, {"IMG" + ellipsis + "pg"}, {}, 0},
        {100, 1000, {"4000x3000", "48M 000K 000B", local, name}, {"1/4", "2000,1500", "1/2"}, READOUT_ALL},
        {100, 300, {"4000x3000", "48M 000K 000B", "IMG_202" + ellipsis + "HDR.jpg"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " % at " + std::to_string(c.width));
        open_window(c.width, 800, c.dpi);
        a.zoom = 0.25;
        a.view_center[0] = 2000;
        a.view_center[1] = 1500;
        show({&a, &b}, 0);
        view_state.fitted = false;
        const Rect content = view_state.content;
        pointer_at(content.x + content.w / 2, content.y + content.h / 2);
        InfoBarItems items;
        info_bar_items(&a, &a, &text_arena, bar_input_read(), c.dpi, &items);
        InfoBarShown got = shown_in(items);
        std::vector<std::string> row2 = c.row2;
        if (c.readout)
            row2.push_back(text_of(bar_readout_text(
                &text_arena, bar_pixel_under_pointer(&a, content, view_input.pointer_x, view_input.pointer_y), c.readout)));
        EXPECT_EQ(got.row1, c.row1);
        EXPECT_EQ(got.row2, row2);
        // Everything lies inside the bar with its margin, left to right without overlaps, and
        // all nine buttons are there in their order.
        const s64 pad = bar_sizes(c.dpi).pad;
        std::vector<const InfoItem*> found;
        s64 right[2] = {pad, pad};
        for (s64 i = 0; i < items.count; ++i) {
            const InfoItem& item = items.item[i];
            int row = item.y < view_state.info_bar.h / 2 ? 0 : 1;
            EXPECT_GE(item.x, right[row]) << i;
            EXPECT_LE(item.x + item.w, c.width - pad) << i;
            EXPECT_GE(item.y, view_state.info_bar.y);
            EXPECT_LE(item.y + item.h, view_state.info_bar.h - bar_sizes(c.dpi).line);
            right[row] = item.x + item.w;
            if (item.kind == INFO_BUTTON) found.push_back(&item);
        }
        ASSERT_EQ(found.size(), ARRAY_COUNT(buttons));
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k]->command, buttons[k]) << k;
            EXPECT_GT(found[k]->w, 0) << k;
        }
        // A release over the middle of each button clicks that one.
        for (size_t k = 0; k < found.size(); ++k) {
            pointer_at(found[k]->x + found[k]->w / 2, found[k]->y + found[k]->h / 2);
            left_button(false, false, true);
            view_state.info_bar = view_state.info_bar;
            ViewCommand clicked = draw_info_bar(target(), &a, &a, &text_arena, bar_input_read(), c.dpi);
            EXPECT_EQ(clicked.kind, buttons[k]) << k;
        }
        left_button(false, false, false);
        if (c.dpi == 200 && (c.width == 1000 || c.width == 300)) {
            pointer_at(-100, -100);
            draw_info_bar(target(), &a, &a, &text_arena, bar_input_read(), c.dpi);
            save_png(c.width == 1000 ? "viewer_info_bar_200_1000.png" : "viewer_info_bar_200_300.png");
        }
    }
}

TEST_F(Bars, FrameBarButtonsAct) {
    struct Case {
        const char* name;
        s64 x;
        bool playing;
        s64 frame;
        f64 speed;
    } cases[] = {
        {"pause", 4, false, 0, 1},
        {"previous frame wraps", 32, true, 2, 1},
        {"next frame", 56, true, 1, 1},
        {"slower", 576, true, 0, 0.75},
        {"faster", 600, true, 0, 1.25},
    };
    for (const Case& c : cases) {
        animation(628, 100, {100000, 100000, 100000});
        view_state.frame_time_us = 500;
        click_at(c.x + 12, 77, REDRAW_FRAME_BAR);
        EXPECT_EQ(view_state.playing, c.playing) << c.name;
        EXPECT_EQ(view_state.current_frame, c.frame) << c.name;
        EXPECT_EQ(view_state.speed, c.speed) << c.name;
        if (c.frame != 0) {
            EXPECT_EQ(view_state.frame_time_us, 0) << c.name;
        }
    }
    // Paused, the same button plays again.
    animation(628, 100, {100000, 100000, 100000});
    click_at(4 + 12, 77, REDRAW_FRAME_BAR);
    click_at(4 + 12, 77, REDRAW_FRAME_BAR);
    EXPECT_TRUE(view_state.playing);
}

TEST_F(Bars, AClickIsTheReleaseOverTheButton) {
    TestPicture big(2000, 1000, 0xFF204060);
    FileEntry a = still_entry(big, "a.png");
    open_window(628, 600, 100);
    show(&a);
    const s64 zoom_in_x = 117 + 12, y = 44;
    struct Step {
        const char* name;
        s64 x;
        bool pressed, down, released;
        f64 zoom_after;
        u32 face;
    } steps[] = {
        {"pressed over it", zoom_in_x, true, true, false, 1, BUTTON_PRESSED_COLOR},
        {"held over it", zoom_in_x, false, true, false, 1, BUTTON_PRESSED_COLOR},
        {"released over it", zoom_in_x, false, false, true, 2, BUTTON_HOVER_COLOR},
        {"pressed elsewhere", 400, true, true, false, 2, BUTTON_COLOR},
        {"moved onto it and released", zoom_in_x, false, false, true, 3, BUTTON_HOVER_COLOR},
        {"pressed over it again", zoom_in_x, true, true, false, 3, BUTTON_PRESSED_COLOR},
        {"released elsewhere", 400, false, false, true, 3, BUTTON_COLOR},
    };
    for (const Step& s : steps) {
        pointer_at(s.x, y);
        left_button(s.pressed, s.down, s.released);
        draw(REDRAW_INFO_BAR);
        EXPECT_EQ(a.zoom, s.zoom_after) << s.name;
        EXPECT_EQ(canvas->at(117 + 2, 32 + 2), s.face) << s.name;
    }
}

TEST_F(Bars, AClickedButtonActsForTheNextDrawing) {
    // A click is applied after the drawing it was made in: the next drawing of the bar equals
    // the bar drawn in the new state without any click, its speed box and counter included.
    struct Case {
        const char* name;
        s64 x;
        void (*after)();
    } cases[] = {
        {"faster, then the speed box", 600, [] { view_state.speed = 1.25; }},
        {"next frame, then the counter", 56, [] { view_state.current_frame = 1; }},
    };
    for (const Case& c : cases) {
        animation(628, 100, {100000, 100000, 100000});
        click_at(c.x + 12, 77, REDRAW_FRAME_BAR);
        left_button(false, false, false);
        draw(REDRAW_FRAME_BAR);
        std::vector<u32> clicked = canvas->pixels;

        animation(628, 100, {100000, 100000, 100000});
        c.after();
        pointer_at(c.x + 12, 77);
        left_button(false, false, false);
        draw(REDRAW_FRAME_BAR);
        EXPECT_EQ(clicked, canvas->pixels) << c.name;
    }
}

TEST_F(Bars, ReadoutAsksForTheNextPassOnlyWhileAnAnimationPlays) {
    TestPicture picture(40, 30, 0xFF336699), second(40, 30, 0xFF996633);
    std::vector<Frame> frames = {Frame{100000, 0, picture.bitmap(), {}}, Frame{100000, 0, second.bitmap(), {}}};
    FileEntry still = still_entry(picture, "still.png");
    FileEntry anim = animation_entry(frames, picture, "anim.png");
    open_window(628, 400, 100);
    // The picture is centred in the content area, so its centre is over a pixel.
    struct Case {
        const char* name;
        FileEntry* file;
        bool playing;
        bool over_picture;  // else over the grey beside it
        bool again;
    } cases[] = {
        {"animation over a pixel, playing", &anim, true, true, true},
        {"animation over a pixel, paused", &anim, false, true, false},
        {"animation over the grey, playing", &anim, true, false, false},
        // A still picture never changes under the pointer: the viewer must be able to idle.
        {"still picture over a pixel, playing", &still, true, true, false},
    };
    for (const Case& c : cases) {
        show(c.file);
        const Rect content = view_state.content;
        view_state.playing = c.playing;
        pointer_at(c.over_picture ? content.x + content.w / 2 : content.x + 10, content.y + content.h / 2);
        draw(REDRAW_INFO_BAR);
        EXPECT_EQ((redraw_flags & REDRAW_INFO_BAR) != 0, c.again) << c.name;
    }
    view_state.playing = true;
    show(&still);
    pointer_at(view_state.content.x + view_state.content.w / 2, 30);  // over the bar
    draw(REDRAW_INFO_BAR);
    EXPECT_EQ(redraw_flags & REDRAW_INFO_BAR, 0) << "over the bar";
}

TEST_F(Bars, NothingButTheBackgroundWithoutAFileOrFrames) {
    open_window(300, 200, 100);
    view_state.info_bar = Rect{0, 0, 300, 61};
    view_state.frame_bar = Rect{0, 61, 300, 33};
    redraw_flags = REDRAW_INFO_BAR | REDRAW_FRAME_BAR;
    draw_bars(target(), nullptr, nullptr, &text_arena);
    EXPECT_EQ(redraw_flags.load(), 0);
    for (s64 y = 0; y < 200; ++y) {
        u32 expected = y < 60 ? BAR_COLOR : y == 60 ? BAR_LINE_COLOR : y < 93 ? BAR_COLOR : y == 93 ? BAR_LINE_COLOR : UNTOUCHED;
        for (s64 x = 0; x < 300; ++x) ASSERT_EQ(canvas->at(x, y), expected) << x << "," << y;
    }
}

}  // namespace
