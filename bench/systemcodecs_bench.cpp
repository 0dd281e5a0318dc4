// The system codec beside the plug-ins it takes over from, each pair in the same run and on the
// same file, called as the host calls them: a 24-megapixel JPEG through libjpeg-turbo beside
// the standard codec's stb_image (time, and the peak memory each decode adds to the process),
// and a small SVG drawn at zoom 4 in-process beside the converter's rendering. Needs the
// built plug-ins in dist/plugins and ImageMagick to make the picture.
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

PluginLoadImageFunction* load_plugin(const char* name) {
    std::string path = std::string(BRISALUX_DIST_DIR "/plugins/") + name + ".so";
    void* library = load_library(Str{(s64)path.size(), path.data()});
    if (!library) return nullptr;
    auto init = (PluginInitFunction*)library_symbol(library, "init_1");
    PluginInfo info = {};
    if (init) init(&plugin_host_api, &info);
    return (PluginLoadImageFunction*)library_symbol(library, "load_image");
}

bool scratch_ready() { return scratch_arena.base || arena_init(&scratch_arena, 2ull << 30, 8ull << 20); }

std::string temp_path(const std::string& name) {
    return std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/brisalux_systemcodecs_bench_" + name;
}

// The file, followed by the 32 zero bytes the host puts after every file; empty when it cannot
// be made.
std::vector<u8> file_made_by(const std::string& command, const std::string& path) {
    std::vector<u8> bytes;
    Str name = {(s64)path.size(), (char*)path.data()};
    Str file = read_entire_file(name);
    if (!file.data || file.len == 0) {
        file_data_free(file);
        file = {};
        if (system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0) file = read_entire_file(name);
    }
    if (file.data) bytes.assign(file.data, file.data + file.len);
    if (file.data) file_data_free(file);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

// One decode as the host makes it; false when the plug-in failed.
bool decode(PluginLoadImageFunction* load_image, const char* ext, const std::vector<u8>& file, double scale) {
    Str e = {(s64)strlen(ext), (char*)ext};
    PluginImage out = {};
    s32 result = load_image(&e, (s64)file.size() - 32, file.data(), scale, &out);
    if (result == 0)
        for (s64 i = 0; i < out.frame_count; i++) mem_free(out.frames[i].pixels);
    scratch_reset(0);
    return result == 0;
}

// The process's resident memory (VmRSS) or its peak since the last reset (VmHWM), in bytes.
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

// The peak resident memory one decode adds, in bytes: the peak is reset (clear_refs 5) first.
double decode_peak(PluginLoadImageFunction* load_image, const std::vector<u8>& file) {
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) fputs("5", f), fclose(f);
    u64 before = status_bytes("VmRSS:");
    decode(load_image, "jpg", file, 1.0);
    u64 peak = status_bytes("VmHWM:");
    return peak > before ? (double)(peak - before) : 0;
}

void BM_jpeg_24mp_systemcodecs_beside_commoncodec(benchmark::State& state) {
    static PluginLoadImageFunction* system_codec = load_plugin("systemcodecs");
    static PluginLoadImageFunction* common_codec = load_plugin("commoncodec");
    if (!scratch_ready() || !system_codec || !common_codec) {
        state.SkipWithError("the plug-ins or the scratch arena are missing");
        return;
    }
    // A photo-like 6000 x 4000 picture: smooth plasma scaled up with fine grain over it.
    static const std::vector<u8> file = file_made_by(
        "convert -size 600x400 plasma:fractal -seed 7 -resize 6000x4000! -attenuate 0.3 +noise Gaussian -quality 90 "
        "-sampling-factor 2x2 '" + temp_path("24mp.jpg") + "'",
        temp_path("24mp.jpg"));
    if (file.size() <= 32 || !decode(system_codec, "jpg", file, 1.0) || !decode(common_codec, "jpg", file, 1.0)) {
        state.SkipWithError("the 24 MP JPEG could not be made or decoded");
        return;
    }
    bench_pair(state, [&] { decode(system_codec, "jpg", file, 1.0); }, [&] { decode(common_codec, "jpg", file, 1.0); });
    double mib = 1024.0 * 1024.0;
    state.counters["peak_MiB"] = decode_peak(system_codec, file) / mib;
    state.counters["ref_peak_MiB"] = decode_peak(common_codec, file) / mib;
    // What the decode may add at most: the picture, the file and 8 MiB of working memory.
    state.counters["bound_MiB"] = (6000.0 * 4000 * 4 + (double)file.size()) / mib + 8;
}
BENCHMARK(BM_jpeg_24mp_systemcodecs_beside_commoncodec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_svg_zoom_4_systemcodecs_beside_converter(benchmark::State& state) {
    static PluginLoadImageFunction* system_codec = load_plugin("systemcodecs");
    static PluginLoadImageFunction* converter = load_plugin("convertbridge");
    if (!scratch_ready() || !system_codec || !converter) {
        state.SkipWithError("the plug-ins or the scratch arena are missing");
        return;
    }
    static const std::vector<u8> file = file_made_by(
        "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"120\"><rect width=\"160\" "
        "height=\"120\" fill=\"#fff\"/><circle cx=\"60\" cy=\"60\" r=\"40\" fill=\"#c03020\" opacity=\"0.7\"/><path "
        "d=\"M20 100 L140 20 L140 100 Z\" fill=\"#203060\"/></svg>' > '" + temp_path("drawing.svg") + "'",
        temp_path("drawing.svg"));
    if (file.size() <= 32 || !decode(system_codec, "svg", file, 4.0) || !decode(converter, "svg", file, 4.0)) {
        state.SkipWithError("the drawing could not be rendered by both (is ImageMagick's SVG reader installed?)");
        return;
    }
    bench_pair(state, [&] { decode(system_codec, "svg", file, 4.0); }, [&] { decode(converter, "svg", file, 4.0); });
}
BENCHMARK(BM_svg_zoom_4_systemcodecs_beside_converter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
