// The shared parts of the end-to-end programs: the process-wide Xvfb, the scenario fixture
// and the reference pixel rules. The reference follows the viewer's documented arithmetic
// (32-bit floats, ceilings as trunc-and-step) so that zoomed views can be checked exactly.
#include "e2e_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

namespace {

// Runs the viewer on one process-wide X server and judges captures of it against colours computed
// here in the same float steps. Scenario's SetUp takes the server from e2e_server, start or
// restart launches the viewer, and wait, stable and wait_content hand over shot for the capture
// that failure messages and TearDown use later. centred_view lays out the content rectangle,
// expected_content_pixel gives the colour at one position in it, and content_matches compares the
// whole rectangle. The server outlives each scenario, so resources, held keys and pointer position
// must be reset between them.
XServer g_server;
// Kept apart from g_server_ok so that a failed start is remembered: later calls return null at
// once instead of trying and printing again.
bool g_server_tried = false;
bool g_server_ok = false;

struct ServerEnvironment : testing::Environment {
    void TearDown() override { xserver_stop(&g_server); }
};

}  // namespace

XServer* e2e_server() {
    if (!g_server_tried) {
        g_server_tried = true;
        std::string error;
        g_server_ok = xserver_start(&g_server, &error);
        if (!g_server_ok) fprintf(stderr, "e2e: cannot start Xvfb: %s\n", error.c_str());
    }
    return g_server_ok ? &g_server : nullptr;
}

// GoogleTest takes ownership of the environment and deletes it, so nothing here frees it. It has
// to be registered before RUN_ALL_TESTS.
void e2e_install_environment() { testing::AddGlobalTestEnvironment(new ServerEnvironment); }

std::string e2e_failure_dir() {
    const char* dir = getenv("BRISALUX_E2E_FAILURES");
    // A variable that is set but empty counts as unset.
    std::string path = dir && *dir ? dir : "/tmp/brisalux-e2e-failures";
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

bool write_png_file(const std::string& path, const Image& image) {
    Bytes png = stbw_png(image, 4);
    return !png.empty() && write_file(path, png.data(), png.size());
}

extern char** environ;

bool run_imagemagick(const std::vector<std::string>& args) {
    for (const char* program : {"magick", "convert"}) {
        std::vector<char*> argv = {(char*)program};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        // posix_spawnp needs the closing null. The other entries point into args, which outlives
        // the call.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A non-zero result means this program did not start, so the next name is tried. Once one
        // has started, its exit status is the answer, even a failing one.
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) continue;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return false;
}

bool write_apng_file(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& rgb,
                     const std::vector<uint16_t>& delays_ms) {
    std::vector<ApngFrame> frames;
    // delays_ms is indexed along with rgb and must have at least as many entries.
    for (size_t i = 0; i < rgb.size(); i++) {
        ApngFrame frame;
        frame.image = solid_image(width, height, (uint8_t)(rgb[i] >> 16), (uint8_t)(rgb[i] >> 8), (uint8_t)rgb[i], 255);
        // The delay is a fraction of a second: 40 ms is stored as 40/1000.
        frame.delay_num = delays_ms[i];
        frame.delay_den = 1000;
        frames.push_back(frame);
    }
    Bytes file = png_file(apng_chunks(width, height, frames));
    return write_file(path, file.data(), file.size());
}

// Alpha is ignored, so the result equals the screen only for an opaque pixel. x and y must lie
// inside the image, as nothing checks them.
uint32_t image_rgb(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.rgba[((size_t)y * image.width + x) * 4];
    return 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

BarSizes bar_sizes(int a) {
    BarSizes s;
    s.pad = (4 * a + 50) / 100;
    s.row = (24 * a + 50) / 100;
    s.line = (a + 50) / 100;
    s.info_h = 2 * s.row + 3 * s.pad + s.line;
    s.frame_h = s.row + 2 * s.pad + s.line;
    return s;
}

// ceil(t) as trunc-and-step, exact for negative t too.
static int64_t ceil_step(float t) {
    // The cast drops the fraction towards zero. 2.25 gives 2 and steps up to 3; -1.5 gives -1,
    // which is already the ceiling, so no step is taken.
    int64_t k = (int64_t)t;
    return t > (float)k ? k + 1 : k;
}

uint32_t expected_content_pixel(const Image& image, const ContentView& v, int i, int j) {
    float z = (float)v.zoom;
    // Where the left edge of the content lies in the zoomed picture. With w 200, cx 20 and zoom 1
    // this is -80, so column 80 shows picture column 0 and column 79 falls outside.
    float ex = v.cx * z - (float)(v.w * 0.5);
    float ey = v.cy * z - (float)(v.h * 0.5);
    // Multiplying by the inverse can round differently from dividing by z, and one rounding step
    // can move a ceiling to the next picture pixel.
    float inv = 1.0f / z;
    int64_t sx = ceil_step(((float)i + ex) * inv);
    int64_t sy = ceil_step(((float)j + ey) * inv);
    if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) return GREY;
    const uint8_t* s = &image.rgba[((size_t)sy * image.width + (size_t)sx) * 4];
    if (s[3] == 255) return 0xFF000000u | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
    // Squares of 32 pixels counted from the content's corner, so the pattern stays put when the
    // picture moves or zooms. (0, 0) and (32, 32) get checker_a, (32, 0) gets checker_b.
    uint32_t d = (((i >> 5) ^ (j >> 5)) & 1) == 0 ? v.checker_a : v.checker_b;
    if (s[3] == 0) return d;
    float w = (float)(s[3] * (1.0 / 255.0));
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; c++) {  // red, green, blue
        float dc = (float)((d >> (16 - 8 * c)) & 0xFF);
        float value = (float)s[c] * w + dc * (1 - w);
        // The fraction is cut off, not rounded: black at alpha 128 over 0xAA comes to about 84.67
        // and gives 84.
        uint32_t byte = value > 255 ? 255u : (uint32_t)value;
        out |= byte << (16 - 8 * c);
    }
    return out;
}

