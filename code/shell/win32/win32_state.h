// The Win32 window back end's one state record and the calls its files make to each other.
// Included only by code/shell/win32/ and the back end's own tests; the rest of the viewer sees
// the back end through shell/window_backend.h. Main thread only.
#pragma once
#include "shell/command_line.h"
#include "shell/event_rules.h"
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"
#include "shell/keys.h"
#include "shell/window.h"

constexpr int CURSOR_TABLE_SLOTS = 32;
// The style the window is created with: WS_OVERLAPPEDWINDOW | WS_VISIBLE, no extended style.
constexpr DWORD MAIN_WINDOW_STYLE = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
static_assert(MAIN_WINDOW_STYLE == 0x10CF0000, "overlapped and visible");
// Class names are atoms, which hold at most this many characters.
constexpr int CLASS_NAME_UNITS = 255;

// The system's side of one window, the record AppWindow.backend points to: made with the
// window and never freed, like the AppWindow. After closing, hwnd and hdc keep their values.
struct Win32Window {
    HWND hwnd;
    HDC hdc;    // the window's own device context (its class has CS_OWNDC), fetched once and kept
    u32 style;  // the style the window was created with
};
inline Win32Window* win32_window(const AppWindow* app) { return (Win32Window*)app->backend; }

struct Win32State {
    HINSTANCE instance;
    bool class_registered;                    // stays false after a failed registration
    wchar_t class_name[CLASS_NAME_UNITS + 1];  // the executable's path (its last 255 units)
    HCURSOR* cursor_table;                    // CURSOR_TABLE_SLOTS slots; 0 and 13 and up empty
    ClickMemory clicks[3];                    // left, middle, right
    HANDLE wake_event;                        // auto-reset; set by wake_main_loop on any thread
    // While fullscreen: the style and the placement (maximised or not, and the rectangle it
    // restores to) the window goes back to.
    LONG_PTR windowed_style;
    WINDOWPLACEMENT windowed_placement;
    // The name of a file explorer could not be started for (a heap block), until the next pump
    // reports it; the empty Str while none waits.
    Str not_shown;
};
extern Win32State win32_state;

// win32_cursors.cpp: allocates the cursor table and loads slots 1 to 12. Process entry, once.
void win32_cursors_create();

// win32_window_proc.cpp: the class's window procedure.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// The dropped files of drop as a drop path list (event_rules.h), '\' turned into '/', with
// count and the drop point (client coordinates); null with count 0 when nothing can be had.
char* win32_drop_list(HDROP drop, u32* count, s64* x, s64* y);

// win32_keys.cpp: the key of a virtual-key code, as WM_KEYDOWN and WM_KEYUP give it; KEY_NONE
// for a code outside the vocabulary.
Key win32_key(WPARAM virtual_key);

// win32_window.cpp: the class name for an executable path of units UTF-16 units: the path,
// or its last CLASS_NAME_UNITS units when longer. Writes the NUL.
void win32_class_name_for(const wchar_t* path, int units, wchar_t out[CLASS_NAME_UNITS + 1]);

// win32_command_line.cpp: what a command line in UTF-8 asks for (command_line.h), its files
// made absolute against the working folder where they are relative (a bare name, a
// folder-relative path, a drive-relative "D:x" or a rooted "\x"). The files point into line
// when already absolute, else into never-freed heap blocks; the array is in arena.
StartRequest win32_start_request(Str line, Arena* arena);
// Whether a path names a drive and a root ("C:\", "C:/") or is a UNC or device path ("\\x").
bool win32_path_is_absolute(Str path);

// win32_explorer.cpp: the command line show_in_explorer starts explorer with to show path (UTF-8,
// '/' or '\' separators) selected in the file explorer, in UTF-16 in a new process-heap block:
// explorer /select,"<path with backslashes>". Null when the path is empty, holds a '"' (no
// Windows name can; quoting it safely is impossible) or the block cannot be had.
wchar_t* win32_explorer_command(Str folder, Str name);

// win32_text_box.cpp: text (UTF-8, lines ended by LF) in a box of its own in a fixed-pitch
// font, with an OK button; waits until it is closed. False when the box could not be shown.
// An error sounds the system's error sound first.
bool win32_text_box_show(Str text, bool error);
// The same box without waiting, for a look at it; closed (and its memory released) by
// win32_text_box_close. Null when it could not be made.
HWND win32_text_box_open(Str text);
void win32_text_box_close(HWND box);
// The box's font: fixed pitch, 10 points at dpi (Consolas where there is one); DeleteObject.
HFONT win32_fixed_pitch_font(int dpi);
// win32_explorer.cpp: emits EV_NOT_SHOWN for the file explorer could not be started for, if
// any (pump_window_messages).
void win32_report_not_shown();
