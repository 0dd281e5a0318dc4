// Inputs that reach the faults of the stb_image version in use through the plug-in's
// load_image, each built by hand from the format's description, and what the plug-in's checks
// make of them: a clean failure with the plug-in's code, or the correct picture. Run under the
// sanitizers of the lane, so any read or write out of bounds also fails here.
#include <string.h>

#include "codec_test.h"
#include "jpeg_writer.h"
#include "foundation/arena.h"

namespace {

// Leaves a recognisable pattern where the decoder's stack frames will be, so that a stack byte
// it never wrote shows in the picture as 0x5A rather than as a lucky zero.
__attribute__((noinline)) void dirty_stack() {
    volatile uint8_t bytes[64 << 10];
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = 0x5A;
}

Bytes zlib_of(const Bytes& raw_rows, uint32_t row_bytes, uint32_t rows) { return zlib_scanlines(raw_rows, row_bytes, rows); }

// PNG: an index beyond the palette reads palette entries the library never filled (a stack
// array). Zero-initialised locals make them transparent black, whatever the stack held.
TEST(LibraryGuards, PngPaletteIndexBeyondThePaletteIsTransparentBlack) {
    PngChunk plte{"PLTE", {255, 0, 0, 0, 255, 0}};  // two entries
    Bytes file = png_file({ihdr_chunk(4, 1, 8, 3), plte, {"IDAT", zlib_of({0, 1, 2, 255}, 4, 1)}, iend_chunk()});
    for (int round = 0; round < 2; round++) {
        dirty_stack();
        DecodeResult r = decode("png", file);
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pixel_is(r.frames[0], 4, 0, 0, {255, 0, 0, 255}));
        EXPECT_TRUE(pixel_is(r.frames[0], 4, 1, 0, {0, 255, 0, 255}));
        EXPECT_TRUE(pixel_is(r.frames[0], 4, 2, 0, {0, 0, 0, 0}));
        EXPECT_TRUE(pixel_is(r.frames[0], 4, 3, 0, {0, 0, 0, 0}));
    }
}

