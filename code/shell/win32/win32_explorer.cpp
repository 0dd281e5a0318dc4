// Showing the current file selected in the file explorer: the Windows folder's explorer.exe by
// full path, with "explorer /select," and the path quoted so that a comma or a space cannot change
// what it opens. Never waited for; when it cannot start, the next pump reports the file as not
// shown. Main thread (frame_arena holds the joined text for the pass).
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

// explorer.exe in the Windows folder, by its full path, in a new process-heap block; null when
// the folder cannot be had.
static wchar_t* explorer_path() {
    constexpr UINT FOLDER_UNITS = 1024;
    static const wchar_t FILE_NAME[] = L"explorer.exe";
    constexpr UINT FILE_UNITS = sizeof FILE_NAME / sizeof FILE_NAME[0];  // with the NUL
    wchar_t folder[FOLDER_UNITS];
    UINT n = sys.GetWindowsDirectoryW ? sys.GetWindowsDirectoryW(folder, FOLDER_UNITS) : 0;
    if (n == 0 || n >= FOLDER_UNITS) return nullptr;
    bool separator = folder[n - 1] == L'\\' || folder[n - 1] == L'/';
    wchar_t* path = (wchar_t*)sys.HeapAlloc(sys.GetProcessHeap(), 0, (SIZE_T)(n + 1 + FILE_UNITS) * sizeof(wchar_t));
    if (!path) return nullptr;
    memcpy(path, folder, n * sizeof(wchar_t));
    if (!separator) path[n++] = L'\\';
    memcpy(path + n, FILE_NAME, sizeof FILE_NAME);
    return path;
}

// Keeps the name of a file explorer could not be started for until the next pump reports it;
// one at a time, the latest.
static void note_not_shown(Str name) {
    mem_free(win32_state.not_shown.data);
    win32_state.not_shown = Str{};
    s64 len = name.data ? name.len : 0;
    char* copy = (char*)mem_realloc(nullptr, (u64)len + 1);
    if (!copy) return;
    if (len) memcpy(copy, name.data, (size_t)len);
    win32_state.not_shown = Str{len, copy};
    wake_main_loop();
}

void show_in_explorer(Str folder, Str name) {
    wchar_t* program = explorer_path();
    wchar_t* command = program ? win32_explorer_command(folder, name) : nullptr;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (command && sys.CreateProcessW(program, command, nullptr, nullptr, FALSE,
                                      CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        // Nothing waits for explorer; its handles would only be kept open.
        sys.CloseHandle(process.hThread);
        sys.CloseHandle(process.hProcess);
    } else {
        note_not_shown(name);
    }
    if (command) sys.HeapFree(sys.GetProcessHeap(), 0, command);
    if (program) sys.HeapFree(sys.GetProcessHeap(), 0, program);
}

void win32_report_not_shown() {
    Str name = win32_state.not_shown;
    if (!name.data) return;
    win32_state.not_shown = Str{};
    WindowEvent event = {};
    event.kind = EV_NOT_SHOWN;
    event.window = current_window;
    event.not_shown.name = name.data;
    event.not_shown.name_len = name.len;
    emit_window_event(&event);
    mem_free(name.data);
}
