// libFuzzer target for the standard codec's load_image, through the host table over the
// foundation's real heap and scratch arena, every scratch block with a poisoned tail
// (tests/malformed/scratch_redzones.h). The first input byte picks one of the plug-in's
// registered extensions, the rest is the file. Any broken rule of the plug-in interface (a
// pixel block left after a failure, a bad result record) aborts, like a sanitizer report.
#include <stdio.h>
#include <stdlib.h>

#include "codec_host.h"
#include "scratch_redzones.h"
#include "foundation/arena.h"
#include "foundation/os.h"

PLUGIN_EXPORT const PluginFormat* init_1(const PluginApi* host, PluginInfo* info);
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

// The scratch arena the plug-in works in. Smaller than the viewer's (up to 2 GiB) so that a
// decode stays inside the fuzzer's memory limit and time; a decode that needs more fails
// cleanly, which is one of the paths fuzzed.
constexpr uint64_t FUZZ_SCRATCH_BYTES = 4ull << 20;

static PluginInfo info;

static bool fuzz_setup() {
    os_init();
    if (!host_scratch_init(FUZZ_SCRATCH_BYTES)) return false;
    init_1(redzone_table(host_table), &info);
    return info.format_count > 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = fuzz_setup();
    if (!ready) abort();
    if (size < 1) return 0;
    const char* ext = info.formats[data[0] % info.format_count].ext;
    host_counters_reset();
    DecodeResult result = host_decode(load_image, ext, Bytes(data + 1, data + size), 0, false);
    redzones_clear();  // host_decode emptied the arena
    if (!result.problem.empty()) {
        fprintf(stderr, "commoncodec broke the plug-in interface (%s, code %d): %s\n", ext, result.code,
                result.problem.c_str());
        abort();
    }
    return 0;
}
