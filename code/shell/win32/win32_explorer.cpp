// Showing the current file selected in the file explorer: "explorer /select," and the file's
// path with backslashes, in double quotes so that a comma or a space in a folder or file name
// cannot change what explorer is asked to open. Started with CreateProcessW, never waited for,
// failure not reported. Main thread (frame_arena holds the joined text for the pass).
#include "catalogue/folder.h"
#include "foundation/arena.h"
#include "foundation/str.h"
#include "shell/main_loop.h"
#include "shell/window_backend.h"
#include "shell/win32/win32_state.h"

static_assert(sizeof(STARTUPINFOW) == 104, "STARTUPINFOW as the system expects it");

static bool has_quote(Str s) { return s.data && memchr(s.data, '"', (size_t)s.len) != nullptr; }

wchar_t* win32_explorer_command(Str folder, Str name) {
    static const char prefix[] = "explorer /select,\"";
    constexpr s64 PREFIX_LEN = sizeof prefix - 1;
    if ((!folder.data || !folder.len) && (!name.data || !name.len)) return nullptr;
    if (has_quote(folder) || has_quote(name)) return nullptr;
    Str parts[] = {STR(prefix), folder.data ? folder : STR(""), STR("/"), name.data ? name : STR(""), STR("\""), {}};
    Str text = str_concat(&frame_arena, parts);
    if (!text.data || text.len > 0x3fffffff) return nullptr;
    for (s64 i = PREFIX_LEN; i < text.len; ++i)
        if (text.data[i] == '/') text.data[i] = '\\';

    // UTF-16 needs no more units than UTF-8 has bytes.
    wchar_t* command = (wchar_t*)sys.HeapAlloc(sys.GetProcessHeap(), 0, (SIZE_T)(2 * text.len + 4));
    if (!command) return nullptr;
    int units = sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, command, (int)text.len + 1);
    if (units <= 0) {
        sys.HeapFree(sys.GetProcessHeap(), 0, command);
        return nullptr;
    }
    command[units] = 0;
    return command;
}

void show_in_explorer(Str folder, Str name) {
    wchar_t* command = win32_explorer_command(folder, name);
    if (!command) return;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (sys.CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS,
                           nullptr, nullptr, &startup, &process)) {
        // Nothing waits for explorer; its handles would only be kept open.
        sys.CloseHandle(process.hThread);
        sys.CloseHandle(process.hProcess);
    }
    sys.HeapFree(sys.GetProcessHeap(), 0, command);
}
