// The process-wide view: the three layout rectangles, the redraw flags, the playback fields and
// the checkerboard colours, what the view reads of the window and the pointer (view_input, kept
// by the shell), and the per-file view operations (zoom steps, zoom at the pointer, fit,
// centring, panning). Main thread only, except redraw_flags, which the loader thread sets too.
// Nothing here draws.
#pragma once
#include <atomic>
#include "catalogue/file_entry.h"
#include "viewer/rect.h"

// redraw_flags bits
enum : u8 {
    REDRAW_INFO_BAR = 1,
    REDRAW_IMAGE = 2,
    REDRAW_FRAME = 4,
    REDRAW_FRAME_BAR = 8,
    REDRAW_ALL = 0x0F,
};

// What the next view_update must draw again. Both threads change it, so every change is an
// atomic OR or AND (redraw_flags |= bits, redraw_flags &= ~bits); a plain store would drop the
// other thread's request.
extern std::atomic<u8> redraw_flags;

// ViewInput.overlay_bars and ViewState.overlay_bars: bars drawn over the picture.
enum : u8 { OVERLAY_INFO_BAR = 1, OVERLAY_FRAME_BAR = 2 };

// The window and the pointer as the view sees them. The shell fills it from its own records
// before every pass and every binding; the view never asks the window system itself.
struct ViewInput {
    s64 client_w, client_h;  // the client area, which the backbuffer matches
    s64 dpi_percent;         // 100 at 96 DPI
    bool pointer_known;      // the pointer has been seen over the window
    s64 pointer_x, pointer_y;  // client coordinates
    // The left mouse button: went down in this pass, held now, came up in this pass.
    bool left_pressed, left_down, left_released;
    // The window covers its monitor: the picture takes the whole client area, and the bars the
    // shell names in overlay_bars (the pointer near their edge) are drawn over it.
    bool fullscreen;
    u8 overlay_bars;  // OVERLAY_ bits; read only when fullscreen
};
constexpr ViewInput VIEW_INPUT_NONE = {0, 0, 100, false, 0, 0, false, false, false, false, 0};
extern ViewInput view_input;

struct ViewState {
    Rect info_bar;   // of no height while a fullscreen view hides it
    Rect frame_bar;  // empty unless the current file is animated (and, fullscreen, shown)
    Rect content;    // where the picture is drawn; may have a height at or below 0
    u8 overlay_bars; // OVERLAY_ bits: the bars laid out over content, drawn after the picture
    s64 current_frame;
    s64 frame_time_us;  // microseconds of the current frame's delay used up
    bool playing;
    f64 speed;
    bool animated;    // the current file has more than one frame
    bool scrubbing;   // the left button went down on the timeline and is still held
    s64 loops_played; // times the current file's animation has run through to its end
    bool play_ended;  // playing stopped because the file's play count was used up
    u32 checker_a, checker_b;
    s64 drag_origin[2];  // client position at the start of a pan drag
    f32 drag_center[2];  // view_center at the start of a pan drag
    // The picture on show is fitted to the content area and is fitted again whenever the area
    // changes; a zoom or a pan by the user ends it, the fit (and showing another file) begins it.
    bool fitted;
};

constexpr ViewState VIEW_STATE_INITIAL = {
    {}, {}, {}, 0, 0, 0, true, 1.0, true, false, 0, false, 0xFFAAAAAAu, 0xFFCCCCCCu, {0, 0}, {0.0f, 0.0f}, false,
};
extern ViewState view_state;

// The zoom values the step commands move between, ascending. Each fraction is the double
// nearest to it; there is no step 1.5.
constexpr f64 zoom_steps[] = {
    1.0 / 8192, 1.0 / 4096, 1.0 / 2048, 1.0 / 1024, 1.0 / 768, 1.0 / 512, 1.0 / 384, 1.0 / 256,
    1.0 / 192,  1.0 / 128,  1.0 / 96,   1.0 / 64,   1.0 / 48,  1.0 / 32,  1.0 / 24,  1.0 / 16,
    1.0 / 12,   1.0 / 8,    1.0 / 6,    1.0 / 4,    1.0 / 3,   1.0 / 2,   2.0 / 3,   1.0,
    2,          3,          4,          6,          8,         12,        16,        24,
    32,         48,         64,         96,         128,       192,       256,       384,
    512,        768,        1024,       2048,       4096,      8192,
};
static_assert(ARRAY_COUNT(zoom_steps) == 46, "46 zoom steps");

