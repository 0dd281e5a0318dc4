// Stepping through the display list: switch_to_file makes another entry the shown file,
// decoding it first when it holds no pictures. Main thread; never changes the display list.
#pragma once
#include "foundation/base.h"

// What a switch (or an open) did, for whoever shows the current file: nothing at all; another
// entry made current, to be shown as it was last left; or an entry decoded just now, to be
// fitted to the view. Whoever asked lays the view out for the current file afterwards.
enum SwitchOutcome : u8 { SWITCH_NOTHING = 0, SWITCH_SHOWN = 1, SWITCH_DECODED = 2 };

// Shows display-list position i; below 0 means the last position, at or beyond the count the
// first. Nothing happens while the list is not ready or empty. A failed decode still shows the
// entry (without a picture).
SwitchOutcome switch_to_file(s64 i);
