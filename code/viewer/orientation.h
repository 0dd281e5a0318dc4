// How the view turns and mirrors the picture on show: a file's orientation (a FileEntry field)
// is a quarter-turn count and a left-right mirror applied after it, and everything the view
// does is in display coordinates, the picture as it stands turned. This maps display pixels to
// the picture's own and back, and applies the user's turns. No drawing, no state of its own.
#pragma once
#include "catalogue/file_entry.h"

// FileEntry.orientation: bits 0-1 the clockwise quarter turns, bit 2 the mirror that follows.
enum : u8 { ORIENT_TURNS = 3, ORIENT_MIRRORED = 4 };

// What the user does to the orientation.
enum OrientOp : u8 { ORIENT_TURN_RIGHT, ORIENT_TURN_LEFT, ORIENT_MIRROR_ACROSS, ORIENT_MIRROR_DOWN };
// The orientation after op: a clockwise or counter-clockwise turn of what is shown, or a mirror
// of it left to right (across) or top to bottom (down).
u8 orientation_after(u8 orientation, OrientOp op);

// Whether the orientation swaps width and height (an odd number of quarter turns).
constexpr bool orientation_swaps(u8 orientation) { return (orientation & 1) != 0; }

// The size of the picture as it stands: width x height of a picture of width x height turned.
inline void oriented_size(u8 orientation, s64 width, s64 height, s64* out_width, s64* out_height) {
    bool swaps = orientation_swaps(orientation);
    *out_width = swaps ? height : width;
    *out_height = swaps ? width : height;
}
// The display size of the file on show.
inline void display_size(const FileEntry* file, s64* width, s64* height) {
    oriented_size(file->orientation, file->width, file->height, width, height);
}

// The pixel (sx, sy) of a source of sw x sh that shows at display pixel (dx, dy) of the
// source as it stands oriented; display pixels outside the oriented size map outside too.
inline void display_to_source(u8 orientation, s64 sw, s64 sh, s64 dx, s64 dy, s64* sx, s64* sy) {
    s64 dw = orientation_swaps(orientation) ? sh : sw;
    if (orientation & ORIENT_MIRRORED) dx = dw - 1 - dx;
    switch (orientation & ORIENT_TURNS) {
    case 0: *sx = dx; *sy = dy; break;
    case 1: *sx = dy; *sy = sh - 1 - dx; break;
    case 2: *sx = sw - 1 - dx; *sy = sh - 1 - dy; break;
    default: *sx = sw - 1 - dy; *sy = dx; break;
    }
}

// The picture of sw x sh pixels at source as it stands oriented, into out (room for sw x sh
// pixels; the oriented size is oriented_size's): what the view shows at 1:1.
void orientation_apply_pixels(u8 orientation, const u32* source, s64 sw, s64 sh, u32* out);

// A view centre (a point in display coordinates of a file of display size width x height, the
// pixel k covering (k - 1, k]) as it stands after op.
void center_after(OrientOp op, s64 width, s64 height, f32* x, f32* y);

// "90°" and the like for the turns, " mirrored" after it when mirrored; empty for neither.
const char* orientation_text(u8 orientation);
