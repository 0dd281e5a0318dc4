// What the X11 back end's tests share: the private server (started once for the program), a
// second connection that plays the user, the window manager and the drag source, the events
// the back end emitted, and a fixture that opens the viewer's window for each test.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

// The test's own connection to the private server.
Display* peer();
// Whether the private server offers MIT-SHM (BRISALUX_X11_TEST_SERVER_SHM=0 starts it without).
bool server_has_shm();

// One emitted event, with the drop list copied out (the back end frees it after the handler).
struct Recorded {
    WindowEvent event;
    std::vector<std::string> paths;
    u32 window_flags;  // the window's flags when the event was emitted
};
extern std::vector<Recorded> recorded;
// The log lines written since the fixture started.
extern std::string log_text;

// Pumps the back end (and lets the peer's requests reach the server) until done() holds or
// five seconds have passed; returns done().
bool pump_until(const std::function<bool()>& done, int timeout_ms = 5000);
// Pumps for a short while so that events still in flight arrive (for checks that something
// did not happen).
void pump_settle();
// The recorded events of one kind.
std::vector<Recorded> events_of(u8 kind);

// A window at client (100, 100) with 320 x 240 pixels, mapped, its events recorded from a
// clean start.
class X11WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    AppWindow* app = nullptr;
    Window window = 0;
};
