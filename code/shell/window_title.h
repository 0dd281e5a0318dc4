// The window's title follows the file asked for (current_file, which the info bar names even
// while its picture is still to come): its name and WINDOW_TITLE_SUFFIX, or WINDOW_TITLE alone
// without a file (window.h). Main thread only; the back end shows the text, nothing here calls
// the window system except through set_window_title.
#pragma once
#include "foundation/str.h"
#include "shell/window.h"

// The title for a file name (empty: no file) in out, NUL-terminated; returns its length. A name
// too long for WINDOW_TITLE_MAX bytes with the suffix is cut before a whole character.
s64 window_title_for(Str name, char out[WINDOW_TITLE_MAX + 1]);
// Gives current_window the title of current_file when it is not the one the window has (kept in
// its record). With catalogue_lock held; nothing without an open window.
void window_title_sync();
