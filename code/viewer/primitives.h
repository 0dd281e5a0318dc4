// Software drawing on a 32-bit target: opaque and translucent rectangle fills, a mitred
// four-colour bevel, a coverage mask blended in a colour, and a small picture of its own
// colours blended over. Every operation clips to the
// target and never writes outside it; none allocates.
#pragma once
#include "foundation/base.h"
#include "rect.h"

// What the primitives draw on: pixels are the words 0xAARRGGBB (memory order B, G, R, A), rows
// of width pixels without gaps, top row first. Laid out like the first three fields of the
// window's backbuffer and of a Bitmap.
struct DrawTarget {
    s64 width, height;
    u32* pixels;
};

// Every pixel of rect inside the target := colour, all four bytes.
void fill_rect(DrawTarget* target, Rect rect, u32 colour);
// The colour over every pixel of rect inside the target, with the colour's own alpha.
void fill_rect_blend(DrawTarget* target, Rect rect, u32 colour);
// A frame of the given thickness inside rect's edges, each edge in its own colour, the corners
// split along the diagonals.
void draw_bevel(DrawTarget* target, Rect rect, s64 thickness, u32 top, u32 bottom, u32 left, u32 right);
// The colour over the target through a mask of mask_w x mask_h coverage bytes (rows of mask_w
// bytes, 255 = fully covered) whose top-left corner lies at (x, y).
void blend_mask(DrawTarget* target, const u8* mask, s64 mask_w, s64 mask_h, s64 x, s64 y, u32 colour);
// A picture of w x h pixels of straight-alpha B, G, R, A bytes (rows of w pixels) over the
// target with its top-left corner at (x, y), each pixel as blend_mask blends a colour of its
// own whose coverage is the pixel's alpha, scaled by alpha (255: the picture as it is).
void blend_pixels(DrawTarget* target, const u8* bgra, s64 w, s64 h, s64 x, s64 y, u32 alpha);
