// Icon contours, the supersampling rasteriser and the mask cache. Masks come from the
// calling (main) thread's Allocator and are never released.
#include "icons.h"

#include "foundation/arena.h"

// Turns constant polygon tables into coverage masks and hands the same mask out again for a
// repeated request. icon_mask checks the id and the size, searches icon_cache, and on a miss
// allocates a block, has icon_rasterise fill it and records it. The rasteriser finds edge
// crossings per sample row with icon_crossings, or tests every sample with icon_inside when a
// shape has too many edges for the crossing buffers. Both routes apply the same edge test and
// formula, so a change to one must be made in the other.
Array icon_cache;

namespace {

// Contours of every icon, in 64ths; each list below is one icon, its contours in order.
constexpr IconPoint PLAY_POINTS[] = {{22, 8}, {22, 56}, {46, 32}};
// Three vertices give three edges: the closing one, from (46, 32) back to (22, 8), is implied and
// not listed.
constexpr s32 PLAY_LENGTHS[] = {3};
constexpr IconPoint PAUSE_POINTS[] = {{14, 8}, {14, 56}, {24, 56}, {24, 8}, {40, 8}, {40, 56}, {50, 56}, {50, 8}};
// The lengths cut the point list in order: vertices 0 to 3 form the left bar, 4 to 7 the right
// one.
constexpr s32 PAUSE_LENGTHS[] = {4, 4};
constexpr IconPoint ZOOM_OUT_POINTS[] = {{12, 28}, {52, 28}, {52, 36}, {12, 36}};
constexpr s32 ZOOM_OUT_LENGTHS[] = {4};
// The plus is one outline of twelve vertices. Two crossing bars as separate contours would cancel
// where they overlap under the even-odd rule and leave a hole in the middle.
constexpr IconPoint ZOOM_IN_POINTS[] = {{28, 12}, {28, 28}, {12, 28}, {12, 36}, {28, 36}, {28, 52},
                                        {36, 52}, {36, 36}, {52, 36}, {52, 28}, {36, 28}, {36, 12}};
constexpr s32 ZOOM_IN_LENGTHS[] = {12};
constexpr IconPoint FIT_POINTS[] = {
    {8, 8},   {8, 26},  {16, 26}, {16, 16}, {26, 16}, {26, 8},  {8, 8},    // top left corner
    {38, 8},  {38, 16}, {48, 16}, {48, 26}, {56, 26}, {56, 8},  {38, 8},   // top right
    {8, 38},  {8, 56},  {26, 56}, {26, 48}, {16, 48}, {16, 38}, {8, 38},   // bottom left
    {48, 38}, {48, 48}, {38, 48}, {38, 56}, {56, 56}, {56, 38}, {48, 38},  // bottom right
};
// Each corner repeats its first vertex at the end and the 7 counts it. The implied closing edge
// then has zero length and crosses nothing.
constexpr s32 FIT_LENGTHS[] = {7, 7, 7, 7};
constexpr IconPoint ONE_TO_ONE_POINTS[] = {
    {6, 18},  {12, 18}, {12, 46}, {6, 46},  {6, 54},  {26, 54}, {26, 46}, {20, 46}, {20, 10}, {6, 10},   // 1
    {40, 18}, {46, 18}, {46, 46}, {40, 46}, {40, 54}, {60, 54}, {60, 46}, {54, 46}, {54, 10}, {40, 10},  // 1
    {30, 22}, {30, 28}, {36, 28}, {36, 22},                                                              // dot
    {30, 36}, {30, 42}, {36, 42}, {36, 36},                                                              // dot
};
constexpr s32 ONE_TO_ONE_LENGTHS[] = {10, 10, 4, 4};
constexpr IconPoint CENTER_POINTS[] = {
    {36, 4},  {28, 4},  {28, 12}, {12, 12}, {12, 28}, {4, 28},  {4, 36},  {12, 36}, {12, 52}, {28, 52},
    {28, 60}, {36, 60}, {36, 52}, {52, 52}, {52, 36}, {60, 36}, {60, 28}, {52, 28}, {52, 12}, {36, 12},
    {20, 20}, {44, 20}, {44, 44}, {20, 44},  // the hole
};
// The second contour cuts a hole by parity alone, whatever its winding: right of (32, 32) lie the
// edges at x = 44 and x = 60, an even number, so the centre is outside.
constexpr s32 CENTER_LENGTHS[] = {20, 4};
constexpr IconPoint PREVIOUS_POINTS[] = {{52, 56}, {52, 8}, {28, 32}, {22, 56}, {22, 8}, {12, 8}, {12, 56}};
constexpr s32 PREVIOUS_LENGTHS[] = {3, 4};
constexpr IconPoint NEXT_POINTS[] = {{12, 8}, {12, 56}, {36, 32}, {42, 8}, {42, 56}, {52, 56}, {52, 8}};
constexpr s32 NEXT_LENGTHS[] = {3, 4};
constexpr IconPoint SLOWER_POINTS[] = {{56, 8}, {56, 56}, {32, 32}, {28, 8}, {28, 56}, {4, 32}};
constexpr s32 SLOWER_LENGTHS[] = {3, 3};
constexpr IconPoint FASTER_POINTS[] = {{8, 8}, {8, 56}, {32, 32}, {36, 8}, {36, 56}, {60, 32}};
constexpr s32 FASTER_LENGTHS[] = {3, 3};
constexpr IconPoint CHECKER_POINTS[] = {
    {32, 6},  {20, 14}, {16, 10}, {16, 22}, {28, 22}, {24, 18}, {32, 12}, {40, 18}, {36, 22}, {48, 22}, {48, 10}, {44, 14},
    {2, 24},  {2, 38},  {16, 38}, {16, 24},
    {16, 38}, {16, 52}, {30, 52}, {30, 38},
    {48, 24}, {48, 38}, {62, 38}, {62, 24},
    {48, 38}, {34, 38}, {34, 52}, {48, 52},
};
constexpr s32 CHECKER_LENGTHS[] = {12, 4, 4, 4, 4};
constexpr IconPoint SHOW_IN_FOLDER_POINTS[] = {
    {38, 4}, {46, 12}, {33, 25}, {39, 31}, {52, 18}, {60, 26}, {60, 4},                        // arrow
    {8, 8},  {8, 56},  {56, 56}, {56, 28}, {48, 32}, {48, 48}, {16, 48}, {16, 16}, {32, 16}, {36, 8},  // folder
};
constexpr s32 SHOW_IN_FOLDER_LENGTHS[] = {7, 10};

// The contour count comes from the lengths array, so it follows when a contour is added; the
// points carry no count of their own.
#define ICON(id, name) IconShape{id, (s32)ARRAY_COUNT(name##_LENGTHS), name##_LENGTHS, name##_POINTS}
constexpr IconShape SHAPES[] = {
    ICON(ICON_PLAY, PLAY),          ICON(ICON_PAUSE, PAUSE),       ICON(ICON_ZOOM_OUT, ZOOM_OUT),
    ICON(ICON_ZOOM_IN, ZOOM_IN),    ICON(ICON_FIT, FIT),           ICON(ICON_ONE_TO_ONE, ONE_TO_ONE),
    ICON(ICON_CENTER, CENTER),      ICON(ICON_PREVIOUS, PREVIOUS), ICON(ICON_NEXT, NEXT),
    ICON(ICON_SLOWER, SLOWER),      ICON(ICON_FASTER, FASTER),     ICON(ICON_CHECKER, CHECKER),
    ICON(ICON_SHOW_IN_FOLDER, SHOW_IN_FOLDER),
};
#undef ICON

// Evaluated by the compiler, and compares one grand total over all icons. A new icon needs its
// points array in the second sum as well as its entry in SHAPES, or the build stops.
constexpr bool lengths_match_points() {
    s64 total[2] = {};
    for (const IconShape& shape : SHAPES) {
        for (s32 c = 0; c < shape.contour_count; ++c) total[0] += shape.contour_lengths[c];
    }
    total[1] = ARRAY_COUNT(PLAY_POINTS) + ARRAY_COUNT(PAUSE_POINTS) + ARRAY_COUNT(ZOOM_OUT_POINTS) +
               ARRAY_COUNT(ZOOM_IN_POINTS) + ARRAY_COUNT(FIT_POINTS) + ARRAY_COUNT(ONE_TO_ONE_POINTS) +
               ARRAY_COUNT(CENTER_POINTS) + ARRAY_COUNT(PREVIOUS_POINTS) + ARRAY_COUNT(NEXT_POINTS) +
               ARRAY_COUNT(SLOWER_POINTS) + ARRAY_COUNT(FASTER_POINTS) + ARRAY_COUNT(CHECKER_POINTS) +
               ARRAY_COUNT(SHOW_IN_FOLDER_POINTS);
    return total[0] == total[1];
}
static_assert(lengths_match_points(), "every icon's contour lengths add up to its points");

// A power of two, so vertex coordinates convert to f32 without rounding.
constexpr f32 UNIT = 1.0f / 64.0f;

}  // namespace

