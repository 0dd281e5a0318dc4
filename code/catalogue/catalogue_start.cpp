// catalogue_start: the order in which the catalogue's parts come up. Every lock exists before
// any thread but the main one could take it.
#include "catalogue/catalogue_start.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"

bool catalogue_start(u64 scratch_reserve) {
    static bool started = false, ok = false;
    if (started) return ok;
    started = true;
    scratch_reserve_size = scratch_reserve;
    ok = scratch_arena.base || arena_init(&scratch_arena, scratch_reserve, 8ull << 20);
    ok = folder_init() && ok;
    format_table_init();
    plugin_list_init();
    decode_init();
    ok = ok && format_table.data && plugin_list.data;
    return ok;
}
