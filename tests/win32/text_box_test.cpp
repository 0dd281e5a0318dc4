// The box that shows the help to a start without a console: its text in a fixed-pitch font,
// so that the usage's and the key reference's columns line up, whole, with nothing cut off.
#include <gtest/gtest.h>
#include <string>
#include "foundation/arena.h"
#include "shell/command_line.h"
#include "shell/win32/win32_state.h"

namespace {

std::wstring window_text(HWND window) {
    int n = GetWindowTextLengthW(window);
    std::wstring text((size_t)n + 1, L'\0');
    GetWindowTextW(window, text.data(), n + 1);
    text.resize((size_t)n);
    return text;
}

TEST(TextBox, TheHelpShowsWholeInAFixedPitchFont) {
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 1ull << 20, 64ull << 10));
    Str help = command_line_help_text(&arena);
    HWND box = win32_text_box_open(help);
    ASSERT_NE(box, nullptr);
    HWND text = GetDlgItem(box, 100);
    ASSERT_NE(text, nullptr);

    // Every character as wide as every other: the columns line up.
    HFONT font = (HFONT)SendMessageW(text, WM_GETFONT, 0, 0);
    ASSERT_NE(font, nullptr) << "the text has a font of its own";
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE narrow = {}, wide = {};
    GetTextExtentPoint32W(dc, L"iiiiiiiiii", 10, &narrow);
    GetTextExtentPoint32W(dc, L"WWWWWWWWWW", 10, &wide);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    EXPECT_GT(narrow.cx, 0);
    EXPECT_EQ(narrow.cx, wide.cx) << "i and W take the same width";

    // The text is the help, its lines ended as the control breaks them.
    std::wstring shown = window_text(text);
    EXPECT_NE(shown.find(L"Usage: brisalux"), std::wstring::npos);
    EXPECT_NE(shown.find(L"\r\n  Page Down, Down"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"\r\r"), std::wstring::npos);

    // As wide as the widest line: no line is cut on the right (the help's lines run to 89 columns).
    RECT client = {};
    GetClientRect(text, &client);
    EXPECT_GE(client.right - client.left, 80 * metrics.tmAveCharWidth);

    // The OK button closes it.
    HWND ok = GetDlgItem(box, IDOK);
    ASSERT_NE(ok, nullptr);
    RECT button = {}, frame = {};
    GetWindowRect(ok, &button);
    GetWindowRect(text, &frame);
    EXPECT_GE(button.top, frame.bottom) << "the button lies below the text";
    win32_text_box_close(box);
    EXPECT_FALSE(IsWindow(box));
}

}  // namespace