const IconShape* icon_shape(IconId id) {
    // Searched by id because the ids have gaps and cannot serve as indices. The pointer returned
    // leads into the constant table and stays valid.
    for (const IconShape& shape : SHAPES)
        if (shape.id == id) return &shape;
    return nullptr;
}

bool icon_inside(const IconShape* shape, f32 x, f32 y) {
    // Parity runs on across all contours and is not reset between them, which is what makes holes
    // work.
    bool inside = false;
    const IconPoint* contour = shape->points;
    for (s32 c = 0; c < shape->contour_count; ++c) {
        s32 n = shape->contour_lengths[c];
        // Each edge runs from the previous vertex P to the current one Q; the first P is the last vertex.
        f32 px = (f32)contour[n - 1].x * UNIT, py = (f32)contour[n - 1].y * UNIT;
        for (s32 i = 0; i < n; ++i) {
            f32 qx = (f32)contour[i].x * UNIT, qy = (f32)contour[i].y * UNIT;
            // Half-open in y: a vertex exactly on the line counts as not below it, so an edge
            // chain passing through it is counted once. Horizontal edges never pass, which also
            // keeps py - qy from being zero in the division.
            if ((py > y) != (qy > y)) {
                f32 edge_x = qx + (px - qx) * (y - qy) / (py - qy);
                // For PLAY at y = 0.5 the crossings are 0.34375 and 0.71875: x = 0.5 has one to
                // its right and is inside, x = 0.25 has two and is outside. A point on the left
                // edge counts as inside, one on the right edge as outside.
                if (edge_x > x) inside = !inside;
            }
            px = qx;
            py = qy;
        }
        contour += n;
    }
    return inside;
}

