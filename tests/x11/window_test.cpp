// The X11 window as the server sees it: its record and properties, its background, the
// backbuffer shown pixel for pixel on both presentation paths and kept through resizes, moves,
// the size types of minimising and maximising with their log lines and the state a move is
// reported in, opening maximised, focus, and closing.
#include "x11_fixture.h"
#include <stdlib.h>
#include "foundation/arena.h"
#include "shell/icon/app_icon.h"
#include "shell/window_layout.h"

#include <X11/Xatom.h>

// Reads a property of the peer's view of a window; the values as longs (format 32) or bytes.
static std::vector<long> property_longs(Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(peer(), w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
        out.assign((const long*)data, (const long*)data + count);
    if (data) XFree(data);
    return out;
}

static std::string property_text(Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(peer(), w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 8)
        out.assign((const char*)data, count);
    if (data) XFree(data);
    return out;
}

static Atom peer_atom(const char* name) { return XInternAtom(peer(), name, False); }

TEST_F(X11WindowTest, RecordPropertiesIconAndCursors) {
    EXPECT_EQ(current_window, app);
    EXPECT_EQ(app->client_x, 100);
    EXPECT_EQ(app->client_y, 100);
    EXPECT_EQ(app->client_w, 320);
    EXPECT_EQ(app->client_h, 240);
    // No window manager runs, so there is no frame.
    EXPECT_EQ(app->outer_x, 100);
    EXPECT_EQ(app->outer_w, 320);
    EXPECT_EQ(app->flags & (WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER), WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER);
    EXPECT_EQ(app->dpi_percent, 100);
    EXPECT_EQ(app->bb_width, 320);
    EXPECT_EQ(app->bb_height, 240);
    EXPECT_EQ(app->bb_capacity, 524288);  // 307,200 bytes raised to a power of two

    EXPECT_EQ(property_text(window, peer_atom("_NET_WM_NAME"), peer_atom("UTF8_STRING")), std::string(WINDOW_TITLE));
    EXPECT_EQ(property_text(window, XA_WM_NAME, XA_STRING), std::string(WINDOW_TITLE));
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(peer(), window, &hint));
    EXPECT_STREQ(hint.res_name, "brisalux");
    EXPECT_STREQ(hint.res_class, "Brisalux");
    XFree(hint.res_name);
    XFree(hint.res_class);
    std::vector<long> protocols = property_longs(window, peer_atom("WM_PROTOCOLS"), XA_ATOM);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), (long)peer_atom("WM_DELETE_WINDOW")), protocols.end());
    EXPECT_EQ(property_longs(window, peer_atom("XdndAware"), XA_ATOM), std::vector<long>{5});

    // The icon: 64, 32 and 16 pixels, each as width, height and 0xAARRGGBB values.
    std::vector<long> icon = property_longs(window, peer_atom("_NET_WM_ICON"), XA_CARDINAL);
    ASSERT_EQ(icon.size(), (size_t)(2 + 64 * 64 + 2 + 32 * 32 + 2 + 16 * 16));
    EXPECT_EQ(icon[0], 64);
    EXPECT_EQ(icon[1], 64);
    int mismatches = 0;
    for (int i = 0; i < 64 * 64; ++i) mismatches += (u32)icon[2 + i] != APP_ICON_64[i];
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(icon[2 + 4096], 32);
    EXPECT_EQ(icon[2 + 4096 + 2 + 1024], 16);

    // Cursors are made as they are first shown; only slots 1 to 12 hold one.
    for (u32 slot = 0; slot < 32; ++slot) {
        set_cursor(slot);
        bool made = slot >= 1 && slot <= 12;
        EXPECT_EQ(x11_state.cursors[slot] != 0, made) << "cursor slot " << slot;
        if (made) {
            EXPECT_EQ(x11_state.cursor_shown, slot) << "cursor slot " << slot;
        }
    }
}

