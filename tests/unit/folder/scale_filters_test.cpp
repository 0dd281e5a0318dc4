// The reduction filters on plain buffers, against references computed from pixel areas, and
// scaled_fill's ratio and its way out when the area filter has no scratch.
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <vector>
#include "catalogue/loader.h"
#include "catalogue/scale_filters.h"
#include "foundation/arena.h"

namespace {

std::vector<u8> noise(s64 w, s64 h, u32 seed) {
    std::vector<u8> p((size_t)(4 * w * h));
    for (u8& b : p) {
        seed = seed * 1664525u + 1013904223u;
        b = (u8)(seed >> 24);
    }
    return p;
}

// Output position k of the two-thirds reduction covers source [1.5k, 1.5k + 1.5): the weight of
// source pixel s in half pixels. Positions past the source count as its last pixel.
s64 third_weight(s64 k, s64 s, s64 len) {
    s64 lo = 3 * k, hi = 3 * k + 3;  // in half pixels
    s64 total = 0;
    for (s64 half = lo; half < hi; half++) {
        s64 pixel = half / 2;
        if (pixel >= len) pixel = len - 1;
        if (pixel == s) total += 1;
    }
    return total;
}

std::vector<u8> two_thirds_reference(const std::vector<u8>& src, s64 w, s64 h, s64 ow, s64 oh) {
    std::vector<u8> out((size_t)(4 * ow * oh));
    for (s64 r = 0; r < oh; r++)
        for (s64 c = 0; c < ow; c++)
            for (int b = 0; b < 4; b++) {
                u64 sum = 0;
                for (s64 y = 0; y < h; y++) {
                    s64 wy = third_weight(r, y, h);
                    if (!wy) continue;
                    for (s64 x = 0; x < w; x++) sum += (u64)(wy * third_weight(c, x, w)) * src[(size_t)(4 * (y * w + x) + b)];
                }
                out[(size_t)(4 * (r * ow + c) + b)] = (u8)(sum / 9);
            }
    return out;
}

std::vector<u8> box_reference(const std::vector<u8>& src, s64 w, s64 h, s64 ow, s64 oh, s64 n) {
    std::vector<u8> out((size_t)(4 * ow * oh));
    for (s64 r = 0; r < oh; r++)
        for (s64 c = 0; c < ow; c++)
            for (int b = 0; b < 4; b++) {
                u64 sum = 0, count = 0;
                for (s64 y = r * n; y < r * n + n && y < h; y++)
                    for (s64 x = c * n; x < c * n + n && x < w; x++) sum += src[(size_t)(4 * (y * w + x) + b)], count++;
                out[(size_t)(4 * (r * ow + c) + b)] = count ? (u8)(sum / count) : 0;
            }
    return out;
}

TEST(ScaleFilters, NearestAndCapacity) {
    struct {
        f64 x;
        s64 expected;
    } nearest[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {0.49999999999999994, 0}, {300 * (2.0 / 3.0), 200}, {10 * 0.25, 3}, {7.0, 7}};
    for (auto& row : nearest) EXPECT_EQ(scale_nearest(row.x), row.expected) << row.x;
    struct {
        u64 bytes, capacity;
    } capacity[] = {{0, 1}, {1, 1}, {3, 4}, {4 * 200 * 200, 262144}, {1 << 20, 1 << 20}, {(1 << 20) + 1, 1 << 21}};
    for (auto& row : capacity) EXPECT_EQ(scale_capacity(row.bytes), row.capacity) << row.bytes;
}

TEST(ScaleFilters, TwoThirdsUsesExactAreaWeights) {
    struct {
        s64 w, h, ow, oh;  // ow, oh: nearest(2/3 of w, h) as the loader asks, or more
    } rows[] = {
        {300, 300, 200, 200},  // whole 3 x 3 blocks
        {10, 10, 7, 7},        // the last column and row reach past the picture
        {4, 5, 3, 3},
        {2, 2, 1, 1},
        {31, 17, 21, 11},  // column pairs, then an odd last column reaching past the picture
        {32, 9, 21, 6},
        {9, 9, 8, 8},      // wider than two thirds: the edge repeats
        {1, 4, 1, 3},
    };
    for (auto& row : rows) {
        std::vector<u8> src = noise(row.w, row.h, (u32)(row.w * 31 + row.h));
        std::vector<u8> out((size_t)(4 * row.ow * row.oh), 0xEE);
        scale_two_thirds_filter(src.data(), row.w, row.h, out.data(), row.ow, row.oh);
        EXPECT_EQ(out, two_thirds_reference(src, row.w, row.h, row.ow, row.oh)) << row.w << "x" << row.h;
    }
}

TEST(ScaleFilters, TwoThirdsWeightsOfOneBlock) {
    // One 3 x 3 block with a single lit source pixel at each place: the four outputs show the
    // weights 4, 2, 2, 1 (out of 9) that place has.
    const u8 expected[3][3][4] = {
        {{4, 0, 0, 0}, {2, 2, 0, 0}, {0, 4, 0, 0}},
        {{2, 0, 2, 0}, {1, 1, 1, 1}, {0, 2, 0, 2}},
        {{0, 0, 4, 0}, {0, 0, 2, 2}, {0, 0, 0, 4}},
    };
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            std::vector<u8> src(4 * 9, 0);
            src[(size_t)(4 * (y * 3 + x))] = 90;
            u8 out[4 * 4];
            scale_two_thirds_filter(src.data(), 3, 3, out, 2, 2);
            for (int k = 0; k < 4; k++) EXPECT_EQ(out[4 * k], expected[y][x][k] * 10) << x << "," << y << " -> " << k;
        }
}

