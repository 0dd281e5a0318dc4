// The shell's side of the viewer: the view's input record filled from the window and InputState,
// and one drawing pass (draw, present) that hands back the command of a clicked bar button for
// the caller to apply. Main thread only.
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/arena.h"
#include "viewer/view_command.h"

// Within this many pixels (at 100 %, scaled with the DPI) of the top or the bottom of a
// fullscreen window, the pointer brings the info bar or the frame bar over the picture.
constexpr s64 FULLSCREEN_BAR_ZONE = 100;
// The bars (OVERLAY_ bits of view_state.h) the pointer brings over a fullscreen picture of
// w x h at a DPI percentage: the info bar while the pointer, seen and inside the client area, is
// in the top zone, the frame bar while it is in the bottom zone or holds the timeline's scrub.
// Client coordinates.
u8 fullscreen_bars_for(s64 w, s64 h, s64 dpi_percent, bool pointer_seen, s64 x, s64 y, bool scrubbing);

// view_input from current_window (client size, DPI, fullscreen) and InputState (the pointer in
// client coordinates, the left button's marks of this frame, and fullscreen_bars_for of them,
// the pointer counted as seen while it is inside the window).
void view_input_sync();
// layout_view for file (the file on show, or null), fitted again when the view is fitted, and
// the box a file's first picture is fitted into handed to the decoder: the client area below
// the info bar (all of it, fullscreen).
void view_layout_for(FileEntry* file);
// Fullscreen, lays the view out for file again when the pointer now brings other bars over the
// picture than those laid out: only crossing the edge of a zone changes anything.
void view_bars_follow_pointer(FileEntry* file);
// view_update on current_window's backbuffer with the pass's arena and the last pass's length;
// presents what it drew. Returns the command of a bar button clicked, CMD_NONE without one.
ViewCommand view_pass(Arena* frame_arena, s32 frame_delta_us);