TEST(X11Window, ShowsTheGreyBackgroundBeforeAnythingIsPresented) {
    saved_window_rect = SavedWindowRect{40, 50, 64, 48};
    AppWindow* app = create_main_window();
    ASSERT_NE(app, nullptr);
    // The expose event is not handled yet: what shows is the window's own background.
    XImage* image = XGetImage(peer(), x11_state.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int other = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) other += (XGetPixel(image, x, y) & 0xFFFFFF) != 0x888888;
    XDestroyImage(image);
    EXPECT_EQ(other, 0);
    close_main_window(app);
    pump_settle();
    Allocator* a = thread_allocator();
    a->free(a->user, app);
    x11_state.app = nullptr;
    current_window = nullptr;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

static u32 pattern(s64 x, s64 y) {
    return 0xFF000000u | (u32)((x * 7) & 255) << 16 | (u32)((y * 5) & 255) << 8 | (u32)((x ^ y) & 255);
}

static void fill_pattern(AppWindow* app) {
    for (s64 y = 0; y < app->bb_height; ++y)
        for (s64 x = 0; x < app->bb_width; ++x) app->bb_pixels[y * app->bb_width + x] = pattern(x, y);
}

// Pixels of the backbuffer's top-left w x h that do not hold the pattern.
static int backbuffer_mismatches(const AppWindow* app, s64 w, s64 h) {
    int bad = 0;
    for (s64 y = 0; y < h; ++y)
        for (s64 x = 0; x < w; ++x) bad += app->bb_pixels[y * app->bb_width + x] != pattern(x, y);
    return bad;
}

// Pixels of the window that do not show the pattern, read back from the server.
static int screen_mismatches(Window window, int w, int h) {
    XImage* image = XGetImage(peer(), window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return -1;
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bad += (XGetPixel(image, x, y) & 0xFFFFFF) != (pattern(x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return bad;
}

// true: BRISALUX_X11_NO_SHM asks for the plain XPutImage path.
class X11PresentTest : public X11WindowTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) setenv("BRISALUX_X11_NO_SHM", "1", 1);
        else unsetenv("BRISALUX_X11_NO_SHM");
        X11WindowTest::SetUp();
    }
    void TearDown() override {
        X11WindowTest::TearDown();
        unsetenv("BRISALUX_X11_NO_SHM");
    }
};

TEST_P(X11PresentTest, ShowsTheBackbufferExactlyAndKeepsItsCornerThroughResizes) {
    EXPECT_EQ(x11_presents_with_shm(), !GetParam() && server_has_shm());
    fill_pattern(app);
    present_backbuffer(app);
    EXPECT_EQ(screen_mismatches(window, 320, 240), 0);

    // Growing past the capacity moves the pixels into a larger buffer, rows re-laid.
    XResizeWindow(peer(), window, 700, 500);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_RESIZED).empty(); }));
    EXPECT_NE(log_text.find("window state restored\n"), std::string::npos);
    EXPECT_EQ(app->bb_width, 700);
    EXPECT_EQ(app->bb_height, 500);
    EXPECT_EQ(app->bb_capacity, 2097152);
    EXPECT_EQ(backbuffer_mismatches(app, 320, 240), 0);

    // Shrinking keeps the buffer and the top-left corner.
    recorded.clear();
    XResizeWindow(peer(), window, 200, 100);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_RESIZED).empty(); }));
    EXPECT_EQ(app->bb_width, 200);
    EXPECT_EQ(app->bb_height, 100);
    EXPECT_EQ(app->bb_capacity, 2097152);
    EXPECT_EQ(backbuffer_mismatches(app, 200, 100), 0);
    present_backbuffer(app);
    EXPECT_EQ(screen_mismatches(window, 200, 100), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, X11PresentTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PlainPutImage" : "SharedMemory");
                         });

TEST_F(X11WindowTest, MoveReportsTheNewClientOrigin) {
    XMoveWindow(peer(), window, 150, 130);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_MOVED).empty(); }));
    EXPECT_EQ(app->client_x, 150);
    EXPECT_EQ(app->client_y, 130);
    pump_settle();
    EXPECT_TRUE(events_of(EV_RESIZED).empty());
    EXPECT_EQ(log_text.find("window state"), std::string::npos);
}

