// The viewer's per-pass entry point: runs the animation clock, draws the bars and the picture
// as the redraw flags ask, and presents the backbuffer. Main thread only.
#pragma once
#include "foundation/arena.h"
#include "shell/main_loop.h"

// Returns at once when no redraw bit is set and no animation is shown. Otherwise, holding
// catalogue_lock: the empty view without a current file; else the clock (frame_delta_us, the
// length of the last main-loop pass), the bars whose bits are set and the picture when
// REDRAW_IMAGE or REDRAW_FRAME is set; then presents current_window's backbuffer.
// frame_arena holds the bar texts and must live until the pass ends; it is not reset here.
void view_update(Arena* frame_arena, s32 frame_delta_us);

// The pass as the main loop and the resize handling run it, on the main loop's frame arena and
// last pass length. Inline, so that only the shell, which owns those globals, refers to them.
inline void view_update() { view_update(&frame_arena, frame_delta_us); }
