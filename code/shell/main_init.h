// Start-up: main_init brings the viewer up in a fixed order (arenas, window state, font,
// window, event handler, frame pacing, lists, locks, plug-ins, the file named at start, layout,
// loader thread) and then runs the main loop. The process entries of the back ends call it
// once, after os_init; nothing is torn down when it returns.
#pragma once
#include "foundation/str.h"

// The window-state file is neither read nor written; set from the executable's name.
extern bool portable_mode;
// Cleared once, when the window closes; the main loop then ends.
extern bool running;

// True when some 8 bytes of name, each OR-ed with 0x20, spell "portable".
bool name_marks_portable(Str name);
// The scratch arena's reservation for the installed memory in bytes: half of it, at most
// 2 GiB; 2 GiB when the amount is unknown (0).
u64 scratch_reserve_for(u64 installed_bytes);

// Opens what the start-up arguments name, each with '\' turned into '/' where the system
// separates paths with it: one file in its folder (open_file), one folder at its first
// picture in name order, several files as a given list in their order (open_file_list; folders
// among them are left out). Nothing for no argument, or a folder without pictures.
void open_command_line_files(const Str* arguments, s64 count);

// The log file (where the back end wants one) takes at most this much.
constexpr u64 LOG_FILE_LIMIT = 1ull << 20;
// Starts the log file brisalux.log in the settings folder (settings_folder.h), anew; nothing
// when it cannot be made (no settings folder at all, a disk that refuses it).
void open_log_file();

// files: the paths the viewer was started with, options taken out (command_line.h), made
// absolute by the entry; count may be 0. Returns 0 once the window has been closed, 1 when the
// window cannot be created.
int main_init(const Str* files, s64 count);
