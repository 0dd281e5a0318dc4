// The Win32 window on Wine's display: the monitor records, where the client area opens (saved,
// missing or maximised rectangles), the backbuffer on real resizes, minimising and maximising
// with the state each move reports, presenting and repainting, closing, the cursor
// table, and the fallbacks for what the system does not tell or offer.
#include <string>
#include "win32_fixture.h"

namespace {

// Goes through monitor_list by slot index and checks each record against itself, then checks the
// primary one against what the system reports directly.
TEST_F(Win32WindowTest, MonitorRecordsDescribeTheScreen) {
    Monitor* primary = primary_monitor();
    ASSERT_NE(primary, nullptr);
    int primaries = 0, monitors = 0;
    for (s64 i = 0; i < monitor_list.count; ++i) {
        Monitor* m = monitor_list.slots[i];
        // A slot below count may be null, so the monitors found are counted apart from
        // monitor_list.count.
        if (!m) continue;
        ++monitors;
        if (m->flags & MONITOR_PRIMARY) ++primaries;
        SCOPED_TRACE(m->name ? m->name : "(no name)");
        EXPECT_GT(m->mon_w, 0);
        EXPECT_GT(m->mon_h, 0);
        // These four checks keep the work area inside the monitor rectangle: its left and top
        // edges may not lie before the monitor's, its right and bottom edges not beyond them.
        EXPECT_GE(m->work_x, m->mon_x);
        EXPECT_GE(m->work_y, m->mon_y);
        EXPECT_LE(m->work_x + m->work_w, m->mon_x + m->mon_w);
        EXPECT_LE(m->work_y + m->work_h, m->mon_y + m->mon_h);
        EXPECT_GT(m->work_w, 0);
        EXPECT_GT(m->work_h, 0);
        // Windows reports 0 or 1 when a display runs at its hardware default, which is no usable
        // rate, so a record must hold more than 1.
        EXPECT_GT(m->refresh_hz, 1u);
        ASSERT_NE(m->name, nullptr);
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test. name_len leaves out the terminating NUL, as the next check confirms.
        EXPECT_EQ(std::string(m->name, (size_t)m->name_len).rfind("\\\\.\\DISPLAY", 0), 0u) << m->name;
        EXPECT_EQ(m->name[m->name_len], 0);
        EXPECT_NE(m->handle, nullptr);
        // The scale is the percentage as a factor: 150 percent gives 1.5.
        EXPECT_FLOAT_EQ(m->dpi_scale, (f32)m->dpi_percent * 0.01f);
    }
    EXPECT_EQ(primaries, 1) << "of " << monitors << " monitors";
    // The primary monitor is the screen at the origin.
    EXPECT_EQ(primary->mon_x, 0);
    EXPECT_EQ(primary->mon_y, 0);
    EXPECT_EQ(primary->mon_w, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(primary->mon_h, GetSystemMetrics(SM_CYSCREEN));
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(primary->dpi_percent, dpi_percent_for((u32)GetDeviceCaps(screen, LOGPIXELSX)));
    ReleaseDC(nullptr, screen);
}

// Where the client area is on screen and how large, as the system reports it.
RECT client_on_screen(HWND hwnd) {
    // GetClientRect reports a rectangle that starts at 0, 0, so its right and bottom are the width
    // and height. Only the origin has to be converted to screen coordinates; the size is then
    // added to it.
    RECT r = {};
    GetClientRect(hwnd, &r);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    return RECT{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
}

TEST_F(Win32WindowTest, ClientAreaOpensWhereTheSavedRectangleSaysOrCentred) {
    const Monitor* primary = primary_monitor();
    ASSERT_NE(primary, nullptr);
    auto centred = [&](s64 w, s64 h) {
        s64 left = primary->work_x + primary->work_w / 2 - w / 2;
        s64 top = primary->work_y + primary->work_h / 2 - h / 2;
        return RECT{(LONG)left, (LONG)top, (LONG)(left + w), (LONG)(top + h)};
    };
    struct Case {
        const char* what;
        SavedWindowRect saved;
        RECT client;
    } cases[] = {
        {"no saved position", SAVED_WINDOW_RECT_DEFAULT, centred(1000, 700)},
        {"saved rectangle", {100, 100, 800, 600}, {100, 100, 900, 700}},
        {"the smallest size the state file keeps", {50, 60, 300, 200}, {50, 60, 350, 260}},
        {"largest x marks no position", {INT32_MAX, 40, 640, 480}, centred(640, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(open_window(c.saved), nullptr);
        RECT got = client_on_screen(hwnd);
        EXPECT_EQ(got.left, c.client.left);
        EXPECT_EQ(got.top, c.client.top);
        EXPECT_EQ(got.right - got.left, c.client.right - c.client.left);
        EXPECT_EQ(got.bottom - got.top, c.client.bottom - c.client.top);
        // The record agrees, and the backbuffer has the client size.
        EXPECT_EQ(app->client_x, got.left);
        EXPECT_EQ(app->client_y, got.top);
        EXPECT_EQ(app->client_w, got.right - got.left);
        EXPECT_EQ(app->client_h, got.bottom - got.top);
        EXPECT_EQ(app->bb_width, app->client_w);
        EXPECT_EQ(app->bb_height, app->client_h);
        EXPECT_EQ(app->bb_capacity, backbuffer_capacity_for(app->client_w, app->client_h));
        EXPECT_EQ(app->flags & (WIN_OPEN | WIN_BACKBUFFER), WIN_OPEN | WIN_BACKBUFFER);
        EXPECT_EQ(win32_window(app)->style, 0x10CF0000u);
        RECT outer = {};
        GetWindowRect(hwnd, &outer);
        EXPECT_EQ(app->outer_x, outer.left);
        EXPECT_EQ(app->outer_w, outer.right - outer.left);
        EXPECT_EQ(current_window, app);
        close_main_window(app);
        pump();
    }
}

// Puts x in the low 12 bits and y in the next 12 under a full top byte, so pixels differ for
// coordinates up to 4095. pattern(5, 3) is 0xFF003005.
u32 pattern(s64 x, s64 y) { return 0xFF000000u | (u32)(y & 0xFFF) << 12 | (u32)(x & 0xFFF); }

void fill_pattern(AppWindow* app) {
    // Rows follow each other without padding, bb_width pixels apart. A change of width therefore
    // moves the start of each row but the first.
    for (s64 y = 0; y < app->bb_height; ++y)
        for (s64 x = 0; x < app->bb_width; ++x) app->bb_pixels[y * app->bb_width + x] = pattern(x, y);
}

// The steps build on each other. From 400 by 300 the client area goes to 250 by 300, 750 by 500,
// 750 by 250, 760 by 250 and at last 1460 by 650.
TEST_F(Win32WindowTest, SizeMessagesOfARealResizeRelayTheBackbuffer) {
    ASSERT_NE(open_window({100, 100, 400, 300}), nullptr);
    // Each step changes the outer size by (dw, dh), which changes the client area as much.
    struct Step {
        const char* what;
        int dw, dh;
    } steps[] = {
        {"narrower", -150, 0},  {"wider and taller", 500, 200}, {"shorter", 0, -250},
        {"wider, same capacity", 10, 0}, {"much larger", 700, 400},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Filled again at each step, so that the pixels the previous step added also hold known
        // values in the current layout.
        fill_pattern(app);
        s64 old_w = app->bb_width, old_h = app->bb_height, old_capacity = app->bb_capacity;
        RECT outer = {};
        GetWindowRect(hwnd, &outer);
        recorded.clear();
        // Emptied before the resize, so that the search for the wparam line below can match only
        // what this step logged.
        log_text.clear();
        // SWP_NOMOVE makes the two zeros for the position count for nothing. The size is the outer
        // one; the frame stays the same, so the client area changes by the same amount.
        ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + step.dw,
                                 outer.bottom - outer.top + step.dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
        pump();
        RECT client = {};
        GetClientRect(hwnd, &client);
        // The system limits a window's size by the screen, so a small display could cut a step
        // short. The test stops here then, since the checks below would compare against a size
        // that was never reached.
        ASSERT_EQ(client.right, old_w + step.dw);
        ASSERT_EQ(client.bottom, old_h + step.dh);
        EXPECT_EQ(app->client_w, client.right);
        EXPECT_EQ(app->client_h, client.bottom);
        EXPECT_EQ(app->bb_width, client.right);
        EXPECT_EQ(app->bb_height, client.bottom);
        s64 need = backbuffer_capacity_for(client.right, client.bottom);
        // The old capacity was read before the resize. When the new need is smaller or equal, as
        // after "shorter", the old value has to remain.
        EXPECT_EQ(app->bb_capacity, need > old_capacity ? need : old_capacity) << "grows to a power of two, never shrinks";
        EXPECT_EQ(events_of(EV_RESIZED).size(), 1u);
        // 0 is SIZE_RESTORED, the WM_SIZE value for an ordinary resize; the minimise and maximise
        // tests look for 1 and 2 in the same way. The line break in the search text keeps longer
        // numbers that begin with the same digit from matching.
        EXPECT_NE(log_text.find("wparam 0\n"), std::string::npos) << log_text;
        // The top-left content kept its place in the new row layout.
        s64 rows = old_h < app->bb_height ? old_h : app->bb_height;
        // Only the overlap of the old and new sizes can have kept content; pixels outside it are
        // not checked.
        s64 cols = old_w < app->bb_width ? old_w : app->bb_width;
        // Counts the bad pixels but reports the position of the first alone, so a wrong row layout
        // does not flood the output with a failure per pixel.
        int wrong = 0;
        for (s64 y = 0; y < rows; ++y)
            for (s64 x = 0; x < cols; ++x)
                if (app->bb_pixels[y * app->bb_width + x] != pattern(x, y) && wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") lost its content";
        EXPECT_EQ(wrong, 0);
    }
}

// A minimised window has an empty client area. Were that size taken over, the backbuffer would be
// lost, so minimising may change only the flags and must report no resize.
TEST_F(Win32WindowTest, MinimisingKeepsTheBackbufferAndRestoringResizes) {
    ASSERT_NE(open_window({120, 90, 500, 400}), nullptr);
    s64 w = app->bb_width, h = app->bb_height;

    ShowWindow(hwnd, SW_MINIMIZE);
    pump();
    EXPECT_NE(log_text.find("wparam 1\n"), std::string::npos) << log_text;
    EXPECT_TRUE(app->flags & WIN_MINIMIZED);
    EXPECT_FALSE(app->flags & WIN_MAXIMIZED);
    EXPECT_TRUE(events_of(EV_RESIZED).empty());
    EXPECT_EQ(app->bb_width, w);
    EXPECT_EQ(app->bb_height, h);

    recorded.clear();
    log_text.clear();
    ShowWindow(hwnd, SW_RESTORE);
    pump();
    EXPECT_NE(log_text.find("wparam 0\n"), std::string::npos) << log_text;
    EXPECT_FALSE(app->flags & (WIN_MINIMIZED | WIN_MAXIMIZED));
    // Restoring has to report a resize even though the backbuffer still has the 500 by 400 pixels
    // it had before minimising.
    EXPECT_FALSE(events_of(EV_RESIZED).empty());
    EXPECT_EQ(app->bb_width, 500);
    EXPECT_EQ(app->bb_height, 400);

    recorded.clear();
    log_text.clear();
    ShowWindow(hwnd, SW_MAXIMIZE);
    pump();
    EXPECT_NE(log_text.find("wparam 2\n"), std::string::npos) << log_text;
    EXPECT_TRUE(app->flags & WIN_MAXIMIZED);
    RECT client = {};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(app->bb_width, client.right);
    EXPECT_EQ(app->bb_height, client.bottom);
}

// Maximising and minimising move the window before the size message: each move must already
// carry the state it belongs to, or a maximised or minimised position would pass for the
// restored one.
TEST_F(Win32WindowTest, MovesOfMaximisingAndMinimisingCarryTheNewState) {
    ASSERT_NE(open_window({120, 90, 500, 400}), nullptr);
    struct Step {
        const char* what;
        int show;
        u32 flags;
    } steps[] = {
        {"maximised", SW_MAXIMIZE, WIN_MAXIMIZED},
        {"minimised", SW_MINIMIZE, WIN_MINIMIZED},
        {"restored", SW_RESTORE, WIN_MAXIMIZED},  // a window minimised from maximised comes back so
        {"restored again", SW_RESTORE, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        recorded.clear();
        ShowWindow(hwnd, step.show);
        pump();
        std::vector<Recorded> moves = events_of(EV_MOVED);
        // Without this the loop below would pass when no move was reported at all.
        ASSERT_FALSE(moves.empty());
        // Looks at the flags recorded with each move, not at app->flags, which by now holds the
        // final state and would hide a move reported too early.
        for (const Recorded& r : moves) EXPECT_EQ(r.window_flags & (WIN_MAXIMIZED | WIN_MINIMIZED), step.flags);
        EXPECT_EQ(app->flags & (WIN_MAXIMIZED | WIN_MINIMIZED), step.flags);
    }
    // After the second restore the client area must be back at its opening position, untouched by
    // the maximised and minimised moves in between.
    RECT got = client_on_screen(hwnd);
    EXPECT_EQ(got.left, 120);
    EXPECT_EQ(got.top, 90);
}

// Saved maximised, the window opens maximised, with the saved rectangle as the one to restore;
// un-maximising brings it back there.
TEST_F(Win32WindowTest, OpensMaximisedAndRestoresToTheSavedRectangle) {
    ASSERT_NE(open_window({100, 100, 500, 400, true}), nullptr);
    // IsZoomed asks the system, the next check asks the record; both must agree.
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(app->flags & WIN_MAXIMIZED);
    RECT client = {};
    GetClientRect(hwnd, &client);
    // Holds only on a screen that offers more than 500 by 400 client pixels when maximised.
    EXPECT_GT(client.right, 500);
    EXPECT_GT(client.bottom, 400);
    EXPECT_EQ(app->client_w, client.right);
    EXPECT_EQ(app->client_h, client.bottom);
    EXPECT_EQ(app->bb_width, client.right) << "the backbuffer has the maximised size";
    EXPECT_EQ(app->bb_height, client.bottom);
    WINDOWPLACEMENT placement = {};
    // GetWindowPlacement requires the length to be set before the call.
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
    // The placement holds the outer rectangle, so the saved client area, 100 to 600 by 100 to 500,
    // is grown by the frame before comparing. Placement coordinates count from the work area,
    // which equals screen coordinates as long as no taskbar occupies the top or left edge.
    RECT normal = {100, 100, 600, 500};
    AdjustWindowRectEx(&normal, MAIN_WINDOW_STYLE, FALSE, 0);
    EXPECT_EQ(placement.rcNormalPosition.left, normal.left);
    EXPECT_EQ(placement.rcNormalPosition.top, normal.top);
    EXPECT_EQ(placement.rcNormalPosition.right, normal.right);
    EXPECT_EQ(placement.rcNormalPosition.bottom, normal.bottom);

    ShowWindow(hwnd, SW_RESTORE);
    pump();
    EXPECT_FALSE(app->flags & WIN_MAXIMIZED);
    RECT got = client_on_screen(hwnd);
    EXPECT_EQ(got.left, 100);
    EXPECT_EQ(got.top, 100);
    EXPECT_EQ(got.right - got.left, 500);
    EXPECT_EQ(got.bottom - got.top, 400);
    EXPECT_EQ(app->bb_width, 500);
}

// The colour the screen shows at a client position, as 0xRRGGBB.
u32 screen_rgb(HWND hwnd, int x, int y) {
    // GetPixel returns red in the lowest byte, so the channels are put in the opposite order. A
    // point it cannot read yields CLR_INVALID, which comes out here as 0xFFFFFF.
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return (u32)GetRValue(c) << 16 | (u32)GetGValue(c) << 8 | GetBValue(c);
}

TEST_F(Win32WindowTest, PresentingShowsTheBackbufferTopRowFirstAndRepaintingKeepsIt) {
    ASSERT_NE(open_window({60, 60, 320, 240}), nullptr);
    // Red carries x, green carries y and blue is fixed, so a shifted, mirrored or upside-down
    // picture shows the wrong colour. Only the low byte fits: x = 319 is stored as 63, and the
    // point (123, 45) reads 0x7B2D5A.
    for (s64 y = 0; y < app->bb_height; ++y)
        for (s64 x = 0; x < app->bb_width; ++x)
            app->bb_pixels[y * app->bb_width + x] = 0xFF000000u | (u32)(x & 0xFF) << 16 | (u32)(y & 0xFF) << 8 | 0x5A;
    present_backbuffer(app);
    // GDI may hold drawing calls back in a batch; they have to be carried out before the pixels
    // are read.
    GdiFlush();
    const int points[][2] = {{0, 0}, {319, 0}, {0, 239}, {123, 45}, {319, 239}};
    for (const auto& p : points)
        EXPECT_EQ(screen_rgb(hwnd, p[0], p[1]), (u32)(p[0] & 0xFF) << 16 | (u32)(p[1] & 0xFF) << 8 | 0x5A)
            << "at (" << p[0] << ", " << p[1] << ")";

    // A repaint of the whole client area, background included, must not wipe the picture.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // RDW_UPDATENOW has the paint handled inside RedrawWindow itself; this takes whatever messages
    // are still queued.
    pump();
    GdiFlush();
    for (const auto& p : points)
        EXPECT_EQ(screen_rgb(hwnd, p[0], p[1]), (u32)(p[0] & 0xFF) << 16 | (u32)(p[1] & 0xFF) << 8 | 0x5A)
            << "after the repaint at (" << p[0] << ", " << p[1] << ")";

    // Closed, presenting does nothing (and does not touch the freed buffer).
    close_main_window(app);
    present_backbuffer(app);
}

TEST_F(Win32WindowTest, CloseMessageClosesOnceAndReportsIt) {
    ASSERT_NE(open_window({80, 80, 300, 200}), nullptr);
    // Sent to a window of the same thread, the message runs the window procedure directly, so the
    // close has been handled when the call returns.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(events_of(EV_CLOSED).size(), 1u) << "the destroy messages that follow report nothing more";
    EXPECT_FALSE(app->flags & WIN_OPEN);
    EXPECT_FALSE(app->flags & WIN_BACKBUFFER);
    EXPECT_EQ(app->bb_pixels, nullptr);
    EXPECT_EQ(app->bb_width, 0);
    EXPECT_EQ(app->bb_capacity, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(current_window, app) << "the record stays current";
}

TEST(Win32ClassName, LongPathsKeepTheirEndAndStillRegister) {
    // The loop adds 26 characters at a time to the first 3 and stops at 419; with the file name
    // the path has 431.
    std::wstring path = L"C:\\";
    while (path.size() < 400) path += L"a folder with a long name\\";
    path += L"brisalux.exe";
    wchar_t name[CLASS_NAME_UNITS + 1];
    win32_class_name_for(path.c_str(), (int)path.size(), name);
    // The end is kept because it holds the file name, while long paths often share their
    // beginning.
    EXPECT_EQ(std::wstring(name), path.substr(path.size() - CLASS_NAME_UNITS));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    // Registering proves that the system accepts the shortened name, since it rejects class names
    // that are too long.
    ATOM atom = RegisterClassExW(&wc);
    EXPECT_NE(atom, 0) << "error " << GetLastError();
    if (atom) UnregisterClassW(name, wc.hInstance);

    // A path that fits, here 8 characters, is taken over whole.
    win32_class_name_for(L"C:\\b.exe", 8, name);
    EXPECT_EQ(std::wstring(name), L"C:\\b.exe");
}

}  // namespace

namespace {

TEST(Win32Cursors, TableHoldsTheTwelveSystemCursors) {
    win32_cursors_create();
    HCURSOR* table = win32_state.cursor_table;
    ASSERT_NE(table, nullptr);
    // Slot 0 stays empty, so slot n is compared with ids[n - 1] below.
    EXPECT_EQ(table[0], nullptr);
    static const LPCWSTR ids[12] = {IDC_ARROW, IDC_HAND,   IDC_WAIT,    IDC_IBEAM,  IDC_CROSS,    IDC_NO,
                                    IDC_HELP,  IDC_SIZEALL, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW};
    for (int slot = 1; slot <= 12; ++slot) {
        EXPECT_NE(table[slot], nullptr) << "slot " << slot;
        // System cursors are shared: loading the same one again returns the same handle, which is
        // why handles can be compared.
        EXPECT_EQ(table[slot], LoadCursorW(nullptr, ids[slot - 1])) << "slot " << slot;
    }
    for (int slot = 13; slot < CURSOR_TABLE_SLOTS; ++slot) EXPECT_EQ(table[slot], nullptr) << "slot " << slot;
    set_cursor(CURSOR_ARROW);
    EXPECT_EQ(GetCursor(), table[CURSOR_ARROW]);
    set_cursor(20);  // an empty slot changes nothing
    EXPECT_EQ(GetCursor(), table[CURSOR_ARROW]);
}

// Replaces some entries of the system table for the life of the scope.
struct SysOverride {
    // Copies the whole table when the object is created, so it must be declared before the first
    // entry is changed. The destructor puts the table back even when a failed ASSERT leaves the
    // test early.
    SystemApi saved = sys;
    ~SysOverride() { sys = saved; }
};

BOOL WINAPI monitor_info_fails(HMONITOR, LPMONITORINFO) { return FALSE; }
BOOL WINAPI display_settings_fail(LPCWSTR, DWORD, DEVMODEW*) { return FALSE; }
BOOL WINAPI display_settings_report_refresh_1(LPCWSTR name, DWORD mode, DEVMODEW* out) {
    // Calls the system function by its own name. Going through sys would lead back here, since
    // this function is installed in that very entry.
    BOOL ok = EnumDisplaySettingsW(name, mode, out);
    out->dmDisplayFrequency = 1;
    return ok;
}
HRESULT WINAPI dpi_for_monitor_144(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
    *x = *y = 144;
    return S_OK;
}

// Rebuilds the monitor list once per case with one system function removed, failing or altered,
// and compares the record at the origin with values fetched directly from the system.
TEST_F(Win32WindowTest, MonitorsFallBackWhenTheSystemTellsLess) {
    MONITORINFO real = {};
    real.cbSize = sizeof real;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &real));
    const LONG w = real.rcMonitor.right - real.rcMonitor.left, h = real.rcMonitor.bottom - real.rcMonitor.top;
    struct Case {
        const char* what;
        void (*apply)();
        // A 0 here or in refresh_hz means that the case does not check the value.
        s32 dpi_percent;
        u32 refresh_hz;
        bool named, primary_marked;
        bool work_is_monitor;
    } cases[] = {
        {"no monitor DPI function", [] { sys.GetDpiForMonitor = nullptr; }, 100, 0, true, true, false},
        {"a monitor at 144 DPI", [] { sys.GetDpiForMonitor = dpi_for_monitor_144; }, 150, 0, true, true, false},
        {"no monitor information", [] { sys.GetMonitorInfoW = monitor_info_fails; }, 0, 60, false, false, true},
        {"no display mode", [] { sys.EnumDisplaySettingsW = display_settings_fail; }, 0, 60, true, true, false},
        {"a mode reporting refresh 1", [] { sys.EnumDisplaySettingsW = display_settings_report_refresh_1; }, 0, 60, true,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so the cases never add up.
        SysOverride restore;
        c.apply();
        // Starts from an empty list, so the lookup below cannot find a record made under the
        // previous case.
        monitor_list = MonitorList{};
        enumerate_monitors();
        // Looked up by position because the primary mark is missing in one case; the primary
        // monitor contains the origin either way.
        Monitor* m = monitor_list_nearest(monitor_list, 0, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mon_x, real.rcMonitor.left);
        EXPECT_EQ(m->mon_w, w) << "from the enumeration when the mode is unknown";
        EXPECT_EQ(m->mon_h, h);
        if (c.dpi_percent) {
            EXPECT_EQ(m->dpi_percent, c.dpi_percent);
        }
        if (c.refresh_hz) {
            EXPECT_EQ(m->refresh_hz, c.refresh_hz);
        }
        EXPECT_EQ(m->name != nullptr, c.named);
        EXPECT_EQ((m->flags & MONITOR_PRIMARY) != 0, c.primary_marked);
        if (c.work_is_monitor) {
            EXPECT_EQ(m->work_x, m->mon_x);
            EXPECT_EQ(m->work_y, m->mon_y);
            EXPECT_EQ(m->work_w, m->mon_w);
            EXPECT_EQ(m->work_h, m->mon_h);
        } else {
            EXPECT_EQ(m->work_w, real.rcWork.right - real.rcWork.left);
        }
        // Without a marked primary the first monitor stands in for it.
        EXPECT_NE(monitor_list_primary(monitor_list), nullptr);
    }
    // The log is not cleared between the cases, so this covers all of them.
    EXPECT_EQ(log_text, "") << "missing optional functions log nothing";
}

// With both functions gone, the frame still has to be sized so that the client area comes out
// exactly as saved, and the DPI has to come from the screen's device context.
TEST_F(Win32WindowTest, WindowOpensWithoutTheNewerDpiFunctions) {
    SysOverride restore;
    sys.AdjustWindowRectExForDpi = nullptr;
    sys.GetDpiForWindow = nullptr;
    ASSERT_NE(open_window({140, 110, 500, 300}), nullptr);
    RECT got = client_on_screen(hwnd);
    EXPECT_EQ(got.left, 140);
    EXPECT_EQ(got.top, 110);
    EXPECT_EQ(got.right - got.left, 500);
    EXPECT_EQ(got.bottom - got.top, 300);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(app->dpi_percent, dpi_percent_for((u32)GetDeviceCaps(screen, LOGPIXELSX))) << "from the device context";
    ReleaseDC(nullptr, screen);
    close_main_window(app);
    pump();

    // The first two functions are still missing, so with this one removed no DPI source of the
    // three is left and the record falls back to 100 percent.
    sys.GetDeviceCaps = nullptr;
    ASSERT_NE(open_window({140, 110, 500, 300}), nullptr);
    EXPECT_EQ(app->dpi_percent, 100);
    EXPECT_FLOAT_EQ(app->dpi_scale, 1.0f);
}

}  // namespace
