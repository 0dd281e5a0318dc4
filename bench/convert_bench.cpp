// The cost of a decode through the converter plug-in (a process start, the input copy written,
// the converter's BMP written and read back) beside the same PNG decoded by the standard codec,
// both loaded from dist/plugins and called as the host calls them. Needs the installed converter;
// without it the kernel reports an error instead of a time.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_pair.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/file.h"

namespace {

struct LoadedPlugin {
    PluginLoadImageFunction* load_image = nullptr;
};

LoadedPlugin load_plugin(const char* name) {
    LoadedPlugin plugin;
    std::string path = std::string(BRISALUX_DIST_DIR "/plugins/") + name + ".so";
    void* library = load_library(Str{(s64)path.size(), path.data()});
    if (!library) return plugin;
    auto init = (PluginInitFunction*)library_symbol(library, "init_1");
    plugin.load_image = (PluginLoadImageFunction*)library_symbol(library, "load_image");
    PluginInfo info = {};
    if (init) init(&plugin_host_api, &info);
    return plugin;
}

// A PNG of w x h pixels with smooth gradients and some fine detail, written by the converter.
std::vector<u8> make_png(int w, int h) {
    std::vector<u8> raw((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u8* p = &raw[((size_t)y * w + x) * 4];
            p[0] = (u8)(x * 255 / w);
            p[1] = (u8)(y * 255 / h);
            p[2] = (u8)((x ^ y) & 0x3F);
            p[3] = 255;
        }
    std::string stem = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/brisalux_convert_bench_" +
                       std::to_string(w) + "x" + std::to_string(h);
    std::string raw_path = stem + ".rgba", png_path = stem + ".png";
    std::vector<u8> png;
    write_entire_file(Str{(s64)raw_path.size(), raw_path.data()}, (u32)raw.size(), raw.data());
    std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 'rgba:" +
                          raw_path + "' '" + png_path + "' >/dev/null 2>&1";
    if (system(command.c_str()) == 0) {
        Str file = read_entire_file(Str{(s64)png_path.size(), png_path.data()});
        if (file.data) png.assign(file.data, file.data + file.len);
        file_data_free(file);
    }
    remove(raw_path.c_str());
    remove(png_path.c_str());
    return png;
}

// One decode as the host makes it: the file followed by 32 zero bytes, the pixels released and
// the scratch arena emptied afterwards. False when the plug-in failed.
bool decode(const LoadedPlugin& plugin, const std::vector<u8>& file) {
    Str ext = {3, (char*)"png"};
    PluginImage out = {};
    s32 result = plugin.load_image(&ext, (s64)file.size() - 32, file.data(), 1.0, &out);
    if (result == 0)
        for (s64 i = 0; i < out.frame_count; i++) mem_free(out.frames[i].pixels);
    scratch_reset(0);
    return result == 0;
}

void BM_convert_png_beside_commoncodec(benchmark::State& state) {
    if (!scratch_arena.base && !arena_init(&scratch_arena, 1ull << 30, 8ull << 20)) {
        state.SkipWithError("no scratch arena");
        return;
    }
    static LoadedPlugin converter = load_plugin("convertbridge"), codec = load_plugin("commoncodec");
    if (!converter.load_image || !codec.load_image) {
        state.SkipWithError("the plug-ins are not in " BRISALUX_DIST_DIR "/plugins");
        return;
    }
    std::vector<u8> file = make_png((int)state.range(0), (int)state.range(1));
    file.resize(file.size() + 32, 0);
    if (file.size() == 32 || !decode(converter, file) || !decode(codec, file)) {
        state.SkipWithError("the converter could not make or decode the PNG");
        return;
    }
    bench_pair(state, [&] { benchmark::DoNotOptimize(decode(converter, file)); },
               [&] { benchmark::DoNotOptimize(decode(codec, file)); });
}
BENCHMARK(BM_convert_png_beside_commoncodec)
    ->Args({64, 64})
    ->Args({1024, 768})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
