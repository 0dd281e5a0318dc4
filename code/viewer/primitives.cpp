// The drawing primitives. Clipping shrinks every rectangle to the target first, so the
// inner loops index rows and columns that are known to exist. No allocation, no state.
#include "primitives.h"

#include <emmintrin.h>

namespace {

constexpr f32 INV_255 = 0.003921569f;

// Shrinks rect to the target; false when nothing of it is left.
bool clip_to_target(const DrawTarget* target, Rect* rect) {
    if (!target || !target->pixels) return false;
    if (rect->x < 0) {
        rect->w += rect->x;
        rect->x = 0;
    }
    if (rect->x + rect->w > target->width) rect->w = target->width - rect->x;
    if (rect->y < 0) {
        rect->h += rect->y;
        rect->y = 0;
    }
    if (rect->y + rect->h > target->height) rect->h = target->height - rect->y;
    return rect->w > 0 && rect->h > 0;
}

// Four repeated pixels per 128-bit store, the last up to three one by one.
void fill_row(u32* row, s64 count, u32 colour) {
    __m128i four = _mm_set1_epi32((int)colour);
    s64 i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_si128((__m128i*)(row + i), four);
    for (; i < count; ++i) row[i] = colour;
}

// The colour's blue, green and red over d with alpha a, 0 < a < 255.
u32 blend_pixel(u32 d, u32 colour, u32 a) {
    u32 da = d >> 24;
    if (da == 0) return (colour & 0x00FFFFFFu) | (a << 24);
    if (da == 255) {
        u32 out = 0xFF000000u;
        for (u32 shift = 0; shift < 24; shift += 8) {
            u32 s = (colour >> shift) & 0xFF, c = (d >> shift) & 0xFF;
            out |= ((s * a + c * (255 - a) + 255) >> 8) << shift;
        }
        return out;
    }
    // Both translucent: straight-alpha "over" in 32-bit floats.
    f32 A = (f32)a * INV_255;
    f32 R = (1.0f - A) * INV_255 * (f32)da + A;
    f32 B = A / R;
    u32 out = (u32)(s32)(R * 255.0f + 0.5f) << 24;
    for (u32 shift = 0; shift < 24; shift += 8) {
        f32 s = (f32)((colour >> shift) & 0xFF), c = (f32)((d >> shift) & 0xFF);
        out |= (u32)(s32)(s * B + 0.5f + c * (1.0f - B)) << shift;
    }
    return out;
}

// Columns x0 ... x1 (inclusive) of row y, where they lie inside the target.
void span(DrawTarget* target, s64 y, s64 x0, s64 x1, u32 colour) {
    if (y < 0 || y >= target->height) return;
    if (x0 < 0) x0 = 0;
    if (x1 > target->width - 1) x1 = target->width - 1;
    if (x1 < x0) return;
    fill_row(target->pixels + y * target->width + x0, x1 - x0 + 1, colour);
}

}  // namespace

void fill_rect(DrawTarget* target, Rect rect, u32 colour) {
    if (!clip_to_target(target, &rect)) return;
    u32* row = target->pixels + rect.y * target->width + rect.x;
    for (s64 j = 0; j < rect.h; ++j, row += target->width) fill_row(row, rect.w, colour);
}

void fill_rect_blend(DrawTarget* target, Rect rect, u32 colour) {
    u32 a = colour >> 24;
    if (a == 0) return;
    if (a == 255) return fill_rect(target, rect, colour);
    if (!clip_to_target(target, &rect)) return;
    u32* row = target->pixels + rect.y * target->width + rect.x;
    for (s64 j = 0; j < rect.h; ++j, row += target->width)
        for (s64 i = 0; i < rect.w; ++i) row[i] = blend_pixel(row[i], colour, a);
}

void draw_bevel(DrawTarget* target, Rect rect, s64 thickness, u32 top, u32 bottom, u32 left, u32 right) {
    if (thickness <= 0) return;
    Rect visible = rect;
    if (!clip_to_target(target, &visible)) return;
    s64 x = rect.x, y = rect.y, w = rect.w, h = rect.h, t = thickness;
    if (w < 2 * t) t = w / 2;
    if (h < 2 * t) t = h / 2;
    if (h <= 0 || t <= 0) return;  // with no thickness left no column range is non-empty
    for (s64 j = 0; j < h; ++j) {
        s64 r = h - 1 - j;
        if (j < t) {
            span(target, y + j, x, x + j - 1, left);
            span(target, y + j, x + j, x + w - 2 - j, top);
            span(target, y + j, x + w - 1 - j, x + w - 1, right);
        } else if (j < h - t) {
            span(target, y + j, x, x + t - 1, left);
            span(target, y + j, x + w - t, x + w - 1, right);
        } else {
            span(target, y + j, x, x + r - 1, left);
            span(target, y + j, x + r, x + w - 1 - r, bottom);
            span(target, y + j, x + w - r, x + w - 1, right);
        }
    }
}

void blend_mask(DrawTarget* target, const u8* mask, s64 mask_w, s64 mask_h, s64 x, s64 y, u32 colour) {
    u32 ca = colour >> 24;
    if (ca == 0 || !mask) return;
    Rect area = {x, y, mask_w, mask_h};
    if (!clip_to_target(target, &area)) return;
    // The part of the mask that lies inside the target starts this far into it.
    s64 mask_x = area.x - x, mask_y = area.y - y;
    u32 opaque = (colour & 0x00FFFFFFu) | 0xFF000000u;
    for (s64 j = 0; j < area.h; ++j) {
        const u8* m = mask + (mask_y + j) * mask_w + mask_x;
        u32* row = target->pixels + (area.y + j) * target->width + area.x;
        for (s64 i = 0; i < area.w; ++i) {
            u32 t = (u32)(s32)((f32)ca * INV_255 * (f32)m[i]);
            if (t == 0 && (row[i] >> 24) != 0) continue;
            if (t == 255) row[i] = opaque;
            else row[i] = blend_pixel(row[i], colour, t);
        }
    }
}

void blend_pixels(DrawTarget* target, const u8* bgra, s64 w, s64 h, s64 x, s64 y, u32 alpha) {
    if (alpha == 0 || !bgra) return;
    Rect area = {x, y, w, h};
    if (!clip_to_target(target, &area)) return;
    s64 from_x = area.x - x, from_y = area.y - y;
    for (s64 j = 0; j < area.h; ++j) {
        const u8* p = bgra + ((from_y + j) * w + from_x) * 4;
        u32* row = target->pixels + (area.y + j) * target->width + area.x;
        for (s64 i = 0; i < area.w; ++i, p += 4) {
            u32 colour = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | 0xFF000000u;
            u32 t = (u32)(s32)((f32)alpha * INV_255 * (f32)p[3]);
            if (t == 0 && (row[i] >> 24) != 0) continue;
            if (t == 255) row[i] = colour;
            else row[i] = blend_pixel(row[i], colour, t);
        }
    }
}
