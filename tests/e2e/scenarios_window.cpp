// Scenarios about the window itself: where it opens, a move and a resize written to
// config/window.state (or, when the program's folder cannot be written, to the user's settings
// folder) and used by the next start, a maximised window remembered under a window manager,
// portable mode reading and writing none, fullscreen in and out, the keys that close the
// window, and its title.
#include <X11/keysym.h>
#include <string.h>

#include <filesystem>
#include <functional>

#include "e2e_support.h"

namespace {

struct StateFile {
    bool present = false;
    uint32_t version = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t flags = 0;
    int32_t dpi_percent = 0;
};

// The state of a file's bytes; not present unless they are 28.
StateFile state_of(const std::string& bytes) {
    StateFile state;
    if (bytes.size() != 28) return state;
    state.present = true;
    memcpy(&state.version, bytes.data(), 4);
    memcpy(&state.x, bytes.data() + 4, 4);
    memcpy(&state.y, bytes.data() + 8, 4);
    memcpy(&state.w, bytes.data() + 12, 4);
    memcpy(&state.h, bytes.data() + 16, 4);
    memcpy(&state.flags, bytes.data() + 20, 4);
    memcpy(&state.dpi_percent, bytes.data() + 24, 4);
    return state;
}

StateFile read_state(const Viewer& viewer) {
    std::string bytes;
    return read_file(viewer.dir + "/config/window.state", &bytes) ? state_of(bytes) : StateFile{};
}

bool wait_state(const Viewer& viewer, int x, int y, int w, int h, StateFile* last, uint32_t flags = 0,
                int32_t dpi_percent = 100) {
    int64_t deadline = now_ms() + 5000;
    for (;;) {
        *last = read_state(viewer);
        if (last->present && last->version == 3 && last->x == x && last->y == y && last->w == w && last->h == h &&
            last->flags == flags && last->dpi_percent == dpi_percent)
            return true;
        if (now_ms() > deadline) return false;
        sleep_ms(20);
    }
}

std::string describe(const StateFile& s) {
    if (!s.present) return "no 28-byte file";
    return "version " + std::to_string(s.version) + " (" + std::to_string(s.x) + ", " + std::to_string(s.y) + ", " +
           std::to_string(s.w) + ", " + std::to_string(s.h) + ") flags " + std::to_string(s.flags) + " at " +
           std::to_string(s.dpi_percent) + " %";
}

std::string describe(const WindowBox& b) {
    return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.w) + ", " +
           std::to_string(b.h) + ")";
}

// Without a saved position the 1000 x 700 client area is centred on the screen (no window
// manager, so no work area smaller than the monitor).
void expect_centred_default(Scenario* scenario) {
    WindowBox b = scenario->box();
    EXPECT_EQ(b.w, 1000);
    EXPECT_EQ(b.h, 700);
    EXPECT_EQ(b.x, scenario->server->screen_w / 2 - 500);
    EXPECT_EQ(b.y, scenario->server->screen_h / 2 - 350);
}

TEST_F(Scenario, MoveAndResizeAreSavedAndTheNextStartOpensThere) {
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    expect_centred_default(this);
    ASSERT_TRUE(wait_content(image, centred_view(image)));

    StateFile state;
    window_move(server, viewer.window, 123, 145);
    EXPECT_TRUE(wait_state(viewer, 123, 145, 1000, 700, &state)) << describe(state);
    window_resize(server, viewer.window, 800, 600);
    EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state)) << describe(state);
    // The view follows the new size at once.
    ASSERT_TRUE(wait_content(image, centred_view(image)));

    ASSERT_TRUE(viewer_close(server, &viewer, 5000)) << "the viewer did not end on WM_DELETE_WINDOW";
    EXPECT_EQ(viewer.exit_status, 0);
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}));
    WindowBox b = box();
    EXPECT_EQ(b.x, 123);
    EXPECT_EQ(b.y, 145);
    EXPECT_EQ(b.w, 800);
    EXPECT_EQ(b.h, 600);
    ASSERT_TRUE(wait_content(image, centred_view(image)));
}

// openbox on the scenario's display for the life of the scope.
struct WindowManager {
    pid_t pid = 0;
    std::string error;
    explicit WindowManager(XServer* server) { window_manager_start(server, &pid, &error); }
    ~WindowManager() { window_manager_stop(&pid); }
};

