// The two text conversions every Windows call with a path or name goes through.
// Stack buffers only on the way in; the way out allocates one heap block the caller keeps.
#include "foundation/win32_text.h"
#include "foundation/win32_api.h"

int utf8_to_wide(Str text, wchar_t buffer[WIDE_PATH_UNITS]) {
    int n = 0;
    if (text.data && text.len > 0 && text.len <= 0x7fffffff && sys.MultiByteToWideChar) {
        n = sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, buffer, WIDE_PATH_UNITS);
        // A text that fills every unit leaves no room for the NUL: it is too long as well.
        if (n <= 0 || n >= WIDE_PATH_UNITS) n = 0;
    }
    buffer[n] = 0;
    return n;
}

Str wide_to_utf8(const wchar_t* text, int units, int spare_bytes) {
    if (!text || units <= 0 || spare_bytes < 0) return Str{0, nullptr};
    int m = sys.WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return Str{0, nullptr};
    char* block = (char*)sys.HeapAlloc(sys.GetProcessHeap(), 0, (SIZE_T)m + 1 + (SIZE_T)spare_bytes);
    if (!block) return Str{0, nullptr};
    int written = sys.WideCharToMultiByte(CP_UTF8, 0, text, units, block, m, nullptr, nullptr);
    if (written != m) {
        sys.HeapFree(sys.GetProcessHeap(), 0, block);
        return Str{0, nullptr};
    }
    block[m] = 0;
    return Str{m, block};
}