// What a window manager writes when it minimises, restores and maximises a window, and what
// the back end must make of each step.
TEST_F(X11WindowTest, WindowManagerStatesBecomeSizeTypes) {
    Atom wm_state = peer_atom("WM_STATE"), net_state = peer_atom("_NET_WM_STATE");
    Atom maximized[2] = {peer_atom("_NET_WM_STATE_MAXIMIZED_VERT"), peer_atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    auto set_wm_state = [&](long state) {
        long value[2] = {state, 0};
        XChangeProperty(peer(), window, wm_state, wm_state, 32, PropModeReplace, (unsigned char*)value, 2);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* line;
        u32 flags;  // WIN_MINIMIZED and WIN_MAXIMIZED afterwards
        bool resized;
    };
    Step steps[] = {
        {"minimised", [&] { set_wm_state(IconicState); }, "window state minimised\n", WIN_MINIMIZED, false},
        {"restored", [&] { set_wm_state(NormalState); }, "window state restored\n", 0, true},
        {"maximised",
         [&] { XChangeProperty(peer(), window, net_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)maximized, 2); },
         "window state maximised\n", WIN_MAXIMIZED, true},
        {"unmaximised", [&] { XDeleteProperty(peer(), window, net_state); }, "window state restored\n", 0, true},
    };
    for (const Step& step : steps) {
        recorded.clear();
        log_text.clear();
        step.act();
        EXPECT_TRUE(pump_until([&] { return !log_text.empty(); })) << step.what;
        pump_settle();
        EXPECT_EQ(log_text, step.line) << step.what;
        EXPECT_EQ(app->flags & (WIN_MINIMIZED | WIN_MAXIMIZED), step.flags) << step.what;
        EXPECT_EQ(events_of(EV_RESIZED).size(), step.resized ? 1u : 0u) << step.what;
        EXPECT_EQ(app->bb_width, 320) << step.what;
    }
}

// A window manager that maximises a window may configure it before it changes _NET_WM_STATE;
// the move must still be reported as the move of a maximised window, and so must restoring.
TEST_F(X11WindowTest, ConfiguresAreReportedWithTheStateTheWindowIsIn) {
    Atom net_state = peer_atom("_NET_WM_STATE");
    Atom maximized[2] = {peer_atom("_NET_WM_STATE_MAXIMIZED_VERT"), peer_atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
    struct Step {
        const char* what;
        std::function<void()> act;
        u32 flags;
        const char* line;
    };
    Step steps[] = {
        {"maximised",
         [&] {
             XMoveResizeWindow(peer(), window, 0, 0, 640, 480);
             XChangeProperty(peer(), window, net_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)maximized, 2);
         },
         WIN_MAXIMIZED, "window state maximised\n"},
        {"restored",
         [&] {
             XMoveResizeWindow(peer(), window, 100, 100, 320, 240);
             XDeleteProperty(peer(), window, net_state);
         },
         0, "window state restored\n"},
    };
    for (const Step& step : steps) {
        recorded.clear();
        log_text.clear();
        step.act();
        ASSERT_TRUE(pump_until([] { return !events_of(EV_RESIZED).empty(); })) << step.what;
        pump_settle();
        std::vector<Recorded> moves = events_of(EV_MOVED);
        ASSERT_EQ(moves.size(), 1u) << step.what;
        EXPECT_EQ(moves[0].window_flags & (WIN_MAXIMIZED | WIN_MINIMIZED), step.flags) << step.what;
        EXPECT_EQ(log_text, step.line) << step.what << ": one size message, with the new state";
        EXPECT_EQ(events_of(EV_RESIZED).size(), 1u) << step.what;
        EXPECT_EQ(app->flags & (WIN_MAXIMIZED | WIN_MINIMIZED), step.flags) << step.what;
    }
}

