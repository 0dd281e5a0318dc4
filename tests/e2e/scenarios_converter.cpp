// Scenarios about the converter plug-in: an SVG opens at 1:1 as the converter renders it,
// zooming in makes the loader ask the converter for a rendering at the new zoom's density, and
// at zoom 4 the screen shows that rendering pixel for pixel, sharp along a diagonal edge instead
// of the 1:1 picture's pixels magnified into 4 x 4 blocks; and a close while a conversion runs
// ends the viewer at once, and the converter with it.
// Native build: the installed ImageMagick behind a recording "magick" first on the PATH.
// Windows build: the test stand-in magick.exe found through the viewer's PATH (Wine prepends
// WINEPATH to it), handing out renderings that the installed ImageMagick made here beforehand.
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>

#include <filesystem>

#include "e2e_support.h"

namespace {

// The Windows build's stand-in converter, from its dist/ folder.
const std::string STANDIN_FOLDER = "/../bin/standin";

// A white ground and a dark triangle whose long edge runs at a slope of 2/3. (Without the explicit
// stroke="none", ImageMagick 6's own renderer outlines both shapes in black.)
const char* const SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120">
<rect width="160" height="120" fill="#ffffff" stroke="none"/>
<polygon points="20,100 140,20 140,100" fill="#203060" stroke="none"/>
</svg>
)";
constexpr uint32_t WHITE = 0xFFFFFFFF, DARK = 0xFF203060;

std::vector<std::string> density_option(int density) {
    if (density == 96) return {};
    return {"-density", std::to_string(density)};
}

// The converter's own rendering of the SVG at a density, made with the plug-in's options into
// a BMP (its 8-bit samples are what the plug-in reads), then unpacked to R, G, B, A pixels.
bool render(const std::string& svg, int density, const std::string& work, Image* image) {
    std::string stem = work + "/render_" + std::to_string(density);
    std::vector<std::string> args = {"-quality", "00", "-background", "none", "-compress", "none"};
    for (const std::string& a : density_option(density)) args.push_back(a);
    args.insert(args.end(), {svg + "[0]", stem + ".bmp"});
    std::string bytes;
    if (!run_imagemagick(args) || !run_imagemagick({stem + ".bmp", "-depth", "8", "rgba:" + stem + ".rgba"}) ||
        !read_file(stem + ".rgba", &bytes))
        return false;
    uint32_t scale = (uint32_t)density / 96;
    image->width = 160 * scale;
    image->height = 120 * scale;
    image->rgba.assign(bytes.begin(), bytes.end());
    return image->rgba.size() == (size_t)image->width * image->height * 4;
}

// Where the picture at zoom 4 starts on the screen: the compositor shows the scaled picture from
// its column trunc(cx * 4 - w / 2) on, cx being the centre the key zoom keeps.
struct Placement {
    int left, top;  // client position of the scaled picture's pixel (0, 0)
};
Placement placement_at_zoom_4(const ContentView& view) {
    double ex = view.cx * 4.0f - (float)(view.w * 0.5), ey = view.cy * 4.0f - (float)(view.h * 0.5);
    return Placement{view.x - (int)ex, view.y - (int)ey};
}

// The first client pixel where the screen differs from the rendering placed there, or true.
bool shows_rendering(const Shot& shot, const Image& rendering, Placement p, int* bad_x, int* bad_y) {
    for (uint32_t y = 0; y < rendering.height; y++)
        for (uint32_t x = 0; x < rendering.width; x++) {
            int cx = p.left + (int)x, cy = p.top + (int)y;
            if (shot.at(cx, cy) != image_rgb(rendering, x, y)) {
                *bad_x = cx;
                *bad_y = cy;
                return false;
            }
        }
    return true;
}

// 4 x 4 squares of one colour that hold an edge pixel (neither ground nor triangle) within the
// client rectangle: what a 1:1 picture magnified by nearest pixels has all along its edges.
int uniform_edge_blocks(const Shot& shot, int x0, int y0, int w, int h, int* edge_pixels) {
    int blocks = 0;
    *edge_pixels = 0;
    for (int y = y0; y + 4 <= y0 + h; y++)
        for (int x = x0; x + 4 <= x0 + w; x++) {
            uint32_t c = shot.at(x, y);
            if (c == WHITE || c == DARK) continue;
            if (y < y0 + h - 4 || x < x0 + w - 4) ++*edge_pixels;
            bool uniform = true;
            for (int j = 0; j < 4 && uniform; j++)
                for (int i = 0; i < 4 && uniform; i++) uniform = shot.at(x + i, y + j) == c;
            blocks += uniform;
        }
    return blocks;
}