TEST(ScaleFilters, BoxAveragesBlocksShortAtTheEdges) {
    struct {
        s64 w, h, n, ow, oh;
    } rows[] = {
        {300, 300, 4, 75, 75},
        {10, 10, 4, 3, 3},  // last column 2 wide, last row 2 high, corner 2 x 2
        {7, 3, 2, 4, 2},
        {5, 5, 1, 5, 5},
        // Whole blocks two output pixels at a time with one left over, and with the edge rows.
        {37, 23, 2, 19, 12},
        // Counts that are not powers of two (divided by a multiply), the largest whole-block
        // size, one beyond it, and an output larger than the source covers.
        {41, 29, 3, 14, 10},
        {53, 31, 5, 11, 7},
        {30, 30, 7, 5, 5},
        {64, 48, 8, 8, 6},
        {70, 40, 16, 5, 3},
        {77, 40, 17, 5, 3},
        {20, 20, 6, 5, 5},
    };
    for (auto& row : rows) {
        std::vector<u8> src = noise(row.w, row.h, (u32)row.n);
        std::vector<u8> out((size_t)(4 * row.ow * row.oh), 0xEE);
        scale_box_filter(src.data(), row.w, row.h, out.data(), row.ow, row.oh, row.n);
        EXPECT_EQ(out, box_reference(src, row.w, row.h, row.ow, row.oh, row.n)) << row.w << "x" << row.h << "/" << row.n;
    }

    // The short blocks of 10 x 10 at 4 spelled out: a source whose byte 0 is 10 * x + y.
    std::vector<u8> src(4 * 100, 0);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) src[(size_t)(4 * (y * 10 + x))] = (u8)(10 * x + y);
    u8 out[4 * 9];
    scale_box_filter(src.data(), 10, 10, out, 3, 3, 4);
    EXPECT_EQ(out[4 * 2], (u8)(10 * 8.5 + 1.5));      // columns 8, 9 of rows 0 to 3
    EXPECT_EQ(out[4 * 6], (u8)(10 * 1.5 + 8.5));      // rows 8, 9 of columns 0 to 3
    EXPECT_EQ(out[4 * 8], (u8)(10 * 8.5 + 8.5));      // the 2 x 2 corner
}

