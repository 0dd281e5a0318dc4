// The process entry on Windows: binds the system function table (having first made System32 the
// only place libraries are looked for, before any is opened by name), fills the cursor table,
// makes the process aware of per-monitor DPI, then does what the command line asks for: the
// help or the version printed, an unknown option refused with the usage, or the start-up
// sequence with the files it names. Its result is the exit code. The usual WinMain arguments
// are not used: the command line is read through the table like everything else.
#include "foundation/os.h"
#include "shell/command_line.h"
#include "shell/main_init.h"
#include "shell/win32/win32_state.h"

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; where the system lacks it (or refuses), the older
// process-wide awareness; with neither, the system scales the window itself. The manifest
// asks for per-monitor v2 already, and a system that took it from there refuses the call
// with ERROR_ACCESS_DENIED: the awareness is set, so nothing older is asked for.
static void set_dpi_awareness() {
    if (sys.SetProcessDpiAwarenessContext) {
        if (sys.SetProcessDpiAwarenessContext((DPI_AWARENESS_CONTEXT)-4)) return;
        if (sys.GetLastError && sys.GetLastError() == ERROR_ACCESS_DENIED) return;
    }
    if (sys.SetProcessDPIAware) sys.SetProcessDPIAware();
}

// The command line in UTF-8 with its trailing spaces cut; the empty Str without one.
static Str command_line_utf8() {
    const wchar_t* line = sys.GetCommandLineW ? sys.GetCommandLineW() : nullptr;
    if (!line) return Str{};
    size_t units = wcslen(line);
    if (units == 0 || units > 0x7fffffff) return Str{};
    return command_line_trim(wide_to_utf8(line, (int)units, 0));
}

// The arguments and the texts printed; they live as long as the process.
static Arena start_arena = {};

// Prints text for whoever started the viewer. The program has no console of its own: a
// standard handle handed in (a pipe, a file) takes the bytes; else the console of the parent
// (a command prompt) is attached and written to; with neither, a box of its own shows the text
// (a message box, should that box not open).
static void print_for_the_user(Str text, bool error) {
    if (!text.data) return;
    DWORD written = 0;
    HANDLE out = sys.GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && sys.WriteFile(out, text.data, (DWORD)text.len, &written, nullptr))
        return;
    int units = sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, nullptr, 0);
    wchar_t* wide = units > 0 ? (wchar_t*)os_heap_alloc_zeroed((u64)(units + 1) * sizeof(wchar_t)) : nullptr;
    if (!wide) return;
    sys.MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.len, wide, units);
    if (sys.AttachConsole && sys.AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = sys.CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE && sys.WriteConsoleW(console, wide, (DWORD)units, &written, nullptr)) return;
    }
    if (!win32_text_box_show(text, error)) sys.MessageBoxW(nullptr, wide, L"Brisalux", error ? MB_ICONERROR : MB_ICONINFORMATION);
    os_heap_free(wide);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    os_init();  // restrict_library_search, then the table
    arena_init(&start_arena, 64ull << 20, 64ull << 10);
    StartRequest request = win32_start_request(command_line_utf8(), &start_arena);
    switch (request.action) {
        case START_HELP: print_for_the_user(command_line_help_text(&start_arena), false); return 0;
        case START_VERSION: print_for_the_user(command_line_version_text(), false); return 0;
        case START_BAD_OPTION:
            print_for_the_user(command_line_bad_option_text(&start_arena, request.bad_option), true);
            return EXIT_BAD_OPTION;
        case START_VIEW: break;
    }
    win32_cursors_create();
    set_dpi_awareness();
    return main_init(request.files, request.file_count);
}
