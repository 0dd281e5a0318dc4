// The notice and the key reference: their state and their drawing over the content area. Both
// are drawn after the picture of a pass, so they ask for REDRAW_IMAGE whenever they change.
// Main thread only; clips everything to the area it is given.
#include "viewer/overlays.h"
#include <initializer_list>
#include "foundation/os.h"
#include "viewer/bars.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

ViewNotice view_notice = {};
bool view_help_shown = false;
s64 view_help_first = 0;
// The largest first row the reference's last drawing allowed; 0 while all of it fits.
static s64 help_first_most = 0;

const HelpRow help_rows[] = {
    {"Page Down, Down", "next picture of the folder"},
    {"Page Up, Up", "previous picture of the folder"},
    {"Ctrl+Right, Ctrl+Left", "next, previous picture"},
    {"Home, End", "first, last picture of the folder"},
    {"Right, Left", "next, previous frame of an animation"},
    {"Space", "pause or play an animation"},
    {"+ or =, -", "zoom in, zoom out one step"},
    {"R; Shift+R or L", "turn right; turn left"},
    {"H, V", "mirror left to right, top to bottom"},
    {"Wheel", "zoom at the pointer"},
    {"Ctrl+wheel", "previous, next picture"},
    {"Left or middle drag", "pan"},
    {"Enter", "show the file in ", os_file_manager_words},
    {"Delete", "move the file to ", os_trash_words},
    {"Ctrl+Z", "put it back (while the message shows)"},
    {"Ctrl+C", "copy the picture"},
    {"Ctrl+Shift+C", "copy the file's path"},
    {"F1 or ?", "this reference; any key or click hides it"},
    {"A file dropped", "open it"},
    {"F11, F, double-click", "fullscreen, or back to the window"},
    {"Escape", "leave fullscreen; in a window, close"},
    {"Q, Ctrl+W", "close the window"},
};
const s64 help_row_count = ARRAY_COUNT(help_rows);

Str help_row_action(const HelpRow& row, char (&buffer)[HELP_ACTION_MAX + 1]) {
    s64 len = 0;
    for (const char* part : {row.action, row.place})
        for (const char* c = part; c && *c && len < HELP_ACTION_MAX; ++c) buffer[len++] = *c;
    buffer[len] = 0;
    return Str{len, buffer};
}

u32 view_notice_show(Str text, s64 now_us, s64 duration_us) {
    // One line whatever the text holds (a name with a line feed in it, say); cut at a character.
    s64 len = text_escape_controls(text, view_notice.text, NOTICE_TEXT_MAX);
    view_notice.text[len] = 0;
    view_notice.len = len;
    view_notice.shown = true;
    view_notice.serial += 1;
    view_notice.until_us = now_us + duration_us;
    redraw_flags |= REDRAW_IMAGE;
    return view_notice.serial;
}

void view_notice_hide() {
    if (!view_notice.shown) return;
    view_notice.shown = false;
    redraw_flags |= REDRAW_IMAGE;
}

bool view_notice_expire(s64 now_us) {
    if (!view_notice.shown || now_us < view_notice.until_us) return false;
    view_notice_hide();
    return true;
}

s64 view_notice_wait_ms(s64 now_us) {
    if (!view_notice.shown) return -1;
    s64 left = view_notice.until_us - now_us;
    return left <= 0 ? 0 : (left + 999) / 1000;
}

void view_help_set(bool shown) {
    if (view_help_shown == shown) return;
    view_help_shown = shown;
    view_help_first = 0;
    help_first_most = 0;
    redraw_flags |= REDRAW_IMAGE;
}

bool view_help_scroll(s64 rows) {
    if (!view_help_shown || help_first_most <= 0) return false;
    s64 first = view_help_first + rows;
    if (first > help_first_most) first = help_first_most;
    if (first < 0) first = 0;
    if (first != view_help_first) redraw_flags |= REDRAW_IMAGE;
    view_help_first = first;
    return true;
}

