// The text a start without a console prints (the help, the version, an unknown option with the
// usage), shown in a box of its own: a dialog with the text in a fixed-pitch font, so that the
// columns of the usage and the key reference line up, and an OK button. A message box cannot
// change its font. Main thread, before the viewer's window exists; the box owns nothing after
// it closes.
#include "foundation/os.h"
#include "shell/win32/win32_state.h"

namespace {

constexpr int TEXT_ID = 100;
constexpr int FONT_POINTS = 10;

// The dialog's template: no controls (they are made at WM_INITDIALOG, sized in pixels to the
// text) and the title. The template must be DWORD-aligned; this record is.
struct alignas(4) BoxTemplate {
    DLGTEMPLATE dialog;
    WORD menu, window_class;
    wchar_t title[9];
};
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE is packed to 18 bytes");

const BoxTemplate* box_template() {
    static BoxTemplate t = {
        {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, 200, 100}, 0, 0, L"Brisalux"};
    return &t;
}

struct BoxState {
    const wchar_t* text;  // CR LF line ends
    HFONT font;
};

int dpi_of(HWND window) {
    UINT dpi = sys.GetDpiForWindow ? sys.GetDpiForWindow(window) : 0;
    return dpi ? (int)dpi : 96;
}

// The size in pixels the text takes in font: its widest line and all its lines.
SIZE text_extent(HWND window, HFONT font, const wchar_t* text) {
    SIZE total = {0, 0};
    HDC dc = sys.GetDC(window);
    if (!dc) return total;
    HGDIOBJ old = sys.SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    sys.GetTextMetricsW(dc, &metrics);
    int lines = 0;
    for (const wchar_t* line = text; *line;) {
        const wchar_t* end = line;
        while (*end && *end != L'\r' && *end != L'\n') ++end;
        SIZE size = {0, 0};
        if (end > line) sys.GetTextExtentPoint32W(dc, line, (int)(end - line), &size);
        if (size.cx > total.cx) total.cx = size.cx;
        ++lines;
        if (*end == L'\r') ++end;
        if (*end == L'\n') ++end;
        line = end;
    }
    total.cy = lines * metrics.tmHeight;
    sys.SelectObject(dc, old);
    sys.ReleaseDC(window, dc);
    return total;
}

// Lays the box out around the text: the text as large as it is, up to nine tenths of the work
// area of the box's monitor (with scroll bars beyond that), the OK button below it on the right.
void lay_out(HWND box, BoxState* state) {
    int dpi = dpi_of(box);
    auto px = [dpi](int v) { return (v * dpi + 48) / 96; };
    HWND text = sys.GetDlgItem(box, TEXT_ID), ok = sys.GetDlgItem(box, IDOK);
    SIZE extent = text_extent(box, state->font, state->text);
    int text_w = extent.cx + px(12), text_h = extent.cy + px(8);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    HMONITOR where = sys.MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST);
    RECT work = {0, 0, 1024, 768};
    if (where && sys.GetMonitorInfoW(where, &monitor)) work = monitor.rcWork;
    int margin = px(10), button_w = px(88), button_h = px(26);
    int client_w = text_w + 2 * margin, client_h = text_h + button_h + 3 * margin;
    RECT frame = {0, 0, client_w, client_h};
    DWORD style = (DWORD)sys.GetWindowLongPtrW(box, GWL_STYLE);
    sys.AdjustWindowRectEx(&frame, style, FALSE, 0);
    int frame_w = frame.right - frame.left - client_w, frame_h = frame.bottom - frame.top - client_h;
    int most_w = (work.right - work.left) * 9 / 10 - frame_w, most_h = (work.bottom - work.top) * 9 / 10 - frame_h;
    // Scroll bars only where the text does not fit.
    LONG_PTR scrolls = 0;
    if (client_w > most_w) client_w = most_w, text_w = client_w - 2 * margin, scrolls |= WS_HSCROLL;
    if (client_h > most_h) client_h = most_h, text_h = client_h - button_h - 3 * margin, scrolls |= WS_VSCROLL;
    if (scrolls) sys.SetWindowLongPtrW(text, GWL_STYLE, sys.GetWindowLongPtrW(text, GWL_STYLE) | scrolls);
    int window_w = client_w + frame_w, window_h = client_h + frame_h;
    int x = work.left + ((work.right - work.left) - window_w) / 2, y = work.top + ((work.bottom - work.top) - window_h) / 2;
    sys.SetWindowPos(box, nullptr, x, y, window_w, window_h, SWP_NOZORDER | SWP_NOACTIVATE);
    sys.SetWindowPos(text, nullptr, margin, margin, text_w, text_h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    sys.SetWindowPos(ok, nullptr, client_w - margin - button_w, client_h - margin - button_h, button_w, button_h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    BoxState* state = (BoxState*)sys.GetWindowLongPtrW(box, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: {
        state = (BoxState*)lparam;
        sys.SetWindowLongPtrW(box, DWLP_USER, (LONG_PTR)state);
        HINSTANCE instance = sys.GetModuleHandleW(nullptr);
        HWND text = sys.CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", state->text,
                                        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                                            ES_AUTOHSCROLL,
                                        0, 0, 10, 10, box, (HMENU)(INT_PTR)TEXT_ID, instance, nullptr);
        sys.CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10, box,
                            (HMENU)(INT_PTR)IDOK, instance, nullptr);
        state->font = win32_fixed_pitch_font(dpi_of(box));
        if (text && state->font) sys.SendMessageW(text, WM_SETFONT, (WPARAM)state->font, FALSE);
        lay_out(box, state);
        HWND ok = sys.GetDlgItem(box, IDOK);
        if (ok) sys.SetFocus(ok);
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            sys.EndDialog(box, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state && state->font) sys.DeleteObject(state->font);
        if (state) state->font = nullptr;
        return FALSE;
    }
    return FALSE;
}

// text with each LF made CR LF, as the edit control breaks lines; a process-heap block.
wchar_t* box_text(Str text) {
    int units = text.len > 0 ? sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, nullptr, 0) : 0;
    if (units <= 0) return nullptr;
    wchar_t* wide = (wchar_t*)os_heap_alloc_zeroed((u64)units * sizeof(wchar_t));
    wchar_t* out = (wchar_t*)os_heap_alloc_zeroed((u64)(2 * units + 1) * sizeof(wchar_t));
    if (!wide || !out) {
        os_heap_free(wide);
        os_heap_free(out);
        return nullptr;
    }
    sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, wide, units);
    int n = 0;
    for (int i = 0; i < units; ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out[n++] = L'\r';
        out[n++] = wide[i];
    }
    out[n] = 0;
    os_heap_free(wide);
    return out;
}

}  // namespace

