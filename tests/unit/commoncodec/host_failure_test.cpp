// A host table whose heap or scratch allocations start failing at every possible call: each
// decode must then end with a non-zero code and no pixel block left, or succeed unharmed.
#include "codec_test.h"

namespace {

struct FailureCase {
    const char* name;
    const char* ext;
    Bytes file;
    int32_t heap_failure_code;  // the code when the first pixel block cannot be had
};

// A run-length coded (RLE8) BMP of horizontal stripes in runs of up to 255 pixels, and its picture.
Bytes rle_stripes(uint32_t width, uint32_t height, Image* want) {
    BmpRle bmp{width, (int32_t)height, 8, {}, {}};
    for (int i = 0; i < 16; i++) bmp.palette.insert(bmp.palette.end(), {(uint8_t)(i * 16), (uint8_t)(200 - i * 9), 77});
    *want = solid_image(width, height, 0, 0, 0, 255);
    for (uint32_t y = 0; y < height; y++) {  // from the bottom row up, as the file stores them
        for (uint32_t x = 0; x < width; x += 255) {
            uint32_t run = width - x < 255 ? width - x : 255, index = (y / 3 + x / 255) % 16;
            bmp.runs.insert(bmp.runs.end(), {(uint8_t)run, (uint8_t)index});
            for (uint32_t i = 0; i < run; i++)
                set_pixel(want, x + i, height - 1 - y, bmp.palette[3 * index], bmp.palette[3 * index + 1], 77, 255);
        }
        bmp.runs.insert(bmp.runs.end(), {0, 0});
    }
    bmp.runs.insert(bmp.runs.end(), {0, 1});
    return bmp_rle_file(bmp);
}

std::vector<FailureCase> failure_cases() {
    std::vector<ApngFrame> frames = {{solid_image(6, 5, 255, 0, 0, 255)},
                                     {pattern_image(3, 2, true), 1, 1, 1, 10, 1, 1},
                                     {pattern_image(2, 4, true), 4, 1, 1, 10, 2, 0}};
    Image rle_small;
    return {
        {"png", "png", stbw_png(pattern_image(6, 5, true), 4), 12},
        {"jpeg", "jpg", stbw_jpg(pattern_image(16, 9, false), 90), 12},
        {"bmp", "bmp", stbw_bmp(pattern_image(6, 5, false), 3), 12},
        {"bmp run-length coded", "bmp", rle_stripes(300, 5, &rle_small), 12},
        {"animated png", "apng", png_file(apng_chunks(6, 5, frames)), 102},
    };
}

TEST(HostFailure, FailingScratchAtEveryCall) {
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        DecodeResult good = decode(c.ext, c.file);
        ASSERT_EQ(good.code, 0);
        int64_t calls = host_counters.scratch_calls;
        ASSERT_GT(calls, 0);
        for (int64_t from = 0; from <= calls; from++) {
            SCOPED_TRACE("scratch fails from call " + std::to_string(from));
            host_counters_reset();
            host_counters.fail_scratch_from = from;
            DecodeResult r = host_decode(codec_plugin()->load_image, c.ext, c.file);
            EXPECT_EQ(r.problem, "");
            if (from < calls) {
                EXPECT_NE(r.code, 0);
                EXPECT_EQ(host_counters.blocks_taken, host_counters.blocks_freed);
            } else {
                ASSERT_EQ(r.code, 0);
                EXPECT_EQ(r.frames, good.frames);
            }
        }
    }
}

TEST(HostFailure, FailingHeapAtEveryPixelBlock) {
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        DecodeResult good = decode(c.ext, c.file);
        ASSERT_EQ(good.code, 0);
        int64_t blocks = host_counters.mem_calls;
        ASSERT_EQ(blocks, (int64_t)good.frames.size());
        for (int64_t from = 0; from < blocks; from++) {
            SCOPED_TRACE("heap fails from block " + std::to_string(from));
            host_counters_reset();
            host_counters.fail_mem_from = from;
            DecodeResult r = host_decode(codec_plugin()->load_image, c.ext, c.file);
            EXPECT_EQ(r.code, c.heap_failure_code);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(host_counters.blocks_taken, from);
            EXPECT_EQ(host_counters.blocks_freed, from);
        }
    }
}

}  // namespace

// Pictures of a megabyte and more: the library's large buffers come from the heap and go back
// as it releases them, the picture itself is handed over from there (it never passes through
// the scratch arena), and a heap failure anywhere inside the library ends the call with the
// out-of-memory code and every block given back.
TEST(HostFailure, LargePicturesThroughTheHeap) {
    const uint32_t w = 1024, h = 768;
    Image alpha = pattern_image(w, h, true), opaque = pattern_image(w, h, false), grey = solid_image(w, h, 0, 0, 0, 255);
    Image stripes;
    std::vector<uint16_t> samples(w * h);
    for (uint32_t i = 0; i < w * h; i++) {
        samples[i] = (uint16_t)(i * 37);
        uint8_t v = (uint8_t)((samples[i] * 255u + 32767) / 65535);
        set_pixel(&grey, i % w, i / w, v, v, v, 255);
    }
    struct LargeCase {
        const char* name;
        const char* ext;
        Bytes file;
        const Image& want;
    };
    const LargeCase cases[] = {
        {"png RGBA", "png", stbw_png(alpha, 4), alpha},
        {"png RGB, widened by the library", "png", stbw_png(opaque, 3), opaque},
        {"bmp 24-bit", "bmp", stbw_bmp(opaque, 3), opaque},
        {"bmp run-length coded, runs of 255", "bmp", rle_stripes(w, h, &stripes), stripes},
        {"pgm 16-bit, widened here", "pgm", pnm16_file(w, h, true, 65535, samples), grey},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult good = decode(c.ext, c.file);
        ASSERT_EQ(good.code, 0);
        EXPECT_EQ(good.problem, "");
        ASSERT_EQ(good.frames.size(), 1u);
        EXPECT_TRUE(pixels_near(good.frames[0], c.want));
        EXPECT_LT(host_counters.scratch_bytes, c.want.rgba.size() / 4);
        int64_t calls = host_counters.mem_calls;
        ASSERT_GT(calls, 0);
        for (int64_t from = 0; from < calls; from++) {
            SCOPED_TRACE("heap fails from call " + std::to_string(from));
            host_counters_reset();
            host_counters.fail_mem_from = from;
            DecodeResult r = host_decode(codec_plugin()->load_image, c.ext, c.file);
            EXPECT_EQ(r.code, 12);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(host_counters.blocks_taken, host_counters.blocks_freed);
        }
    }
}
