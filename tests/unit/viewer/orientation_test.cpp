// The picture turned and mirrored: the turns and mirrors combine as a picture would be turned
// and mirrored by hand; under each of the eight orientations the composing (full picture at 1:1
// and 2, a scaled picture, a reduced decode) shows the picture so turned, the readout names the
// picture's own pixel that is drawn under the pointer, and the fit, the pan limits and the
// anchored zoom work on the turned picture.
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"
#include "scene.h"
#include "viewer/bar_texts.h"
#include "viewer/compose.h"
#include "viewer/orientation.h"
#include "viewer/view_state.h"
#include "foundation/arena.h"

namespace {

constexpr u32 UNTOUCHED = 0xFF010203;

// Each pixel names its own place: green holds x, blue holds y.
u32 coded(s64 x, s64 y) { return 0xFF000000u | (u32)x << 8 | (u32)y; }

// A picture as a grid of colours, turned and mirrored the plain way.
struct Grid {
    s64 w, h;
    std::vector<u32> p;
    u32 at(s64 x, s64 y) const { return p[(size_t)(y * w + x)]; }
};
Grid coded_grid(s64 w, s64 h) {
    Grid g{w, h, {}};
    for (s64 y = 0; y < h; ++y)
        for (s64 x = 0; x < w; ++x) g.p.push_back(coded(x, y));
    return g;
}
Grid by_hand(const Grid& g, OrientOp op) {
    bool swaps = op == ORIENT_TURN_RIGHT || op == ORIENT_TURN_LEFT;
    Grid out{swaps ? g.h : g.w, swaps ? g.w : g.h, {}};
    for (s64 y = 0; y < out.h; ++y)
        for (s64 x = 0; x < out.w; ++x) {
            switch (op) {
            case ORIENT_TURN_RIGHT: out.p.push_back(g.at(y, g.h - 1 - x)); break;
            case ORIENT_TURN_LEFT: out.p.push_back(g.at(g.w - 1 - y, x)); break;
            case ORIENT_MIRROR_ACROSS: out.p.push_back(g.at(g.w - 1 - x, y)); break;
            case ORIENT_MIRROR_DOWN: out.p.push_back(g.at(x, g.h - 1 - y)); break;
            }
        }
    return out;
}
// What display_to_source shows of g under orientation.
Grid shown(const Grid& g, u8 orientation) {
    s64 w, h;
    oriented_size(orientation, g.w, g.h, &w, &h);
    Grid out{w, h, {}};
    for (s64 y = 0; y < h; ++y)
        for (s64 x = 0; x < w; ++x) {
            s64 sx, sy;
            display_to_source(orientation, g.w, g.h, x, y, &sx, &sy);
            out.p.push_back(g.at(sx, sy));
        }
    return out;
}

TEST(Orientation, TurnsAndMirrorsCombineAsByHand) {
    const std::vector<std::vector<OrientOp>> sequences = {
        {ORIENT_TURN_RIGHT},
        {ORIENT_TURN_LEFT},
        {ORIENT_MIRROR_ACROSS},
        {ORIENT_MIRROR_DOWN},
        {ORIENT_TURN_RIGHT, ORIENT_TURN_RIGHT},
        {ORIENT_TURN_RIGHT, ORIENT_MIRROR_ACROSS},
        {ORIENT_MIRROR_ACROSS, ORIENT_TURN_RIGHT},
        {ORIENT_MIRROR_DOWN, ORIENT_TURN_LEFT, ORIENT_TURN_LEFT},
        {ORIENT_TURN_LEFT, ORIENT_MIRROR_DOWN, ORIENT_TURN_RIGHT, ORIENT_MIRROR_ACROSS, ORIENT_TURN_RIGHT},
        {ORIENT_TURN_RIGHT, ORIENT_TURN_RIGHT, ORIENT_TURN_RIGHT, ORIENT_TURN_RIGHT},
        {ORIENT_MIRROR_ACROSS, ORIENT_MIRROR_ACROSS},
    };
    const Grid picture = coded_grid(4, 3);
    bool seen[8] = {};
    for (const auto& ops : sequences) {
        Grid expected = picture;
        u8 orientation = 0;
        for (OrientOp op : ops) {
            expected = by_hand(expected, op);
            orientation = orientation_after(orientation, op);
        }
        seen[orientation] = true;
        Grid got = shown(picture, orientation);
        EXPECT_EQ(got.w, expected.w) << ops.size() << " ops to " << (int)orientation;
        EXPECT_EQ(got.p, expected.p) << ops.size() << " ops to " << (int)orientation;
    }
    for (int o = 0; o < 8; ++o) EXPECT_TRUE(seen[o]) << "orientation " << o << " is reached";
    EXPECT_EQ(std::string(orientation_text(1)), "90°");
    EXPECT_EQ(std::string(orientation_text(0)), "");
}

struct Oriented : testing::Test {
    void SetUp() override { view_state = VIEW_STATE_INITIAL; }
    void TearDown() override { view_state = VIEW_STATE_INITIAL; }
};

// The content area shows the turned picture exactly as it shows a picture stored turned: at
// 1:1, at 2 and 3, from a scaled picture at 1/2, and from a reduced decode before the full one.
TEST_F(Oriented, EveryOrientationComposesThePictureAsTurned) {
    const Grid picture = coded_grid(6, 4);
    const Grid half_grid = coded_grid(3, 2);
    TestPicture full(6, 4, 0), half(3, 2, 0);
    for (s64 y = 0; y < 4; ++y)
        for (s64 x = 0; x < 6; ++x) full.at(x, y) = picture.at(x, y);
    for (s64 y = 0; y < 2; ++y)
        for (s64 x = 0; x < 3; ++x) half.at(x, y) = half_grid.at(x, y);
    view_state.content = Rect{0, 0, 21, 16};
    for (u8 o = 1; o < 8; ++o) {
        SCOPED_TRACE(testing::Message() << "orientation " << (int)o);
        Grid turned = shown(picture, o), half_turned = shown(half_grid, o);
        TestPicture stored(turned.w, turned.h, 0), stored_half(half_turned.w, half_turned.h, 0);
        stored.pixels = turned.p;
        stored_half.pixels = half_turned.p;
        struct Case { f64 zoom; bool scaled; bool reduced; };
        for (Case c : {Case{1, false, false}, Case{2, false, false}, Case{3, false, false},
                       Case{0.5, true, false}, Case{0.5, false, true}}) {
            SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << (c.scaled ? " scaled" : "") << (c.reduced ? " reduced" : ""));
            FileEntry as_turned = still_entry(full, "turned.png");
            FileEntry as_stored = still_entry(stored, "stored.png");
            as_turned.orientation = o;
            for (FileEntry* f : {&as_turned, &as_stored}) {
                f->zoom = c.zoom;
                f->view_center[0] = (f32)turned.w / 2 + 0.25f;
                f->view_center[1] = (f32)turned.h / 2 - 0.25f;
            }
            if (c.scaled) {
                as_turned.frame.scaled = half.bitmap();
                as_stored.frame.scaled = stored_half.bitmap();
                as_turned.frame.scaled_for = as_stored.frame.scaled_for = 0.5;
            }
            if (c.reduced) {
                for (FileEntry* f : {&as_turned, &as_stored}) {
                    f->state = FILE_REDUCED;
                    f->frame = Frame{};
                }
                as_turned.reduced = half.bitmap();
                as_stored.reduced = stored_half.bitmap();
            }
            Canvas got(21, 16, UNTOUCHED), expected(21, 16, UNTOUCHED);
            compose_image(&got.target, &as_turned);
            compose_image(&expected.target, &as_stored);
            s64 drawn = 0;
            for (s64 y = 0; y < 16; ++y)
                for (s64 x = 0; x < 21; ++x) {
                    ASSERT_EQ(got.at(x, y), expected.at(x, y)) << x << "," << y;
                    drawn += got.at(x, y) != OUTSIDE_COLOR;
                }
            EXPECT_GT(drawn, 0);
        }
    }
}

