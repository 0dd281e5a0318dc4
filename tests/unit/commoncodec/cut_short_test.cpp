// Files cut short of the pixels their headers declare, through the built plug-in, for every
// format whose reader in the library takes the bytes past the end as zeros (BMP of every
// uncompressed layout, TGA raw, coded and colour-mapped, PSD raw and coded, PNM of 8 and 16
// bits, GIF): each whole, cut by one byte, cut two rows and a byte into its pixels, cut where
// its pixels start and cut inside its header. A cut file that holds a pixel decodes marked
// damaged with the rows it holds as the whole file has them; one that holds none fails as
// damaged (10).
#include <optional>

#include "codec_test.h"

namespace {

struct CutFixture {
    std::string name;
    const char* ext;
    Bytes file;
    Image want;                // the whole file's picture
    bool bottom_up;            // rows stored bottom row first
    size_t pixels_start;       // where the samples of the channel read last start
    std::vector<size_t> ends;  // where each stored row of that channel ends
    size_t header_cut;         // a cut inside the header
    // What a row the file does not reach at all decodes to, where that is one pixel.
    std::optional<std::vector<int>> past_pixel;
};

std::vector<size_t> rows_of(size_t start, size_t row_bytes, uint32_t rows, size_t last_row_bytes = 0) {
    std::vector<size_t> ends;
    for (uint32_t k = 0; k < rows; k++) ends.push_back(start + k * row_bytes + (last_row_bytes ? last_row_bytes : row_bytes));
    return ends;
}

uint32_t le32_at(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

// Rows of eight colours with every component 0 or 255, which every layout stores exactly.
Image few_colours(uint32_t width, uint32_t height, uint32_t colours) {
    Image image{width, height, {}};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t c = (x * 3 + y) % colours;
            image.rgba.insert(image.rgba.end(), {(uint8_t)(c & 1 ? 255 : 0), (uint8_t)(c & 2 ? 255 : 0), (uint8_t)(c & 4 ? 255 : 0), 255});
        }
    return image;
}

Image opaque(const Image& image) {
    Image out = image;
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    return out;
}

Image grey_of(const Image& image) {
    Image out = opaque(image);
    for (size_t i = 0; i < out.rgba.size(); i += 4) out.rgba[i + 1] = out.rgba[i + 2] = out.rgba[i];
    return out;
}

CutFixture bmp_fixture(const std::string& name, const Image& image, BmpLayout layout) {
    Bytes file = bmp_file(image, layout);
    size_t offset = le32_at(file, 10), row = (image.width * (size_t)layout.bits + 31) / 32 * 4;
    size_t data = (image.width * (size_t)layout.bits + 7) / 8;  // a row without its padding
    std::optional<std::vector<int>> black;
    if (layout.bits >= 16) black = std::vector<int>{0, 0, 0, layout.bits == 32 ? 0 : 255};
    size_t header_cut = layout.header_size == 12 ? 20 : 30;
    return {name, "bmp", file, image, !layout.top_down, offset, rows_of(offset, row, image.height, data), header_cut, black};
}

// Raw TGA as stb_image_write makes it: the 18-byte header, rows bottom first.
CutFixture tga_raw_fixture(const std::string& name, const Image& image, int comp, const Image& want) {
    std::vector<int> zero = {0, 0, 0, comp == 4 ? 0 : 255};
    return {name, "tga", tga_raw_file(image, comp), want, true, 18, rows_of(18, image.width * (size_t)comp, image.height), 10, zero};
}

// PSD of empty sections: the composite's data starts at byte 40.
CutFixture psd_raw_fixture(const std::string& name, const Image& image, int channels, int depth, const Image& want) {
    size_t sample = depth / 8, plane = image.width * image.height * sample, last = 40 + (channels - 1) * plane;
    return {name, "psd", psd_file(image, channels, depth), want, false, last, rows_of(last, image.width * sample, image.height), 20, {}};
}

// The byte counts of every row of every channel follow the header: the rows of the last
// channel end where the counts say.
CutFixture psd_rle_fixture(const std::string& name, const Image& image, int channels) {
    Bytes file = psd_rle_file(image, channels);
    auto count = [&](size_t i) { return (size_t)(file[40 + 2 * i] << 8 | file[41 + 2 * i]); };
    size_t at = 40 + 2 * (size_t)channels * image.height;
    for (size_t i = 0; i < (size_t)(channels - 1) * image.height; i++) at += count(i);
    size_t start = at;
    std::vector<size_t> ends;
    for (size_t k = 0; k < image.height; k++) ends.push_back(at += count((channels - 1) * image.height + k));
    return {name, "psd", file, channels == 4 ? image : opaque(image), false, start, ends, 20, {}};
}

CutFixture pnm_fixture(const std::string& name, const char* ext, const Bytes& file, const Image& want, size_t pixel_bytes) {
    size_t start = file.size() - want.width * want.height * pixel_bytes;
    return {name, ext, file, want, false, start, rows_of(start, want.width * pixel_bytes, want.height), 4,
            std::vector<int>{0, 0, 0, 255}};
}

Bytes pnm16_of(const Image& image, bool grey) {
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < (size_t)image.width * image.height; i++)
        for (int c = 0; c < (grey ? 1 : 3); c++) samples.push_back((uint16_t)(image.rgba[i * 4 + c] * 257));
    return pnm16_file(image.width, image.height, grey, 65535, samples);
}

