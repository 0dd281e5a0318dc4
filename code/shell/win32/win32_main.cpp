// The process entry on Windows: binds the system function table (having first made System32 the
// only place libraries are looked for, before any is opened by name), fills the cursor table,
// makes the process aware of per-monitor DPI, then runs the start-up sequence with the path the
// command line names. Its result is the exit code. The usual WinMain arguments are not used:
// the command line is read through the table like everything else.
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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    os_init();  // restrict_library_search, then the table
    win32_cursors_create();
    set_dpi_awareness();
    return main_init(win32_start_argument(command_line_utf8()));
}