// Under a window manager: maximised, the window keeps its restored rectangle in the state file;
// started again it opens maximised, and un-maximised it returns to that rectangle.
TEST_F(Scenario, MaximisedWindowReopensMaximisedAndRestoresToItsRectangle) {
    WindowManager wm(server);
    ASSERT_NE(wm.pid, 0) << wm.error;
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(prepare());
    // Saved at 100 %: a window that opens maximised may never move or change its size as a
    // normal window, and its state keeps the rectangle as the file gave it.
    const int32_t saved[7] = {3, 123, 145, 800, 600, 0, 100};
    ASSERT_TRUE(write_file(viewer.dir + "/config/window.state", saved, sizeof saved));
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}));
    // The frame a maximised window has is known only once it is maximised: the box it should
    // fill is asked for afresh on each look.
    WindowBox maximized;
    auto box_is = [&](const std::function<WindowBox()>& want) {
        int64_t deadline = now_ms() + 5000;
        for (;;) {
            WindowBox b = box(), w = want();
            if (b.x == w.x && b.y == w.y && b.w == w.w && b.h == w.h) return true;
            if (now_ms() > deadline) return false;
            sleep_ms(20);
        }
    };
    auto maximized_now = [&] { return maximized = maximized_box(server, viewer.window); };
    WindowBox restored;
    restored.x = 123;
    restored.y = 145;
    restored.w = 800;
    restored.h = 600;
    auto restored_box = [&] { return restored; };
    ASSERT_TRUE(box_is(restored_box)) << "opened at " << describe(box()) << ", not where the file says";
    ASSERT_TRUE(wait_content(image, centred_view(image)));

    StateFile state;
    window_request_maximized(server, viewer.window, true);
    ASSERT_TRUE(box_is(maximized_now)) << describe(box()) << " instead of the maximised " << describe(maximized);
    EXPECT_TRUE(wait_content(image, centred_view(image))) << "drawn for the maximised size";
    EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state, 1)) << describe(state);

    ASSERT_TRUE(viewer_close(server, &viewer, 10000)) << "the viewer did not end on WM_DELETE_WINDOW";
    EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state, 1)) << "after closing: " << describe(state);
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}));
    int64_t deadline = now_ms() + 5000;
    while (!window_is_maximized(server, viewer.window) && now_ms() < deadline) sleep_ms(20);
    EXPECT_TRUE(window_is_maximized(server, viewer.window)) << "the window manager was not asked to maximise";
    ASSERT_TRUE(box_is(maximized_now)) << describe(box()) << " instead of the maximised " << describe(maximized);
    EXPECT_TRUE(wait_content(image, centred_view(image)));

    window_request_maximized(server, viewer.window, false);
    EXPECT_TRUE(box_is(restored_box)) << "un-maximised to " << describe(box());
    EXPECT_TRUE(wait_content(image, centred_view(image)));
    EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state, 0)) << describe(state);
}

// Waits until the viewer's window has this box.
bool box_becomes(Scenario* scenario, const WindowBox& want, int timeout_ms = 10000) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        WindowBox b = scenario->box();
        if (b.x == want.x && b.y == want.y && b.w == want.w && b.h == want.h) return true;
        if (now_ms() > deadline) return false;
        sleep_ms(20);
    }
}

WindowBox box_of(int x, int y, int w, int h) {
    WindowBox b;
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    return b;
}

bool ends_within(Viewer* viewer, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    while (viewer_running(viewer)) {
        if (now_ms() > deadline) return false;
        sleep_ms(20);
    }
    return true;
}

// At 120 DPI (125 %) the default window is 1000 x 700 at 125 %, 1250 x 875 pixels, centred. A
// size saved at 100 % comes back at 125 % as many pixels, one of an earlier version's file
// (which names no DPI) as the pixels it holds; the position is screen pixels either way. What
// the window is saved with from then on names its DPI.
TEST_F(Scenario, WindowSizesAreInUnitsOfTheDpi) {
    xserver_set_resources(server, "Xft.dpi:\t120\n");
    if (launch.windows) {
        ASSERT_TRUE(set_windows_system_dpi(120));
    }
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    WindowBox b = box();
    EXPECT_EQ(b.w, 1250);
    EXPECT_EQ(b.h, 875);
    EXPECT_EQ(b.x, server->screen_w / 2 - 625);
    EXPECT_EQ(b.y, server->screen_h / 2 - 437);
    ASSERT_TRUE(wait_content(image, centred_view(image, 125)));
    ASSERT_TRUE(viewer_close(server, &viewer, 10000));

    struct Row {
        const char* name;
        std::vector<int32_t> file;
        WindowBox opens;
    } rows[] = {
        {"saved at 100 %", {3, 100, 60, 640, 480, 0, 100}, box_of(100, 60, 800, 600)},
        {"saved at 200 %", {3, 100, 60, 1280, 960, 0, 200}, box_of(100, 60, 800, 600)},
        {"an earlier version's file", {2, 100, 60, 640, 480, 0}, box_of(100, 60, 640, 480)},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(write_file(viewer.dir + "/config/window.state", row.file.data(), row.file.size() * 4)) << row.name;
        ASSERT_TRUE(restart({arg(picture_path("p.png"))})) << row.name;
        EXPECT_TRUE(box_becomes(this, row.opens)) << row.name << ": opened at " << describe(box());
        ASSERT_TRUE(wait_content(image, centred_view(image, 125))) << row.name;
        StateFile state;
        window_move(server, viewer.window, 110, 70);
        EXPECT_TRUE(wait_state(viewer, 110, 70, row.opens.w, row.opens.h, &state, 0, 125))
            << row.name << ": " << describe(state);
        ASSERT_TRUE(viewer_close(server, &viewer, 10000)) << row.name;
    }
}

