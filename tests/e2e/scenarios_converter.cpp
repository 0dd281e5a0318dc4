// Scenarios about a vector picture through the converter plug-in: an SVG opens at 1:1 as the
// converter renders it, zooming in makes the loader ask the converter for a rendering at the
// new zoom's density, and at zoom 4 the screen shows that rendering pixel for pixel, sharp along
// a diagonal edge instead of the 1:1 picture's pixels magnified into 4 x 4 blocks.
// Native build: the installed ImageMagick behind a recording "magick" first on the PATH.
// Windows build: the test stand-in magick.exe beside the viewer, handing out renderings that
// the installed ImageMagick made here beforehand.
#include <X11/keysym.h>

#include <filesystem>

#include "e2e_support.h"

namespace {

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
        ASSERT_TRUE(start({arg(svg)}, env));
    } else {
        const std::string standin = launch.dist_dir + "/../bin/magick.exe";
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
        env = {"STANDIN_MODE=by-density", "STANDIN_BMP_DIR=" + arg(renders), "STANDIN_LOG=" + arg(calls)};
        ASSERT_TRUE(prepare());
        std::filesystem::copy_file(standin, viewer.dir + "/magick.exe");
        ASSERT_TRUE(restart({arg(svg)}, env));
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

}  // namespace
