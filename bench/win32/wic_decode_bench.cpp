// WIC's PNG and JPEG decoders beside the standard codec's, on the same files, both plug-ins loaded
// from dist/plugins and called as the host calls them. In every round each decoder decodes each
// file once, in turn, so both see the same machine state; the median of the rounds is reported
// with the ratio WIC / standard codec (below 1: WIC is faster). Timing only: never pass/fail.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec_host.h"
#include "foundation/os.h"

namespace {

struct Input {
    const char* file;
    const char* ext;
};
constexpr Input INPUTS[] = {
    {"photo_1920x1080.png", "png"},   {"photo_4000x3000.png", "png"}, {"alpha_1024x1024.png", "png"},
    {"palette_1600x1200.png", "png"}, {"grey16_1024x768.png", "png"}, {"photo_1920x1080.jpg", "jpg"},
    {"photo_4000x3000.jpg", "jpg"},   {"small_64x48.jpg", "jpg"},
};

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Milliseconds for one decode, or a negative number when it failed.
double time_decode(PluginLoadImageFunction* load_image, const char* ext, const Bytes& file) {
    auto start = std::chrono::steady_clock::now();
    DecodeResult result = host_decode(load_image, ext, file, 32, false);
    auto end = std::chrono::steady_clock::now();
    if (result.code != 0 || !result.problem.empty()) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    os_init();  // the OS seam, as the viewer's own entry sets it up
    int rounds = argc > 1 ? atoi(argv[1]) : 15;
    if (rounds < 1) rounds = 1;
    CodecEntry wic = {}, standard = {};
    if (!host_scratch_init(1ull << 31) || !host_load_plugin(BRISALUX_DIST_DIR "/plugins/wiccodec.dll", &wic) ||
        !host_load_plugin(BRISALUX_DIST_DIR "/plugins/commoncodec.dll", &standard)) {
        fprintf(stderr, "the plug-ins could not be loaded from %s/plugins\n", BRISALUX_DIST_DIR);
        return 1;
    }
    int status = 0;
    printf("%-24s %12s %12s %10s\n", "file", "WIC ms", "stb ms", "WIC/stb");
    for (const Input& input : INPUTS) {
        const char* name = input.file;
        Bytes file = read_bytes(std::string(DECODE_BENCH_INPUTS) + "/" + name);
        std::vector<double> wic_ms, standard_ms;
        for (int round = 0; round < rounds; round++) {
            wic_ms.push_back(time_decode(wic.load_image, input.ext, file));
            standard_ms.push_back(time_decode(standard.load_image, input.ext, file));
        }
        if (file.empty() || *std::min_element(wic_ms.begin(), wic_ms.end()) < 0 ||
            *std::min_element(standard_ms.begin(), standard_ms.end()) < 0) {
            printf("%-24s a decode failed\n", name);
            status = 1;
            continue;
        }
        double w = median(wic_ms), s = median(standard_ms);
        printf("%-24s %12.2f %12.2f %10.2f\n", name, w, s, w / s);
    }
    return status;
}
