// GIF through the system codec against ImageMagick's coalesced frames of the same file: frame
// offsets, the transparent index, the three disposals, delays (0 and 1 hundredth shown as
// 100 ms), the loop count, and a file cut in its second frame.
#include "sys_test.h"

#include <algorithm>
#include <string.h>

namespace {

// An animation on a 12 x 10 canvas: an opaque ground, then partly transparent frames at
// offsets with each disposal. "-loop" is added by the caller.
const char* const FRAMES =
    "-dispose none -delay 7 -size 12x10 xc:'#204080' "
    "-dispose background -delay 0 \\( -size 6x4 xc:none -fill '#ff0000' -draw 'rectangle 1,1 4,2' -repage +2+3 \\) "
    "-dispose previous -delay 1 \\( -size 5x5 xc:'#00ff00' -repage +6+1 \\) "
    "-dispose none -delay 25 \\( -size 4x4 xc:none -fill '#ffff00' -draw 'point 1,1' -repage +1+5 \\) ";

// ImageMagick's coalesced frames as R, G, B, A pictures.
std::vector<Image> coalesced(const std::string& gif, int count) {
    std::vector<Image> frames;
    std::string pattern = gif + "_%d.png";
    if (!run("convert '" + gif + "' -coalesce '" + pattern + "'")) return frames;
    for (int i = 0; i < count; i++) frames.push_back(read_picture(gif + "_" + std::to_string(i) + ".png"));
    return frames;
}

TEST(SystemGif, FramesComposedAsImageMagickCoalescesThem) {
    std::string gif = work_path("anim.gif");
    ASSERT_TRUE(run(std::string("convert ") + FRAMES + "-loop 0 '" + gif + "'"));
    Bytes file = read_bytes(gif);
    DecodeResult r = sys_decode("gif", file);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(r.width, 12);
    EXPECT_EQ(r.height, 10);
    std::vector<Image> want = coalesced(gif, 4);
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // Transparent pixels: only their alpha matters.
        Bytes got = r.frames[i];
        for (size_t p = 0; p + 3 < got.size(); p += 4)
            if (got[p + 3] == 0 && want[i].rgba.size() == got.size()) memcpy(&got[p], &want[i].rgba[p], 3);
        EXPECT_TRUE(pictures_near(got, r.width, r.height, want[i], 0));
    }
    EXPECT_EQ(r.delays, (std::vector<uint64_t>{70000, 100000, 100000, 250000}));
    EXPECT_EQ(r.play_count, 0u) << "a NETSCAPE count of 0 plays forever";
    // What the disposals leave, spelled out: background clears frame 1's area for frame 2,
    // previous takes frame 2's square away again for frame 3.
    EXPECT_TRUE(pixel_is(r.frames[1], 12, 3, 4, {255, 0, 0, 255}));
    EXPECT_TRUE(pixel_is(r.frames[2], 12, 3, 4, {0, 0, 0, 0}));
    EXPECT_TRUE(pixel_is(r.frames[2], 12, 7, 2, {0, 255, 0, 255}));
    EXPECT_TRUE(pixel_is(r.frames[3], 12, 7, 2, {0x20, 0x40, 0x80, 255}));
    EXPECT_TRUE(pixel_is(r.frames[3], 12, 2, 6, {255, 255, 0, 255}));
}

// ImageMagick's -loop n means n plays: it writes a NETSCAPE count of n - 1, and for n = 1 no
// block at all. A count of c is shown c + 1 times, as browsers show it; no block plays once.
TEST(SystemGif, LoopCount) {
    const struct {
        const char* options;
        bool has_block;
        uint64_t plays;
    } cases[] = {{"-loop 0", true, 0}, {"-loop 1", false, 1}, {"-loop 2", true, 2}, {"-loop 5", true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::string gif = work_path("loop.gif");
        ASSERT_TRUE(run(std::string("convert ") + FRAMES + c.options + " '" + gif + "'"));
        Bytes file = read_bytes(gif);
        const uint8_t netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        EXPECT_EQ(std::search(file.begin(), file.end(), netscape, netscape + 11) != file.end(), c.has_block);
        DecodeResult r = sys_decode("gif", file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.frames.size(), 4u);
        EXPECT_EQ(r.play_count, c.plays);
    }
}

TEST(SystemGif, CutShortAndDamaged) {
    std::string gif = work_path("cut.gif");
    ASSERT_TRUE(run(std::string("convert ") + FRAMES + "'" + gif + "'"));
    Bytes file = read_bytes(gif);
    EXPECT_FALSE(sys_decode("gif", file).damaged) << "the whole file";
    // Cut inside the last frame: the frames before it stay, the last keeps the rows read, and
    // the host is told that it is only part of the picture.
    Bytes cut(file.begin(), file.end() - 6);
    DecodeResult r = sys_decode("gif", cut);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.frames.size(), 4u);
    EXPECT_TRUE(r.damaged);
    // Cut in the screen descriptor: nothing to show.
    EXPECT_EQ(sys_decode("gif", Bytes(file.begin(), file.begin() + 9)).code, 102);
    // A canvas of 65535 x 65535 in a file of a few hundred bytes.
    Bytes huge = file;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    r = sys_decode("gif", huge);
    EXPECT_EQ(r.code, 202);
    EXPECT_EQ(r.problem, "");
}

}  // namespace
