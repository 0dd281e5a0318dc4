// Window placement maths shared by every back end: the monitor list, the start rectangle
// (centring, bringing a lost window back onto a monitor, the DPI, the minimum size), the DPI
// percentage rule and the backbuffer's capacity and row re-lay. Pure arithmetic on records;
// the only system contact is enumerate_monitors() when the list is first needed.
#pragma once
#include <stdint.h>
#include "shell/window.h"

// Slots of Monitor pointers; readers skip empty slots. slots is null until the first monitor
// is added: the list does not exist yet.
struct MonitorList {
    Monitor** slots;
    s64 count;  // slots allocated
};
extern MonitorList monitor_list;

// Puts monitor into the first empty slot: the list starts with 8 slots and doubles when all are
// taken, the new slots empty. False (monitor not added) when memory runs out.
bool monitor_list_add(MonitorList* list, Monitor* monitor);
// The first record marked primary, else the first record in slot order; null when empty.
Monitor* monitor_list_primary(const MonitorList& list);
// The monitor whose pixel rectangle is nearest to the point (x, y): per axis 0 inside, else the
// distance to the nearer edge column or row, the two added; the first in slot order on a tie.
// Null when the list is empty.
Monitor* monitor_list_nearest(const MonitorList& list, s64 x, s64 y);
// primary_monitor of monitor_list, enumerating the system's monitors first when the list does
// not exist yet.
Monitor* primary_monitor();

// DPI x 100 / 96 (integer division); 100 for a DPI of 0 (unknown).
constexpr s32 dpi_percent_for(u32 dpi) { return dpi ? (s32)((u64)dpi * 100 / 96) : 100; }

// The client rectangle the window reopens with, and whether it reopens maximised (the rectangle
// is then the one un-maximising returns to). x or y at the smallest or largest 32-bit value
// means no saved position. The position is in screen pixels; width and height are pixels at
// the DPI percentage dpi_percent, so that a window keeps its size on the screen at another
// DPI; a dpi_percent of 0 takes them as pixels at any DPI (the files of earlier versions,
// which did not say). The window-state file replaces these at start-up, and its saves keep
// them current (window_state.h).
struct SavedWindowRect {
    s32 x, y, width, height;
    bool maximized;
    s32 dpi_percent;
};
// 1000 x 700 at 100 %: 2000 x 1400 pixels at 200 %.
constexpr SavedWindowRect SAVED_WINDOW_RECT_DEFAULT = {INT32_MIN, INT32_MIN, 1000, 700, false, 100};

// A saved size v counted at from_percent, in pixels at to_percent: v x to / from rounded to the
// nearest (from 100 % that is the DPI rule (v x a + 50) / 100); v itself when from_percent is
// 0 or below (a size in pixels whatever the DPI). A to_percent of 0 or below counts as 100.
s64 window_size_at(s64 v, s32 from_percent, s32 to_percent);
extern SavedWindowRect saved_window_rect;

// Where the client area opens, and the DPI (dots per inch, 96 at 100 %) a back end uses to turn
// it into a window rectangle with its frame.
struct StartRect {
    s64 left, top, right, bottom;
    u32 dpi;
    bool maximized;  // open maximised over this rectangle, which un-maximising returns to
};
// A saved rectangle stays where it was only when it shares at least this many columns and rows
// with one monitor's work area: less is too little to grab and drag back.
constexpr s64 START_RECT_MIN_OVERLAP = 64;
// The saved size is taken at the DPI of the monitor the window opens on (window_size_at);
// width and height below 1 become 1. Without a saved position the client area is centred in
// the primary monitor's work area, cut to that work area's size first (with no monitor at all
// it opens at (0, 0)), and the DPI is the primary monitor's. A saved rectangle, sized for the
// monitor nearest to its corner, that overlaps no work area by START_RECT_MIN_OVERLAP in both
// directions moves onto the monitor whose work area is nearest (the gaps of the two axes added;
// the first in slot order on a tie): sized for that monitor, cut to its work area's size and
// shifted by as little as keeps it inside. A side longer than the span of all work areas
// together is cut to that span and moved inside it. With no monitor it stays as saved, in pixels at
// 100 %. The DPI is that of the monitor nearest to the placed corner (96 with no monitor).
// maximized is the saved one's.
StartRect window_start_rect_on(const SavedWindowRect& saved, const MonitorList& monitors);
// window_start_rect_on for saved_window_rect and the system's monitors (enumerated if needed).
StartRect window_start_rect();

// The smallest power of two of at least width x height x 4 bytes (1 for an empty area); 0
// when the area is beyond any buffer.
s64 backbuffer_capacity_for(s64 width, s64 height);
// Moves rows in place so that a buffer laid out old_w pixels wide keeps its top-left content
// laid out new_w wide: min(old_h, new_h) rows, ascending when narrowing, descending when
// widening, so that no row is overwritten before it moved. Pixels outside the moved area keep
// what they held. False, and nothing moved, when either layout does not fit capacity_bytes.
bool backbuffer_relay_rows(u32* pixels, s64 capacity_bytes, s64 old_w, s64 old_h, s64 new_w, s64 new_h);
// resize_backbuffer for a backbuffer held in the process heap (bb_pixels from the Allocator):
// grows it to the capacity of the client size (never shrinks), re-lays the rows and takes the
// client size. When the larger block cannot be had, the buffer keeps its size and content and
// presenting stretches it until a later resize succeeds. Nothing without WIN_BACKBUFFER.
void backbuffer_resize_in_heap(AppWindow* window);
