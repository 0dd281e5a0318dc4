// libFuzzer target for the system codec's load_image, through the host table over the
// foundation's real heap and scratch arena with poisoned scratch tails, as the standard codec's
// target does. The first input byte picks one of the registered extensions, the rest is the
// file; the decoder is chosen by content, so every format is reached from any extension. Any
// broken rule of the plug-in interface aborts, like a sanitizer report.
#include <stdio.h>
#include <stdlib.h>

#include "codec_host.h"
#include "scratch_redzones.h"
#include "foundation/arena.h"
#include "foundation/os.h"

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info);
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

// Read by the leak checker. Neither is a block of ours or one we could release:
// - an SVG with text makes the text library load fontconfig's configuration, which fontconfig
//   keeps in blocks it never releases for the life of the process;
// - an AVIF item whose data the AV1 decoder refuses leaves that decoder's 40-byte data
//   reference behind inside the HEIF library, which frees everything else it made.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdav1d.so\n"; }

// Smaller than the viewer's, so that a decode stays inside the fuzzer's memory limit and time.
constexpr uint64_t FUZZ_SCRATCH_BYTES = 16ull << 20;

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
    const PluginFormat& format = info.formats[data[0] % info.format_count];
    host_counters_reset();
    // A vector format is also drawn at a zoom, as the re-render asks.
    double scale = (format.flags & PLUGIN_FORMAT_VECTOR) && (data[0] & 0x80) ? 2.5 : 1.0;
    DecodeResult result = host_decode(load_image, format.ext, Bytes(data + 1, data + size), 0, false, scale);
    redzones_clear();
    if (!result.problem.empty()) {
        fprintf(stderr, "systemcodecs broke the plug-in interface (%s, code %d): %s\n", format.ext, result.code,
                result.problem.c_str());
        abort();
    }
    return 0;
}