// One image of 9-bit codes, one index each, behind a clear code: pixel i is whole once 9 x (i + 2)
// bits of the one sub-block are in the file.
CutFixture gif_fixture(const Image& image) {
    Bytes file = gif_file(image);
    size_t block = 6 + 7 + 768 + 10 + 1;  // the length byte of the sub-block
    std::vector<size_t> ends;
    for (uint32_t k = 0; k < image.height; k++) ends.push_back(block + 1 + (9 * (image.width * (k + 1) + 1) + 7) / 8);
    return {"gif", "bmp", file, image, false, block + 3, ends, 10, {}};
}

std::vector<CutFixture> cut_fixtures() {
    const uint32_t w = 8, h = 6;
    Image alpha = pattern_image(w, h, true), solid_rows{w, h, {}};
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) solid_rows.rgba.insert(solid_rows.rgba.end(), {(uint8_t)(y * 40 + 5), 90, (uint8_t)(200 - y), 255});
    Image two = few_colours(w, h, 2), eight = few_colours(w, h, 8), colour = opaque(alpha);
    // The library takes a white matte out of a PSD's colours wherever alpha is neither 0 nor 255.
    Image matte_free = alpha;
    for (size_t i = 3; i < matte_free.rgba.size(); i += 4) matte_free.rgba[i] = i % 12 == 3 ? 0 : 255;
    const size_t map_start = 18 + 3 * 8;  // the colour map of eight colours
    return {
        bmp_fixture("bmp 1-bit", two, {1}),
        bmp_fixture("bmp 4-bit", eight, {4}),
        bmp_fixture("bmp 8-bit", eight, {8}),
        bmp_fixture("bmp 16-bit bitfields", eight, {16}),
        bmp_fixture("bmp 24-bit", colour, {24}),
        bmp_fixture("bmp 24-bit top-down", colour, {24, 40, true}),
        bmp_fixture("bmp 24-bit OS/2 header", colour, {24, 12}),
        bmp_fixture("bmp 32-bit with alpha", alpha, {32}),
        tga_raw_fixture("tga raw RGB", alpha, 3, colour),
        tga_raw_fixture("tga raw RGBA", alpha, 4, alpha),
        tga_raw_fixture("tga raw grey", alpha, 1, grey_of(alpha)),
        // stb_image_write codes each row of these as one literal packet and one run.
        {"tga coded RGBA, literal packets", "tga", stbw_tga(alpha, 4), alpha, true, 18, rows_of(18, 1 + w * 4, h), 10,
         std::vector<int>{0, 0, 0, 0}},
        {"tga coded RGB, runs", "tga", stbw_tga(solid_rows, 3), solid_rows, true, 18, rows_of(18, 4, h), 10,
         std::vector<int>{0, 0, 0, 255}},
        {"tga colour-mapped", "tga", tga_mapped_file(eight, false), eight, true, map_start, rows_of(map_start, w, h), 10, {}},
        {"tga colour-mapped, coded", "tga", tga_mapped_file(eight, true), eight, true, map_start, rows_of(map_start, 1 + w, h), 10, {}},
        psd_raw_fixture("psd RGB", alpha, 3, 8, colour),
        psd_raw_fixture("psd RGBA 16-bit", matte_free, 4, 16, matte_free),
        psd_rle_fixture("psd coded RGB", alpha, 3),
        psd_rle_fixture("psd coded RGBA", matte_free, 4),
        pnm_fixture("ppm", "ppm", pnm_file(alpha, false), colour, 3),
        pnm_fixture("pgm", "pgm", pnm_file(alpha, true), grey_of(alpha), 1),
        pnm_fixture("ppm 16-bit", "ppm", pnm16_of(alpha, false), colour, 6),
        pnm_fixture("pgm 16-bit", "pgm", pnm16_of(alpha, true), grey_of(alpha), 2),
        gif_fixture(eight),
    };
}

