// The info bar: row 1 the file's size, byte count, modification time and name; row 2 the zoom
// with its buttons, the view centre, the position in the folder with previous/next, the
// checker swap, show-in-folder and the pixel readout. Items past the right edge are clipped.
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/navigation.h"
#include "shell/window_ops.h"
#include "viewer/bar_texts.h"
#include "viewer/bars.h"
#include "viewer/view_state.h"

namespace {

Str text(Arena* arena, const char* format, long long a, long long b) {
    return arena ? arena_printf(arena, format, a, b) : Str{};
}

FileEntry* switch_and_show(FileEntry* file, s64 step) {
    switch_to_file(current_index.load() + step);
    FileEntry* shown = current_file.load();
    return shown ? shown : file;
}

}  // namespace

FileEntry* draw_info_bar(DrawTarget* target, FileEntry* file, Arena* arena, const BarInput& input, s64 dpi) {
    const Rect bar = view_state.info_bar;
    const BarSizes s = bar_sizes(dpi);
    fill_rect(target, bar, BAR_COLOR);
    fill_rect(target, Rect{bar.x, bar.y + bar.h - s.line, bar.w, s.line}, BAR_LINE_COLOR);
    if (!file) return file;

    BarLayout row = bar_row(input, dpi, bar.x + s.pad, bar.y + s.pad, bar.w - s.pad, s.row);
    bar_box(target, &row, 0, s.row, text(arena, "%llix%lli", file->width, file->height));
    bar_gap(&row, s.pad);
    char size_text[BAR_SIZE_TEXT_BYTES];
    bar_box(target, &row, 0, s.row, bar_size_text(size_text, file->file_size));
    bar_gap(&row, s.pad);
    char date_text[BAR_DATE_TEXT_BYTES];
    bar_box(target, &row, 19, s.row, bar_date_text(date_text, bar_local_time(file->modified)));
    bar_gap(&row, s.gap8);
    bar_label(target, &row, file->name);

    row = bar_row(input, dpi, bar.x + s.pad, bar.y + bar.h - s.row - s.pad - s.line, bar.w - s.pad, s.row);
    bar_box(target, &row, 11, s.row, bar_zoom_text(arena, entry_zoom(file)));
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_ZOOM_OUT)) zoom_out_step(file, false);
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_ZOOM_IN)) zoom_in_step(file, false);
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_FIT)) zoom_to_fit(file);
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_ONE_TO_ONE)) set_zoom(file, 1.0, false);
    bar_gap(&row, s.gap8);

    bar_box(target, &row, 11, s.row,
            text(arena, "%lli,%lli", (long long)file->view_center[0], (long long)file->view_center[1]));
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_CENTER)) center_view(file);
    bar_gap(&row, s.gap8);

    bar_box(target, &row, 11, s.row, text(arena, "%lli/%lli", current_index.load() + 1, display_list.len));
    // A switch makes another entry current (and lays the view out again); the rest of the
    // row is about that one.
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_PREVIOUS)) file = switch_and_show(file, -1);
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_NEXT)) file = switch_and_show(file, +1);
    bar_gap(&row, s.gap8);

    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_CHECKER)) {
        u32 a = view_state.checker_a;
        view_state.checker_a = view_state.checker_b;
        view_state.checker_b = a;
        redraw_flags |= REDRAW_IMAGE;
    }
    bar_gap(&row, row.bevel);
    if (bar_button(target, &row, s.row, s.row, s.pad, ICON_SHOW_IN_FOLDER)) show_in_explorer(file->name);
    bar_gap(&row, s.gap8);

    PicturePixel pixel = bar_pixel_under_pointer(file, view_state.content, input.pointer_x, input.pointer_y);
    bar_label(target, &row, bar_readout_text(arena, pixel));
    // While an animation plays, the readout is drawn again on every pass, so that it follows
    // the frames under a resting pointer. A still image (one frame) never changes under it, and
    // redrawing it on every pass would keep an idle viewer busy.
    if (pixel.found && view_state.playing && file->frame_count > 1) redraw_flags |= REDRAW_INFO_BAR;
    return file;
}
