// The records of the viewer's one window and of the display monitors it is placed with, shared
// by every back end and read by the drawing and input code. Plain data: no system headers, no
// operations; creating, placing and presenting the window belong to the back ends.
#pragma once
#include "foundation/base.h"

// One display monitor. Allocated zeroed; name is a heap block owned by the record.
struct Monitor {
    s64 work_x, work_y, work_w, work_h;  // work area (desktop without task bars), virtual screen
    s64 mon_x, mon_y, mon_w, mon_h;      // whole monitor; size from the current display mode
    s32 dpi_percent;                     // effective DPI x 100 / 96; 100 when unknown
    f32 dpi_scale;                       // dpi_percent x 0.01
    u32 refresh_hz;                      // 60 when the mode reports 0 or 1
    s64 name_len;
    char* name;                          // UTF-8, NUL-terminated; null when the system gave none
    u8 flags;                            // MONITOR_PRIMARY
    void* handle;                        // the system's monitor handle
};
enum : u8 { MONITOR_PRIMARY = 1 };

// AppWindow.flags
enum : u32 {
    WIN_OPEN = 1u << 0,            // the window exists
    WIN_FOCUSED = 1u << 1,
    WIN_MINIMIZED = 1u << 2,
    WIN_MAXIMIZED = 1u << 3,
    // The window covers its monitor without a frame. Set from the request to enter on, and kept
    // until the moves and resizes that follow are the window's own place again, so that none on
    // the way passes for it; WIN_MAXIMIZED meanwhile says what the window returns to.
    WIN_FULLSCREEN = 1u << 4,
    WIN_BACKBUFFER = 1u << 5,      // bb_pixels is allocated
    WIN_POINTER_INSIDE = 1u << 16, // the pointer is inside and leave tracking is armed
};

// The window's title: the name of the file asked for and WINDOW_TITLE_SUFFIX, or WINDOW_TITLE
// alone without a file; UTF-8, at most WINDOW_TITLE_MAX bytes.
constexpr char WINDOW_TITLE[] = "Brisalux";
constexpr char WINDOW_TITLE_SUFFIX[] = " - Brisalux";
constexpr s64 WINDOW_TITLE_MAX = 1000;  // whole in any system's buffer of 1024 units

// The viewer's window. Created once, never freed; it stays current_window after closing.
// Backbuffer pixels are 32-bit words 0xAARRGGBB (bytes B, G, R, A; the display ignores A), top
// row first, rows without gaps: pixel (x, y) is bb_pixels[y * bb_width + x]. bb_capacity is a
// power of two of at least 4 * bb_width * bb_height bytes and never shrinks.
struct AppWindow {
    s64 client_x, client_y;  // top-left of the client area, screen coordinates
    s64 client_w, client_h;
    s64 outer_x, outer_y, outer_w, outer_h;  // the window with its frame, screen coordinates
    s32 dpi_percent;  // window DPI x 100 / 96; 100 at creation
    f32 dpi_scale;    // dpi_percent x 0.01
    u32 flags;        // WIN_*
    s64 bb_width, bb_height;
    u32* bb_pixels;
    s64 bb_capacity;  // bytes
    // The back end's own record of the window, which holds the system's handles; only the back
    // end that made the window reads it.
    void* backend;
    // The title last given to the window (window_title.h); empty until the first one.
    s64 title_len;
    char title[WINDOW_TITLE_MAX + 1];
};

// The one window; null until it exists, and for good if creating it failed. Main thread only.
extern AppWindow* current_window;
