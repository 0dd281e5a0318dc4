// start_catalogue_once of shell_test_support.h. Locks are initialised once only: a second
// initialisation of a critical section in use is not allowed.
#include "shell_test_support.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/plugin_discovery.h"
#include "shell/main_loop.h"
#include "viewer/catalogue_link.h"

void start_catalogue_once() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!frame_arena.base) arena_init(&frame_arena, 32ull << 20, 1ull << 20);
    folder_init();
    format_table_init();
    plugin_list_init();
    decode_init();
    view_connect_catalogue();
}
