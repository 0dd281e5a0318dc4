// Scenarios about what the file system hands the viewer: a file name that is not valid UTF-8
// (Linux file names are bytes) opens, shows its picture, and its info bar reads exactly as the
// same name with U+FFFD in place of the bad byte would.
#include <filesystem>

#include "e2e_support.h"

namespace {

struct InfoBarShot {
    bool ok = false;
    Shot shot;
};

TEST_F(Scenario, FileNameThatIsNotUtf8ShowsTheReplacementCharacter) {
    if (launch.windows) GTEST_SKIP() << "Windows file names are UTF-16; no byte sequence to get wrong";
    Image image = pattern_image(40, 30, false);
    const BarSizes s = bar_sizes(100);
    // The same picture, size and time under three names, each alone in its folder, so that the
    // name is the only thing that differs in the info bar.
    const std::string names[] = {"caf\xE9 \xFF.png", "caf\xEF\xBF\xBD \xEF\xBF\xBD.png", "cafe e.png"};
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        std::string folder = picture_path("folder" + std::to_string(i));
        std::filesystem::create_directories(folder);
        paths.push_back(folder + "/" + names[i]);
        ASSERT_TRUE(write_png_file(paths.back(), image));
    }
    auto when = std::filesystem::last_write_time(paths[0]);
    for (const std::string& path : paths) std::filesystem::last_write_time(path, when);

    std::vector<Shot> bars;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        if (i == 0) {
            ASSERT_TRUE(start({arg(paths[0])}));
        } else {
            viewer_close(server, &viewer, 5000);
            ASSERT_TRUE(restart({arg(paths[(size_t)i])}));
        }
        ASSERT_TRUE(wait_content(image, centred_view(image))) << "the picture is not shown";
        ASSERT_TRUE(settle_folder());
        ASSERT_TRUE(stable());
        Shot bar;
        ASSERT_TRUE(capture_screen(server, box().x, box().y, box().w, s.info_h, &bar));
        bars.push_back(bar);
    }
    EXPECT_TRUE(bars[0].pixels == bars[1].pixels) << "the bad bytes are not drawn as U+FFFD";
    if (bars[0].pixels != bars[1].pixels)
        for (int i = 0; i < 3; i++) save_png(e2e_failure_dir() + "/info-bar-" + std::to_string(i) + ".png", bars[(size_t)i]);
    EXPECT_TRUE(bars[0].pixels != bars[2].pixels) << "the info bar does not show the name at all";
    const std::string output = viewer_log(viewer);
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
}

}  // namespace
