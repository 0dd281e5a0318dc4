// view_link.h: what passes between the window records and the viewer. Reads the shell's
// records, writes only view_input and redraw_flags; drawing is the viewer's.
#include "shell/view_link.h"
#include "catalogue/catalogue.h"
#include "catalogue/loader.h"
#include "shell/commands.h"
#include "shell/input.h"
#include "shell/main_loop.h"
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

void view_pass() {
    AppWindow* window = current_window;
    DrawTarget target = {};
    if (window && window->bb_pixels) target = DrawTarget{window->bb_width, window->bb_height, window->bb_pixels};
    view_input_sync();
    ViewResult result = view_update(&target, &frame_arena, frame_delta_us);
    if (result.drew && window) present_backbuffer(window);
    if (result.command.kind != CMD_NONE) {
        MutexScope lock(&catalogue_lock);
        command_apply(result.command);
    }
}

void view_catalogue_changed(u32 changes) {
    u8 bits = 0;
    if (changes & CATALOGUE_LIST_CHANGED) bits |= REDRAW_INFO_BAR;
    if (changes & CATALOGUE_CURRENT_CHANGED) bits |= REDRAW_ALL;
    if (changes & CATALOGUE_PICTURE_READY) bits |= REDRAW_IMAGE;
    main_loop_request_redraw(bits);
}
