// The window procedure: turns each message of the viewer's window into the shell's
// WindowEvents, keeping the window's record current; and the message pump. Main thread only;
// bindings belong to the event handler. Pointer positions are the messages' own: the pointer may
// have moved on by the time a message is handled, and a drag must follow where it was.
#include "foundation/arena.h"
#include "foundation/str.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/win32/win32_state.h"

static_assert(sizeof(TRACKMOUSEEVENT) == 24, "TRACKMOUSEEVENT as the system expects it");

// Units of the buffer each dropped path is fetched into, and the bytes of its UTF-8 form.
constexpr UINT DROP_WIDE_UNITS = 2048;
constexpr int DROP_UTF8_BYTES = (int)DROP_PATH_MAX + 1;

static void emit(AppWindow* app, WindowEvent* event) {
    event->window = app;
    emit_window_event(event);
}

static void emit_kind(AppWindow* app, u8 kind) {
    WindowEvent event = {};
    event.kind = kind;
    emit(app, &event);
}

static POINT cursor_position() {
    POINT p = {0, 0};
    sys.GetCursorPos(&p);
    return p;
}

// The screen position of a mouse message whose second parameter holds client coordinates
// (signed 16-bit each: negative while captured beyond the left or top edge).
static POINT message_position(const AppWindow* app, LPARAM lparam) {
    return POINT{(LONG)(app->client_x + (s16)LOWORD(lparam)), (LONG)(app->client_y + (s16)HIWORD(lparam))};
}

static void pointer_event(AppWindow* app, POINT p, u8 crossing) {
    WindowEvent event = {};
    event.kind = EV_POINTER;
    event.pointer.x = p.x;
    event.pointer.y = p.y;
    event.pointer.crossing = crossing;
    emit(app, &event);
}

// Maximising and minimising move the window before the size message tells the new state: the
// marks are taken from the window itself, so that the move is reported with the state it
// belongs to (a maximised window's position must not pass for its restored one).
static void mark_window_state(AppWindow* app, HWND hwnd) {
    if (sys.IsIconic(hwnd))
        app->flags = (app->flags | WIN_MINIMIZED) & ~WIN_MAXIMIZED;
    else if (sys.IsZoomed(hwnd))
        app->flags = (app->flags | WIN_MAXIMIZED) & ~WIN_MINIMIZED;
    else
        app->flags &= ~(WIN_MINIMIZED | WIN_MAXIMIZED);
}

static void size_message(AppWindow* app, WPARAM type) {
    log_printf("wparam %i\n", (int)type);
    if (type == SIZE_MINIMIZED) {
        app->flags = (app->flags | WIN_MINIMIZED) & ~WIN_MAXIMIZED;
        return;
    }
    if (type == SIZE_MAXIMIZED)
        app->flags = (app->flags | WIN_MAXIMIZED) & ~WIN_MINIMIZED;
    else if (type == SIZE_RESTORED)
        app->flags &= ~(WIN_MINIMIZED | WIN_MAXIMIZED);
    if (app->flags & WIN_OPEN) update_window_geometry(app);
    resize_backbuffer(app);
    emit_kind(app, EV_RESIZED);
}

// A key message as EV_KEY with the key it names; keys outside the vocabulary give nothing.
static void key_message(AppWindow* app, u8 action, WPARAM virtual_key) {
    Key key = win32_key(virtual_key);
    if (key == KEY_NONE) return;
    WindowEvent event = {};
    event.kind = EV_KEY;
    event.key.action = action;
    event.key.code = key;
    emit(app, &event);
}

// Button index 0 left, 1 middle, 2 right.
static void button_press(AppWindow* app, HWND hwnd, int index, LPARAM lparam) {
    static const u16 codes[3] = {CODE_MOUSE_LEFT, CODE_MOUSE_MIDDLE, CODE_MOUSE_RIGHT};
    sys.SetCapture(hwnd);
    DoubleClickLimits limits = {sys.GetDoubleClickTime(), sys.GetSystemMetrics(SM_CXDOUBLECLK),
                                sys.GetSystemMetrics(SM_CYDOUBLECLK)};
    s16 x = (s16)LOWORD(lparam), y = (s16)HIWORD(lparam);
    bool double_click = double_click_test(&win32_state.clicks[index], (u32)sys.GetMessageTime(), x, y, limits);
    POINT p = message_position(app, lparam);
    WindowEvent event = {};
    event.kind = EV_BUTTON;
    event.button.action = ACTION_PRESS;
    event.button.code = codes[index];
    event.button.x = p.x;
    event.button.y = p.y;
    event.button.button_flags = double_click ? BUTTON_DOUBLE_CLICK : 0;
    emit(app, &event);
}