// The 1:1 picture magnified 4 times by nearest pixels, as a screen capture.
Shot magnified(const Image& image) {
    Shot shot;
    shot.width = (int)image.width * 4;
    shot.height = (int)image.height * 4;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) shot.pixels.push_back(image_rgb(image, (uint32_t)x / 4, (uint32_t)y / 4));
    return shot;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

TEST_F(Scenario, SvgStaysSharpWhenZoomedAndIsItselfAtOneToOne) {
    const std::string work = pictures + "/work";
    std::filesystem::create_directories(work);
    const std::string svg = picture_path("shape.svg");
    ASSERT_TRUE(write_file(svg, SVG, strlen(SVG)));
    Image full, at_4;
    if (!render(svg, 96, work, &full)) GTEST_SKIP() << "no ImageMagick that renders SVG here";
    ASSERT_TRUE(render(svg, 384, work, &at_4));

    // The converter the viewer starts, recording every command line it gets.
    const std::string calls = work + "/calls.log";
    std::vector<std::string> env;
    if (!launch.windows) {
        const std::string wrapper_dir = work + "/bin";
        std::filesystem::create_directories(wrapper_dir);
        const std::string wrapper = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls + "'\nexec convert \"$@\"\n";
        ASSERT_TRUE(write_file(wrapper_dir + "/magick", wrapper.data(), wrapper.size()));
        std::filesystem::permissions(wrapper_dir + "/magick", std::filesystem::perms::owner_all);
        const char* path = getenv("PATH");
        env.push_back("PATH=" + wrapper_dir + ":" + (path ? path : "/usr/bin:/bin"));
        // The converter's own drawing: without the system codec, which draws SVG itself.
        ASSERT_TRUE(prepare());
        std::filesystem::remove(viewer.dir + "/plugins/systemcodecs.so");
        ASSERT_TRUE(restart({arg(svg)}, env));
    } else {
        const std::string standin = launch.dist_dir + STANDIN_FOLDER + "/magick.exe";
        if (!std::filesystem::exists(standin)) GTEST_SKIP() << "no stand-in converter at " << standin;
        const std::string renders = work + "/renders";
        std::filesystem::create_directories(renders);
        Image unused;
        ASSERT_TRUE(render(svg, 288, work, &unused));
        for (int density : {96, 192, 288, 384}) {
            if (density == 192) {
                ASSERT_TRUE(render(svg, 192, work, &unused));
            }
            std::string name = "/render_" + std::to_string(density) + ".bmp";
            std::filesystem::copy_file(work + name, renders + "/" + std::to_string(density) + ".bmp");
        }
        env = {"STANDIN_MODE=by-density", "STANDIN_BMP_DIR=" + arg(renders), "STANDIN_LOG=" + arg(calls),
               "WINEPATH=" + arg(launch.dist_dir + STANDIN_FOLDER)};
        ASSERT_TRUE(start({arg(svg)}, env));
    }

    ContentView view = centred_view(full);
    ASSERT_TRUE(wait_content(full, view, 15000)) << "the SVG at 1:1";

    // Zoom 2 first, and wait until the loader has asked for that rendering (a step already
    // replaced by the next one when the loader wakes is left out, so the steps must not race);
    // then on through 3 to 4.
    key_tap(server, XK_KP_Add);
    std::string asked;
    bool zoom_2_asked = wait([&](const Shot&) {
        asked.clear();
        read_file(calls, &asked);
        return !lines_with(asked, "-density 192").empty();
    }, 15000);
    EXPECT_TRUE(zoom_2_asked) << "no rendering asked for zoom 2:\n" << asked;
    for (int step = 0; step < 2; step++) key_tap(server, XK_KP_Add);
    const Placement p = placement_at_zoom_4(view);
    int bad_x = -1, bad_y = -1;
    bool sharp = wait([&](const Shot& s) { return shows_rendering(s, at_4, p, &bad_x, &bad_y); }, 20000);
    EXPECT_TRUE(sharp) << "the screen at zoom 4 is not the converter's rendering at density 384; first at client ("
                       << bad_x << ", " << bad_y << ")";
    std::string log;
    read_file(calls, &log);
    EXPECT_FALSE(lines_with(log, "-density 192").empty()) << "no rendering asked for zoom 2:\n" << log;
    EXPECT_FALSE(lines_with(log, "-density 384").empty()) << "no rendering asked for zoom 4:\n" << log;
    EXPECT_EQ(lines_with(log, "-density").size() + 1, lines_with(log, "-quality 00").size())
        << "every call but the opening one asks for a density:\n" << log;

    // Sharp along the diagonal: no 4 x 4 square of one edge colour, where the magnified 1:1
    // picture has them all along the edge.
    int edge_pixels = 0;
    EXPECT_EQ(uniform_edge_blocks(shot, p.left, p.top, (int)at_4.width, (int)at_4.height, &edge_pixels), 0);
    EXPECT_GT(edge_pixels, 400) << "the edge is drawn with blended pixels";
    Shot blocky = magnified(full);
    int blocky_edges = 0;
    EXPECT_GT(uniform_edge_blocks(blocky, 0, 0, blocky.width, blocky.height, &blocky_edges), 100)
        << "the check sees the blocks of a magnified picture";

    // Back at 1 the full picture is drawn again, and nothing more is rendered for it.
    size_t calls_at_4 = lines_with(log, "-quality 00").size();
    for (int step = 0; step < 3; step++) key_tap(server, XK_minus);
    EXPECT_TRUE(wait_content(full, view, 15000)) << "the SVG at 1:1 again";
    read_file(calls, &log);
    EXPECT_LE(lines_with(log, "-quality 00").size(), calls_at_4 + 2) << "at most zoom 3 and 2 on the way back";
    EXPECT_EQ(lines_with(viewer_log(viewer), "Fail").size(), 0u) << viewer_log(viewer);
}

