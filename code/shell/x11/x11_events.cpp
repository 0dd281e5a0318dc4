// The X11 window procedure: drains the connection without blocking and turns each event into
// the WindowEvents of the shell (pointer with crossings, buttons with double-clicks, wheel, keys
// with repeats, text, focus, move, size with its "window state" line, DPI, close), keeping the
// window's record current (the window manager's states, fullscreen among them); and the idle
// wait on the connection and the wake descriptor. Main thread only, except wake_main_loop;
// bindings belong to the event handler.
#include <errno.h>
#include <poll.h>
#include <unistd.h>
#include "foundation/str.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

// The size types of a size message, and the words the log line reports them by.
enum : int { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
static const char* const size_type_words[] = {"restored", "minimised", "maximised"};

static void emit(WindowEvent* event) {
    event->window = x11_state.app;
    emit_window_event(event);
}

static void emit_kind(u8 kind) {
    WindowEvent event = {};
    event.kind = kind;
    emit(&event);
}

static void close_window() {
    AppWindow* app = x11_state.app;
    if (!(app->flags & WIN_OPEN)) return;
    close_main_window(app);
    emit_kind(EV_CLOSED);
}

// The minimised and maximised marks of a size type.
static void set_state_marks(AppWindow* app, int type) {
    if (type == SIZE_MINIMIZED) app->flags = (app->flags | WIN_MINIMIZED) & ~WIN_MAXIMIZED;
    else if (type == SIZE_MAXIMIZED) app->flags = (app->flags | WIN_MAXIMIZED) & ~WIN_MINIMIZED;
    else app->flags &= ~(WIN_MINIMIZED | WIN_MAXIMIZED);
}

// A size message: the log line, the minimised, maximised and fullscreen marks, and unless
// minimised the new geometry, the backbuffer and EV_RESIZED.
static void size_message(int type) {
    AppWindow* app = x11_state.app;
    log_printf("window state %s\n", size_type_words[type]);
    set_state_marks(app, type);
    x11_mark_fullscreen(app);
    if (type == SIZE_MINIMIZED) return;
    if (app->flags & WIN_OPEN) update_window_geometry(app);
    resize_backbuffer(app);
    emit_kind(EV_RESIZED);
}

// Minimised: the window manager's WM_STATE says iconic, or _NET_WM_STATE holds HIDDEN.
// Maximised: _NET_WM_STATE holds both maximised directions. Fullscreen: it holds FULLSCREEN.
static void read_window_state(bool* minimized, bool* maximized, bool* fullscreen) {
    X11State& s = x11_state;
    *minimized = *maximized = *fullscreen = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.display, s.window, s.wm_state, 0, 2, False, s.wm_state, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1 && *(const long*)data == IconicState)
        *minimized = true;
    if (data) XFree(data);
    data = nullptr;
    bool vert = false, horz = false;
    if (XGetWindowProperty(s.display, s.window, s.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const Atom* atoms = (const Atom*)data;
        for (unsigned long i = 0; i < count; ++i) {
            if (atoms[i] == s.net_wm_state_hidden) *minimized = true;
            if (atoms[i] == s.net_wm_state_max_vert) vert = true;
            if (atoms[i] == s.net_wm_state_max_horz) horz = true;
            if (atoms[i] == s.net_wm_state_fullscreen) *fullscreen = true;
        }
    }
    if (data) XFree(data);
    *maximized = vert && horz;
}

// The size type of the state last read from the window manager.
static int known_size_type() {
    X11State& s = x11_state;
    return s.minimized ? SIZE_MINIMIZED : (s.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

// Reads the window manager's present state and makes it the known one; true when it changed.
// was_minimized receives whether the window was known minimised before.
static bool take_window_state(bool* was_minimized) {
    X11State& s = x11_state;
    bool minimized = false, maximized = false, fullscreen = false;
    read_window_state(&minimized, &maximized, &fullscreen);
    *was_minimized = s.minimized;
    bool changed = minimized != s.minimized || maximized != s.maximized || fullscreen != s.fullscreen;
    s.minimized = minimized;
    s.maximized = maximized;
    s.fullscreen = fullscreen;
    return changed;
}

static void on_configure() {
    X11State& s = x11_state;
    AppWindow* app = s.app;
    // Only the last of a run of configurations matters: each one states the whole geometry.
    XEvent later;
    while (XCheckTypedWindowEvent(s.display, s.window, ConfigureNotify, &later)) {
    }
    // A window manager may configure a window it maximises before it changes _NET_WM_STATE:
    // the state is read now and marked before the move is reported, so that a maximised
    // window's rectangle never passes for its restored one.
    bool was_minimized = false;
    bool state_changed = take_window_state(&was_minimized);
    set_state_marks(app, known_size_type());
    x11_mark_fullscreen(app);
    s64 x = app->client_x, y = app->client_y, w = app->client_w, h = app->client_h;
    update_window_geometry(app);
    if (app->client_x != x || app->client_y != y) emit_kind(EV_MOVED);
    bool resized = app->client_w != w || app->client_h != h;
    if (s.minimized ? state_changed && !was_minimized : state_changed || resized) size_message(known_size_type());
}

static void on_window_state_change() {
    X11State& s = x11_state;
    if (!(s.app->flags & WIN_OPEN)) return;
    bool was_minimized = false;
    if (!take_window_state(&was_minimized)) return;
    if (s.minimized && was_minimized) return;
    size_message(known_size_type());
}

// Xft.dpi changed in the resource database: the window takes the new resolution and the
// handler hears of it, with the window's rectangle scaled by the change as the suggestion.
static void on_resources_change() {
    X11State& s = x11_state;
    s.xft_dpi = x11_read_xft_dpi();
    AppWindow* app = s.app;
    if (!app || !(app->flags & WIN_OPEN)) return;
    s32 old_percent = app->dpi_percent;
    set_window_dpi(app, s.xft_dpi ? s.xft_dpi : 96);
    if (app->dpi_percent == old_percent) return;
    WindowEvent event = {};
    event.kind = EV_DPI;
    event.dpi.old_percent = (u32)old_percent;
    event.dpi.new_percent = (u32)app->dpi_percent;
    event.dpi.suggested_x = app->outer_x;
    event.dpi.suggested_y = app->outer_y;
    event.dpi.suggested_w = old_percent > 0 ? app->outer_w * app->dpi_percent / old_percent : app->outer_w;
    event.dpi.suggested_h = old_percent > 0 ? app->outer_h * app->dpi_percent / old_percent : app->outer_h;
    emit(&event);
}

static void on_focus(bool in, const XFocusChangeEvent& e) {
    X11State& s = x11_state;
    // Keyboard grabs (a window manager's switcher) and pointer-root focus are not focus changes.
    if (e.mode == NotifyGrab || e.mode == NotifyUngrab || e.detail == NotifyPointer) return;
    AppWindow* app = s.app;
    bool was = (app->flags & WIN_FOCUSED) != 0;
    if (in) app->flags |= WIN_FOCUSED;
    else app->flags &= ~WIN_FOCUSED;
    // Keys let go elsewhere send no release here; the next press is a first press again.
    if (!in) memset(s.keys_down, 0, sizeof s.keys_down);
    if (was != in) emit_kind(EV_FOCUS);
}

static void pointer_event(s64 x, s64 y, u8 crossing) {
    WindowEvent event = {};
    event.kind = EV_POINTER;
    event.pointer.x = x;
    event.pointer.y = y;
    event.pointer.crossing = crossing;
    emit(&event);
}

static void on_motion(XMotionEvent* e) {
    X11State& s = x11_state;
    // A run of motions reports where the pointer ended up; events of other kinds keep their order.
    XEvent next;
    while (XEventsQueued(s.display, QueuedAlready) > 0) {
        XPeekEvent(s.display, &next);
        if (next.type != MotionNotify || next.xmotion.window != s.window) break;
        XNextEvent(s.display, &next);
        *e = next.xmotion;
    }
    AppWindow* app = s.app;
    u8 crossing = 0;
    if (!(app->flags & WIN_POINTER_INSIDE)) {
        app->flags |= WIN_POINTER_INSIDE;
        crossing = CROSSING_ENTERED;
    }
    pointer_event(e->x_root, e->y_root, crossing);
}

static void on_crossing(const XCrossingEvent& e, bool enter) {
    if (e.detail == NotifyInferior) return;
    AppWindow* app = x11_state.app;
    bool inside = (app->flags & WIN_POINTER_INSIDE) != 0;
    if (enter == inside) return;
    if (enter) app->flags |= WIN_POINTER_INSIDE;
    else app->flags &= ~WIN_POINTER_INSIDE;
    pointer_event(e.x_root, e.y_root, enter ? CROSSING_ENTERED : CROSSING_LEFT);
}

// Buttons 1 to 3 are left, middle and right; 4 and 5 are the wheel turned away from and
// toward the user. The implicit grab of a press keeps the events coming outside the window
// until the release, as a capture would.
static void on_button(const XButtonEvent& e, bool press) {
    X11State& s = x11_state;
    if (e.button == Button4 || e.button == Button5) {
        if (!press) return;
        WindowEvent event = {};
        event.kind = EV_WHEEL;
        event.wheel.x = e.x_root;
        event.wheel.y = e.y_root;
        event.wheel.direction = e.button == Button4 ? 1 : -1;
        emit(&event);
        return;
    }
    static const u16 codes[3] = {CODE_MOUSE_LEFT, CODE_MOUSE_MIDDLE, CODE_MOUSE_RIGHT};
    if (e.button < Button1 || e.button > Button3) return;
    int index = (int)e.button - Button1;
    WindowEvent event = {};
    event.kind = EV_BUTTON;
    event.button.action = press ? ACTION_PRESS : ACTION_RELEASE;
    event.button.code = codes[index];
    event.button.x = e.x_root;
    event.button.y = e.y_root;
    if (press && double_click_test(&s.clicks[index], (u32)e.time, (s16)e.x, (s16)e.y, s.click_limits))
        event.button.button_flags = BUTTON_DOUBLE_CLICK;
    emit(&event);
}

static bool key_held(Key key) { return (x11_state.keys_down[key >> 3] >> (key & 7)) & 1; }
static void key_mark(Key key, bool held) {
    u8 bit = (u8)(1u << (key & 7));
    if (held) x11_state.keys_down[key >> 3] |= bit;
    else x11_state.keys_down[key >> 3] &= (u8)~bit;
}

// The key's own symbol, independent of Shift and of the active layout group: keypad keys give
// their digits while Num Lock is on, their navigation symbols otherwise.
static KeySym base_symbol(const XKeyEvent& e) {
    Display* d = x11_state.display;
    KeySym k = XkbKeycodeToKeysym(d, (KeyCode)e.keycode, 0, 0);
    if (e.state & Mod2Mask) {
        KeySym shifted = XkbKeycodeToKeysym(d, (KeyCode)e.keycode, 0, 1);
        if ((shifted >= XK_KP_0 && shifted <= XK_KP_9) || shifted == XK_KP_Decimal) k = shifted;
    }
    return k;
}

static void text_event(u32 character) {
    WindowEvent event = {};
    event.kind = EV_TEXT;
    event.text.character = character;
    emit(&event);
}

// The characters of a key press as UTF-16 units: carriage return becomes a line feed,
// backspace and delete type nothing.
static void emit_text(XKeyEvent* e) {
    char bytes[8];
    KeySym symbol = 0;
    int n = XLookupString(e, bytes, (int)sizeof bytes, &symbol, nullptr);
    u32 c = 0;
    if (n == 1 && (u8)bytes[0] < 0x20) c = (u8)bytes[0];  // control characters, Ctrl+letter
    else c = x11_keysym_char(symbol);
    if (c == 0 || c == 8 || c == 0x7F) return;
    if (c == '\r') c = '\n';
    if (c > 0xFFFF) {
        c -= 0x10000;
        text_event(0xD800 + (c >> 10));
        text_event(0xDC00 + (c & 0x3FF));
        return;
    }
    text_event(c);
}

static void on_key(XKeyEvent* e, bool press) {
    X11State& s = x11_state;
    if (!press && !s.detectable_repeat && XEventsQueued(s.display, QueuedAfterReading) > 0) {
        // Without detectable repeat a held key sends release and press pairs with one time
        // stamp; the release of such a pair is dropped so the press counts as a repeat.
        XEvent next;
        XPeekEvent(s.display, &next);
        if (next.type == KeyPress && next.xkey.keycode == e->keycode && next.xkey.time == e->time) return;
    }
    Key key = x11_key(base_symbol(*e));
    if (key != KEY_NONE) {
        WindowEvent event = {};
        event.kind = EV_KEY;
        event.key.code = key;
        if (press) {
            event.key.action = key_held(key) ? ACTION_REPEAT : ACTION_PRESS;
            key_mark(key, true);
        } else {
            event.key.action = ACTION_RELEASE;
            key_mark(key, false);
        }
        emit(&event);
    }
    // A key pressed with Alt is a shortcut, not typing.
    if (press && !(e->state & Mod1Mask)) emit_text(e);
}

static void on_client_message(XClientMessageEvent* e) {
    X11State& s = x11_state;
    if (e->message_type == s.wm_protocols && e->format == 32) {
        Atom protocol = (Atom)e->data.l[0];
        if (protocol == s.wm_delete_window) {
            close_window();
        } else if (protocol == s.net_wm_ping) {
            // The window manager asks whether we still answer: the event goes back to the root.
            XClientMessageEvent reply = *e;
            reply.window = s.root;
            XSendEvent(s.display, s.root, False, SubstructureNotifyMask | SubstructureRedirectMask, (XEvent*)&reply);
        }
        return;
    }
    x11_dnd_client_message(e);
}

void x11_handle_event(XEvent* e) {
    X11State& s = x11_state;
    if (e->type == PropertyNotify && e->xproperty.window == s.root) {
        if (e->xproperty.atom == XA_RESOURCE_MANAGER) on_resources_change();
        return;
    }
    if (x11_clipboard_event(e)) return;
    AppWindow* app = s.app;
    if (!app || !s.window || e->xany.window != s.window) return;
    switch (e->type) {
    case ClientMessage: on_client_message(&e->xclient); break;
    case SelectionNotify: x11_dnd_selection_notify(&e->xselection); break;
    case DestroyNotify: close_window(); break;
    case Expose:
        if (e->xexpose.count == 0 && (app->flags & WIN_BACKBUFFER)) present_backbuffer(app);
        break;
    case ConfigureNotify: on_configure(); break;
    case MapNotify:
    case UnmapNotify: on_window_state_change(); break;
    case PropertyNotify:
        if (e->xproperty.atom == s.wm_state || e->xproperty.atom == s.net_wm_state) on_window_state_change();
        break;
    case FocusIn: on_focus(true, e->xfocus); break;
    case FocusOut: on_focus(false, e->xfocus); break;
    case MotionNotify: on_motion(&e->xmotion); break;
    case EnterNotify: on_crossing(e->xcrossing, true); break;
    case LeaveNotify: on_crossing(e->xcrossing, false); break;
    case ButtonPress: on_button(e->xbutton, true); break;
    case ButtonRelease: on_button(e->xbutton, false); break;
    case KeyPress: on_key(&e->xkey, true); break;
    case KeyRelease: on_key(&e->xkey, false); break;
    default: break;
    }
}

void wait_for_window_messages(s32 timeout_ms) {
    X11State& s = x11_state;
    if (!s.display) return;
    if (XPending(s.display)) return;  // also sends what is waiting to go out
    // A showing in the file manager moves on soon after its child ends (or runs past its
    // deadline), not at the next input; one that failed is reported at once.
    if (x11_reveals_to_report()) timeout_ms = 0;
    else if (x11_reveals_busy() && (timeout_ms < 0 || timeout_ms > 250)) timeout_ms = 250;
    pollfd fds[2] = {{ConnectionNumber(s.display), POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    int count = s.wake_fd >= 0 ? 2 : 1;
    while (poll(fds, (nfds_t)count, timeout_ms) < 0 && errno == EINTR) {
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        u64 wakes = 0;
        ssize_t got = read(s.wake_fd, &wakes, sizeof wakes);
        (void)got;  // the count itself is not needed: the wake is spent
    }
}

void wake_main_loop() {
    int fd = x11_state.wake_fd;
    if (fd < 0) return;
    u64 one = 1;
    ssize_t put = write(fd, &one, sizeof one);
    (void)put;  // a full counter already holds a wake
}

const bool log_file_in_settings_folder = false;
const char* const settings_folder_name = "brisalux";

void pump_window_messages() {
    X11State& s = x11_state;
    x11_reap_reveals();
    x11_report_reveals();
    if (!s.display) return;
    while (XPending(s.display)) {
        XEvent event;
        XNextEvent(s.display, &event);
        x11_handle_event(&event);
    }
}
