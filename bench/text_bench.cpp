// The small kernels of a start and of a bar redraw: the name sort of a folder of 10 000 files,
// draw_text of an info-bar row, making a new FontSize with its ASCII glyphs, and rasterising
// an icon mask at the bar's size.
#include <stdio.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include "catalogue/folder.h"
#include "foundation/str.h"
#include "viewer/icons.h"
#include "viewer/text.h"

namespace {

void BM_sort_by_name_10000(benchmark::State& state) {
    // Camera-like and hand-given names in a shuffled order, letters in both cases.
    const char* stems[] = {"IMG_", "DSC", "holiday ", "Scan-", "_draft", "2023-08-", "photo(", "Zebra"};
    std::vector<std::string> names;
    u32 seed = 12345;
    for (int i = 0; i < 10000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        char name[64];
        snprintf(name, sizeof name, "%s%05u.%s", stems[seed >> 29], (seed >> 8) % 100000u, (seed & 1) ? "jpg" : "PNG");
        names.push_back(name);
    }
    std::vector<FileEntry> entries(names.size());
    std::vector<FileEntry*> shuffled, list(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        entries[i].name = Str{(s64)names[i].size(), names[i].data()};
        shuffled.push_back(&entries[i]);
    }
    // The listing's scratch is the worker arena: the sort makes the order keys there.
    static Arena arena;
    if (!arena.base && !arena_init(&arena, 16ull << 20, 1ull << 20)) {
        state.SkipWithError("no arena");
        return;
    }
    for (auto _ : state) {
        list = shuffled;
        sort_by_name(list.data(), (s64)list.size(), &arena);
        benchmark::DoNotOptimize(list.data());
    }
}

void BM_draw_text_info_row(benchmark::State& state) {
    std::vector<u32> pixels(1920 * 32, 0xFF555555);
    DrawTarget target = {1920, 32, pixels.data()};
    Str row = STR("6000x4000  8.13 MiB  2024-05-17 18:42:07  IMG_20240517_184207_holiday.jpg");
    draw_text(&target, 4, 20, BASE_FONT_PX, BASE_FONT_PX, 0xFFFFFFFF, row);  // the size is made outside
    for (auto _ : state) {
        draw_text(&target, 4, 20, BASE_FONT_PX, BASE_FONT_PX, 0xFFFFFFFF, row);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * row.len);
}

// Takes the size made by the last iteration out of the cache again, so that every iteration
// makes a new one.
void forget_sizes() {
    for (s64 i = 0; i < text_font.sizes.len; ++i) {
        FontSize* size = array_at<FontSize>(text_font.sizes, i);
        mem_free(size->atlas);
        mem_free(size->glyphs.data);
    }
    text_font.sizes.len = 0;
}

void BM_font_size_new(benchmark::State& state) {
    if (!text_font.data.data) {
        state.SkipWithError("no font");
        return;
    }
    forget_sizes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(font_size_get((s32)BASE_FONT_PX));
        state.PauseTiming();
        forget_sizes();
        state.ResumeTiming();
    }
}

void BM_icon_mask_new(benchmark::State& state) {
    const IconShape* shape = icon_shape(ICON_SHOW_IN_FOLDER);
    u8 mask[16 * 16];
    for (auto _ : state) {
        icon_rasterise(shape, 16, 16, mask);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_sort_by_name_10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_draw_text_info_row)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_font_size_new)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_icon_mask_new)->Unit(benchmark::kMicrosecond);
