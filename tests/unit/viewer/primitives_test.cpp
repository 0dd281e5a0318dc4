// The drawing primitives, pixel by pixel: clipping at every edge, the integer and float
// blends, the mitred bevel, and masks read at the right offset when they hang off the target.
#include <gtest/gtest.h>

#include "canvas.h"
#include "viewer/primitives.h"

namespace {

// Checks fill_rect, fill_rect_blend, blend_mask and draw_bevel by drawing on a small Canvas of
// known colour and comparing the pixels left behind. Each test walks a table of cases, and a fresh
// canvas per case keeps one result from leaking into the next. Shape tests turn the canvas into
// rows of characters through a colour key, so an expected result reads as a picture, while blend
// tests compare exact 0xAARRGGBB values. The case name is streamed into the expectations, to tell
// which row of a table failed.
constexpr u32 BG = 0xFF000000, INK = 0xFF123456;
const std::vector<std::pair<u32, char>> FILL_KEY = {{BG, '.'}, {INK, '#'}};

// Rectangles are x, y, width, height, and only the part inside the 11 x 3 target may change. With
// {-5, 0, 10, 1} the columns run from -5 to 4, so five pixels, 0 to 4, are filled. A rectangle
// starting at x 11 touches nothing, because column 10 is the last, and a zero or negative size
// draws nothing.
TEST(FillRect, ClipsToTheTargetAndFillsWholeRowsExactly) {
    struct Case {
        const char* name;
        Rect rect;
        std::vector<std::string> expect;  // an 11 x 3 target
    } cases[] = {
        {"left edge: x -5, w 10", {-5, 0, 10, 1}, {"#####......", "...........", "..........."}},
        {"right edge: width - 3, w 10", {8, 1, 10, 1}, {"...........", "........###", "..........."}},
        {"above and below", {2, -4, 2, 40}, {"..##.......", "..##.......", "..##......."}},
        {"row of nine: two stores and one", {1, 2, 9, 1}, {"...........", "...........", ".#########."}},
        {"row of three: no full store", {4, 0, 3, 1}, {"....###....", "...........", "..........."}},
        {"larger than the target", {-3, -3, 30, 30}, {"###########", "###########", "###########"}},
        {"entirely right of it", {11, 0, 5, 3}, {"...........", "...........", "..........."}},
        {"entirely above it", {0, -3, 5, 3}, {"...........", "...........", "..........."}},
        {"zero width", {3, 0, 0, 3}, {"...........", "...........", "..........."}},
        {"negative height", {3, 2, 2, -1}, {"...........", "...........", "..........."}},
    };
    for (const Case& c : cases) {
        Canvas canvas(11, 3, BG);
        fill_rect(&canvas.target, c.rect, INK);
        EXPECT_EQ(canvas.picture(FILL_KEY), c.expect) << c.name;
        // The translucent fill clips the same way (an opaque colour takes the plain path, so
        // use one of alpha 254 and compare coverage only).
        Canvas blended(11, 3, BG);
        // At alpha 254 over black the result is close to INK but need not equal it, so the loop
        // asks only whether each pixel changed, and expects that exactly where the opaque fill
        // drew.
        fill_rect_blend(&blended.target, c.rect, 0xFE123456);
        for (s64 y = 0; y < 3; ++y)
            for (s64 x = 0; x < 11; ++x)
                EXPECT_EQ(blended.at(x, y) != BG, canvas.at(x, y) == INK) << c.name << " at " << x << "," << y;
    }
}

// Over an opaque pixel the channels mix by alpha: 0x33 is 51 / 255 = 0.2, so white over 0x44 (68)
// gives 68 * 0.8 + 255 * 0.2 = 105.4, stored as 0x69. A fully transparent pixel contributes no
// colour, so the fill's own colour and alpha are stored as they are.
TEST(FillRectBlend, IntegerAndFloatCases) {
    struct Case {
        const char* name;
        u32 colour, before, after;
    } cases[] = {
        {"0x33 white over opaque 0x44 grey", 0x33FFFFFF, 0xFF444444, 0xFF696969},
        {"per channel over an opaque colour", 0x80FF0000, 0xFF0000FF, 0xFF80007F},
        {"alpha 0 leaves the pixel", 0x00FFFFFF, 0xFF444444, 0xFF444444},
        {"alpha 255 replaces it", 0xFF102030, 0xFF444444, 0xFF102030},
        {"onto a transparent pixel: the colour with its alpha", 0x33FFFFFF, 0x00444444, 0x33FFFFFF},
        // Both translucent: A = 0.502, R = 0.498 * 0.502 + 0.502 = 0.752, B = 0.668:
        // channel 255 * 0.668 + 0.5 = 170.7, alpha 0.752 * 255 + 0.5 = 192.3.
        {"half white over half black", 0x80FFFFFF, 0x80000000, 0xC0AAAAAA},
    };
    for (const Case& c : cases) {
        Canvas canvas(3, 1, c.before);
        // Only the middle of three pixels is filled; the outer two must keep their old value,
        // which catches a blend that spills sideways.
        fill_rect_blend(&canvas.target, Rect{1, 0, 1, 1}, c.colour);
        EXPECT_EQ(canvas.at(1, 0), c.after) << c.name;
        EXPECT_EQ(canvas.at(0, 0), c.before) << c.name;
        EXPECT_EQ(canvas.at(2, 0), c.before) << c.name;
    }
}

// Coverage scales the colour's alpha: 128 of 255 with white over 0x55 (85) gives 85 + 170 * 128 /
// 255 = 170.3, stored as 0xAA. Two kinds of nothing differ on a transparent pixel: coverage 0
// still stores the colour with alpha 0, while a colour of alpha 0 leaves the pixel as it was.
TEST(BlendMask, CoverageCases) {
    struct Case {
        const char* name;
        u32 colour;
        u8 coverage;
        u32 before, after;
    } cases[] = {
        {"full coverage white", 0xFFFFFFFF, 255, 0xFF555555, 0xFFFFFFFF},
        {"coverage 128 white over 0x55 grey", 0xFFFFFFFF, 128, 0xFF555555, 0xFFAAAAAA},
        {"coverage 0 over an opaque pixel", 0xFFFFFFFF, 0, 0xFF555555, 0xFF555555},
        {"coverage 0 over a transparent pixel: colour with alpha 0", 0xFFFFFFFF, 0, 0x00555555, 0x00FFFFFF},
        {"colour alpha 0 draws nothing", 0x00FFFFFF, 255, 0x00555555, 0x00555555},
        {"colour alpha 128, full coverage over black", 0x80FFFFFF, 255, 0xFF000000, 0xFF808080},
        {"partial coverage onto a transparent pixel", 0xFF00FF00, 100, 0x00000000, 0x6400FF00},
        {"partial over translucent: the float blend", 0xFFFFFFFF, 128, 0x80000000, 0xC0AAAAAA},
    };
    for (const Case& c : cases) {
        Canvas canvas(1, 1, c.before);
        // The single coverage byte serves as a whole 1 x 1 mask, so its address is enough.
        blend_mask(&canvas.target, &c.coverage, 1, 1, 0, 0, c.colour);
        EXPECT_EQ(canvas.at(0, 0), c.after) << c.name;
    }
}

TEST(BlendMask, ReadsTheMaskAtTheOffsetOfTheVisiblePart) {
    // A 4 x 3 mask whose coverage is 255 in exactly one cell per case; placed partly off the
    // target, only the visible cells may arrive, each at its own place.
    struct Case {
        const char* name;
        s64 x, y;
        // The cell is counted within the mask and lands at x + cell_x, y + cell_y: cell 3,2 of a
        // mask placed at -2,-1 arrives at 1,1, while cell 1,0 of one placed at -2,0 would fall on
        // column -1 and must not show.
        s64 cell_x, cell_y;  // the covered cell
        bool visible;
        s64 at_x, at_y;      // where it lands
    } cases[] = {
        {"off the left and top", -2, -1, 3, 2, true, 1, 1},
        {"off the left, hidden cell", -2, 0, 1, 0, false, 0, 0},
        {"off the right and bottom", 3, 2, 1, 0, true, 4, 2},
        {"off the right, hidden cell", 3, 0, 3, 0, false, 0, 0},
        {"entirely outside", 5, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<u8> mask(12, 0);
        // Mask rows are 4 bytes wide with no padding, so cell 3,2 is byte 2 * 4 + 3 = 11, the last
        // of the 12.
        mask[(size_t)(c.cell_y * 4 + c.cell_x)] = 255;
        Canvas canvas(5, 3, 0xFF000000);
        blend_mask(&canvas.target, mask.data(), 4, 3, c.x, c.y, 0xFFFFFFFF);
        for (s64 y = 0; y < 3; ++y)
            for (s64 x = 0; x < 5; ++x) {
                bool lit = c.visible && x == c.at_x && y == c.at_y;
                EXPECT_EQ(canvas.at(x, y), lit ? 0xFFFFFFFFu : 0xFF000000u) << c.name << " at " << x << "," << y;
            }
    }
}

// A picture's pixels blend as a colour of their own under blend_mask's rules, the pixel's alpha
// being the coverage; the text colour's alpha scales it.
TEST(BlendPixels, EachPixelIsItsOwnColourWithItsAlphaAsCoverage) {
    struct Case {
        const char* name;
        u32 pixel;  // straight 0xAARRGGBB
        u32 alpha;
        u32 before, after;
    } cases[] = {
        {"opaque: the pixel itself", 0xFF123456, 255, 0xFF555555, 0xFF123456},
        {"alpha 128 white over 0x55 grey", 0x80FFFFFF, 255, 0xFF555555, 0xFFAAAAAA},
        {"transparent: untouched", 0x00FF0000, 255, 0xFF555555, 0xFF555555},
        {"the text's alpha halves an opaque pixel", 0xFFFFFFFF, 128, 0xFF555555, 0xFFAAAAAA},
        {"text alpha 0 draws nothing", 0xFFFFFFFF, 0, 0xFF555555, 0xFF555555},
        {"onto a transparent pixel", 0x64FF0000, 255, 0x00000000, 0x64FF0000},
    };
    for (const Case& c : cases) {
        Canvas canvas(1, 1, c.before);
        u8 bgra[4] = {(u8)c.pixel, (u8)(c.pixel >> 8), (u8)(c.pixel >> 16), (u8)(c.pixel >> 24)};
        blend_pixels(&canvas.target, bgra, 1, 1, 0, 0, c.alpha);
        EXPECT_EQ(canvas.at(0, 0), c.after) << c.name;
    }
    // Placed off the top left, the visible part is read at its offset: of a 2 x 2 picture only
    // the bottom-right pixel lands, at the corner.
    const u8 picture[16] = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 5, 6, 255};
    Canvas canvas(2, 2, 0xFF000000);
    blend_pixels(&canvas.target, picture, 2, 2, -1, -1, 255);
    EXPECT_EQ(canvas.at(0, 0), 0xFF060504u);
    EXPECT_EQ(canvas.at(1, 0), 0xFF000000u);
    EXPECT_EQ(canvas.at(0, 1), 0xFF000000u);
    EXPECT_EQ(canvas.at(1, 1), 0xFF000000u);
}

// One colour per side, so that an expected row shows which side owns each corner pixel.
constexpr u32 TOP = 0xFF0000F1, BOTTOM = 0xFF0000F2, LEFT = 0xFF0000F3, RIGHT = 0xFF0000F4;
const std::vector<std::pair<u32, char>> BEVEL_KEY = {{BG, '.'}, {TOP, 'T'}, {BOTTOM, 'B'}, {LEFT, 'L'}, {RIGHT, 'R'}};

// On the corner diagonals the top side takes the top left, the right side the top right, and the
// bottom side both lower corners. The thickness is held to what fits twice into the shorter side:
// 2 on a height of 3 becomes 1, and a width of 1 leaves no room, so nothing is drawn. Clipping
// must not move the mitre: the bevel at -1,-1 is the 6 x 6 one without its first row and column.
TEST(DrawBevel, MitredCornersAndThicknessLimits) {
    struct Case {
        const char* name;
        Rect rect;
        s64 thickness;
        std::vector<std::string> expect;
    } cases[] = {
        {"thickness 2 on 4 x 3 becomes 1", {0, 0, 4, 3}, 2, {"TTTR", "L..R", "BBBB"}},
        {"thickness 2 on 6 x 6", {0, 0, 6, 6}, 2, {"TTTTTR", "LTTTRR", "LL..RR", "LL..RR", "LBBBBR", "BBBBBB"}},
        {"clipped at the left and top", {-1, -1, 6, 6}, 2, {"TTTRR.", "L..RR.", "L..RR.", "BBBBR.", "BBBBB.", "......"}},
        {"thickness 0", {0, 0, 6, 6}, 0, {"......", "......", "......", "......", "......", "......"}},
        {"one pixel wide", {2, 0, 1, 3}, 1, {"......", "......", "......", "......", "......", "......"}},
        {"outside the target", {6, 0, 4, 4}, 1, {"......", "......", "......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        // The canvas takes its size from the expected picture, so a case needs at least one row
        // and rows of equal length.
        s64 h = (s64)c.expect.size(), w = (s64)c.expect[0].size();
        Canvas canvas(w, h, BG);
        draw_bevel(&canvas.target, c.rect, c.thickness, TOP, BOTTOM, LEFT, RIGHT);
        EXPECT_EQ(canvas.picture(BEVEL_KEY), c.expect) << c.name;
    }
}

}  // namespace
