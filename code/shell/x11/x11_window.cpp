// The X11 window: the display connection, the window with its title, class, protocols, icon
// and drop awareness, its geometry and its closing. Main thread only. Placement maths and the
// backbuffer rules are the platform-neutral shell's (window_layout.h); nothing here decides a
// rectangle of its own.
#include <limits.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include "foundation/arena.h"
#include "shell/icon/app_icon.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

X11State x11_state;

// The window's background, the grey shown where nothing was drawn yet (0xFF888888).
constexpr unsigned long BACKGROUND_RGB = 0x888888;

// Errors are recorded, never fatal: a request on a window another client destroyed, or a
// shared-memory attach the server refuses, must not end the viewer.
static int on_x_error(Display*, XErrorEvent* error) {
    x11_state.last_error = error->error_code;
    return 0;
}

void x11_error_trap_begin() {
    XSync(x11_state.display, False);
    x11_state.last_error = 0;
}

bool x11_error_trap_end() {
    XSync(x11_state.display, False);
    return x11_state.last_error != 0;
}

static Atom atom(const char* name) { return XInternAtom(x11_state.display, name, False); }

bool x11_connect() {
    X11State& s = x11_state;
    if (s.display) return true;
    XrmInitialize();
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return false;
    if (s.wake_fd < 0) s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    XSetErrorHandler(on_x_error);
    s.screen = DefaultScreen(s.display);
    s.root = RootWindow(s.display, s.screen);

    s.wm_protocols = atom("WM_PROTOCOLS");
    s.wm_delete_window = atom("WM_DELETE_WINDOW");
    s.wm_state = atom("WM_STATE");
    s.net_wm_ping = atom("_NET_WM_PING");
    s.net_wm_name = atom("_NET_WM_NAME");
    s.net_wm_icon_name = atom("_NET_WM_ICON_NAME");
    s.net_wm_icon = atom("_NET_WM_ICON");
    s.net_wm_pid = atom("_NET_WM_PID");
    s.net_wm_state = atom("_NET_WM_STATE");
    s.net_wm_state_hidden = atom("_NET_WM_STATE_HIDDEN");
    s.net_wm_state_max_vert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    s.net_wm_state_max_horz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    s.net_wm_state_fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    s.net_frame_extents = atom("_NET_FRAME_EXTENTS");
    s.net_workarea = atom("_NET_WORKAREA");
    s.net_current_desktop = atom("_NET_CURRENT_DESKTOP");
    s.net_supporting_wm_check = atom("_NET_SUPPORTING_WM_CHECK");
    s.utf8_string = atom("UTF8_STRING");
    s.xdnd_aware = atom("XdndAware");
    s.xdnd_enter = atom("XdndEnter");
    s.xdnd_position = atom("XdndPosition");
    s.xdnd_status = atom("XdndStatus");
    s.xdnd_leave = atom("XdndLeave");
    s.xdnd_drop = atom("XdndDrop");
    s.xdnd_finished = atom("XdndFinished");
    s.xdnd_selection = atom("XdndSelection");
    s.xdnd_type_list = atom("XdndTypeList");
    s.xdnd_action_copy = atom("XdndActionCopy");
    s.text_uri_list = atom("text/uri-list");
    s.drop_property = atom("BRISALUX_DROP");
    s.clipboard_atom = atom("CLIPBOARD");
    s.targets = atom("TARGETS");
    s.incr = atom("INCR");
    s.timestamp = atom("TIMESTAMP");
    s.image_png = atom("image/png");
    s.text_plain_utf8 = atom("text/plain;charset=utf-8");

    // Held keys then arrive as further presses without releases in between (action 3).
    Bool supported = False;
    XkbSetDetectableAutoRepeat(s.display, True, &supported);
    s.detectable_repeat = supported;
    // The X server has no setting of its own for these: the time is the resource database's
    // where it names one, else the usual 500 ms, with a few pixels of slack.
    u32 click_ms = x11_read_multi_click_time();
    s.click_limits = DoubleClickLimits{click_ms ? click_ms : 500, 4, 4};
    s.xft_dpi = x11_read_xft_dpi();
    // The root window reports changes of RESOURCE_MANAGER, which carries Xft.dpi.
    XSelectInput(s.display, s.root, PropertyChangeMask);
    return true;
}

