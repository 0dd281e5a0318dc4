// The cost of a decode through the converter plug-in (a process start, the input copy written,
// the converter's BMP written and read back) beside the same PNG decoded by the standard codec,
// both loaded from dist/plugins and called as the host calls them. Needs the installed converter;
// without it the kernel reports an error instead of a time.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench_pair.h"
#include "foundation/file.h"
#include "plugin_host.h"

namespace {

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
    std::string stem = bench_temp_path("convert_" + std::to_string(w) + "x" + std::to_string(h));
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

void BM_convert_png_beside_commoncodec(benchmark::State& state) {
    if (!bench_scratch_ready()) {
        state.SkipWithError("no scratch arena");
        return;
    }
    static PluginLoadImageFunction *converter = bench_dist_plugin("convertbridge"), *codec = bench_dist_plugin("commoncodec");
    if (!converter || !codec) {
        state.SkipWithError("the plug-ins are not in " BRISALUX_DIST_DIR "/plugins");
        return;
    }
    std::vector<u8> file = make_png((int)state.range(0), (int)state.range(1));
    file.resize(file.size() + 32, 0);
    if (file.size() == 32 || !bench_decode(converter, "png", file) || !bench_decode(codec, "png", file)) {
        state.SkipWithError("the converter could not make or decode the PNG");
        return;
    }
    bench_pair(state, [&] { benchmark::DoNotOptimize(bench_decode(converter, "png", file)); },
               [&] { benchmark::DoNotOptimize(bench_decode(codec, "png", file)); });
}
BENCHMARK(BM_convert_png_beside_commoncodec)
    ->Args({64, 64})
    ->Args({1024, 768})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
