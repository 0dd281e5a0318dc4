// The monitor list, the start rectangle and the backbuffer rules of window_layout.h. Main thread
// only. Holds no system state: the back ends supply the monitors and own the window.
#include "shell/window_layout.h"
#include "foundation/arena.h"
#include "shell/window_backend.h"

MonitorList monitor_list = {};
SavedWindowRect saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;

bool monitor_list_add(MonitorList* list, Monitor* monitor) {
    for (s64 i = 0; i < list->count; ++i) {
        if (!list->slots[i]) {
            list->slots[i] = monitor;
            return true;
        }
    }
    s64 old_count = list->count;
    s64 new_count = old_count ? old_count * 2 : 8;
    // mem_realloc of a null block is zero-filled; a grown block gets its new half cleared here.
    Monitor** slots = (Monitor**)mem_realloc(list->slots, (u64)new_count * sizeof(Monitor*));
    if (!slots) return false;
    memset(slots + old_count, 0, (size_t)(new_count - old_count) * sizeof(Monitor*));
    slots[old_count] = monitor;
    list->slots = slots;
    list->count = new_count;
    return true;
}

Monitor* monitor_list_primary(const MonitorList& list) {
    for (s64 i = 0; i < list.count; ++i)
        if (list.slots[i] && (list.slots[i]->flags & MONITOR_PRIMARY)) return list.slots[i];
    for (s64 i = 0; i < list.count; ++i)
        if (list.slots[i]) return list.slots[i];
    return nullptr;
}

// Distance from v to the span [start, start + size - 1]; 0 inside.
static s64 axis_distance(s64 v, s64 start, s64 size) {
    s64 last = start + size - 1;
    if (v >= start && v <= last) return 0;
    s64 to_start = v < start ? start - v : v - start;
    s64 to_last = v < last ? last - v : v - last;
    return to_start < to_last ? to_start : to_last;
}

Monitor* monitor_list_nearest(const MonitorList& list, s64 x, s64 y) {
    Monitor* best = nullptr;
    s64 best_distance = 0;
    for (s64 i = 0; i < list.count; ++i) {
        Monitor* m = list.slots[i];
        if (!m) continue;
        s64 d = axis_distance(x, m->mon_x, m->mon_w) + axis_distance(y, m->mon_y, m->mon_h);
        if (!best || d < best_distance) {
            best = m;
            best_distance = d;
        }
    }
    return best;
}

static void ensure_monitors() {
    if (!monitor_list.slots) enumerate_monitors();
}

Monitor* primary_monitor() {
    ensure_monitors();
    return monitor_list_primary(monitor_list);
}

static bool marks_no_position(s32 v) { return v == INT32_MIN || v == INT32_MAX; }

// The DPI of a monitor for the frame adjustment: its percentage back in dots per inch.
static u32 monitor_dpi(const Monitor* m) {
    return m && m->dpi_percent > 0 ? (u32)((s64)m->dpi_percent * 96 / 100) : 96;
}

// Columns shared by the spans [a, a + a_size) and [b, b + b_size); 0 when none.
static s64 span_overlap(s64 a, s64 a_size, s64 b, s64 b_size) {
    s64 lo = a > b ? a : b;
    s64 hi = a + a_size < b + b_size ? a + a_size : b + b_size;
    return hi > lo ? hi - lo : 0;
}

// Columns from the nearer end of the span [a, a + a_size) to the nearer end of [b, b + b_size):
// 0 when they share one, 1 when they touch.
static s64 span_gap(s64 a, s64 a_size, s64 b, s64 b_size) {
    if (a + a_size <= b) return b - (a + a_size) + 1;
    if (b + b_size <= a) return a - (b + b_size) + 1;
    return 0;
}

static bool has_work_area(const Monitor* m) { return m && m->work_w > 0 && m->work_h > 0; }

