// Scenarios about what the viewer lists: a folder named at start shows its first picture, several
// files named at start are stepped through in the order given, a file copied into the open
// folder joins the list (the counter changes), and a shown file deleted from outside says it is
// not found.
#include <X11/keysym.h>

#include <filesystem>

#include "e2e_support.h"

namespace {

// Waits for the middle of the content to show rgb.
#define ASSERT_SHOWS(files, index)                                                                     \
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == (files)[(size_t)(index)].rgb; })) \
        << "expected " << (files)[(size_t)(index)].name << ", the middle shows " << hex(content_middle(shot, view))

TEST_F(Scenario, AFolderOnTheCommandLineShowsItsFirstPicture) {
    const std::vector<Solid> files = {{"a9.png", 0xFFC00000}, {"a10.png", 0xFF00C000}, {"b.png", 0xFF0000C0}};
    ASSERT_TRUE(write_solids(this, {files[2], files[1], files[0]}));
    ASSERT_TRUE(write_file(picture_path("a.txt"), "not a picture", 13));
    ASSERT_TRUE(start({arg(pictures)}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_SHOWS(files, 0);
    ASSERT_TRUE(settle_folder());
    // The folder is listed as for a file: the next picture in name order follows.
    key_tap(server, XK_Next);
    ASSERT_SHOWS(files, 1);
}

TEST_F(Scenario, SeveralFilesOnTheCommandLineStepInTheOrderGiven) {
    std::filesystem::create_directories(picture_path("other"));
    const std::vector<Solid> files = {{"c.png", 0xFFC00000}, {"other/b.png", 0xFF00C000}, {"a.png", 0xFF0000C0}};
    ASSERT_TRUE(write_solids(this, files));
    ASSERT_TRUE(write_solids(this, {{"other/a0.png", 0xFFC0C000}}));  // in a folder of the list, not in it
    ASSERT_TRUE(start({arg(picture_path("c.png")), arg(picture_path("other/b.png")), arg(picture_path("a.png"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_SHOWS(files, 0);
    ASSERT_TRUE(viewer_wait_log(viewer, "Loading 3 files given", 5000)) << viewer_log(viewer);
    const struct {
        unsigned long key;
        int shows;
    } steps[] = {{XK_Next, 1}, {XK_Next, 2}, {XK_Next, 0}, {XK_Prior, 2}, {XK_Prior, 1}};
    for (const auto& step : steps) {
        key_tap(server, step.key);
        ASSERT_SHOWS(files, step.shows);
    }
}

TEST_F(Scenario, AFileCopiedIntoTheOpenFolderJoinsTheList) {
    const std::vector<Solid> files = {{"a.png", 0xFFC00000}, {"b.png", 0xFF00C000}, {"c.png", 0xFF0000C0}};
    ASSERT_TRUE(write_solids(this, {files[0], files[1]}));
    std::filesystem::create_directories(pictures + "-elsewhere");
    ASSERT_TRUE(write_png_file(pictures + "-elsewhere/c.png", solid_image(40, 30, 0, 0, 0xC0, 255)));
    ASSERT_TRUE(start({arg(picture_path("b.png"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_SHOWS(files, 1);
    ASSERT_TRUE(settle_folder());
    ASSERT_TRUE(stable());
    const int bar_h = bar_sizes(100).info_h;
    Shot before;
    ASSERT_TRUE(capture_screen(server, box().x, box().y, box().w, bar_h, &before));

    std::filesystem::copy_file(pictures + "-elsewhere/c.png", picture_path("c.png"));
    // "2/2" becomes "2/3": the info bar changes while the picture stays.
    Shot after;
    bool changed = false;
    for (int waited = 0; waited < 10000 && !changed; waited += 50) {
        pump_events(server, 50);
        changed = capture_screen(server, box().x, box().y, box().w, bar_h, &after) && after.pixels != before.pixels;
    }
    std::filesystem::remove_all(pictures + "-elsewhere");
    ASSERT_TRUE(changed) << "the counter did not change";
    ASSERT_SHOWS(files, 1);
    key_tap(server, XK_Next);
    ASSERT_SHOWS(files, 2);
}

TEST_F(Scenario, AShownFileDeletedFromOutsideSaysNotFound) {
    const std::vector<Solid> files = {{"a.png", 0xFFC00000}, {"b.png", 0xFF00C000}};
    ASSERT_TRUE(write_solids(this, files));
    ASSERT_TRUE(start({arg(picture_path("a.png"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_SHOWS(files, 0);
    ASSERT_TRUE(settle_folder());

    std::filesystem::remove(picture_path("a.png"));
    // White text in the middle of the content area, where the picture was.
    const BarSizes s = bar_sizes(100);
    ASSERT_TRUE(wait(
        [&](const Shot& shot) {
            int middle = s.info_h + (shot.height - s.info_h) / 2;
            for (int y = middle - 30; y < middle + 30; y++)
                for (int x = 0; x < shot.width; x++)
                    if (shot.at(x, y) == 0xFFFFFFFF) return true;
            return false;
        },
        10000))
        << "no message where the deleted picture was";
    // It stays until the user steps on; then it is out of the list.
    key_tap(server, XK_Next);
    ASSERT_SHOWS(files, 1);
    key_tap(server, XK_Next);
    ASSERT_TRUE(stable());
    ASSERT_SHOWS(files, 1);
}

}  // namespace
