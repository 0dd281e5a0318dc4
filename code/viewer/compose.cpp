// compose_image and draw_empty_view. One pass over the content area without allocation: the
// source row once per row, the source column per pixel; opaque pixels are copied, the float
// blend runs only below alpha 255. Never writes outside the target or outside content.
#include "viewer/compose.h"
#include <math.h>
#include "catalogue/loader.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

const Frame* view_shown_frame(const FileEntry* file) {
    if (!file) return nullptr;
    if (file->frame_count < 2) return &file->frame;
    s64 k = view_state.current_frame;
    if (!file->frames || k < 0 || k >= file->frame_count) return nullptr;
    return &file->frames[k];
}

ComposeMapping compose_mapping(const FileEntry* file, Rect content) {
    ComposeMapping m;
    m.zoom = (f32)entry_zoom(file);
    m.inv = 1.0f / m.zoom;
    m.ex = file->view_center[0] * m.zoom - (f32)((f64)content.w * 0.5);
    m.ey = file->view_center[1] * m.zoom - (f32)((f64)content.h * 0.5);
    return m;
}

s64 compose_trunc(f32 t) {
    if (!(t > -9.0e18f && t < 9.0e18f)) return t > 0 ? INT64_MAX / 2 : -(INT64_MAX / 2);
    return (s64)t;
}

s64 compose_ceil(f32 t) {
    s64 k = compose_trunc(t);
    return t > (f32)k ? k + 1 : k;
}

namespace {

// Source pixel s over the checker colour of content pixel (i, j).
inline u32 over_checker(u32 s, s64 i, s64 j) {
    u32 d = ((i >> CHECKER_SHIFT) ^ (j >> CHECKER_SHIFT)) & 1 ? view_state.checker_b : view_state.checker_a;
    u32 a = s >> 24;
    if (a == 0) return d;
    f32 w = (f32)(a * (1.0 / 255));
    f32 rest = 1.0f - w;
    u32 out = d & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        f32 v = (f32)((s >> shift) & 0xFF) * w + (f32)((d >> shift) & 0xFF) * rest;
        out |= (v > 255.0f ? 255u : (u32)v) << shift;
    }
    return out;
}

inline u32 shade(u32 s, s64 i, s64 j) { return (s >> 24) == 255 ? s : over_checker(s, i, j); }

}  // namespace

void compose_image(DrawTarget* target, const FileEntry* file) {
    if (!target || !target->pixels || !file) return;
    const Rect c = view_state.content;
    if (c.w <= 0 || c.h <= 0) return;
    // The content pixels inside the target: i in [i0, i1), j in [j0, j1), relative to content.
    s64 i0 = c.x < 0 ? -c.x : 0, j0 = c.y < 0 ? -c.y : 0;
    s64 i1 = c.x + c.w > target->width ? target->width - c.x : c.w;
    s64 j1 = c.y + c.h > target->height ? target->height - c.y : c.h;
    if (i0 >= i1 || j0 >= j1) return;

    const Frame* frame = view_shown_frame(file);
    ComposeMapping m = compose_mapping(file, c);
    const Bitmap* source = nullptr;
    bool scaled = false;
    if (frame && m.zoom > 0) {
        f64 scaled_for = frame_scaled_for(frame);  // before the scaled pixels are read
        scaled = m.zoom != 1.0f && fabs(scaled_for - (f64)m.zoom) < 0.00001;
        source = scaled ? &frame->scaled : &frame->full;
    }
    bool empty = !source || !source->pixels || source->width <= 0 || source->height <= 0;
    const u32* pixels = empty ? nullptr : (const u32*)source->pixels;
    s64 sw = empty ? 0 : source->width, sh = empty ? 0 : source->height;
    // The scaled picture starts at the content's offsets cut toward zero.
    s64 ox = scaled ? compose_trunc(m.ex) : 0, oy = scaled ? compose_trunc(m.ey) : 0;

    for (s64 j = j0; j < j1; ++j) {
        u32* row = target->pixels + (c.y + j) * target->width + c.x;
        s64 sy = empty ? -1 : scaled ? oy + j : compose_ceil(((f32)j + m.ey) * m.inv);
        if (sy < 0 || sy >= sh) {
            for (s64 i = i0; i < i1; ++i) row[i] = OUTSIDE_COLOR;
            continue;
        }
        const u32* src = pixels + sy * sw;
        for (s64 i = i0; i < i1; ++i) {
            s64 sx = scaled ? ox + i : compose_ceil(((f32)i + m.ex) * m.inv);
            row[i] = sx < 0 || sx >= sw ? OUTSIDE_COLOR : shade(src[sx], i, j);
        }
    }
}

void draw_empty_view(DrawTarget* target, s64 dpi_percent) {
    if (!target || !target->pixels) return;
    fill_rect(target, Rect{0, 0, target->width, target->height}, BACKGROUND_COLOR);
    s64 a = dpi_percent;
    s64 size = ((s64)((f64)BASE_FONT_PX * 1.5) * a + 50) / 100;
    Str hint = STR("Drag and drop image here.");
    s64 tw = draw_text(nullptr, 0, 0, size, size, 0xFFFFFFFF, hint).width;
    s64 x = target->width / 2 - tw / 2;
    s64 y = target->height / 2 + ((s64)((f64)size * 0.3) * a + 50) / 100;
    draw_text(target, x, y, size, size, 0xFFFFFFFF, hint);
}