namespace {

// An edge adds at most one crossing, so a shape of up to 64 edges fits. The largest icons here
// have 28.
constexpr s32 MAX_CROSSINGS = 64;

// The x of every edge of the shape that the horizontal line at y crosses, computed exactly as
// icon_inside computes it; a point (x, y) is inside when an odd number of them lie right of x.
s32 icon_crossings(const IconShape* shape, f32 y, f32 out[MAX_CROSSINGS]) {
    s32 count = 0;
    const IconPoint* contour = shape->points;
    for (s32 c = 0; c < shape->contour_count; ++c) {
        s32 n = shape->contour_lengths[c];
        f32 px = (f32)contour[n - 1].x * UNIT, py = (f32)contour[n - 1].y * UNIT;
        for (s32 i = 0; i < n; ++i) {
            f32 qx = (f32)contour[i].x * UNIT, qy = (f32)contour[i].y * UNIT;
            // Written without a bounds check; the caller must first make sure that the shape has
            // no more than MAX_CROSSINGS edges. The crossings come out in edge order, unsorted.
            if ((py > y) != (qy > y)) out[count++] = qx + (px - qx) * (y - qy) / (py - qy);
            px = qx;
            py = qy;
        }
        contour += n;
    }
    return count;
}

}  // namespace

// Each of the nine sample rows of a mask row meets the edges at the same places for every
// sample on it, so they are found once per sample row; the inside test of a sample is then a
// count of the crossings right of it, the same decision icon_inside makes.
void icon_rasterise(const IconShape* shape, s64 mask_w, s64 mask_h, u8* mask) {
    // The two steps are independent, so a mask that is not square stretches the icon to fill it.
    f32 step_x = 1.0f / (f32)mask_w, step_y = 1.0f / (f32)mask_h;
    f32 offsets[9];
    // Centres of nine equal parts of a pixel: 1/18, 3/18, up to 17/18.
    for (s32 k = 0; k < 9; ++k) offsets[k] = (f32)(2 * k + 1) / 18.0f;
    s64 edges = 0;
    for (s32 c = 0; c < shape->contour_count; ++c) edges += shape->contour_lengths[c];
    f32 crossings[9][MAX_CROSSINGS];
    s32 crossing_count[9];
    for (s64 row = 0; row < mask_h; ++row) {
        if (edges <= MAX_CROSSINGS)
            for (s32 k = 0; k < 9; ++k)
                crossing_count[k] = icon_crossings(shape, ((f32)row + offsets[k]) * step_y, crossings[k]);
        for (s64 col = 0; col < mask_w; ++col) {
            s32 count = 0;
            for (s32 k = 0; k < 9; ++k) {
                f32 y = ((f32)row + offsets[k]) * step_y;
                for (f32 ox : offsets) {
                    f32 x = ((f32)col + ox) * step_x;
                    if (edges > MAX_CROSSINGS) {
                        count += icon_inside(shape, x, y);
                        continue;
                    }
                    bool inside = false;
                    // Each crossing right of x flips the result, so their order does not matter.
                    for (s32 e = 0; e < crossing_count[k]; ++e) inside ^= crossings[k][e] > x;
                    count += inside;
                }
            }
            // Scales 0 to 81 hits to 0 to 255, as 255 / 81 is about 3.148148: 1 hit gives 3, 40
            // give 126, 81 give 255.
            mask[row * mask_w + col] = count == 0 ? 0 : (u8)(s32)((f32)count * 3.148148f + 0.5f);
        }
    }
}

const u8* icon_mask(IconId id, s64 width, s64 height) {
    const IconShape* shape = icon_shape(id);
    if (!shape || width <= 0 || height <= 0) return nullptr;
    // Null data marks a cache not yet made; after a failed creation the next call tries again.
    if (!icon_cache.data) {
        icon_cache = array_create(sizeof(IconMask), 128);
        if (!icon_cache.data) return nullptr;
    }
    for (s64 i = 0; i < icon_cache.len; ++i) {
        IconMask* entry = array_at<IconMask>(icon_cache, i);
        // Width and height are both part of the key, so each size of an icon has its own mask.
        // Callers share the block and must not free it.
        if (entry->id == id && entry->width == width && entry->height == height) return entry->mask;
    }
    Allocator* a = thread_allocator();
    u8* mask = (u8*)a->alloc(a->user, (u64)(width * height));
    if (!mask) return nullptr;
    // Filled before it is recorded, so a cache entry always refers to a finished mask.
    icon_rasterise(shape, width, height, mask);
    IconMask entry = {id, width, height, mask};
    array_push(&icon_cache, sizeof(IconMask), &entry);
    return mask;
}
