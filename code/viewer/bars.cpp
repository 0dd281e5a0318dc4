// draw_bars and what both bars share: the sizes, the widget cursor of a row, and the pointer
// and left button taken from view_input.
#include "viewer/bars.h"
#include "viewer/view_state.h"

// Far outside any rectangle of the window, yet safe to subtract from and compare with.
constexpr s64 NOWHERE = -(s64(1) << 40);

BarInput bar_input_read() {
    BarInput input = {NOWHERE, NOWHERE, view_input.left_pressed, view_input.left_down, view_input.left_released};
    if (view_input.pointer_known) {
        input.pointer_x = view_input.pointer_x;
        input.pointer_y = view_input.pointer_y;
    }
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

void bar_command_button(DrawTarget* target, BarLayout* row, const BarSizes& s, IconId icon, ViewCommandKind kind,
                        ViewCommand* clicked) {
    if (bar_button(target, row, s.row, s.row, s.pad, icon)) *clicked = ViewCommand{kind, false};
}

ViewCommand draw_bars(DrawTarget* target, const FileEntry* file, const FileEntry* named, Arena* text_arena) {
    BarInput input = bar_input_read();
    s64 dpi = view_input.dpi_percent;
    ViewCommand clicked = {CMD_NONE, false};
    // A bar of no height (hidden over a fullscreen picture) is neither drawn nor clickable.
    if ((redraw_flags.fetch_and((u8)~REDRAW_INFO_BAR) & REDRAW_INFO_BAR) && view_state.info_bar.h > 0)
        clicked = draw_info_bar(target, file, named, text_arena, input, dpi);
    if ((redraw_flags.fetch_and((u8)~REDRAW_FRAME_BAR) & REDRAW_FRAME_BAR) && view_state.frame_bar.h > 0) {
        ViewCommand frame_bar = draw_frame_bar(target, file, text_arena, input, dpi);
        if (frame_bar.kind != CMD_NONE) clicked = frame_bar;
    }
    return clicked;
}