// Whether the rectangle shares enough of some work area to stay where it is.
static bool rect_on_a_work_area(s64 left, s64 top, s64 width, s64 height, const MonitorList& monitors) {
    for (s64 i = 0; i < monitors.count; ++i) {
        const Monitor* m = monitors.slots[i];
        if (!has_work_area(m)) continue;
        if (span_overlap(left, width, m->work_x, m->work_w) >= START_RECT_MIN_OVERLAP &&
            span_overlap(top, height, m->work_y, m->work_h) >= START_RECT_MIN_OVERLAP)
            return true;
    }
    return false;
}

static const Monitor* nearest_work_area(s64 left, s64 top, s64 width, s64 height, const MonitorList& monitors) {
    const Monitor* best = nullptr;
    s64 best_gap = 0;
    for (s64 i = 0; i < monitors.count; ++i) {
        const Monitor* m = monitors.slots[i];
        if (!has_work_area(m)) continue;
        s64 gap = span_gap(left, width, m->work_x, m->work_w) + span_gap(top, height, m->work_y, m->work_h);
        if (!best || gap < best_gap) {
            best = m;
            best_gap = gap;
        }
    }
    return best;
}

// v moved as little as keeps [v, v + size) inside [start, start + span); size fits the span.
static s64 keep_inside(s64 v, s64 size, s64 start, s64 span) {
    if (v < start) return start;
    if (v + size > start + span) return start + span - size;
    return v;
}

// The smallest rectangle holding every work area; false when no monitor has one.
static bool work_areas_span(const MonitorList& monitors, s64* x, s64* y, s64* w, s64* h) {
    s64 left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (s64 i = 0; i < monitors.count; ++i) {
        const Monitor* m = monitors.slots[i];
        if (!has_work_area(m)) continue;
        if (!any || m->work_x < left) left = m->work_x;
        if (!any || m->work_y < top) top = m->work_y;
        if (!any || m->work_x + m->work_w > right) right = m->work_x + m->work_w;
        if (!any || m->work_y + m->work_h > bottom) bottom = m->work_y + m->work_h;
        any = true;
    }
    *x = left, *y = top, *w = right - left, *h = bottom - top;
    return any;
}

s64 window_size_at(s64 v, s32 from_percent, s32 to_percent) {
    if (from_percent <= 0) return v;
    s64 to = to_percent > 0 ? to_percent : 100;
    return (v * to + from_percent / 2) / from_percent;
}

static s32 monitor_percent(const Monitor* m) { return m && m->dpi_percent > 0 ? m->dpi_percent : 100; }

// The saved size in pixels on monitor m (at 100 % without one), each side at least 1.
static void size_on(const SavedWindowRect& saved, const Monitor* m, s64* width, s64* height) {
    s32 to = monitor_percent(m);
    *width = window_size_at(saved.width, saved.dpi_percent, to);
    *height = window_size_at(saved.height, saved.dpi_percent, to);
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
}

StartRect window_start_rect_on(const SavedWindowRect& saved, const MonitorList& monitors) {
    s64 width, height;
    StartRect r = {};
    r.maximized = saved.maximized;
    if (marks_no_position(saved.x) || marks_no_position(saved.y)) {
        const Monitor* primary = monitor_list_primary(monitors);
        size_on(saved, primary, &width, &height);
        // A window placed by the viewer opens whole on its monitor: the default size at a high
        // DPI can be larger than a small screen.
        if (has_work_area(primary)) {
            if (width > primary->work_w) width = primary->work_w;
            if (height > primary->work_h) height = primary->work_h;
        }
        if (primary) {
            r.left = primary->work_x + primary->work_w / 2 - width / 2;
            r.top = primary->work_y + primary->work_h / 2 - height / 2;
        }
        r.dpi = monitor_dpi(primary);
    } else {
        r.left = saved.x;
        r.top = saved.y;
        size_on(saved, monitor_list_nearest(monitors, r.left, r.top), &width, &height);
        // A window saved on a monitor that is gone, or dragged almost off the screen, would
        // open where nobody can reach it.
        if (!rect_on_a_work_area(r.left, r.top, width, height, monitors)) {
            if (const Monitor* m = nearest_work_area(r.left, r.top, width, height, monitors)) {
                size_on(saved, m, &width, &height);
                if (width > m->work_w) width = m->work_w;
                if (height > m->work_h) height = m->work_h;
                r.left = keep_inside(r.left, width, m->work_x, m->work_w);
                r.top = keep_inside(r.top, height, m->work_y, m->work_h);
            }
        }
        // Never larger than the desktop, whatever the file says (100000 x 100000 would take
        // gigabytes of backbuffer at every start): a side longer than the work areas span is cut
        // to that span and moved inside it.
        s64 box_x, box_y, box_w, box_h;
        if (work_areas_span(monitors, &box_x, &box_y, &box_w, &box_h)) {
            if (width > box_w) {
                width = box_w;
                r.left = keep_inside(r.left, width, box_x, box_w);
            }
            if (height > box_h) {
                height = box_h;
                r.top = keep_inside(r.top, height, box_y, box_h);
            }
        }
        r.dpi = monitor_dpi(monitor_list_nearest(monitors, r.left, r.top));
    }
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}

