// The composing of the picture into the content area: the nearest-pixel mapping at zoom 1 and
// 2, the scaled picture used only for its own zoom, the blend over the checkerboard and the
// board staying fixed to the content area, grey outside the picture, clipping to the target,
// the frame of an animation; and the empty view with its hint.
#include <gtest/gtest.h>
#include <math.h>

#include "canvas.h"
#include "scene.h"
#include "viewer/bar_texts.h"
#include "viewer/compose.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

namespace {

constexpr u32 UNTOUCHED = 0xFF010203;
constexpr u32 GREY = 0xFF888888;

// Each pixel names its own place: green holds x, blue holds y.
u32 coded(s64 x, s64 y) { return 0xFF000000u | (u32)x << 8 | (u32)y; }

TestPicture coded_picture(s64 w, s64 h) {
    TestPicture p(w, h, 0);
    for (s64 y = 0; y < h; ++y)
        for (s64 x = 0; x < w; ++x) p.at(x, y) = coded(x, y);
    return p;
}

struct Compose : testing::Test {
    void SetUp() override { view_state = VIEW_STATE_INITIAL; }
    void TearDown() override { view_state = VIEW_STATE_INITIAL; }
};

TEST_F(Compose, NearestPixelColumnsAtZoomOneAndTwo) {
    // A 100 x 100 picture centred at (50, 50) in content 800 pixels wide: at zoom 1 column i
    // shows i - 350; at zoom 2 picture column 50 covers content columns 399 and 400.
    TestPicture picture = coded_picture(100, 100);
    FileEntry file = still_entry(picture, "coded.png");
    struct Case {
        f64 zoom;
        s64 column;
        s64 picture_column;  // -1: outside the picture
    } cases[] = {
        {1, 400, 50}, {1, 349, -1}, {1, 350, 0}, {1, 449, 99}, {1, 450, -1},
        // Picture column k covers content columns 2k + 299 and 2k + 300 (ceil(-0.5) is 0).
        {2, 398, 49}, {2, 399, 50}, {2, 400, 50}, {2, 401, 51}, {2, 298, -1}, {2, 299, 0}, {2, 300, 0},
        {2, 301, 1}, {2, 498, 99}, {2, 499, -1},
    };
    for (const Case& c : cases) {
        Canvas canvas(800, 120, UNTOUCHED);
        view_state.content = Rect{0, 10, 800, 100};
        file.zoom = c.zoom;
        compose_image(&canvas.target, &file);
        // Content row 50 shows picture row 50 at both zooms (ey = 50 z - 50).
        u32 expected = c.picture_column < 0 ? GREY : coded(c.picture_column, 50);
        EXPECT_EQ(canvas.at(c.column, 10 + 50), expected) << "zoom " << c.zoom << " column " << c.column;
        EXPECT_EQ(canvas.at(c.column, 9), UNTOUCHED) << "above content";
    }
}

TEST_F(Compose, TranslucentPixelsBlendOverBothCheckerColours) {
    struct Case {
        u32 pixel, over_a, over_b;
    } cases[] = {
        {0x80FF0000, 0xFFD45454, 0xFFE56565},
        {0x00FFFFFF, 0xFFAAAAAA, 0xFFCCCCCC},  // alpha 0: the plain checker
        {0xFF123456, 0xFF123456, 0xFF123456},  // alpha 255: the pixel itself
        {0xFEFFFFFF, 0xFFFEFEFE, 0xFFFEFEFE},
    };
    for (const Case& c : cases) {
        TestPicture picture(64, 64, c.pixel);
        FileEntry file = still_entry(picture, "flat.png");
        Canvas canvas(64, 64, UNTOUCHED);
        view_state.content = Rect{0, 0, 64, 64};
        compose_image(&canvas.target, &file);
        EXPECT_EQ(canvas.at(0, 0), c.over_a) << std::hex << c.pixel;
        EXPECT_EQ(canvas.at(31, 31), c.over_a) << std::hex << c.pixel;
        EXPECT_EQ(canvas.at(32, 32), c.over_a) << std::hex << c.pixel;
        EXPECT_EQ(canvas.at(32, 0), c.over_b) << std::hex << c.pixel;
        EXPECT_EQ(canvas.at(31, 32), c.over_b) << std::hex << c.pixel;
    }
}

// The rule for one content pixel, written out plainly: the fast paths of compose_image (runs of
// whole rows, four pixels at a time, rows and pixels repeated from their neighbours) must give
// exactly this for every pixel.
u32 rule_pixel(const FileEntry& file, Rect content, s64 i, s64 j) {
    f32 z = (f32)file.zoom;
    f32 ex = file.view_center[0] * z - (f32)((f64)content.w * 0.5);
    f32 ey = file.view_center[1] * z - (f32)((f64)content.h * 0.5);
    bool scaled = z != 1.0f && fabs(file.frame.scaled_for - (f64)z) < 0.00001;
    const Bitmap& b = scaled ? file.frame.scaled : file.frame.full;
    s64 sx = scaled ? compose_trunc(ex) + i : compose_ceil(((f32)i + ex) * (1.0f / z));
    s64 sy = scaled ? compose_trunc(ey) + j : compose_ceil(((f32)j + ey) * (1.0f / z));
    if (sx < 0 || sy < 0 || sx >= b.width || sy >= b.height) return GREY;
    u32 s = ((const u32*)b.pixels)[sy * b.width + sx];
    if (s >> 24 == 255) return s;
    u32 d = ((i >> 5) ^ (j >> 5)) & 1 ? view_state.checker_b : view_state.checker_a;
    if (s >> 24 == 0) return d;
    f32 w = (f32)((s >> 24) * (1.0 / 255));
    u32 out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        f32 v = (f32)((s >> shift) & 0xFF) * w + (f32)((d >> shift) & 0xFF) * (1.0f - w);
        out |= (v > 255 ? 255u : (u32)v) << shift;
    }
    return out;
}

