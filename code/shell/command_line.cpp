// The command-line rules of command_line.h. No system calls: the entry hands in the line (or,
// on Linux, the arguments) already in UTF-8.
#include "shell/command_line.h"
#include <stdio.h>
#include <string.h>
#include "brisalux_version.h"
#include "viewer/overlays.h"

// Turns the text of a start into a request and into the texts it prints. A whole line goes through
// command_line_split, which cuts it into arguments; command_line_request then sorts an argument
// array into one action and a list of files. Both hand out views of the bytes they were given, so
// that text must outlive the results, while the arrays and the composed texts live in the caller's
// arena. The path functions stand apart from this sequence and work on a single path.
Str command_line_trim(Str line) {
    if (!line.data) return Str{};
    s64 n = line.len;
    while (n > 0 && line.data[n - 1] == ' ') --n;
    return Str{n, line.data};
}

Str* command_line_split(Str line, Arena* arena, s64* count) {
    *count = 0;
    line = command_line_trim(line);
    const char* p = line.data;
    s64 n = line.len, i = 0;
    if (!p || n == 0) return nullptr;
    if (p[0] == '"') {
        i = 1;
        while (i < n && p[i] != '"') ++i;
        if (i >= n) return nullptr;  // the program token's quote never closes
        ++i;                         // an argument may follow the closing quote directly
    } else {
        while (i < n && p[i] != ' ') ++i;
    }
    // At most one argument for every two bytes left, and one more.
    Str* arguments = (Str*)arena_push(arena, (u64)((n - i) / 2 + 1) * sizeof(Str));
    // For `v a b` the scan stopped at i = 1 with n = 5, which makes room for 3 entries, and 2 are
    // used.
    if (!arguments) return nullptr;
    while (i < n) {
        while (i < n && p[i] == ' ') ++i;
        if (i >= n) break;
        s64 start, end;
        if (p[i] == '"') {
            start = i + 1;
            end = start;
            while (end < n && p[end] != '"') ++end;
            // Past the closing quote, so `"a"b` gives a and b; without one, end is already n and
            // the outer loop stops.
            i = end < n ? end + 1 : end;
        } else {
            // A quote inside a bare token is an ordinary character: `a"b c"` gives `a"b` and `c"`.
            start = i;
            end = start;
            while (end < n && p[end] != ' ') ++end;
            i = end;
        }
        // Drops `""`, whose start and end coincide; `" "` stays, as an argument of one space.
        if (end > start) arguments[(*count)++] = Str{end - start, line.data + start};
    }
    return *count ? arguments : nullptr;
}

StartRequest command_line_request(const Str* arguments, s64 count, Arena* arena) {
    StartRequest request = {START_VIEW, {}, nullptr, 0};
    // Sized for the case that every argument is a file. When the arena is full the action is still
    // worked out, and file_count stays 0.
    request.files = count > 0 ? (Str*)arena_push(arena, (u64)count * sizeof(Str)) : nullptr;
    bool options = true;
    for (s64 i = 0; i < count; i++) {
        Str argument = arguments[i];
        if (!argument.data || argument.len == 0) continue;
        if (options && argument.data[0] == '-') {
            if (str_equal(argument, STR("--"))) {
                options = false;
            } else if (str_equal(argument, STR("--help")) || str_equal(argument, STR("-h"))) {
                // Only START_VIEW is replaced, so the first of --help and --version wins.
                if (request.action == START_VIEW) request.action = START_HELP;
            } else if (str_equal(argument, STR("--version"))) {
                if (request.action == START_VIEW) request.action = START_VERSION;
            } else {
                // Overrides an earlier --help or --version, and the break keeps bad_option at the
                // first unknown one.
                request.action = START_BAD_OPTION;
                request.bad_option = argument;
                break;
            }
            continue;
        }
        if (request.files) request.files[request.file_count++] = argument;
    }
    return request;
}

Str command_line_version_text() { return STR("Brisalux " BRISALUX_VERSION "\n"); }

static constexpr char USAGE[] =
    "Usage: brisalux [FILE | FOLDER | FILE FILE...]\n"
    "       brisalux --help | --version\n"
    "\n"
    "One file opens with the pictures of its folder; a folder opens at its first picture in\n"
    "name order; several files are stepped through in the order given.\n"
    "\n"
    "  -h, --help   print this text and the keys, then exit\n"
    "  --version    print the version, then exit\n"
    "  --           what follows is a file, even when it begins with '-'\n";

Str command_line_usage_text(Arena* arena) { return arena_copy_str(arena, STR(USAGE)); }

Str command_line_help_text(Arena* arena) {
    s64 widest = 0;
    for (s64 i = 0; i < help_row_count; i++) {
        s64 len = (s64)strlen(help_rows[i].input);
        if (len > widest) widest = len;
    }
    u64 size = sizeof USAGE + 32;
    for (s64 i = 0; i < help_row_count; i++) size += (u64)(widest + 4 + HELP_ACTION_MAX + 1);
    char* text = (char*)arena_push(arena, size);
    if (!text) return Str{};
    s64 at = (s64)strlen(USAGE);
    memcpy(text, USAGE, (size_t)at);
    at += snprintf(text + at, size - (u64)at, "\nKeys and mouse:\n");
    for (s64 i = 0; i < help_row_count; i++) {
        char action[HELP_ACTION_MAX + 1];
        help_row_action(help_rows[i], action);
        at += snprintf(text + at, size - (u64)at, "  %-*s  %s\n", (int)widest, help_rows[i].input, action);
    }
    return Str{at, text};
}

Str command_line_bad_option_text(Arena* arena, Str option) {
    Str parts[] = {STR("brisalux: unknown option "), option, STR("\n\n"), STR(USAGE), Str{}};
    return str_concat(arena, parts);
}

// Both results point into path. For `a/b.png` slash is 1, so folder has length 1 and name 7 - 1 -
// 1 = 5.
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
    // Going byte by byte is sound in UTF-8, where no byte of a multi-byte character equals a
    // backslash.
    if (copy.data && backslash_separates)
        for (s64 i = 0; i < copy.len; ++i)
            if (copy.data[i] == '\\') copy.data[i] = '/';
    return copy;
}
