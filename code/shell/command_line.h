// The command line: splitting a Windows command line into its arguments by the viewer's own
// quote rules, what the arguments ask for (files, a folder, --help, --version, "--"), the
// usage and help texts, and the split of a path into folder and file name that the command
// line and dropped files share. Pure functions on Str; they read nothing from the system.
#pragma once
#include "foundation/arena.h"
#include "foundation/str.h"

// The command line without its trailing spaces (0x20).
Str command_line_trim(Str line);
// The arguments after the program token, pointing into line, in an array from arena; *count
// gets how many. Only a space (0x20) and the end of the text end a token. A token that opens
// with '"' runs to the next '"' (and the next token may follow it directly): an unclosed
// program token leaves no argument, an unclosed argument runs to the end, and an argument that
// is empty this way is no argument. Backslashes have no meaning of their own. Trailing spaces
// of line are ignored. Null (and 0) when there is none or arena is full.
Str* command_line_split(Str line, Arena* arena, s64* count);

// What the arguments ask for. Before "--" an argument that begins with '-' is an option, never
// a file: --help (or -h) and --version are known; the first other one is an unknown option,
// which outweighs the known ones. Empty arguments are skipped.
enum StartAction : u8 { START_VIEW, START_HELP, START_VERSION, START_BAD_OPTION };
struct StartRequest {
    StartAction action;
    Str bad_option;   // START_BAD_OPTION: the first unknown option
    Str* files;       // the other arguments in the order given, in the arena
    s64 file_count;
};
StartRequest command_line_request(const Str* arguments, s64 count, Arena* arena);

// "Brisalux ", the version the build writes, and a newline.
Str command_line_version_text();
// How to start the viewer, and for --help that text followed by the key and mouse reference
// (the rows the view's reference shows); in arena, NUL-terminated.
Str command_line_usage_text(Arena* arena);
Str command_line_help_text(Arena* arena);
// The line about an unknown option, then the usage; in arena.
Str command_line_bad_option_text(Arena* arena, Str option);
// The exit code of a start that only prints: 0 for --help and --version, 2 for an unknown
// option.
constexpr int EXIT_BAD_OPTION = 2;

// Splits path at its last '/': folder is the text before it, name the text after it (possibly
// empty). Without a '/' the whole path is the folder and the name is empty.
void path_split_at_last_slash(Str path, Str* folder, Str* name);

// A copy of argument in arena (NUL-terminated), with every '\' turned into '/' when
// backslash_separates; the empty Str when the arena is full.
Str command_line_path(Arena* arena, Str argument, bool backslash_separates);
