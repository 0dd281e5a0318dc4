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

// The log as a user finds it: standard error on Linux, config/brisalux.log beside the program on
// Windows (where a windowed program shows no console).
std::string user_log(const Launch& launch, const Viewer& viewer) {
    if (!launch.windows) return viewer_log(viewer);
    std::string text;
    FILE* f = fopen((viewer.dir + "/config/brisalux.log").c_str(), "rb");
    if (!f) return text;
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
    fclose(f);
    return text;
}

TEST_F(Scenario, AFileThatCannotBeShownSaysWhyOnScreenAndInTheLog) {
    struct Row {
        const char* name;
        bool written;
        const char* reason;
    } rows[] = {{"broken.png", true, "damaged or truncated"}, {"missing.png", false, "not found"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.written) {
            FILE* f = fopen(picture_path(row.name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fputs("this is not a picture", f);
            fclose(f);
        }
        if (&row == rows) {
            ASSERT_TRUE(start({arg(picture_path(row.name))}));
        } else {
            viewer_close(server, &viewer, 5000);
            ASSERT_TRUE(restart({arg(picture_path(row.name))}));
        }
        // White text in the middle of the content area, where a grey view used to be.
        ASSERT_TRUE(wait(content_shows_message)) << "no message in the content area";
        std::string expected = std::string("FAILED TO LOAD IMAGE ") + row.name + ": " + row.reason;
        bool logged = false;
        for (int waited = 0; waited < 5000 && !logged; waited += 50) {
            logged = user_log(launch, viewer).find(expected) != std::string::npos;
            if (!logged) pump_events(server, 50);
        }
        EXPECT_TRUE(logged) << "looked for: " << expected << "\nin:\n" << user_log(launch, viewer);
    }
}

}  // namespace
