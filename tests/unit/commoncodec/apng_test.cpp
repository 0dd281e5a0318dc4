// Animated PNG through the built plug-in, on files written by the tests: which image data makes
// which frame, disposal and blending as seen in the next frame, delays, frame rectangles that
// reach past the canvas, every result code of the path, and the release of pixel blocks when a
// frame fails.
#include "codec_test.h"

namespace {

using Rgba = std::vector<int>;
// CLEAR has zero colour as well as zero alpha, so expecting it also demands that the old colour is
// gone.
const Rgba RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255}, CLEAR = {0, 0, 0, 0};

// Covers the whole 4x4 canvas. As frame 0 it gives every pixel a known opaque colour, so whatever
// a later frame leaves alone must still read RED.
Image red4() { return solid_image(4, 4, 255, 0, 0, 255); }
Image green(uint32_t w, uint32_t h) { return solid_image(w, h, 0, 255, 0, 255); }

TEST(Apng, DefaultImageInsideAndOutsideTheAnimation) {
    std::vector<ApngFrame> frames = {apng_frame(red4(), 0, 0), apng_frame(green(2, 2), 1, 1)};
    // Blue occurs in neither animation frame. If the separate default image were counted as a
    // frame, the frame count would be 3 and frame 0 would no longer match red4().
    Image blue = solid_image(4, 4, 0, 0, 255, 255);
    struct Case {
        const char* name;
        const Image* separate_default;
    } cases[] = {{"fcTL before IDAT: the default image is frame 0", nullptr},
                 {"fcTL after IDAT: the default image is no frame", &blue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode("png", png_file(apng_chunks(4, 4, frames, c.separate_default)));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.width, 4);
        EXPECT_EQ(r.height, 4);
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_TRUE(pixels_near(r.frames[0], red4()));
        // Each decoded frame is a whole 4x4 canvas, not just the frame's rectangle. The green
        // square spans 1..2 both ways, so (1, 1) and (2, 2) are its opposite corners, while (0, 0)
        // and (3, 3) lie just outside it.
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 0, 0, RED));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 1, 1, GREEN));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 2, 2, GREEN));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 3, 3, RED));
    }
}

TEST(Apng, DisposeOpShapesTheNextFrame) {
    // Frame 1 (green 2x2 at 1,1) carries the dispose_op under test; frame 2 (blue 1x1 at 0,0)
    // shows what the canvas became.
    struct Case {
        uint8_t dispose_op;
        Rgba frame1_corner;  // (0, 0) of frame 1's own picture
        Rgba frame2_at_1_1;  // where frame 1's rectangle was, in frame 2
    } cases[] = {
        {0, RED, GREEN},  // none: frame 1 stays on the canvas
        {1, RED, CLEAR},  // background: its rectangle becomes transparent black
        {2, RED, RED},    // previous: the canvas as it was before frame 1
        {7, CLEAR, RED},  // unknown: frame 1 alone over nothing; the canvas keeps its state
    };
    for (const Case& c : cases) {
        // to_string promotes the uint8_t to int and prints a number; streaming the value itself
        // would print a character.
        SCOPED_TRACE("dispose_op " + std::to_string(c.dispose_op));
        std::vector<ApngFrame> frames = {apng_frame(red4(), 0, 0), apng_frame(green(2, 2), 1, 1, c.dispose_op),
                                         apng_frame(solid_image(1, 1, 0, 0, 255, 255), 0, 0)};
        DecodeResult r = decode("apng", png_file(apng_chunks(4, 4, frames)));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_TRUE(pixels_near(r.frames[0], red4()));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 0, 0, c.frame1_corner));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 1, 1, GREEN));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 2, 2, GREEN));
        // Frame 2 paints only (0, 0), which frame 1 never covered, so the pixels checked at (1, 1)
        // and (2, 2) show the effect of disposal alone.
        EXPECT_TRUE(pixel_is(r.frames[2], 4, 0, 0, BLUE));
        EXPECT_TRUE(pixel_is(r.frames[2], 4, 1, 1, c.frame2_at_1_1));
        EXPECT_TRUE(pixel_is(r.frames[2], 4, 2, 2, c.frame2_at_1_1));
        // (3, 3) is outside both later rectangles and stays red for each dispose_op: disposal may
        // change the frame's own rectangle, never the whole canvas.
        EXPECT_TRUE(pixel_is(r.frames[2], 4, 3, 3, RED));
    }
}

