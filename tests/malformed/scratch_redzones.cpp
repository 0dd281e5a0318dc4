// The poisoning scratch functions of scratch_redzones.h. Each block is taken from the host with
// REDZONE bytes more than asked for, and everything past the asked size is poisoned; a reset
// makes the freed range addressable again.
#include "scratch_redzones.h"

#include <sanitizer/asan_interface.h>

#include <unordered_map>

#include "foundation/arena.h"

namespace {

constexpr uint64_t REDZONE = 32;
PluginApi host_api;
PluginApi table;
std::unordered_map<void*, uint64_t> asked;  // block -> size the plug-in asked for

void poison_tail(void* block, uint64_t size) {
    ASAN_POISON_MEMORY_REGION((uint8_t*)block + size, arena_block_size(block) - size);
}

void unpoison_from(uint64_t mark);

void* redzone_realloc(void* block, uint64_t size) {
    if (size > UINT64_MAX - 2 * REDZONE) return nullptr;
    // Past the arena's position nothing is in use: the host may have emptied it by its own reset
    // (between two plug-ins, when the first declines the file), which no redzone saw.
    unpoison_from(scratch_arena.pos);
    if (block) ASAN_UNPOISON_MEMORY_REGION(block, arena_block_size(block));
    void* result = host_api.scratch_realloc(block, size + REDZONE);
    if (!result) {
        if (block) poison_tail(block, asked[block]);
        return nullptr;
    }
    // A block moved to a new place stays poisoned in the old one: a use after the move is reported.
    if (block && block != result) ASAN_POISON_MEMORY_REGION(block, arena_block_size(block));
    asked[result] = size;
    poison_tail(result, size);
    return result;
}

void unpoison_from(uint64_t mark) {
    if (!scratch_arena.base) return;
    ASAN_UNPOISON_MEMORY_REGION(scratch_arena.base + mark, scratch_arena.committed - mark);
    for (auto it = asked.begin(); it != asked.end();)
        it = (uint8_t*)it->first >= scratch_arena.base + mark ? asked.erase(it) : std::next(it);
}

void redzone_reset(uint64_t mark) {
    unpoison_from(mark);
    host_api.scratch_reset(mark);
}

}  // namespace

const PluginApi* redzone_table(const PluginApi& host) {
    host_api = host;
    table = host;
    table.scratch_realloc = redzone_realloc;
    table.scratch_reset = redzone_reset;
    return &table;
}

void redzones_clear() { unpoison_from(0); }
