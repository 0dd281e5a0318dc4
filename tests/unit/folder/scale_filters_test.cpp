// The reduction filters on plain buffers, against references computed from pixel areas.
#include <gtest/gtest.h>
#include <vector>
#include "catalogue/scale_filters.h"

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

}  // namespace
