// The info bar (file facts; zoom, centre, position and the other view buttons; the pixel
// readout) and the frame bar of animations (playback buttons, frame counter, speed, timeline).
// Immediate mode: each drawing starts from scratch; a button clicked is reported as its
// command, which the caller applies after the drawing. Main thread inside view_update, with
// catalogue_lock held.
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/arena.h"
#include "viewer/view_command.h"
#include "viewer/widgets.h"

constexpr u32 BAR_COLOR = 0xFF555555;
constexpr u32 BAR_LINE_COLOR = 0xFF333333;
constexpr u32 TRACK_COLOR = 0xFF444444;
constexpr u32 TRACK_BORDER_COLOR = 0xFF333333;
constexpr u32 CURRENT_SEGMENT_COLOR = 0xFF5A5A5A;
constexpr u32 SEPARATOR_COLOR = 0xFF5D5D5D;
constexpr u32 HOVER_OUTLINE_COLOR = 0x33FFFFFF;
constexpr u32 PLAYHEAD_COLOR = 0xFFDDDDDD;

// The pointer (client coordinates) and the left button in this pass, as the bars read them.
struct BarInput {
    s64 pointer_x, pointer_y;
    bool left_pressed;   // went down in this pass
    bool left_down;      // held now
    bool left_released;  // came up in this pass
};
// From view_input. Without a known pointer it is far outside every bar.
BarInput bar_input_read();

// The bar sizes at a DPI percentage: pad 4, row 24, line 1, gap8 8 and gap6 6 at 100 %.
struct BarSizes {
    s64 pad, row, line, gap8, gap6;
};
BarSizes bar_sizes(s64 dpi_percent);

// A widget cursor over one row (x, y, w, h), left to right, with the widget sizes of the DPI
// percentage and the pointer and button of input.
BarLayout bar_row(const BarInput& input, s64 dpi_percent, s64 x, s64 y, s64 w, s64 h);

// A button of row x row with the icon inset by pad; when clicked, *clicked becomes its command.
void bar_command_button(DrawTarget* target, BarLayout* row, const BarSizes& s, IconId icon, ViewCommandKind kind,
                        ViewCommand* clicked);

// One item of the info bar as laid out for a drawing: a label box, a plain label or a button,
// with the place it is drawn at (a label's measured width; a row's top and height for the
// texts' baseline, a button's face otherwise).
enum : u8 { INFO_BOX = 1, INFO_LABEL = 2, INFO_BUTTON = 3 };
struct InfoItem {
    u8 kind;
    s64 x, y, w, h;
    s64 chars;     // a box's character cells (0: as many as its text has bytes)
    Str text;      // of a box or label
    IconId icon;   // of a button, with its command and the inset of its icon
    ViewCommandKind command;
    s64 inner_pad;
    bool enabled;  // a button that acts; one that has nothing to act on is drawn off
};
constexpr s64 INFO_ITEMS_MAX = 32;
struct InfoBarItems {
    InfoItem item[INFO_ITEMS_MAX];
    s64 count;
    bool readout_follows;  // a pixel of a playing animation is read out: draw again next pass
};
// The info bar's items for view_state.info_bar, file and named as draw_info_bar takes them (both
// null: none), laid out to fit the bar's width as info_bar.cpp describes: the fields of what is
// not known are left out, and a bar too narrow for all of them gives way in a fixed order, its
// buttons never. Texts go into arena.
void info_bar_items(const FileEntry* file, const FileEntry* named, Arena* arena, const BarInput& input, s64 dpi_percent,
                    InfoBarItems* out);

// The info bar into view_state.info_bar: the facts and the name of named, the file asked for
// (null: file's), and the zoom, centre and readout of file, the one on show (null: named's);
// nothing but the bar without either. The command of the button clicked, or CMD_NONE.
ViewCommand draw_info_bar(DrawTarget* target, const FileEntry* file, const FileEntry* named, Arena* text_arena,
                          const BarInput& input, s64 dpi_percent);
// The frame bar into view_state.frame_bar; only its background without a file of two frames
// or more. Starts scrubbing when the left button goes down on the timeline (the scrub itself is
// the view's, not a command). The command of the button clicked, or CMD_NONE.
ViewCommand draw_frame_bar(DrawTarget* target, const FileEntry* file, Arena* text_arena, const BarInput& input,
                           s64 dpi_percent);

// The info bar if REDRAW_INFO_BAR is set, then the frame bar (of file) if REDRAW_FRAME_BAR is
// set, each bit cleared before its bar is drawn (a bar of no height only has its bit cleared);
// pointer, button and DPI from view_input. Texts
// go into text_arena (the main loop's frame arena). Returns the command of the button clicked
// (a single release clicks at most one), or CMD_NONE.
ViewCommand draw_bars(DrawTarget* target, const FileEntry* file, const FileEntry* named, Arena* text_arena);
