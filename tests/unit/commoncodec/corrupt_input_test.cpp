// Damaged input through the built plug-in: truncated files of every format, random bytes, an
// empty file, a size beyond the 32-bit count, and PNGs declaring more than the bound, which are
// too large on every PNG path rather than damaged. Each fails with the plug-in's code (or,
// where stb_image pads a truncated file, decodes, marked damaged), and never leaves a pixel
// block behind.
#include <set>

#include "codec_test.h"
#include "reference_builds.h"

namespace {

const std::set<int32_t> STILL_CODES = {10, 11, 13};
const std::set<int32_t> ANIMATED_CODES = {10, 11, 13, 101, 103, 1001, 1002, 1003, 1004, 1010, 1011, 1012, 1013, 1014};

struct TruncationCase {
    const char* name;
    const char* ext;
    Bytes file;
    bool must_fail;  // a cut PNG or JPEG; the other readers of the library take zeros past the end
};

TEST(CorruptInput, TruncatedFilesFailCleanly) {
    Image image = pattern_image(9, 7, true);
    std::vector<ApngFrame> frames = {{solid_image(9, 7, 255, 0, 0, 255)}, {pattern_image(4, 3, true), 2, 2}};
    const TruncationCase cases[] = {
        {"png", "png", stbw_png(image, 4), true},
        {"animated png", "apng", png_file(apng_chunks(9, 7, frames)), true},
        {"jpeg", "jpg", stbw_jpg(image, 90), true},
        // 8 wide: rows without padding, so that every cut takes part of a pixel.
        {"bmp", "bmp", stbw_bmp(pattern_image(8, 7, false), 3), false},
        {"bmp with alpha", "bmp", stbw_bmp(image, 4), false},
        {"tga", "tga", stbw_tga(image, 4), false},
        {"uncompressed tga", "tga", tga_raw_file(image, 3), false},
        {"psd", "psd", psd_file(image), false},
        {"psd coded", "psd", psd_rle_file(image, 4), false},
        {"ppm", "ppm", pnm_file(image, false), false},
        {"pgm", "pgm", pnm_file(image, true), false},
        // Known by their content alone; the library refuses them cut short.
        {"hdr", "bmp", radiance_file(image), true},
        {"pic", "tga", pic_file(image, true), true},
    };
    for (const TruncationCase& c : cases) {
        size_t n = c.file.size();
        for (size_t cut : {(size_t)0, (size_t)1, (size_t)7, (size_t)8, (size_t)16, (size_t)33, (size_t)45, n / 3, n / 2,
                           n - 13, n - 1}) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(cut) + " of " + std::to_string(n));
            Bytes part(c.file.begin(), c.file.begin() + (ptrdiff_t)cut);
            DecodeResult r = decode(c.ext, part);
            EXPECT_EQ(r.problem, "");
            bool png_path = std::string(c.ext) == "png" || std::string(c.ext) == "apng";
            const std::set<int32_t>& codes = png_path ? ANIMATED_CODES : STILL_CODES;
            // stb_image checks no CRC and needs no IEND: cutting only into the last 12 bytes of a
            // still PNG leaves it decodable.
            bool may_decode = !c.must_fail || (std::string(c.name) == "png" && cut >= n - 12);
            if (!may_decode || r.code != 0) {
                EXPECT_TRUE(codes.count(r.code)) << "code " << r.code;
            }
            if (!c.must_fail && r.code == 0) {
                EXPECT_TRUE(r.damaged) << "a picture the file holds only part of";
            }
        }
        EXPECT_FALSE(decode(c.ext, c.file).damaged) << c.name << ": the whole file";
    }
}

TEST(CorruptInput, RandomBytesFailCleanly) {
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (uint8_t)(state >> 16);
    };
    for (const char* ext : {"png", "bmp", "jpg", "psd", "tga", "ppm", "pgm"}) {
        for (size_t size : {1, 44, 45, 100, 4096}) {
            SCOPED_TRACE(std::string(ext) + " " + std::to_string(size));
            Bytes file(size);
            for (uint8_t& b : file) b = next();
            file[0] = 0x42;  // neither a PNG nor any other signature stb_image knows
            DecodeResult r = decode(ext, file);
            EXPECT_EQ(r.problem, "");
            if (std::string(ext) == "png") {
                EXPECT_EQ(r.code, size <= 44 ? 1001 : 1002);
            } else {
                EXPECT_EQ(r.code, 10);
            }
        }
    }
}

TEST(CorruptInput, FilesThatAreNotWhatTheirExtensionSays) {
    Bytes jpeg = stbw_jpg(pattern_image(8, 8, false), 90);
    EXPECT_EQ(decode("png", jpeg).code, 1002);  // "png" must hold PNG data
    EXPECT_EQ(decode("apng", jpeg).code, 1002);
    EXPECT_EQ(decode("bmp", {}).code, 10);      // an empty file
    EXPECT_EQ(decode("bmp", jpeg).code, 0);     // everything else is recognised by content
}

