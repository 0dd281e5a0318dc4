// Scenarios of the file commands and the key reference: Delete moves the shown file to the
// trash and shows the next picture with a notice, Ctrl+Z puts it back; Ctrl+C puts the picture
// on the clipboard, where another client (xclip) reads a PNG equal to it, a large one too (in
// pieces); F1 shows the key reference over the picture and the next key hides it.
#include <X11/keysym.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <random>

#include "e2e_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace {


bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// What a program run on the scenario's display printed, and its exit status.
int run_capture(XServer* server, const std::string& command, std::string* out) {
    std::string line = "DISPLAY=" + server->display_name + " " + command;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Any pixel of the rectangle bright in every channel: text drawn there.
bool has_text(const Shot& shot, int x, int y, int w, int h) {
    int first = 0, last = 0;
    return bright_columns(shot, x, y, w, h, &first, &last);
}

TEST_F(Scenario, DeleteMovesTheFileToTheTrashAndCtrlZPutsItBack) {
    const uint32_t colours[3] = {0xFFC00000, 0xFF00C000, 0xFF0000C0};
    const char* names[3] = {"a.png", "b.png", "c.png"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(write_png_file(picture_path(names[i]), solid_image(40, 30, (uint8_t)(colours[i] >> 16),
                                                                        (uint8_t)(colours[i] >> 8), (uint8_t)colours[i], 255)));
    // The viewer's trash is the scenario's own.
    const std::string data_home = pictures + "/trash-home";
    ASSERT_TRUE(start({arg(picture_path("b.png"))}, {"XDG_DATA_HOME=" + data_home}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == colours[1]; }));
    ASSERT_TRUE(settle_folder());

    key_tap(server, XK_Delete);
    if (launch.windows) {
        // Wine cannot put a file of its Z: drive in a trash here, and the system asks before it
        // would delete it for good: answering no keeps the file, and the viewer says why.
        const uint32_t dialog = 0xFFF5F5F5;
        bool asked = false;
        ASSERT_TRUE(wait([&](const Shot& s) {
            asked = content_middle(s, view) == dialog;
            return asked || content_middle(s, view) == colours[2];
        }, 15000)) << "neither the next picture nor the system's question";
        if (asked) {
            key_tap(server, XK_Escape);
            ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == colours[1]; }, 10000));
            EXPECT_TRUE(exists(picture_path("b.png"))) << "a file the trash did not take is never deleted";
            EXPECT_TRUE(wait([&](const Shot& s) { return has_text(s, 0, view.y + view.h - 60, client_w(), 60); }))
                << "no notice of why";
            GTEST_SKIP() << "Wine has no trash for this folder: the file stayed, as it must";
        }
    }
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == colours[2]; }))
        << "c.png after b.png went; the middle shows " << hex(content_middle(shot, view));
    const int notice_y = view.y + view.h - 60;
    EXPECT_TRUE(has_text(shot, 0, notice_y, client_w(), 60)) << "no notice under the picture";
    if (!launch.windows) {
        EXPECT_TRUE(exists(data_home + "/Trash/files/b.png"));
        EXPECT_TRUE(exists(data_home + "/Trash/info/b.png.trashinfo"));
    }

    if (launch.windows)
        GTEST_SKIP() << "Wine keeps its Recycle Bin in the desktop's trash, not in the drive's $Recycle.Bin that "
                        "the Windows build puts files back from";
    key_send(server, XK_Control_L, true);
    key_tap(server, XK_z);
    key_send(server, XK_Control_L, false);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == colours[1]; }))
        << "b.png shown again; the middle shows " << hex(content_middle(shot, view));
    EXPECT_TRUE(exists(picture_path("b.png")));
    EXPECT_FALSE(exists(data_home + "/Trash/files/b.png"));
    // The notice goes after its time, without any input to wake the viewer.
    ASSERT_TRUE(wait([&](const Shot& s) { return !has_text(s, 0, notice_y, client_w(), 60); }, 6000))
        << "the notice stayed";
    // And b.png is in the list again: Page Down goes on to c.png.
    key_tap(server, XK_Next);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == colours[2]; }));
}

