// The Windows clipboard: a picture goes on it as CF_DIBV5 (32-bit with its alpha mask, rows
// bottom up as the format has them) and in the registered "PNG" format that programs with
// alpha read; a path as CF_UNICODETEXT. The clipboard owns the blocks once they are set. Main
// thread; the viewer's window owns the clipboard until another program empties it.
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/win32/win32_state.h"

namespace {

// Opens the clipboard for the viewer's window; another program may hold it for a moment.
bool open_clipboard() {
    HWND owner = current_window && current_window->backend ? win32_window(current_window)->hwnd : nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (sys.OpenClipboard(owner)) return true;
        sys.SleepEx(10, FALSE);
    }
    return false;
}

// A movable global block of size bytes filled by fill; null when it cannot be had.
template <typename Fill> HGLOBAL global_block(SIZE_T size, Fill fill) {
    HGLOBAL block = sys.GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* at = sys.GlobalLock(block);
    if (!at) {
        sys.GlobalFree(block);
        return nullptr;
    }
    fill((u8*)at);
    sys.GlobalUnlock(block);
    return block;
}

// Hands a block to the clipboard, which then owns it; frees it when the clipboard refuses.
bool put(UINT format, HGLOBAL block) {
    if (!block) return false;
    if (sys.SetClipboardData(format, block)) return true;
    sys.GlobalFree(block);
    return false;
}

}  // namespace

bool clipboard_offer_picture(const ClipboardPicture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || picture.width > 0x7FFFFFFF ||
        picture.height > 0x7FFFFFFF)
        return false;
    u64 pixel_bytes = (u64)picture.width * (u64)picture.height * 4;
    if (pixel_bytes > 0x7FFFFFFF) return false;
    if (!open_clipboard()) return false;
    sys.EmptyClipboard();
    HGLOBAL dib = global_block(sizeof(BITMAPV5HEADER) + (SIZE_T)pixel_bytes, [&](u8* at) {
        BITMAPV5HEADER header = {};
        header.bV5Size = sizeof header;
        header.bV5Width = (LONG)picture.width;
        header.bV5Height = (LONG)picture.height;  // positive: the bottom row first
        header.bV5Planes = 1;
        header.bV5BitCount = 32;
        header.bV5Compression = BI_BITFIELDS;
        header.bV5SizeImage = (DWORD)pixel_bytes;
        header.bV5RedMask = 0x00FF0000;
        header.bV5GreenMask = 0x0000FF00;
        header.bV5BlueMask = 0x000000FF;
        header.bV5AlphaMask = 0xFF000000;
        header.bV5CSType = 0x73524742;  // LCS_sRGB, the four letters "sRGB"
        header.bV5Intent = LCS_GM_IMAGES;
        memcpy(at, &header, sizeof header);
        u8* rows = at + sizeof header;
        size_t row_bytes = (size_t)picture.width * 4;
        for (s64 y = 0; y < picture.height; ++y)
            memcpy(rows + (size_t)(picture.height - 1 - y) * row_bytes, picture.pixels + y * picture.width, row_bytes);
    });
    bool ok = put(CF_DIBV5, dib);
    UINT png_format = sys.RegisterClipboardFormatW(L"PNG");
    if (png_format && picture.png && picture.png_size > 0)
        ok = put(png_format, global_block((SIZE_T)picture.png_size,
                                          [&](u8* at) { memcpy(at, picture.png, (size_t)picture.png_size); })) && ok;
    sys.CloseClipboard();
    return ok;
}

bool clipboard_offer_text(Str text) {
    if (!text.data || text.len <= 0 || text.len > 0x3FFFFFFF) return false;
    int units = sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, nullptr, 0);
    if (units <= 0) return false;
    if (!open_clipboard()) return false;
    sys.EmptyClipboard();
    HGLOBAL block = global_block(((SIZE_T)units + 1) * sizeof(wchar_t), [&](u8* at) {
        wchar_t* wide = (wchar_t*)at;
        sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, wide, units);
        wide[units] = 0;
    });
    bool ok = put(CF_UNICODETEXT, block);
    sys.CloseClipboard();
    return ok;
}
