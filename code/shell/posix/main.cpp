// The process entry on Linux: the OS seam first, then what the arguments ask for
// (command_line.h): the help or the version printed, an unknown option refused with the usage
// on standard error, or the start-up sequence with the files named. Its result is the exit
// code. A relative path is made absolute against the working folder, as a shell user expects.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "foundation/arena.h"
#include "foundation/os.h"
#include "foundation/str.h"
#include "shell/command_line.h"
#include "shell/main_init.h"

// The arguments and their absolute forms; they live as long as the process.
static Arena start_arena = {};

static void print(FILE* to, Str text) {
    if (text.data) fwrite(text.data, 1, (size_t)text.len, to);
    fflush(to);
}

int main(int argc, char** argv) {
    os_init();
    arena_init(&start_arena, 64ull << 20, 64ull << 10);
    s64 count = argc > 1 ? argc - 1 : 0;
    Str* arguments = (Str*)arena_push(&start_arena, (u64)(count + 1) * sizeof(Str));
    for (s64 i = 0; arguments && i < count; i++) arguments[i] = str_from(argv[i + 1]);
    StartRequest request = command_line_request(arguments, arguments ? count : 0, &start_arena);
    switch (request.action) {
        case START_HELP: print(stdout, command_line_help_text(&start_arena)); return 0;
        case START_VERSION: print(stdout, command_line_version_text()); return 0;
        case START_BAD_OPTION:
            print(stderr, command_line_bad_option_text(&start_arena, request.bad_option));
            return EXIT_BAD_OPTION;
        case START_VIEW: break;
    }
    char cwd[PATH_MAX];
    bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
    for (s64 i = 0; i < request.file_count; i++) {
        Str file = request.files[i];
        if (file.data[0] == '/' || !have_cwd) continue;
        Str parts[] = {str_from(cwd), STR("/"), file, Str{}};
        Str absolute = str_concat(&start_arena, parts);
        if (absolute.data) request.files[i] = absolute;
    }
    return main_init(request.files, request.file_count);
}
