// compose_image over a 1920 x 1080 content area: zoom 1 opaque and half transparent, zoom 2,
// and zoom 1/3 from the scaled picture, each beside memcpy of the same number of rows and bytes
// from the same picture into the same target.
#include <string.h>

#include <vector>

#include "bench_pair.h"
#include "catalogue/file_entry.h"
#include "viewer/compose.h"
#include "viewer/view_state.h"

namespace {

constexpr s64 CONTENT_W = 1920, CONTENT_H = 1080;
constexpr s64 PICTURE_W = 6000, PICTURE_H = 4000;

// Pixels that change from one to the next, so that nothing can be copied as a constant run.
std::vector<u32> noise_picture(s64 w, s64 h, u32 alpha) {
    std::vector<u32> pixels((size_t)(w * h));
    u32 state = 0x9E3779B9u;
    for (u32& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = (alpha << 24) | (state >> 8);
    }
    return pixels;
}

struct ComposeCase {
    std::vector<u32> picture;  // the full picture
    std::vector<u32> reduced;  // the scaled one, when the zoom uses it
    std::vector<u32> target;
    FileEntry file = {};
    DrawTarget draw = {};
};

void setup(ComposeCase* c, u32 alpha, f64 zoom, bool use_scaled) {
    c->picture = noise_picture(PICTURE_W, PICTURE_H, alpha);
    c->target.assign((size_t)(CONTENT_W * CONTENT_H), 0);
    c->draw = DrawTarget{CONTENT_W, CONTENT_H, c->target.data()};
    FileEntry& f = c->file;
    f.state = FILE_LOADED;
    f.width = PICTURE_W;
    f.height = PICTURE_H;
    f.frame_count = 1;
    f.frame.full = Bitmap{PICTURE_W, PICTURE_H, (u8*)c->picture.data(), PICTURE_W * PICTURE_H * 4};
    f.view_center[0] = (f32)(PICTURE_W / 2);
    f.view_center[1] = (f32)(PICTURE_H / 2);
    f.zoom = zoom;
    if (use_scaled) {
        s64 w = (s64)(PICTURE_W * zoom + 0.5), h = (s64)(PICTURE_H * zoom + 0.5);
        c->reduced = noise_picture(w, h, alpha);
        f.frame.scaled = Bitmap{w, h, (u8*)c->reduced.data(), w * h * 4};
        f.frame.scaled_for = zoom;
    }
    view_state = VIEW_STATE_INITIAL;
    view_state.content = Rect{0, 0, CONTENT_W, CONTENT_H};
}

// memcpy of CONTENT_H rows of CONTENT_W pixels from the middle of the source into the target.
void copy_rows(const ComposeCase& c, const Bitmap& source) {
    const u32* from = (const u32*)source.pixels;
    s64 x = (source.width - CONTENT_W) / 2, y = (source.height - CONTENT_H) / 2;
    for (s64 j = 0; j < CONTENT_H; ++j)
        memcpy((void*)(c.draw.pixels + j * CONTENT_W), from + (y + j) * source.width + x, CONTENT_W * 4);
}

void run(benchmark::State& state, u32 alpha, f64 zoom, bool use_scaled) {
    ComposeCase c;
    setup(&c, alpha, zoom, use_scaled);
    const Bitmap& source = use_scaled ? c.file.frame.scaled : c.file.frame.full;
    bench_pair(
        state, [&] { compose_image(&c.draw, &c.file); }, [&] { copy_rows(c, source); });
    state.SetBytesProcessed(state.iterations() * CONTENT_W * CONTENT_H * 4);
}

void BM_compose_zoom1_opaque(benchmark::State& state) { run(state, 255, 1.0, false); }
void BM_compose_zoom1_alpha50(benchmark::State& state) { run(state, 128, 1.0, false); }
void BM_compose_zoom2_opaque(benchmark::State& state) { run(state, 255, 2.0, false); }
void BM_compose_zoom_third_scaled(benchmark::State& state) { run(state, 255, 1.0 / 3.0, true); }

}  // namespace

BENCHMARK(BM_compose_zoom1_opaque)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_compose_zoom1_alpha50)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_compose_zoom2_opaque)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_compose_zoom_third_scaled)->UseManualTime()->Unit(benchmark::kMicrosecond);
