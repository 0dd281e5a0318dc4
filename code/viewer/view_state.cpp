// The view state and the per-file view operations: layout, zoom steps, zoom at the pointer,
// fit, centring, pan limits and the pan drag. Runs on the main thread; its only shared write is
// to redraw_flags, always atomic. Reads view_input, never draws.
#include "viewer/view_state.h"
#include <math.h>
#include "catalogue/loader.h"
#include "viewer/orientation.h"

std::atomic<u8> redraw_flags{REDRAW_ALL};
ViewState view_state = VIEW_STATE_INITIAL;
ViewInput view_input = VIEW_INPUT_NONE;

f64 zoom_step_above(f64 zoom) {
    for (f64 step : zoom_steps)
        if (step > zoom) return step;
    return 0;
}

f64 zoom_step_below(f64 zoom) {
    for (s64 i = ARRAY_COUNT(zoom_steps) - 1; i >= 0; --i)
        if (zoom_steps[i] < zoom) return zoom_steps[i];
    return 0;
}

u8 view_overlay_bars(const FileEntry* file) {
    if (!view_input.fullscreen) return 0;
    bool animated = file && file->frame_count > 1;
    return view_input.overlay_bars & (animated ? OVERLAY_INFO_BAR | OVERLAY_FRAME_BAR : OVERLAY_INFO_BAR);
}

void layout_view(const FileEntry* file) {
    s64 w = view_input.client_w, h = view_input.client_h, a = view_input.dpi_percent;
    s64 ih = info_bar_height(a);
    bool animated = file && file->frame_count > 1;
    if (view_input.fullscreen) {
        u8 bars = view_overlay_bars(file);
        s64 fh = (bars & OVERLAY_FRAME_BAR) ? frame_bar_height(a) : 0;
        view_state.content = Rect{0, 0, w, h};
        view_state.info_bar = Rect{0, 0, w, (bars & OVERLAY_INFO_BAR) ? ih : 0};
        view_state.frame_bar = Rect{0, h - fh, fh ? w : 0, fh};
        view_state.overlay_bars = bars;
        redraw_flags |= REDRAW_ALL;
        return;
    }
    view_state.overlay_bars = 0;
    view_state.info_bar = Rect{0, 0, w, ih};
    if (animated) {
        s64 fh = frame_bar_height(a);
        view_state.frame_bar = Rect{0, ih, w, fh};
        view_state.content = Rect{0, ih + fh, w, h - ih - fh};
    } else {
        view_state.frame_bar = Rect{0, ih, 0, 0};
        view_state.content = Rect{0, ih, w, h - ih};
    }
    redraw_flags |= REDRAW_ALL;
}

bool view_has_picture(const FileEntry* file) {
    if (!file || file->width <= 0 || file->height <= 0) return false;
    return file->state == FILE_LOADED || file->state == FILE_UNLOADED || file->state == FILE_REDUCED;
}

void clamp_center(FileEntry* file, f32 x, f32 y) {
    s64 w, h;
    display_size(file, &w, &h);
    f32 hi_x = (f32)(w - 1), hi_y = (f32)(h - 1);
    if (!(x >= -1.0f)) x = -1.0f;
    if (!(y >= -1.0f)) y = -1.0f;
    file->view_center[0] = x < hi_x ? x : hi_x;
    file->view_center[1] = y < hi_y ? y : hi_y;
}

// The pointer in client coordinates, or false when there is no pointer position to anchor at.
static bool pointer_in_client(s64* x, s64* y) {
    if (!view_input.pointer_known) return false;
    *x = view_input.pointer_x;
    *y = view_input.pointer_y;
    return true;
}