TEST(CorruptInput, SizeBeyondThe32BitCountFailsBeforeReading) {
    const CodecEntry* plugin = codec_plugin();
    ASSERT_NE(plugin, nullptr);
    // Only 64 bytes exist: the still path must refuse on the size alone (ASan sees any read).
    Bytes small(64, 0);
    for (const char* ext : {"bmp", "jpg", "tga"}) {
        Str e = {(int64_t)strlen(ext), (char*)ext};
        PluginImage out = {};
        EXPECT_EQ(plugin->load_image(&e, (int64_t)1 << 31, small.data(), 1.0, &out), 1) << ext;
        EXPECT_EQ(plugin->load_image(&e, INT64_MAX, small.data(), 1.0, &out), 1) << ext;
    }
}

}  // namespace

namespace {

// Found by fuzzing: a JPEG Huffman table whose code counts add up to more than 256 made the
// library write past its tables. Such a file now fails like any other corrupt JPEG.
TEST(CorruptInput, JpegHuffmanTableWithTooManyCodes) {
    Bytes jpeg = stbw_jpg(pattern_image(16, 16, false), 90);
    ASSERT_EQ(decode("jpg", jpeg).code, 0);
    size_t dht = 0;
    for (size_t i = 0; i + 1 < jpeg.size() && !dht; i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) dht = i;
    ASSERT_NE(dht, 0u);
    // Marker, 2 length bytes, the table class and number, then the 16 counts.
    for (int i = 0; i < 16; i++) jpeg[dht + 5 + i] = 17;  // 272 codes
    DecodeResult r = decode("jpg", jpeg);
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.problem, "");
}

}  // namespace

namespace {

// Found by fuzzing: a PNM number with more digits than an int holds overflowed the library's
// header reader (refused), and 16-bit samples (maximum value above 255) made it read past its
// block (now read in the file's own channel count). Numbers up to 2^31 - 1 still parse, and a
// size the file cannot hold is refused as too large.
TEST(CorruptInput, PnmHeadersTheLibraryMisreads) {
    struct Case {
        const char* header;
        int32_t code;
    } cases[] = {
        {"P5\n2222222222 2\n255\n", 10},
        {"P6\n# comment\n2 99999999999999\n255\n", 10},
        {"P5 2 2 2147483648\n", 10},
        {"P5 2147483647 2 255\n", 13},
        {"P5\n2 6\n256\n", 0},
        {"P6 2 2 65535\n", 0},
        {"P5\n2 2\n255\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Bytes file(c.header, c.header + strlen(c.header));
        file.insert(file.end(), 64, 0x80);  // enough samples for every header here
        DecodeResult r = decode("pgm", file);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.problem, "");
    }
}

}  // namespace

namespace {

// A PNG whose IHDR (its CRC right) declares more than the viewer holds, or more than the library
// takes on a side, is refused as too large (13; 103 for an animation's canvas) by the plug-in and
// by every reference build: the streaming path, the one-inflate path and the library's own. The
// library's header reader refuses them as it refuses a damaged file; one that is damaged stays so.
TEST(CorruptInput, PngDeclaringMoreThanTheBoundIsTooLarge) {
    auto png = [](uint32_t width, uint32_t height, uint8_t depth, uint8_t colour) {
        std::vector<PngChunk> chunks = {ihdr_chunk(width, height, depth, colour)};
        if (colour == 3) chunks.push_back({"PLTE", {255, 0, 0, 0, 255, 0}});
        chunks.push_back({"IDAT", zlib_bytes(Bytes(64, 0))});
        chunks.push_back(iend_chunk());
        return png_file(chunks);
    };
    std::vector<ApngFrame> one = {{solid_image(1, 1, 1, 2, 3, 4)}};
    std::vector<PngChunk> animated = apng_chunks(1, 1, one);
    animated[0] = ihdr_chunk(70000, 70000);
    std::vector<PngChunk> bad_colour = {ihdr_chunk(10, 10, 8, 6), {"IDAT", zlib_bytes(Bytes(64, 0))}, iend_chunk()};
    bad_colour[0].data[9] = 7;  // no such colour type
    const struct {
        const char* name;
        const char* ext;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"RGBA 70000 square", "png", png(70000, 70000, 8, 6), 13},
        {"RGBA 70000 square named .jpg", "jpg", png(70000, 70000, 8, 6), 13},
        {"RGB 20000 square", "png", png(20000, 20000, 8, 2), 13},
        {"palette just past the bound", "png", png(16384, 16385, 8, 3), 13},
        {"grey 16-bit wider than the library's side", "png", png((1u << 24) + 1, 1, 16, 0), 13},
        {"animated, RGBA 70000 square", "png", png_file(animated), 103},
        {"damaged IHDR of a small picture", "png", png_file(bad_colour), 10},
    };
    std::vector<std::string> builds = reference_build_names();
    builds.insert(builds.begin(), "");  // the plug-in itself
    for (const std::string& build : builds) {
        for (const auto& c : cases) {
            SCOPED_TRACE((build.empty() ? "commoncodec" : build) + ": " + c.name);
            DecodeResult r = build.empty() ? decode(c.ext, c.file) : decode_by(build, c.ext, c.file);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(host_counters.blocks_taken, 0);
        }
    }
}

}  // namespace
