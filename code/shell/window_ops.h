// The two window operations the viewer asks of the shell: presenting the backbuffer and
// showing a file selected in the system's file manager. Declarations only; each back end
// defines them, and tests that draw define their own recording versions.
#pragma once
#include "foundation/str_record.h"
#include "shell/window.h"

// Copies the window's backbuffer to its client area; does nothing without a backbuffer.
void present_backbuffer(AppWindow* window);
// Shows the file name of folder (no trailing '/') selected in the file manager. Starts the
// helper without waiting for it; when nothing could show the file, a later pump_window_messages
// says so with an EV_NOT_SHOWN event.
void show_in_explorer(Str folder, Str name);
