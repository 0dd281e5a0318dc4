// The cursor table: slots 1 to 12 hold the cursor font's nearest equivalents of the arrow,
// hand, wait, text, cross, forbidden, help and the four sizing cursors; slot 0 and the rest stay
// empty. Each cursor is made when it is first shown: reading the cursor theme for all twelve
// at start-up took longer than the rest of the window's creation. Main thread only.
#include "shell/window_backend.h"
#include "shell/x11/x11_state.h"

#include <X11/cursorfont.h>

static const unsigned CURSOR_SHAPES[13] = {
    0,                       // empty
    XC_left_ptr,             // arrow
    XC_hand2,                // hand
    XC_watch,                // wait
    XC_xterm,                // text beam
    XC_crosshair,            // cross
    XC_X_cursor,             // forbidden
    XC_question_arrow,       // help
    XC_fleur,                // move in all directions
    XC_sb_h_double_arrow,    // size west-east
    XC_sb_v_double_arrow,    // size north-south
    XC_bottom_right_corner,  // size north-west to south-east
    XC_bottom_left_corner,   // size north-east to south-west
};

void set_cursor(u32 slot) {
    X11State& s = x11_state;
    if (!s.display || !s.window || slot >= 32) return;
    // Defining it once is enough: the server shows it whenever the pointer is over the window.
    if (s.cursor_shown == slot) return;
    if (!s.cursors[slot] && slot >= 1 && slot <= 12) s.cursors[slot] = XCreateFontCursor(s.display, CURSOR_SHAPES[slot]);
    if (!s.cursors[slot]) return;
    XDefineCursor(s.display, s.window, s.cursors[slot]);
    s.cursor_shown = slot;
}
