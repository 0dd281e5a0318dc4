// The Win32 clipboard back end, read back through the clipboard as another program reads it:
// CF_DIBV5 with the alpha mask, rows bottom up; the registered "PNG" format holding the bytes
// given; CF_UNICODETEXT for a path. Under Wine, on the private display of wine-run.
#include "win32_fixture.h"

namespace {

// The bytes of a clipboard format, or empty when it is not there.
std::string clipboard_bytes(UINT format) {
    std::string bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    HANDLE data = GetClipboardData(format);
    if (data) {
        const char* at = (const char*)GlobalLock(data);
        if (at) bytes.assign(at, GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

TEST_F(Win32WindowTest, APictureGoesOnTheClipboardAsDibV5AndPng) {
    ASSERT_NE(open_window(SavedWindowRect{}), nullptr);
    const u32 pixels[6] = {0xFF102030, 0x80FF0000, 0x00000000, 0xFFFFFFFF, 0x4000FF00, 0xFF0000FF};  // 3 x 2
    const u8 png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3};  // passed through as it is
    ClipboardPicture picture = {png, (s64)sizeof png, pixels, 3, 2, STR("C:/pictures/b.png")};
    ASSERT_TRUE(clipboard_offer_picture(picture));

    std::string dib = clipboard_bytes(CF_DIBV5);
    ASSERT_GE(dib.size(), sizeof(BITMAPV5HEADER) + sizeof pixels);
    BITMAPV5HEADER header;
    memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.bV5Width, 3);
    EXPECT_EQ(header.bV5Height, 2) << "positive: bottom-up rows";
    EXPECT_EQ(header.bV5BitCount, 32);
    EXPECT_EQ(header.bV5Compression, (DWORD)BI_BITFIELDS);
    EXPECT_EQ(header.bV5AlphaMask, 0xFF000000u);
    EXPECT_EQ(header.bV5RedMask, 0x00FF0000u);
    const u32* rows = (const u32*)(dib.data() + header.bV5Size);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(rows[(1 - y) * 3 + x], pixels[y * 3 + x]) << x << "," << y;

    UINT png_format = RegisterClipboardFormatW(L"PNG");
    std::string back = clipboard_bytes(png_format);
    ASSERT_GE(back.size(), sizeof png);
    EXPECT_EQ(back.substr(0, sizeof png), std::string((const char*)png, sizeof png));
}

TEST_F(Win32WindowTest, APathGoesOnTheClipboardAsUnicodeText) {
    ASSERT_NE(open_window(SavedWindowRect{}), nullptr);
    ASSERT_TRUE(clipboard_offer_text(STR("C:\\pictures\\\xE4\xB8\xAD.png")));
    std::string text = clipboard_bytes(CF_UNICODETEXT);
    std::wstring wide((const wchar_t*)text.data(), text.size() / sizeof(wchar_t));
    EXPECT_EQ(std::wstring(wide.c_str()), std::wstring(L"C:\\pictures\\\u4E2D.png"));
    EXPECT_EQ(clipboard_bytes(CF_DIBV5), "") << "the picture before it is gone";
}

}  // namespace
