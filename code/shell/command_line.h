// The file named at start-up: the first argument of a Windows command line by the viewer's own
// quote rules, and the split of a path into folder and file name that the command line and
// dropped files share. Pure functions on Str; they read nothing from the system.
#pragma once
#include "foundation/str.h"

// The command line without its trailing spaces (0x20).
Str command_line_trim(Str line);
// The first argument after the program token, pointing into line; the empty Str (data null)
// when there is none. Only a space (0x20) and the end of the text end a token. A token that
// opens with '"' runs to the next '"': an unclosed program token leaves no argument, an
// unclosed argument runs to the end, and an argument that is empty this way counts as none.
// Backslashes have no meaning of their own. Trailing spaces of line are ignored.
Str command_line_first_argument(Str line);

// Splits path at its last '/': folder is the text before it, name the text after it (possibly
// empty). Without a '/' the whole path is the folder and the name is empty.
void path_split_at_last_slash(Str path, Str* folder, Str* name);

// A copy of argument in arena (NUL-terminated), with every '\' turned into '/' when
// backslash_separates; the empty Str when the arena is full.
Str command_line_path(Arena* arena, Str argument, bool backslash_separates);
