// Host allocations that fail at every call in turn, for a file of each format: each decode
// must then end with a non-zero code and every block given back, or succeed unharmed.
#include "sys_test.h"

namespace {

// One format's sample. ext does double duty: it names the file that make must leave behind, and it
// is the extension handed to the decoder.
struct FailureCase {
    const char* name;
    const char* ext;
    const char* make;  // a shell command writing f.<ext> in the work folder
};

const FailureCase CASES[] = {
    {"jpeg, turned", "jpg", "convert -size 24x16 gradient:red-blue -quality 90 f.jpg && "
                            "exiftool -q -overwrite_original -n -Orientation=6 f.jpg"},
    {"gif animation", "gif", "convert -dispose previous -delay 5 -size 9x7 xc:red -size 4x4 xc:blue -loop 0 f.gif"},
    {"webp animation", "webp", "convert -size 8x6 xc:'#204080' f1.png && cwebp -quiet -lossless f1.png -o f1.webp && "
                               "webpmux -frame f1.webp +100+0+0+0-b -frame f1.webp +50+0+0+1+b -o f.webp"},
    {"heic", "heic", "convert -size 24x16 gradient:red-blue f.png && heif-enc -q 50 -o f.heic f.png"},
    {"jxl", "jxl", "convert -size 24x16 gradient:red-blue f.png && cjxl -d 0 f.png f.jxl"},
    {"tiff", "tif", "convert -size 24x16 gradient:red-blue -compress lzw f.tif"},
    {"16-bit CMYK tiff with alpha and a profile, turned", "tif",
     "convert -size 24x16 gradient:red-blue -alpha set -colorspace CMYK -depth 16 -compress lzw "
     "-profile /usr/share/color/icc/ghostscript/default_cmyk.icc f.tif && tiffset -s 274 6 f.tif"},
    {"svg", "svg", "echo '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><circle cx=\"5\" cy=\"5\" "
                   "r=\"4\" fill=\"red\"/></svg>' > f.svg"},
};

// An undisturbed decode counts the allocation calls and gives the reference frames. The decode is
// then repeated once per counted call: with 5 heap calls, the heap fails from call 0, then 1, up
// to 4.
TEST(SystemHostFailure, FailingHeapOrScratchAtEveryCall) {
    for (const FailureCase& c : CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.make));
        Bytes file = read_bytes(work_path(std::string("f.") + c.ext));
        DecodeResult good = sys_decode(c.ext, file);
        ASSERT_EQ(good.code, 0);
        ASSERT_EQ(good.problem, "");
        // Copied out now, because the resets in the loop below clear the counters.
        int64_t heap_calls = host_counters.mem_calls, scratch_calls = host_counters.scratch_calls;
        // Round 0 makes scratch memory fail, round 1 the heap, never both at once.
        for (int heap = 0; heap < 2; heap++) {
            int64_t calls = heap ? heap_calls : scratch_calls;
            for (int64_t from = 0; from < calls; from++) {
                SCOPED_TRACE(std::string(heap ? "heap" : "scratch") + " fails from call " + std::to_string(from));
                // Must come before the failure point is set, so that from counts this decode's
                // calls alone.
                host_counters_reset();
                (heap ? host_counters.fail_mem_from : host_counters.fail_scratch_from) = from;
                DecodeResult r = host_decode(sys_plugin()->load_image, c.ext, file);
                EXPECT_EQ(r.problem, "");
                // Success despite a failed allocation is allowed, but only with the same pixels.
                if (r.code == 0) EXPECT_EQ(r.frames, good.frames);
                else EXPECT_EQ(host_counters.blocks_taken, host_counters.blocks_freed);
            }
        }
    }
}

}  // namespace