// Under a window manager: F11 and a double-click put the window over the whole screen with the
// picture centred in all of it and no bars; the pointer at the top brings the info bar over the
// picture, and away again the picture is whole. Escape gives the window back its exact place,
// and the state file never saw the fullscreen rectangle; Escape then closes the window.
TEST_F(Scenario, FullscreenCoversTheScreenAndEscapeRestoresTheWindow) {
    WindowManager wm(server);
    ASSERT_NE(wm.pid, 0) << wm.error;
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(prepare());
    const int32_t saved[5] = {1, 123, 145, 800, 600};
    ASSERT_TRUE(write_file(viewer.dir + "/config/window.state", saved, sizeof saved));
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}));
    const WindowBox windowed = box_of(123, 145, 800, 600), whole = box_of(0, 0, server->screen_w, server->screen_h);
    ASSERT_TRUE(box_becomes(this, windowed)) << "opened at " << describe(box());
    ASSERT_TRUE(wait_content(image, centred_view(image)));
    ContentView full = {0, 0, server->screen_w, server->screen_h, (float)(image.width / 2),
                        (float)(image.height / 2), 1.0};
    StateFile state;

    for (int way = 0; way < 2; ++way) {
        const char* how = way == 0 ? "F11" : "a double-click";
        if (way == 0) {
            key_tap(server, XK_F11);
        } else {
            // On the picture, once the readout shows that the viewer follows the pointer again
            // (under Wine the window takes a moment after leaving fullscreen).
            const ContentView view = centred_view(image);
            Shot before;
            ASSERT_TRUE(capture_window(server, viewer.window, &before));
            pointer_move_client(server, viewer.window, view.x + view.w / 2, view.y + view.h / 2);
            const int ih = bar_sizes(100).info_h;
            ASSERT_TRUE(wait([&](const Shot& s) {
                if (s.width != before.width || s.height != before.height) return false;
                for (int y = 0; y < ih; ++y)
                    for (int x = 0; x < s.width; ++x)
                        if (s.at(x, y) != before.at(x, y)) return true;
                return false;
            })) << "the readout never followed the pointer onto the picture";
            // As a hand clicks: a little apart, well within the double-click time.
            button_click(server, 1);
            sleep_ms(80);
            button_click(server, 1);
        }
        ASSERT_TRUE(box_becomes(this, whole)) << how << ": " << describe(box()) << " is not the whole screen";
        // A double-click's second press starts no drag: the picture stays centred.
        park_pointer();
        EXPECT_TRUE(wait_content(image, full)) << how << ": not centred in the whole screen without bars";
        EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state)) << how << ": " << describe(state);

        if (way == 0) {
            pointer_move(server, server->screen_w / 2, 10);
            const int ih = bar_sizes(100).info_h;
            EXPECT_TRUE(wait([&](const Shot& s) {
                return rect_is(s, s.width - 8, 2, 6, ih - 4, BAR) && s.at(s.width / 2, ih + 2) != BAR;
            })) << "no info bar over the top of the picture";
            pointer_move(server, server->screen_w / 2, server->screen_h / 2 + 7);
            EXPECT_TRUE(wait_content(image, full)) << "the picture not whole again after the bar went";
            park_pointer();
        }

        key_tap(server, XK_Escape);
        ASSERT_TRUE(box_becomes(this, windowed)) << how << ": back at " << describe(box());
        EXPECT_TRUE(wait_content(image, centred_view(image))) << how;
        EXPECT_TRUE(viewer_running(&viewer)) << how << ": Escape left fullscreen and closed nothing";
        EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state)) << how << ": " << describe(state);
    }

    key_tap(server, XK_Escape);
    ASSERT_TRUE(ends_within(&viewer, 10000)) << "Escape in a window did not close it";
    EXPECT_EQ(viewer.exit_status, 0);
    EXPECT_TRUE(wait_state(viewer, 123, 145, 800, 600, &state)) << describe(state);
}

