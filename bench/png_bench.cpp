// The standard codec's PNG decode beside the same plug-in built with the one-inflate path it had
// before the streaming one (bin/reference/commoncodec_one_inflate: the whole stream inflated by
// libdeflate into rows of the full size, then the library's unfilter), each pair in the same
// run, on the same file, called as the host calls them: photo-like RGB and RGBA pictures of 24
// megapixels and an RGB one of 1200 x 900, time (median of 5) and the peak memory each decode
// adds. A last pair times the one-inflate path with the library's own inflate, as the Windows
// build has it, beside the library's own decode (bin/reference/commoncodec_library_png) on the
// 24-megapixel RGB picture. Needs the built plug-ins and ImageMagick to make the pictures.
#include <string>
#include <vector>

#include "bench_pair.h"
#include "plugin_host.h"

namespace {

struct Builds {
    PluginLoadImageFunction *kept, *one_inflate, *library_png, *library_inflate;
};

const Builds& builds() {
    static const Builds b = {bench_plugin(BRISALUX_DIST_DIR "/plugins/commoncodec.so"),
                             bench_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_one_inflate.so"),
                             bench_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_library_png.so"),
                             bench_plugin(COMMONCODEC_REFERENCE_DIR "/commoncodec_library_inflate.so")};
    return b;
}

// The picture made by ImageMagick (options, then the output written as type) once and kept in
// the temporary folder, followed by the host's 32 zero bytes; only those when it cannot be made.
std::vector<u8> picture(const std::string& name, const std::string& options, const std::string& type) {
    std::string path = bench_temp_path(name);
    return bench_file_made_by("convert " + options + " " + type + ":'" + path + ".part' && mv '" + path + ".part' '" + path + "'",
                              path);
}

// Smooth plasma drawn small and scaled up, with fine grain over it (as scripts/bench makes its
// photos).
std::string photo(int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string small = std::to_string(width / 8) + "x" + std::to_string(height / 8);
    return "-seed 1 -size " + small + " plasma:fractal -blur 0x1 -resize '" + size +
           "!' -seed 1 -attenuate 0.35 +noise Gaussian -depth 8";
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
    if (!bench_scratch_ready() || !kernel || !reference) {
        state.SkipWithError("the plug-in builds or the scratch arena are missing");
        return;
    }
    static std::vector<u8> files[sizeof PICTURES / sizeof PICTURES[0]];
    std::vector<u8>& file = files[state.range(0)];
    if (file.empty()) file = picture(p.name, photo(p.width, p.height), p.type);
    if (file.size() <= 32 || !bench_decode(kernel, "png", file) || !bench_decode(reference, "png", file)) {
        state.SkipWithError("the picture could not be made or decoded");
        return;
    }
    state.SetLabel(std::string(p.name) + (state.range(1) ? ", kept build beside one-inflate" : ", library inflate beside library png"));
    bench_pair(state, [&] { bench_decode(kernel, "png", file); }, [&] { bench_decode(reference, "png", file); });
    state.counters["peak_MiB"] = bench_decode_peak_mib(kernel, "png", file);
    state.counters["ref_peak_MiB"] = bench_decode_peak_mib(reference, "png", file);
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
