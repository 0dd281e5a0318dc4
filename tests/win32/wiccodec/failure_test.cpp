// Files the plug-in refuses or leaves to another plug-in: cut-short files of every format give a
// picture of their declared size or "damaged" with the HRESULT logged; what no decoder reads, and
// animated PNG, is declined; sizes beyond the bound are refused before anything large is taken; a
// host allocation that fails at any point leaves no block behind.
#include <string.h>

#include <algorithm>

#include "wic_test.h"

namespace {

Bytes cut(const Bytes& file, double fraction) { return Bytes(file.begin(), file.begin() + (ptrdiff_t)(file.size() * fraction)); }

TEST(WicFailure, CutShortFilesAreDamagedOrAsLargeAsDeclared) {
    struct Source {
        const char* file;
        const char* ext;
        int64_t width, height;
    } sources[] = {
        {"baseline.jpg", "jpg", 48, 32}, {"progressive.jpg", "jpg", 48, 32}, {"disposals.gif", "gif", 40, 30},
        {"pages.tif", "tif", 48, 32},    {"sizes.ico", "ico", 48, 48},       {"rle8.bmp", "bmp", 48, 32},
        {"photo.jxr", "jxr", 48, 32},    {"plain.dds", "dds", 48, 32},
    };
    for (const Source& s : sources) {
        DecodeResult whole = wic_decode(s.ext, fixture(s.file));
        EXPECT_FALSE(whole.damaged) << s.file;
        for (double fraction : {0.5, 0.9}) {
            SCOPED_TRACE(std::string(s.file) + " cut to " + std::to_string(fraction));
            DecodeResult result;
            std::string printed = printed_by([&] { result = wic_decode(s.ext, cut(fixture(s.file), fraction)); });
            EXPECT_EQ(result.problem, "");
            if (result.code == 0) {
                EXPECT_EQ(result.width, s.width);
                EXPECT_EQ(result.height, s.height);
                // An animation that stops short of its frames says so to the host.
                if (result.frames.size() < whole.frames.size()) EXPECT_TRUE(result.damaged) << printed;
            } else {
                EXPECT_EQ(result.code, 10);
                EXPECT_NE(printed.find("HRESULT 0x"), std::string::npos) << printed;
            }
        }
    }
}

// An animated PNG of two frames, built by the codec tests' chunk writer.
Bytes animated_png() {
    Image a = solid_image(4, 3, 255, 0, 0, 255), b = solid_image(4, 3, 0, 0, 255, 255);
    return png_file(apng_chunks(4, 3, {apng_frame(a, 0, 0), apng_frame(b, 0, 0)}));
}

TEST(WicFailure, WhatNoInstalledDecoderReadsIsDeclined) {
    const char* svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    Bytes noise(300);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 131 + 7);
    struct Row {
        const char* what;
        const char* ext;
        Bytes file;
        const char* says;
    } rows[] = {
        {"bytes of no format", "jpg", noise, "no installed decoder"},
        {"SVG text", "bmp", Bytes(svg, svg + strlen(svg)), "no installed decoder"},
        {"an animated PNG", "png", animated_png(), "animated PNG"},
        {"a still PNG under apng", "apng", stbw_png(solid_image(4, 3, 9, 9, 9, 255), 4), "animated PNG"},
    };
    for (const Row& row : rows) {
        DecodeResult result;
        std::string printed = printed_by([&] { result = wic_decode(row.ext, row.file); });
        EXPECT_EQ(result.code, PLUGIN_DECLINED) << row.what;
        EXPECT_EQ(result.problem, "") << row.what;
        EXPECT_NE(printed.find(row.says), std::string::npos) << row.what << ": " << printed;
    }
}

TEST(WicFailure, AWebPIsDeclinedWhereNoWebPDecoderIsInstalled) {
    if (wic_registers("webp")) GTEST_SKIP() << "this system has a WebP decoder";
    DecodeResult result;
    std::string printed = printed_by([&] { result = wic_decode("webp", fixture("upright.webp")); });
    EXPECT_EQ(result.code, PLUGIN_DECLINED);
    EXPECT_NE(printed.find("HRESULT 0x88982F50"), std::string::npos) << printed;  // component not found
}