static void button_release(AppWindow* app, int index, LPARAM lparam) {
    static const u16 codes[3] = {CODE_MOUSE_LEFT, CODE_MOUSE_MIDDLE, CODE_MOUSE_RIGHT};
    sys.ReleaseCapture();
    POINT p = message_position(app, lparam);
    WindowEvent event = {};
    event.kind = EV_BUTTON;
    event.button.action = ACTION_RELEASE;
    event.button.code = codes[index];
    event.button.x = p.x;
    event.button.y = p.y;
    emit(app, &event);
}

char* win32_drop_list(HDROP drop, u32* count, s64* x, s64* y) {
    POINT at = {0, 0};
    sys.DragQueryPoint(drop, &at);
    *x = at.x;
    *y = at.y;
    UINT n = sys.DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    *count = 0;
    Allocator* a = thread_allocator();
    // Each path's UTF-8 form takes at most three bytes per UTF-16 unit, and none is kept
    // beyond DROP_PATH_MAX bytes.
    u64 text_size = 1;
    for (UINT i = 0; i < n; ++i) {
        UINT units = sys.DragQueryFileW(drop, i, nullptr, 0);
        u64 most = (u64)units * 3;
        text_size += (most < (u64)DROP_PATH_MAX ? most : (u64)DROP_PATH_MAX) + 1;
    }
    Str* paths = n ? (Str*)a->alloc_zeroed(a->user, (u64)n * sizeof(Str)) : nullptr;
    char* text = n ? (char*)a->alloc(a->user, text_size) : nullptr;
    if (n && (!paths || !text)) {
        if (paths) a->free(a->user, paths);
        if (text) a->free(a->user, text);
        return nullptr;
    }
    char* at_text = text;
    for (UINT i = 0; i < n; ++i) {
        paths[i] = Str{0, at_text};
        wchar_t wide[DROP_WIDE_UNITS];
        UINT units = sys.DragQueryFileW(drop, i, wide, DROP_WIDE_UNITS);
        // A path that filled the buffer may have been cut short; it is too long for the list
        // in any case (each unit is at least one byte) and stays an empty entry.
        if (units == 0 || units >= DROP_WIDE_UNITS - 1) continue;
        char utf8[DROP_UTF8_BYTES];
        int bytes = sys.WideCharToMultiByte(CP_UTF8, 0, wide, (int)units, utf8, DROP_UTF8_BYTES, nullptr, nullptr);
        if (bytes <= 0 || bytes > (int)DROP_PATH_MAX) continue;
        memcpy(at_text, utf8, (size_t)bytes);
        paths[i].len = bytes;
        at_text += bytes;
    }
    char* list = drop_list_build(paths, n, true);
    if (paths) a->free(a->user, paths);
    if (text) a->free(a->user, text);
    if (list) *count = n;
    return list;
}

static void drop_message(AppWindow* app, HDROP drop) {
    WindowEvent event = {};
    event.kind = EV_DROP;
    u32 count = 0;
    char* list = win32_drop_list(drop, &count, &event.drop.x, &event.drop.y);
    // The system's block is the receiver's to release.
    sys.DragFinish(drop);
    if (!list) return;
    event.drop.paths = list;
    event.drop.count = count;
    emit(app, &event);
    mem_free(list);
}