// Under each orientation, the pixel the readout names is the one the composing drew there,
// named by its place in the picture as stored.
TEST_F(Oriented, TheReadoutNamesThePicturesOwnPixel) {
    TestPicture coded_picture(30, 20, 0);
    for (s64 y = 0; y < 20; ++y)
        for (s64 x = 0; x < 30; ++x) coded_picture.at(x, y) = coded(x, y);
    Rect content = {0, 10, 120, 90};
    for (u8 o = 0; o < 8; ++o)
        for (f64 zoom : {1.0, 3.0, 0.5}) {
            FileEntry f = still_entry(coded_picture, "coded.png");
            f.orientation = o;
            f.zoom = zoom;
            f.view_center[0] = 11.5f;
            f.view_center[1] = 9.25f;
            view_state.content = content;
            Canvas canvas(120, 100, UNTOUCHED);
            compose_image(&canvas.target, &f);
            s64 found = 0;
            for (s64 y = content.y; y < content.y + content.h; y += 2)
                for (s64 x = 0; x < content.w; x += 2) {
                    PicturePixel p = bar_pixel_under_pointer(&f, content, x, y);
                    u32 drawn = canvas.at(x, y);
                    ASSERT_EQ(p.found, drawn != OUTSIDE_COLOR) << (int)o << " zoom " << zoom << " at " << x << "," << y;
                    if (!p.found) continue;
                    ASSERT_EQ(p.colour, drawn) << (int)o << " zoom " << zoom << " at " << x << "," << y;
                    ASSERT_EQ(drawn, coded(p.x, p.y)) << "the picture's own coordinates";
                    found++;
                }
            EXPECT_GT(found, 0);
        }
}

