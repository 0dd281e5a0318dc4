// orientation.h: the turns and mirrors as a group of eight, kept as turns then mirror. A turn
// after a mirror is the opposite turn before it, which is how the ops combine.
#include "viewer/orientation.h"

u8 orientation_after(u8 orientation, OrientOp op) {
    u8 turns = orientation & ORIENT_TURNS, mirrored = orientation & ORIENT_MIRRORED;
    switch (op) {
    // Turning what is shown: a mirrored picture turns the other way underneath.
    case ORIENT_TURN_RIGHT: turns = (u8)((turns + (mirrored ? 3 : 1)) & 3); break;
    case ORIENT_TURN_LEFT: turns = (u8)((turns + (mirrored ? 1 : 3)) & 3); break;
    case ORIENT_MIRROR_ACROSS: mirrored ^= ORIENT_MIRRORED; break;
    // Top to bottom is left to right after half a turn.
    case ORIENT_MIRROR_DOWN:
        mirrored ^= ORIENT_MIRRORED;
        turns = (u8)((turns + 2) & 3);
        break;
    }
    return (u8)(turns | mirrored);
}

void center_after(OrientOp op, s64 width, s64 height, f32* x, f32* y) {
    // Pixel k covers (k - 1, k], so the coordinate c of one side is (size - 2) - c of the other.
    f32 cx = *x, cy = *y;
    switch (op) {
    case ORIENT_TURN_RIGHT: *x = (f32)(height - 2) - cy; *y = cx; break;
    case ORIENT_TURN_LEFT: *x = cy; *y = (f32)(width - 2) - cx; break;
    case ORIENT_MIRROR_ACROSS: *x = (f32)(width - 2) - cx; break;
    case ORIENT_MIRROR_DOWN: *y = (f32)(height - 2) - cy; break;
    }
}

const char* orientation_text(u8 orientation) {
    static const char* const texts[8] = {"",    "90°",          "180°",          "270°",
                                         "mirrored", "90° mirrored", "180° mirrored", "270° mirrored"};
    return texts[orientation & 7];
}

void orientation_apply_pixels(u8 orientation, const u32* source, s64 sw, s64 sh, u32* out) {
    s64 dw, dh;
    oriented_size(orientation, sw, sh, &dw, &dh);
    for (s64 dy = 0; dy < dh; ++dy) {
        u32* row = out + dy * dw;
        for (s64 dx = 0; dx < dw; ++dx) {
            s64 sx, sy;
            display_to_source(orientation, sw, sh, dx, dy, &sx, &sy);
            row[dx] = source[sy * sw + sx];
        }
    }
}
