// The X11 back end's one state record and the calls its files make to each other. Included
// only by code/shell/x11/ and the back end's own tests; the rest of the viewer sees the back
// end through shell/window_backend.h. Main thread only.
#pragma once
#include <sys/types.h>
#include "foundation/os_process.h"
#include "shell/event_rules.h"
#include "shell/keys.h"
#include "shell/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

// One showing of a file by show_in_explorer, from the call until it is done: the child that
// runs for it now, and what follows when that one fails. Asking the file manager over D-Bus
// comes first, opening the folder second; a showing that neither could do waits in FAILED for
// the next pump to report it.
enum : u8 { X11_REVEAL_FREE = 0, X11_REVEAL_ASKING = 1, X11_REVEAL_OPENING = 2, X11_REVEAL_FAILED = 3 };
struct X11Reveal {
    u8 step;          // X11_REVEAL_*
    bool ended;       // ASKING: dbus-send ran past its deadline and was killed
    pid_t pid;        // ASKING: dbus-send, OPENING: xdg-open (process's id); 0 in the other steps
    OsProcess process;  // the child while pid is not 0
    s64 deadline_ms;  // ASKING: dbus-send is ended when the monotonic clock reaches this
    char* folder;     // heap: the folder xdg-open is given
    char* name;       // heap: the file's name, for the report when nothing could show it
};
constexpr int X11_REVEAL_SLOTS = 16;
// How long dbus-send waits for the file manager's reply (a file manager that D-Bus starts for
// the call answers once it shows the file), and how long it may run before it is ended.
constexpr s64 X11_REVEAL_REPLY_MS = 3000;
constexpr s64 X11_REVEAL_DEADLINE_MS = 4000;

// The drag-and-drop conversation with one source at a time.
struct X11Drop {
    Window source;       // 0: no drag over the window
    u32 version;         // the protocol version both sides speak (at most 5)
    bool uri_offered;    // the source offers text/uri-list
    bool awaiting_data;  // the drop was accepted and the selection was asked for
    s64 root_x, root_y;  // the last position the source reported, screen coordinates
};

// One INCR transfer of the clipboard to a requestor: the data goes in pieces, one each time the
// requestor deletes the property.
struct X11Transfer {
    Window requestor;  // 0: the slot is free
    Atom property;
    s64 kind;          // index into X11Clipboard::data
    s64 offset;        // bytes sent so far
};
constexpr int X11_TRANSFER_SLOTS = 8;

// What the viewer offers on the CLIPBOARD selection while it owns it.
enum : s64 { CLIP_PNG, CLIP_URI_LIST, CLIP_TEXT, CLIP_KINDS };
struct X11Clipboard {
    bool owned;
    char* data[CLIP_KINDS];  // heap blocks, null for a kind not on offer
    s64 size[CLIP_KINDS];
    X11Transfer transfers[X11_TRANSFER_SLOTS];
};

struct X11State {
    Display* display;
    int screen;
    Window root;
    Window window;  // 0 while no window exists
    Visual* visual;
    int depth;
    Colormap colormap;
    GC gc;
    AppWindow* app;  // the record of window; its backend is this record

    // Atoms, interned once at connection.
    Atom wm_protocols, wm_delete_window, wm_state, net_wm_ping, net_wm_name, net_wm_icon_name, net_wm_icon,
        net_wm_pid, net_wm_state, net_wm_state_hidden, net_wm_state_max_vert, net_wm_state_max_horz,
        net_wm_state_fullscreen, net_frame_extents, net_workarea, net_current_desktop, net_supporting_wm_check, utf8_string;
    Atom xdnd_aware, xdnd_enter, xdnd_position, xdnd_status, xdnd_leave, xdnd_drop, xdnd_finished,
        xdnd_selection, xdnd_type_list, xdnd_action_copy, text_uri_list, drop_property;

    // Presentation: the backbuffer lives in a shared-memory segment while use_shm holds, in
    // the process heap otherwise. image describes it at its current size (null when empty).
    bool use_shm;
    XShmSegmentInfo shm;  // shmaddr null: no segment
    XImage* image;

    // Input.
    bool detectable_repeat;   // the server reports held keys as presses without releases
    u8 keys_down[(KEY_COUNT + 7) / 8];  // the keys currently held, for telling repeats apart
    ClickMemory clicks[3];    // left, middle, right
    DoubleClickLimits click_limits;
    bool minimized, maximized;  // as last reported to the window's record
    // Fullscreen: as _NET_WM_STATE last said, the change asked for and not yet seen there, and
    // (without a window manager, which the back end then stands in for) the place to go back to.
    bool fullscreen;
    u8 fullscreen_asked;  // X11_FULLSCREEN_
    s64 restore_x, restore_y, restore_w, restore_h;