// A picture with transparent and half-transparent pixels, and a large one of noise that PNG
// cannot make small: it travels in pieces (INCR).
TEST_F(Scenario, CtrlCPutsThePictureOnTheClipboardForOtherPrograms) {
    struct Case {
        const char* name;
        Image image;
    };
    Image small = solid_image(7, 5, 10, 20, 30, 255);
    for (uint32_t i = 0; i < 35; ++i) {
        small.rgba[i * 4 + 3] = (uint8_t)(i * 7);
        small.rgba[i * 4 + 0] = (uint8_t)(i * 5);
    }
    Image noise = solid_image(700, 500, 0, 0, 0, 255);
    std::mt19937 rng(5);
    for (uint8_t& b : noise.rgba) b = (uint8_t)rng();
    Case cases[] = {{"small.png", small}, {"noise.png", noise}};
    for (const Case& c : cases) ASSERT_TRUE(write_png_file(picture_path(c.name), c.image));
    ASSERT_TRUE(start({arg(picture_path("small.png"))}));
    ASSERT_TRUE(wait([&](const Shot& s) { return s.width > 0 && content_middle(s, centred_view(small)) != GREY; }));
    ASSERT_TRUE(settle_folder());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            const uint32_t before = content_middle(shot, centred_view(cases[0].image));
            key_tap(server, XK_Next);
            ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, centred_view(cases[0].image)) != before; }, 10000));
        }
        key_send(server, XK_Control_L, true);
        key_tap(server, XK_c);
        key_send(server, XK_Control_L, false);
        // Until the clipboard holds this picture (another program may still serve the last).
        std::string png, targets;
        int status = -1;
        for (int attempt = 0; attempt < 50; ++attempt) {
            png.clear();
            status = run_capture(server, "xclip -selection clipboard -t image/png -o 2>/dev/null", &png);
            int iw = 0, ih = 0, in = 0;
            if (status == 0 && stbi_info_from_memory((const unsigned char*)png.data(), (int)png.size(), &iw, &ih, &in) &&
                iw == (int)c.image.width)
                break;
            sleep_ms(100);
        }
        ASSERT_EQ(status, 0) << "xclip could not read image/png";
        int w = 0, h = 0, n = 0;
        unsigned char* back = stbi_load_from_memory((const unsigned char*)png.data(), (int)png.size(), &w, &h, &n, 4);
        ASSERT_NE(back, nullptr) << "not a PNG (" << png.size() << " bytes)";
        EXPECT_EQ(w, (int)c.image.width);
        EXPECT_EQ(h, (int)c.image.height);
        bool same = w == (int)c.image.width && h == (int)c.image.height &&
                    memcmp(back, c.image.rgba.data(), c.image.rgba.size()) == 0;
        stbi_image_free(back);
        EXPECT_TRUE(same) << "the pixels that came back differ";
        run_capture(server, "xclip -selection clipboard -t TARGETS -o 2>/dev/null", &targets);
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    }
    // Ctrl+Shift+C: the path as text.
    key_send(server, XK_Control_L, true);
    key_send(server, XK_Shift_L, true);
    key_tap(server, XK_c);
    key_send(server, XK_Shift_L, false);
    key_send(server, XK_Control_L, false);
    std::string text;
    for (int attempt = 0; attempt < 50; ++attempt) {
        text.clear();
        if (run_capture(server, "xclip -selection clipboard -o 2>/dev/null", &text) == 0 && text.find("noise.png") != std::string::npos)
            break;
        sleep_ms(100);
    }
    EXPECT_NE(text.find("noise.png"), std::string::npos) << text;
}

TEST_F(Scenario, F1ShowsTheKeyReferenceAndAKeyHidesIt) {
    const Image picture = solid_image(300, 200, 0x20, 0x60, 0x20, 255);
    ASSERT_TRUE(write_png_file(picture_path("green.png"), picture));
    ASSERT_TRUE(start({arg(picture_path("green.png"))}));
    ContentView view = centred_view(picture);
    ASSERT_TRUE(wait_content(picture, view));
    key_tap(server, XK_F1);
    // The panel in the bars' grey with white text over the middle of the picture.
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == BAR || has_text(s, view.x + view.w / 2 - 60, view.y + view.h / 2 - 20, 120, 40); }))
        << "no reference over the picture";
    EXPECT_TRUE(has_text(shot, view.x, view.y, view.w, view.h));
    int panel = 0;
    for (int y = view.y; y < view.y + view.h; ++y)
        for (int x = view.x; x < view.x + view.w; ++x) panel += shot.at(x, y) == BAR;
    EXPECT_GT(panel, 20000) << "the reference's panel covers part of the picture";
    key_tap(server, XK_Escape);
    EXPECT_TRUE(wait_content(picture, view)) << "the picture again after a key";
}

}  // namespace
