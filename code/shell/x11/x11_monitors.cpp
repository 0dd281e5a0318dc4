// The monitors as XRandR reports them, each with the desktop's work area cut to it, the refresh
// rate of its CRTC's mode and the resolution of the resource database (Xft.dpi, else 96), and
// the reading of that resolution and of the double-click time. Main thread only; adds records
// to monitor_list and chooses nothing: placement is window_layout.h's.
#include <stdlib.h>
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

// The largest resource text read; a database is a few kilobytes.
constexpr long RESOURCE_LIMIT_LONGS = 1 << 18;

// The number a resource of RESOURCE_MANAGER holds, 0 when it is missing or not a number.
static f64 read_resource_number(const char* name, const char* class_name) {
    X11State& s = x11_state;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    f64 number = 0;
    if (XGetWindowProperty(s.display, s.root, XA_RESOURCE_MANAGER, 0, RESOURCE_LIMIT_LONGS, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == XA_STRING && format == 8) {
        // XGetWindowProperty ends the bytes with a NUL of its own.
        XrmDatabase db = XrmGetStringDatabase((const char*)data);
        if (db) {
            char* kind = nullptr;
            XrmValue value = {};
            if (XrmGetResource(db, name, class_name, &kind, &value) && value.addr) number = strtod(value.addr, nullptr);
            XrmDestroyDatabase(db);
        }
    }
    if (data) XFree(data);
    return number;
}

u32 x11_read_xft_dpi() {
    f64 d = read_resource_number("Xft.dpi", "Xft.Dpi");
    return d >= 1.0 && d < 10000.0 ? (u32)(d + 0.5) : 0;
}

u32 x11_read_multi_click_time() {
    // The toolkits' resource, set for every program ("*multiClickTime: 300") or for this one.
    f64 ms = read_resource_number("brisalux.multiClickTime", "Brisalux.MultiClickTime");
    return ms >= 1.0 && ms <= 10000.0 ? (u32)(ms + 0.5) : 0;
}

// The work area of the current desktop from _NET_WORKAREA; false without a window manager
// that publishes one.
static bool desktop_work_area(s64* x, s64* y, s64* w, s64* h) {
    X11State& s = x11_state;
    long desktop = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.display, s.root, s.net_current_desktop, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        desktop = *(const long*)data;
    if (data) XFree(data);
    data = nullptr;
    if (desktop < 0 || desktop > 1024) desktop = 0;
    bool found = false;
    if (XGetWindowProperty(s.display, s.root, s.net_workarea, desktop * 4, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* r = (const long*)data;
        *x = r[0];
        *y = r[1];
        *w = r[2];
        *h = r[3];
        found = *w > 0 && *h > 0;
    }
    if (data) XFree(data);
    return found;
}

// Rounded refresh rate of a mode, 0 when the mode reports no timing.
static u32 mode_refresh(const XRRModeInfo& mode) {
    double lines = (double)mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) lines *= 2;
    if (mode.modeFlags & RR_Interlace) lines /= 2;
    if (mode.hTotal == 0 || lines <= 0) return 0;
    return (u32)((double)mode.dotClock / ((double)mode.hTotal * lines) + 0.5);
}

static u32 crtc_refresh(XRRScreenResources* resources, RRCrtc crtc) {
    if (!resources || !crtc) return 0;
    XRRCrtcInfo* info = XRRGetCrtcInfo(x11_state.display, resources, crtc);
    if (!info) return 0;
    u32 hz = 0;
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == info->mode) hz = mode_refresh(resources->modes[i]);
    XRRFreeCrtcInfo(info);
    return hz;
}

static char* copy_name(const char* text, s64* len) {
    *len = 0;
    if (!text) return nullptr;
    s64 n = (s64)strlen(text);
    char* copy = (char*)mem_realloc(nullptr, (u64)n + 1);
    if (!copy) return nullptr;
    memcpy(copy, text, (size_t)n + 1);
    *len = n;
    return copy;
}

