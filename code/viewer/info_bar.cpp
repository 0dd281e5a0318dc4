// The info bar: row 1 the size, byte count, modification time and name of the file asked for;
// row 2 the zoom with its buttons and the view centre of the file on show, the position in the
// folder with previous/next, the checker swap, show-in-folder and the pixel readout. Laid out
// first (info_bar_items: what is known, and what fits), then drawn; it changes nothing itself.
#include <initializer_list>
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "viewer/bar_texts.h"
#include "viewer/bars.h"
#include "viewer/orientation.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

namespace {

// The name as it is shown: its control characters as visible escapes, in arena when it has any.
Str shown_name(Arena* arena, Str name) {
    char escaped[ESCAPED_NAME_MAX];
    s64 n = text_escape_controls(name, escaped, ESCAPED_NAME_MAX);
    if (n == name.len && (n == 0 || memcmp(escaped, name.data, (size_t)n) == 0)) return name;
    return arena ? arena_copy_str(arena, Str{n, escaped}) : Str{};
}

// A file name is cut to this many characters (with the ellipsis between its start and its end)
// before any field of row 1 gives way to it.
constexpr s64 NAME_LEAST_CHARS = 12;

Str text(Arena* arena, const char* format, long long a, long long b) {
    return arena ? arena_printf(arena, format, a, b) : Str{};
}

// A text of a local buffer copied into arena, where it outlives the layout that made it.
Str kept(Arena* arena, Str s) { return arena ? arena_copy_str(arena, s) : Str{}; }

s64 text_width(Str s, s64 font_px) { return draw_text(nullptr, 0, 0, font_px, font_px, 0, s).width; }

// A label box's width, as bar_box makes it.
s64 box_width(const BarLayout& m, s64 chars, Str s) { return (chars ? chars : s.len) * m.char_w + 2 * m.text_pad; }

// The items of one row placed left to right from x, a row of height h at y.
struct RowPlacer {
    InfoBarItems* out;
    s64 x, y, h;
    void add(const InfoItem& item) {
        if (out->count < INFO_ITEMS_MAX) out->item[out->count++] = item;
    }
    void box(const BarLayout& m, s64 chars, Str s) {
        s64 w = box_width(m, chars, s);
        add(InfoItem{INFO_BOX, x, y, w, h, chars, s, 0, CMD_NONE, 0, false});
        x += w;
    }
    void label(s64 w, Str s) {
        add(InfoItem{INFO_LABEL, x, y, w, h, 0, s, 0, CMD_NONE, 0, false});
        x += w;
    }
    // A square button of side size, its top centred in the row.
    void button(s64 size, s64 inner_pad, IconId icon, ViewCommandKind command, bool enabled) {
        add(InfoItem{INFO_BUTTON, x, y + (h - size) / 2, size, size, 0, Str{}, icon, command, inner_pad, enabled});
        x += size;
    }
};

// Row 1: the picture size, the byte count and the date, each only when it is known, the words
// of a damaged picture while one is shown, then the name. Too narrow, the row gives way in this
// order: the name is cut with an ellipsis down to NAME_LEAST_CHARS characters; then the date
// goes, then the byte count, then the picture size, then the damage's words (the name taking
// the room each leaves); then the name is cut further, to the ellipsis alone.
void row_one(const FileEntry* named, Arena* arena, const BarLayout& m, const BarSizes& s, s64 room, RowPlacer* row) {
    char size_text[BAR_SIZE_TEXT_BYTES], date_text[BAR_DATE_TEXT_BYTES];
    struct Field {
        Str text;
        s64 chars, gap;
        bool shown;
    } fields[4] = {
        // A file never decoded, failed or gone has no picture size; a byte count of 0 is one
        // the listing did not give (an empty file says so in the content area); a date of 0
        // was never recorded, and a gone file's is of a file that is no longer there.
        {view_has_picture(named) ? text(arena, "%llix%lli", named->width, named->height) : Str{}, 0, s.pad, false},
        {named->file_size > 0 ? kept(arena, bar_size_text(size_text, named->file_size)) : Str{}, 0, s.pad, false},
        {named->modified != 0 && !(named->flags & FILE_GONE)
             ? kept(arena, bar_date_text(date_text, bar_local_time(named->modified)))
             : Str{},
         19, s.gap8, false},
        // Before the name, so that a long name cannot push it out of the bar; in row 1, so that
        // the buttons of row 2 stay where they are from one picture to the next.
        {(named->flags & FILE_DAMAGED) && view_has_picture(named) ? str_from(BAR_DAMAGED_TEXT) : Str{}, 0, s.gap8,
         false},
    };
    s64 used = 0;
    for (Field& f : fields) {
        f.shown = f.text.len > 0;
        if (f.shown) used += box_width(m, f.chars, f.text) + f.gap;
    }
    Str name = shown_name(arena, named->name);
    s64 name_least = text_width(bar_shortened_text(arena, name, NAME_LEAST_CHARS), m.font_px);
    for (s64 k : {2, 1, 0, 3}) {
        if (used + name_least <= room) break;
        if (!fields[k].shown) continue;
        fields[k].shown = false;
        used -= box_width(m, fields[k].chars, fields[k].text) + fields[k].gap;
    }
    for (const Field& f : fields) {
        if (!f.shown) continue;
        row->box(m, f.chars, f.text);
        row->x += f.gap;
    }
    Str fitted = bar_fit_text(arena, name, m.font_px, room - used);
    row->label(text_width(fitted, m.font_px), fitted);
}

// Row 2: the zoom box, the four zoom buttons; the centre box and button; the counter box, the
// previous and next buttons; the checker and show-in-folder buttons; the readout. Without a
// picture on show the zoom and centre boxes stay empty and their buttons off, in their places.
// Too narrow, the row gives way in this order: the readout's R,G,B,A values, then its hex
// colour, then its position; then the centre box, the turn ("90°"), the zoom box and the
// counter box; then the buttons and their gaps shrink together, all of them staying.
void row_two(const FileEntry* file, const FileEntry* named, Arena* arena, const BarInput& input, const BarLayout& m,
             const BarSizes& s, s64 room, RowPlacer* row, bool* readout_follows) {
    const bool picture = view_has_picture(file);
    Str zoom = picture ? bar_zoom_text(arena, entry_zoom(file), view_state.fitted && file == named) : Str{};
    const char* turned = picture ? orientation_text(file->orientation) : "";
    Str turn = str_from(turned);
    Str center = bar_center_text(arena, file);
    Str counter = text(arena, "%lli/%lli", current_index.load() + 1, display_list.len);

    // The boxes, in the order they give way.
    enum { CENTER, TURN, ZOOM, COUNTER, BOXES };
    bool shown[BOXES] = {true, turn.len > 0, true, true};
    const s64 box_w[BOXES] = {box_width(m, 11, center), box_width(m, 0, turn), box_width(m, 11, zoom),
                              box_width(m, 11, counter)};
    constexpr s64 BUTTONS = 9;
    // The gaps between the groups of buttons (the one before the readout is the readout's).
    const s64 gaps = 3 * s.gap8 + m.bevel;
    s64 used = BUTTONS * s.row + gaps;
    for (s64 k = 0; k < BOXES; ++k)
        if (shown[k]) used += box_w[k];
    for (s64 k = 0; k < BOXES && used > room; ++k) {
        if (!shown[k]) continue;
        shown[k] = false;
        used -= box_w[k];
    }
    s64 size = s.row, pad = s.pad, gap8 = s.gap8, bevel = m.bevel;
    if (used > room) {
        // Only the buttons are left, and even they do not fit at their size.
        size = room * s.row / (BUTTONS * s.row + gaps);
        if (size < 1) size = 1;
        pad = s.pad * size / s.row;
        gap8 = s.gap8 * size / s.row;
        bevel = m.bevel * size / s.row;
    }

    const s64 row_start = row->x;
    if (shown[ZOOM]) row->box(m, 11, zoom);
    if (shown[TURN]) row->box(m, 0, turn);
    row->button(size, pad, ICON_ZOOM_OUT, CMD_ZOOM_OUT, picture);
    row->button(size, pad, ICON_ZOOM_IN, CMD_ZOOM_IN, picture);
    row->button(size, pad, ICON_FIT, CMD_ZOOM_FIT, picture);
    row->button(size, pad, ICON_ONE_TO_ONE, CMD_ZOOM_ONE, picture);
    row->x += gap8;
    if (shown[CENTER]) row->box(m, 11, center);
    row->button(size, pad, ICON_CENTER, CMD_CENTER, picture);
    row->x += gap8;
    if (shown[COUNTER]) row->box(m, 11, counter);
    row->button(size, pad, ICON_PREVIOUS, CMD_FILE_PREVIOUS, true);
    row->button(size, pad, ICON_NEXT, CMD_FILE_NEXT, true);
    row->x += gap8;
    row->button(size, pad, ICON_CHECKER, CMD_SWAP_CHECKER, true);
    row->x += bevel;
    row->button(size, pad, ICON_SHOW_IN_FOLDER, CMD_SHOW_IN_FOLDER, true);
    row->x += gap8;

    // A pointer on a bar laid over the picture points at the bar, not at the pixel under it.
    bool on_bar = rect_contains(view_state.info_bar, input.pointer_x, input.pointer_y) ||
                  rect_contains(view_state.frame_bar, input.pointer_x, input.pointer_y);
    PicturePixel pixel =
        on_bar ? PicturePixel{} : bar_pixel_under_pointer(file, view_state.content, input.pointer_x, input.pointer_y);
    s64 left = room - (row->x - row_start);
    for (u8 parts = READOUT_ALL; parts >= READOUT_POSITION; --parts) {
        Str readout = bar_readout_text(arena, pixel, parts);
        s64 w = text_width(readout, m.font_px);
        if (w > left) continue;
        row->label(w, readout);
        // While an animation plays, the readout is drawn again on every pass, so that it follows
        // the frames under a resting pointer. A still image (one frame) never changes under it,
        // and redrawing it on every pass would keep an idle viewer busy.
        *readout_follows = pixel.found && view_state.playing && file->frame_count > 1;
        break;
    }
}

}  // namespace