TEST(Apng, BlendOpOverAndSource) {
    // The canvas: opaque (200, 100, 0) except a half-transparent blue pixel at (2, 0). Frame 1
    // puts three pixels in row 0: alpha 0, alpha 128 and alpha 128 again.
    Image canvas = solid_image(4, 4, 200, 100, 0, 255);
    // The one spot where the canvas is not opaque. It forces the full formula, in which the
    // result's alpha is computed and the colour is divided by it.
    set_pixel(&canvas, 2, 0, 0, 0, 255, 128);
    Image top = solid_image(3, 1, 0, 0, 0, 0);
    // Colour 9 under alpha 0 tells the two operations apart: over must ignore it and keep (200,
    // 100, 0, 255), while source must copy all four bytes, hidden colour included.
    set_pixel(&top, 0, 0, 9, 9, 9, 0);
    set_pixel(&top, 1, 0, 0, 200, 250, 128);
    set_pixel(&top, 2, 0, 255, 0, 0, 128);
    struct Case {
        uint8_t blend_op;
        Rgba at0, at1, at2;
    } cases[] = {
        // Over: alpha 0 leaves the canvas; 128 over opaque lands halfway and stays opaque;
        // 128 over 128 gives alpha 0.502 + 0.502 * 0.498 = 0.752 (192) and red 255 * 0.502 /
        // 0.752 = 170, blue 255 * 0.25 / 0.752 = 85.
        {1, {200, 100, 0, 255}, {100, 150, 125, 255}, {170, 0, 85, 192}},
        {0, {9, 9, 9, 0}, {0, 200, 250, 128}, {255, 0, 0, 128}},  // source replaces, alpha too
        {9, {9, 9, 9, 0}, {0, 200, 250, 128}, {255, 0, 0, 128}},  // unknown values replace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("blend_op " + std::to_string(c.blend_op));
        // The canvas image goes in as frame 0, so its half-transparent pixel must reach the canvas
        // unchanged before frame 1 is blended onto it.
        std::vector<ApngFrame> frames = {apng_frame(canvas, 0, 0), apng_frame(top, 0, 0, 0, c.blend_op)};
        DecodeResult r = decode("png", png_file(apng_chunks(4, 4, frames)));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 0, 0, c.at0));
        // Over, with alpha 128/255 = 0.502: red 200 * 0.498 = 99.6, green 100 * 0.498 + 200 *
        // 0.502 = 150.2, blue 250 * 0.502 = 125.5. The last falls midway between two byte values,
        // so the rounding method decides the result.
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 1, 0, c.at1, 1));
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 2, 0, c.at2, 1));
        // The top image is three pixels wide, so x = 3 keeps the canvas colour whatever the
        // blend_op.
        EXPECT_TRUE(pixel_is(r.frames[1], 4, 3, 0, {200, 100, 0, 255}));
    }
}

