// Still images of every registered format, made by the tests' own writers, decoded through the
// built plug-in: size, exact pixels (JPEG within a tolerance), one frame with delay 0.
#include "codec_test.h"

namespace {

// The picture a grey decoder gives for an image whose grey value is taken from red.
Image grey_of(const Image& image, bool alpha_from_green) {
    Image out = image;
    // Working on a copy keeps the width and height, so only the pixel bytes change.
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i + 1] = out.rgba[i + 2] = out.rgba[i];
        // Green is read from image because the line above has already overwritten it in out. A
        // pixel (10, 20, 30, 40) becomes (10, 10, 10, 20) with alpha_from_green and (10, 10, 10,
        // 255) without.
        out.rgba[i + 3] = alpha_from_green ? image.rgba[i + 1] : 255;
    }
    return out;
}

Bytes png_16bit(const Image& image) {
    // Each 16-bit sample's high byte is the 8-bit value; the low byte must not leak into it.
    Bytes raw;
    for (uint8_t v : image.rgba) {
        raw.push_back(v);
        // PNG stores the high byte first. The XOR makes the low byte differ from v for every v
        // (0x00 is followed by 0xA5, 0xFF by 0x5A), so a decoder that took the wrong byte would
        // fail the exact comparison.
        raw.push_back((uint8_t)(v ^ 0xA5));
    }
    // Colour type 6 is RGBA, so a pixel takes four samples of two bytes and a row width * 8 bytes:
    // 56 for a width of 7.
    return png_file({ihdr_chunk(image.width, image.height, 16, 6), {"IDAT", zlib_scanlines(raw, image.width * 8, image.height)},
                     iend_chunk()});
}

// A palette PNG: index i of the pattern below, with the last two palette entries translucent.
struct PaletteFixture {
    Bytes file;
    Image want;
};
PaletteFixture png_palette(uint32_t width, uint32_t height) {
    const uint8_t palette[5][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 128}, {1, 2, 3, 0}};
    PngChunk plte{"PLTE", {}}, trns{"tRNS", {}};
    // PLTE holds three colour bytes per entry and tRNS one alpha byte, so the four-byte entries
    // are split between the two chunks in the same order.
    for (const auto& entry : palette) {
        plte.data.insert(plte.data.end(), entry, entry + 3);
        trns.data.push_back(entry[3]);
    }
    Bytes raw;
    Image want{width, height, {}};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // With a width of 6, row 0 uses the indices 0 1 2 3 4 0 and row 1 starts at 2, so rows
            // differ and both translucent entries occur.
            uint8_t index = (uint8_t)((x + 2 * y) % 5);
            raw.push_back(index);
            want.rgba.insert(want.rgba.end(), palette[index], palette[index] + 4);
        }
    // Colour type 3 at depth 8 stores one index byte per pixel, hence a row length of width. PNG
    // requires PLTE before tRNS and both before IDAT.
    Bytes file = png_file({ihdr_chunk(width, height, 8, 3), plte, trns, {"IDAT", zlib_scanlines(raw, width, height)},
                           iend_chunk()});
    return {file, want};
}

// Neighbouring pixels differ by at most 8 per channel, which JPEG keeps closely. The casts wrap
// from a side of 33 on, since 32 * 8 becomes 0, and that would put a hard edge into the picture.
Image smooth_image(uint32_t width, uint32_t height) {
    Image image{width, height, {}};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            image.rgba.insert(image.rgba.end(), {(uint8_t)(x * 8), (uint8_t)(y * 8), 128, 255});
    return image;
}

// ext is the name the decode is asked for and need not match the data in file: one case passes PNG
// data as jpg.
struct StillCase {
    std::string name;
    const char* ext;
    Bytes file;
    Image want;
    int tolerance;
};

std::vector<StillCase> still_cases() {
    // The odd width matters for formats that pad rows: a 24-bit BMP row of 7 pixels has 21 bytes
    // and is padded to 24.
    Image alpha = pattern_image(7, 5, true), opaque = pattern_image(7, 5, false), smooth = smooth_image(16, 16);
    PaletteFixture palette = png_palette(6, 4);
    return {
        {"png 8-bit RGBA", "png", stbw_png(alpha, 4), alpha, 0},
        {"png 8-bit RGB", "png", stbw_png(opaque, 3), opaque, 0},
        {"png grey", "png", stbw_png(alpha, 1), grey_of(alpha, false), 0},
        {"png grey with alpha", "apng", stbw_png(alpha, 2), grey_of(alpha, true), 0},
        {"png 16-bit RGBA", "png", png_16bit(alpha), alpha, 0},
        {"png palette with tRNS", "png", palette.file, palette.want, 0},
        {"png data registered as jpg", "jpg", stbw_png(alpha, 4), alpha, 0},
        {"jpeg as jpg", "jpg", stbw_jpg(smooth, 100), smooth, 6},
        {"jpeg as jpeg", "jpeg", stbw_jpg(smooth, 100), smooth, 6},
        {"bmp 24-bit", "bmp", stbw_bmp(opaque, 3), opaque, 0},
        {"bmp 32-bit with alpha", "bmp", stbw_bmp(alpha, 4), alpha, 0},
        {"tga RGBA", "tga", stbw_tga(alpha, 4), alpha, 0},
        {"tga RGB", "tga", stbw_tga(opaque, 3), opaque, 0},
        {"psd RGB", "psd", psd_file(opaque), opaque, 0},
        {"ppm", "ppm", pnm_file(opaque, false), opaque, 0},
        {"pgm", "pgm", pnm_file(opaque, true), grey_of(opaque, false), 0},
    };
}

TEST(StillFormats, DecodeToTheirPixels) {
    for (const StillCase& c : still_cases()) {
        SCOPED_TRACE(c.name);
        // An empty file means the writer failed, which would otherwise look like a decoder fault.
        ASSERT_FALSE(c.file.empty());
        DecodeResult r = decode(c.ext, c.file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        // This must stop the test on a mismatch, because the lines below index the first delay and
        // frame.
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(r.delays[0], 0u);
        EXPECT_TRUE(pixels_near(r.frames[0], c.want, c.tolerance));
        EXPECT_EQ(host_counters.blocks_taken, 1);  // the one pixel block, handed over
    }
}

TEST(StillFormats, RegistersNineRasterFormatsAtPriorityMinusOne) {
    const CodecEntry* plugin = codec_plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->info.priority, -1);
    const char* expected[] = {"bmp", "png", "apng", "jpg", "jpeg", "psd", "tga", "ppm", "pgm"};
    // The loop below indexes formats up to 8, so a wrong count has to end the test here.
    ASSERT_EQ(plugin->info.format_count, 9);
    for (int i = 0; i < 9; i++) {
        const PluginFormat& f = plugin->info.formats[i];
        EXPECT_EQ(f.flags, 0u) << expected[i];
        EXPECT_EQ(std::string(f.ext, (size_t)f.ext_len), expected[i]);
        // The extension has to work both as a counted string and as a C string, so the byte right
        // after ext_len must be the terminator.
        EXPECT_EQ(f.ext[f.ext_len], '\0') << expected[i];
    }
}

}  // namespace