// A window saved maximised asks a window manager for that state before it is mapped; with no
// window manager (or only the stale mark of one that ended) nobody would act on the request.
TEST(X11Window, OpensMaximisedOnlyWhenAWindowManagerRuns) {
    Atom check_atom = peer_atom("_NET_SUPPORTING_WM_CHECK"), net_state = peer_atom("_NET_WM_STATE");
    Window root = DefaultRootWindow(peer());
    struct Case {
        const char* what;
        bool announced, self_named;
        bool maximized;
    } cases[] = {
        {"no window manager", false, false, false},
        {"a window manager", true, true, true},
        {"the stale mark of one that ended", true, false, false},
    };
    for (const Case& c : cases) {
        Window check = XCreateSimpleWindow(peer(), root, 0, 0, 1, 1, 0, 0, 0);
        if (c.announced) {
            long named = (long)check;
            XChangeProperty(peer(), root, check_atom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&named, 1);
            if (c.self_named)
                XChangeProperty(peer(), check, check_atom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&named, 1);
        }
        XSync(peer(), False);
        saved_window_rect = SavedWindowRect{40, 50, 320, 240, true};
        AppWindow* app = create_main_window();
        ASSERT_NE(app, nullptr) << c.what;
        std::vector<long> state = property_longs(x11_state.window, net_state, XA_ATOM);
        if (c.maximized) {
            EXPECT_EQ(state, (std::vector<long>{(long)peer_atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                                (long)peer_atom("_NET_WM_STATE_MAXIMIZED_HORZ")}))
                << c.what;
        } else {
            EXPECT_TRUE(state.empty()) << c.what;
        }
        pump_settle();
        EXPECT_EQ((app->flags & WIN_MAXIMIZED) != 0, c.maximized) << c.what;
        close_main_window(app);
        XDeleteProperty(peer(), root, check_atom);
        XDestroyWindow(peer(), check);
        pump_settle();
        Allocator* a = thread_allocator();
        a->free(a->user, app);
        x11_state.app = nullptr;
        current_window = nullptr;
    }
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

TEST_F(X11WindowTest, FocusChangesAreReported) {
    // The record starts focused; the server's focus goes to the window without a change.
    XSetInputFocus(peer(), window, RevertToParent, CurrentTime);
    pump_settle();
    EXPECT_TRUE(events_of(EV_FOCUS).empty());
    XSetInputFocus(peer(), None, RevertToNone, CurrentTime);
    ASSERT_TRUE(pump_until([&] { return !(app->flags & WIN_FOCUSED); }));
    XSetInputFocus(peer(), window, RevertToParent, CurrentTime);
    ASSERT_TRUE(pump_until([&] { return (app->flags & WIN_FOCUSED) != 0; }));
    pump_settle();
    EXPECT_EQ(events_of(EV_FOCUS).size(), 2u);
}

static void send_delete_request(Window window) {
    XClientMessageEvent m = {};
    m.type = ClientMessage;
    m.window = window;
    m.message_type = peer_atom("WM_PROTOCOLS");
    m.format = 32;
    m.data.l[0] = (long)peer_atom("WM_DELETE_WINDOW");
    m.data.l[1] = CurrentTime;
    XSendEvent(peer(), window, False, NoEventMask, (XEvent*)&m);
}

TEST_F(X11WindowTest, CloseRequestClosesOnceAndReleasesTheBackbuffer) {
    send_delete_request(window);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_CLOSED).empty(); }));
    EXPECT_EQ(app->flags & (WIN_OPEN | WIN_BACKBUFFER), 0u);
    EXPECT_EQ(app->bb_pixels, nullptr);
    EXPECT_EQ(app->bb_width, 0);
    EXPECT_EQ(app->bb_capacity, 0);
    EXPECT_EQ(current_window, app);
    XWindowAttributes attributes;
    EXPECT_FALSE(XGetWindowAttributes(peer(), window, &attributes));  // gone from the server
    // A second request and a present after closing change nothing.
    send_delete_request(window);
    present_backbuffer(app);
    pump_settle();
    EXPECT_EQ(events_of(EV_CLOSED).size(), 1u);
}

TEST_F(X11WindowTest, WindowDestroyedByAnotherClientCountsAsClosed) {
    XDestroyWindow(peer(), window);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_CLOSED).empty(); }));
    EXPECT_EQ(app->flags & WIN_OPEN, 0u);
}
