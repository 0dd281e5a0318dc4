// The window-state file, config/window.state beside the executable: 20 little-endian bytes, the
// version 1 and the client rectangle (x, y, width, height, signed 32-bit). Read once before the
// window exists, written whenever the window moves or changes size. Never read or written in
// portable mode: the callers check portable_mode, nothing here does.
#pragma once
#include "foundation/str.h"
#include "shell/window.h"
#include "shell/window_layout.h"

constexpr u32 WINDOW_STATE_VERSION = 1;
constexpr u32 WINDOW_STATE_SIZE = 20;
// A stored size below these is raised to them when read.
constexpr s32 WINDOW_STATE_MIN_WIDTH = 300;
constexpr s32 WINDOW_STATE_MIN_HEIGHT = 200;

// The file's full path; empty until window_state_use_default_path or a test sets it. The
// block is kept for the process.
inline Str window_state_file = {};
// Sets window_state_file to exe_directory + "config/window.state" unless it is set already.
void window_state_use_default_path();

// Takes the rectangle of the file bytes into rect when their first word is version 1, with
// width and height raised to the minimum; a file shorter than 20 bytes reads as if padded with
// zero bytes. False, and rect untouched, for any other version (an empty file reads as 0).
bool window_state_parse(Str bytes, SavedWindowRect* rect);
// The 20 bytes for the window's client rectangle, each value cut to its low 32 bits.
void window_state_encode(const AppWindow* window, u8 out[WINDOW_STATE_SIZE]);

// Reads window_state_file (setting the default path first) into saved_window_rect; a missing,
// unreadable or foreign file leaves the defaults.
void read_window_state();
// Writes window's client rectangle to window_state_file (creating or replacing it); failures
// (no config folder, file locked, disk full) are silent.
void save_window_state(const AppWindow* window);