// The part of r inside area.
static Rect clip(Rect r, Rect area) {
    s64 x0 = r.x > area.x ? r.x : area.x, y0 = r.y > area.y ? r.y : area.y;
    s64 x1 = r.x + r.w < area.x + area.w ? r.x + r.w : area.x + area.w;
    s64 y1 = r.y + r.h < area.y + area.h ? r.y + r.h : area.y + area.h;
    return Rect{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// A bar-coloured panel with the bars' bottom-line colour as its frame, clipped to area.
static void panel(DrawTarget* target, Rect r, Rect area, s64 line) {
    fill_rect(target, clip(r, area), BAR_LINE_COLOR);
    fill_rect(target, clip(Rect{r.x + line, r.y + line, r.w - 2 * line, r.h - 2 * line}, area), BAR_COLOR);
}

// One line of white text whose baseline is y, drawn only when the whole line lies inside the
// area's rows: the area spans the window's width (the target clips sideways), but a line half
// over a bar would be drawn into it.
static void text_in(DrawTarget* target, Rect area, s64 x, s64 y, s64 size, Str text) {
    if (y - size < area.y || y + size / 3 > area.y + area.h) return;
    draw_text(target, x, y, size, size, 0xFFFFFFFF, text);
}

static s64 text_width(s64 size, const char* text) { return draw_text(nullptr, 0, 0, size, size, 0, str_from(text)).width; }

// A length given at the full text size, at size.
static s64 at_size(s64 v, s64 size, s64 full) { return v * size / full; }

// The widest input and the widest action of the rows from .. to - 1 at size.
static void widest_of_rows(s64 size, s64 from, s64 to, s64* key_w, s64* action_w) {
    *key_w = *action_w = 0;
    for (s64 i = from; i < to && i < help_row_count; ++i) {
        char action[HELP_ACTION_MAX + 1];
        s64 kw = text_width(size, help_rows[i].input);
        s64 aw = draw_text(nullptr, 0, 0, size, size, 0, help_row_action(help_rows[i], action)).width;
        if (kw > *key_w) *key_w = kw;
        if (aw > *action_w) *action_w = aw;
    }
}

HelpLayout help_layout(Rect area, s64 a, s64 first) {
    const BarSizes s = bar_sizes(a);
    const s64 full = dpi_size(BASE_FONT_PX, a);
    s64 least = dpi_size(HELP_LEAST_FONT_PX, a);
    if (least < 10) least = 10;
    if (least > full) least = full;
    const s64 n = help_row_count;
    HelpLayout l = {};
    // Sizes a step of an eighth apart, ending with the least.
    for (s64 size = full;; size = size * 7 / 8 < least ? least : size * 7 / 8) {
        l.size = size;
        l.line_h = at_size(dpi_size(22, a), size, full);
        l.margin = at_size(s.gap8 + s.pad, size, full);
        const s64 gap = at_size(3 * s.gap8, size, full), column_gap = at_size(5 * s.gap8, size, full);
        for (s64 columns = 1; columns <= HELP_COLUMNS_MAX; ++columns) {
            l.columns = columns;
            l.per_column = (n + columns - 1) / columns;
            s64 x = l.margin;
            for (s64 c = 0; c < columns; ++c) {
                s64 key_w, action_w;
                widest_of_rows(size, c * l.per_column, (c + 1) * l.per_column, &key_w, &action_w);
                if (c > 0) x += column_gap;
                l.key_x[c] = x;
                l.action_x[c] = x + key_w + gap;
                x = l.action_x[c] + action_w;
            }
            s64 w = x + l.margin, h = (l.per_column + 1) * l.line_h + 2 * l.margin;
            if (w <= area.w && h <= area.h) {
                l.panel = Rect{area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
                l.first = 0;
                l.shown = n;
                for (s64 c = 0; c < columns; ++c) {
                    l.key_x[c] += l.panel.x;
                    l.action_x[c] += l.panel.x;
                }
                return l;
            }
            if (l.per_column == 1) break;
        }
        if (size == least) break;
    }
    // One column at the least size, as many rows under the title as there is room for, with a
    // scroll bar beside them.
    s64 key_w, action_w;
    widest_of_rows(l.size, 0, n, &key_w, &action_w);
    const s64 gap = at_size(3 * s.gap8, l.size, full), bar_w = at_size(s.gap6, l.size, full);
    l.columns = 1;
    l.shown = (area.h - 2 * l.margin) / l.line_h - 1;
    if (l.shown < 1) l.shown = 1;
    if (l.shown > n) l.shown = n;
    // A window too narrow but tall enough shows every row, cut at its right edge.
    l.scrolls = l.shown < n;
    l.per_column = l.shown;
    s64 most = n - l.shown;
    l.first = first < 0 ? 0 : first > most ? most : first;
    s64 w = l.margin + key_w + gap + action_w + l.margin;
    if (l.scrolls) w += gap + bar_w;
    // The panel is cut to the area, so that the scroll bar stays in sight.
    if (w > area.w) w = area.w;
    s64 h = (l.shown + 1) * l.line_h + 2 * l.margin;
    s64 x = area.x + (area.w - w) / 2, y = area.y + (area.h - h) / 2;
    if (x < area.x) x = area.x;
    if (y < area.y) y = area.y;
    l.panel = Rect{x, y, w, h};
    l.key_x[0] = x + l.margin;
    l.action_x[0] = l.key_x[0] + key_w + gap;
    // The track runs beside the rows; the thumb is the share of them shown, where they lie.
    l.track = Rect{x + w - l.margin - bar_w, y + l.margin + l.line_h, bar_w, l.shown * l.line_h};
    s64 thumb_h = l.track.h * l.shown / n, thumb_y = l.track.h * l.first / n;
    if (thumb_h < 1) thumb_h = 1;
    l.thumb = Rect{l.track.x, l.track.y + thumb_y, bar_w, thumb_h};
    return l;
}

static void draw_help(DrawTarget* target, Rect area, s64 a) {
    HelpLayout l = help_layout(area, a, view_help_first);
    view_help_first = l.first;
    help_first_most = l.scrolls ? help_row_count - l.shown : 0;
    panel(target, l.panel, area, dpi_size(1, a));
    s64 baseline = l.panel.y + l.margin + l.size;
    text_in(target, area, l.key_x[0], baseline, l.size, STR("Keys and mouse"));
    for (s64 k = 0; k < l.shown; ++k) {
        s64 i = l.first + k, column = k / l.per_column, line = k % l.per_column;
        s64 y = baseline + (line + 1) * l.line_h;
        text_in(target, area, l.key_x[column], y, l.size, str_from(help_rows[i].input));
        char action[HELP_ACTION_MAX + 1];
        text_in(target, area, l.action_x[column], y, l.size, help_row_action(help_rows[i], action));
    }
    if (l.scrolls) {
        fill_rect(target, clip(l.track, area), TRACK_COLOR);
        fill_rect(target, clip(l.thumb, area), PLAYHEAD_COLOR);
    }
}

static void draw_notice(DrawTarget* target, Rect area, s64 a) {
    BarSizes s = bar_sizes(a);
    s64 size = dpi_size(BASE_FONT_PX, a);
    Str text = Str{view_notice.len, view_notice.text};
    s64 tw = draw_text(nullptr, 0, 0, size, size, 0, text).width;
    s64 w = tw + 2 * (s.gap8 + s.pad), h = s.row + 2 * s.pad;
    // Low in the area, clear of its bottom edge, and never above its top.
    s64 x = area.x + (area.w - w) / 2, y = area.y + area.h - h - 2 * s.gap8;
    if (y < area.y) y = area.y;
    panel(target, Rect{x, y, w, h}, area, s.line);
    s64 baseline = y + (h + size) / 2 - dpi_size(3, a);
    text_in(target, area, x + s.gap8 + s.pad, baseline, size, text);
}

void draw_overlays(DrawTarget* target, Rect area, s64 dpi_percent) {
    if (!target || !target->pixels || area.w <= 0 || area.h <= 0) return;
    if (view_help_shown) draw_help(target, area, dpi_percent);
    if (view_notice.shown) draw_notice(target, area, dpi_percent);
}
