// draw_bars and what both bars share: the sizes, the widget cursor of a row, and the pointer
// and left button taken from the shell's input records. Reads the shell's records, never
// changes them.
#include "viewer/bars.h"
#include "shell/input.h"
#include "shell/window.h"
#include "viewer/view_state.h"

// Far outside any rectangle of the window, yet safe to subtract from and compare with.
constexpr s64 NOWHERE = -(s64(1) << 40);

BarInput bar_input_read() {
    BarInput input = {NOWHERE, NOWHERE, false, false, false};
    if (!input_state) return input;
    if (current_window) {
        const KeyRecord& pointer = input_state->keys[CODE_POINTER];
        input.pointer_x = pointer.value_x - current_window->client_x;
        input.pointer_y = pointer.value_y - current_window->client_y;
    }
    u8 left = input_state->keys[CODE_MOUSE_LEFT].key_flags;
    input.left_pressed = (left & KEY_PRESSED) != 0;
    input.left_down = (left & KEY_DOWN) != 0;
    input.left_released = (left & KEY_RELEASED) != 0;
    return input;
}

BarSizes bar_sizes(s64 a) {
    return BarSizes{dpi_size(4, a), dpi_size(24, a), dpi_size(1, a), dpi_size(8, a), dpi_size(6, a)};
}

BarLayout bar_row(const BarInput& input, s64 dpi_percent, s64 x, s64 y, s64 w, s64 h) {
    BarLayout layout = {};
    bar_layout_scale(&layout, dpi_percent);
    layout.pointer_x = input.pointer_x;
    layout.pointer_y = input.pointer_y;
    layout.left_down = input.left_down;
    layout.left_released = input.left_released;
    layout.right_to_left = false;
    layout.x = x;
    layout.y = y;
    layout.w = w;
    layout.h = h;
    return layout;
}

void draw_bars(DrawTarget* target, FileEntry* file, Arena* text_arena) {
    BarInput input = bar_input_read();
    s64 dpi = current_window ? current_window->dpi_percent : 100;
    if (redraw_flags.fetch_and((u8)~REDRAW_INFO_BAR) & REDRAW_INFO_BAR)
        file = draw_info_bar(target, file, text_arena, input, dpi);
    if (redraw_flags.fetch_and((u8)~REDRAW_FRAME_BAR) & REDRAW_FRAME_BAR)
        draw_frame_bar(target, file, text_arena, input, dpi);
}