HFONT win32_fixed_pitch_font(int dpi) {
    // Consolas where Windows has it; any fixed-pitch face the font mapper finds otherwise.
    return sys.CreateFontW(-((FONT_POINTS * dpi + 36) / 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN,
                           L"Consolas");
}

HWND win32_text_box_open(Str text) {
    wchar_t* wide = box_text(text);
    if (!wide) return nullptr;
    // Owned by the box from here: released with it (see win32_text_box_close).
    BoxState* state = (BoxState*)os_heap_alloc_zeroed(sizeof(BoxState));
    if (!state) {
        os_heap_free(wide);
        return nullptr;
    }
    state->text = wide;
    HWND box = sys.CreateDialogIndirectParamW(sys.GetModuleHandleW(nullptr), &box_template()->dialog, nullptr, box_proc,
                                              (LPARAM)state);
    if (!box) {
        os_heap_free(wide);
        os_heap_free(state);
    }
    return box;
}

void win32_text_box_close(HWND box) {
    BoxState* state = (BoxState*)sys.GetWindowLongPtrW(box, DWLP_USER);
    sys.DestroyWindow(box);
    if (state) {
        os_heap_free((void*)state->text);
        os_heap_free(state);
    }
}

bool win32_text_box_show(Str text, bool error) {
    wchar_t* wide = box_text(text);
    if (!wide) return false;
    BoxState state = {wide, nullptr};
    if (error && sys.MessageBeep) sys.MessageBeep(MB_ICONERROR);
    INT_PTR result = sys.DialogBoxIndirectParamW(sys.GetModuleHandleW(nullptr), &box_template()->dialog, nullptr,
                                                 box_proc, (LPARAM)&state);
    os_heap_free(wide);
    return result != -1 && result != 0;
}