TEST_F(Compose, EveryPathGivesThePixelsOfTheRule) {
    // Noise with every alpha: runs of opaque pixels, runs of clear ones, and single ones between.
    TestPicture picture(203, 157, 0), reduced(68, 52, 0);
    u32 seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (TestPicture* p : {&picture, &reduced})
        for (u32& px : p->pixels) {
            u32 r = next(), kind = r >> 29;
            u32 alpha = kind < 3 ? 255 : kind == 3 ? 0 : kind == 4 ? 254 : kind == 5 ? 1 : (r >> 8) & 0xFF;
            px = alpha << 24 | (next() >> 8);
        }
    struct Case {
        const char* name;
        f64 zoom;
        f32 cx, cy;
        Rect content;
        bool use_scaled;
    } cases[] = {
        {"zoom 1, whole centre", 1, 101, 78, {3, 5, 181, 133}, false},
        {"zoom 1, fractional centre", 1, 100.3f, 77.75f, {0, 0, 230, 170}, false},
        {"zoom 1, picture off the left", 1, 250.5f, 40, {-9, 2, 197, 140}, false},
        {"zoom 1, far outside", 1, 3.0e7f, 80, {0, 0, 64, 40}, false},
        {"zoom 2", 2, 60.5f, 40.25f, {1, 1, 199, 150}, false},
        {"zoom 3.5", 3.5, 101, 78, {0, 0, 210, 165}, false},
        {"zoom 0.37", 0.37, 101, 78, {2, 3, 97, 71}, false},
        {"zoom 1/3 from the scaled picture", 1.0 / 3, 101.5f, 78.5f, {0, 4, 93, 77}, true},
    };
    for (const Case& c : cases) {
        FileEntry file = still_entry(picture, "noise.png");
        file.zoom = c.zoom;
        file.view_center[0] = c.cx;
        file.view_center[1] = c.cy;
        if (c.use_scaled) {
            file.frame.scaled = reduced.bitmap();
            file.frame.scaled_for = c.zoom;
        }
        view_state.content = c.content;
        Canvas canvas(200, 160, UNTOUCHED);
        compose_image(&canvas.target, &file);
        int wrong = 0;
        for (s64 y = 0; y < 160; ++y)
            for (s64 x = 0; x < 200; ++x) {
                u32 expected = rect_contains(c.content, x, y) ? rule_pixel(file, c.content, x - c.content.x, y - c.content.y)
                                                               : UNTOUCHED;
                if (canvas.at(x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex << canvas.at(x, y)
                                  << ", the rule gives " << expected;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_F(Compose, TranslucentPixelsGiveTheRuleOverEveryCheckerPair) {
    // Rows with every alpha in each, rows of one alpha each (among them those whose blends
    // are often exact multiples of 1/255), and rows of runs: opaque, clear, one alpha, mixed.
    // A quarter of the channels repeat a checker colour's channel, where such multiples lie.
    constexpr u32 ONE_ALPHA[] = {85, 102, 153, 170, 204, 65, 75, 119, 135, 230, 127, 129};
    struct Case {
        const char* name;
        u32 checker_a, checker_b;
        f64 zoom;
        f32 cx;
        Rect content;
    } cases[] = {
        {"default colours, aligned start, odd width", 0xFFAAAAAA, 0xFFCCCCCC, 1, 126.5f, {3, 2, 251, 128}},
        {"swapped colours, picture from column 5", 0xFFCCCCCC, 0xFFAAAAAA, 1, 120, {3, 2, 251, 128}},
        {"flat grey, content cut off at the left", 0xFF808080, 0xFF808080, 1, 126.5f, {-7, 2, 251, 128}},
        {"coloured, translucent checker", 0x80336699, 0x00FEDCBA, 1, 123, {0, 0, 255, 130}},
        {"default colours at zoom 2", 0xFFAAAAAA, 0xFFCCCCCC, 2, 97.25f, {1, 1, 250, 129}},
        {"zoom 16, wider than the column table", 0xFFAAAAAA, 0xFFCCCCCC, 16, 131.5f, {2, 0, 4300, 40}},
    };
    for (const Case& c : cases) {
        TestPicture picture(263, 128, 0);
        u32 seed = 7;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        u32 run_alpha = 0;
        s64 run_left = 0;
        for (s64 y = 0; y < picture.height; ++y)
            for (s64 x = 0; x < picture.width; ++x) {
                u32 alpha = 0;
                if (y < 64) {
                    alpha = (u32)(x + 37 * y) & 0xFF;
                } else if (y < 96) {
                    alpha = ONE_ALPHA[y % ARRAY_COUNT(ONE_ALPHA)];
                } else {
                    if (run_left-- <= 0) {
                        u32 r = next();
                        run_left = 1 + (r >> 8) % 40;
                        u32 kind = r >> 30;
                        run_alpha = kind == 0 ? 255 : kind == 1 ? 0 : kind == 2 ? (r >> 16) & 0xFF : 0x100;
                    }
                    alpha = run_alpha == 0x100 ? next() >> 24 : run_alpha;
                }
                u32 p = alpha << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    u32 r = next();
                    u32 channel = r >> 30 ? r >> 24 : ((r >> 29) & 1 ? c.checker_b : c.checker_a) >> shift;
                    p |= (channel & 0xFF) << shift;
                }
                picture.at(x, y) = p;
            }
        FileEntry file = still_entry(picture, "translucent.png");
        file.zoom = c.zoom;
        file.view_center[0] = c.cx;
        view_state.checker_a = c.checker_a;
        view_state.checker_b = c.checker_b;
        view_state.content = c.content;
        Canvas canvas(c.content.x + c.content.w + 3, c.content.y + c.content.h + 2, UNTOUCHED);
        compose_image(&canvas.target, &file);
        int wrong = 0;
        for (s64 y = 0; y < canvas.target.height; ++y)
            for (s64 x = 0; x < canvas.target.width; ++x) {
                bool inside = rect_contains(c.content, x, y);
                u32 expected = inside ? rule_pixel(file, c.content, x - c.content.x, y - c.content.y) : UNTOUCHED;
                if (canvas.at(x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex << canvas.at(x, y)
                                  << ", the rule gives " << expected;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_F(Compose, EveryColourOverEveryCheckerColourAtEveryAlpha) {
    // Column x has colour x in all three channels, row y alpha y; the flat checker's channels
    // are 3k, 3k + 1 and 3k + 2, so the calls meet every (colour, checker colour, alpha).
    TestPicture picture(256, 256, 0);
    for (s64 y = 0; y < 256; ++y)
        for (s64 x = 0; x < 256; ++x) picture.at(x, y) = (u32)y << 24 | (u32)x * 0x010101u;
    FileEntry file = still_entry(picture, "ramps.png");
    view_state.content = Rect{0, 0, 256, 256};
    int wrong = 0;
    for (u32 k = 0; k <= 85; ++k) {
        u32 b = 3 * k, g = b + 1 > 255 ? 255 : b + 1, r = b + 2 > 255 ? 255 : b + 2;
        view_state.checker_a = view_state.checker_b = 0xFF000000u | r << 16 | g << 8 | b;
        Canvas canvas(256, 256, UNTOUCHED);
        compose_image(&canvas.target, &file);
        for (s64 y = 0; y < 256; ++y)
            for (s64 x = 0; x < 256; ++x) {
                u32 expected = rule_pixel(file, view_state.content, x, y);
                if (canvas.at(x, y) != expected && wrong++ < 3)
                    ADD_FAILURE() << "colour " << x << " alpha " << y << " over " << std::hex << view_state.checker_a
                                  << " is " << canvas.at(x, y) << ", the rule gives " << expected;
            }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Compose, CheckerboardStaysWithTheContentAreaWhenThePictureMoves) {
    TestPicture picture(300, 300, 0x00000000);
    FileEntry file = still_entry(picture, "clear.png");
    Canvas centred(200, 150, UNTOUCHED), panned(200, 150, UNTOUCHED);
    view_state.content = Rect{10, 20, 180, 120};
    compose_image(&centred.target, &file);
    file.view_center[0] = 150.5f;
    file.view_center[1] = 140.25f;
    file.zoom = 2;
    compose_image(&panned.target, &file);
    EXPECT_EQ(centred.pixels, panned.pixels);
    // The top-left square of content is checker_a, its neighbours checker_b.
    EXPECT_EQ(centred.at(10, 20), 0xFFAAAAAAu);
    EXPECT_EQ(centred.at(41, 51), 0xFFAAAAAAu);
    EXPECT_EQ(centred.at(42, 20), 0xFFCCCCCCu);
    EXPECT_EQ(centred.at(10, 52), 0xFFCCCCCCu);
    EXPECT_EQ(centred.at(9, 20), UNTOUCHED);

    // Swapped colours change exactly the pixels under transparency.
    view_state.checker_a = 0xFFCCCCCC;
    view_state.checker_b = 0xFFAAAAAA;
    compose_image(&centred.target, &file);
    EXPECT_EQ(centred.at(10, 20), 0xFFCCCCCCu);
}

TEST_F(Compose, PicturesWithoutPixelsFillTheContentWithGrey) {
    FileEntry failed = {};
    failed.state = FILE_FAILED;
    failed.zoom = 1;
    failed.view_center[0] = failed.view_center[1] = -1;
    Canvas canvas(40, 30, UNTOUCHED);
    view_state.content = Rect{0, 5, 40, 25};
    compose_image(&canvas.target, &failed);
    for (s64 y = 0; y < 30; ++y)
        for (s64 x = 0; x < 40; ++x) ASSERT_EQ(canvas.at(x, y), y < 5 ? UNTOUCHED : GREY) << x << "," << y;
}

TEST_F(Compose, ScaledPictureOnlyForItsOwnZoom) {
    TestPicture full = coded_picture(100, 100);
    TestPicture reduced(50, 50, 0);
    for (s64 y = 0; y < 50; ++y)
        for (s64 x = 0; x < 50; ++x) reduced.at(x, y) = 0xFF800000u | coded(x, y);
    FileEntry file = still_entry(full, "big.png");
    file.frame.scaled = reduced.bitmap();
    view_state.content = Rect{0, 0, 100, 100};

    // At 1/2 with the reduction made for 1/2: a one-to-one copy from trunc(25 - 50) = -25.
    file.zoom = 0.5;
    file.frame.scaled_for = 0.5;
    Canvas scaled(100, 100, UNTOUCHED);
    compose_image(&scaled.target, &file);
    EXPECT_EQ(scaled.at(24, 40), GREY);
    EXPECT_EQ(scaled.at(25, 40), 0xFF800000u | coded(0, 15));
    EXPECT_EQ(scaled.at(74, 40), 0xFF800000u | coded(49, 15));
    EXPECT_EQ(scaled.at(75, 40), GREY);

    // A reduction made for another zoom is not used: the full picture, every second column.
    file.frame.scaled_for = 0.25;
    Canvas stale(100, 100, UNTOUCHED);
    compose_image(&stale.target, &file);
    EXPECT_EQ(stale.at(30, 40), coded(10, 30));
    EXPECT_EQ(stale.at(31, 40), coded(12, 30));

    // At zoom 1 the full picture is copied even when scaled_for says 1.
    file.zoom = 1;
    file.frame.scaled_for = 1;
    Canvas one(100, 100, UNTOUCHED);
    compose_image(&one.target, &file);
    EXPECT_EQ(one.at(0, 0), coded(0, 0));
    EXPECT_EQ(one.at(99, 99), coded(99, 99));
}

// Before the full picture arrives only a reduced decode is there: it is drawn at its scale of the
// natural size, and the readout has no pixel of the picture to name.
TEST_F(Compose, AReducedDecodeIsDrawnAtItsScaleWithoutAReadout) {
    TestPicture quarter = coded_picture(10, 5);  // of a 40 x 20 picture
    FileEntry file = {};
    file.state = FILE_REDUCED;
    file.width = 40;
    file.height = 20;
    file.view_center[0] = 20;
    file.view_center[1] = 10;
    file.reduced = quarter.bitmap();
    view_state.content = Rect{0, 0, 100, 50};
    // At zoom 1/4 the reduction is shown one to one: column i shows i - 45 (ex = 5 - 50), row j
    // shows ceil(j - 22.5), so rows 22 to 26.
    file.zoom = 0.25;
    Canvas canvas(100, 50, UNTOUCHED);
    compose_image(&canvas.target, &file);
    for (s64 y = 0; y < 5; ++y)
        for (s64 x = 0; x < 10; ++x) ASSERT_EQ(canvas.at(45 + x, 22 + y), coded(x, y)) << x << "," << y;
    EXPECT_EQ(canvas.at(44, 24), GREY);
    EXPECT_EQ(canvas.at(55, 24), GREY);
    EXPECT_EQ(canvas.at(50, 21), GREY);
    // At zoom 1/2 each reduced pixel covers two content pixels each way.
    file.zoom = 0.5;
    Canvas twice(100, 50, UNTOUCHED);
    compose_image(&twice.target, &file);
    EXPECT_EQ(twice.at(50, 25), coded(5, 3));  // ceil((50 - 40) / 2), ceil((25 - 20) / 2)
    EXPECT_EQ(twice.at(41, 25), coded(1, 3));
    EXPECT_EQ(twice.at(39, 25), coded(0, 3));
    EXPECT_EQ(twice.at(38, 25), GREY);

    static Arena arena = {};
    if (!arena.base) {
        ASSERT_TRUE(arena_init(&arena, 1 << 16, 1 << 12));
    }
    Str readout = bar_readout_text(&arena, bar_pixel_under_pointer(&file, view_state.content, 50, 25));
    EXPECT_EQ(std::string(readout.data, (size_t)readout.len), "---");
}

TEST_F(Compose, WritesOnlyContentInsideTheTarget) {
    // A clear picture larger than every content area: content shows only the checkerboard.
    TestPicture picture(300, 300, 0x00000000);
    FileEntry file = still_entry(picture, "clip.png");
    struct Case {
        Rect content;
    } cases[] = {
        {{-5, -7, 50, 50}},    // starts above and left of the target
        {{10, 12, 100, 100}},  // runs past the right and bottom
        {{30, 30, 0, 10}},     // empty
        {{-200, 0, 100, 30}},  // entirely outside
    };
    for (const Case& c : cases) {
        Canvas canvas(40, 40, UNTOUCHED);
        view_state.content = c.content;
        compose_image(&canvas.target, &file);
        for (s64 y = 0; y < 40; ++y)
            for (s64 x = 0; x < 40; ++x) {
                // The board follows content coordinates, also where content is clipped.
                s64 i = x - c.content.x, j = y - c.content.y;
                u32 expected = !rect_contains(c.content, x, y) ? UNTOUCHED
                               : ((i >> 5) ^ (j >> 5)) & 1 ? 0xFFCCCCCCu
                                                          : 0xFFAAAAAAu;
                ASSERT_EQ(canvas.at(x, y), expected) << x << "," << y << " content x " << c.content.x;
            }
    }
}

TEST_F(Compose, AnAnimationShowsItsCurrentFrame) {
    TestPicture first(10, 10, 0xFF112233), second(10, 10, 0xFF445566);
    std::vector<Frame> frames(2);
    frames[0].delay = frames[1].delay = 100000;
    frames[0].full = first.bitmap();
    frames[1].full = second.bitmap();
    FileEntry file = animation_entry(frames, first, "anim.png");
    view_state.content = Rect{0, 0, 10, 10};
    struct Case {
        s64 current_frame;
        u32 expected;
    } cases[] = {{0, 0xFF112233}, {1, 0xFF445566}, {2, GREY}, {-1, GREY}};
    for (const Case& c : cases) {
        Canvas canvas(10, 10, UNTOUCHED);
        view_state.current_frame = c.current_frame;
        compose_image(&canvas.target, &file);
        EXPECT_EQ(canvas.at(5, 5), c.expected) << "frame " << c.current_frame;
    }
}

struct EmptyView : Scene {};

TEST_F(EmptyView, GreyWithTheHintCentredBelowTheMiddle) {
    struct Case {
        s32 dpi;
        s64 size, baseline_below_middle;
    } cases[] = {{100, 22, 6}, {150, 33, 14}};
    for (const Case& c : cases) {
        open_window(400, 300, c.dpi);
        draw_empty_view(target(), c.dpi);
        Str hint = STR("Drag and drop image here.");
        s64 tw = draw_text(nullptr, 0, 0, c.size, c.size, 0xFFFFFFFF, hint).width;
        s64 left = 200 - tw / 2;
        FontSize* size = font_size_get((s32)c.size);
        ASSERT_NE(size, nullptr);
        Glyph d = *glyph_get(size, 'D');
        // Everything is grey or white-on-grey, and the "D" stands on the baseline at its place.
        s64 first_column = -1, d_bottom = -1;
        for (s64 y = 0; y < 300; ++y)
            for (s64 x = 0; x < 400; ++x) {
                u32 p = canvas->at(x, y);
                ASSERT_TRUE(p == GREY || ((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) > 0x88)) << x << "," << y;
                if (p == GREY) continue;
                if (first_column < 0 || x < first_column) first_column = x;
                if (x < left + d.advance && y > d_bottom) d_bottom = y;
            }
        EXPECT_EQ(first_column, left + d.x_offset) << c.dpi;
        EXPECT_EQ(d_bottom, 150 + c.baseline_below_middle - 1) << c.dpi;
        save_png(c.dpi == 100 ? "viewer_empty_100.png" : "viewer_empty_150.png");
    }
}

}  // namespace
