// The window procedure on real messages: button presses injected as system input with chosen
// time stamps and positions, judged by the double-click rule against the system's own limits
// and reported where they happened, even when handled after the pointer moved on; the
// pointer entering and leaving; keys typed as system input (first presses, repeats, releases,
// text); WM_DROPFILES with a drop block built as the shell builds one,
// turned into the drop path list and released; and a DPI change.
#include <shlobj.h>
#include <functional>
#include <string>
#include "win32_fixture.h"

namespace {

// One mouse event as system input, at a chosen time; the pointer is put at the screen point
// first so the message carries exactly that position.
void mouse_input(int screen_x, int screen_y, DWORD flags, DWORD time) {
    SetCursorPos(screen_x, screen_y);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.time = time;
    SendInput(1, &input, sizeof input);
}

struct Press {
    int button;  // 0 left, 1 middle, 2 right
    int dx, dy;  // from the first press of the case, client pixels
    int dt;      // milliseconds after the first press; dct stands for the double-click time
    bool dct;    // dt counts from the double-click time instead of 0
    bool double_click;
};

TEST_F(Win32WindowTest, PressesAreDoubleClicksWithinTheSystemsTimeAndBox) {
    ASSERT_NE(open_window({200, 150, 400, 300}), nullptr);
    SetForegroundWindow(hwnd);
    pump();
    const int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
    ASSERT_GT(cx, 1);
    ASSERT_GT(cy, 1);
    static const DWORD down[3] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_RIGHTDOWN};
    static const DWORD up[3] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_RIGHTUP};
    static const u16 codes[3] = {CODE_MOUSE_LEFT, CODE_MOUSE_MIDDLE, CODE_MOUSE_RIGHT};
    struct Case {
        const char* what;
        std::vector<Press> presses;
    } cases[] = {
        {"second press completes, third starts afresh",
         {{0, 0, 0, 0, false, false}, {0, 2, 1, 200, false, true}, {0, 2, 1, 400, false, false}}},
        {"one millisecond inside the time", {{0, 0, 0, 0, false, false}, {0, 0, 0, -1, true, true}}},
        {"exactly the time is too late", {{0, 0, 0, 0, false, false}, {0, 0, 0, 0, true, false}}},
        {"one pixel inside the box", {{0, 0, 0, 0, false, false}, {0, -(cx - 1), cy - 1, 50, false, true}}},
        {"the box's width away", {{0, 0, 0, 0, false, false}, {0, cx, 0, 50, false, false}}},
        {"the box's height away", {{0, 0, 0, 0, false, false}, {0, 0, -cy, 50, false, false}}},
        {"each button remembers its own press",
         {{0, 0, 0, 0, false, false}, {2, 1, 0, 30, false, false}, {0, 1, 0, 60, false, true},
          {2, 1, 0, 90, false, true}, {1, 0, 0, 120, false, false}}},
    };
    const DWORD dct = GetDoubleClickTime();
    // The time stamps lie in the recent past: the system orders later input after them, and
    // input stamped in the future would hold back whatever real input comes next.
    const DWORD step = 3 * dct + 1000;  // each case begins more than the double-click time after the last
    const DWORD now = GetTickCount();
    ASSERT_GT(now, step * (DWORD)ARRAY_COUNT(cases) + 1000);
    DWORD base = now - step * (DWORD)ARRAY_COUNT(cases) - 1000;
    int origin_x = (int)app->client_x + 150, origin_y = (int)app->client_y + 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base += step;
        recorded.clear();
        for (const Press& p : c.presses) {
            DWORD t = base + (DWORD)(p.dct ? (int)dct + p.dt : p.dt);
            mouse_input(origin_x + p.dx, origin_y + p.dy, down[p.button], t);
            mouse_input(origin_x + p.dx, origin_y + p.dy, up[p.button], t + 1);
        }
        // Handled only once the pointer has moved on: each event still says where its own
        // press happened.
        pump();
        std::vector<Recorded> presses;
        for (const Recorded& r : events_of(EV_BUTTON))
            if (r.event.button.action == ACTION_PRESS) presses.push_back(r);
        ASSERT_EQ(presses.size(), c.presses.size());
        for (size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].event.button.code, codes[c.presses[i].button]) << "press " << i;
            EXPECT_EQ((presses[i].event.button.button_flags & BUTTON_DOUBLE_CLICK) != 0, c.presses[i].double_click)
                << "press " << i;
            EXPECT_EQ(presses[i].event.button.x, origin_x + c.presses[i].dx) << "screen position, press " << i;
            EXPECT_EQ(presses[i].event.button.y, origin_y + c.presses[i].dy) << "screen position, press " << i;
        }
    }
}

// Pumps until done() holds or ten seconds have passed (the system's leave tracking polls).
bool pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        pump();
        Sleep(10);
    }
    return done();
}

