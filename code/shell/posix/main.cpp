// The process entry on Linux: the OS seam first, then the start-up sequence with the path the
// viewer was started with (argv[1]; later arguments are ignored). Its result is the exit code.
// A relative path is made absolute against the working folder, as a shell user expects.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "foundation/os.h"
#include "foundation/str.h"
#include "shell/main_init.h"

int main(int argc, char** argv) {
    os_init();
    Str argument = argc > 1 && argv[1] && argv[1][0] ? str_from(argv[1]) : Str{};
    static char absolute[PATH_MAX + 2];
    if (argument.len && argument.data[0] != '/' && getcwd(absolute, PATH_MAX)) {
        size_t folder = strlen(absolute);
        if (folder + 1 + (size_t)argument.len < sizeof absolute) {
            absolute[folder] = '/';
            memcpy(absolute + folder + 1, argument.data, (size_t)argument.len + 1);
            argument = str_from(absolute);
        }
    }
    return main_init(argument);
}
