// The info bar: row 1 the size, byte count, modification time and name of the file asked for;
// row 2 the zoom with its buttons and the view centre of the file on show, the position in the
// folder with previous/next, the checker swap, show-in-folder and the pixel readout. Items past
// the right edge are clipped.
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "viewer/bar_texts.h"
#include "viewer/bars.h"
#include "viewer/orientation.h"
#include "viewer/view_state.h"

namespace {

Str text(Arena* arena, const char* format, long long a, long long b) {
    return arena ? arena_printf(arena, format, a, b) : Str{};
}

}  // namespace

ViewCommand draw_info_bar(DrawTarget* target, const FileEntry* file, const FileEntry* named, Arena* arena,
                          const BarInput& input, s64 dpi) {
    const Rect bar = view_state.info_bar;
    const BarSizes s = bar_sizes(dpi);
    ViewCommand clicked = {CMD_NONE, false};
    fill_rect(target, bar, BAR_COLOR);
    fill_rect(target, Rect{bar.x, bar.y + bar.h - s.line, bar.w, s.line}, BAR_LINE_COLOR);
    if (!named) named = file;
    if (!file) file = named;
    if (!file) return clicked;

    BarLayout row = bar_row(input, dpi, bar.x + s.pad, bar.y + s.pad, bar.w - s.pad, s.row);
    // A file never decoded has no picture size to tell yet, and until the listing or the decode
    // has seen it no byte count either.
    bool undecoded = named->state == FILE_LISTED;
    if (!undecoded) {
        bar_box(target, &row, 0, s.row, text(arena, "%llix%lli", named->width, named->height));
        bar_gap(&row, s.pad);
    }
    if (!undecoded || named->file_size > 0) {
        char size_text[BAR_SIZE_TEXT_BYTES];
        bar_box(target, &row, 0, s.row, bar_size_text(size_text, named->file_size));
        bar_gap(&row, s.pad);
    }
    char date_text[BAR_DATE_TEXT_BYTES];
    bar_box(target, &row, 19, s.row, bar_date_text(date_text, bar_local_time(named->modified)));
    bar_gap(&row, s.gap8);
    // Before the name, so that a long name cannot push it out of the bar; in row 1, so that the
    // buttons of row 2 stay where they are from one picture to the next.
    if ((named->flags & FILE_DAMAGED) && (named->state == FILE_LOADED || named->state == FILE_REDUCED)) {
        bar_box(target, &row, 0, s.row, str_from(BAR_DAMAGED_TEXT));
        bar_gap(&row, s.gap8);
    }
    bar_label(target, &row, named->name);

    row = bar_row(input, dpi, bar.x + s.pad, bar.y + bar.h - s.row - s.pad - s.line, bar.w - s.pad, s.row);
    bar_box(target, &row, 11, s.row, bar_zoom_text(arena, entry_zoom(file), view_state.fitted && file == named));
    const char* turned = orientation_text(file->orientation);
    if (turned[0]) bar_box(target, &row, 0, s.row, str_from(turned));
    bar_command_button(target, &row, s, ICON_ZOOM_OUT, CMD_ZOOM_OUT, &clicked);
    bar_command_button(target, &row, s, ICON_ZOOM_IN, CMD_ZOOM_IN, &clicked);
    bar_command_button(target, &row, s, ICON_FIT, CMD_ZOOM_FIT, &clicked);
    bar_command_button(target, &row, s, ICON_ONE_TO_ONE, CMD_ZOOM_ONE, &clicked);
    bar_gap(&row, s.gap8);

    bar_box(target, &row, 11, s.row, bar_center_text(arena, file));
    bar_command_button(target, &row, s, ICON_CENTER, CMD_CENTER, &clicked);
    bar_gap(&row, s.gap8);

    bar_box(target, &row, 11, s.row, text(arena, "%lli/%lli", current_index.load() + 1, display_list.len));
    bar_command_button(target, &row, s, ICON_PREVIOUS, CMD_FILE_PREVIOUS, &clicked);
    bar_command_button(target, &row, s, ICON_NEXT, CMD_FILE_NEXT, &clicked);
    bar_gap(&row, s.gap8);

    bar_command_button(target, &row, s, ICON_CHECKER, CMD_SWAP_CHECKER, &clicked);
    bar_gap(&row, row.bevel);
    bar_command_button(target, &row, s, ICON_SHOW_IN_FOLDER, CMD_SHOW_IN_FOLDER, &clicked);
    bar_gap(&row, s.gap8);

    // A pointer on a bar laid over the picture points at the bar, not at the pixel under it.
    bool on_bar = rect_contains(bar, input.pointer_x, input.pointer_y) ||
                  rect_contains(view_state.frame_bar, input.pointer_x, input.pointer_y);
    PicturePixel pixel =
        on_bar ? PicturePixel{} : bar_pixel_under_pointer(file, view_state.content, input.pointer_x, input.pointer_y);
    bar_label(target, &row, bar_readout_text(arena, pixel));
    // While an animation plays, the readout is drawn again on every pass, so that it follows
    // the frames under a resting pointer. A still image (one frame) never changes under it, and
    // redrawing it on every pass would keep an idle viewer busy.
    if (pixel.found && view_state.playing && file->frame_count > 1) redraw_flags |= REDRAW_INFO_BAR;
    return clicked;
}