TEST(Apng, DelaysInMicroseconds) {
    struct Case {
        uint16_t num, den;
        // Needs 64 bits: the longest delay, 65535 s, is 65535000000 microseconds, far above the
        // 32-bit maximum of 4294967295.
        uint64_t micros;
    } cases[] = {{1, 0, 10000}, {1, 3, 333333}, {0, 7, 0}, {7, 100, 70000}, {65535, 1, 65535000000ull}, {2, 65535, 30}};
    // All the cases share one file, one frame each, so delay i must belong to case i. This also
    // catches delays that are shifted or carried over between frames.
    std::vector<ApngFrame> frames;
    for (const Case& c : cases) {
        ApngFrame f = apng_frame(solid_image(2, 2, 1, 2, 3, 255), 0, 0);
        f.delay_num = c.num;
        f.delay_den = c.den;
        frames.push_back(f);
    }
    DecodeResult r = decode("png", png_file(apng_chunks(2, 2, frames)));
    ASSERT_EQ(r.code, 0);
    // Must stop the test on a mismatch, because the loop below indexes r.delays by case number.
    ASSERT_EQ(r.delays.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(r.delays[i], cases[i].micros) << cases[i].num << "/" << cases[i].den;
}

TEST(Apng, ThePlayCountIsHandedOn) {
    std::vector<ApngFrame> frames = {apng_frame(solid_image(2, 2, 1, 2, 3, 255), 0, 0),
                                     apng_frame(solid_image(2, 2, 4, 5, 6, 255), 0, 0)};
    for (uint32_t plays : {0u, 1u, 3u, 0xFFFFFFFFu}) {
        std::vector<PngChunk> chunks = apng_chunks(2, 2, frames);
        // Replaces the whole acTL chunk. Its frame count must stay 2 to match the two fcTL chunks;
        // otherwise decoding fails before the play count can be compared.
        for (PngChunk& chunk : chunks)
            if (chunk.type == "acTL") chunk = actl_chunk(2, plays);
        DecodeResult r = decode("png", png_file(chunks));
        ASSERT_EQ(r.code, 0) << plays;
        EXPECT_EQ(r.play_count, plays) << "0 plays forever";
    }
}

TEST(Apng, FrameRectanglesPastTheCanvasAreClipped) {
    // Frame 1 is a 3x3 pattern with dispose_op background; frame 2 (1x1 at 0,0) shows which
    // canvas pixels were cleared. Nothing outside the 4x4 canvas may be touched.
    Image pattern = pattern_image(3, 3, false);
    // Takes coordinates relative to the frame's rectangle and steps 3 pixels per row, so it is
    // valid only for x and y in 0..2. The caller evaluates it for covered pixels only.
    auto pattern_at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pattern.rgba[(y * 3 + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    struct Case {
        const char* name;
        uint32_t x, y;
        bool reaches_3_3;  // whether the clipped rectangle covers canvas pixel (3, 3)
    } cases[] = {
        {"inside", 1, 1, true},
        {"past the right and bottom edges", 2, 2, true},
        {"starting at the right edge", 4, 0, false},
        {"right of the canvas, rows inside", 0x01FE0000u, 0, false},  // found by fuzzing
        {"below the canvas, columns inside", 1, 9, false},
        {"offsets near 2^32", 0xFFFFFFFFu, 0xFFFFFFFEu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ApngFrame> frames = {apng_frame(red4(), 0, 0), apng_frame(pattern, c.x, c.y, 1),
                                         apng_frame(solid_image(1, 1, 0, 0, 255, 255), 0, 0)};
        DecodeResult r = decode("png", png_file(apng_chunks(4, 4, frames)));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 3u);
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 4; x++) {
                // The right and bottom ends are summed in 64 bits, so 0xFFFFFFFF + 3 does not wrap
                // round to 2. For the frame at (2, 2), canvas pixels 2 and 3 are covered in both
                // directions, and (3, 3) must show pattern pixel (1, 1).
                bool covered = x >= c.x && y >= c.y && (uint64_t)x < (uint64_t)c.x + 3 && (uint64_t)y < (uint64_t)c.y + 3;
                EXPECT_TRUE(pixel_is(r.frames[1], 4, x, y, covered ? pattern_at(x - c.x, y - c.y) : RED));
                // (0, 0) is skipped because frame 2 paints it blue.
                if (x || y) {
                    EXPECT_TRUE(pixel_is(r.frames[2], 4, x, y, covered ? CLEAR : RED));
                }
            }
        // Compares with the flag written by hand in the table, so a mistake in the covered
        // expression cannot hide a wrong result here.
        EXPECT_TRUE(pixel_is(r.frames[2], 4, 3, 3, c.reaches_3_3 ? CLEAR : RED));
    }
    // A frame larger than the canvas in both directions.
    std::vector<ApngFrame> frames = {apng_frame(red4(), 0, 0), apng_frame(pattern_image(7, 6, true), 0, 0)};
    DecodeResult r = decode("png", png_file(apng_chunks(4, 4, frames)));
    ASSERT_EQ(r.code, 0);
    Image big = pattern_image(7, 6, true);
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 4; x++) {
            // The source row is 7 pixels wide although only 4 are shown: canvas pixel (1, 2) comes
            // from pixel 2 * 7 + 1 = 15. A decoder that stepped by the canvas width would skew the
            // rows.
            const uint8_t* p = &big.rgba[(y * 7 + x) * 4];
            EXPECT_TRUE(pixel_is(r.frames[1], 4, x, y, {p[0], p[1], p[2], p[3]}));
        }
}

TEST(Apng, PaletteFramesKeepThePalette) {
    // PLTE and tRNS are copied into every frame's stream; without them no frame would decode.
    PngChunk plte{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}}, trns{"tRNS", {255, 255, 100}};
    // Only the rectangles of these two frames matter. The image data is built by hand below, as
    // palette indices instead of RGBA.
    ApngFrame whole = apng_frame(solid_image(2, 2, 0, 0, 0, 0), 0, 0), corner = apng_frame(solid_image(1, 1, 0, 0, 0, 0), 1, 1);
    Bytes idat = zlib_scanlines({0, 1, 2, 0}, 2, 2);
    // The data of an fdAT chunk begins with a big-endian sequence number. It shares one count with
    // the fcTL chunks, which use 0 and 1 here, so this one is 2. The compressed scanlines follow
    // it.
    PngChunk fdat{"fdAT", {0, 0, 0, 2}};
    Bytes z = zlib_scanlines({2}, 1, 1);
    fdat.data.insert(fdat.data.end(), z.begin(), z.end());
    Bytes file = png_file({ihdr_chunk(2, 2, 8, 3), plte, trns, actl_chunk(2), {"tEXt", {'a', 0, 'b'}},
                           fctl_chunk(0, whole), {"IDAT", idat}, fctl_chunk(1, corner), fdat, iend_chunk()});
    DecodeResult r = decode("png", file);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_TRUE(pixel_is(r.frames[0], 2, 0, 0, RED));
    EXPECT_TRUE(pixel_is(r.frames[0], 2, 1, 0, GREEN));
    EXPECT_TRUE(pixel_is(r.frames[0], 2, 0, 1, {0, 0, 255, 100}));
    // Palette index 2 is blue, and the third tRNS byte gives it alpha 100. It replaces the opaque
    // red of frame 0 outright; blending over that red would have left the pixel opaque.
    EXPECT_TRUE(pixel_is(r.frames[1], 2, 1, 1, {0, 0, 255, 100}));
    EXPECT_TRUE(pixel_is(r.frames[1], 2, 0, 0, RED));
}

