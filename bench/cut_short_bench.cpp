// The standard codec's measure of what a whole file holds of its pixels (codec_file_held, which
// walks the runs of a coded TGA or PSD and the codes of a GIF's first image) beside the
// plug-in's whole decode of the same file, called as the host calls it: the share of a decode
// that finding a file cut short costs. Pictures of 12 megapixels (2 for the GIF), smooth and
// posterised (short runs, many packets), made by ImageMagick once.
#include <string>
#include <vector>

#include "bench_pair.h"
#include "codec.h"
#include "plugin_host.h"

namespace {

struct Coded {
    const char* name;
    const char* ext;
    CodecSource source;
    int width, height;
    const char* options;  // ImageMagick's, after the picture
    const char* type;     // the format ImageMagick writes
};
const Coded FILES[] = {
    {"held_smooth.tga", "tga", SOURCE_TGA, 4000, 3000, "-compress RLE", "TGA"},
    {"held_posterised.tga", "tga", SOURCE_TGA, 4000, 3000, "-posterize 3 -type TrueColor -compress RLE", "TGA"},
    {"held_smooth.psd", "psd", SOURCE_PSD, 4000, 3000, "-compress RLE", "PSD"},
    {"held_posterised.psd", "psd", SOURCE_PSD, 4000, 3000, "-posterize 3 -type TrueColor -compress RLE", "PSD"},
    {"held_posterised.gif", "bmp", SOURCE_GIF, 2000, 1500, "-posterize 3", "GIF"},
};

void BM_cut_short_measure_pair(benchmark::State& state) {
    const Coded& c = FILES[state.range(0)];
    static PluginLoadImageFunction* plugin = bench_dist_plugin("commoncodec");
    if (!bench_scratch_ready() || !plugin) {
        state.SkipWithError("the plug-in or the scratch arena is missing");
        return;
    }
    static std::vector<u8> files[sizeof FILES / sizeof FILES[0]];
    std::vector<u8>& file = files[state.range(0)];
    std::string path = bench_temp_path(c.name), size = std::to_string(c.width) + "x" + std::to_string(c.height);
    if (file.empty())
        file = bench_file_made_by("convert -seed 1 -size " + size + " plasma:fractal -depth 8 " + c.options + " " + c.type +
                                      ":'" + path + ".part' && mv '" + path + ".part' '" + path + "'",
                                  path);
    uint64_t bytes = file.size() - 32;  // without the host's zero bytes
    auto measure = [&] { return codec_file_held(file.data(), bytes, c.source, c.width, c.height); };
    if (bytes == 0 || measure().cut || !bench_decode(plugin, c.ext, file)) {
        state.SkipWithError("the picture could not be made or decoded whole");
        return;
    }
    state.SetLabel(std::string(c.name) + ", measure beside the decode");
    bench_pair(state, [&] { benchmark::DoNotOptimize(measure()); }, [&] { bench_decode(plugin, c.ext, file); });
}
// One pair each: scripts/bench asks for five repetitions and reports their median.
BENCHMARK(BM_cut_short_measure_pair)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