// The baseline JPEG with the frame size in its SOF0 replaced.
Bytes jpeg_declaring(uint16_t width, uint16_t height) {
    Bytes jpeg = fixture("baseline.jpg");
    for (size_t at = 2; at + 9 < jpeg.size(); at++)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
            jpeg[at + 5] = (uint8_t)(height >> 8);
            jpeg[at + 6] = (uint8_t)height;
            jpeg[at + 7] = (uint8_t)(width >> 8);
            jpeg[at + 8] = (uint8_t)width;
            return jpeg;
        }
    ADD_FAILURE() << "no SOF0 in baseline.jpg";
    return jpeg;
}

// A 24-bit BMP header declaring width x height, and 16 bytes of pixels.
Bytes bmp_declaring(int32_t width, int32_t height) {
    Bytes bmp = {'B', 'M'};
    auto put32 = [&](uint32_t v) { bmp.insert(bmp.end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}); };
    auto put16 = [&](uint16_t v) { bmp.insert(bmp.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); };
    put32(54 + 16), put32(0), put32(54);
    put32(40), put32((uint32_t)width), put32((uint32_t)height), put16(1), put16(24);
    for (int i = 0; i < 6; i++) put32(0);
    bmp.resize(bmp.size() + 16, 0);
    return bmp;
}

// The icon with a PNG entry, that PNG's IHDR declaring 40000 x 40000.
Bytes icon_declaring_a_huge_png() {
    Bytes ico = fixture("png_entry.ico");
    static const uint8_t ihdr[] = {'I', 'H', 'D', 'R'};
    auto at = std::search(ico.begin(), ico.end(), ihdr, ihdr + 4);
    EXPECT_NE(at, ico.end()) << "no PNG entry";
    static const uint8_t size[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40};  // 40000, big-endian
    if (at != ico.end()) std::copy(size, size + 8, at + 4);
    return ico;
}

TEST(WicFailure, PicturesBeyondTheBoundAreRefusedBeforeTheyAreAllocated) {
    DecodeResult fits = wic_decode("jpg", jpeg_declaring(16384, 1024));
    EXPECT_NE(fits.code, 13) << "16384 x 1024 is within the bound";
    struct Row {
        const char* what;
        const char* ext;
        Bytes file;
    } rows[] = {
        {"JPEG of 60000 x 60000", "jpg", jpeg_declaring(60000, 60000)},
        {"JPEG of 16385 x 16384", "jpg", jpeg_declaring(16385, 16384)},
        {"BMP of 20000 x 20000", "bmp", bmp_declaring(20000, 20000)},
        {"top-down BMP of 30000 x 10000", "bmp", bmp_declaring(30000, -10000)},
        {"icon whose PNG is 40000 x 40000", "ico", icon_declaring_a_huge_png()},
    };
    for (const Row& row : rows) {
        DecodeResult result = wic_decode(row.ext, row.file);
        EXPECT_EQ(result.code, 13) << row.what;
        EXPECT_EQ(host_counters.blocks_taken, 0) << row.what;
        EXPECT_LT(host_counters.scratch_bytes, 1u << 20) << row.what;
    }
}

// Every host allocation a decode makes is failed in turn: each run ends with "out of memory" and
// leaves nothing (the harness counts blocks), until a run needs no more than were allowed.
TEST(WicFailure, AFailedHostAllocationLeavesNoBlock) {
    struct Source {
        const char* file;
        const char* ext;
    } sources[] = {{"baseline.jpg", "jpg"}, {"orient6.jpg", "jpg"}, {"disposals.gif", "gif"}, {"sizes.ico", "ico"}};
    for (const Source& s : sources) {
        Bytes file = fixture(s.file);
        for (int slot = 0; slot < 2; slot++) {
            for (int64_t from = 0;; from++) {
                SCOPED_TRACE(std::string(s.file) + (slot ? " scratch" : " heap") + " call " + std::to_string(from));
                ASSERT_LT(from, 64) << "no run succeeded";
                host_counters_reset();
                (slot ? host_counters.fail_scratch_from : host_counters.fail_mem_from) = from;
                DecodeResult result;
                printed_by([&] { result = host_decode(wic_plugin()->load_image, s.ext, file); });
                EXPECT_EQ(result.problem, "");
                if (result.code == 0) break;
                EXPECT_EQ(result.code, 12);
            }
        }
    }
}

}  // namespace