// A visual whose pixels are the backbuffer's words as they are: 8 bits each of red, green and
// blue at bits 16, 8 and 0.
static bool choose_visual() {
    X11State& s = x11_state;
    auto fits = [](const Visual* v, int depth) {
        return v && v->c_class == TrueColor && (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 &&
               v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    };
    Visual* visual = DefaultVisual(s.display, s.screen);
    int depth = DefaultDepth(s.display, s.screen);
    if (fits(visual, depth)) {
        s.visual = visual;
        s.depth = depth;
        s.colormap = DefaultColormap(s.display, s.screen);
        return true;
    }
    XVisualInfo info;
    if (!XMatchVisualInfo(s.display, s.screen, 24, TrueColor, &info) || !fits(info.visual, 24)) return false;
    s.visual = info.visual;
    s.depth = 24;
    s.colormap = XCreateColormap(s.display, s.root, s.visual, AllocNone);
    return true;
}

// _NET_WM_ICON: for each size its width, its height and its pixels as 0xAARRGGBB, each value
// one long (the form Xlib takes for 32-bit properties).
static void set_icon(Window window) {
    X11State& s = x11_state;
    constexpr int COUNT = 2 + 64 * 64 + 2 + 32 * 32 + 2 + 16 * 16;
    Allocator* a = thread_allocator();
    long* data = (long*)a->alloc(a->user, COUNT * sizeof(long));
    if (!data) return;
    long* at = data;
    auto put = [&at](int size, const u32* pixels) {
        *at++ = size;
        *at++ = size;
        for (int i = 0; i < size * size; ++i) *at++ = (long)pixels[i];
    };
    put(64, APP_ICON_64.data());
    put(32, APP_ICON_32.data());
    put(16, APP_ICON_16.data());
    XChangeProperty(s.display, window, s.net_wm_icon, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)data, COUNT);
    a->free(a->user, data);
}

static void set_names_and_hints(Window window, const StartRect& r) {
    X11State& s = x11_state;
    const unsigned char* title = (const unsigned char*)WINDOW_TITLE;
    int title_len = (int)sizeof(WINDOW_TITLE) - 1;

    XTextProperty name = {};
    char* name_list[1] = {(char*)WINDOW_TITLE};
    XStringListToTextProperty(name_list, 1, &name);

    // The client area goes exactly where the rectangle says: the window manager keeps the
    // position of the window itself (static gravity) and puts its frame around it.
    XSizeHints* size = XAllocSizeHints();
    XWMHints* wm = XAllocWMHints();
    XClassHint* cls = XAllocClassHint();
    if (size) {
        size->flags = USPosition | USSize | PPosition | PSize | PWinGravity;
        size->x = (int)r.left;
        size->y = (int)r.top;
        size->width = (int)(r.right - r.left);
        size->height = (int)(r.bottom - r.top);
        size->win_gravity = StaticGravity;
    }
    if (wm) {
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
    }
    if (cls) {
        cls->res_name = (char*)"brisalux";
        cls->res_class = (char*)"Brisalux";
    }
    // Also sets WM_NAME, WM_ICON_NAME and WM_CLIENT_MACHINE.
    XSetWMProperties(s.display, window, &name, &name, nullptr, 0, size, wm, cls);
    if (name.value) XFree(name.value);
    if (size) XFree(size);
    if (wm) XFree(wm);
    if (cls) XFree(cls);

    XChangeProperty(s.display, window, s.net_wm_name, s.utf8_string, 8, PropModeReplace, title, title_len);
    XChangeProperty(s.display, window, s.net_wm_icon_name, s.utf8_string, 8, PropModeReplace, title, title_len);
    Atom protocols[2] = {s.wm_delete_window, s.net_wm_ping};
    XSetWMProtocols(s.display, window, protocols, 2);
    long pid = (long)getpid();
    XChangeProperty(s.display, window, s.net_wm_pid, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid, 1);
    long xdnd_version = 5;
    XChangeProperty(s.display, window, s.xdnd_aware, XA_ATOM, 32, PropModeReplace, (unsigned char*)&xdnd_version, 1);
    set_icon(window);
}

// The window named by a window's property of type WINDOW; 0 when there is none (or no window).
static Window window_property(Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(x11_state.display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        named = (Window)*(const long*)data;
    if (data) XFree(data);
    return named;
}

// Whether a window manager that follows the desktop conventions runs: the root window names
// its check window, and that window names itself (one that has ended leaves a stale name).
bool x11_window_manager_runs() {
    X11State& s = x11_state;
    Window check = window_property(s.root, s.net_supporting_wm_check);
    return check && window_property(check, s.net_supporting_wm_check) == check;
}

static s64 clamp_to_int(s64 v) { return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v); }