void info_bar_items(const FileEntry* file, const FileEntry* named, Arena* arena, const BarInput& input, s64 dpi,
                    InfoBarItems* out) {
    out->count = 0;
    out->readout_follows = false;
    if (!named) named = file;
    if (!file) file = named;
    if (!file) return;
    const Rect bar = view_state.info_bar;
    const BarSizes s = bar_sizes(dpi);
    const BarLayout m = bar_row(input, dpi, 0, 0, 0, 0);
    // Both rows keep a margin of pad on either side.
    const s64 room = bar.w - 2 * s.pad;
    RowPlacer one = {out, bar.x + s.pad, bar.y + s.pad, s.row};
    row_one(named, arena, m, s, room, &one);
    RowPlacer two = {out, bar.x + s.pad, bar.y + bar.h - s.row - s.pad - s.line, s.row};
    row_two(file, named, arena, input, m, s, room, &two, &out->readout_follows);
}

ViewCommand draw_info_bar(DrawTarget* target, const FileEntry* file, const FileEntry* named, Arena* arena,
                          const BarInput& input, s64 dpi) {
    const Rect bar = view_state.info_bar;
    const BarSizes s = bar_sizes(dpi);
    ViewCommand clicked = {CMD_NONE, false};
    fill_rect(target, bar, BAR_COLOR);
    fill_rect(target, Rect{bar.x, bar.y + bar.h - s.line, bar.w, s.line}, BAR_LINE_COLOR);
    InfoBarItems items;
    info_bar_items(file, named, arena, input, dpi, &items);
    for (s64 i = 0; i < items.count; ++i) {
        const InfoItem& item = items.item[i];
        BarLayout at = bar_row(input, dpi, item.x, item.y, item.w, item.h);
        if (item.kind == INFO_BOX) {
            bar_box(target, &at, item.chars, item.h, item.text);
        } else if (item.kind == INFO_LABEL) {
            bar_label(target, &at, item.text);
        } else if (!item.enabled) {
            bar_button_off(target, &at, item.w, item.h, item.inner_pad, item.icon);
        } else if (bar_button(target, &at, item.w, item.h, item.inner_pad, item.icon)) {
            clicked = ViewCommand{item.command, false};
        }
    }
    if (items.readout_follows) redraw_flags |= REDRAW_INFO_BAR;
    return clicked;
}
