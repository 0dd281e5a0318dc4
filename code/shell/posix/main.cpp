// The process entry on Linux: the OS seam first, then the start-up sequence with the path the
// viewer was started with (argv[1]; later arguments are ignored). Its result is the exit code.
// Nothing else happens here.
#include "foundation/os.h"
#include "foundation/str.h"
#include "shell/main_init.h"

int main(int argc, char** argv) {
    os_init();
    Str argument = argc > 1 && argv[1] && argv[1][0] ? str_from(argv[1]) : Str{};
    return main_init(argument);
}
