// GIF animations through the plug-in: every frame composed on the logical screen as ImageMagick's
// -coalesce composes it (offsets, transparency, the three disposals), delays in microseconds with
// 0 and 1 hundredth shown as 100 ms, play counts from the NETSCAPE2.0 extension wherever it
// stands, and the bounds on the canvas and on all frames together.
#include <string.h>

#include <algorithm>
#include <fstream>

#include "wic_test.h"

namespace {

std::vector<uint64_t> reference_delays(const std::string& name) {
    std::ifstream in(fixture_path(name + ".delays"));
    std::vector<uint64_t> delays;
    for (uint64_t hundredths; in >> hundredths;) delays.push_back(hundredths <= 1 ? 100000 : hundredths * 10000);
    return delays;
}

TEST(WicGif, FramesAreComposedAsBrowsersDo) {
    for (const char* name : {"disposals", "offset"}) {
        SCOPED_TRACE(name);
        DecodeResult result = wic_decode("gif", fixture(std::string(name) + ".gif"));
        ASSERT_EQ(result.code, 0);
        EXPECT_EQ(result.problem, "");
        std::vector<uint64_t> delays = reference_delays(name);
        ASSERT_EQ(result.frames.size(), delays.size());
        if (delays.size() > 1) {
            EXPECT_EQ(result.delays, delays);
        }
        for (size_t k = 0; k < result.frames.size(); k++)
            EXPECT_TRUE(picture_near(result.frames[k], result.width, result.height,
                                     reference(std::string(name) + "." + std::to_string(k) + ".pam"), 0))
                << "frame " << k;
    }
}

TEST(WicGif, DelaysOfNoneAndOneHundredthShowForATenthOfASecond) {
    DecodeResult result = wic_decode("gif", fixture("disposals.gif"));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.delays, (std::vector<uint64_t>{100000, 100000, 70000, 250000}));
}

// The file inserted before the loop extension of disposals.gif: an XMP application extension, so
// that NETSCAPE2.0 is the file's second one.
Bytes with_xmp_first(Bytes gif) {
    static const uint8_t netscape[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    auto at = std::search(gif.begin(), gif.end(), netscape, netscape + sizeof netscape);
    EXPECT_NE(at, gif.end()) << "no NETSCAPE2.0 extension";
    static const uint8_t xmp[] = {0x21, 0xFF, 0x0B, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P',
                                  0x03, '<', 'x', '>', 0x00};
    gif.insert(at, xmp, xmp + sizeof xmp);
    return gif;
}

TEST(WicGif, PlayCountFollowsTheLoopExtension) {
    struct Row {
        const char* what;
        Bytes file;
        uint64_t play_count;
    } rows[] = {
        {"-loop 0: forever", fixture("loop0.gif"), 0},
        {"-loop 1: no extension, once", fixture("loop1.gif"), 1},
        {"-loop 5: count 4, five times", fixture("loop5.gif"), 5},
        {"-loop 3: count 2, three times", fixture("disposals.gif"), 3},
        {"the loop extension after another one", with_xmp_first(fixture("disposals.gif")), 3},
    };
    for (const Row& row : rows) {
        DecodeResult result = wic_decode("gif", row.file);
        ASSERT_EQ(result.code, 0) << row.what;
        EXPECT_GT(result.frames.size(), 1u) << row.what;
        EXPECT_EQ(result.play_count, row.play_count) << row.what;
    }
}

// A GIF of frames 1 x 1 pixel on a logical screen of the given size: frames x (index 0 of a
// two-colour table, with its own control block).
Bytes tiny_frames_gif(uint16_t screen_width, uint16_t screen_height, int frames) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', (uint8_t)screen_width, (uint8_t)(screen_width >> 8),
                 (uint8_t)screen_height, (uint8_t)(screen_height >> 8), 0x80, 0, 0,
                 255, 0, 0, 0, 0, 255};
    for (int k = 0; k < frames; k++) {
        const uint8_t frame[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0,            // control: 10 hundredths
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,         // 1 x 1 at the corner
                                 2, 2, 0x44, 0x01, 0};                    // clear, 0, end
        gif.insert(gif.end(), frame, frame + sizeof frame);
    }
    gif.push_back(0x3B);
    return gif;
}

TEST(WicGif, CanvasAndFramesAreBoundedBeforeAnyPixelBlockIsTaken) {
    DecodeResult small = wic_decode("gif", tiny_frames_gif(3, 2, 2));
    ASSERT_EQ(small.code, 0) << "the hand-made frames decode";
    EXPECT_EQ(small.width, 3);
    ASSERT_EQ(small.frames.size(), 2u);
    EXPECT_EQ(small.frames[0][0], 255);  // red at the corner
    EXPECT_EQ(small.frames[0][7], 0);    // transparent beside it

    struct Row {
        const char* what;
        Bytes file;
        int32_t code;
    } rows[] = {
        {"a screen of 65535 x 65535", tiny_frames_gif(65535, 65535, 1), 13},
        {"five frames of 16384 x 16384 (5 GiB)", tiny_frames_gif(16384, 16384, 5), 14},
    };
    for (const Row& row : rows) {
        DecodeResult result = wic_decode("gif", row.file);
        EXPECT_EQ(result.code, row.code) << row.what;
        EXPECT_EQ(host_counters.blocks_taken, 0) << row.what;
        EXPECT_LT(host_counters.scratch_bytes, 1u << 20) << row.what;
    }
}

}  // namespace