// The first zoom step strictly above zoom, or 0 when there is none; the last strictly below,
// or 0.
f64 zoom_step_above(f64 zoom);
f64 zoom_step_below(f64 zoom);

// A screen size v given at 100 % scaled to the DPI percentage a: (v * a + 50) / 100.
constexpr s64 dpi_size(s64 v, s64 a) { return (v * a + 50) / 100; }

// Bar heights at DPI percentage a: two text rows, or one, with padding and a bottom line.
constexpr s64 info_bar_height(s64 a) { return 2 * dpi_size(24, a) + 3 * dpi_size(4, a) + dpi_size(1, a); }
constexpr s64 frame_bar_height(s64 a) { return dpi_size(24, a) + 2 * dpi_size(4, a) + dpi_size(1, a); }

// Lays out info_bar, frame_bar and content for view_input's client size and DPI, with a frame
// bar when file has more than one frame; sets all redraw bits. In a window the info bar is at
// the top, the frame bar below it and content below both. Fullscreen, content is the whole
// client area, and the bars of view_input.overlay_bars lie over it: the info bar at the top, the
// frame bar at the bottom; a bar not shown is left with no height.
void layout_view(const FileEntry* file);
// The bars layout_view would lay over the picture of file now: view_input.overlay_bars less the
// frame bar of a file of one frame, fullscreen; 0 in a window.
u8 view_overlay_bars(const FileEntry* file);

// Whether file has a picture to show and to view: it was decoded (its pictures may be released
// by the memory budget, or still be the reduced one) with a size, and has not failed since.
// A file never decoded, failed or gone has no zoom or centre to tell.
bool view_has_picture(const FileEntry* file);

// The picture point under the pointer (view_input; or the centre of content when not anchored,
// or when no pointer is known) stays where it is. Wakes the loader so that it can make the
// scaled picture. Zooms that are not positive are refused. The view is no longer fitted.
void set_zoom(FileEntry* file, f64 zoom, bool anchored);
// The step above or below the zoom (from a fitted zoom, the step next to it); nothing above
// 8192 or below 1/8192.
void zoom_in_step(FileEntry* file, bool anchored);
void zoom_out_step(FileEntry* file, bool anchored);
// The largest zoom at which the whole picture fits into content, exactly, but never above 1:
// the smaller of content width / picture width and content height / picture height, then
// centred; the view is fitted from now on. When content is empty nothing can fit and the zoom
// stays 1; a zoom below 1/8192 is held there.
void zoom_to_fit(FileEntry* file);
// The fit again when the view is fitted (after the content area changed); nothing otherwise.
void refit_if_fitted(FileEntry* file);
void center_view(FileEntry* file);  // a pan: the view is no longer fitted
// Turns or mirrors the file's picture as shown (viewer/orientation.h): the picture point at the
// centre stays at the centre, and a fitted view is fitted again to the turned picture.
void orient_view(FileEntry* file, u8 op);
// Stores view_center within -1 .. width - 1 and -1 .. height - 1 of the picture as it stands
// turned (a NaN goes to -1). View centres, zooms and pans are all in those display coordinates.
void clamp_center(FileEntry* file, f32 x, f32 y);

// Phases of a drag operation.
enum : u8 { DRAG_END = 1, DRAG_START = 2, DRAG_MOVE = 3 };
// The pan drag, with the pointer in client coordinates: the picture follows the pointer by
// exactly the distance moved, at any zoom. DRAG_END is one last move. A drag that moves the
// picture ends the fitted view.
void drag_pan(FileEntry* file, u8 phase, s64 x, s64 y);

// x <= px < x + w and y <= py < y + h.
constexpr bool rect_contains(const Rect& r, s64 px, s64 py) {
    return r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}