TEST(ScaleFilters, BoxKeepsFullBytesAtEveryBlockSize) {
    // The largest sums: a block of 255s averages to 255, not 254, whatever the count.
    for (s64 n = 2; n <= 20; n++) {
        std::vector<u8> src((size_t)(4 * 3 * n * 2 * n), 255);
        std::vector<u8> out(4 * 3 * 2, 0);
        scale_box_filter(src.data(), 3 * n, 2 * n, out.data(), 3, 2, n);
        EXPECT_EQ(out, std::vector<u8>(4 * 3 * 2, 255)) << "n " << n;
    }
}

TEST(ScaleFilters, BoxBlocksOutsideTheSourceAreZero) {
    std::vector<u8> src(4 * 16, 200);
    std::vector<u8> out(4 * 9, 0xEE);
    scale_box_filter(src.data(), 4, 4, out.data(), 3, 3, 2);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            u8 expected = (r < 2 && c < 2) ? 200 : 0;
            for (int b = 0; b < 4; b++) EXPECT_EQ(out[(size_t)(4 * (r * 3 + c) + b)], expected) << c << "," << r;
        }
}

// The area filter's definition computed plainly: footprint edges on the 1/256 grid, each source
// pixel weighted by the part of it inside, every product and sum exact in doubles.
std::vector<u8> area_reference(const std::vector<u8>& src, s64 w, s64 h, s64 ow, s64 oh, f64 ratio) {
    auto footprint = [ratio](s64 k, s64 len, f64* lo, f64* hi) {
        f64 limit = (f64)len;
        *lo = fmin((f64)scale_nearest((f64)k * (256.0 / ratio)) / 256.0, limit);
        *hi = fmin((f64)scale_nearest((f64)(k + 1) * (256.0 / ratio)) / 256.0, limit);
        if (*lo >= *hi) {
            *lo = fmin(floor(*lo), limit - 1);
            *hi = *lo + 1;
        }
    };
    auto covered = [](s64 pixel, f64 lo, f64 hi) { return fmax(0.0, fmin((f64)pixel + 1, hi) - fmax((f64)pixel, lo)); };
    std::vector<u8> out((size_t)(4 * ow * oh));
    for (s64 r = 0; r < oh; r++)
        for (s64 c = 0; c < ow; c++) {
            f64 x0, x1, y0, y1;
            footprint(c, w, &x0, &x1);
            footprint(r, h, &y0, &y1);
            for (int b = 0; b < 4; b++) {
                f64 sum = 0;
                for (s64 y = (s64)y0; y < y1; y++)
                    for (s64 x = (s64)x0; x < x1; x++)
                        sum += covered(y, y0, y1) * covered(x, x0, x1) * src[(size_t)(4 * (y * w + x) + b)];
                out[(size_t)(4 * (r * ow + c) + b)] = (u8)floor(sum / ((x1 - x0) * (y1 - y0)));
            }
        }
    return out;
}

