// The command-line rules of command_line.h. No system calls: the entry hands in the line (or,
// on Linux, the first argument) already in UTF-8.
#include "shell/command_line.h"

Str command_line_trim(Str line) {
    if (!line.data) return Str{};
    s64 n = line.len;
    while (n > 0 && line.data[n - 1] == ' ') --n;
    return Str{n, line.data};
}

Str command_line_first_argument(Str line) {
    line = command_line_trim(line);
    const char* p = line.data;
    s64 n = line.len, i = 0;
    if (!p || n == 0) return Str{};
    if (p[0] == '"') {
        i = 1;
        while (i < n && p[i] != '"') ++i;
        if (i >= n) return Str{};  // the program token's quote never closes
        ++i;                       // the argument may follow the closing quote directly
    } else {
        while (i < n && p[i] != ' ') ++i;
        if (i >= n) return Str{};
    }
    while (i < n && p[i] == ' ') ++i;
    if (i >= n) return Str{};
    s64 start, end;
    if (p[i] == '"') {
        start = i + 1;
        end = start;
        while (end < n && p[end] != '"') ++end;
    } else {
        start = i;
        end = start;
        while (end < n && p[end] != ' ') ++end;
    }
    if (end == start) return Str{};
    return Str{end - start, line.data + start};
}

void path_split_at_last_slash(Str path, Str* folder, Str* name) {
    s64 slash = -1;
    for (s64 i = path.len - 1; i >= 0; --i) {
        if (path.data[i] == '/') {
            slash = i;
            break;
        }
    }
    if (slash < 0) {
        *folder = path;
        *name = Str{0, path.data ? path.data + path.len : nullptr};
        return;
    }
    *folder = Str{slash, path.data};
    *name = Str{path.len - slash - 1, path.data + slash + 1};
}

Str command_line_path(Arena* arena, Str argument, bool backslash_separates) {
    Str copy = arena_copy_str(arena, argument);
    if (copy.data && backslash_separates)
        for (s64 i = 0; i < copy.len; ++i)
            if (copy.data[i] == '\\') copy.data[i] = '/';
    return copy;
}
