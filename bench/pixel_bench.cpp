// The whole-picture kernels of the loader and the decode: the box filter at 1/2, 1/4 and 1/8,
// the two-thirds filter and the area filter at the fit of 1280 x 853 and other zooms (and at two
// of them without SSE4.1) on a 6000 x 4000 picture, each beside one streaming read of the source; the red/blue swap of the
// same 24 MP beside memcpy of its bytes.
#include <string.h>

#include <vector>

#include "bench_pair.h"
#include "catalogue/file_decode.h"
#include "catalogue/scale_filters.h"

namespace {

constexpr s64 W = 6000, H = 4000;

std::vector<u8> noise_bytes(s64 n) {
    std::vector<u8> bytes((size_t)n);
    u32 state = 0x2545F491u;
    for (u8& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = (u8)(state >> 24);
    }
    return bytes;
}

// Reads every byte once, 8 at a time, with four independent sums: the speed of memory.
u64 streaming_read(const u8* bytes, s64 n) {
    u64 a = 0, b = 0, c = 0, d = 0, word[4];
    s64 i = 0;
    for (; i + 32 <= n; i += 32) {
        memcpy(word, bytes + i, 32);
        a += word[0];
        b += word[1];
        c += word[2];
        d += word[3];
    }
    for (; i < n; ++i) a += bytes[i];
    return a + b + c + d;
}

const std::vector<u8>& source_picture() {
    static std::vector<u8> picture = noise_bytes(W * H * 4);
    return picture;
}

void BM_box_filter(benchmark::State& state) {
    s64 n = state.range(0);
    const std::vector<u8>& src = source_picture();
    s64 dw = (W + n - 1) / n, dh = (H + n - 1) / n;
    std::vector<u8> dst((size_t)(dw * dh * 4));
    bench_pair(
        state, [&] { scale_box_filter(src.data(), W, H, dst.data(), dw, dh, n); },
        [&] { benchmark::DoNotOptimize(streaming_read(src.data(), (s64)src.size())); });
    state.SetBytesProcessed(state.iterations() * W * H * 4);
}

void BM_two_thirds_filter(benchmark::State& state) {
    const std::vector<u8>& src = source_picture();
    s64 dw = W * 2 / 3, dh = H * 2 / 3;
    std::vector<u8> dst((size_t)(dw * dh * 4));
    bench_pair(
        state, [&] { scale_two_thirds_filter(src.data(), W, H, dst.data(), dw, dh); },
        [&] { benchmark::DoNotOptimize(streaming_read(src.data(), (s64)src.size())); });
    state.SetBytesProcessed(state.iterations() * W * H * 4);
}

// The zoom in thousandths: 213 stands for the fit, 1280 / 6000.
void BM_area_filter(benchmark::State& state) {
    f64 zoom = state.range(0) == 213 ? 1280.0 / 6000.0 : (f64)state.range(0) / 1000.0;
    const std::vector<u8>& src = source_picture();
    s64 dw = scale_nearest(W * zoom), dh = scale_nearest(H * zoom);
    std::vector<u8> dst((size_t)(dw * dh * 4));
    bench_pair(
        state, [&] { scale_area_filter(src.data(), W, H, dst.data(), dw, dh, zoom); },
        [&] { benchmark::DoNotOptimize(streaming_read(src.data(), (s64)src.size())); });
    state.SetBytesProcessed(state.iterations() * W * H * 4);
}

// The fit again with the second pass in SSE2 doubles, as on a processor without SSE4.1.
void BM_area_filter_sse2(benchmark::State& state) {
    bool sse41 = scale_area_sse41.exchange(false);
    BM_area_filter(state);
    scale_area_sse41 = sse41;
}

void BM_swap_red_blue(benchmark::State& state) {
    std::vector<u8> pixels = source_picture();
    std::vector<u8> copy(pixels.size());
    bench_pair(
        state, [&] { swap_red_blue(pixels.data(), W * H); },
        [&] { memcpy(copy.data(), pixels.data(), pixels.size()); });
    state.SetBytesProcessed(state.iterations() * W * H * 4);
}

}  // namespace

BENCHMARK(BM_box_filter)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_area_filter)
    ->Arg(213)->Arg(900)->Arg(700)->Arg(450)->Arg(300)->Arg(100)->Arg(33)->Arg(4)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_area_filter_sse2)->Arg(213)->Arg(700)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_two_thirds_filter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swap_red_blue)->UseManualTime()->Unit(benchmark::kMillisecond);