TEST(ScaleFilters, AreaAveragesFootprintsAtAnyRatio) {
    struct {
        s64 w, h;
        f64 ratio;
        s64 ow, oh;  // 0: the loader's size, nearest(w x ratio), at least 1
    } rows[] = {
        {31, 23, 1280.0 / 6000.0},  // the fit of 6000 x 4000 in 1280 x 853
        {1, 9, 0.37},
        {9, 1, 0.37},
        {1, 1, 0.5},
        {17, 13, 0.999},  // footprints just over a pixel
        {16, 16, 0.99999},
        {37, 29, 0.7},
        {50, 33, 0.45},
        {13, 11, 0.6},
        {7, 5, 0.9},
        {9, 7, 1.0 / 8192},  // one footprint, clipped to the whole picture
        {2500, 3, 0.3},      // strips of column sums, and their shared columns
        {2100, 2, 0.999},
        {181, 181, 1.0 / 181},  // the largest footprint of the 32-bit sums, rows in groups of 32
        {200, 190, 1.0 / 200},  // too large for them: the column sums weighted in 64 bits
        {2, 33000, 1.0 / 33000},  // more rows than the column sums hold: 64-bit sums throughout
        {450, 401, 0.004},
        {10, 10, 0.25, 4, 4},  // larger than the source covers: the edge repeats
        {10, 6, 0.3, 5, 3},
    };
    // The second pass in SSE2 doubles, and in SSE4.1 integers where the processor has them.
    const bool sse41 = scale_area_sse41.load();
    for (bool use_sse41 : {false, sse41}) {
        scale_area_sse41 = use_sse41;
        for (auto& row : rows) {
            s64 ow = row.ow ? row.ow : std::max<s64>(1, scale_nearest((f64)row.w * row.ratio));
            s64 oh = row.oh ? row.oh : std::max<s64>(1, scale_nearest((f64)row.h * row.ratio));
            std::vector<u8> src = noise(row.w, row.h, (u32)(row.w * 7 + row.h));
            std::vector<u8> out((size_t)(4 * ow * oh), 0xEE);
            ASSERT_TRUE(scale_area_filter(src.data(), row.w, row.h, out.data(), ow, oh, row.ratio));
            EXPECT_EQ(out, area_reference(src, row.w, row.h, ow, oh, row.ratio))
                << row.w << "x" << row.h << " at " << row.ratio << (use_sse41 ? ", SSE4.1" : "");
        }
        // A mean just below a whole byte: the first footprint of 2 x 2 at 256/259 covers 259/256
        // of a pixel each way, and its mean is 251.99998 (a quotient from floats would say 252).
        std::vector<u8> corner(16);
        const u8 values[4] = {254, 167, 167, 195};
        for (int i = 0; i < 16; i++) corner[(size_t)i] = values[i / 4];
        std::vector<u8> corner_out(16, 0xEE);
        scale_area_filter(corner.data(), 2, 2, corner_out.data(), 2, 2, 256.0 / 259);
        EXPECT_EQ(corner_out[0], 251) << (use_sse41 ? "SSE4.1" : "");
        EXPECT_EQ(corner_out, area_reference(corner, 2, 2, 2, 2, 256.0 / 259)) << (use_sse41 ? "SSE4.1" : "");
        // Full bytes stay full and empty ones empty, whatever the weights; at 256/304 every
        // footprint is 304/256 wide, where 255 x area x (1 / 304) x (1 / 304) falls just short of 255.
        for (f64 ratio : {0.2133, 0.7, 256.0 / 304, 1.0 / 300}) {
            for (u8 value : {0, 255}) {
                s64 ow = std::max<s64>(1, scale_nearest(400 * ratio)), oh = std::max<s64>(1, scale_nearest(30 * ratio));
                std::vector<u8> src(4 * 400 * 30, value), out((size_t)(4 * ow * oh), 0xEE);
                scale_area_filter(src.data(), 400, 30, out.data(), ow, oh, ratio);
                EXPECT_EQ(out, std::vector<u8>(out.size(), value)) << ratio << (use_sse41 ? ", SSE4.1" : "");
            }
        }
    }
    scale_area_sse41 = sse41;
}

TEST(ScaleFilters, AreaGivesTheBoxAndTwoThirdsBytesAtTheirRatios) {
    struct {
        s64 w, h, n;  // n 0: two thirds
    } rows[] = {{37, 23, 2}, {41, 29, 3}, {10, 10, 4}, {53, 31, 5}, {77, 40, 17}, {300, 300, 0}, {31, 17, 0}, {10, 10, 0}, {4, 5, 0}};
    for (auto& row : rows) {
        f64 ratio = row.n ? 1.0 / (f64)row.n : 2.0 / 3.0;
        s64 ow = scale_nearest((f64)row.w * ratio), oh = scale_nearest((f64)row.h * ratio);
        std::vector<u8> src = noise(row.w, row.h, (u32)(row.n + 5));
        std::vector<u8> area((size_t)(4 * ow * oh), 0xEE), kept((size_t)(4 * ow * oh), 0xDD);
        scale_area_filter(src.data(), row.w, row.h, area.data(), ow, oh, ratio);
        if (row.n) scale_box_filter(src.data(), row.w, row.h, kept.data(), ow, oh, row.n);
        else scale_two_thirds_filter(src.data(), row.w, row.h, kept.data(), ow, oh);
        EXPECT_EQ(area, kept) << row.w << "x" << row.h << "/" << row.n;
    }
}