// Without a window manager the viewer covers the screen itself, and Escape gives the window
// back its exact place. Escape in a window, and Q and Ctrl+W from fullscreen too, close the
// window; the state file then holds the window's place before fullscreen.
TEST_F(Scenario, EscapeQAndCtrlWCloseTheWindowAndKeepItsPlace) {
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(prepare());
    struct Row {
        const char* name;
        bool closes_from_fullscreen;
        unsigned long key;
        bool ctrl;
    };
    const Row rows[] = {
        {"Escape, once out of fullscreen", false, XK_Escape, false},
        {"Q", true, XK_q, false},
        {"Ctrl+W", true, XK_w, true},
    };
    int x = 100;
    for (const Row& row : rows) {
        x += 20;
        ASSERT_TRUE(restart({arg(picture_path("p.png"))})) << row.name;
        StateFile state;
        window_move(server, viewer.window, x, 90);
        ASSERT_TRUE(wait_state(viewer, x, 90, 1000, 700, &state)) << row.name << ": " << describe(state);
        ASSERT_TRUE(wait_content(image, centred_view(image))) << row.name;
        const WindowBox windowed = box();
        key_tap(server, XK_F11);
        ASSERT_TRUE(box_becomes(this, box_of(0, 0, server->screen_w, server->screen_h)))
            << row.name << ": " << describe(box());
        if (!row.closes_from_fullscreen) {
            key_tap(server, XK_Escape);
            ASSERT_TRUE(box_becomes(this, windowed)) << row.name << ": back at " << describe(box());
            EXPECT_TRUE(wait_content(image, centred_view(image))) << row.name;
        }
        if (row.ctrl) key_send(server, XK_Control_L, true);
        key_tap(server, row.key);
        if (row.ctrl) key_send(server, XK_Control_L, false);
        ASSERT_TRUE(ends_within(&viewer, 10000)) << row.name << " did not close the window";
        EXPECT_EQ(viewer.exit_status, 0) << row.name;
        state = read_state(viewer);
        EXPECT_TRUE(state.present && state.x == x && state.y == 90 && state.w == 1000 && state.h == 700 &&
                    state.flags == 0)
            << row.name << ": " << describe(state);
    }
}

// The title is the name of the file asked for and " - Brisalux", in any script; "Brisalux"
// alone without a file.
TEST_F(Scenario, TheTitleNamesTheFile) {
    const std::string name = "\xC3\x9C" "ber \xE5\x86\x99\xE7\x9C\x9F.png";  // "Über 写真.png"
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path(name), image));
    ASSERT_TRUE(write_png_file(picture_path("IMG_2041.png"), image));
    ASSERT_TRUE(start());
    EXPECT_EQ(window_title(server, viewer.window), "Brisalux");
    ASSERT_TRUE(viewer_close(server, &viewer, 10000));
    for (const std::string& file : {std::string("IMG_2041.png"), name}) {
        ASSERT_TRUE(restart({arg(picture_path(file))}));
        const std::string want = file + " - Brisalux";
        int64_t deadline = now_ms() + 5000;
        while (window_title(server, viewer.window) != want && now_ms() < deadline) sleep_ms(20);
        EXPECT_EQ(window_title(server, viewer.window), want);
        ASSERT_TRUE(viewer_close(server, &viewer, 10000));
    }
}

TEST_F(Scenario, PortableModeNeitherReadsNorWritesTheStateFile) {
    const std::string exe = launch.windows ? "brisalux-Portable.exe" : "brisalux-Portable";
    ASSERT_TRUE(prepare(exe));
    const std::string path = viewer.dir + "/config/window.state";
    const int32_t saved[5] = {1, 50, 60, 640, 480};
    ASSERT_TRUE(write_file(path, saved, sizeof saved));
    ASSERT_TRUE(restart());
    expect_centred_default(this);

    window_move(server, viewer.window, 200, 100);
    window_resize(server, viewer.window, 700, 500);
    ASSERT_TRUE(wait([&](const Shot& s) { return s.width == 700 && s.height == 500; }));
    pump_events(server, 500);
    std::string bytes;
    ASSERT_TRUE(read_file(path, &bytes));
    EXPECT_EQ(bytes, std::string((const char*)saved, sizeof saved)) << "the state file changed";
}

