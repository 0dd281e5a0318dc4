// Fullscreen on X11: asked of the window manager with a _NET_WM_STATE request to the root
// window, as the desktop conventions have it; with no window manager the back end stands in for
// one, setting the state itself and moving the window over its monitor and back. Main thread
// only. The geometry that follows arrives as any other (x11_events.cpp); nothing here emits.
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

#include <X11/Xatom.h>

void x11_mark_fullscreen(AppWindow* app) {
    X11State& s = x11_state;
    bool asked_on = s.fullscreen_asked == X11_FULLSCREEN_ENTERING;
    if (s.fullscreen_asked != X11_FULLSCREEN_SETTLED && s.fullscreen == asked_on)
        s.fullscreen_asked = X11_FULLSCREEN_SETTLED;
    // Entering counts from the request on: the window manager may move the window before it
    // sets the state. Leaving counts once the state is gone, for the same reason.
    bool on = s.fullscreen || s.fullscreen_asked == X11_FULLSCREEN_ENTERING;
    if (on) app->flags |= WIN_FULLSCREEN;
    else app->flags &= ~WIN_FULLSCREEN;
}

// The request a pager or a title-bar button sends: add or remove FULLSCREEN, from an
// application (source indication 1).
static void ask_window_manager(bool on) {
    X11State& s = x11_state;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = s.window;
    event.xclient.message_type = s.net_wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;
    event.xclient.data.l[1] = (long)s.net_wm_state_fullscreen;
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(s.display, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Without a window manager: the state on the window (so that it reads back as fullscreen, and a
// window manager started later sees it), the window over the monitor nearest its centre (the
// whole screen without monitor records), and back to where it was.
static void stand_in(AppWindow* app, bool on) {
    X11State& s = x11_state;
    if (on) {
        update_window_geometry(app);
        s.restore_x = app->client_x;
        s.restore_y = app->client_y;
        s.restore_w = app->client_w;
        s.restore_h = app->client_h;
        s64 x = 0, y = 0, w = DisplayWidth(s.display, s.screen), h = DisplayHeight(s.display, s.screen);
        primary_monitor();  // makes the monitor list when there is none yet
        if (const Monitor* m = monitor_list_nearest(monitor_list, app->client_x + app->client_w / 2,
                                                    app->client_y + app->client_h / 2)) {
            x = m->mon_x;
            y = m->mon_y;
            w = m->mon_w;
            h = m->mon_h;
        }
        Atom state = s.net_wm_state_fullscreen;
        XChangeProperty(s.display, s.window, s.net_wm_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&state, 1);
        XMoveResizeWindow(s.display, s.window, (int)x, (int)y, (unsigned)w, (unsigned)h);
        XRaiseWindow(s.display, s.window);
    } else {
        XDeleteProperty(s.display, s.window, s.net_wm_state);
        if (s.restore_w > 0 && s.restore_h > 0)
            XMoveResizeWindow(s.display, s.window, (int)s.restore_x, (int)s.restore_y, (unsigned)s.restore_w,
                              (unsigned)s.restore_h);
    }
}

void set_window_fullscreen(AppWindow* app, bool on) {
    X11State& s = x11_state;
    if (!app || !(app->flags & WIN_OPEN) || !s.display || !s.window) return;
    bool heading_on = s.fullscreen_asked == X11_FULLSCREEN_SETTLED ? s.fullscreen
                                                                   : s.fullscreen_asked == X11_FULLSCREEN_ENTERING;
    if (on == heading_on) return;
    s.fullscreen_asked = on ? X11_FULLSCREEN_ENTERING : X11_FULLSCREEN_LEAVING;
    if (x11_window_manager_runs()) ask_window_manager(on);
    else stand_in(app, on);
    x11_mark_fullscreen(app);
    XFlush(s.display);
}