// The processes whose command line holds part, or whose process group is group (when not 0),
// and that are not zombies.
std::vector<pid_t> live_processes(const std::string& part, pid_t group) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = (pid_t)atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string base = std::string("/proc/") + entry->d_name, stat, cmdline;
        if (!read_file(base + "/stat", &stat)) continue;
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
        int parent = 0, pgrp = 0;
        sscanf(stat.c_str() + close + 4, "%d %d", &parent, &pgrp);
        read_file(base + "/cmdline", &cmdline);
        if ((group != 0 && pgrp == group) || (!part.empty() && cmdline.find(part) != std::string::npos))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The converter plug-in's stand-in as the viewer's converter (the POSIX script behind a wrapper
// that notes its process, and so its process group, in pid_file; or the Windows stand-in in its
// folder), first on the PATH, the viewer prepared and started on file with the stand-in's
// settings in env.
// marker: what the stand-in's command line holds, "" for the POSIX one (its group tells it).
bool start_with_stand_in(Scenario* s, const std::string& file, std::vector<std::string> env,
                         const std::string& pid_file, std::string* marker) {
    const std::string bin = s->pictures + "/work/bin";
    std::filesystem::create_directories(bin);
    if (!s->prepare()) return false;
    marker->clear();
    if (!s->launch.windows) {
        const std::string wrapper = "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec '" E2E_STANDIN_MAGICK "' \"$@\"\n";
        if (!write_file(bin + "/magick", wrapper.data(), wrapper.size())) return false;
        std::filesystem::permissions(bin + "/magick", std::filesystem::perms::owner_all);
        const char* path = getenv("PATH");
        env.push_back("PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"));
    } else {
        if (!std::filesystem::exists(s->launch.dist_dir + STANDIN_FOLDER + "/magick.exe")) return false;
        env.push_back("WINEPATH=" + s->arg(s->launch.dist_dir + STANDIN_FOLDER));
        *marker = "magick.exe";
    }
    return s->restart({s->arg(file)}, env);
}

// A converter that takes a minute: the viewer's window still answers a close at once, the
// process ends, and the converter it started (with everything the converter started) ends too.
TEST_F(Scenario, ACloseDuringASlowConversionEndsTheViewerAndTheConverter) {
    if (launch.windows && !std::filesystem::exists(launch.dist_dir + STANDIN_FOLDER + "/magick.exe"))
        GTEST_SKIP() << "no stand-in converter";
    const std::string work = pictures + "/work";
    std::filesystem::create_directories(work);
    const std::string calls = work + "/calls.log", pid_file = work + "/converter.pid";
    // Only the converter reads this file: an animated cursor is no format of the other plug-ins.
    ASSERT_TRUE(write_file(picture_path("slow.ani"), "RIFF0000ACON", 12));
    std::string marker;
    ASSERT_TRUE(start_with_stand_in(this, picture_path("slow.ani"), {"STANDIN_MODE=sleep", "STANDIN_LOG=" + arg(calls)},
                                    pid_file, &marker));
    std::string log;
    ASSERT_TRUE(wait([&](const Shot&) { return read_file(calls, &log) && log.find("--") != std::string::npos; }, 15000))
        << "the converter was not started";
    pid_t group = 0;
    if (!launch.windows) {
        std::string text;
        ASSERT_TRUE(wait([&](const Shot&) { return read_file(pid_file, &text) && atoi(text.c_str()) > 0; }));
        group = (pid_t)atoi(text.c_str());
        ASSERT_FALSE(live_processes("", group).empty()) << "the converter runs";
    }
    ASSERT_TRUE(stable()) << "the window draws while the converter runs";

    int64_t asked = now_ms();
    ASSERT_TRUE(viewer_close(server, &viewer, 10000)) << "the viewer did not end";
    printf("close during a conversion: the viewer ended %lld ms after the request\n", (long long)(now_ms() - asked));
    std::vector<pid_t> left = live_processes(marker, group);
    for (int64_t deadline = now_ms() + 5000; !left.empty() && now_ms() < deadline; left = live_processes(marker, group))
        sleep_ms(20);
    EXPECT_TRUE(left.empty()) << left.size() << " converter processes are left running";
    for (pid_t pid : left) kill(pid, SIGKILL);
}

