// start_catalogue_once of shell_test_support.h: the frame arena and the catalogue's one start.
#include "shell_test_support.h"
#include "catalogue/catalogue_start.h"
#include "shell/main_loop.h"

void start_catalogue_once() {
    if (!frame_arena.base) arena_init(&frame_arena, 32ull << 20, 1ull << 20);
    catalogue_start(256ull << 20);
}
