// The standard codec's PNG decode beside the same plug-in built with the one-inflate path it had
// before the streaming one (bin/reference/commoncodec_one_inflate: the whole stream inflated by
// libdeflate into rows of the full size, then the library's unfilter), each pair in the same
// run, on the same file, called as the host calls them: photo-like RGB and RGBA pictures of 24
// megapixels and an RGB one of 1200 x 900, time (median of 5) and the peak memory each decode
// adds. A last pair times the one-inflate path with the library's own inflate, as the Windows
// build has it, beside the library's own decode (bin/reference/commoncodec_library_png) on the
// 24-megapixel RGB picture. Needs the built plug-ins and ImageMagick to make the pictures.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_pair.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/file.h"

namespace {

PluginLoadImageFunction* load_plugin(const std::string& path) {
    void* library = load_library(Str{(s64)path.size(), (char*)path.data()});
    if (!library) return nullptr;
    auto init = (PluginInitFunction*)library_symbol(library, "init_1");
    PluginInfo info = {};
    if (init) init(&plugin_host_api, &info);
    return (PluginLoadImageFunction*)library_symbol(library, "load_image");
}

struct Builds {
    PluginLoadImageFunction *kept, *one_inflate, *library_png, *library_inflate;
};

const Builds& builds() {
    static const Builds b = {load_plugin(BRISALUX_DIST_DIR "/plugins/commoncodec.so"),
                             load_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_one_inflate.so"),
                             load_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_library_png.so"),
                             load_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_library_inflate.so")};
    return b;
}

bool scratch_ready() { return scratch_arena.base || arena_init(&scratch_arena, 2ull << 30, 8ull << 20); }

std::string temp_path(const std::string& name) {
    return std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/brisalux_png_bench_" + name;
}

// The picture made by ImageMagick (options, then the output written as type) once (kept in the temporary folder), followed by the 32 zero
// bytes the host puts after every file; empty when it cannot be made.
std::vector<u8> picture(const std::string& name, const std::string& options, const std::string& type) {
    std::string path = temp_path(name);
    std::vector<u8> bytes;
    Str file = read_entire_file(Str{(s64)path.size(), (char*)path.data()});
    if (!file.data || file.len == 0) {
        file_data_free(file);
        file = {};
        if (system(("(convert " + options + " " + type + ":'" + path + ".part' && mv '" + path + ".part' '" + path + "') >/dev/null 2>&1").c_str()) == 0)
            file = read_entire_file(Str{(s64)path.size(), (char*)path.data()});
    }
    if (file.data) bytes.assign(file.data, file.data + file.len);
    if (file.data) file_data_free(file);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

// Smooth plasma drawn small and scaled up, with fine grain over it (as scripts/bench makes its
// photos).
std::string photo(int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string small = std::to_string(width / 8) + "x" + std::to_string(height / 8);
    return "-seed 1 -size " + small + " plasma:fractal -blur 0x1 -resize '" + size +
           "!' -seed 1 -attenuate 0.35 +noise Gaussian -depth 8";
}

// One decode as the host makes it; false when the plug-in failed.
bool decode(PluginLoadImageFunction* load_image, const std::vector<u8>& file) {
    Str ext = {3, (char*)"png"};
    PluginImage out = {};
    s32 result = load_image(&ext, (s64)file.size() - 32, file.data(), 1.0, &out);
    if (result == 0)
        for (s64 i = 0; i < out.frame_count; i++) mem_free(out.frames[i].pixels);
    scratch_reset(0);
    return result == 0;
}

u64 status_bytes(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    u64 kib = 0;
    size_t n = strlen(field);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) kib = strtoull(line + n + 1, nullptr, 10);
    if (f) fclose(f);
    return kib * 1024;
}

// The peak resident memory one decode adds, in MiB: the peak is reset (clear_refs 5) first.
double decode_peak_mib(PluginLoadImageFunction* load_image, const std::vector<u8>& file) {
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) fputs("5", f), fclose(f);
    u64 before = status_bytes("VmRSS:");
    decode(load_image, file);
    u64 peak = status_bytes("VmHWM:");
    return peak > before ? (double)(peak - before) / (1024.0 * 1024.0) : 0;
}

struct Picture {
    const char* name;
    int width, height;
    const char* type;  // ImageMagick's name for the PNG variant written
};
const Picture PICTURES[] = {
    {"rgb_6000x4000.png", 6000, 4000, "PNG24"},
    {"rgba_6000x4000.png", 6000, 4000, "PNG32"},
    {"rgb_1200x900.png", 1200, 900, "PNG24"},
};

// state.range(0): the picture; state.range(1): 1 for the kept build beside the one-inflate
// build, 0 for the library-inflate build beside the library's own decode.
void BM_png_decode_pair(benchmark::State& state) {
    const Picture& p = PICTURES[state.range(0)];
    PluginLoadImageFunction* kernel = state.range(1) ? builds().kept : builds().library_inflate;
    PluginLoadImageFunction* reference = state.range(1) ? builds().one_inflate : builds().library_png;
    if (!scratch_ready() || !kernel || !reference) {
        state.SkipWithError("the plug-in builds or the scratch arena are missing");
        return;
    }
    static std::vector<u8> files[sizeof PICTURES / sizeof PICTURES[0]];
    std::vector<u8>& file = files[state.range(0)];
    if (file.empty()) file = picture(p.name, photo(p.width, p.height), p.type);
    if (file.size() <= 32 || !decode(kernel, file) || !decode(reference, file)) {
        state.SkipWithError("the picture could not be made or decoded");
        return;
    }
    state.SetLabel(std::string(p.name) + (state.range(1) ? ", kept build beside one-inflate" : ", library inflate beside library png"));
    bench_pair(state, [&] { decode(kernel, file); }, [&] { decode(reference, file); });
    state.counters["peak_MiB"] = decode_peak_mib(kernel, file);
    state.counters["ref_peak_MiB"] = decode_peak_mib(reference, file);
}
// The kept build on every picture, the library-inflate build on the 24-megapixel RGB picture
// only. One decode pair each: scripts/bench asks for five repetitions and reports their median,
// while the smoke run under the sanitizers makes one.
BENCHMARK(BM_png_decode_pair)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