// Twenty Page Downs 60 ms apart through pictures that each take 0.3 s to convert: every key is
// answered on the screen while decodes run, the files passed by during a decode are not
// decoded, and the twentieth file is the one shown at the end.
TEST_F(Scenario, ABurstOfPageDownsDecodesOnlyWhatIsAskedWhenADecodeEnds) {
    if (launch.windows && !std::filesystem::exists(launch.dist_dir + STANDIN_FOLDER + "/magick.exe"))
        GTEST_SKIP() << "no stand-in converter";
    const std::string work = pictures + "/work";
    std::filesystem::create_directories(work);
    Image picture = solid_image(40, 30, 0x30, 0x90, 0xC0, 255);
    Bytes bmp = stbw_bmp(picture, 3);
    ASSERT_TRUE(write_file(work + "/picture.bmp", bmp.data(), bmp.size()));
    for (int i = 0; i < 24; i++) {
        char name[16];
        snprintf(name, sizeof name, "s%02d.ani", i);
        ASSERT_TRUE(write_file(picture_path(name), "RIFF0000ACON", 12));
    }
    std::string marker;
    ASSERT_TRUE(start_with_stand_in(this, picture_path("s00.ani"),
                                    {"STANDIN_MODE=slow", "STANDIN_SLEEP=0.3", "STANDIN_BMP=" + arg(work + "/picture.bmp")},
                                    work + "/converter.pid", &marker));
    ContentView view = centred_view(picture);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == 0xFF3090C0u; }, 15000));
    ASSERT_TRUE(settle_folder());
    // The files around the first are decoded ahead before the burst: s01, s02 and s23.
    ASSERT_TRUE(viewer_wait_log(viewer, "Loading file s23.ani", 15000));
    ASSERT_TRUE(stable());
    size_t before = viewer_log(viewer).size();

    const int bar_h = bar_sizes(100).info_h;
    Shot bar, now;
    ASSERT_TRUE(capture_screen(server, box().x, box().y, box().w, bar_h, &bar));
    for (int key = 1; key <= 20; key++) {
        int64_t sent = now_ms();
        key_tap(server, XK_Next);
        bool answered = false;
        while (!answered && now_ms() < sent + 2000) {
            answered = capture_screen(server, box().x, box().y, box().w, bar_h, &now) && now.pixels != bar.pixels;
            if (!answered) sleep_ms(2);
        }
        EXPECT_TRUE(answered) << "key " << key << " was not answered on the screen";
        bar = now;
        int64_t left = sent + 60 - now_ms();
        if (left > 0) sleep_ms((int)left);
    }
    ASSERT_TRUE(viewer_wait_log(viewer, "Loading file s20.ani", 15000)) << "the file the burst ends on is decoded";
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == 0xFF3090C0u; }, 15000));
    ASSERT_TRUE(stable(8000));
    std::string log = viewer_log(viewer).substr(before);
    std::vector<std::string> decoded = lines_with(log, "] Loading file ");
    printf("burst of twenty Page Downs: %zu decodes\n", decoded.size());
    // About one file in five of the burst (a decode takes five keys' time), then s20 and the
    // files around it; one per key would be twenty and more.
    EXPECT_LE(decoded.size(), 10u) << log;
    for (size_t i = 0; i < decoded.size(); i++)
        for (size_t j = i + 1; j < decoded.size(); j++) EXPECT_NE(decoded[i], decoded[j]) << "decoded twice";
}

}  // namespace