TEST(ScaleFilters, AreaAveragesAlphaAsStored) {
    // Opaque (200, 100, 50) beside transparent pixels that store white, at 0.64: the first output
    // pixel covers the opaque pixel and 0.5625 of the next, and takes the colour stored there at
    // that share, straight: (200 + 0.5625 x 255) / 1.5625 = 219.8 and so on, alpha 255 / 1.5625.
    // The second covers only transparent pixels and keeps what they store.
    const u8 src[4 * 4] = {200, 100, 50, 255, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    u8 out[4 * 2];
    ASSERT_TRUE(scale_area_filter(src, 4, 1, out, 2, 1, 0.64));
    const u8 expected[4 * 2] = {219, 155, 123, 163, 255, 255, 255, 0};
    EXPECT_EQ(std::vector<u8>(out, out + 8), std::vector<u8>(expected, expected + 8));
}

TEST(ScaleFilters, ScaledFillReducesByZoomOverTheSourceScale) {
    // A source that is itself the picture at 1/2: zoom 0.2133 is the area filter at 0.4266 of it,
    // zoom 1/4 the box filter of 2 x 2 blocks.
    const s64 w = 60, h = 40;
    std::vector<u8> src = noise(w, h, 3);
    Bitmap source = {w, h, src.data(), 4 * w * h};
    for (f64 zoom : {0.2133, 0.25, 1.0 / 3}) {
        s64 sw, sh;
        scaled_size_for(2 * w, 2 * h, zoom, &sw, &sh);
        std::vector<u8> got((size_t)(4 * sw * sh), 0xEE), expected((size_t)(4 * sw * sh), 0xDD);
        scaled_fill(source, 0.5, zoom, Bitmap{sw, sh, got.data(), 4 * sw * sh});
        scale_area_filter(src.data(), w, h, expected.data(), sw, sh, zoom / 0.5);
        EXPECT_EQ(got, expected) << zoom;
    }
}

TEST(ScaledFill, BoxesOfTheNearestFactorWithoutScratch) {
    // The area filter's scratch refused (the first or the second block): it leaves the output
    // alone, and scaled_fill fills it with boxes of the nearest whole factor instead.
    const s64 w = 60, h = 40, sw = 26, sh = 17;  // 0.4266 of it
    std::vector<u8> src = noise(w, h, 9);
    std::vector<u8> expected((size_t)(4 * sw * sh), 0xDD);
    scale_box_filter(src.data(), w, h, expected.data(), sw, sh, 2);
    Allocator* allocator = thread_allocator();
    const Allocator saved = *allocator;
    static int grants;
    allocator->alloc_zeroed = [](void* user, u64 size) -> void* {
        return grants-- > 0 ? heap_allocator.alloc_zeroed(user, size) : nullptr;
    };
    for (int granted : {0, 1}) {
        grants = granted;
        std::vector<u8> untouched((size_t)(4 * sw * sh), 0xEE);
        EXPECT_FALSE(scale_area_filter(src.data(), w, h, untouched.data(), sw, sh, 0.4266));
        EXPECT_EQ(untouched, std::vector<u8>(untouched.size(), 0xEE));
        grants = granted;
        std::vector<u8> got((size_t)(4 * sw * sh), 0xEE);
        scaled_fill(Bitmap{w, h, src.data(), 4 * w * h}, 0.5, 0.2133, Bitmap{sw, sh, got.data(), 4 * sw * sh});
        EXPECT_EQ(got, expected) << granted;
    }
    *allocator = saved;
}

}  // namespace
