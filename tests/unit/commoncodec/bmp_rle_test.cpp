// Run-length coded BMPs (RLE8, RLE4) through the built plug-in, made by hand case by case: runs,
// stretches of single indices with their word padding, the escapes (end of line, end of bitmap,
// delta), odd widths, the headers that carry the compression, palette sizes, runs past their row
// or the picture, files cut short, headers it refuses and sizes it refuses to hold.
#include "codec_test.h"

namespace {

// Entry i of every palette here: distinct, none black.
Bytes palette_of(int entries) {
    Bytes palette;
    for (int i = 0; i < entries; i++) palette.insert(palette.end(), {(uint8_t)(15 + i * 16), (uint8_t)(250 - i * 13), (uint8_t)(i * 5 + 3)});
    return palette;
}

// The picture rows describe, top row first: a hex digit is that palette entry (of palette_of),
// '#' opaque black (an index beyond the palette), '.' transparent black (no run reached it).
Image picture_of(const std::vector<std::string>& rows) {
    Bytes palette = palette_of(16);
    Image image{(uint32_t)rows[0].size(), (uint32_t)rows.size(), {}};
    for (const std::string& row : rows)
        for (char c : row) {
            if (c == '.' || c == '#') {
                image.rgba.insert(image.rgba.end(), {0, 0, 0, (uint8_t)(c == '#' ? 255 : 0)});
                continue;
            }
            int i = c <= '9' ? c - '0' : c - 'a' + 10;
            image.rgba.insert(image.rgba.end(), {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255});
        }
    return image;
}

struct RleCase {
    const char* name;
    BmpRle bmp;
    std::vector<std::string> want;  // empty: the file is refused with code
    int32_t code = 0;
    size_t cut = 0;  // bytes cut off the end of the file
};

BmpRle rle8(uint32_t width, int32_t height, Bytes runs, int entries = 16) {
    return BmpRle{width, height, 8, palette_of(entries), std::move(runs)};
}
BmpRle rle4(uint32_t width, int32_t height, Bytes runs, int entries = 16) {
    return BmpRle{width, height, 4, palette_of(entries), std::move(runs)};
}
BmpRle with_header(BmpRle bmp, uint32_t header_size, uint32_t colours_used = 0) {
    bmp.header_size = header_size;
    bmp.colours_used = colours_used;
    return bmp;
}

// Three rows of runs ended by end of line, then end of bitmap.
const Bytes THREE_ROWS = {5, 0, 0, 0, 2, 1, 3, 2, 0, 0, 5, 3, 0, 0, 0, 1};
const std::vector<std::string> THREE_ROWS_PICTURE = {"33333", "11222", "00000"};

std::vector<RleCase> rle_cases() {
    return {
        {"rle8 runs and ends of line", rle8(5, 3, THREE_ROWS), THREE_ROWS_PICTURE},
        {"rle8 stretches, an odd one padded to a word", rle8(5, 2, {0, 3, 1, 2, 3, 0, 2, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1, 3, 0, 1}),
         {"01233", "12300"}},
        {"rle8 delta skips pixels, left transparent", rle8(4, 3, {1, 0, 0, 2, 2, 1, 1, 1, 0, 1}), {"....", "...1", "0..."}},
        {"rle8 end of bitmap leaves the rest transparent", rle8(3, 2, {3, 2, 0, 1}), {"...", "222"}},
        {"rle8 a run past its row is cut off, not wrapped", rle8(3, 2, {5, 1, 0, 0, 2, 2, 0, 1}), {"22.", "111"}},
        {"rle8 a stretch past its row is cut off", rle8(3, 1, {0, 4, 4, 5, 6, 7, 0, 1}), {"456"}},
        {"rle8 runs past the top row are dropped", rle8(2, 1, {2, 6, 0, 0, 2, 7, 0, 1}), {"66"}},
        {"rle8 a delta past the picture ends it", rle8(2, 2, {1, 3, 0, 2, 5, 5, 2, 1}), {"..", "3."}},
        {"rle8 no end of bitmap after the last row", rle8(2, 2, {2, 1, 0, 0, 2, 2, 0, 0}), {"22", "11"}},
        {"rle8 indices beyond a palette of 4", rle8(4, 1, {1, 7, 2, 1, 1, 3, 0, 1}, 4), {"#113"}},
        {"rle8 only the colours used are the palette", with_header(rle8(4, 1, {1, 0, 1, 1, 1, 2, 1, 3, 0, 1}, 4), 40, 2),
         {"01##"}},
        {"rle8 colours used 0: every entry before the runs", with_header(rle8(2, 1, {1, 5, 1, 9, 0, 1}, 10), 40, 0), {"59"}},
        {"rle8 V3 header", with_header(rle8(5, 3, THREE_ROWS), 56), THREE_ROWS_PICTURE},
        {"rle8 V4 header", with_header(rle8(5, 3, THREE_ROWS), 108), THREE_ROWS_PICTURE},
        {"rle8 V5 header", with_header(rle8(5, 3, THREE_ROWS), 124), THREE_ROWS_PICTURE},
        {"rle4 runs take turns between their two indices", rle4(5, 1, {5, 0x12, 0, 1}), {"12121"}},
        {"rle4 stretches, padded to a word", rle4(7, 2, {0, 5, 0x12, 0x34, 0x50, 0, 2, 0x66, 0, 0, 0, 3, 0xab, 0xc0, 1, 0xdd, 0, 1}),
         {"abcd...", "1234566"}},
        {"rle4 delta and ends of line, odd width", rle4(3, 2, {3, 0x12, 0, 0, 0, 2, 1, 0, 1, 0x3f, 0, 1}), {".3.", "121"}},
        {"rle4 colours used beyond 16 are 16", with_header(rle4(2, 1, {2, 0xf0, 0, 1}), 40, 300), {"f0"}},
        {"rle4 indices beyond a palette of 3", rle4(4, 1, {4, 0x29, 0, 1}, 3), {"2#2#"}},
        // Cut short: the rows the file holds are shown, the rest is transparent.
        {"rle8 cut after its first row", rle8(5, 3, THREE_ROWS), {".....", ".....", "00000"}, 0, 12},
        {"rle8 cut inside a run's pair", rle8(5, 3, THREE_ROWS), {".....", "11...", "00000"}, 0, 9},
        {"rle8 cut inside a stretch", rle8(5, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}), {"123.."}, 0, 5},
        {"rle4 cut inside a stretch", rle4(6, 1, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}), {"1234.."}, 0, 4},
        {"rle8 cut before any pixel", rle8(3, 2, {0, 2, 1, 1, 1, 2, 0, 1}), {}, 10, 4},
        {"rle8 no runs at all", rle8(3, 2, {}), {}, 10},
        // Headers that are not read.
        {"rle8 stored top-down", rle8(5, -3, THREE_ROWS), {}, 10},
        {"rle8 with 4 bits per pixel", [] { BmpRle b = rle4(5, 3, THREE_ROWS); b.compression = 1; return b; }(), {}, 10},
        {"rle4 with 8 bits per pixel", [] { BmpRle b = rle8(5, 3, THREE_ROWS); b.compression = 2; return b; }(), {}, 10},
        {"rle8 with no palette before the runs", rle8(5, 3, THREE_ROWS, 0), {}, 10},
        {"rle8 of width 0", rle8(0, 3, THREE_ROWS), {}, 10},
        // A few bytes may not declare a picture no run of theirs could fill, nor one beyond the bound.
        {"rle8 2048 square in 16 bytes", rle8(2048, 2048, THREE_ROWS), {}, 13},
        {"rle8 beyond the pixel bound", rle8(20000, 20000, Bytes(4u << 20, 0)), {}, 13},
    };
}

TEST(BmpRle, CasesDecodeToTheirPixels) {
    for (const RleCase& c : rle_cases()) {
        SCOPED_TRACE(c.name);
        Bytes file = bmp_rle_file(c.bmp);
        ASSERT_LT(c.cut, file.size());
        file.resize(file.size() - c.cut);
        DecodeResult r = decode("bmp", file);
        EXPECT_EQ(r.problem, "");
        if (c.want.empty()) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(host_counters.blocks_taken, host_counters.blocks_freed);
            continue;
        }
        ASSERT_EQ(r.code, 0);
        Image want = picture_of(c.want);
        EXPECT_EQ(r.width, want.width);
        EXPECT_EQ(r.height, want.height);
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pixels_near(r.frames[0], want));
        EXPECT_EQ(r.damaged, c.cut > 0) << "a file cut short is marked, a whole one not";
    }
}

}  // namespace