    // Resolution: Xft.dpi of the resource database, 0 when it has none.
    u32 xft_dpi;

    X11Drop drop;
    X11Clipboard clipboard;
    Atom clipboard_atom, targets, incr, timestamp, image_png, text_plain_utf8, clipboard_property;
    Cursor cursors[32];  // made on first use; slot 0 and slots 13 and up stay 0
    u32 cursor_shown;
    X11Reveal reveals[X11_REVEAL_SLOTS];

    int last_error;  // error code of the last X error the handler saw

    // An eventfd that wake_main_loop writes from any thread; made with the connection, before
    // any other thread exists, and never closed. -1 without one.
    int wake_fd = -1;
};
extern X11State x11_state;
enum : u8 { X11_FULLSCREEN_SETTLED = 0, X11_FULLSCREEN_ENTERING = 1, X11_FULLSCREEN_LEAVING = 2 };

// Opens the display (once; false when there is none) and prepares atoms, the resource
// database's DPI and key repeat. Idempotent.
bool x11_connect();
// Brackets requests whose failure must be known at once: begin waits for everything sent so
// far and forgets earlier errors; end waits for the bracketed requests and says whether any
// of them failed.
void x11_error_trap_begin();
bool x11_error_trap_end();

// Whether a window manager that follows the desktop conventions runs (x11_window.cpp).
bool x11_window_manager_runs();
// x11_fullscreen.cpp: WIN_FULLSCREEN of the window's record from the state last read and the
// change asked for; a change the state now shows is no longer waited for.
void x11_mark_fullscreen(AppWindow* window);

// x11_monitors.cpp: Xft.dpi read afresh from the root window's RESOURCE_MANAGER; 0 if unset.
u32 x11_read_xft_dpi();
// x11_monitors.cpp: the double-click time in milliseconds the same database gives
// (multiClickTime); 0 if unset.
u32 x11_read_multi_click_time();
// x11_present.cpp: makes the first backbuffer for window (bb_capacity from its client size);
// false when no memory can be had. Frees it again.
bool x11_backbuffer_create(AppWindow* window);
void x11_backbuffer_free(AppWindow* window);
// Whether the backbuffer is a shared-memory segment (false: heap block and XPutImage).
bool x11_presents_with_shm();
// x11_events.cpp: handles one event of the connection.
void x11_handle_event(XEvent* event);
// x11_dnd.cpp: the XDND client messages and the selection that carries the dropped list.
bool x11_dnd_client_message(const XClientMessageEvent* event);  // true when it was one
void x11_dnd_selection_notify(const XSelectionEvent* event);
// x11_clipboard.cpp: the selection requests of other programs and their INCR transfers; true
// when the event was the clipboard's.
bool x11_clipboard_event(XEvent* event);

// x11_reveal.cpp: moves each showing on without blocking: reaps the children that ended,
// ends a dbus-send past its deadline, and opens the folder when asking failed.
void x11_reap_reveals();
// Emits EV_NOT_SHOWN for each showing that nothing could do, and frees its slot. Only from the
// pump, never inside the event handler.
void x11_report_reveals();
// Whether a showing is under way (its children are then reaped soon after they end), and
// whether one waits to be reported.
bool x11_reveals_busy();
bool x11_reveals_to_report();
// show_in_explorer for name in folder (no trailing '/'; a relative folder is taken from the
// working directory).
void x11_show_in_file_manager(Str folder, Str name);

// Pure helpers, tested on their own.
// x11_keys.cpp: the key of a key symbol (its unshifted symbol), KEY_NONE for a symbol outside
// the vocabulary.
Key x11_key(KeySym symbol);
// The UTF-32 character a key symbol types, 0 for none.
u32 x11_keysym_char(KeySym symbol);
// x11_dnd.cpp: the local paths of a text/uri-list (file: URIs only, percent-decoded), as a
// drop path list (event_rules.h); count receives the number of paths. Null with count 0 when
// no line is a usable file URI or memory runs out. host is this machine's name.
char* x11_uri_list_to_drop_list(const char* data, s64 len, const char* host, u32* count);
// x11_reveal.cpp: "file://" and path with every byte outside A-Z a-z 0-9 - . _ ~ / written as
// %XX; the result is a heap block (mem_free), the empty Str without memory.
Str x11_file_uri(Str absolute_path);
