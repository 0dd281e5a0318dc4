// The recording event handler and the window fixture of win32_fixture.h.
#include "win32_fixture.h"

std::vector<Recorded> recorded;
std::string log_text;

// The flags are copied now because the window's own may change before the test looks at them.
static void record_event(const WindowEvent* event) {
    Recorded r;
    r.event = *event;
    r.window_flags = event->window ? event->window->flags : 0;
    if (event->kind == EV_DROP && event->drop.paths) {
        const char* at = event->drop.paths;
        // The paths lie one after another, each with its terminator: with "a" and "bc" the second
        // starts two bytes after the first.
        for (u32 i = 0; i < event->drop.count; ++i) {
            r.paths.emplace_back(at);
            at += r.paths.back().size() + 1;
        }
        // The list does not outlive the handler, so the record keeps no pointer to it.
        r.event.drop.paths = nullptr;
    }
    recorded.push_back(r);
}

static void append_log(void*, const char* text, u64 len) { log_text.append(text, (size_t)len); }

std::vector<Recorded> events_of(u8 kind) {
    std::vector<Recorded> out;
    for (const Recorded& r : recorded)
        if (r.event.kind == kind) out.push_back(r);
    return out;
}

void pump() {
    MSG msg;
    // A null window takes the messages of all this thread's windows, including those posted while
    // others are dispatched.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32WindowTest::SetUp() {
    // The monitors are enumerated afresh for every test; the old records are left behind.
    monitor_list = MonitorList{};
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    current_window = nullptr;
    recorded.clear();
    log_text.clear();
    log_sink = append_log;
    log_sink_context = nullptr;
    event_handler = record_event;
}

AppWindow* Win32WindowTest::open_window(SavedWindowRect saved) {
    saved_window_rect = saved;
    app = create_main_window();
    hwnd = app ? win32_window(app)->hwnd : nullptr;
    pump();
    recorded.clear();
    log_text.clear();
    return app;
}

void Win32WindowTest::TearDown() {
    // A test may have closed the window itself. The handler stays set until the closing messages
    // are pumped.
    if (app && (app->flags & WIN_OPEN)) close_main_window(app);
    pump();
    event_handler = nullptr;
    log_sink = nullptr;
    current_window = nullptr;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}
