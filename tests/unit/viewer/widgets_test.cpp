// The bar items and icons: sizes at 100 % and 150 %, the cursor in both directions, the
// button's faces, edges and click rule, spot checks of icon masks (even-odd holes included),
// the mask cache, and an icon strip written out as a PNG.
#include <gtest/gtest.h>

#include "canvas.h"
#include "png_writer.h"
#include "viewer/text.h"
#include "viewer/widgets.h"

namespace {

// Draws bar items into small in-memory canvases and compares single pixels, the cursor and mask
// bytes with numbers worked out by hand. The bar tests build a BarLayout with row_at, and each
// item drawn moves the layout's x and w on, so the order of calls decides where the next one
// lands. The icon tests need no font: they ask icon_mask, icon_inside or icon_rasterise directly.
// The tests share two globals, the loaded font and the icon cache, which keeps its masks from one
// test to the next, so cache checks compare with a length taken first.
constexpr u32 BAR = 0xFF555555, WHITE = 0xFFFFFFFF;

// Fixture for the tests that draw bar items. The font is loaded once for the whole suite, and a
// failed load shows up in SetUp, where the ASSERT keeps the test body from running with no glyphs.
class Widgets : public testing::Test {
protected:
    static void SetUpTestSuite() { text_font_load(STR(BRISALUX_DIST_DIR "/config/sourcecodepro_regular.otf")); }
    void SetUp() override { ASSERT_NE(text_font.data.data, nullptr) << "the font was not found in " BRISALUX_DIST_DIR "/config"; }
};

// Builds a left-to-right row with the button up and the pointer at -1000, far off these canvases,
// so that nothing is hovered until a test moves it.
BarLayout row_at(s64 x, s64 y, s64 w, s64 h, s64 dpi = 100) {
    BarLayout layout = {};
    bar_layout_scale(&layout, dpi);
    layout.pointer_x = layout.pointer_y = -1000;
    layout.x = x;
    layout.y = y;
    layout.w = w;
    layout.h = h;
    return layout;
}

// The 150 % values are the 100 % ones times 1.5 with halves rounded up: 15 gives 22.5 and so 23, 7
// gives 10.5 and so 11, while 6 and 2 give 9 and 3 exactly.
TEST(BarLayoutScale, SizesAt100And150Percent) {
    BarLayout at100 = {}, at150 = {};
    bar_layout_scale(&at100, 100);
    bar_layout_scale(&at150, 150);
    EXPECT_EQ((std::vector<s64>{at100.font_px, at100.text_pad, at100.char_w, at100.half_px, at100.bevel}),
              (std::vector<s64>{15, 6, 7, 7, 2}));
    EXPECT_EQ((std::vector<s64>{at150.font_px, at150.text_pad, at150.char_w, at150.half_px, at150.bevel}),
              (std::vector<s64>{23, 9, 11, 11, 3}));
}

// The width is cells * char_w + 2 * text_pad. With 11 cells that is 11 * 7 + 12 = 89 whatever the
// text; with chars 0 the byte length of the text stands in for the cells, so the two bytes of one
// accented letter give 2 * 7 + 12 = 26.
TEST_F(Widgets, BoxWidthComesFromItsCellsOrItsTextLength) {
    struct Case {
        const char* name;
        s64 chars;
        const char* text;
        s64 width;
    } cases[] = {
        {"11 cells, short text", 11, "1/2", 89},
        {"11 cells, long text", 11, "a much longer text than that", 89},
        {"cells from the byte length", 0, "1920x1080", 9 * 7 + 12},
        {"two-byte characters count twice", 0, "\xC3\xA9", 2 * 7 + 12},
    };
    for (const Case& c : cases) {
        Canvas canvas(400, 32, BAR);
        BarLayout layout = row_at(4, 4, 392, 24);
        bar_box(&canvas.target, &layout, c.chars, 24, str_from(c.text));
        // The cursor moves by exactly the box width and the free width shrinks by the same amount,
        // so x + w stays at the row's right end, 396.
        EXPECT_EQ(layout.x, 4 + c.width) << c.name;
        EXPECT_EQ(layout.w, 392 - c.width) << c.name;
        // The box's corners (no text there) and the first pixels past it.
        EXPECT_EQ(canvas.at(4, 4), BOX_COLOR) << c.name;
        // The row covers y 4 to 27, so 27 is the last row of the box and 28, checked below, is bar
        // again.
        EXPECT_EQ(canvas.at(4 + c.width - 1, 27), BOX_COLOR) << c.name;
        EXPECT_EQ(canvas.at(3, 4), BAR) << c.name;
        EXPECT_EQ(canvas.at(4 + c.width - 1, 28), BAR) << c.name;
    }
}

// The rows of the canvas that text touched (any pixel that is neither background colour).
std::pair<s64, s64> inked_rows(Canvas& canvas, u32 a, u32 b, s64 x0 = 0, s64 x1 = -1) {
    // A negative x1 stands for the full canvas width; x1 itself is exclusive.
    if (x1 < 0) x1 = canvas.target.width;
    s64 first = -1, last = -1;
    for (s64 y = 0; y < canvas.target.height; ++y)
        for (s64 x = x0; x < x1; ++x)
            if (canvas.at(x, y) != a && canvas.at(x, y) != b) {
                // Rows are scanned from the top, so first is set once while last is overwritten by
                // each later inked row. With no ink at all both stay -1.
                if (first < 0) first = y;
                last = y;
            }
    return {first, last};
}

TEST_F(Widgets, TextSitsOnTheBaseline16BelowTheRowTop) {
    // "H" stands on the baseline: its last row of ink is the row just above it.
    Canvas label(100, 40, BAR);
    BarLayout layout = row_at(10, 4, 80, 24);
    bar_label(&label.target, &layout, STR("H"));
    // A label has no box behind it, so the bar colour is passed for both backgrounds. The row top
    // is 4 and the baseline 20, which makes 19 the last inked row.
    EXPECT_EQ(inked_rows(label, BAR, BAR).second, 4 + 16 - 1);
    // One character advances the cursor by one cell of 7 pixels; unlike a box, a label adds no
    // padding.
    EXPECT_EQ(layout.x, 10 + 7);

    Canvas box(100, 40, BAR);
    layout = row_at(10, 4, 80, 24);
    bar_box(&box.target, &layout, 3, 24, STR("H"));
    EXPECT_EQ(inked_rows(box, BAR, BOX_COLOR).second, 4 + 16 - 1);
    // The text starts text_pad into the box.
    s64 first_column = -1;
    // Scans column by column, so the first hit is the leftmost ink. Setting y to 40 ends the inner
    // loop, and first_column no longer being negative ends the outer one.
    for (s64 x = 0; x < 100 && first_column < 0; ++x)
        for (s64 y = 0; y < 40; ++y)
            if (box.at(x, y) != BAR && box.at(x, y) != BOX_COLOR) first_column = x, y = 40;
    FontSize* size = font_size_get(15);
    ASSERT_NE(size, nullptr);
    // The box starts at 10 and the pen at 10 + 6; the glyph's own x_offset then shifts its first
    // ink. Size 15 is the font size at 100 %, so this is the same glyph the box drew.
    EXPECT_EQ(first_column, 10 + 6 + glyph_get(size, 'H')->x_offset);
}

TEST_F(Widgets, TextLongerThanItsBoxRunsPastTheRightEdge) {
    Canvas canvas(200, 32, BAR);
    BarLayout layout = row_at(0, 4, 200, 24);
    bar_box(&canvas.target, &layout, 2, 24, STR("WWWWWWWW"));
    // Two cells make a box 26 pixels wide, while eight letters of 7 pixels starting at 6 reach to
    // about 62, so the text has to cross the edge.
    s64 box_end = 2 * 7 + 12;
    auto [first, last] = inked_rows(canvas, BAR, BOX_COLOR, box_end, 200);
    EXPECT_GE(first, 0) << "no text beyond the box";
    // The top row of the box area lies above the letters, so bar colour here shows that the box
    // itself did not grow with its text.
    EXPECT_EQ(canvas.at(box_end, 4), BAR);
}

// The row spans x 100 to 399. Going right to left, the first button takes 376 to 399 and the
// second 352 to 375; only w shrinks, from 300 to 252, because x marks the left end that has not
// been reached.
TEST_F(Widgets, RightToLeftPlacesFromTheRightEdgeAndKeepsX) {
    Canvas canvas(420, 40, BAR);
    BarLayout layout = row_at(100, 8, 300, 24);
    layout.right_to_left = true;
    bar_button(&canvas.target, &layout, 24, 24, 4, ICON_FASTER);
    bar_button(&canvas.target, &layout, 24, 24, 4, ICON_SLOWER);
    EXPECT_EQ(layout.x, 100);
    EXPECT_EQ(layout.w, 252);
    // Each face lies inside its 24 pixels: a bevel edge starts at 376 and at 352, bar colour before.
    EXPECT_EQ(canvas.at(376, 8), BEVEL_LIGHT);
    EXPECT_EQ(canvas.at(399, 31), BEVEL_DARK);
    EXPECT_EQ(canvas.at(400, 20), BAR);
    EXPECT_EQ(canvas.at(352, 8), BEVEL_LIGHT);
    EXPECT_EQ(canvas.at(351, 20), BAR);
    // Two pixels in from the corner is past the bevel, and still short of the icon, which starts 4
    // pixels in.
    EXPECT_EQ(canvas.at(354, 10), BUTTON_COLOR);

    // The same gap works on either end: right to left it only takes 6 from w, left to right it
    // also moves x forward by 6.
    bar_gap(&layout, 6);
    EXPECT_EQ(layout.x, 100);
    EXPECT_EQ(layout.w, 246);
    layout.right_to_left = false;
    bar_gap(&layout, 6);
    EXPECT_EQ(layout.x, 106);
    EXPECT_EQ(layout.w, 240);
}

// The button covers x 50 to 73 and y 20 to 43, with its right and bottom bounds exclusive, so a
// pointer at 74 or 44 misses it. A click is a release over the button; holding it there only sinks
// the bevel by swapping the light and dark edges.
TEST_F(Widgets, ButtonFaceEdgesAndClickFollowPointerAndLeftButton) {
    struct Case {
        const char* name;
        s64 pointer_x, pointer_y;
        bool down, released;
        u32 face, top_left_edge, bottom_right_edge;
        bool clicked;
    } cases[] = {
        {"pointer elsewhere", 5, 5, false, false, BUTTON_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
        {"hovered", 60, 30, false, false, BUTTON_HOVER_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
        {"held over it: pressed, sunken", 60, 30, true, false, BUTTON_PRESSED_COLOR, BEVEL_DARK, BEVEL_LIGHT, false},
        {"released over it: the click", 60, 30, false, true, BUTTON_HOVER_COLOR, BEVEL_LIGHT, BEVEL_DARK, true},
        {"released elsewhere: no click", 5, 5, false, true, BUTTON_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
        {"held elsewhere", 5, 5, true, false, BUTTON_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
        {"top-left pixel is inside", 50, 20, false, true, BUTTON_HOVER_COLOR, BEVEL_LIGHT, BEVEL_DARK, true},
        {"right edge is outside", 74, 30, false, true, BUTTON_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
        {"bottom edge is outside", 60, 44, false, true, BUTTON_COLOR, BEVEL_LIGHT, BEVEL_DARK, false},
    };
    for (const Case& c : cases) {
        Canvas canvas(100, 60, BAR);
        BarLayout layout = row_at(50, 20, 50, 24);
        layout.pointer_x = c.pointer_x;
        layout.pointer_y = c.pointer_y;
        layout.left_down = c.down;
        layout.left_released = c.released;
        bool clicked = bar_button(&canvas.target, &layout, 24, 24, 4, ICON_ZOOM_OUT);
        EXPECT_EQ(clicked, c.clicked) << c.name;
        // This pixel lies between the 2 pixel bevel and the icon, which starts at (54, 24), so it
        // shows the plain face colour.
        EXPECT_EQ(canvas.at(52, 22), c.face) << c.name;
        EXPECT_EQ(canvas.at(50, 30), c.top_left_edge) << c.name;  // left edge
        EXPECT_EQ(canvas.at(60, 20), c.top_left_edge) << c.name;  // top edge
        EXPECT_EQ(canvas.at(73, 30), c.bottom_right_edge) << c.name;
        EXPECT_EQ(canvas.at(60, 43), c.bottom_right_edge) << c.name;
        // The cursor advances by the button's width in every pointer state; hovering or pressing
        // must not shift the items that follow.
        EXPECT_EQ(layout.x, 74) << c.name;
    }
}

TEST_F(Widgets, ButtonCarriesItsIconInsetByThePad) {
    Canvas canvas(40, 40, BAR);
    BarLayout layout = row_at(8, 8, 30, 24);
    s64 cached = icon_cache.len;
    bar_button(&canvas.target, &layout, 24, 24, 4, ICON_PLAY);
    bool found = false;
    // The mask is looked up in the cache before icon_mask is called below, since that call could
    // itself add the 16 x 16 entry and hide a wrong size. The size comes from 24 - 2 * 4.
    for (s64 i = 0; i < icon_cache.len; ++i) {
        const IconMask* m = array_at<IconMask>(icon_cache, i);
        found |= m->id == ICON_PLAY && m->width == 16 && m->height == 16;
    }
    EXPECT_TRUE(found) << "a 24 x 24 button with pad 4 carries a 16 x 16 icon";
    // At most one mask may be added, and none when an earlier test has already cached this one.
    EXPECT_LE(icon_cache.len, cached + 1);
    const u8* mask = icon_mask(ICON_PLAY, 16, 16);
    ASSERT_NE(mask, nullptr);
    // Where the mask is full the face is white; where it is empty the face shows.
    for (s64 y = 0; y < 16; ++y)
        for (s64 x = 0; x < 16; ++x) {
            // The icon's origin is the button's 8 plus the pad of 4. Partly covered pixels blend
            // white with the face and are left unchecked.
            u32 p = canvas.at(12 + x, 12 + y);
            if (mask[y * 16 + x] == 255) {
                EXPECT_EQ(p, WHITE) << x << "," << y;
            } else if (mask[y * 16 + x] == 0) {
                EXPECT_EQ(p, BUTTON_COLOR) << x << "," << y;
            }
        }
}

TEST(Icons, PlayMaskIsFullInsideEmptyOutsidePartialOnTheSlant) {
    const u8* mask = icon_mask(ICON_PLAY, 16, 16);
    ASSERT_NE(mask, nullptr);
    // Masks are stored row by row from the top, one byte per pixel with no padding.
    auto at = [&](s64 x, s64 y) { return mask[y * 16 + x]; };
    EXPECT_EQ(at(7, 7), 255);
    EXPECT_EQ(at(8, 8), 255);
    // The left edge of the triangle is at 22/64 of the width, 5.5 in a 16 pixel mask, so columns 0
    // to 4 are wholly outside.
    for (s64 y = 0; y < 16; ++y)
        for (s64 x = 0; x < 5; ++x) EXPECT_EQ(at(x, y), 0) << "left of 22/64: " << x << "," << y;
    for (s64 x = 0; x < 16; ++x) EXPECT_EQ(at(x, 0), 0) << "above 8/64";
    // Column 5 spans 5 ... 6 with the edge at 5.5: about half covered wherever the triangle is.
    for (s64 y = 3; y < 13; ++y) {
        // Of the 9 sample columns in this pixel, 4 lie clearly past 5.5 and one lies on it, giving
        // 36 or 45 of the 81 samples, or bytes 113 and 142. The bounds leave room for either.
        EXPECT_GT(at(5, y), 90) << y;
        EXPECT_LT(at(5, y), 165) << y;
    }
    // The slanted edge from (22, 8) to (46, 32) crosses row 4 somewhere between columns 6 and 9.
    int partial = 0;
    // In mask pixels the slanted edge is x = y + 3.5, so it goes from 7.5 to 8.5 across row 4 and
    // cuts columns 7 and 8.
    for (s64 x = 6; x < 10; ++x) partial += at(x, 4) > 0 && at(x, 4) < 255;
    EXPECT_GE(partial, 1);
}

// Points are given as fractions of the icon's side, written over 64 to match the grid the shapes
// are drawn on. A point inside both an outer and an inner contour is crossed twice and so counts
// as outside.
TEST(Icons, InnerContoursCutHoles) {
    struct Case {
        const char* name;
        IconId id;
        f32 x, y;
        bool inside;
    } cases[] = {
        {"centre: ring", ICON_CENTER, 16 / 64.0f, 32 / 64.0f, true},
        {"centre: hole", ICON_CENTER, 32 / 64.0f, 32 / 64.0f, false},
        {"centre: arm tip", ICON_CENTER, 32 / 64.0f, 6 / 64.0f, true},
        {"centre: corner outside the cross", ICON_CENTER, 6 / 64.0f, 6 / 64.0f, false},
        {"1:1: upper dot", ICON_ONE_TO_ONE, 33 / 64.0f, 25 / 64.0f, true},
        {"1:1: between the dots", ICON_ONE_TO_ONE, 33 / 64.0f, 32 / 64.0f, false},
        {"1:1: left stem", ICON_ONE_TO_ONE, 16 / 64.0f, 30 / 64.0f, true},
        {"fit: corner piece", ICON_FIT, 10 / 64.0f, 10 / 64.0f, true},
        {"fit: inside the corner's bend", ICON_FIT, 20 / 64.0f, 20 / 64.0f, false},
        {"pause: gap between the bars", ICON_PAUSE, 32 / 64.0f, 32 / 64.0f, false},
        {"pause: right bar", ICON_PAUSE, 45 / 64.0f, 32 / 64.0f, true},
        {"folder: inside the outline's hollow", ICON_SHOW_IN_FOLDER, 30 / 64.0f, 36 / 64.0f, false},
        {"folder: bottom edge", ICON_SHOW_IN_FOLDER, 30 / 64.0f, 52 / 64.0f, true},
    };
    for (const Case& c : cases) {
        const IconShape* shape = icon_shape(c.id);
        ASSERT_NE(shape, nullptr) << c.name;
        EXPECT_EQ(icon_inside(shape, c.x, c.y), c.inside) << c.name;
    }
    const u8* centre = icon_mask(ICON_CENTER, 16, 16);
    ASSERT_NE(centre, nullptr);
    // Pixel (8, 8) spans 32/64 to 36/64 both ways, within the hole; pixel (3, 8) spans 12/64 to
    // 16/64 across, within the ring.
    EXPECT_EQ(centre[8 * 16 + 8], 0) << "the hole";
    EXPECT_EQ(centre[8 * 16 + 3], 255) << "the ring";
}

TEST(Icons, MasksCountTheSamplesThatLieInside) {
    // The mask byte of a pixel is its 9 x 9 samples' inside count, each sample decided by
    // icon_inside, whatever shortcut the rasteriser takes.
    const IconId ids[] = {ICON_PLAY, ICON_PAUSE,    ICON_ZOOM_OUT, ICON_ZOOM_IN, ICON_FIT,     ICON_ONE_TO_ONE,   ICON_CENTER,
                          ICON_PREVIOUS, ICON_NEXT, ICON_SLOWER,   ICON_FASTER,  ICON_CHECKER, ICON_SHOW_IN_FOLDER};
    // Odd, non-square and very small sizes are included so that a mix-up of width and height, or a
    // shortcut that only holds for large pixels, shows.
    const s64 sizes[][2] = {{16, 16}, {20, 20}, {21, 13}, {5, 7}, {48, 48}};
    for (IconId id : ids)
        for (const auto& size : sizes) {
            s64 w = size[0], h = size[1];
            // The fill value 0xEE is 238, which no sample count produces (75 gives 236 and 76
            // gives 239), so a pixel the rasteriser fails to write is counted as wrong.
            std::vector<u8> mask((size_t)(w * h), 0xEE);
            icon_rasterise(icon_shape(id), w, h, mask.data());
            int wrong = 0;
            for (s64 row = 0; row < h; ++row)
                for (s64 col = 0; col < w; ++col) {
                    int count = 0;
                    for (int oy = 0; oy < 9; ++oy)
                        for (int ox = 0; ox < 9; ++ox) {
                            // Samples sit at the centres of a 9 x 9 grid in the pixel, at 1/18,
                            // 3/18 and so on to 17/18. Keep the multiplication by 1 / w: a
                            // division can round differently in f32 and move a sample on an edge
                            // to the other side.
                            f32 x = ((f32)col + (f32)(2 * ox + 1) / 18.0f) * (1.0f / (f32)w);
                            f32 y = ((f32)row + (f32)(2 * oy + 1) / 18.0f) * (1.0f / (f32)h);
                            count += icon_inside(icon_shape(id), x, y);
                        }
                    // The factor is 255 / 81, so 81 samples give 255 and a single one gives 3.
                    u8 expected = count == 0 ? 0 : (u8)(s32)((f32)count * 3.148148f + 0.5f);
                    wrong += mask[(size_t)(row * w + col)] != expected;
                }
            EXPECT_EQ(wrong, 0) << "icon " << (int)id << " at " << w << "x" << h;
        }
}

TEST(Icons, EveryIdHasAShapeAndTheCacheKeepsOneMaskPerSize) {
    const IconId ids[] = {ICON_PLAY, ICON_PAUSE,    ICON_ZOOM_OUT, ICON_ZOOM_IN, ICON_FIT,     ICON_ONE_TO_ONE,   ICON_CENTER,
                          ICON_PREVIOUS, ICON_NEXT, ICON_SLOWER,   ICON_FASTER,  ICON_CHECKER, ICON_SHOW_IN_FOLDER};
    for (IconId id : ids) {
        const u8* mask = icon_mask(id, 20, 20);
        ASSERT_NE(mask, nullptr) << (int)id;
        int full = 0, empty = 0;
        // The mask has 20 * 20 = 400 bytes. Each icon must have both solid and blank pixels, which
        // rules out a shape that fills everything or nothing.
        for (int i = 0; i < 400; ++i) full += mask[i] == 255, empty += mask[i] == 0;
        EXPECT_GT(full, 0) << (int)id;
        EXPECT_GT(empty, 0) << (int)id;
    }
    // These numbers have no shape, and the answer for them is null, as it is for a zero width.
    for (IconId unknown : {0, 8, 9, 14, 17}) EXPECT_EQ(icon_mask((IconId)unknown, 20, 20), nullptr) << (int)unknown;
    EXPECT_EQ(icon_mask(ICON_PLAY, 0, 20), nullptr);

    // The growth check needs a size that no earlier icon_mask call has cached. The 21 x 13 masks
    // of the sampling test go into a buffer of its own through icon_rasterise.
    s64 before = icon_cache.len;
    const u8* first = icon_mask(ICON_NEXT, 21, 13);
    EXPECT_EQ(icon_cache.len, before + 1);
    // The same pointer, not just equal bytes, shows that the second request was served from the
    // cache.
    EXPECT_EQ(icon_mask(ICON_NEXT, 21, 13), first);
    EXPECT_NE(icon_mask(ICON_NEXT, 13, 21), first);
    EXPECT_NE(icon_mask(ICON_PREVIOUS, 21, 13), first);
    // Three new entries: NEXT at 21 x 13, NEXT at 13 x 21 and PREVIOUS at 21 x 13. The repeated
    // request added none.
    EXPECT_EQ(icon_cache.len, before + 3);
}

TEST_F(Widgets, WritesAnIconStrip) {
    const IconId ids[] = {ICON_PLAY, ICON_PAUSE,    ICON_ZOOM_OUT, ICON_ZOOM_IN, ICON_FIT,     ICON_ONE_TO_ONE,   ICON_CENTER,
                          ICON_PREVIOUS, ICON_NEXT, ICON_SLOWER,   ICON_FASTER,  ICON_CHECKER, ICON_SHOW_IN_FOLDER};
    s64 n = ARRAY_COUNT(ids);
    // Each of the 13 icons takes 64 + 4 pixels in the widest row, so the canvas is 8 + 13 * 68 =
    // 892 wide. The heights add up to the row tops used below: 8, 80, 112 and 156.
    Canvas canvas(8 + n * 68, 8 + 64 + 8 + 24 + 8 + 36 + 8 + 32, BAR);
    // A large row (64 x 64, pad 8), the 100 % row (24 x 24, pad 4), the 150 % row (36 x 36, pad 6).
    BarLayout large = row_at(8, 8, canvas.target.width, 64);
    BarLayout normal = row_at(8, 80, canvas.target.width, 24);
    BarLayout scaled = row_at(8, 112, canvas.target.width, 36, 150);
    for (s64 i = 0; i < n; ++i) {
        bar_button(&canvas.target, &large, 64, 64, 8, ids[i]);
        bar_gap(&large, 4);
        // Show the three faces on the small row: plain, hovered, pressed.
        normal.pointer_x = (i % 3 == 0) ? -1 : normal.x + 1;
        // The pointer has to be placed anew for each icon, because normal.x moves on with every
        // button; y 81 is one pixel into the row that starts at 80.
        normal.pointer_y = 81;
        normal.left_down = i % 3 == 2;
        bar_button(&canvas.target, &normal, 24, 24, 4, ids[i]);
        bar_gap(&normal, 4);
        bar_button(&canvas.target, &scaled, 36, 36, 6, ids[i]);
        bar_gap(&scaled, 4);
    }
    BarLayout text = row_at(8, 156, canvas.target.width, 24);
    bar_box(&canvas.target, &text, 0, 24, STR("1920x1080"));
    bar_gap(&text, 4);
    bar_box(&canvas.target, &text, 11, 24, STR("1/1.5"));
    bar_gap(&text, 8);
    bar_label(&canvas.target, &text, STR("12,34 | #ff8000 | 255,128,0,255"));
    // The only check is that the file could be written; the look of the strip is left to the eye.
    EXPECT_TRUE(write_test_png(BRISALUX_DIST_DIR "/../viewer_icons.png", canvas.target));
}

}  // namespace
