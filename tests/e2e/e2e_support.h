// What the end-to-end GoogleTest programs share: the one Xvfb of the process, the scenario
// fixture (a fresh viewer folder per scenario, a PNG and the log kept when it fails), the test
// pictures and the reference the pixels on screen are checked against.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "image_writer.h"

// The Xvfb of this test program, started on first use and stopped at exit; null (with the
// reason printed) when it cannot be started.
XServer* e2e_server();
// Installs the environment that stops the server after the last test.
void e2e_install_environment();
// The folder failure pictures and logs go to (BRISALUX_E2E_FAILURES), created on demand.
std::string e2e_failure_dir();

bool write_png_file(const std::string& path, const Image& image);
// Runs the installed ImageMagick ("magick", else ImageMagick 6's "convert") with these arguments;
// true when it exited with 0.
bool run_imagemagick(const std::vector<std::string>& args);
// An animated PNG of solid frames, each with its delay in milliseconds.
bool write_apng_file(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb,
                     const std::vector<uint16_t>& delays_ms);

// 0xFFRRGGBB of an Image pixel, as the screen shows an opaque one.
uint32_t image_rgb(const Image& image, uint32_t x, uint32_t y);

// The viewer's fixed sizes at a DPI percentage.
struct BarSizes {
    int pad, row, line, info_h, frame_h;
};
BarSizes bar_sizes(int dpi_percent);

// The content area and the view of one file, as the viewer lays them out.
struct ContentView {
    int x, y, w, h;       // content rectangle, client coordinates
    float cx, cy;         // view centre, picture pixels
    double zoom;
    uint32_t checker_a = 0xFFAAAAAA, checker_b = 0xFFCCCCCC;
};
// The pixel the viewer must show at content position (i, j) when it draws the picture at
// full size with nearest-pixel mapping, blended over the checkerboard where not opaque.
uint32_t expected_content_pixel(const Image& image, const ContentView& view, int i, int j);
// The first content pixel (client coordinates) that differs from the reference, or -1, -1.
bool content_matches(const Shot& shot, const Image& image, const ContentView& view, int* bad_x, int* bad_y);
// 0xFFRRGGBB of the pixel at the middle of the content area.
inline uint32_t content_middle(const Shot& shot, const ContentView& view) {
    return shot.at(view.x + view.w / 2, view.y + view.h / 2);
}
// Whether the content area shows a message where a failed file's name and reason go: white
// text within 30 rows of its middle (at 100 %, without a frame bar).
bool content_shows_message(const Shot& shot);
// The view centre after a zoom anchored at the pointer (client coordinates).
void anchored_center(ContentView* view, const Image& image, double new_zoom, int pointer_x, int pointer_y);

constexpr uint32_t GREY = 0xFF888888;       // outside the picture, and the empty view
constexpr uint32_t BAR = 0xFF555555;        // both bars
constexpr uint32_t BAR_LINE = 0xFF333333;   // their bottom lines

// One scenario: its own viewer folder and pictures folder, the viewer started on request.
struct Scenario : testing::Test {
    XServer* server = nullptr;
    Launch launch;
    Viewer viewer;
    std::string pictures;  // fresh folder for the scenario's pictures
    Shot shot;             // the last capture, saved when the scenario fails

    void SetUp() override;
    void TearDown() override;

    // Prepares a fresh viewer folder (executable named exe_name, or the usual name) and starts
    // it with an optional picture; waits for its window. False with a failure recorded.
    bool start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
               const std::string& exe_name = "");
    bool prepare(const std::string& exe_name = "");
    // Starts the viewer again from the same folder (the window-state file stays).
    bool restart(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
    std::string picture_path(const std::string& name) const { return pictures + "/" + name; }
    std::string arg(const std::string& path) const { return viewer_path(launch, path); }
    WindowBox box();
    bool wait(const std::function<bool(const Shot&)>& ok, int timeout_ms = 5000);
    bool stable(int timeout_ms = 5000);
    void park_pointer();  // far outside the viewer's window
    // Waits until the viewer has started listing the opened file's folder, then gives the
    // loader's listing pass of a small folder time to publish (stepping needs the list).
    bool settle_folder();
    // The content area of a picture shown at 1:1 and centred, at a DPI percentage, with or
    // without the frame bar.
    ContentView centred_view(const Image& image, int dpi_percent = 100, bool animated = false);
    // Waits until the content area shows the picture as the reference says; on time-out the
    // failure names the first differing pixel.
    bool wait_content(const Image& image, const ContentView& view, int timeout_ms = 5000);
    // The client position where the reference shows picture pixel (px, py) (the top-left one
    // when several show it); false when none does.
    bool client_of_pixel(const Image& image, const ContentView& view, int px, int py, int* x, int* y);
    // The Windows build under Wine takes its DPI from the registry of its prefix (Wine reads no
    // Xft.dpi): sets the system DPI there for the viewers this scenario starts; TearDown puts
    // the default back. False with a failure recorded.
    bool set_windows_system_dpi(int dpi);
    bool windows_dpi_set = false;
    // Client size of the viewer's window.
    int client_w() { return box().w; }
    int client_h() { return box().h; }
};

// A solid 40 x 30 picture under a name (it may name a sub-folder of the pictures folder, which
// must exist); the middle of the content shows its colour.
struct Solid {
    std::string name;
    uint32_t rgb;
};
bool write_solids(Scenario* scenario, const std::vector<Solid>& files);

// Every pixel of a client rectangle has this colour.
bool rect_is(const Shot& shot, int x, int y, int w, int h, uint32_t colour);
// Columns of the client rectangle holding any pixel brighter than 0xC0 in every channel:
// the first and last such column, or false when there is none.
bool bright_columns(const Shot& shot, int x, int y, int w, int h, int* first, int* last);
std::string hex(uint32_t colour);
