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
    redraw_flags |= REDRAW_IMAGE;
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

static void draw_help(DrawTarget* target, Rect area, s64 a) {
    BarSizes s = bar_sizes(a);
    s64 size = dpi_size(BASE_FONT_PX, a);
    s64 line_h = dpi_size(22, a);
    s64 key_w = 0, action_w = 0;
    for (s64 i = 0; i < help_row_count; ++i) {
        s64 kw = draw_text(nullptr, 0, 0, size, size, 0, str_from(help_rows[i].input)).width;
        char action[HELP_ACTION_MAX + 1];
        s64 aw = draw_text(nullptr, 0, 0, size, size, 0, help_row_action(help_rows[i], action)).width;
        if (kw > key_w) key_w = kw;
        if (aw > action_w) action_w = aw;
    }
    s64 gap = 3 * s.gap8;
    s64 w = key_w + gap + action_w + 2 * (s.gap8 + s.pad);
    s64 h = (help_row_count + 1) * line_h + 2 * (s.gap8 + s.pad);
    s64 x = area.x + (area.w - w) / 2, y = area.y + (area.h - h) / 2;
    if (x < area.x) x = area.x;
    if (y < area.y) y = area.y;
    panel(target, Rect{x, y, w, h}, area, s.line);
    s64 left = x + s.gap8 + s.pad, baseline = y + s.gap8 + s.pad + size;
    text_in(target, area, left, baseline, size, STR("Keys and mouse"));
    baseline += line_h;
    for (s64 i = 0; i < help_row_count; ++i, baseline += line_h) {
        text_in(target, area, left, baseline, size, str_from(help_rows[i].input));
        char action[HELP_ACTION_MAX + 1];
        text_in(target, area, left + key_w + gap, baseline, size, help_row_action(help_rows[i], action));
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
