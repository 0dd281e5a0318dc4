// The shell's side of the viewer: the view's input record filled from the window and InputState,
// and one drawing pass (draw, present) that hands back the command of a clicked bar button for
// the caller to apply. Main thread only.
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/arena.h"
#include "viewer/view_command.h"

// view_input from current_window (client size, DPI) and InputState (the pointer in client
// coordinates, the left button's marks of this frame).
void view_input_sync();
// layout_view for file (the file on show, or null), fitted again when the view is fitted, and
// the box a file's first picture is fitted into handed to the decoder: the client area below
// the info bar.
void view_layout_for(FileEntry* file);
// view_update on current_window's backbuffer with the pass's arena and the last pass's length;
// presents what it drew. Returns the command of a bar button clicked, CMD_NONE without one.
ViewCommand view_pass(Arena* frame_arena, s32 frame_delta_us);