static void dpi_message(AppWindow* app, WPARAM wparam, LPARAM lparam) {
    s32 old_percent = app->dpi_percent;
    set_window_dpi(app, LOWORD(wparam));
    const RECT* suggested = (const RECT*)lparam;
    WindowEvent event = {};
    event.kind = EV_DPI;
    event.dpi.old_percent = (u32)old_percent;
    event.dpi.new_percent = (u32)app->dpi_percent;
    if (suggested) {
        event.dpi.suggested_x = suggested->left;
        event.dpi.suggested_y = suggested->top;
        event.dpi.suggested_w = suggested->right - suggested->left;
        event.dpi.suggested_h = suggested->bottom - suggested->top;
    }
    emit(app, &event);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    AppWindow* app = (AppWindow*)sys.GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (!app) return sys.DefWindowProcW(hwnd, message, wparam, lparam);

    switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_QUIT:
        if (app->flags & WIN_OPEN) {
            close_main_window(app);
            emit_kind(app, EV_CLOSED);
        }
        break;
    case WM_MOVE:
        mark_window_state(app, hwnd);
        if (app->flags & WIN_OPEN) update_window_geometry(app);
        emit_kind(app, EV_MOVED);
        break;
    case WM_SIZE:
        size_message(app, wparam);
        break;
    case WM_SETFOCUS:
        app->flags |= WIN_FOCUSED;
        emit_kind(app, EV_FOCUS);
        break;
    case WM_KILLFOCUS:
        app->flags &= ~WIN_FOCUSED;
        emit_kind(app, EV_FOCUS);
        break;
    case WM_ERASEBKGND:
        // The backbuffer covers the whole client area: filling it with the class brush first
        // would only wipe what was presented.
        if (app->flags & WIN_BACKBUFFER) return 1;
        break;
    case WM_PAINT:
        if (app->flags & WIN_BACKBUFFER) present_backbuffer(app);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        key_message(app, (lparam & (1 << 30)) ? ACTION_REPEAT : ACTION_PRESS, wparam);
        // Alt alone would open the system menu and take the keyboard.
        if (wparam == VK_MENU) return 0;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        key_message(app, ACTION_RELEASE, wparam);
        if (wparam == VK_MENU) return 0;
        break;
    case WM_CHAR: {
        u32 c = (u32)wparam;
        if (c == 8) break;
        if (c == 13) c = 10;
        WindowEvent event = {};
        event.kind = EV_TEXT;
        event.text.character = c;
        emit(app, &event);
        break;
    }
    case WM_MOUSEMOVE:
        if (!(app->flags & WIN_POINTER_INSIDE)) {
            app->flags |= WIN_POINTER_INSIDE;
            pointer_event(app, message_position(app, lparam), CROSSING_ENTERED);
            TRACKMOUSEEVENT track = {};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            sys.TrackMouseEvent(&track);
        } else {
            pointer_event(app, message_position(app, lparam), 0);
        }
        break;
    case WM_MOUSELEAVE:
        // The leave message carries no position: the pointer is wherever it went.
        app->flags &= ~WIN_POINTER_INSIDE;
        pointer_event(app, cursor_position(), CROSSING_LEFT);
        break;
    case WM_LBUTTONDOWN: button_press(app, hwnd, 0, lparam); break;
    case WM_MBUTTONDOWN: button_press(app, hwnd, 1, lparam); break;
    case WM_RBUTTONDOWN: button_press(app, hwnd, 2, lparam); break;
    case WM_LBUTTONUP: button_release(app, 0, lparam); break;
    case WM_MBUTTONUP: button_release(app, 1, lparam); break;
    case WM_RBUTTONUP: button_release(app, 2, lparam); break;
    case WM_MOUSEWHEEL: {
        // The wheel message carries screen coordinates.
        POINT p = {(LONG)(s16)LOWORD(lparam), (LONG)(s16)HIWORD(lparam)};
        WindowEvent event = {};
        event.kind = EV_WHEEL;
        event.wheel.x = p.x;
        event.wheel.y = p.y;
        event.wheel.direction = GET_WHEEL_DELTA_WPARAM(wparam) / 120.0 >= 0 ? 1 : -1;
        emit(app, &event);
        break;
    }
    case WM_DROPFILES:
        drop_message(app, (HDROP)wparam);
        break;
    case WM_DPICHANGED:
        dpi_message(app, wparam, lparam);
        return 0;
    default:
        break;
    }
    return sys.DefWindowProcW(hwnd, message, wparam, lparam);
}

void pump_window_messages() {
    MSG msg;
    while (sys.PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        sys.TranslateMessage(&msg);
        sys.DispatchMessageW(&msg);
    }
    win32_report_not_shown();
}

void wait_for_window_messages(s32 timeout_ms) {
    HANDLE wake = win32_state.wake_event;
    DWORD limit = timeout_ms < 0 ? INFINITE : (DWORD)timeout_ms;
    // MWMO_INPUTAVAILABLE: messages already in the queue (seen by an earlier peek) end the wait too.
    sys.MsgWaitForMultipleObjectsEx(wake ? 1 : 0, wake ? &wake : nullptr, limit, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void wake_main_loop() {
    if (win32_state.wake_event) sys.SetEvent(win32_state.wake_event);
}

const bool log_file_in_settings_folder = true;
const char* const settings_folder_name = "Brisalux";
