// The private server for the whole program, the peer connection, event and log recording, and
// the per-test window of x11_fixture.h.
#include "x11_fixture.h"
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include "foundation/arena.h"
#include "foundation/str.h"
#include "x11_server.h"

#include <X11/extensions/XShm.h>

// Runs the X11 tests against a private server: a global test environment starts the server and
// opens the peer connection, then SetUp hooks up the log sink and event handler and opens a
// window. The handler and the sink append to recorded and log_text, the shared state that the
// tests look at. pump_until and pump_settle move requests and events between the two connections
// and the back end.
std::vector<Recorded> recorded;
std::string log_text;

static TestXServer server;
static Display* peer_display = nullptr;
static bool shm_on_server = false;

Display* peer() { return peer_display; }
bool server_has_shm() { return shm_on_server; }

namespace {
struct ServerEnvironment : testing::Environment {
    void SetUp() override {
        const char* shm = getenv("BRISALUX_X11_TEST_SERVER_SHM");
        bool with_shm = !(shm && shm[0] == '0');
        std::string error;
        ASSERT_TRUE(test_xserver_start(&server, with_shm, &error)) << error;
        peer_display = XOpenDisplay(server.name.c_str());
        ASSERT_NE(peer_display, nullptr);
        shm_on_server = XShmQueryExtension(peer_display);
        // The connection must agree with what was asked of the server, or later checks would
        // exercise the wrong image path.
        ASSERT_EQ(shm_on_server, with_shm);
    }
    void TearDown() override {
        // Both connections close while the server still lives; Xlib ends the process when a
        // connection breaks under it.
        if (x11_state.display) XCloseDisplay(x11_state.display);
        x11_state.display = nullptr;
        if (peer_display) XCloseDisplay(peer_display);
        peer_display = nullptr;
        test_xserver_stop(&server);
    }
};
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ServerEnvironment);
}  // namespace

static void record(const WindowEvent* event) {
    Recorded r{*event, {}, event->window ? event->window->flags : 0};
    if (event->kind == EV_DROP) {
        const char* at = event->drop.paths;
        for (u32 i = 0; i < event->drop.count; ++i) {
            Str entry = drop_list_entry(at);
            r.paths.emplace_back(entry.data, (size_t)entry.len);
            // Entries follow one another with one byte between them: after a 5 byte path the next
            // one starts 6 bytes on.
            at += entry.len + 1;
        }
        r.event.drop.paths = nullptr;
    }
    recorded.push_back(r);
}

static void capture_log(void*, const char* text, u64 len) { log_text.append(text, (size_t)len); }

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        XSync(peer(), False);
        pump_window_messages();
        if (done()) return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s it is 1000 - 800 = 200 ms.
        long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed > timeout_ms) return false;
        usleep(1000);
    }
}

// Runs 50 rounds with a 1 ms sleep in each, so it takes at least 50 ms whether or not anything
// arrives.
void pump_settle() {
    for (int i = 0; i < 50; ++i) {
        XSync(peer(), False);
        if (x11_state.display) XSync(x11_state.display, False);
        pump_window_messages();
        usleep(1000);
    }
}

std::vector<Recorded> events_of(u8 kind) {
    std::vector<Recorded> out;
    for (const Recorded& r : recorded)
        if (r.event.kind == kind) out.push_back(r);
    return out;
}

void X11WindowTest::SetUp() {
    recorded.clear();
    log_text.clear();
    log_sink = capture_log;
    event_handler = record;
    saved_window_rect = SavedWindowRect{100, 100, 320, 240};
    app = create_main_window();
    ASSERT_NE(app, nullptr);
    window = x11_state.window;
    ASSERT_TRUE(pump_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(peer(), window, &a) && a.map_state == IsViewable;
    }));
    // The events of opening the window must have arrived before the lists are cleared, or they
    // would turn up among the test's own.
    pump_settle();
    recorded.clear();
    log_text.clear();
}

void X11WindowTest::TearDown() {
    if (app && (app->flags & WIN_OPEN)) close_main_window(app);
    pump_settle();
    // The viewer keeps its one record for good; each test here makes a new one.
    if (app) {
        Allocator* a = thread_allocator();
        a->free(a->user, app);
    }
    // The globals must not outlive the record freed above, and the next SetUp installs its own
    // handler and sink.
    x11_state.app = nullptr;
    current_window = nullptr;
    event_handler = nullptr;
    log_sink = nullptr;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}
