// The driver checked against a window of our own (e2e_probe_window), so that a failing
// scenario points at the viewer and not at the driver: finding by title, exact pixels,
// input in client coordinates, held keys, move/resize/close, an XDND drop, bounded waits.
#include <X11/keysym.h>

#include "e2e_support.h"

#ifndef E2E_PROBE_PATH
#error "E2E_PROBE_PATH names the probe window program"
#endif

namespace {

// Fixture that starts a fresh probe process in its own temporary directory for each test. The
// tests send input through the server and then read the probe's log to learn what arrived.
struct Driver : testing::Test {
    XServer* server = nullptr;
    Viewer probe;
    std::string title;

    void SetUp() override {
        server = e2e_server();
        ASSERT_NE(server, nullptr);
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name makes the title its own. The probe gets it as its argument, and TearDown
        // cuts the six characters of "probe " off again to name the screenshot.
        title = std::string("probe ") + info->name();
        probe.dir = make_temp_dir("brisalux-e2e-probe");
        ASSERT_FALSE(probe.dir.empty());
        probe.exe_path = E2E_PROBE_PATH;
        probe.log_path = probe.dir + "/probe.log";
        std::string error;
        ASSERT_TRUE(viewer_start(server, Launch{}, &probe, {title}, {}, &error)) << error;
        ASSERT_TRUE(viewer_wait_window(server, &probe, title, 10000)) << viewer_log(probe);
        ASSERT_TRUE(viewer_wait_log(probe, "ready", 5000));
    }
    void TearDown() override {
        // The screen is captured before the probe is killed, while its window can still be in the
        // picture.
        if (HasFailure()) {
            Shot now;
            if (capture_screen(server, 0, 0, server->screen_w, server->screen_h, &now))
                save_png(e2e_failure_dir() + "/Driver." + title.substr(6) + ".png", now);
            fprintf(stderr, "probe output:\n%s\n", viewer_log(probe).c_str());
        }
        // Held keys and buttons are state of the X server, not of the probe, so killing the probe
        // alone would leave them down.
        input_release_all(server);
        viewer_kill(&probe);
        viewer_remove_dir(&probe);
    }
    // The added newline pins the end of the line: "motion 20 30" is not satisfied by "motion 20
    // 300".
    bool saw(const std::string& line, int timeout_ms = 3000) { return viewer_wait_log(probe, line + "\n", timeout_ms); }
};

TEST_F(Driver, FindsTheWindowByTitleAndReadsItsExactPixels) {
    EXPECT_EQ(find_windows_by_title(server, title).size(), 1u);
    EXPECT_TRUE(find_windows_by_title(server, title + "x").empty());
    EXPECT_EQ(window_title(server, probe.window), title);
    Shot shot;
    ASSERT_TRUE(capture_window(server, probe.window, &shot));
    ASSERT_EQ(shot.width, 240);
    ASSERT_EQ(shot.height, 160);
    // The four corners differ in colour, so a mirrored or shifted capture cannot pass.
    EXPECT_EQ(hex(shot.at(0, 0)), hex(0xFFFF0000));
    EXPECT_EQ(hex(shot.at(239, 0)), hex(0xFF00FF00));
    EXPECT_EQ(hex(shot.at(0, 159)), hex(0xFF0000FF));
    EXPECT_EQ(hex(shot.at(239, 159)), hex(0xFFFFFFFF));
    EXPECT_EQ(hex(shot.at(10, 10)), hex(0xFF123456));
    // These two pixels touch diagonally at the middle of 240 x 160, so an offset of one pixel
    // there shows up as the wrong colour.
    EXPECT_EQ(hex(shot.at(119, 79)), hex(0xFFFF0000));
    EXPECT_EQ(hex(shot.at(120, 80)), hex(0xFFFFFFFF));
}

TEST_F(Driver, PointerButtonsWheelAndKeysArriveInClientCoordinates) {
    pointer_move_client(server, probe.window, 20, 30);
    EXPECT_TRUE(saw("motion 20 30"));
    button_click(server, 1);
    EXPECT_TRUE(saw("button press 1 20 30"));
    EXPECT_TRUE(saw("button release 1 20 30"));
    // Button 2 stays down during the move, so its release has to carry the new position, 57 53, as
    // in a drag.
    button_send(server, 2, true);
    pointer_move_client(server, probe.window, 57, 53);
    button_send(server, 2, false);
    EXPECT_TRUE(saw("button release 2 57 53"));
    // X11 reports the wheel as buttons: 4 for a notch up, 5 for a notch down.
    wheel_send(server, +1);
    EXPECT_TRUE(saw("button press 4 57 53"));
    wheel_send(server, -1);
    EXPECT_TRUE(saw("button press 5 57 53"));
    key_tap(server, XK_Next);
    EXPECT_TRUE(saw("key press Next"));
    EXPECT_TRUE(saw("key release Next"));
    key_tap(server, XK_KP_Add);
    EXPECT_TRUE(saw("key press KP_Add"));
}

// A held key repeats (at the rate the driver sets) as presses with no release in between,
// which is what a client with detectable auto-repeat sees.
TEST_F(Driver, AHeldKeyRepeatsAsPresses) {
    keyboard_set_repeat(server, 100, 40);
    key_send(server, XK_Prior, true);
    // The hold must outlast the repeat delay, or no repeat is logged before the release.
    sleep_ms(500);
    key_send(server, XK_Prior, false);
    ASSERT_TRUE(saw("key release Prior"));
    std::string log = viewer_log(probe);
    EXPECT_NE(log.find("key press Prior\nkey repeat Prior\n"), std::string::npos) << log;
    // The first and last match coincide only if there is a single release. The wait above has
    // already shown that there is one; with none, both searches would return npos and compare
    // equal.
    EXPECT_EQ(log.find("key release Prior"), log.rfind("key release Prior")) << log;
}

TEST_F(Driver, MovesResizesAndClosesTheWindow) {
    window_move(server, probe.window, 300, 200);
    EXPECT_TRUE(saw("configure 300 200 240 160"));
    window_resize(server, probe.window, 400, 300);
    // The position is checked again because a resize must leave the window where the move put it.
    EXPECT_TRUE(saw("configure 300 200 400 300"));
    WindowBox box;
    ASSERT_TRUE(window_box(server, probe.window, &box));
    EXPECT_EQ(box.x, 300);
    EXPECT_EQ(box.y, 200);
    EXPECT_EQ(box.w, 400);
    EXPECT_EQ(box.h, 300);
    EXPECT_TRUE(viewer_close(server, &probe, 5000));
    // No waiting is needed: the probe has exited by now, so the line must already be in its log.
    EXPECT_TRUE(saw("close", 0));
    EXPECT_EQ(probe.exit_status, 0);
}

TEST_F(Driver, DropsAUriListAsXdndSource) {
    EXPECT_EQ(file_uri("/tmp/a b%/c.png"), "file:///tmp/a%20b%25/c.png");
    DropResult drop = xdnd_drop(server, probe.window, {file_uri("/tmp/a b.png"), file_uri("/tmp/c.png")}, 50, 40, 5000);
    EXPECT_EQ(drop.version, 5);
    EXPECT_TRUE(drop.status);
    EXPECT_TRUE(drop.accepted);
    EXPECT_TRUE(drop.data_sent);
    EXPECT_TRUE(drop.finished);
    EXPECT_TRUE(drop.finished_ok);
    EXPECT_TRUE(saw("xdnd enter version 5"));
    WindowBox box;
    ASSERT_TRUE(window_box(server, probe.window, &box));
    // XDND positions are in root coordinates, so the window's origin is added: a window at 300,
    // 200 would give 350 240.
    EXPECT_TRUE(saw("xdnd position " + std::to_string(box.x + 50) + " " + std::to_string(box.y + 40)));
    // Lines of a URI list end in CR LF. The last LF is the one saw() appends.
    EXPECT_TRUE(saw("drop file:///tmp/a%20b.png\r\nfile:///tmp/c.png\r"));
}

TEST_F(Driver, WaitsEndAtTheirDeadline) {
    int64_t start = now_ms();
    EXPECT_FALSE(viewer_wait_log(probe, "never printed", 300));
    Viewer nobody;
    nobody.pid = probe.pid;  // a live process whose window has another title
    EXPECT_FALSE(viewer_wait_window(server, &nobody, "no such title", 300));
    Shot shot;
    EXPECT_FALSE(wait_for_pixels(server, probe.window, [](const Shot&) { return false; }, 300, &shot));
    // The three waits take about 900 ms together, which leaves a wide margin for a slow machine.
    EXPECT_LT(now_ms() - start, 5000);  // bounded, not hanging; not a speed check
}

TEST_F(Driver, ResourcesReachClientsThatConnectAfterwards) {
    xserver_set_resources(server, "Xft.dpi:\t144\n");
    std::string text;
    // Xlib reads the resource string when a connection opens, so only a new client sees the
    // change.
    ASSERT_TRUE(xserver_resources_of_new_client(server, &text));
    EXPECT_NE(text.find("Xft.dpi:\t144"), std::string::npos) << text;
    xserver_set_resources(server, "");
    // Setting replaces the earlier text instead of adding to it, and the 144 DPI entry does not
    // stay behind for later tests.
    ASSERT_TRUE(xserver_resources_of_new_client(server, &text));
    EXPECT_EQ(text, "");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // This has to come before the tests run, since each SetUp asks for the server.
    e2e_install_environment();
    return RUN_ALL_TESTS();
}
