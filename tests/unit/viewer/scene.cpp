// The Scene fixture and the recording window operations. The globals it touches (window,
// input, current file, display list, view state, redraw flags) are put back in TearDown, so
// the other viewer tests in the same program start from the same state as without it.
#include "scene.h"

#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/view_hooks.h"
#include "png_writer.h"
#include "shell/window_ops.h"
#include "viewer/animation.h"
#include "viewer/catalogue_link.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

WindowOpsRecord window_ops_record;
Arena Scene::text_arena = {};

void present_backbuffer(AppWindow* window) {
    window_ops_record.presents += 1;
    window_ops_record.presented = window;
}

void show_in_explorer(Str name) { window_ops_record.revealed.push_back(std::string(name.data, (size_t)name.len)); }

FileEntry still_entry(TestPicture& picture, const char* name) {
    FileEntry e = {};
    e.state = FILE_LOADED;
    e.width = picture.width;
    e.height = picture.height;
    e.file_size = picture.width * picture.height * 4;
    e.name = str_from(name);
    e.view_center[0] = (f32)(picture.width / 2);
    e.view_center[1] = (f32)(picture.height / 2);
    e.zoom = 1.0;
    e.frame_count = 1;
    e.frame.full = picture.bitmap();
    return e;
}

FileEntry animation_entry(std::vector<Frame>& frames, TestPicture& first, const char* name) {
    FileEntry e = still_entry(first, name);
    e.frame = Frame{};
    e.frame_count = (s64)frames.size();
    e.frames = frames.data();
    u32 total = 0;
    for (const Frame& f : frames) total += (u32)f.delay;
    e.total_delay = total;
    return e;
}

void Scene::SetUpTestSuite() {
    static bool once = false;
    if (!once) {
        os_mutex_init(&catalogue_lock);
        arena_init(&text_arena, 1ull << 24, 1ull << 16);
        once = true;
    }
    text_font_load(STR(BRISALUX_DIST_DIR "/config/sourcecodepro_regular.otf"));
}

void Scene::SetUp() {
    ASSERT_NE(text_font.data.data, nullptr) << "the font was not found in " BRISALUX_DIST_DIR "/config";
    ASSERT_NE(text_arena.base, nullptr);
    arena_reset(&text_arena);
    ASSERT_TRUE(input_state_create());
    window_ops_record = WindowOpsRecord{};
    view_state = VIEW_STATE_INITIAL;
    view_connect_catalogue();
    view_zoom_changed = nullptr;  // no loader runs here
    pointer_at(-10000, -10000);
    left_button(false, false, false);
}

void Scene::TearDown() {
    current_window = nullptr;
    current_file.store(nullptr);
    current_index.store(0);
    list_ready.store(false);
    display_list = Array{};
    view_hooks = CatalogueViewHooks{};
    view_state = VIEW_STATE_INITIAL;
    redraw_flags = REDRAW_ALL;
    left_button(false, false, false);
    delete canvas;
    canvas = nullptr;
}

void Scene::open_window(s64 w, s64 h, s32 dpi, u32 fill) {
    delete canvas;
    canvas = new Canvas(w, h, fill);
    window = AppWindow{};
    window.client_x = 120;
    window.client_y = 80;
    window.client_w = w;
    window.client_h = h;
    window.dpi_percent = dpi;
    window.dpi_scale = (f32)dpi * 0.01f;
    window.flags = WIN_OPEN | WIN_BACKBUFFER;
    window.bb_width = w;
    window.bb_height = h;
    window.bb_pixels = canvas->pixels.data();
    window.bb_capacity = w * h * 4;
    current_window = &window;
}

void Scene::pointer_at(s64 x, s64 y) {
    KeyRecord& pointer = input_state->keys[CODE_POINTER];
    pointer.value_x = window.client_x + x;
    pointer.value_y = window.client_y + y;
}

void Scene::left_button(bool pressed, bool down, bool released) {
    if (!input_state) return;
    u8 flags = 0;
    if (pressed) flags |= KEY_PRESSED;
    if (down) flags |= KEY_DOWN;
    if (released) flags |= KEY_RELEASED;
    input_state->keys[CODE_MOUSE_LEFT].key_flags = flags;
}

void Scene::show(std::vector<FileEntry*> entries, s64 current) {
    list = std::move(entries);
    display_list = Array{(s64)list.size(), list.data(), (s64)list.size()};
    list_ready.store(true);
    current_index.store(current);
    current_file.store(list[(size_t)current]);
    animation_start_file(list[(size_t)current]);
    layout_view(list[(size_t)current]);
}

void Scene::save_png(const char* name) {
    std::string path = std::string(BRISALUX_DIST_DIR "/../") + name;
    EXPECT_TRUE(write_test_png(path.c_str(), canvas->target)) << path;
}
