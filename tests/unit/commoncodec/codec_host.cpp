// The host side of one decode for the codec tests and the fuzz target: foundation's real
// heap and scratch functions behind counters, and the checks the host makes of a result.
#include "codec_host.h"

#include <string.h>

#include "foundation/arena.h"
#include "foundation/file.h"

// Six values for seven fields: the last, scratch_bytes, starts at zero by aggregate
// initialisation. Both -1 switches mean that no call is made to fail.
HostCounters host_counters = {0, 0, 0, 0, -1, -1};

void host_counters_reset() { host_counters = {0, 0, 0, 0, -1, -1, 0}; }

// The call number is taken before the failure check, so refused calls count too: with
// fail_mem_from at 2, calls 0 and 1 pass and every later one gets null. A refused resize never
// reaches mem_realloc, so the old block stays valid and still has to be freed.
static void* counted_mem_realloc(void* block, uint64_t size) {
    int64_t call = host_counters.mem_calls++;
    if (host_counters.fail_mem_from >= 0 && call >= host_counters.fail_mem_from) return nullptr;
    void* result = mem_realloc(block, size);
    // Resizing an existing block leaves the count alone, so taken minus freed is the number of
    // live blocks.
    if (result && !block) host_counters.blocks_taken++;
    return result;
}

static void counted_mem_free(void* block) {
    host_counters.blocks_freed++;
    mem_free(block);
}

static void* counted_scratch_realloc(void* block, uint64_t size) {
    int64_t call = host_counters.scratch_calls++;
    if (host_counters.fail_scratch_from >= 0 && call >= host_counters.fail_scratch_from) return nullptr;
    // Adds the full size of each request let through, not the growth: a block grown from 100 to
    // 200 bytes adds 300.
    host_counters.scratch_bytes += size;
    return scratch_realloc(block, size);
}

const PluginApi host_table = {counted_mem_realloc, counted_mem_free, counted_scratch_realloc, scratch_mark,
                              scratch_reset};

bool host_scratch_init(uint64_t reserve) {
    if (scratch_arena.base) return true;
    // Commits 8 MiB at first, or the whole reserve when that is smaller.
    uint64_t commit = 8ull << 20;
    return arena_init(&scratch_arena, reserve, commit < reserve ? commit : reserve);
}

bool host_load_plugin(const std::string& path, CodecEntry* entry) {
    void* library = load_library(Str{(int64_t)path.size(), (char*)path.c_str()});
    if (!library) return false;
    entry->init_1 = (PluginInitFunction*)library_symbol(library, "init_1");
    entry->load_image = (PluginLoadImageFunction*)library_symbol(library, "load_image");
    if (!entry->init_1 || !entry->load_image) return false;
    entry->info = {};
    entry->init_1(&host_table, &entry->info);
    return true;
}

DecodeResult host_decode(PluginLoadImageFunction* load_image, const char* ext, const Bytes& file, size_t zero_tail,
                         bool copy_pixels, double scale) {
    Bytes buffer(file);
    buffer.resize(file.size() + zero_tail, 0);
    buffer.shrink_to_fit();
    Str extension = {(int64_t)strlen(ext), (char*)ext};
    PluginImage out = {};
    int64_t taken_before = host_counters.blocks_taken, freed_before = host_counters.blocks_freed;

    DecodeResult result;
    result.code = load_image(&extension, (int64_t)file.size(), buffer.data(), scale, &out);
    if (result.code != 0) {
        int64_t left = (host_counters.blocks_taken - taken_before) - (host_counters.blocks_freed - freed_before);
        if (left != 0) result.problem = std::to_string(left) + " pixel blocks left after failure";
    } else if (out.width <= 0 || out.height <= 0 || out.frame_count <= 0 || !out.frames) {
        result.problem = "invalid result record";
    } else if (int64_t left = (host_counters.blocks_taken - taken_before) - (host_counters.blocks_freed - freed_before);
               left != out.frame_count) {
        result.problem = std::to_string(left) + " heap blocks left for " + std::to_string(out.frame_count) + " frames";
    } else {
        result.width = out.width;
        result.height = out.height;
        size_t bytes = (size_t)out.width * (size_t)out.height * 4;
        for (int64_t i = 0; i < out.frame_count; i++) {
            const PluginFrame& frame = out.frames[i];
            if (!frame.pixels || (frame.flags & ~PLUGIN_FRAME_DAMAGED) != 0) {
                result.problem = "frame " + std::to_string(i) + " without pixels or with an unknown flag";
                continue;
            }
            result.damaged = result.damaged || (frame.flags & PLUGIN_FRAME_DAMAGED);
            result.delays.push_back(frame.delay);
            if (copy_pixels) result.frames.emplace_back(frame.pixels, frame.pixels + bytes);
            mem_free(frame.pixels);  // the host's release, through its own Allocator
        }
        result.play_count = out.play_count;
    }
    arena_reset(&scratch_arena);  // the host empties the scratch arena after every call
    return result;
}
