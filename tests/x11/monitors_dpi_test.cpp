// Monitors from XRandR with the work area and the resource database's resolution, the window's
// DPI at creation, the DPI change a new Xft.dpi in RESOURCE_MANAGER announces, and the
// double-click time that database gives.
#include "x11_fixture.h"
#include <X11/Xatom.h>
#include "foundation/arena.h"

// Sets (or with an empty text removes) the root window's resource database, as xrdb does.
static void set_resources(const std::string& text) {
    Display* d = peer();
    Window root = DefaultRootWindow(d);
    if (text.empty()) XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace, (const unsigned char*)text.data(),
                        (int)text.size());
    XSync(d, False);
}

static void forget_monitors() {
    for (s64 i = 0; i < monitor_list.count; ++i) {
        if (!monitor_list.slots[i]) continue;
        mem_free(monitor_list.slots[i]->name);
        mem_free(monitor_list.slots[i]);
    }
    mem_free(monitor_list.slots);
    monitor_list = MonitorList{};
}

class X11MonitorTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x11_connect()); }
    void TearDown() override {
        XDeleteProperty(peer(), DefaultRootWindow(peer()), XInternAtom(peer(), "_NET_WORKAREA", False));
        set_resources("");
        pump_settle();
        x11_state.xft_dpi = x11_read_xft_dpi();
        forget_monitors();
    }
    // Enumerates afresh after the resources have changed.
    Monitor* only_monitor() {
        forget_monitors();
        x11_state.xft_dpi = x11_read_xft_dpi();
        enumerate_monitors();
        s64 used = 0;
        Monitor* m = nullptr;
        for (s64 i = 0; i < monitor_list.count; ++i)
            if (monitor_list.slots[i]) {
                ++used;
                m = monitor_list.slots[i];
            }
        EXPECT_EQ(used, 1);
        return m;
    }
};

// The double-click time the toolkits' resource names, for every program or for this one.
TEST_F(X11MonitorTest, DoubleClickTimeFromTheResourceDatabase) {
    struct Row {
        const char* resources;
        u32 ms;
    } rows[] = {
        {"", 0},
        {"Xft.dpi: 96\n", 0},
        {"*multiClickTime: 300\n", 300},
        {"brisalux.multiClickTime:\t250\n", 250},
        {"otherprogram.multiClickTime: 250\n", 0},
        {"*multiClickTime: nonsense\n", 0},
        {"*multiClickTime: 0\n", 0},
    };
    for (const Row& row : rows) {
        set_resources(row.resources);
        EXPECT_EQ(x11_read_multi_click_time(), row.ms) << row.resources;
    }
}

TEST_F(X11MonitorTest, TheServersScreenIsOnePrimaryMonitor) {
    set_resources("Xft.antialias:\t1\nXft.dpi:\t120\n");
    Monitor* m = only_monitor();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags & MONITOR_PRIMARY, MONITOR_PRIMARY);
    EXPECT_EQ(m->mon_x, 0);
    EXPECT_EQ(m->mon_y, 0);
    EXPECT_EQ(m->mon_w, 1280);
    EXPECT_EQ(m->mon_h, 1024);
    // No window manager publishes a work area: the whole monitor.
    EXPECT_EQ(m->work_w, 1280);
    EXPECT_EQ(m->work_h, 1024);
    EXPECT_EQ(m->dpi_percent, 125);
    EXPECT_FLOAT_EQ(m->dpi_scale, 1.25f);
    EXPECT_GT(m->refresh_hz, 1u);
    ASSERT_NE(m->name, nullptr);
    EXPECT_EQ((s64)strlen(m->name), m->name_len);
    EXPECT_EQ(primary_monitor(), m);
}

TEST_F(X11MonitorTest, WorkAreaAndDefaultResolution) {
    struct Case {
        const char* resources;
        long area[4];  // _NET_WORKAREA of desktop 0; width 0: none
        s64 work_x, work_y, work_w, work_h;
        s32 percent;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0}, 0, 0, 1280, 1024, 100},                      // no Xft.dpi: 96
        {"Xft.dpi: 144\n", {0, 30, 1280, 994}, 0, 30, 1280, 994, 150},  // a panel at the top
        {"Xft.dpi: 96.4\n", {-100, 0, 1500, 900}, 0, 0, 1280, 900, 100},  // cut to the monitor
        {"Xft.dpi: nonsense\n", {0, 0, 0, 0}, 0, 0, 1280, 1024, 100},
    };
    Atom workarea = XInternAtom(peer(), "_NET_WORKAREA", False);
    for (const Case& c : cases) {
        set_resources(c.resources);
        if (c.area[2]) XChangeProperty(peer(), DefaultRootWindow(peer()), workarea, XA_CARDINAL, 32, PropModeReplace,
                                       (const unsigned char*)c.area, 4);
        else XDeleteProperty(peer(), DefaultRootWindow(peer()), workarea);
        XSync(peer(), False);
        Monitor* m = only_monitor();
        ASSERT_NE(m, nullptr) << c.resources;
        EXPECT_EQ(m->work_x, c.work_x) << c.resources;
        EXPECT_EQ(m->work_y, c.work_y) << c.resources;
        EXPECT_EQ(m->work_w, c.work_w) << c.resources;
        EXPECT_EQ(m->work_h, c.work_h) << c.resources;
        EXPECT_EQ(m->dpi_percent, c.percent) << c.resources;
    }
}

TEST_F(X11WindowTest, NewXftDpiIsADpiChange) {
    struct Step {
        const char* resources;
        bool event;
        u32 old_percent, new_percent;
    };
    const Step steps[] = {
        {"Xft.dpi:\t144\n", true, 100, 150},
        {"Xft.dpi:\t144\nXft.hinting:\t1\n", false, 0, 0},  // the database changed, the DPI did not
        {"", true, 150, 100},
    };
    for (const Step& s : steps) {
        recorded.clear();
        set_resources(s.resources);
        pump_settle();
        std::vector<Recorded> dpi = events_of(EV_DPI);
        ASSERT_EQ(dpi.size(), s.event ? 1u : 0u) << s.resources;
        if (!s.event) continue;
        EXPECT_EQ(dpi[0].event.dpi.old_percent, s.old_percent);
        EXPECT_EQ(dpi[0].event.dpi.new_percent, s.new_percent);
        EXPECT_EQ(app->dpi_percent, (s32)s.new_percent);
        EXPECT_FLOAT_EQ(app->dpi_scale, (f32)s.new_percent * 0.01f);
        // The suggestion keeps the origin and scales the size with the change.
        EXPECT_EQ(dpi[0].event.dpi.suggested_x, app->outer_x);
        EXPECT_EQ(dpi[0].event.dpi.suggested_w, app->outer_w * s.new_percent / s.old_percent);
    }
}

TEST(X11WindowDpi, WindowStartsAtTheResourceDatabasesDpi) {
    set_resources("Xft.dpi: 120\n");
    ASSERT_TRUE(x11_connect());
    pump_settle();  // the back end reads the change
    saved_window_rect = SavedWindowRect{10, 10, 100, 80};
    AppWindow* app = create_main_window();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->dpi_percent, 125);
    EXPECT_FLOAT_EQ(app->dpi_scale, 1.25f);
    close_main_window(app);
    set_resources("");
    pump_settle();
    Allocator* a = thread_allocator();
    a->free(a->user, app);
    x11_state.app = nullptr;
    current_window = nullptr;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}
