// What the view draws over the picture for a while: a notice (one line, for a few seconds) and
// the key and mouse reference. Their state, and drawing them into the content area with the
// bars' colours and the viewer's text. Main thread only; the notice's clock is the caller's
// (the main loop's microseconds), since the view keeps none of its own.
#pragma once
#include "foundation/str.h"
#include "viewer/primitives.h"

constexpr s64 NOTICE_TEXT_MAX = 600;         // bytes kept of a notice's text
constexpr s64 NOTICE_DURATION_US = 3000000;  // how long a notice stays

struct ViewNotice {
    bool shown;
    u32 serial;    // counts the notices shown, so a caller can tell whether its own still shows
    s64 until_us;  // hidden once the caller's clock reaches this
    s64 len;
    char text[NOTICE_TEXT_MAX + 1];
};
extern ViewNotice view_notice;

// Shows text (cut to NOTICE_TEXT_MAX bytes at a character boundary) until now_us +
// duration_us, replacing any notice on show; asks for the content to be drawn again. Returns
// the notice's serial.
u32 view_notice_show(Str text, s64 now_us, s64 duration_us);
void view_notice_hide();
// Hides the notice once now_us has reached its time; true when it went in this call.
bool view_notice_expire(s64 now_us);
// Milliseconds from now_us until the notice goes, rounded up; -1 while none shows.
s64 view_notice_wait_ms(s64 now_us);

// The key and mouse reference, over the content area while shown. Shown again, it starts at its
// first row.
extern bool view_help_shown;
void view_help_set(bool shown);  // asks for the content to be drawn again when it changes
// The row of the reference at the top of its table while it scrolls; 0 while all of it shows.
extern s64 view_help_first;

// The rows of the reference: an input and what it does. A row about a place of the system ends
// its action with the system's own name for it (os_trash_words, os_file_manager_words).
struct HelpRow {
    const char* input;
    const char* action;
    const char* place;  // null, or the words that end the action
};
extern const HelpRow help_rows[];
extern const s64 help_row_count;
constexpr s64 HELP_ACTION_MAX = 80;  // bytes of an action with its place
// The action of row with its place, NUL-terminated in buffer (cut at HELP_ACTION_MAX bytes).
Str help_row_action(const HelpRow& row, char (&buffer)[HELP_ACTION_MAX + 1]);

// The reference laid out for an area: the panel, the text size and spacing, the columns the
// rows run down in turn, and the rows shown. It takes the bars' text size and one column when
// that fits; else as few columns as fit at that size (three at most), else the same at a smaller
// size, down to HELP_LEAST_FONT_PX at 100 % (never below 10 pixels); when even that does not fit,
// one column at that size shows as many rows as the area has room for, and scrolls (an area too
// narrow for it has its rows cut at its right edge).
constexpr s64 HELP_COLUMNS_MAX = 3;
constexpr s64 HELP_LEAST_FONT_PX = 8;
struct HelpLayout {
    Rect panel;
    s64 size, line_h;             // text size; from one baseline to the next
    s64 margin;                   // inside the panel's frame, around the text
    s64 columns, per_column;      // per_column rows in each column, the last one fewer
    s64 key_x[HELP_COLUMNS_MAX];  // where the inputs and the actions of each column start
    s64 action_x[HELP_COLUMNS_MAX];
    s64 first, shown;  // the rows shown: first, first + 1 ... (all of them unless it scrolls)
    bool scrolls;
    Rect track, thumb;  // the scroll bar, while it scrolls
};
// The layout in area at the DPI percentage with the table scrolled to first (held within what
// can be scrolled).
HelpLayout help_layout(Rect area, s64 dpi_percent, s64 first);
// Scrolls the reference on show by rows (down when positive) when it is scrolled at all, as it
// was last drawn; true then (the wheel scrolls it), false when all of it shows (the wheel hides
// it, as any key or click does).
bool view_help_scroll(s64 rows);

// The reference, when shown, then the notice, when shown, inside area (the content area, or the
// whole window for the empty view); nothing is drawn outside area.
void draw_overlays(DrawTarget* target, Rect area, s64 dpi_percent);