// set_zoom without ending the fitted view.
static void apply_zoom(FileEntry* file, f64 zoom, bool anchored) {
    if (!file || !(zoom > 0) || !isfinite(zoom)) return;
    f64 old_zoom = file->zoom;
    s64 px, py;
    bool anchor = anchored && old_zoom > 0 && pointer_in_client(&px, &py);
    entry_set_zoom(file, zoom);  // the loader reads it concurrently
    if (anchor) {
        const Rect& c = view_state.content;
        // The pointer's offset from the centre of content, cut toward zero to whole pixels.
        f64 dx = trunc((f64)(px - c.x) - (f64)c.w * 0.5);
        f64 dy = trunc((f64)(py - c.y) - (f64)c.h * 0.5);
        f32 cx = (f32)(file->view_center[0] + dx / old_zoom);
        f32 cy = (f32)(file->view_center[1] + dy / old_zoom);
        cx = (f32)(cx - dx / zoom);
        cy = (f32)(cy - dy / zoom);
        clamp_center(file, cx, cy);
    }
    wake_loader();  // the scaled picture for the new zoom
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
}

void set_zoom(FileEntry* file, f64 zoom, bool anchored) {
    if (!file || !(zoom > 0) || !isfinite(zoom)) return;
    view_state.fitted = false;
    apply_zoom(file, zoom, anchored);
}

void zoom_in_step(FileEntry* file, bool anchored) {
    if (!file) return;
    f64 step = zoom_step_above(file->zoom);
    if (step > 0) set_zoom(file, step, anchored);
}

void zoom_out_step(FileEntry* file, bool anchored) {
    if (!file) return;
    f64 step = zoom_step_below(file->zoom);
    if (step > 0) set_zoom(file, step, anchored);
}

void zoom_to_fit(FileEntry* file) {
    if (!file) return;
    const Rect& content = view_state.content;
    f64 zoom = 1.0;
    // An empty content area fits nothing at any zoom; shrinking would only leave the picture
    // tiny once the window is large again.
    s64 w, h;
    display_size(file, &w, &h);
    if (content.w > 0 && content.h > 0 && w > 0 && h > 0) {
        f64 across = (f64)content.w / (f64)w, down = (f64)content.h / (f64)h;
        zoom = across < down ? across : down;
        if (zoom > 1.0) zoom = 1.0;
        if (zoom < zoom_steps[0]) zoom = zoom_steps[0];
    }
    // Only the zoom changes when the fit is the same: a refit on every resize does not disturb
    // the scaled picture the loader made for it.
    if (zoom != file->zoom) apply_zoom(file, zoom, false);
    clamp_center(file, (f32)(w / 2), (f32)(h / 2));
    view_state.fitted = true;
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
}

void refit_if_fitted(FileEntry* file) {
    if (view_state.fitted) zoom_to_fit(file);
}

void orient_view(FileEntry* file, u8 op) {
    if (!file) return;
    s64 w, h;
    display_size(file, &w, &h);
    f32 x = file->view_center[0], y = file->view_center[1];
    center_after((OrientOp)op, w, h, &x, &y);
    file->orientation = orientation_after(file->orientation, (OrientOp)op);
    clamp_center(file, x, y);
    refit_if_fitted(file);
    wake_loader();
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
}

void center_view(FileEntry* file) {
    if (!file) return;
    view_state.fitted = false;
    s64 w, h;
    display_size(file, &w, &h);
    clamp_center(file, (f32)(w / 2), (f32)(h / 2));
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
}

void drag_pan(FileEntry* file, u8 phase, s64 x, s64 y) {
    if (phase == DRAG_START) {
        view_state.drag_origin[0] = x;
        view_state.drag_origin[1] = y;
        if (file) {
            view_state.drag_center[0] = file->view_center[0];
            view_state.drag_center[1] = file->view_center[1];
        }
        return;
    }
    if ((phase != DRAG_MOVE && phase != DRAG_END) || !file || !(file->zoom > 0)) return;
    // A click moves nothing and leaves the fitted view as it is.
    if (x != view_state.drag_origin[0] || y != view_state.drag_origin[1]) view_state.fitted = false;
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
    // The distance first becomes a float, is divided in double and rounded back to float.
    f32 cx = (f32)((f64)(f32)(view_state.drag_origin[0] - x) / file->zoom) + view_state.drag_center[0];
    f32 cy = (f32)((f64)(f32)(view_state.drag_origin[1] - y) / file->zoom) + view_state.drag_center[1];
    clamp_center(file, cx, cy);
}