// The viewer's folder in the user's settings folder as a scenario reaches it: on Linux
// $XDG_CONFIG_HOME/brisalux/ of a fresh folder given to the viewer; on Windows
// %APPDATA%\Brisalux\ of the Wine prefix, which Wine sets itself for every program it starts, so
// cmd of that prefix empties it and copies files out of it.
struct UserSettings {
    Scenario* scenario;
    std::string root;              // fresh: XDG_CONFIG_HOME on Linux, the copies' folder on Windows
    std::vector<std::string> env;  // for the viewer
    explicit UserSettings(Scenario* s) : scenario(s), root(make_temp_dir("brisalux-e2e-settings")) {
        if (!scenario->launch.windows) env = {"XDG_CONFIG_HOME=" + root};
        clear();
    }
    ~UserSettings() {
        clear();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    int cmd(const std::string& command) {
        return launcher_run(scenario->server, scenario->launch, {"cmd", "/c", command}, 60000);
    }
    static std::string windows_path(std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return "Z:" + path;
    }
    void clear() {
        if (scenario->launch.windows) cmd("if exist %APPDATA%\\Brisalux rmdir /s /q %APPDATA%\\Brisalux");
        else {
            std::error_code ec;
            std::filesystem::remove_all(root + "/brisalux", ec);
        }
    }
    // The file's bytes; false when it is not there.
    bool read(const std::string& name, std::string* bytes) {
        if (!scenario->launch.windows) return read_file(root + "/brisalux/" + name, bytes);
        const std::string copy = root + "/" + name;
        std::error_code ec;
        std::filesystem::remove(copy, ec);
        return cmd("copy /y %APPDATA%\\Brisalux\\" + name + " " + windows_path(copy)) == 0 && read_file(copy, bytes);
    }
};

// A program folder whose config/ takes no file (a folder under C:\Program Files, a read-only
// mount): the window state and the Windows log go to the user's settings folder, and the next
// start opens where the window was left. A portable copy writes nothing there either.
TEST_F(Scenario, AProgramFolderThatCannotBeWrittenKeepsTheStateInTheUsersFolder) {
    Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    UserSettings user(this);
    ASSERT_FALSE(user.root.empty());
    // A file where config/ would be: no file can be made "in" it, for root too and under Wine
    // (which keeps no read-only mark on a folder). The font it held is gone, so no text is drawn.
    auto unwritable = [&](const std::string& exe) {
        viewer_remove_dir(&viewer);  // the folder of the copy started before, if any
        if (!prepare(exe)) return false;
        std::error_code ec;
        std::filesystem::remove_all(viewer.dir + "/config", ec);
        return write_file(viewer.dir + "/config", "x", 1);
    };
    auto user_state = [&](int x, int y, StateFile* state) {
        int64_t deadline = now_ms() + 20000;
        for (;;) {
            std::string bytes;
            *state = user.read("window.state", &bytes) ? state_of(bytes) : StateFile{};
            if (state->present && state->x == x && state->y == y) return true;
            if (now_ms() > deadline) return false;
            sleep_ms(100);
        }
    };

    ASSERT_TRUE(unwritable(""));
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}, user.env));
    expect_centred_default(this);
    ASSERT_TRUE(wait_content(image, centred_view(image)));
    window_move(server, viewer.window, 123, 145);
    StateFile state;
    EXPECT_TRUE(user_state(123, 145, &state)) << "in the user's settings folder: " << describe(state);
    if (launch.windows) {
        std::string log;
        EXPECT_TRUE(user.read("brisalux.log", &log) && log.find("Loading folder [") != std::string::npos)
            << "the log is not in the user's settings folder: " << log;
    }
    ASSERT_TRUE(viewer_close(server, &viewer, 5000));
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}, user.env));
    WindowBox b = box();
    EXPECT_EQ(b.x, 123);
    EXPECT_EQ(b.y, 145);
    EXPECT_EQ(b.w, 1000);
    EXPECT_EQ(b.h, 700);
    ASSERT_TRUE(viewer_close(server, &viewer, 5000));

    user.clear();
    ASSERT_TRUE(unwritable(launch.windows ? "brisalux-portable.exe" : "brisalux-portable"));
    ASSERT_TRUE(restart({arg(picture_path("p.png"))}, user.env));
    expect_centred_default(this);
    window_move(server, viewer.window, 200, 100);
    pump_events(server, 1000);
    std::string bytes;
    EXPECT_FALSE(user.read("window.state", &bytes)) << "a portable copy wrote its state to the user's folder";
    EXPECT_FALSE(user.read("brisalux.log", &bytes)) << "a portable copy wrote its log to the user's folder";
}

}  // namespace
