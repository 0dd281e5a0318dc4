// The window operations that each window back end implements for its system: code/shell/win32/
// on Windows, code/shell/x11/ on Linux (and a test double in the shell's unit tests). Declared
// once here; the platform-neutral shell and the viewer call them. No system types cross this
// header, and nothing here is defined outside a back end except the event_handler slot.
#pragma once
#include "foundation/str.h"
#include "shell/input.h"
#include "shell/window.h"
#include "shell/window_ops.h"  // present_backbuffer and show_in_explorer, also back-end work

// The function that receives every WindowEvent; null until start-up installs on_window_event.
// Back ends build each event zeroed on the stack and hand it over through emit_window_event;
// events built while the slot is null are dropped.
extern void (*event_handler)(const WindowEvent* event);
inline void emit_window_event(const WindowEvent* event) {
    if (event_handler) event_handler(event);
}

// ---- implemented by each back end, main thread only ----

// Adds one Monitor per display the system reports to monitor_list with monitor_list_add
// (window_layout.h). Each record comes zeroed from mem_realloc(nullptr, sizeof(Monitor)), its
// name from the same Allocator; refresh_hz 0 or 1 is stored as 60, an unknown DPI as 100 %.
// Called by the platform-neutral code only while monitor_list does not exist yet.
void enumerate_monitors();

// Creates the viewer's visible window, titled WINDOW_TITLE (window.h), with its client area at
// window_start_rect() (window_layout.h), maximised over it when the start rectangle says so and
// the system can; its AppWindow record (flags WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER, with
// WIN_MAXIMIZED once the system reports the window maximised; the window's DPI) and a
// backbuffer of the client size whose capacity is backbuffer_capacity_for(); sets
// current_window. Null, with current_window left null, when the window cannot be made.
AppWindow* create_main_window();
// Refreshes the client and outer rectangles (screen coordinates) from the system.
void update_window_geometry(AppWindow* window);
// Adapts the backbuffer to the current client size: grows to backbuffer_capacity_for(), never
// shrinks, re-lays the rows with backbuffer_relay_rows(). Nothing without WIN_BACKBUFFER.
void resize_backbuffer(AppWindow* window);
// present_backbuffer (window_ops.h): copies the backbuffer to the client area, stretched if
// their sizes differ; nothing unless WIN_OPEN and WIN_BACKBUFFER are set and bb_pixels is set.
// Clears WIN_OPEN, releases the backbuffer (WIN_BACKBUFFER clear, its fields zero) and the
// system window. The record stays current_window. Nothing when WIN_OPEN is already clear.
void close_main_window(AppWindow* window);
// Records a DPI the system reported for the window: dpi_percent = dpi_percent_for(dpi).
void set_window_dpi(AppWindow* window, u32 dpi);
// Shows title (UTF-8, at most WINDOW_TITLE_MAX bytes) as the window's title, in any script the
// system can show. Does not keep it in the record: window_title_sync does.
void set_window_title(AppWindow* window, Str title);
// Puts the window over the whole of its monitor without a frame (the system's fullscreen, which
// a window manager carries out where one runs), or gives it back the place, size and maximised
// state it had before. WIN_FULLSCREEN is set at once on entering and cleared on leaving before
// any move or resize that is the window's own place again (see window.h): at once where the
// system puts the window back itself, once the window manager has taken the state away where
// one does it. The new geometry arrives as EV_MOVED and EV_RESIZED, like any other. Nothing when the window already is, or is on its way to, what is asked, or when
// WIN_OPEN is clear.
void set_window_fullscreen(AppWindow* window, bool fullscreen);

// Handles every message the window system has queued, without waiting for more; each becomes
// zero or more WindowEvents through emit_window_event.
void pump_window_messages();
// Sleeps until the window system has a message queued, wake_main_loop is called, or timeout_ms
// pass (no limit when negative); returns at once when a message or a wake is already pending.
// A back end may return earlier for work of its own (reaping the file manager it started).
void wait_for_window_messages(s32 timeout_ms);
// Any thread: ends the main thread's wait_for_window_messages, or the next one if it is not
// waiting now. Never lost.
void wake_main_loop();

// Whether the log also goes to brisalux.log in the settings folder (settings_folder.h): true
// where a windowed program has no console that would show it (Windows).
extern const bool log_file_in_settings_folder;
// The viewer's own folder in the user's settings folder, as the platform spells such names:
// "Brisalux" in %APPDATA% on Windows, "brisalux" in $XDG_CONFIG_HOME on Linux.
extern const char* const settings_folder_name;

// Cursor slots of the cursor table; slot 0 stays empty.
enum : u32 { CURSOR_ARROW = 1 };
// Shows the cursor of slot over the client area; a slot the table lacks changes nothing.
void set_cursor(u32 slot);

// The system clipboard. What is offered is copied and kept by the back end until another
// program takes the clipboard; false when the clipboard cannot be had (it then holds whatever
// it held). A picture is offered as PNG (the bytes given, straight alpha) and as the system's
// own picture form made from pixels (0xAARRGGBB words, top row first); path names its file,
// for programs that paste files (empty: none). Text is UTF-8.
struct ClipboardPicture {
    const u8* png;
    s64 png_size;
    const u32* pixels;
    s64 width, height;
    Str path;  // absolute, '/' separators
};
bool clipboard_offer_picture(const ClipboardPicture& picture);
bool clipboard_offer_text(Str text);

// show_in_explorer (window_ops.h): shows the file name of folder (the entry's own, which is
// the open folder's unless a list of files was given) selected in the system's file manager,
// started by its full path without a shell and without waiting on the window's thread. When
// nothing could show it, pump_window_messages emits EV_NOT_SHOWN with the name (never from
// inside show_in_explorer, which runs in the event handler).
