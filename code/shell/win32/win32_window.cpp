// The Win32 window: its class, its creation at the start rectangle with the record and the
// backbuffer, its geometry, DPI, title, fullscreen, presentation with StretchDIBits and its
// closing. Main thread only, every call through `sys`. Placement maths and the backbuffer rules
// are the platform-neutral shell's (window_layout.h); nothing here decides a rectangle of its
// own (fullscreen takes the monitor's, and gives back the system's own placement).
#include <limits.h>
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/win32/win32_state.h"

Win32State win32_state;

static_assert(sizeof(WNDCLASSEXW) == 80, "WNDCLASSEXW as the system expects it");

void win32_class_name_for(const wchar_t* path, int units, wchar_t out[CLASS_NAME_UNITS + 1]) {
    // A longer name cannot become an atom and would make registering fail; the end of the
    // path is the part that tells executables apart.
    int start = units > CLASS_NAME_UNITS ? units - CLASS_NAME_UNITS : 0;
    int n = units - start;
    if (n < 0) n = 0;
    memcpy(out, path + start, (size_t)n * sizeof(wchar_t));
    out[n] = 0;
}

static bool register_window_class() {
    Win32State& s = win32_state;
    if (s.class_registered) return true;
    wchar_t path[WIDE_PATH_UNITS];
    DWORD units = sys.GetModuleFileNameW(nullptr, path, WIDE_PATH_UNITS);
    if (units >= (DWORD)WIDE_PATH_UNITS) units = 0;
    path[units] = 0;
    win32_class_name_for(path, (int)units, s.class_name);
    if (!s.class_name[0]) {
        // No path at all: a fixed name still lets the window open.
        static const wchar_t fallback[] = L"brisalux";
        memcpy(s.class_name, fallback, sizeof fallback);
    }

    HICON icon = nullptr;
    if (sys.ExtractIconExW && units) sys.ExtractIconExW(path, 0, &icon, nullptr, 1);
    s.instance = sys.GetModuleHandleW(nullptr);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = s.instance;
    wc.hIcon = icon;
    wc.hbrBackground = sys.CreateSolidBrush(RGB(0x88, 0x88, 0x88));
    wc.lpszClassName = s.class_name;
    if (!sys.RegisterClassExW(&wc)) return false;
    s.class_registered = true;
    return true;
}

static LONG clamp_long(s64 v) { return v < LONG_MIN ? LONG_MIN : (v > LONG_MAX ? LONG_MAX : (LONG)v); }

AppWindow* create_main_window() {
    Win32State& s = win32_state;
    if (!register_window_class()) return nullptr;
    // Made before the loader thread exists, which may set it from then on.
    if (!s.wake_event) s.wake_event = sys.CreateEventW(nullptr, FALSE, FALSE, nullptr);

    StartRect start = window_start_rect();
    RECT r = {clamp_long(start.left), clamp_long(start.top), clamp_long(start.right), clamp_long(start.bottom)};
    if (sys.AdjustWindowRectExForDpi)
        sys.AdjustWindowRectExForDpi(&r, MAIN_WINDOW_STYLE, FALSE, 0, start.dpi);
    else
        sys.AdjustWindowRectEx(&r, MAIN_WINDOW_STYLE, FALSE, 0);

    wchar_t title[512];
    int n = sys.MultiByteToWideChar(CP_UTF8, 0, WINDOW_TITLE, (int)sizeof WINDOW_TITLE, title, 512);
    if (n <= 0) title[0] = 0;

    HWND hwnd = sys.CreateWindowExW(0, s.class_name, title, MAIN_WINDOW_STYLE, r.left, r.top, r.right - r.left,
                                    r.bottom - r.top, nullptr, nullptr, s.instance, nullptr);
    if (!hwnd) return nullptr;

    Allocator* a = thread_allocator();
    AppWindow* app = (AppWindow*)a->alloc_zeroed(a->user, sizeof(AppWindow));
    Win32Window* native = (Win32Window*)a->alloc_zeroed(a->user, sizeof(Win32Window));
    if (!app || !native) {
        if (app) a->free(a->user, app);
        if (native) a->free(a->user, native);
        sys.DestroyWindow(hwnd);
        return nullptr;
    }
    native->hwnd = hwnd;
    native->hdc = sys.GetDC(hwnd);
    native->style = MAIN_WINDOW_STYLE;
    app->backend = native;
    app->dpi_percent = 100;
    app->dpi_scale = 1.0f;
    app->flags = WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER;

    UINT dpi = sys.GetDpiForWindow ? sys.GetDpiForWindow(hwnd) : 0;
    if (!dpi && sys.GetDeviceCaps && native->hdc) dpi = (UINT)sys.GetDeviceCaps(native->hdc, LOGPIXELSX);
    if (dpi) set_window_dpi(app, dpi);

    update_window_geometry(app);
    sys.DragAcceptFiles(hwnd, TRUE);

    s64 w = app->client_w > 0 ? app->client_w : 0, h = app->client_h > 0 ? app->client_h : 0;
    s64 capacity = backbuffer_capacity_for(w, h);
    app->bb_pixels = capacity ? (u32*)a->alloc(a->user, (u64)capacity) : nullptr;
    if (!app->bb_pixels) {
        // Without a backbuffer nothing could ever be shown.
        app->flags &= ~WIN_BACKBUFFER;
        close_main_window(app);
        a->free(a->user, native);
        a->free(a->user, app);
        return nullptr;
    }
    app->bb_capacity = capacity;
    app->bb_width = w;
    app->bb_height = h;

    memset(s.clicks, 0, sizeof s.clicks);
    sys.SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)app);
    current_window = app;
    // Maximised only once it has been shown at the rectangle, so that whatever places windows
    // (the system, or a window manager under Wine) knows that rectangle as the one to restore.
    // The size messages mark the record and grow the backbuffer.
    if (start.maximized) sys.ShowWindow(hwnd, SW_MAXIMIZE);
    return app;
}