AppWindow* create_main_window() {
    X11State& s = x11_state;
    if (!x11_connect() || !choose_visual()) return nullptr;

    StartRect r = window_start_rect();
    s64 width = r.right - r.left, height = r.bottom - r.top;
    // The protocol carries 16-bit sizes and positions.
    if (width > 32767) width = 32767;
    if (height > 32767) height = 32767;
    r.left = clamp_to_int(r.left);
    r.top = clamp_to_int(r.top);
    r.right = r.left + width;
    r.bottom = r.top + height;

    XSetWindowAttributes attributes = {};
    attributes.background_pixel = BACKGROUND_RGB;
    attributes.border_pixel = 0;
    attributes.colormap = s.colormap;
    attributes.bit_gravity = NorthWestGravity;  // what was shown stays at the top left on a resize
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            StructureNotifyMask | PropertyChangeMask;
    Window window = XCreateWindow(s.display, s.root, (int)r.left, (int)r.top, (unsigned)width, (unsigned)height, 0,
                                  s.depth, InputOutput, s.visual,
                                  CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attributes);
    if (!window) return nullptr;
    set_names_and_hints(window, r);
    // Asked for before mapping, the window manager maps the window maximised and keeps the
    // rectangle above as the one to restore. With no window manager nothing would maximise it,
    // and the property would only make the window take itself for maximised.
    if (r.maximized && x11_window_manager_runs()) {
        Atom states[2] = {s.net_wm_state_max_vert, s.net_wm_state_max_horz};
        XChangeProperty(s.display, window, s.net_wm_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)states, 2);
    }

    Allocator* a = thread_allocator();
    AppWindow* app = (AppWindow*)a->alloc_zeroed(a->user, sizeof(AppWindow));
    GC gc = XCreateGC(s.display, window, 0, nullptr);
    if (!app || !gc) {
        if (app) a->free(a->user, app);
        if (gc) XFreeGC(s.display, gc);
        XDestroyWindow(s.display, window);
        XFlush(s.display);
        return nullptr;
    }
    s.window = window;
    s.gc = gc;
    s.app = app;
    s.minimized = s.maximized = false;
    s.fullscreen = false;
    s.fullscreen_asked = X11_FULLSCREEN_SETTLED;
    s.drop = X11Drop{};
    s.cursor_shown = 0;
    memset(s.keys_down, 0, sizeof s.keys_down);
    memset(s.clicks, 0, sizeof s.clicks);

    app->backend = &s;
    app->dpi_percent = 100;
    app->dpi_scale = 1.0f;
    app->flags = WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER;
    if (s.xft_dpi) set_window_dpi(app, s.xft_dpi);

    XMapWindow(s.display, window);
    XSync(s.display, False);
    update_window_geometry(app);
    if (!x11_backbuffer_create(app)) {
        app->flags &= ~WIN_BACKBUFFER;
        close_main_window(app);
        a->free(a->user, app);
        s.app = nullptr;
        return nullptr;
    }
    current_window = app;
    return app;
}

void update_window_geometry(AppWindow* app) {
    X11State& s = x11_state;
    if (!s.display || !s.window) return;
    Window root_return = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(s.display, s.window, &root_return, &x, &y, &w, &h, &border, &depth)) return;
    int sx = 0, sy = 0;
    XTranslateCoordinates(s.display, s.window, s.root, 0, 0, &sx, &sy, &child);
    app->client_x = sx;
    app->client_y = sy;
    app->client_w = w;
    app->client_h = h;

    // The frame a window manager put around the window: left, right, top and bottom.
    s64 left = 0, right = 0, top = 0, bottom = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.display, s.window, s.net_frame_extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        const long* e = (const long*)data;
        left = e[0];
        right = e[1];
        top = e[2];
        bottom = e[3];
    }
    if (data) XFree(data);
    app->outer_x = app->client_x - left;
    app->outer_y = app->client_y - top;
    app->outer_w = app->client_w + left + right;
    app->outer_h = app->client_h + top + bottom;
}

void set_window_title(AppWindow*, Str title) {
    X11State& s = x11_state;
    if (!s.display || !s.window) return;
    char text[WINDOW_TITLE_MAX + 1];
    s64 len = title.data ? (title.len < WINDOW_TITLE_MAX ? title.len : WINDOW_TITLE_MAX) : 0;
    if (len) memcpy(text, title.data, (size_t)len);
    text[len] = 0;
    XChangeProperty(s.display, s.window, s.net_wm_name, s.utf8_string, 8, PropModeReplace, (const unsigned char*)text,
                    (int)len);
    XChangeProperty(s.display, s.window, s.net_wm_icon_name, s.utf8_string, 8, PropModeReplace,
                    (const unsigned char*)text, (int)len);
    // WM_NAME for the programs that read nothing else: Latin-1 where that holds the title,
    // compound text where it does not.
    XTextProperty name = {};
    char* list[1] = {text};
    if (Xutf8TextListToTextProperty(s.display, list, 1, XStdICCTextStyle, &name) >= Success && name.value) {
        XSetWMName(s.display, s.window, &name);
        XSetWMIconName(s.display, s.window, &name);
    }
    if (name.value) XFree(name.value);
    XFlush(s.display);
}

void set_window_dpi(AppWindow* app, u32 dpi) {
    app->dpi_percent = dpi_percent_for(dpi);
    app->dpi_scale = (f32)app->dpi_percent * 0.01f;
}

void close_main_window(AppWindow* app) {
    X11State& s = x11_state;
    if (!(app->flags & WIN_OPEN)) return;
    app->flags &= ~WIN_OPEN;
    if (app->flags & WIN_BACKBUFFER) {
        x11_backbuffer_free(app);
        app->flags &= ~WIN_BACKBUFFER;
        app->bb_width = app->bb_height = app->bb_capacity = 0;
        app->bb_pixels = nullptr;
    }
    if (s.display && s.window) {
        // The window may already be gone (DestroyNotify); the error is only recorded.
        if (s.gc) XFreeGC(s.display, s.gc);
        XDestroyWindow(s.display, s.window);
        XSync(s.display, False);
    }
    s.gc = nullptr;
    s.window = 0;
    s.cursor_shown = 0;
}
