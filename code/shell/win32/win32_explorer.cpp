// Showing the current file selected in the file explorer: the Windows folder's explorer.exe by
// full path, started through the foundation's child-process unit with "explorer /select," and the
// path quoted so that a comma or a space cannot change what it opens. Never waited for; when it
// cannot start, the next pump reports the file as not shown. Main thread (frame_arena holds the
// joined texts for the pass).
#include "catalogue/folder.h"
#include "foundation/arena.h"
#include "foundation/os_process.h"
#include "foundation/str.h"
#include "shell/main_loop.h"
#include "shell/window_backend.h"
#include "shell/win32/win32_state.h"

static bool has_quote(Str s) { return s.data && memchr(s.data, '"', (size_t)s.len) != nullptr; }

// The argument after explorer's name, "/select," and the path in quotes with '\\' separators, in
// frame_arena (NUL-terminated); the empty Str when there is no path or it holds a quote, which
// could not be quoted.
static Str explorer_argument(Str folder, Str name) {
    static const char prefix[] = "/select,\"";
    constexpr s64 PREFIX_LEN = sizeof prefix - 1;
    if ((!folder.data || !folder.len) && (!name.data || !name.len)) return Str{};
    if (has_quote(folder) || has_quote(name)) return Str{};
    Str parts[] = {STR(prefix), folder.data ? folder : STR(""), STR("/"), name.data ? name : STR(""), STR("\""), {}};
    Str text = str_concat(&frame_arena, parts);
    if (!text.data || text.len > 0x3fffffff) return Str{};
    for (s64 i = PREFIX_LEN; i < text.len; ++i)
        if (text.data[i] == '/') text.data[i] = '\\';
    return text;
}

wchar_t* win32_explorer_command(Str folder, Str name) {
    // The line the explorer start hands over: its name and the argument, as they are.
    Str argument = explorer_argument(folder, name);
    if (!argument.data) return nullptr;
    Str parts[] = {STR("explorer "), argument, {}};
    Str text = str_concat(&frame_arena, parts);
    if (!text.data) return nullptr;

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

// explorer.exe in the Windows folder, by its full path, as UTF-8 in frame_arena; the empty Str
// when the folder cannot be had.
static Str explorer_path() {
    constexpr UINT FOLDER_UNITS = 1024;
    wchar_t folder[FOLDER_UNITS];
    UINT n = sys.GetWindowsDirectoryW ? sys.GetWindowsDirectoryW(folder, FOLDER_UNITS) : 0;
    if (n == 0 || n >= FOLDER_UNITS) return Str{};
    bool separator = folder[n - 1] == L'\\' || folder[n - 1] == L'/';
    int bytes = sys.WideCharToMultiByte(CP_UTF8, 0, folder, (int)n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return Str{};
    static const char FILE_NAME[] = "\\explorer.exe";
    s64 len = bytes + (s64)sizeof FILE_NAME - (separator ? 2 : 1);
    char* path = (char*)arena_push(&frame_arena, (u64)len + 1);
    if (!path) return Str{};
    sys.WideCharToMultiByte(CP_UTF8, 0, folder, (int)n, path, bytes, nullptr, nullptr);
    memcpy(path + bytes, FILE_NAME + (separator ? 1 : 0), sizeof FILE_NAME - (separator ? 1 : 0));
    return Str{len, path};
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
    Str program = explorer_path();
    Str argument = program.data ? explorer_argument(folder, name) : Str{};
    const char* argv[] = {"explorer", argument.data, nullptr};
    OsProcessStart start = {};
    start.program = program.data;
    start.argv = argv;
    // explorer splits its command line by rules of its own: "/select," and the quoted path go as
    // they are.
    start.flags = OS_PROCESS_LINE_AS_IS;
    OsProcess explorer = {};
    if (argument.data && os_process_start(&explorer, &start, nullptr)) {
        // Nothing waits for explorer: it goes on on its own.
        os_process_close(&explorer);
    } else {
        note_not_shown(name);
    }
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