// PNG: image data that begins with empty IDAT chunks (valid) made the library copy 0 bytes to a
// null pointer. The plug-in decodes a copy without them: the same picture.
TEST(LibraryGuards, PngWithEmptyIdatChunksFirstDecodes) {
    Image image = pattern_image(5, 4, true);
    PngChunk data = idat_chunk(image);
    Bytes file = png_file({ihdr_chunk(5, 4), {"IDAT", {}}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", {}}, data, iend_chunk()});
    DecodeResult r = decode("png", file);
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(pixels_near(r.frames[0], image));
}

// TGA (CVE-2023-45663): the library reads an uncompressed TGA a row at a time, and from memory
// a row the file is too short for is left as the library's block had them. The file is read as
// if padded with zero bytes to its whole length instead, so those rows are transparent black
// wherever the block comes from, and the row the file holds in part keeps what it holds.
TEST(LibraryGuards, RowsMissingFromATgaAreZero) {
    Image grey = solid_image(16, 16, 0xAB, 0xAB, 0xAB, 0xAB);
    Bytes full = tga_raw_file(grey, 4);
    ASSERT_EQ(decode("tga", full).code, 0);  // leaves 0xAB bytes in the scratch arena
    const size_t header = 18, row = 16 * 4;
    ASSERT_GE(full.size(), header + 16 * row);
    Bytes cut(full.begin(), full.begin() + (ptrdiff_t)(header + 5 * row + 7));
    DecodeResult r = decode("tga", cut);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    int full_rows = 0, zero_rows = 0;
    for (uint32_t y = 0; y < 16; y++) {
        bool all_grey = true, all_zero = true;
        for (uint32_t x = 0; x < 16; x++) {
            all_grey = all_grey && pixel_is(r.frames[0], 16, x, y, {0xAB, 0xAB, 0xAB, 0xAB});
            all_zero = all_zero && pixel_is(r.frames[0], 16, x, y, {0, 0, 0, 0});
        }
        full_rows += all_grey;
        zero_rows += all_zero;
    }
    EXPECT_EQ(full_rows, 5);
    EXPECT_EQ(zero_rows, 10);
    // 7 bytes of the sixth row stored: one whole pixel, then B, G and R of the next.
    int partial_y = -1;
    for (uint32_t y = 0; y < 16 && partial_y < 0; y++)
        if (pixel_is(r.frames[0], 16, 0, y, {0xAB, 0xAB, 0xAB, 0xAB}) && pixel_is(r.frames[0], 16, 2, y, {0, 0, 0, 0}))
            partial_y = (int)y;
    ASSERT_GE(partial_y, 0);
    EXPECT_TRUE(pixel_is(r.frames[0], 16, 1, (uint32_t)partial_y, {0xAB, 0xAB, 0xAB, 0}));
    EXPECT_TRUE(r.damaged);
}

// HDR (CVE-2021-42715): a run of length 0 does not advance, and past the end of the input the
// library reads nothing but zeros, so a cut run-length coded file looped for ever, or, cut in
// its last run, decoded with the samples it lacks as zeros. Flat pixels past the end came from
// a buffer the library never filled.
TEST(LibraryGuards, HdrRunsThatDoNotAdvanceAndMissingPixelsAreRefused) {
    Bytes coded = radiance_file(pattern_image(16, 4, false));
    Bytes flat = radiance_file(pattern_image(5, 3, false));
    ASSERT_EQ(decode("bmp", coded).code, 0);
    ASSERT_EQ(decode("bmp", flat).code, 0);

    std::string layout = "+X 16\n";
    size_t scanline = std::string(coded.begin(), coded.end()).find(layout);
    ASSERT_NE(scanline, std::string::npos);
    scanline += layout.size();
    ASSERT_EQ(coded[scanline], 2);  // 02 02 00 10: a coded scanline of 16 pixels
    Bytes zero_run = coded;
    zero_run[scanline + 4] = 0;  // the first run of the red channel

    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"coded, cut inside the first scanline", Bytes(coded.begin(), coded.begin() + (ptrdiff_t)scanline + 9)},
        {"coded, cut inside the last scanline", Bytes(coded.begin(), coded.end() - 3)},
        {"coded, short by one byte of its last run", Bytes(coded.begin(), coded.end() - 1)},
        {"coded, a run of length 0", zero_run},
        {"flat, cut by one byte", Bytes(flat.begin(), flat.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode("bmp", c.file);
        EXPECT_EQ(r.code, 10);
        EXPECT_EQ(r.problem, "");
    }
}

// PIC (CVE-2023-43898): when the library fails inside the pixel data it converts a null block;
// the plug-in asks for 4 channels, for which it returns the null untouched. Packet lists the
// library would stop at never reach it.
TEST(LibraryGuards, PicDecodesAndItsFailuresAreClean) {
    Image image = pattern_image(5, 3, true);
    Image runs = solid_image(9, 2, 10, 20, 30, 40);
    set_pixel(&runs, 4, 1, 1, 2, 3, 4);
    for (bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "mixed runs" : "raw");
        for (const Image* picture : {&image, &runs}) {
            DecodeResult r = decode("tga", pic_file(*picture, mixed));
            ASSERT_EQ(r.code, 0);
            EXPECT_TRUE(pixels_near(r.frames[0], *picture));
        }
    }
    Bytes good = pic_file(image, false);
    const size_t packet = 104;
    Bytes eight_bits_not = good, bad_type = good, eleven = good;
    eight_bits_not[packet + 1] = 7;
    bad_type[packet + 2] = 3;
    eleven.resize(packet);
    for (int i = 0; i < 11; i++) eleven.insert(eleven.end(), {1, 8, 0, 0x80});
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"pixel data cut", Bytes(good.begin(), good.end() - 5)},
        {"packet of 7 bits", eight_bits_not},
        {"unknown compression", bad_type},
        {"more than ten packets", eleven},
        {"packet list cut", Bytes(good.begin(), good.begin() + (ptrdiff_t)packet + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode("tga", c.file);
        EXPECT_EQ(r.code, 10);
        EXPECT_EQ(r.problem, "");
    }
}

// PNM (CVE-2021-42716): 16-bit samples are read in the file's own channel count and scaled from
// their maximum value to 8 bits here; the library's conversion read twice its block and took
// the low byte of each big-endian sample.
TEST(LibraryGuards, SixteenBitPnmDecodesToItsValues) {
    struct Case {
        const char* name;
        uint32_t width;
        bool grey;
        uint32_t max_value;
        std::vector<uint16_t> samples;
        std::vector<std::vector<int>> rgba;
    } cases[] = {
        {"P5 65535", 4, true, 65535, {0x0000, 0x1234, 0xFF00, 0xFFFF},
         {{0, 0, 0, 255}, {18, 18, 18, 255}, {254, 254, 254, 255}, {255, 255, 255, 255}}},
        {"P5 1023, one sample above it", 4, true, 1023, {0, 512, 1023, 2000},
         {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
        {"P6 300", 2, false, 300, {300, 0, 150, 1, 2, 3}, {{255, 0, 128, 255}, {1, 2, 3, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode(c.grey ? "pgm" : "ppm", pnm16_file(c.width, 1, c.grey, c.max_value, c.samples));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.width, c.width);
        ASSERT_EQ(r.height, 1);
        for (uint32_t x = 0; x < c.width; x++) EXPECT_TRUE(pixel_is(r.frames[0], c.width, x, 0, c.rgba[x]));
    }
}

// JPEG (CVE-2022-28041): the library adds each DC difference of a progressive first scan to an
// int predictor and stores predictor x 2^Al in a 16-bit coefficient, unchecked; built with
// wrapping arithmetic it decodes a file whose values run over into a wrong picture. Such a file
// is refused. The check follows the library's blocks, restarts and the zero bits it reads past
// the data, so that every file whose values fit still decodes (the DC table of these files
// decodes zero bits as -32767 per block: a block too many shows at once).
TEST(LibraryGuards, ProgressiveJpegDcValuesPastTheLibrarysRangeAreRefused) {
    DecodeResult fine = decode("jpg", dc_jpeg_file({.width = 16, .height = 8, .scans = {{{0}, {64, -32}}}}));
    ASSERT_EQ(fine.code, 0);
    EXPECT_TRUE(pixel_is(fine.frames[0], 16, 3, 3, {136, 136, 136, 255}, 1));
    EXPECT_TRUE(pixel_is(fine.frames[0], 16, 12, 5, {132, 132, 132, 255}, 1));

    const std::vector<int32_t> four(4, 12000);
    const std::vector<uint8_t> yuv420 = {0x22, 0x11, 0x11}, tall_luma = {0x12, 0x11, 0x11};
    // Y, Y, Y, Y, Cb, Cr twice: the values fit only when read in this order.
    const std::vector<int32_t> fitting_mcus = {20000, -20000, 20000, -20000, 20000, 20000, 0, 0, 0, 0, -20000, -20000};
    std::vector<int32_t> chroma_past = fitting_mcus;
    chroma_past.back() = 20000;  // Cr of the second MCU: 40000
    struct Case {
        const char* name;
        DcJpeg file;
        int32_t code;
    } cases[] = {
        {"3 << 13 fits", {.al = 13, .scans = {{{0}, {3}}}}, 0},
        {"4 << 13 is past 32767", {.al = 13, .scans = {{{0}, {4}}}}, 10},
        {"-4 << 13 is -32768", {.al = 13, .scans = {{{0}, {-4}}}}, 0},
        {"-5 << 13", {.al = 13, .scans = {{{0}, {-5}}}}, 10},
        {"the predictor reaches 32767", {.width = 24, .scans = {{{0}, {20000, 12767, 0}}}}, 0},
        {"the predictor reaches 32768", {.width = 24, .scans = {{{0}, {20000, 12767, 1}}}}, 10},
        // 65 792 blocks of -32767 each take the library's int sum past -2^31; the comment makes
        // the file large enough for the size check.
        {"no data: zero bits to the end", {.width = 2056, .height = 2048, .comment_bytes = 8300, .scans = {{{0}, {}}}}, 10},
        {"12000 four times", {.width = 32, .scans = {{{0}, four}}}, 10},
        {"restarts every 2 blocks", {.width = 32, .restart_interval = 2, .scans = {{{0}, four}}}, 0},
        {"restarts every 3 blocks", {.width = 32, .restart_interval = 3, .scans = {{{0}, four}}}, 10},
        // Without the marker the library ends the scan after the interval.
        {"a restart interval without markers", {.width = 32, .restart_interval = 2, .restart_markers = false, .scans = {{{0}, four}}}, 0},
        {"4:2:0, two MCUs that fit", {.width = 32, .height = 16, .sampling = yuv420, .scans = {{{0, 1, 2}, fitting_mcus}}}, 0},
        {"4:2:0, Cr of the second MCU past", {.width = 32, .height = 16, .sampling = yuv420, .scans = {{{0, 1, 2}, chroma_past}}}, 10},
        // Luma 1 x 2 at 24 x 24: 3 x 3 blocks of its own in a scan of its own (the MCUs cover
        // 3 x 4), coded in exactly 5 bytes so that zero bits would follow; then 6 MCUs of Cb, Cr.
        {"one-component scan of a 1 x 2 luma",
         {.width = 24, .height = 24, .sampling = tall_luma,
          .scans = {{{0}, {8, 0, 0, 0, 0, 0, 0, 0, 0}}, {{1, 2}, std::vector<int32_t>(12, -50)}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode("jpg", dc_jpeg_file(c.file));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.problem, "");
    }
}

// 16-bit sources: the library sizes its 16-bit conversion buffer as an unchecked int product of
// 4 channels, 2 bytes and the pixels, which wraps for pictures of 2^28 pixels and more. Such a
// picture is refused before the library runs, though the file could hold its rows; in 8 bits
// the same size goes on to the library (which fails on the data).
TEST(LibraryGuards, SixteenBitPicturesTooLargeForTheLibrarysArithmetic) {
    Bytes idat(600000);  // enough for 16384 rows of 16384 16-bit samples at deflate's best
    for (size_t i = 0; i < idat.size(); i++) idat[i] = (uint8_t)(i * 7);
    Bytes sixteen = png_file({ihdr_chunk(16384, 16384, 16, 0), {"IDAT", idat}, iend_chunk()});
    uint64_t committed = scratch_arena.committed;
    DecodeResult r = decode("png", sixteen);
    EXPECT_EQ(r.code, 13);
    EXPECT_EQ(host_counters.blocks_taken, 0);
    EXPECT_LT(scratch_arena.committed, committed + (16u << 20));

    Bytes eight = png_file({ihdr_chunk(16384, 16384, 8, 0), {"IDAT", idat}, iend_chunk()});
    EXPECT_EQ(decode("png", eight).code, 10);
}

void put_le16(Bytes* out, uint32_t v) { out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
void put_le32(Bytes* out, uint32_t v) {
    out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)});
}
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes bmp_header_only(int32_t width, int32_t height) {
    Bytes out = {'B', 'M'};
    put_le32(&out, 54);
    put_le32(&out, 0);
    put_le32(&out, 54);
    put_le32(&out, 40);
    put_le32(&out, (uint32_t)width);
    put_le32(&out, (uint32_t)height);
    put_le16(&out, 1);
    put_le16(&out, 24);
    out.insert(out.end(), 24, 0);
    return out;
}

Bytes gif_large_screen() {
    Bytes out = text_bytes("GIF89a");
    put_le16(&out, 16000);
    put_le16(&out, 16000);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // 2-entry colour table
    out.push_back(0x2C);
    put_le16(&out, 0);
    put_le16(&out, 0);
    put_le16(&out, 1);
    put_le16(&out, 1);
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return out;
}

Bytes psd_large() {
    Bytes out = psd_file(solid_image(1, 1, 1, 2, 3, 255));
    out.resize(26);
    Bytes tail(out.begin() + 22, out.end());
    out.resize(14);
    put_be32(&out, 16000);
    put_be32(&out, 16000);
    out.insert(out.end(), tail.begin(), tail.end());
    Bytes rest = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // three empty sections, run-length coded
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes pic_large() {
    Bytes out = pic_file(solid_image(1, 1, 1, 2, 3, 4), true);
    out[92] = 0x3E, out[93] = 0x80;  // 16000 wide
    out[94] = 0x3E, out[95] = 0x80;  // 16000 high
    return out;
}

Bytes tga_large() {
    Bytes out = {0, 0, 10};  // no id, no palette, run-length coded true colour
    out.insert(out.end(), 9, 0);
    put_le16(&out, 16000);
    put_le16(&out, 16000);
    out.insert(out.end(), {32, 8, 0xFF, 1, 2, 3, 4});  // one run of 128 pixels
    return out;
}

// Decompression bombs: a file of a few bytes whose header declares a picture of hundreds of
// megapixels fails with the plug-in's code before any memory is committed for the picture:
// too large (13), or damaged (10) where the header shows how much of the file is missing.
TEST(LibraryGuards, SmallFilesDeclaringHugePicturesCommitNothing) {
    Bytes little_idat = zlib_scanlines(Bytes(4, 0), 4, 1);
    std::vector<ApngFrame> one = {{solid_image(1, 1, 1, 2, 3, 4)}};
    std::vector<PngChunk> animated = apng_chunks(1, 1, one);
    animated[0] = ihdr_chunk(16000, 16000);
    struct Case {
        const char* name;
        const char* ext;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"png", "png", png_file({ihdr_chunk(16000, 16000), {"IDAT", little_idat}, iend_chunk()}), 13},
        {"animated png canvas", "apng", png_file(animated), 103},
        {"progressive jpeg without scans", "jpg", jpeg_progressive_dc(16000, 16000, {}, 0), 13},
        {"bmp stored top-down", "bmp", bmp_header_only(16000, -16000), 10},
        {"bmp of height -2^31", "bmp", bmp_header_only(4, INT32_MIN), 13},
        {"bmp run-length coded", "bmp", bmp_rle_file({16000, 16000, 8, Bytes(6, 9), {255, 1, 0, 1}}), 13},
        {"gif screen", "bmp", gif_large_screen(), 13},
        {"psd", "psd", psd_large(), 10},
        {"pic", "bmp", pic_large(), 13},
        {"pnm", "pgm", text_bytes("P5 16000 16000 255\n\x01\x02\x03"), 10},
        {"tga", "tga", tga_large(), 10},
        {"hdr", "bmp", text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16000 +X 16000\n\x02\x02"), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t committed = scratch_arena.committed;
        DecodeResult r = decode(c.ext, c.file);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(host_counters.blocks_taken, 0);
        EXPECT_LT(scratch_arena.committed, committed + (16u << 20));
    }
}

}  // namespace