testing::AssertionResult row_is(const Bytes& picture, const Image& want, uint32_t y) {
    size_t bytes = want.width * 4;
    if (memcmp(&picture[y * bytes], &want.rgba[y * bytes], bytes) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "row " << y << " differs";
}

// One cut of a fixture (an ASSERT ends only this one).
void check_cut(const CutFixture& f, size_t at) {
    DecodeResult r = decode(f.ext, Bytes(f.file.begin(), f.file.begin() + (ptrdiff_t)at));
    EXPECT_EQ(r.problem, "");
    if (at <= f.pixels_start) {
        EXPECT_EQ(r.code, 10);
        return;
    }
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    ASSERT_EQ(r.width, f.want.width);
    ASSERT_EQ(r.height, f.want.height);
    EXPECT_EQ(r.damaged, at < f.ends.back());
    for (uint32_t k = 0; k < f.want.height; k++) {
        uint32_t y = f.bottom_up ? f.want.height - 1 - k : k;
        size_t start = k ? f.ends[k - 1] : f.pixels_start;
        if (f.ends[k] <= at) {
            EXPECT_TRUE(row_is(r.frames[0], f.want, y)) << "a row the file holds";
        }
        if (start >= at && f.past_pixel) {
            for (uint32_t x = 0; x < f.want.width; x++) EXPECT_TRUE(pixel_is(r.frames[0], f.want.width, x, y, *f.past_pixel));
        }
    }
}

TEST(CutShort, HoldsAPixelDecodesDamagedHoldsNoneFails) {
    for (const CutFixture& f : cut_fixtures()) {
        size_t n = f.file.size();
        ASSERT_EQ(f.ends.size(), f.want.height) << f.name;
        ASSERT_LE(f.ends.back(), n) << f.name;
        const struct {
            const char* name;
            size_t at;
        } cuts[] = {{"whole", n}, {"short by one byte", n - 1}, {"cut two rows and a byte in", f.ends[1] + 1},
                    {"cut where its pixels start", f.pixels_start}, {"cut inside its header", f.header_cut}};
        for (const auto& cut : cuts) {
            SCOPED_TRACE(f.name + ", " + cut.name + " (" + std::to_string(cut.at) + " of " + std::to_string(n) + " bytes)");
            check_cut(f, cut.at);
        }
    }
}

// A 64 x 48 RGBA picture of 16 bits, 25 KB: its first 48 bytes hold the header and nothing of
// the picture, which the library read as a wholly transparent one.
TEST(CutShort, PsdOfWhichNoPixelSurvivedFails) {
    Image image = pattern_image(64, 48, true);
    Bytes file = psd_file(image, 4, 16);
    ASSERT_GT(file.size(), 24000u);
    ASSERT_EQ(decode("psd", file).code, 0);
    DecodeResult r = decode("psd", Bytes(file.begin(), file.begin() + 48));
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.problem, "");
}

}  // namespace
