// Run-length coded BMPs decoded through the built plug-in and compared pixel for pixel with
// ImageMagick's own decode of the same file: files ImageMagick wrote (RLE8, with the plain and the
// V5 info header; it codes runs and ends of line only), and hand-made RLE8 and RLE4 files with
// stretches of single indices and odd widths (it writes no RLE4). Every pixel of these is reached
// by a run: ImageMagick gives skipped ones the first palette entry. Linux only: the Windows
// build's tests run under Wine, where no converter runs.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec_test.h"

namespace {

struct MagickFolder {
    std::string path = (std::filesystem::temp_directory_path() / ("brisalux-rle-" + std::to_string(getpid()))).string();
    MagickFolder() { std::filesystem::create_directories(path); }
    ~MagickFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    bool run(const std::string& command) const {
        return system(("cd '" + path + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

uint32_t le32_at(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// An odd-sized picture with bands of one colour (long runs), short runs and busy stretches of
// pixels that differ from their neighbours (stretches of single indices), in few colours.
Bytes source_ppm(uint32_t width, uint32_t height) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t tone = y < height / 3 ? y / 4 : x < width / 2 ? (x / 3 + y) % 7 : (x * 7 + y * 3) % 11;
            out.insert(out.end(), {(uint8_t)(tone * 23), (uint8_t)(200 - tone * 17), (uint8_t)(y < height / 3 ? 40 : x * 2)});
        }
    return out;
}

// The plug-in's decode of bmp equals ImageMagick's.
void expect_magick_pixels(const MagickFolder& folder, const Bytes& bmp, uint32_t width, uint32_t height) {
    std::ofstream(folder.path + "/check.bmp", std::ios::binary).write((const char*)bmp.data(), (std::streamsize)bmp.size());
    ASSERT_TRUE(folder.run("convert check.bmp -depth 8 rgba:check.rgba"));
    Image want{width, height, folder.read("check.rgba")};
    ASSERT_EQ(want.rgba.size(), (size_t)width * height * 4);
    DecodeResult r = decode("bmp", bmp);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(pixels_near(r.frames[0], want));
}

TEST(BmpRleMagick, ImageMagicksFilesDecodeToItsPixels) {
    MagickFolder folder;
    if (!folder.run("convert -version")) GTEST_SKIP() << "no ImageMagick to run here";
    const uint32_t width = 61, height = 37;
    Bytes ppm = source_ppm(width, height);
    std::ofstream(folder.path + "/in.ppm", std::ios::binary).write((const char*)ppm.data(), (std::streamsize)ppm.size());
    const struct {
        const char* name;
        const char* coder;  // ImageMagick's name of the BMP flavour
        uint32_t header_size;
    } cases[] = {{"plain info header", "bmp3", 40}, {"V5 info header", "bmp", 124}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder.run(std::string("convert in.ppm -colors 120 -compress RLE ") + c.coder + ":out.bmp"));
        Bytes bmp = folder.read("out.bmp");
        ASSERT_GT(bmp.size(), 54u);
        // What the file is: RLE8 (compression 1, 8 bits) behind the expected header.
        EXPECT_EQ(le32_at(bmp, 14), c.header_size);
        EXPECT_EQ(bmp[28], 8);
        ASSERT_EQ(le32_at(bmp, 30), 1u) << "ImageMagick did not write RLE8";
        expect_magick_pixels(folder, bmp, width, height);
    }
}

TEST(BmpRleMagick, HandMadeStretchesDecodeToItsPixels) {
    MagickFolder folder;
    if (!folder.run("convert -version")) GTEST_SKIP() << "no ImageMagick to run here";
    Bytes palette;
    for (int i = 0; i < 16; i++) palette.insert(palette.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 11), (uint8_t)(i * 7 + 1)});
    const struct {
        const char* name;
        BmpRle bmp;
    } cases[] = {
        // Rows: a stretch of 3 padded to a word and a run; a stretch of 4 and a run; a run.
        {"rle8", {7, 3, 8, palette, {0, 3, 1, 2, 3, 0, 4, 5, 0, 0, 0, 4, 6, 7, 8, 9, 3, 10, 0, 0, 7, 11, 0, 1}}},
        // Rows: a stretch of 5 (3 bytes, padded) and a run of two indices; a stretch of 3 (2
        // bytes) and a run; a stretch of 7 in 4 bytes.
        {"rle4", {7, 3, 4, palette, {0, 5, 0x12, 0x34, 0x50, 0, 2, 0x67, 0, 0, 0, 3, 0x89, 0xa0, 4, 0xbc, 0, 0, 0, 7, 0xde, 0xf0, 0x12, 0x30, 0, 1}}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.bmp.colours_used = 16;  // ImageMagick reads 2^bits entries when the header says 0
        expect_magick_pixels(folder, bmp_rle_file(c.bmp), c.bmp.width, (uint32_t)c.bmp.height);
    }
}

}  // namespace
