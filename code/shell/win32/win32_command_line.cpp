// What the Windows viewer was started with: the arguments of its command line by the shared
// quote and option rules ("/?" too), each file made absolute against the working folder when it is
// relative, so that a bare file name opens that file in its folder. Main thread, at start-up;
// nothing is freed.
#include "shell/command_line.h"
#include "shell/win32/win32_state.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

bool win32_path_is_absolute(Str path) {
    if (!path.data || path.len < 2) return false;
    if (is_separator(path.data[0]) && is_separator(path.data[1])) return true;
    char letter = (char)(path.data[0] | 0x20);
    return path.len >= 3 && letter >= 'a' && letter <= 'z' && path.data[1] == ':' && is_separator(path.data[2]);
}

static Str absolute_path(Str argument) {
    if (win32_path_is_absolute(argument)) return argument;
    wchar_t relative[WIDE_PATH_UNITS], full[WIDE_PATH_UNITS];
    if (!utf8_to_wide(argument, relative)) return argument;
    DWORD units = sys.GetFullPathNameW(relative, WIDE_PATH_UNITS, full, nullptr);
    // A path the system cannot complete, or one too long for the buffer, is opened as given.
    if (units == 0 || units >= (DWORD)WIDE_PATH_UNITS) return argument;
    Str absolute = wide_to_utf8(full, (int)units, 0);
    return absolute.data ? absolute : argument;
}

StartRequest win32_start_request(Str line, Arena* arena) {
    s64 count = 0;
    Str* arguments = command_line_split(line, arena, &count);
    // "/?" asks for the help, as it does of every Windows program; after "--" it is a file name.
    for (s64 i = 0; i < count && !str_equal(arguments[i], STR("--")); i++)
        if (str_equal(arguments[i], STR("/?"))) arguments[i] = STR("--help");
    StartRequest request = command_line_request(arguments, count, arena);
    for (s64 i = 0; i < request.file_count; i++) request.files[i] = absolute_path(request.files[i]);
    return request;
}