// Goes row by row, so the position reported is the leftmost difference in the topmost differing
// row. Both outputs stay -1 when nothing differs.
bool content_matches(const Shot& shot, const Image& image, const ContentView& view, int* bad_x, int* bad_y) {
    *bad_x = *bad_y = -1;
    for (int j = 0; j < view.h; j++)
        for (int i = 0; i < view.w; i++) {
            int x = view.x + i, y = view.y + j;
            // Positions past the right or bottom edge of the capture are passed over, not counted
            // as differences.
            if (x >= shot.width || y >= shot.height) continue;
            if (shot.at(x, y) != expected_content_pixel(image, view, i, j)) {
                *bad_x = x;
                *bad_y = y;
                return false;
            }
        }
    return true;
}

// Finds the picture point under the pointer at the old zoom, then moves the centre so that the new
// zoom shows it there again. With the pointer 50 right of the middle, cx 20 and zoom 1 to 2, the
// point is 70 and the new centre 45, as 45 + 50/2 = 70.
void anchored_center(ContentView* v, const Image& image, double new_zoom, int px, int py) {
    double dx = trunc((double)(px - v->x) - v->w * 0.5);
    double dy = trunc((double)(py - v->y) - v->h * 0.5);
    double z0 = v->zoom;
    float cx = (float)(v->cx + dx / z0);
    // The centre is narrowed to float after each of the two steps; one combined expression could
    // end in a different last bit.
    cx = (float)(cx - dx / new_zoom);
    float cy = (float)(v->cy + dy / z0);
    cy = (float)(cy - dy / new_zoom);
    v->cx = fminf(fmaxf(cx, -1.0f), (float)image.width - 1);
    v->cy = fminf(fmaxf(cy, -1.0f), (float)image.height - 1);
    v->zoom = new_zoom;
}

// A rectangle reaching outside the capture fails, while one with no width or height passes.
bool rect_is(const Shot& shot, int x, int y, int w, int h, uint32_t colour) {
    for (int row = y; row < y + h; row++)
        for (int col = x; col < x + w; col++)
            if (col < 0 || row < 0 || col >= shot.width || row >= shot.height || shot.at(col, row) != colour)
                return false;
    return true;
}

bool bright_columns(const Shot& shot, int x, int y, int w, int h, int* first, int* last) {
    *first = *last = -1;
    for (int col = x; col < x + w && col < shot.width; col++)
        for (int row = y; row < y + h && row < shot.height; row++) {
            uint32_t p = shot.at(col, row);
            // Strictly above 0xC0 in all three channels, so a pure red or a grey of exactly 0xC0
            // does not count.
            if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) {
                if (*first < 0) *first = col;
                *last = col;
                // One bright pixel settles the column.
                break;
            }
        }
    return *first >= 0;
}