StartRect window_start_rect() {
    ensure_monitors();
    return window_start_rect_on(saved_window_rect, monitor_list);
}

// Larger areas are refused: no client area comes near, and the doubling below stays exact.
constexpr u64 BACKBUFFER_LARGEST = 1ull << 62;

s64 backbuffer_capacity_for(s64 width, s64 height) {
    if (width <= 0 || height <= 0) return 1;
    if ((u64)width > BACKBUFFER_LARGEST / 4 / (u64)height) return 0;
    u64 need = (u64)width * (u64)height * 4;
    u64 capacity = 1;
    while (capacity < need) capacity *= 2;
    return (s64)capacity;
}

// Whether a layout of w x h pixels fits capacity bytes.
static bool layout_fits(s64 w, s64 h, s64 capacity) {
    if (w < 0 || h < 0 || capacity < 0) return false;
    if (w == 0 || h == 0) return true;
    return (u64)w <= (u64)capacity / 4 / (u64)h;
}

bool backbuffer_relay_rows(u32* pixels, s64 capacity_bytes, s64 old_w, s64 old_h, s64 new_w, s64 new_h) {
    if (!layout_fits(old_w, old_h, capacity_bytes) || !layout_fits(new_w, new_h, capacity_bytes)) return false;
    s64 rows = new_h < old_h ? new_h : old_h;
    if (!pixels || rows <= 0 || old_w == new_w) return true;
    if (old_w > new_w) {
        // Narrowing: each row moves toward the start, onto rows already moved.
        for (s64 r = 0; r < rows; ++r)
            memmove(pixels + r * new_w, pixels + r * old_w, (size_t)new_w * 4);
    } else {
        // Widening: each row moves toward the end, so the last row goes first.
        for (s64 r = rows - 1; r >= 0; --r)
            memmove(pixels + r * new_w, pixels + r * old_w, (size_t)old_w * 4);
    }
    return true;
}

void backbuffer_resize_in_heap(AppWindow* window) {
    if (!(window->flags & WIN_BACKBUFFER)) return;
    s64 w = window->client_w > 0 ? window->client_w : 0;
    s64 h = window->client_h > 0 ? window->client_h : 0;
    if (w > 0 && h > 0) {
        s64 need = backbuffer_capacity_for(w, h);
        if (need == 0) return;
        if (window->bb_capacity < need) {
            Allocator* a = thread_allocator();
            u32* grown = window->bb_pixels ? (u32*)a->realloc(a->user, window->bb_pixels, (u64)need)
                                           : (u32*)a->alloc(a->user, (u64)need);
            if (!grown) return;
            window->bb_pixels = grown;
            window->bb_capacity = need;
        }
    }
    if (!backbuffer_relay_rows(window->bb_pixels, window->bb_capacity, window->bb_width, window->bb_height, w, h))
        return;
    window->bb_width = w;
    window->bb_height = h;
}
