// The button icons: closed polygons in a unit square, rasterised white-on-nothing into
// coverage masks with 9 x 9 samples per pixel (even-odd over all contours of an icon), and a
// cache that keeps every mask made for the life of the process. Main thread only.
#pragma once
#include "foundation/array.h"

typedef u8 IconId;
enum : IconId {
    ICON_PLAY = 1,
    ICON_PAUSE = 2,
    ICON_ZOOM_OUT = 3,
    ICON_ZOOM_IN = 4,
    ICON_FIT = 5,
    ICON_ONE_TO_ONE = 6,
    ICON_CENTER = 7,
    ICON_PREVIOUS = 10,
    ICON_NEXT = 11,
    ICON_SLOWER = 12,
    ICON_FASTER = 13,
    ICON_CHECKER = 15,
    ICON_SHOW_IN_FOLDER = 16,
};

// A vertex in 64ths of the icon's width (x) and height (y), y downward.
struct IconPoint {
    u8 x, y;
};
struct IconShape {
    IconId id;
    s32 contour_count;
    const s32* contour_lengths;  // vertices per contour
    const IconPoint* points;     // all contours one after another
};
// The shape of an icon; null for an id that names none.
const IconShape* icon_shape(IconId id);
// Whether the point (x, y) of the unit square lies inside the shape (even-odd rule).
bool icon_inside(const IconShape* shape, f32 x, f32 y);
// Fills mask_w x mask_h coverage bytes, rows of mask_w bytes.
void icon_rasterise(const IconShape* shape, s64 mask_w, s64 mask_h, u8* mask);

struct IconMask {
    IconId id;
    s64 width, height;
    u8* mask;
};
// IconMask records, one per icon and size made so far; room for 128 at first use.
extern Array icon_cache;
// The cached mask of an icon at a size, made on first use; null for an unknown id, a size
// without pixels, or when memory for it cannot be had.
const u8* icon_mask(IconId id, s64 width, s64 height);
