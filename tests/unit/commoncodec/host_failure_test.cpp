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

std::vector<FailureCase> failure_cases() {
    std::vector<ApngFrame> frames = {{solid_image(6, 5, 255, 0, 0, 255)},
                                     {pattern_image(3, 2, true), 1, 1, 1, 10, 1, 1},
                                     {pattern_image(2, 4, true), 4, 1, 1, 10, 2, 0}};
    return {
        {"png", "png", stbw_png(pattern_image(6, 5, true), 4), 12},
        {"jpeg", "jpg", stbw_jpg(pattern_image(16, 9, false), 90), 12},
        {"bmp", "bmp", stbw_bmp(pattern_image(6, 5, false), 3), 12},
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
