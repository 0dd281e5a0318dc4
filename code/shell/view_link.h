// The shell's side of the viewer: the view's input record filled from the window and InputState,
// one drawing pass (draw, present, then the command of a clicked bar button), and the
// catalogue's notifications turned into redraw bits. Main thread, except view_catalogue_changed,
// which the loader thread calls.
#pragma once
#include "foundation/base.h"

// view_input from current_window (client size, DPI) and InputState (the pointer in client
// coordinates, the left button's marks of this frame).
void view_input_sync();
// view_update on current_window's backbuffer with the frame arena and the last pass's length;
// presents what it drew, then applies the command of a bar button clicked (after the drawing).
void view_pass();
// The catalogue's notification (catalogue_notify): the redraw bits of what changed, and a wake
// for a main loop that waits.
void view_catalogue_changed(u32 changes);
