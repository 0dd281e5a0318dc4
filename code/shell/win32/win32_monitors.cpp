// The display monitors as EnumDisplayMonitors reports them, with work area and device name,
// the size and refresh rate of the current display mode and the effective DPI, each step with
// its fallback. Main thread only; adds records to monitor_list and chooses nothing: placement
// is window_layout.h's.
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/win32/win32_state.h"

static_assert(sizeof(MONITORINFOEXW) == 104, "MONITORINFOEXW as the system expects it");
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW as the system expects it");

// The device name in UTF-8, in a block of the thread allocator; null (length 0) without one.
static char* device_name_utf8(const wchar_t* name, s64* len) {
    *len = 0;
    int units = 0;
    while (units < CCHDEVICENAME && name[units]) ++units;
    if (units == 0) return nullptr;
    char text[CCHDEVICENAME * 3 + 1];
    int n = sys.WideCharToMultiByte(CP_UTF8, 0, name, units, text, (int)sizeof text - 1, nullptr, nullptr);
    if (n <= 0) return nullptr;
    char* copy = (char*)mem_realloc(nullptr, (u64)n + 1);
    if (!copy) return nullptr;
    memcpy(copy, text, (size_t)n);
    copy[n] = 0;
    *len = n;
    return copy;
}

static BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT rect, LPARAM) {
    Monitor* m = (Monitor*)mem_realloc(nullptr, sizeof(Monitor));
    if (!m) return TRUE;
    m->mon_x = rect->left;
    m->mon_y = rect->top;
    m->handle = handle;
    if (!monitor_list_add(&monitor_list, m)) {
        mem_free(m);
        return TRUE;
    }

    m->dpi_percent = 100;
    UINT dpi_x = 0, dpi_y = 0;
    if (sys.GetDpiForMonitor && sys.GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == S_OK && dpi_x)
        m->dpi_percent = dpi_percent_for(dpi_x);
    m->dpi_scale = (f32)m->dpi_percent * 0.01f;

    MONITORINFOEXW info = {};
    info.cbSize = sizeof info;
    bool have_info = sys.GetMonitorInfoW(handle, &info) != 0;
    if (have_info) {
        if (info.dwFlags & MONITORINFOF_PRIMARY) m->flags |= MONITOR_PRIMARY;
        m->work_x = info.rcWork.left;
        m->work_y = info.rcWork.top;
        m->work_w = info.rcWork.right - info.rcWork.left;
        m->work_h = info.rcWork.bottom - info.rcWork.top;
        m->name = device_name_utf8(info.szDevice, &m->name_len);
        DEVMODEW mode = {};
        mode.dmSize = sizeof mode;
        if (sys.EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
            m->mon_w = mode.dmPelsWidth;
            m->mon_h = mode.dmPelsHeight;
            m->refresh_hz = mode.dmDisplayFrequency;
        }
    }
    if (m->refresh_hz <= 1) m->refresh_hz = 60;
    if (m->mon_w <= 0 || m->mon_h <= 0) {
        m->mon_w = rect->right - rect->left;
        m->mon_h = rect->bottom - rect->top;
    }
    if (!have_info) {
        m->work_x = m->mon_x;
        m->work_y = m->mon_y;
        m->work_w = m->mon_w;
        m->work_h = m->mon_h;
    }
    return TRUE;
}

void enumerate_monitors() { sys.EnumDisplayMonitors(nullptr, nullptr, add_monitor, 0); }
