// view_link.h: what passes between the window records and the viewer. Reads the shell's
// records, writes only view_input; drawing is the viewer's, the command's effect the caller's.
#include "shell/view_link.h"
#include "catalogue/decoder.h"
#include "shell/input.h"
#include "shell/window_backend.h"
#include "viewer/view_state.h"
#include "viewer/view_update.h"

u8 fullscreen_bars_for(s64 w, s64 h, s64 dpi_percent, bool pointer_seen, s64 x, s64 y, bool scrubbing) {
    u8 bars = scrubbing ? OVERLAY_FRAME_BAR : 0;
    if (!pointer_seen || x < 0 || y < 0 || x >= w || y >= h) return bars;
    s64 zone = dpi_size(FULLSCREEN_BAR_ZONE, dpi_percent);
    if (y < zone) bars |= OVERLAY_INFO_BAR;
    if (y >= h - zone) bars |= OVERLAY_FRAME_BAR;
    return bars;
}

void view_input_sync() {
    ViewInput in = VIEW_INPUT_NONE;
    if (current_window) {
        in.client_w = current_window->client_w;
        in.client_h = current_window->client_h;
        in.dpi_percent = current_window->dpi_percent;
        in.fullscreen = (current_window->flags & WIN_FULLSCREEN) != 0;
    }
    if (input_state && current_window) {
        const KeyRecord& pointer = input_state->keys[CODE_POINTER];
        in.pointer_known = true;
        in.pointer_x = pointer.value_x - current_window->client_x;
        in.pointer_y = pointer.value_y - current_window->client_y;
    }
    if (input_state) {
        u8 left = input_state->keys[CODE_MOUSE_LEFT].key_flags;
        in.left_pressed = (left & KEY_PRESSED) != 0;
        in.left_down = (left & KEY_DOWN) != 0;
        in.left_released = (left & KEY_RELEASED) != 0;
        // The scrub holds the frame bar only while the button that started it is down.
        bool scrubbing = view_state.scrubbing && in.left_down;
        // A pointer that has left the window (for another monitor) brings no bar.
        bool seen = (input_state->keys[CODE_POINTER].key_flags & KEY_CHANGED) != 0 &&
                    (current_window->flags & WIN_POINTER_INSIDE) != 0;
        if (in.fullscreen)
            in.overlay_bars = fullscreen_bars_for(in.client_w, in.client_h, in.dpi_percent, seen && in.pointer_known,
                                                  in.pointer_x, in.pointer_y, scrubbing);
    }
    view_input = in;
}

void view_layout_for(FileEntry* file) {
    layout_view(file);
    if (file) refit_if_fitted(file);
    // Bars over a fullscreen picture come and go with the pointer; the picture keeps its area.
    s64 below_bar = view_input.client_h - (view_input.fullscreen ? 0 : view_state.info_bar.h);
    fit_box_width.store(view_state.content.w > 0 ? view_state.content.w : 0);
    fit_box_height.store(below_bar > 0 ? below_bar : 0);
}

void view_bars_follow_pointer(FileEntry* file) {
    if (view_overlay_bars(file) != view_state.overlay_bars) view_layout_for(file);
}

ViewCommand view_pass(Arena* frame_arena, s32 frame_delta_us) {
    AppWindow* window = current_window;
    DrawTarget target = {};
    if (window && window->bb_pixels) target = DrawTarget{window->bb_width, window->bb_height, window->bb_pixels};
    view_input_sync();
    ViewResult result = view_update(&target, frame_arena, frame_delta_us);
    if (result.drew && window) present_backbuffer(window);
    return result.command;
}
