// Scenarios of the Windows build's WIC plug-in, with no ImageMagick anywhere the viewer could
// start it: an animated GIF plays with its frame bar, its frames composed on the logical screen,
// and a cut-short GIF names itself and the plug-in's reason. The Linux build decodes GIF through
// plug-ins of its own; these are skipped there.
#include <sys/stat.h>

#include "e2e_support.h"

namespace {

constexpr uint32_t RED = 0xFFE00000, GREEN = 0xFF00E000, BLUE = 0xFF0000E0;

// 60 x 40: a red screen; a green 30 x 20 patch at (15, 10) over it, the corners still red; then
// blue. Three tenths of a second each, played forever.
bool write_animated_gif(const std::string& path) {
    return run_imagemagick({"-delay", "30", "-dispose", "none", "-size", "60x40", "xc:#e00000", "-page", "+15+10",
                            "-size", "30x20", "xc:#00e000", "-page", "+0+0", "-size", "60x40", "xc:#0000e0",
                            "-loop", "0", path});
}

bool no_converter_beside(const Viewer& viewer) {
    struct stat st;
    return stat((viewer.dir + "/magick.exe").c_str(), &st) != 0 && stat((viewer.dir + "/convert.exe").c_str(), &st) != 0;
}

TEST_F(Scenario, AGifAnimatesWithItsFrameBarWithoutImageMagick) {
    if (!launch.windows) GTEST_SKIP() << "the WIC plug-in is the Windows build's";
    ASSERT_TRUE(write_animated_gif(picture_path("anim.gif"))) << "ImageMagick could not make the GIF";
    ASSERT_TRUE(start({arg(picture_path("anim.gif"))}));
    ASSERT_TRUE(no_converter_beside(viewer));

    ContentView view = centred_view(solid_image(60, 40, 0, 0, 0, 255), 100, true);
    int left = 0, top = 0;
    ASSERT_TRUE(client_of_pixel(solid_image(60, 40, 0, 0, 0, 255), view, 0, 0, &left, &top));
    const int middle_x = view.x + view.w / 2, middle_y = view.y + view.h / 2;
    auto frame_of = [&](const Shot& s) {
        uint32_t middle = s.at(middle_x, middle_y), corner = s.at(left + 1, top + 1);
        if (middle == RED && corner == RED) return 0;
        if (middle == GREEN && corner == RED) return 1;  // the patch composed on the red screen
        if (middle == BLUE && corner == BLUE) return 2;
        return -1;
    };
    ASSERT_TRUE(wait([&](const Shot& s) { return frame_of(s) >= 0; }, 15000)) << "no frame of the GIF shown";
    const BarSizes s = bar_sizes(100);
    EXPECT_TRUE(rect_is(shot, client_w() - 2, s.info_h, 2, s.frame_h - 1, BAR)) << "the frame bar under the info bar";
    EXPECT_TRUE(rect_is(shot, 0, s.info_h + s.frame_h - 1, client_w(), 1, BAR_LINE)) << "its bottom line";

    // Every frame comes round, in order.
    int frame = frame_of(shot);
    for (int step = 1; step <= 3; step++) {
        int next = (frame + 1) % 3;
        ASSERT_TRUE(wait([&](const Shot& now) { return frame_of(now) == next; }))
            << "frame " << next << " did not follow frame " << frame;
        frame = next;
    }
    const std::string log = viewer_log(viewer);
    EXPECT_EQ(log.find("Error starting process"), std::string::npos) << "the converter was asked:\n" << log;
}

TEST_F(Scenario, ACutShortGifIsNamedDamaged) {
    if (!launch.windows) GTEST_SKIP() << "the WIC plug-in is the Windows build's";
    const std::string whole = picture_path("whole.gif"), cut = picture_path("cut.gif");
    ASSERT_TRUE(write_animated_gif(whole));
    std::string bytes;
    ASSERT_TRUE(read_file(whole, &bytes));
    ASSERT_TRUE(write_file(cut, bytes.data(), bytes.size() / 2));
    ASSERT_TRUE(start({arg(cut)}));
    ASSERT_TRUE(no_converter_beside(viewer));
    const std::string expected = "FAILED TO LOAD IMAGE cut.gif: damaged or truncated";
    std::string text;
    for (int waited = 0; waited < 10000; waited += 50) {
        read_file(viewer.dir + "/config/brisalux.log", &text);
        if (text.find(expected) != std::string::npos) break;
        pump_events(server, 50);
    }
    EXPECT_NE(text.find(expected), std::string::npos) << "in config/brisalux.log:\n" << text;
    EXPECT_NE(viewer_log(viewer).find("wiccodec: "), std::string::npos) << "the plug-in's own line with the HRESULT";
}

}  // namespace