TEST(Apng, NotAnimatedGoesToTheStillPath) {
    Image blue = solid_image(4, 4, 0, 0, 255, 255);
    std::vector<ApngFrame> frames = {apng_frame(red4(), 0, 0), apng_frame(green(2, 2), 1, 1)};
    std::vector<PngChunk> idat_first = apng_chunks(4, 4, frames, &blue);
    // An acTL counts only when it comes before the first IDAT. After the swap the file must decode
    // as its blue default image, although the animation chunks are all still there.
    std::swap(idat_first[1], idat_first[2]);  // IHDR, IDAT, acTL, ...
    struct Case {
        const char* name;
        const char* ext;
        Bytes file;
    } cases[] = {
        {"plain png as png", "png", png_file({ihdr_chunk(4, 4), idat_chunk(blue), iend_chunk()})},
        {"plain png as apng", "apng", stbw_png(blue, 3)},
        {"IDAT before acTL", "png", png_file(idat_first)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode(c.ext, c.file);
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 1u);
        // A still picture comes back as a single frame with delay 0.
        EXPECT_EQ(r.delays[0], 0u);
        EXPECT_TRUE(pixels_near(r.frames[0], blue));
    }
}

// The good two-frame file the code table damages: IHDR, acTL, fcTL, IDAT, fcTL, fdAT, IEND.
std::vector<PngChunk> good_chunks() {
    return apng_chunks(4, 4, {apng_frame(red4(), 0, 0), apng_frame(green(2, 2), 1, 1)});
}
// The helpers here take their argument by value and return the changed copy, so calls can be
// nested. Removing a chunk with without() and inserting another at the same index replaces it in
// place.
std::vector<PngChunk> with(std::vector<PngChunk> chunks, size_t at, PngChunk extra) {
    chunks.insert(chunks.begin() + (ptrdiff_t)at, std::move(extra));
    return chunks;
}
std::vector<PngChunk> without(std::vector<PngChunk> chunks, size_t at) {
    chunks.erase(chunks.begin() + (ptrdiff_t)at);
    return chunks;
}
std::vector<PngChunk> resized(std::vector<PngChunk> chunks, size_t at, size_t data_bytes) {
    chunks[at].data.resize(data_bytes);
    return chunks;
}
Bytes with_tail(Bytes file, Bytes tail) {
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}
// Overwrites bytes of the finished file without changing its length or updating any chunk CRC; the
// bytes must fit inside the file. Offset 0 is the signature, 8 the IHDR length and 12 the IHDR
// type.
Bytes patched(Bytes file, size_t at, Bytes bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + (ptrdiff_t)at);
    return file;
}

