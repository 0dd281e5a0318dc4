// libFuzzer target for the standard codec's load_image, through the host table over the
// foundation's real heap and scratch arena. The first input byte picks one of the plug-in's
// registered extensions, the rest is the file. Any broken rule of the plug-in interface (a
// pixel block left after a failure, a bad result record) aborts, like a sanitizer report.
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>

#include <unordered_map>

#include "codec_host.h"
#include "foundation/arena.h"
#include "foundation/os.h"

PLUGIN_EXPORT const PluginFormat* init_1(const PluginApi* host, PluginInfo* info);
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

// The scratch arena the plug-in works in. Smaller than the viewer's (up to 2 GiB) so that a
// decode stays inside the fuzzer's memory limit and time; a decode that needs more fails
// cleanly, which is one of the paths fuzzed.
constexpr uint64_t FUZZ_SCRATCH_BYTES = 4ull << 20;

static PluginInfo info;

// Scratch blocks as AddressSanitizer sees them. The arena itself is one mapping that ASan
// knows nothing about, so an overrun of one scratch block into the next would go unseen. Each
// block is therefore taken with a poisoned tail of at least REDZONE bytes after what was asked
// for, and everything from a reset position on is unpoisoned again.
constexpr uint64_t REDZONE = 32;
static std::unordered_map<void*, uint64_t> scratch_asked;  // block -> size the plug-in asked for

static void poison_tail(void* block, uint64_t asked) {
    ASAN_POISON_MEMORY_REGION((uint8_t*)block + asked, arena_block_size(block) - asked);
}

static void* guarded_scratch_realloc(void* block, uint64_t size) {
    if (size > UINT64_MAX - 2 * REDZONE) return nullptr;
    if (block) ASAN_UNPOISON_MEMORY_REGION(block, arena_block_size(block));
    void* result = host_table.scratch_realloc(block, size + REDZONE);
    if (!result) {
        if (block) poison_tail(block, scratch_asked[block]);
        return nullptr;
    }
    scratch_asked[result] = size;
    poison_tail(result, size);
    return result;
}

static void unpoison_from(uint64_t mark) {
    ASAN_UNPOISON_MEMORY_REGION(scratch_arena.base + mark, scratch_arena.committed - mark);
    for (auto it = scratch_asked.begin(); it != scratch_asked.end();)
        it = (uint8_t*)it->first >= scratch_arena.base + mark ? scratch_asked.erase(it) : std::next(it);
}

static void guarded_scratch_reset(uint64_t mark) {
    unpoison_from(mark);
    host_table.scratch_reset(mark);
}

static const PluginApi guarded_table = {host_table.mem_realloc, host_table.mem_free, guarded_scratch_realloc,
                                        host_table.scratch_mark, guarded_scratch_reset};

static bool fuzz_setup() {
    os_init();
    if (!host_scratch_init(FUZZ_SCRATCH_BYTES)) return false;
    init_1(&guarded_table, &info);
    return info.format_count > 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_setup();
    if (!ready) abort();
    if (size < 1) return 0;
    const char* ext = info.formats[data[0] % info.format_count].ext;
    host_counters_reset();
    DecodeResult result = host_decode(load_image, ext, Bytes(data + 1, data + size), 0, false);
    unpoison_from(0);  // host_decode emptied the arena
    if (!result.problem.empty()) {
        fprintf(stderr, "commoncodec broke the plug-in interface (%s, code %d): %s\n", ext, result.code,
                result.problem.c_str());
        abort();
    }
    return 0;
}
