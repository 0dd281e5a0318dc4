// Stepping through the display list: switch_to_file makes another entry the current file and
// shows it at once when it has a picture (or a failure) to show; otherwise the decoder is asked
// for it and show_current_if_ready shows it once it arrived. Main thread; never changes the
// display list and never decodes.
#pragma once
#include "foundation/base.h"

// What a switch (or an open, or an arrival) did, for whoever shows the file on show: nothing at
// all; another entry shown, as it was last left; an entry shown for the first time, to be
// fitted to the view; or another entry made current whose picture is still to come (the view
// keeps what it shows, the info bar names the new file). Whoever asked lays the view out for
// the file on show after a shown outcome.
enum SwitchOutcome : u8 { SWITCH_NOTHING = 0, SWITCH_SHOWN = 1, SWITCH_DECODED = 2, SWITCH_PENDING = 3 };

// Makes display-list position i current; below 0 means the last position, at or beyond the
// count the first. Nothing happens while the list is not ready or empty. The direction the
// files ahead are looked for in is direction (+1 or -1), or with 0 the step's own. Takes
// catalogue_lock.
SwitchOutcome switch_to_file(s64 i, s32 direction = 0);

// When current_file has something to show (its picture, a reduced picture, or its failure) and
// is not on show yet, it becomes shown_file, and the file shown before previous_file: the
// outcome is SWITCH_DECODED for a file never shown before (it is no longer fresh), SWITCH_SHOWN
// otherwise. SWITCH_NOTHING when nothing changed. Main thread; takes catalogue_lock.
SwitchOutcome show_current_if_ready();
