// The window-state file, window.state in the settings folder (settings_folder.h: config/ beside
// the executable, or the viewer's folder in the user's settings): 28 little-endian bytes, the
// version 3, the restored client rectangle (x, y, width, height, signed 32-bit), a flags word
// (bit 0: maximised) and the DPI percentage the width and height are counted at. Version-2
// files (24 bytes, no DPI) and version-1 files (20 bytes, no flags either) are still read, their
// sizes as pixels at any DPI. Never read or written in portable mode: the callers check
// portable_mode, nothing here does.
#pragma once
#include "foundation/str.h"
#include "shell/window.h"
#include "shell/window_layout.h"

constexpr u32 WINDOW_STATE_VERSION = 3;  // the version written
constexpr u32 WINDOW_STATE_SIZE = 28;
constexpr u32 WINDOW_STATE_VERSION_1 = 1;  // x, y, width and height alone, read as not maximised
constexpr u32 WINDOW_STATE_VERSION_2 = 2;  // and the flags word
constexpr u32 WINDOW_STATE_MAXIMIZED = 1u << 0;  // the flags word's bit
// A stored size below these (at 100 %; in a version-3 file at the DPI it was saved at) is
// raised to them when read.
constexpr s32 WINDOW_STATE_MIN_WIDTH = 300;
constexpr s32 WINDOW_STATE_MIN_HEIGHT = 200;
// The DPI percentages a version-3 file may name (24 to 960 DPI); with any other its sizes are
// read as pixels at any DPI, as those of the earlier versions.
constexpr s32 WINDOW_STATE_DPI_LOWEST = 25;
constexpr s32 WINDOW_STATE_DPI_HIGHEST = 1000;

// The file's full path; empty until window_state_use_default_path or a test sets it. The
// block is kept for the process.
extern Str window_state_file;

// Sets window_state_file to window.state in the settings folder (settings_folder_use_default)
// unless it is set already; it stays empty when there is no settings folder.
void window_state_use_default_path();

// Takes the state of the file bytes into rect when their first word is version 1, 2 or 3, with
// width and height raised to the minimum; a short file reads as if padded with zero bytes.
// False, and rect untouched, for any other version (an empty file reads as 0).
bool window_state_parse(Str bytes, SavedWindowRect* rect);
// The 28 bytes of a version-3 file for the state.
void window_state_encode(const SavedWindowRect& state, u8 out[WINDOW_STATE_SIZE]);
// What a move or size change of window leaves in the state: the client rectangle (each value
// cut to its low 32 bits) with the window's DPI percentage only while the window is neither
// maximised, minimised nor fullscreen, so that the state keeps the rectangle un-maximising
// returns to; the maximised mark unless the window is minimised or fullscreen, since either
// comes back as it was.
void window_state_note(const AppWindow* window, SavedWindowRect* state);

// Reads window_state_file (setting the default path first) into saved_window_rect; a missing,
// unreadable or foreign file leaves the defaults.
void read_window_state();
// Notes window in saved_window_rect and writes that to window_state_file (creating or replacing
// it, and the user's settings folders it lies in when they are missing); failures (no config
// folder, file locked, disk full) are silent.
void save_window_state(const AppWindow* window);