// The centre field names the same pixel as the readout does at the content's centre, under
// every orientation.
TEST_F(Oriented, TheCentreFieldNamesThePicturesOwnPixel) {
    TestPicture picture(30, 20, 0xFF000000);
    Rect content = {0, 61, 120, 90};
    static Arena arena = {};
    if (!arena.base) ASSERT_TRUE(arena_init(&arena, 1 << 16, 1 << 16));
    for (u8 o = 0; o < 8; ++o) {
        FileEntry f = still_entry(picture, "p.png");
        f.orientation = o;
        f.view_center[0] = 7;  // on a pixel's corner: that pixel is the one at the content's centre
        f.view_center[1] = 4;
        PicturePixel at_centre = bar_pixel_under_pointer(&f, content, 60, 61 + 45);
        ASSERT_TRUE(at_centre.found);
        Str text = bar_center_text(&arena, &f);
        EXPECT_EQ(std::string(text.data, (size_t)text.len),
                  std::to_string(at_centre.x) + "," + std::to_string(at_centre.y)) << (int)o;
    }
    arena_reset(&arena);
}

// The fit and the pan limits take the turned size; the anchored zoom keeps the picture pixel
// under the pointer; a turn keeps the picture point at the centre, and refits a fitted view.
TEST_F(Oriented, FitPanAndAnchoredZoomWorkOnTheTurnedPicture) {
    TestPicture wide(400, 100, 0xFF404040);
    FileEntry f = still_entry(wide, "wide.png");
    view_state.content = Rect{0, 61, 200, 400};
    zoom_to_fit(&f);
    EXPECT_EQ(f.zoom, 0.5);
    orient_view(&f, ORIENT_TURN_RIGHT);  // 100 x 400 now: the height decides
    EXPECT_EQ(f.orientation, 1);
    EXPECT_EQ(f.zoom, 1.0);
    EXPECT_EQ(f.view_center[0], 50);
    EXPECT_EQ(f.view_center[1], 200);
    clamp_center(&f, 1000, 1000);
    EXPECT_EQ(f.view_center[0], 99) << "the turned width";
    EXPECT_EQ(f.view_center[1], 399);

    // Not fitted: a turn moves the centre with the picture.
    set_zoom(&f, 2, false);
    clamp_center(&f, 20.5f, 300.25f);
    orient_view(&f, ORIENT_TURN_LEFT);  // back to 400 x 100
    EXPECT_EQ(f.zoom, 2);
    EXPECT_FLOAT_EQ(f.view_center[0], 300.25f);
    EXPECT_FLOAT_EQ(f.view_center[1], 98 - 20.5f);

    // The anchored zoom keeps the pixel under the pointer, turned as it is.
    TestPicture coded_picture(64, 48, 0);
    for (s64 y = 0; y < 48; ++y)
        for (s64 x = 0; x < 64; ++x) coded_picture.at(x, y) = coded(x, y);
    for (u8 o = 0; o < 8; ++o) {
        FileEntry g = still_entry(coded_picture, "coded.png");
        g.orientation = o;
        g.zoom = 2;
        view_state.content = Rect{0, 61, 200, 160};
        view_input = VIEW_INPUT_NONE;
        view_input.pointer_known = true;
        view_input.pointer_x = 130;
        view_input.pointer_y = 100;
        PicturePixel before = bar_pixel_under_pointer(&g, view_state.content, 130, 100);
        set_zoom(&g, 4, true);
        PicturePixel after = bar_pixel_under_pointer(&g, view_state.content, 130, 100);
        ASSERT_TRUE(before.found && after.found) << (int)o;
        EXPECT_EQ(after.x, before.x) << (int)o;
        EXPECT_EQ(after.y, before.y) << (int)o;
    }
    view_input = VIEW_INPUT_NONE;
}

}  // namespace