std::string hex(uint32_t colour) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", colour);
    return text;
}

// ---------------------------------------------------------------- the scenario fixture

void Scenario::SetUp() {
    server = e2e_server();
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // server and pictures.
    ASSERT_NE(server, nullptr) << "no X server for the scenario";
    launch = launch_from_environment();
    pictures = make_temp_dir("brisalux-e2e-pictures");
    ASSERT_FALSE(pictures.empty());
    // Clears what an earlier scenario may have set on the shared server.
    xserver_set_resources(server, "");
    park_pointer();
}

// The check for an early exit and the window capture need the viewer as the test left it, so both
// come before viewer_kill.
void Scenario::TearDown() {
    // A viewer that ended by itself, or whose sanitizers spoke, fails the scenario even when
    // every picture was right.
    if (viewer.pid > 0 && !viewer_running(&viewer))
        ADD_FAILURE() << "the viewer ended during the scenario, status " << viewer.exit_status;
    const std::string output = viewer_log(viewer);
    if (output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "the viewer reported a sanitizer error:\n" << output;

    // BRISALUX_E2E_SAVE_ALL=1 keeps the picture of every scenario, for a person to look at.
    const char* save_all = getenv("BRISALUX_E2E_SAVE_ALL");
    if ((HasFailure() || (save_all && *save_all == '1')) && server) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string stem = e2e_failure_dir() + "/" + info->test_suite_name() + "." + info->name();
        Shot now;
        // Falls back to the whole screen when there is no viewer window or it cannot be captured.
        bool have = viewer.window && capture_window(server, viewer.window, &now);
        if (!have) have = capture_screen(server, 0, 0, server->screen_w, server->screen_h, &now);
        if (have) save_png(stem + ".png", now);
        // The capture the last check saw, which may differ from the one just taken.
        if (!shot.pixels.empty()) save_png(stem + ".last-capture.png", shot);
        write_file(stem + ".log", output.data(), output.size());
        if (HasFailure()) fprintf(stderr, "e2e: failure picture and viewer output in %s.{png,log}\n", stem.c_str());
    }
    // An ASSERT between a key's press and its release leaves it held, and the next scenario would
    // inherit it.
    if (server) input_release_all(server);
    viewer_kill(&viewer);
    if (windows_dpi_set && server) {
        launcher_run(server, launch, {"reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"},
                     60000);
        windows_dpi_set = false;
    }
    viewer_remove_dir(&viewer);
    std::error_code ec;
    if (!pictures.empty()) std::filesystem::remove_all(pictures, ec);
    if (server) xserver_set_resources(server, "");
}

