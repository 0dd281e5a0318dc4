// The recording back end of fake_window_backend.h. The backbuffer lives in the process heap and
// is resized by the shared heap rule, as the plain back ends do.
#include "fake_window_backend.h"
#include "foundation/arena.h"
#include "shell/window_layout.h"

// Stands in for a real window system by keeping one window record, its heap backbuffer and a log
// of calls in a single global. Creating or opening a window fills that record and makes it
// current_window; later calls change it or add to the log. Monitors are copied from the test's
// vector into heap records owned by monitor_list. A reset must come between tests, since the state
// is shared by the whole process.
FakeBackend fake_backend;

// Clears the pointer, the sizes and the flag together, so a second call finds nothing to free.
// Other flags stay as they are.
static void release_backbuffer(AppWindow* w) {
    if (w->bb_pixels) mem_free(w->bb_pixels);
    w->bb_pixels = nullptr;
    w->bb_width = w->bb_height = w->bb_capacity = 0;
    w->flags &= ~WIN_BACKBUFFER;
}

static void drop_monitor_list() {
    // The records are freed before the slots, because the slots hold the only pointers to them
    // used here.
    for (s64 i = 0; i < monitor_list.count; ++i) mem_free(monitor_list.slots[i]);
    mem_free(monitor_list.slots);
    monitor_list = {};
}

void fake_backend_reset() {
    // Heap blocks go first: assigning a new FakeBackend would overwrite the pointer to the pixels
    // and lose them.
    release_backbuffer(&fake_backend.window);
    drop_monitor_list();
    fake_backend = FakeBackend{};
    current_window = nullptr;
}

AppWindow* fake_window_open(s64 client_x, s64 client_y, s64 w, s64 h) {
    AppWindow* window = &fake_backend.window;
    release_backbuffer(window);
    *window = AppWindow{};
    window->backend = &fake_backend;  // the back end's own record, as a real back end's holds its handles
    window->client_x = client_x;
    window->client_y = client_y;
    window->client_w = w;
    window->client_h = h;
    window->dpi_percent = 100;
    window->dpi_scale = 1.0f;
    window->flags = WIN_OPEN | WIN_FOCUSED | WIN_BACKBUFFER;
    window->bb_capacity = backbuffer_capacity_for(w, h);
    window->bb_pixels = (u32*)mem_realloc(nullptr, (u64)window->bb_capacity);
    window->bb_width = w;
    window->bb_height = h;
    current_window = window;
    return window;
}

void enumerate_monitors() {
    fake_backend.enumerations += 1;
    for (const Monitor& m : fake_backend.monitors) {
        // Each monitor gets a block of its own, which drop_monitor_list later frees one by one.
        Monitor* record = (Monitor*)mem_realloc(nullptr, sizeof(Monitor));
        *record = m;
        monitor_list_add(&monitor_list, record);
    }
}

AppWindow* create_main_window() {
    // Noted before the failure check, so a test can see the rectangle even when creation fails.
    fake_backend.rect_at_create = saved_window_rect;
    if (fake_backend.create_fails) return nullptr;
    StartRect r = window_start_rect();
    AppWindow* w = fake_window_open(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // fake_window_open has set 100 percent; the start rectangle's dpi replaces it. A result of 150
    // percent gives a scale of 1.5.
    w->dpi_percent = dpi_percent_for(r.dpi);
    w->dpi_scale = (f32)w->dpi_percent * 0.01f;
    // There is no screen to fill: a maximised window keeps the start rectangle.
    if (r.maximized) w->flags |= WIN_MAXIMIZED;
    return w;
}

void update_window_geometry(AppWindow*) {}
void resize_backbuffer(AppWindow* window) { backbuffer_resize_in_heap(window); }
void present_backbuffer(AppWindow* window) {
    if (window && (window->flags & WIN_OPEN) && (window->flags & WIN_BACKBUFFER) && window->bb_pixels)
        fake_backend.presents += 1;
}
void close_main_window(AppWindow* window) {
    // A second close does nothing. The record keeps its geometry, and current_window still points
    // at it.
    if (!(window->flags & WIN_OPEN)) return;
    window->flags &= ~WIN_OPEN;
    release_backbuffer(window);
}
void set_window_dpi(AppWindow* window, u32 dpi) {
    window->dpi_percent = dpi_percent_for(dpi);
    window->dpi_scale = (f32)window->dpi_percent * 0.01f;
}
void set_window_title(AppWindow*, Str title) { fake_backend.titles.emplace_back(title.data, (size_t)title.len); }

void set_window_fullscreen(AppWindow* window, bool on) {
    // Logged before the early return, so requests that change nothing are recorded too.
    fake_backend.fullscreen_asked.push_back(on);
    if (!(window->flags & WIN_OPEN) || on == ((window->flags & WIN_FULLSCREEN) != 0)) return;
    s64* keep = fake_backend.windowed_rect;
    // Going in, a window at (10, 20) of 800 x 600 is kept and takes 0, 0, 1920, 1080 by default;
    // coming out, the kept four numbers are copied back.
    const s64* to = on ? fake_backend.monitor_rect : keep;
    if (on) {
        keep[0] = window->client_x;
        keep[1] = window->client_y;
        keep[2] = window->client_w;
        keep[3] = window->client_h;
        window->flags |= WIN_FULLSCREEN;
    } else {
        window->flags &= ~WIN_FULLSCREEN;
    }
    window->client_x = to[0];
    window->client_y = to[1];
    window->client_w = to[2];
    window->client_h = to[3];
    // Done before the events go out, so a handler finds the new rectangle and a resized
    // backbuffer.
    resize_backbuffer(window);
    for (u8 kind : {EV_MOVED, EV_RESIZED}) {
        WindowEvent event = {};
        event.kind = kind;
        event.window = window;
        emit_window_event(&event);
    }
}

void pump_window_messages() {
    fake_backend.pumps += 1;
    if (fake_backend.on_pump) fake_backend.on_pump();
}
void wait_for_window_messages(s32 timeout_ms) {
    fake_backend.waits += 1;
    fake_backend.wait_timeouts.push_back(timeout_ms);
}
void wake_main_loop() { fake_backend.wakes += 1; }
const bool log_file_in_settings_folder = false;
const char* const settings_folder_name = "brisalux";
void set_cursor(u32 slot) { fake_backend.cursors.push_back(slot); }
void show_in_explorer(Str folder, Str name) {
    fake_backend.shown.emplace_back(std::string(folder.data, (size_t)folder.len) + "/" + std::string(name.data, (size_t)name.len));
}
bool clipboard_offer_picture(const ClipboardPicture& picture) {
    if (fake_backend.clipboard_fails) return false;
    fake_backend.clipboard_png.assign((const char*)picture.png, (size_t)picture.png_size);
    fake_backend.clipboard_pixels.assign(picture.pixels, picture.pixels + picture.width * picture.height);
    fake_backend.clipboard_size[0] = picture.width;
    fake_backend.clipboard_size[1] = picture.height;
    fake_backend.clipboard_text.assign(picture.path.data ? picture.path.data : "", (size_t)picture.path.len);
    return true;
}
bool clipboard_offer_text(Str text) {
    if (fake_backend.clipboard_fails) return false;
    fake_backend.clipboard_png.clear();
    fake_backend.clipboard_pixels.clear();
    fake_backend.clipboard_text.assign(text.data, (size_t)text.len);
    return true;
}
