// The system codec beside the plug-ins it takes over from, each pair in the same run and on the
// same file, called as the host calls them: a 24-megapixel JPEG through libjpeg-turbo beside
// the standard codec's stb_image (time, and the peak memory each decode adds to the process),
// and a small SVG drawn at zoom 4 in-process beside the converter's rendering. Needs the
// built plug-ins in dist/plugins and ImageMagick to make the picture.
#include <string>
#include <vector>

#include "bench_pair.h"
#include "plugin_host.h"

namespace {

void BM_jpeg_24mp_systemcodecs_beside_commoncodec(benchmark::State& state) {
    static PluginLoadImageFunction* system_codec = bench_dist_plugin("systemcodecs");
    static PluginLoadImageFunction* common_codec = bench_dist_plugin("commoncodec");
    if (!bench_scratch_ready() || !system_codec || !common_codec) {
        state.SkipWithError("the plug-ins or the scratch arena are missing");
        return;
    }
    // A photo-like 6000 x 4000 picture: smooth plasma scaled up with fine grain over it.
    static const std::vector<u8> file = bench_file_made_by(
        "convert -size 600x400 plasma:fractal -seed 7 -resize 6000x4000! -attenuate 0.3 +noise Gaussian -quality 90 "
        "-sampling-factor 2x2 '" + bench_temp_path("24mp.jpg") + "'",
        bench_temp_path("24mp.jpg"));
    if (file.size() <= 32 || !bench_decode(system_codec, "jpg", file, 1.0) || !bench_decode(common_codec, "jpg", file, 1.0)) {
        state.SkipWithError("the 24 MP JPEG could not be made or decoded");
        return;
    }
    bench_pair(state, [&] { bench_decode(system_codec, "jpg", file, 1.0); }, [&] { bench_decode(common_codec, "jpg", file, 1.0); });
    state.counters["peak_MiB"] = bench_decode_peak_mib(system_codec, "jpg", file);
    state.counters["ref_peak_MiB"] = bench_decode_peak_mib(common_codec, "jpg", file);
    // What the decode may add at most: the picture, the file and 8 MiB of working memory.
    state.counters["bound_MiB"] = (6000.0 * 4000 * 4 + (double)file.size()) / (1024.0 * 1024.0) + 8;
}
BENCHMARK(BM_jpeg_24mp_systemcodecs_beside_commoncodec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_svg_zoom_4_systemcodecs_beside_converter(benchmark::State& state) {
    static PluginLoadImageFunction* system_codec = bench_dist_plugin("systemcodecs");
    static PluginLoadImageFunction* converter = bench_dist_plugin("convertbridge");
    if (!bench_scratch_ready() || !system_codec || !converter) {
        state.SkipWithError("the plug-ins or the scratch arena are missing");
        return;
    }
    static const std::vector<u8> file = bench_file_made_by(
        "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"120\"><rect width=\"160\" "
        "height=\"120\" fill=\"#fff\"/><circle cx=\"60\" cy=\"60\" r=\"40\" fill=\"#c03020\" opacity=\"0.7\"/><path "
        "d=\"M20 100 L140 20 L140 100 Z\" fill=\"#203060\"/></svg>' > '" + bench_temp_path("drawing.svg") + "'",
        bench_temp_path("drawing.svg"));
    if (file.size() <= 32 || !bench_decode(system_codec, "svg", file, 4.0) || !bench_decode(converter, "svg", file, 4.0)) {
        state.SkipWithError("the drawing could not be rendered by both (is ImageMagick's SVG reader installed?)");
        return;
    }
    bench_pair(state, [&] { bench_decode(system_codec, "svg", file, 4.0); }, [&] { bench_decode(converter, "svg", file, 4.0); });
}
BENCHMARK(BM_svg_zoom_4_systemcodecs_beside_converter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