TEST(Apng, ResultCodes) {
    const size_t ACTL = 1, FCTL0 = 2, FCTL1 = 4, FDAT1 = 5, IEND = 6;
    Bytes good = png_file(good_chunks());
    Bytes no_iend = png_file(without(good_chunks(), IEND));
    Bytes garbage(40, 0x5A);
    PngChunk bad_fdat{"fdAT", {0, 0, 0, 3}};
    bad_fdat.data.insert(bad_fdat.data.end(), garbage.begin(), garbage.end());
    std::vector<PngChunk> huge = good_chunks();
    huge[0] = ihdr_chunk(65536, 65536);

    struct Case {
        const char* name;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"44 bytes", Bytes(good.begin(), good.begin() + 44), 1001},
        {"no signature", patched(good, 0, {0x88}), 1002},
        {"IHDR shorter than 13 bytes", png_file(resized(good_chunks(), 0, 12)), 1003},
        {"first chunk not IHDR", patched(good, 12, {'I', 'H', 'D', 'X'}), 1003},
        {"file too short for its IHDR", patched(Bytes(good.begin(), good.begin() + 60), 8, {0, 0, 0, 30}), 1003},
        {"width 0", png_file(with(without(good_chunks(), 0), 0, ihdr_chunk(0, 4))), 1004},
        {"height 0", png_file(with(without(good_chunks(), 0), 0, ihdr_chunk(4, 0))), 1004},
        {"7 bytes after the last chunk", with_tail(no_iend, {0, 0, 0, 0, 'I', 'E', 'N'}), 1010},
        {"chunk running past the end", with_tail(no_iend, {0, 0, 0, 100, 't', 'E', 'X', 't', 1, 2, 3, 4}), 1011},
        {"acTL without num_plays", png_file(resized(good_chunks(), ACTL, 4)), 1012},
        {"fcTL cut to 20 bytes", png_file(resized(good_chunks(), FCTL1, 20)), 1013},
        {"num_frames 3, two fcTL", png_file(with(without(good_chunks(), ACTL), ACTL, actl_chunk(3))), 1014},
        {"second acTL", png_file(with(good_chunks(), FCTL1, actl_chunk(2))), 1020},
        {"num_frames 0", png_file(with(without(good_chunks(), ACTL), ACTL, actl_chunk(0))), 1021},
        {"fcTL before acTL", png_file(with(without(good_chunks(), FCTL0), ACTL, good_chunks()[FCTL0])), 1022},
        {"num_frames 1, two fcTL", png_file(with(without(good_chunks(), ACTL), ACTL, actl_chunk(1))), 1023},
        {"second IHDR", png_file(with(good_chunks(), FCTL1, ihdr_chunk(4, 4))), 2010},
        {"seventeen chunks for every frame's stream", png_file([] {
             std::vector<PngChunk> chunks = good_chunks();
             for (int i = 0; i < 17; i++) chunks = with(chunks, 2, PngChunk{"PLTE", {255, 0, 0}});
             return chunks;
         }()),
         1015},
        {"fdAT without a sequence number", png_file(resized(good_chunks(), FDAT1, 3)), 2012},
        {"frame data stb_image cannot decode", png_file(with(without(good_chunks(), FDAT1), FDAT1, bad_fdat)), 101},
        {"frame without IEND", no_iend, 101},
        {"16 GiB canvas", png_file(huge), 103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult r = decode("apng", c.file);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(host_counters.blocks_taken, host_counters.blocks_freed);
    }
}

