// The host side of a decode, as the tests and the fuzz target drive it: the host table over
// foundation's heap and scratch functions (with call counters and a switch that makes
// allocations fail), and one load_image call with the host's checks and its scratch reset.
// No test framework in here: the fuzz target uses it too.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "catalogue/plugin_api.h"
#include "image_writer.h"

struct HostCounters {
    int64_t mem_calls, scratch_calls;  // calls of slot 0 and slot 2
    int64_t blocks_taken, blocks_freed;  // new blocks from slot 0, blocks given back through slot 1
    // From this call of slot 0 / slot 2 on (counted from 0), every call returns null; -1: never.
    int64_t fail_mem_from, fail_scratch_from;
    uint64_t scratch_bytes;  // bytes asked of slot 2, in all
};
extern HostCounters host_counters;
void host_counters_reset();  // zero counts, no failures

// mem_realloc, mem_free, scratch_realloc, scratch_mark, scratch_reset of the foundation, each
// counted on its way through.
extern const PluginApi host_table;

// Sets up the scratch arena once (reserve bytes of address space) the way start-up does.
bool host_scratch_init(uint64_t reserve);

struct CodecEntry {
    PluginInitFunction* init_1;
    PluginLoadImageFunction* load_image;
    PluginInfo info;
};
// Loads a built plug-in library and calls its init_1 with host_table; false when it cannot.
bool host_load_plugin(const std::string& path, CodecEntry* entry);

struct DecodeResult {
    int32_t code = -1;
    int64_t width = 0, height = 0;
    std::vector<uint64_t> delays;
    uint64_t play_count = 0;    // 0: an animation plays forever
    std::vector<Bytes> frames;  // copies of every frame's pixels, R, G, B, A
    bool damaged = false;       // a frame is marked PLUGIN_FRAME_DAMAGED: decoded only in part
    std::string problem;        // the first broken rule of the interface, empty when none
};
// One decode as the host makes it: the file in a buffer followed by zero_tail zero bytes (the
// host gives 32; the fuzz target gives none, so that any read past the file shows), a zeroed
// result, the scale, then the result checked, its pixel blocks copied and released, and the
// scratch arena emptied. On failure, any pixel block the plug-in left behind is a problem.
// Without copy_pixels, frames stays empty (delays and the checks remain). scale is what a
// vector re-render passes instead of 1.
DecodeResult host_decode(PluginLoadImageFunction* load_image, const char* ext, const Bytes& file, size_t zero_tail = 32,
                         bool copy_pixels = true, double scale = 1.0);
