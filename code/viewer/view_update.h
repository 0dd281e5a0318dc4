// The viewer's per-pass entry point: runs the animation clock, draws the bars and the picture
// as the redraw flags ask, and says what the pass did and which bar button was clicked. Main
// thread only; reads view_input, never presents or calls the window system.
#pragma once
#include "foundation/arena.h"
#include "viewer/primitives.h"
#include "viewer/view_command.h"

struct ViewResult {
    bool drew;            // something was drawn: the backbuffer is to be presented
    ViewCommand command;  // a bar button clicked in this pass, for the caller to apply; CMD_NONE
};

// Returns at once (nothing drawn) when no redraw bit is set and nothing animates. Otherwise,
// holding catalogue_lock: the empty view without a current file; else the clock
// (frame_delta_us, the length of the last main-loop pass), the bars whose bits are set, and the
// picture (with a failed file's message) when REDRAW_IMAGE or REDRAW_FRAME is set; bars laid
// over the picture (view_state.overlay_bars) are drawn after it, and with it. target is
// the backbuffer of view_input's size (its pixels null: nothing is drawn and nothing is to be
// presented). frame_arena holds the bar texts and must live until the pass ends.
ViewResult view_update(DrawTarget* target, Arena* frame_arena, s32 frame_delta_us);