// One record, completed with the rules every monitor follows; null when it could not be kept.
static Monitor* add_monitor(s64 x, s64 y, s64 w, s64 h, bool primary, u32 hz, const char* name, void* handle,
                        bool have_work, s64 wx, s64 wy, s64 ww, s64 wh) {
    Monitor* m = (Monitor*)mem_realloc(nullptr, sizeof(Monitor));
    if (!m) return nullptr;
    m->mon_x = x;
    m->mon_y = y;
    m->mon_w = w;
    m->mon_h = h;
    m->refresh_hz = hz <= 1 ? 60 : hz;
    m->dpi_percent = dpi_percent_for(x11_state.xft_dpi ? x11_state.xft_dpi : 96);
    m->dpi_scale = (f32)m->dpi_percent * 0.01f;
    m->flags = primary ? MONITOR_PRIMARY : 0;
    m->handle = handle;
    m->name = copy_name(name, &m->name_len);
    // The desktop's work area spans all monitors; each monitor gets its part of it.
    m->work_x = x;
    m->work_y = y;
    m->work_w = w;
    m->work_h = h;
    if (have_work) {
        s64 l = wx > x ? wx : x, t = wy > y ? wy : y;
        s64 r = wx + ww < x + w ? wx + ww : x + w, b = wy + wh < y + h ? wy + wh : y + h;
        if (r > l && b > t) {
            m->work_x = l;
            m->work_y = t;
            m->work_w = r - l;
            m->work_h = b - t;
        }
    }
    if (!monitor_list_add(&monitor_list, m)) {
        mem_free(m->name);
        mem_free(m);
        return nullptr;
    }
    return m;
}

// Keeps the first monitor added and whether any was marked primary.
struct Added {
    Monitor* first = nullptr;
    bool primary = false;
    void note(Monitor* m) {
        if (!m) return;
        if (!first) first = m;
        if (m->flags & MONITOR_PRIMARY) primary = true;
    }
};

void enumerate_monitors() {
    X11State& s = x11_state;
    if (!x11_connect()) return;
    s64 wx = 0, wy = 0, ww = 0, wh = 0;
    bool have_work = desktop_work_area(&wx, &wy, &ww, &wh);

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool randr = XRRQueryExtension(s.display, &event_base, &error_base) && XRRQueryVersion(s.display, &major, &minor);
    Added added;
    if (randr && (major > 1 || (major == 1 && minor >= 5))) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.display, s.root);
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(s.display, s.root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& mi = monitors[i];
            u32 hz = 0;
            void* handle = (void*)(uintptr_t)(i + 1);
            if (mi.noutput > 0 && resources) {
                handle = (void*)(uintptr_t)mi.outputs[0];
                XRROutputInfo* output = XRRGetOutputInfo(s.display, resources, mi.outputs[0]);
                if (output) {
                    hz = crtc_refresh(resources, output->crtc);
                    XRRFreeOutputInfo(output);
                }
            }
            char* name = mi.name ? XGetAtomName(s.display, mi.name) : nullptr;
            added.note(add_monitor(mi.x, mi.y, mi.width, mi.height, mi.primary, hz, name, handle, have_work, wx, wy,
                                       ww, wh));
            if (name) XFree(name);
        }
        if (monitors) XRRFreeMonitors(monitors);
        if (resources) XRRFreeScreenResources(resources);
    } else if (randr && major == 1 && minor >= 2) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.display, s.root);
        RROutput primary = XRRGetOutputPrimary(s.display, s.root);
        for (int i = 0; resources && i < resources->noutput; ++i) {
            XRROutputInfo* output = XRRGetOutputInfo(s.display, resources, resources->outputs[i]);
            if (!output) continue;
            XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(s.display, resources, output->crtc) : nullptr;
            if (crtc && crtc->mode && crtc->width && crtc->height) {
                added.note(add_monitor(crtc->x, crtc->y, crtc->width, crtc->height, resources->outputs[i] == primary,
                                     crtc_refresh(resources, output->crtc), output->name,
                                     (void*)(uintptr_t)resources->outputs[i], have_work, wx, wy, ww, wh));
            }
            if (crtc) XRRFreeCrtcInfo(crtc);
            XRRFreeOutputInfo(output);
        }
        if (resources) XRRFreeScreenResources(resources);
    }
    // Without XRandR, or when it reported nothing usable, the screen is the one monitor.
    if (!added.first)
        add_monitor(0, 0, DisplayWidth(s.display, s.screen), DisplayHeight(s.display, s.screen), true, 0, nullptr,
                    (void*)(uintptr_t)1, have_work, wx, wy, ww, wh);
    // A server with no primary output configured still has a first monitor, the one the
    // desktop starts on.
    else if (!added.primary)
        added.first->flags |= MONITOR_PRIMARY;
}