void update_window_geometry(AppWindow* app) {
    HWND hwnd = win32_window(app)->hwnd;
    RECT outer = {}, client = {};
    if (sys.GetWindowRect(hwnd, &outer)) {
        app->outer_x = outer.left;
        app->outer_y = outer.top;
        app->outer_w = outer.right - outer.left;
        app->outer_h = outer.bottom - outer.top;
    }
    if (sys.GetClientRect(hwnd, &client)) {
        app->client_w = client.right - client.left;
        app->client_h = client.bottom - client.top;
    }
    POINT origin = {0, 0};
    if (sys.ClientToScreen(hwnd, &origin)) {
        app->client_x = origin.x;
        app->client_y = origin.y;
    }
}

void resize_backbuffer(AppWindow* app) { backbuffer_resize_in_heap(app); }

void present_backbuffer(AppWindow* app) {
    if (!app || !(app->flags & WIN_OPEN) || !(app->flags & WIN_BACKBUFFER) || !app->bb_pixels) return;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = (LONG)app->bb_width;
    header.biHeight = -(LONG)app->bb_height;  // rows top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    sys.StretchDIBits(win32_window(app)->hdc, 0, 0, (int)app->client_w, (int)app->client_h, 0, 0, (int)app->bb_width,
                      (int)app->bb_height, app->bb_pixels, (const BITMAPINFO*)&header, DIB_RGB_COLORS, SRCCOPY);
}

void set_window_title(AppWindow* app, Str title) {
    if (!(app->flags & WIN_OPEN)) return;
    wchar_t wide[WIDE_PATH_UNITS];
    if (utf8_to_wide(title, wide) > 0) sys.SetWindowTextW(win32_window(app)->hwnd, wide);
}

void set_window_fullscreen(AppWindow* app, bool on) {
    Win32State& s = win32_state;
    if (!(app->flags & WIN_OPEN) || on == ((app->flags & WIN_FULLSCREEN) != 0)) return;
    HWND hwnd = win32_window(app)->hwnd;
    if (on) {
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        HMONITOR monitor = sys.MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
        if (!monitor || !sys.GetMonitorInfoW(monitor, &info) || !sys.GetWindowPlacement(hwnd, &placement)) return;
        s.windowed_placement = placement;
        s.windowed_style = sys.GetWindowLongPtrW(hwnd, GWL_STYLE);
        // Marked before the style and the position change: the moves and sizes they send are
        // the fullscreen window's, not the window's own place.
        app->flags |= WIN_FULLSCREEN;
        sys.SetWindowLongPtrW(hwnd, GWL_STYLE, (s.windowed_style & ~(LONG_PTR)WS_OVERLAPPEDWINDOW) | WS_POPUP);
        const RECT& r = info.rcMonitor;
        sys.SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        // Cleared first: the moves and sizes of the way back are the window's own place again.
        app->flags &= ~WIN_FULLSCREEN;
        sys.SetWindowLongPtrW(hwnd, GWL_STYLE, s.windowed_style);
        sys.SetWindowPlacement(hwnd, &s.windowed_placement);
        sys.SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
}

void set_window_dpi(AppWindow* app, u32 dpi) {
    app->dpi_percent = dpi_percent_for(dpi);
    app->dpi_scale = (f32)app->dpi_percent * 0.01f;
}

void close_main_window(AppWindow* app) {
    if (!(app->flags & WIN_OPEN)) return;
    app->flags &= ~WIN_OPEN;
    if (app->flags & WIN_BACKBUFFER) {
        Allocator* a = thread_allocator();
        if (app->bb_pixels) a->free(a->user, app->bb_pixels);
        app->flags &= ~WIN_BACKBUFFER;
        app->bb_pixels = nullptr;
        app->bb_width = app->bb_height = app->bb_capacity = 0;
    }
    // DestroyWindow sends the destroy messages back through window_proc, which finds WIN_OPEN
    // clear and leaves them to DefWindowProcW.
    const Win32Window* native = win32_window(app);
    if (native->hdc) sys.ReleaseDC(native->hwnd, native->hdc);
    if (native->hwnd) sys.DestroyWindow(native->hwnd);
}
