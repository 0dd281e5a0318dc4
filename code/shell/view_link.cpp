// view_link.h: what passes between the window records and the viewer. Reads the shell's
// records, writes only view_input; drawing is the viewer's, the command's effect the caller's.
#include "shell/view_link.h"
#include "catalogue/decoder.h"
#include "shell/input.h"
#include "shell/window_backend.h"
#include "viewer/view_state.h"
#include "viewer/view_update.h"

void view_input_sync() {
    ViewInput in = VIEW_INPUT_NONE;
    if (current_window) {
        in.client_w = current_window->client_w;
        in.client_h = current_window->client_h;
        in.dpi_percent = current_window->dpi_percent;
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
    }
    view_input = in;
}

void view_layout_for(FileEntry* file) {
    layout_view(file);
    if (file) refit_if_fitted(file);
    s64 below_bar = view_input.client_h - view_state.info_bar.h;
    fit_box_width.store(view_state.content.w > 0 ? view_state.content.w : 0);
    fit_box_height.store(below_bar > 0 ? below_bar : 0);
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