// Each frame's stream is built from its own chunks and the few every frame shares: 200 000
// frames decode in moments, where a walk over the whole file for every frame never ends. Chunks
// the decoder skips (text, private ones) do not reach the streams.
TEST(Apng, TwoHundredThousandFramesInOnePass) {
    const uint32_t count = 200000;
    // Frame k is one pixel of colour k % 7; a private chunk stands between every 4000 frames.
    std::vector<ApngFrame> frames;
    std::vector<PngChunk> data;
    for (uint32_t c = 0; c < 7; c++) {
        frames.push_back(apng_frame(solid_image(1, 1, (uint8_t)(30 * c), (uint8_t)(200 - 20 * c), 7, 255), 0, 0));
        data.push_back(fdat_chunk(0, frames.back().image));
    }
    std::vector<PngChunk> chunks = {ihdr_chunk(1, 1), actl_chunk(count)};
    chunks.reserve(2 * count + 64);
    for (uint32_t k = 0; k < count; k++) {
        chunks.push_back(fctl_chunk(2 * k, frames[k % 7]));
        if (k == 0) {
            chunks.push_back(idat_chunk(frames[0].image));
        } else {
            chunks.push_back(data[k % 7]);  // the sequence numbers are not read
        }
        if (k % 4000 == 0) chunks.push_back(PngChunk{"prVt", {1, 2, 3}});
    }
    chunks.push_back(iend_chunk());
    DecodeResult r = decode("apng", png_file(chunks));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), count);
    for (uint32_t k : {0u, 1u, 4001u, count - 1}) {
        uint32_t c = k % 7;
        EXPECT_TRUE(pixel_is(r.frames[k], 1, 0, 0, {(int)(30 * c), (int)(200 - 20 * c), 7, 255})) << "frame " << k;
    }
}

TEST(Apng, FailingFrameReleasesEveryBlockTaken) {
    // Four frames; frame k's image data is damaged: blocks 0 to k were taken and all went back.
    Bytes garbage(30, 0xC3);
    for (size_t failing = 0; failing < 4; failing++) {
        SCOPED_TRACE("frame " + std::to_string(failing) + " of 4 fails");
        std::vector<ApngFrame> frames;
        for (int i = 0; i < 4; i++) frames.push_back(apng_frame(solid_image(3, 3, (uint8_t)(60 * i), 0, 0, 255), 0, 0));
        std::vector<PngChunk> chunks = apng_chunks(3, 3, frames);
        // chunks: IHDR, acTL, then fcTL and its data for every frame.
        PngChunk& data = chunks[3 + 2 * failing];
        // An fdAT chunk keeps its 4-byte sequence number so that only the image data is damaged.
        // Frame 0 is stored in an IDAT chunk, which has no such number and is emptied completely.
        data.data.resize(data.type == "fdAT" ? 4 : 0);
        data.data.insert(data.data.end(), garbage.begin(), garbage.end());
        DecodeResult r = decode("png", png_file(chunks));
        EXPECT_EQ(r.code, 101);
        EXPECT_EQ(r.problem, "");
        // A frame's block is taken before its data is decoded, hence the + 1: when frame 2 fails,
        // the blocks of frames 0 and 1 and its own make 3. The finished frames must be released
        // too, not just the failing one.
        EXPECT_EQ(host_counters.blocks_taken, (int64_t)failing + 1);
        EXPECT_EQ(host_counters.blocks_freed, (int64_t)failing + 1);
    }
}

}  // namespace