// The pointer moved as system input to a screen point (to within the rounding of the
// normalised coordinates such input takes).
void pointer_input(int screen_x, int screen_y) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = (LONG)(((s64)screen_x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = (LONG)(((s64)screen_y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

TEST_F(Win32WindowTest, PointerEnteringAndLeavingIsTracked) {
    ASSERT_NE(open_window({200, 150, 400, 300}), nullptr);
    auto crossings = [](u8 bit) {
        int n = 0;
        for (const Recorded& r : events_of(EV_POINTER))
            if (r.event.pointer.crossing & bit) ++n;
        return n;
    };
    const int outside_x = (int)app->client_x + 600, outside_y = (int)app->client_y + 60;
    // The pointer may have been inside when the window appeared.
    pointer_input(outside_x, outside_y);
    ASSERT_TRUE(pump_until([&] { return !(app->flags & WIN_POINTER_INSIDE); }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first entry" : "entering again");
        recorded.clear();
        pointer_input((int)app->client_x + 50, (int)app->client_y + 60);
        ASSERT_TRUE(pump_until([&] { return crossings(CROSSING_ENTERED) > 0; }));
        EXPECT_TRUE(app->flags & WIN_POINTER_INSIDE);
        std::vector<Recorded> moves = events_of(EV_POINTER);
        POINT at = {};
        GetCursorPos(&at);
        EXPECT_EQ(moves.back().event.pointer.x, at.x);
        EXPECT_EQ(moves.back().event.pointer.y, at.y);
        pointer_input((int)app->client_x + 70, (int)app->client_y + 60);
        ASSERT_TRUE(pump_until([&] { return events_of(EV_POINTER).size() > moves.size(); }));
        EXPECT_EQ(crossings(CROSSING_ENTERED), 1) << "a move inside is no entry";

        pointer_input(outside_x, outside_y);
        ASSERT_TRUE(pump_until([&] { return crossings(CROSSING_LEFT) > 0; })) << "no leave message";
        EXPECT_FALSE(app->flags & WIN_POINTER_INSIDE);
    }
}

// The virtual-key codes of the keys the bindings use, and codes outside the vocabulary.
TEST(Win32Keys, VirtualKeysBecomeTheirKeys) {
    const struct {
        WPARAM vk;
        Key key;
    } rows[] = {
        {13, KEY_ENTER},        {32, KEY_SPACE},       {33, KEY_PAGE_UP},      {34, KEY_PAGE_DOWN},
        {35, KEY_END},          {36, KEY_HOME},        {37, KEY_ARROW_LEFT},   {38, KEY_ARROW_UP},
        {39, KEY_ARROW_RIGHT},  {40, KEY_ARROW_DOWN},  {16, KEY_SHIFT},        {17, KEY_CTRL},
        {18, KEY_ALT},          {27, KEY_ESCAPE},      {46, KEY_DELETE},       {107, KEY_PAD_PLUS},
        {109, KEY_PAD_MINUS},   {187, KEY_PLUS},       {189, KEY_MINUS},       {191, KEY_SLASH},
        {112, KEY_F1},          {122, KEY_F11},        {135, KEY_F24},         {'A', KEY_A},
        {'Z', KEY_Z},           {'0', KEY_0},          {'9', KEY_9},           {96, KEY_PAD_0},
        {105, KEY_PAD_9},       {226, KEY_ISO_EXTRA},
        // The mouse buttons' codes, the media keys and codes no key has.
        {0, KEY_NONE},          {VK_LBUTTON, KEY_NONE}, {VK_VOLUME_UP, KEY_NONE}, {0xFF, KEY_NONE},
    };
    for (const auto& row : rows) EXPECT_EQ(win32_key(row.vk), row.key) << "virtual key " << row.vk;
}

// One key as system input; scan codes let the system translate it into characters.
void key_input(WORD vk, bool release) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Alt is among the keys, but whether it reached the default handling cannot be seen here:
// Wine's default handling of a lone Alt does not enter the system menu's keyboard mode, which on
// Windows would swallow the keys that follow.
TEST_F(Win32WindowTest, KeysArriveAsPressesRepeatsReleasesAndText) {
    ASSERT_NE(open_window({200, 150, 400, 300}), nullptr);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    pump();
    ASSERT_EQ(GetFocus(), hwnd);
    recorded.clear();
    // Alt alone, then A held (two presses), Enter, Backspace and Escape.
    const struct {
        WORD vk;
        bool release;
    } keys[] = {
        {VK_MENU, false}, {VK_MENU, true}, {'A', false}, {'A', false}, {'A', true},
        {VK_RETURN, false}, {VK_RETURN, true}, {VK_BACK, false}, {VK_BACK, true}, {VK_ESCAPE, false}, {VK_ESCAPE, true},
    };
    for (const auto& k : keys) key_input(k.vk, k.release);
    ASSERT_TRUE(pump_until([&] { return events_of(EV_KEY).size() >= ARRAY_COUNT(keys); }));

    std::vector<std::pair<u16, u8>> got;
    for (const Recorded& r : events_of(EV_KEY)) got.emplace_back(r.event.key.code, r.event.key.action);
    const std::vector<std::pair<u16, u8>> want = {
        {KEY_ALT, ACTION_PRESS}, {KEY_ALT, ACTION_RELEASE}, {KEY_A, ACTION_PRESS},     {KEY_A, ACTION_REPEAT},
        {KEY_A, ACTION_RELEASE},   {KEY_ENTER, ACTION_PRESS}, {KEY_ENTER, ACTION_RELEASE}, {KEY_BACKSPACE, ACTION_PRESS},
        {KEY_BACKSPACE, ACTION_RELEASE}, {KEY_ESCAPE, ACTION_PRESS}, {KEY_ESCAPE, ACTION_RELEASE},
    };
    EXPECT_EQ(got, want);
    // Text: the letter twice (the repeat types again), carriage return as a line feed, no
    // backspace; Escape types its control character.
    std::vector<u32> text;
    for (const Recorded& r : events_of(EV_TEXT)) text.push_back(r.event.text.character);
    EXPECT_EQ(text, (std::vector<u32>{'a', 'a', 10, 27}));
}

TEST_F(Win32WindowTest, DpiChangeIsRecordedAndReportedWithTheSuggestedRectangle) {
    // Wine changes no window's DPI by itself; the message is sent as the system would send it.
    ASSERT_NE(open_window({200, 150, 400, 300}), nullptr);
    RECT suggested = {150, 120, 150 + 630, 120 + 500};
    EXPECT_EQ(SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested), 0);
    EXPECT_EQ(app->dpi_percent, 150);
    EXPECT_FLOAT_EQ(app->dpi_scale, 1.5f);
    std::vector<Recorded> dpi = events_of(EV_DPI);
    ASSERT_EQ(dpi.size(), 1u);
    EXPECT_EQ(dpi[0].event.dpi.old_percent, 100u);
    EXPECT_EQ(dpi[0].event.dpi.new_percent, 150u);
    EXPECT_EQ(dpi[0].event.dpi.suggested_x, 150);
    EXPECT_EQ(dpi[0].event.dpi.suggested_y, 120);
    EXPECT_EQ(dpi[0].event.dpi.suggested_w, 630);
    EXPECT_EQ(dpi[0].event.dpi.suggested_h, 500);
    RECT outer = {};
    GetWindowRect(hwnd, &outer);
    EXPECT_NE(outer.right - outer.left, 630) << "the viewer leaves its rectangle as it is";
}

// A drop block as the shell hands one over: DROPFILES, then the UTF-16 paths, each ended by a
// NUL, and one more NUL.
HGLOBAL drop_block(const std::vector<std::wstring>& paths, POINT at) {
    size_t units = 1;
    for (const std::wstring& p : paths) units += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
    if (!block) return nullptr;
    DROPFILES* header = (DROPFILES*)GlobalLock(block);
    header->pFiles = sizeof(DROPFILES);
    header->pt = at;
    header->fNC = FALSE;
    header->fWide = TRUE;
    wchar_t* text = (wchar_t*)(header + 1);
    for (const std::wstring& p : paths) {
        memcpy(text, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        text += p.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

TEST_F(Win32WindowTest, DroppedFilesBecomeOnePathListWithSlashes) {
    ASSERT_NE(open_window({100, 100, 400, 300}), nullptr);
    const std::wstring long_ascii(1024, L'x');   // 1024 UTF-8 bytes: kept
    const std::wstring too_long(1025, L'y');     // 1025 bytes: an empty entry
    const std::wstring wide_letters(600, L'\u00E9');  // 600 units but 1200 bytes: empty
    struct Case {
        const char* what;
        std::vector<std::wstring> paths;
        std::vector<std::string> want;
        POINT at;
    } cases[] = {
        {"three files",
         {L"C:\\Pictures\\a.png", L"Z:\\tmp\\dir with space\\\u00E9t\u00E9 \u65E5.png", L"\\\\server\\share\\c.png"},
         {"C:/Pictures/a.png", "Z:/tmp/dir with space/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.png", "//server/share/c.png"},
         {12, 34}},
        {"paths at and beyond the list's limit",
         {L"C:\\" + long_ascii.substr(3), L"C:\\" + too_long.substr(3), wide_letters, L"D:\\last.png"},
         {"C:/" + std::string(1021, 'x'), "", "", "D:/last.png"},
         {-5, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorded.clear();
        HGLOBAL block = drop_block(c.paths, c.at);
        ASSERT_NE(block, nullptr);
        SendMessageW(hwnd, WM_DROPFILES, (WPARAM)block, 0);
        std::vector<Recorded> drops = events_of(EV_DROP);
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0].event.drop.count, c.paths.size());
        EXPECT_EQ(drops[0].paths, c.want);
        EXPECT_EQ(drops[0].event.drop.x, c.at.x);
        EXPECT_EQ(drops[0].event.drop.y, c.at.y);
        // The receiver releases the shell's block.
        EXPECT_EQ(GlobalFlags(block), GMEM_INVALID_HANDLE);
    }
}

}  // namespace