bool Scenario::prepare(const std::string& exe_name) {
    std::string error;
    if (!viewer_prepare(launch, &viewer, exe_name, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

bool Scenario::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& exe_name) {
    // The viewer is started only if its folder was prepared; whichever step fails has already
    // recorded why.
    return prepare(exe_name) && restart(args, env);
}

bool Scenario::restart(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string error;
    if (!viewer_start(server, launch, &viewer, args, env, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    // A Windows build under Wine may first set up its prefix.
    int timeout = launch.windows ? 60000 : 15000;
    if (!viewer_wait_window(server, &viewer, timeout)) {
        ADD_FAILURE() << "no viewer window appeared (viewer "
                      << (viewer_running(&viewer) ? "still running" : "exited with " + std::to_string(viewer.exit_status))
                      << "); its output:\n"
                      << viewer_log(viewer);
        return false;
    }
    return true;
}

bool Scenario::set_windows_system_dpi(int dpi) {
    int status = launcher_run(server, launch,
                              {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                               "/d", std::to_string(dpi), "/f"},
                              60000);
    // Set before the status is looked at, so TearDown removes the value even after a failed reg
    // add.
    windows_dpi_set = true;
    if (status != 0) ADD_FAILURE() << "reg add of LogPixels " << dpi << " ended with " << status;
    return status == 0;
}

WindowBox Scenario::box() {
    WindowBox b;
    window_box(server, viewer.window, &b);
    return b;
}

// The capture goes into shot, so a test can check more details of the same picture afterwards.
bool Scenario::wait(const std::function<bool(const Shot&)>& ok, int timeout_ms) {
    return wait_for_pixels(server, viewer.window, ok, timeout_ms, &shot);
}

bool Scenario::stable(int timeout_ms) { return wait_for_stable(server, viewer.window, timeout_ms, &shot); }

bool Scenario::settle_folder() {
    if (!viewer_wait_log(viewer, "Loading folder [", 5000)) {
        ADD_FAILURE() << "the viewer never logged Loading folder; its output:\n" << viewer_log(viewer);
        return false;
    }
    pump_events(server, 500);
    return true;
}

void Scenario::park_pointer() { pointer_move(server, server->screen_w - 1, server->screen_h - 1); }

// Asks for the window's size, so the viewer must be running. The content starts below the bars: at
// 100 percent y is 61, or 94 with the frame bar.
ContentView Scenario::centred_view(const Image& image, int dpi_percent, bool animated) {
    BarSizes s = bar_sizes(dpi_percent);
    WindowBox b = box();
    ContentView v;
    v.x = 0;
    v.y = s.info_h + (animated ? s.frame_h : 0);
    v.w = b.w;
    v.h = b.h - v.y;
    // Whole-number division: a picture 7 wide is centred on 3, not 3.5.
    v.cx = (float)(image.width / 2);
    v.cy = (float)(image.height / 2);
    v.zoom = 1.0;
    return v;
}

bool Scenario::wait_content(const Image& image, const ContentView& view, int timeout_ms) {
    int bad_x = -1, bad_y = -1;
    // Each attempt overwrites bad_x and bad_y, so after a time-out they belong to the last capture
    // compared.
    bool ok = wait([&](const Shot& s) { return content_matches(s, image, view, &bad_x, &bad_y); }, timeout_ms);
    if (!ok) {
        std::string got = bad_x >= 0 && bad_x < shot.width && bad_y < shot.height ? hex(shot.at(bad_x, bad_y)) : "-";
        ADD_FAILURE() << "content at zoom " << view.zoom << " centre (" << view.cx << ", " << view.cy
                      << ") differs first at client (" << bad_x << ", " << bad_y << "): expected "
                      << hex(expected_content_pixel(image, view, bad_x - view.x, bad_y - view.y)) << ", got " << got;
    }
    return ok;
}

bool Scenario::client_of_pixel(const Image& image, const ContentView& view, int px, int py, int* x, int* y) {
    // Invert the mapping by search: the picture is small and the content area bounded.
    float z = (float)view.zoom;
    // Must stay the same arithmetic as in expected_content_pixel, or the position found would show
    // another pixel.
    float ex = view.cx * z - (float)(view.w * 0.5);
    float ey = view.cy * z - (float)(view.h * 0.5);
    float inv = 1.0f / z;
    int found_i = -1, found_j = -1;
    // Columns and rows map independently, so two short searches replace one over the area. Below
    // zoom 1 some picture pixels are skipped and never found.
    for (int i = 0; i < view.w && found_i < 0; i++)
        if (ceil_step(((float)i + ex) * inv) == px) found_i = i;
    for (int j = 0; j < view.h && found_j < 0; j++)
        if (ceil_step(((float)j + ey) * inv) == py) found_j = j;
    // The mapping runs on past the picture's edge, so a px beyond the width can be found and has
    // to be refused here.
    if (found_i < 0 || found_j < 0 || px >= (int)image.width || py >= (int)image.height) return false;
    *x = view.x + found_i;
    *y = view.y + found_j;
    return true;
}

bool content_shows_message(const Shot& shot) {
    const BarSizes s = bar_sizes(100);
    int middle = s.info_h + (shot.height - s.info_h) / 2;
    for (int y = middle - 30; y < middle + 30; y++)
        for (int x = 0; x < shot.width; x++)
            if (shot.at(x, y) == 0xFFFFFFFF) return true;
    return false;
}

bool write_solids(Scenario* scenario, const std::vector<Solid>& files) {
    // Stops at the first file that cannot be written. The top byte of rgb is dropped by the casts.
    for (const Solid& f : files)
        if (!write_png_file(scenario->picture_path(f.name),
                            solid_image(40, 30, (uint8_t)(f.rgb >> 16), (uint8_t)(f.rgb >> 8), (uint8_t)f.rgb, 255)))
            return false;
    return true;
}
