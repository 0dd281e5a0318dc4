// The Scene fixture and the recording window operations. The globals it touches (window,
// input, current file, display list, view state, redraw flags) are put back in TearDown, so
// the other viewer tests in the same program start from the same state as without it.
#include "scene.h"

#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/navigation.h"
#include "png_writer.h"
#include "viewer/animation.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

// Stands in for the shell around the viewer: it builds entries over test pictures, publishes them
// through the program's globals and carries out view commands. A test first calls open_window,
// which creates the canvas that target() and save_png() dereference, then show(), and sets the
// pointer and button before a pass. Entries and the display list only point at memory the test or
// fixture owns.
WindowOpsRecord window_ops_record;
Arena Scene::text_arena = {};

void Scene::apply(const ViewCommand& command) {
    FileEntry* file = shown_file.load();
    if (view_command_apply(command, file)) return;
    const FileEntry* named = current_file.load();
    if (command.kind == CMD_SHOW_IN_FOLDER && named) {
        window_ops_record.revealed.push_back(std::string(named->name.data, (size_t)named->name.len));
        return;
    }
    // Commands that are neither the view's own nor a step to a neighbouring file are ignored.
    if (command.kind != CMD_FILE_PREVIOUS && command.kind != CMD_FILE_NEXT) return;
    SwitchOutcome outcome = switch_to_file(current_index.load() + (command.kind == CMD_FILE_NEXT ? 1 : -1));
    // Without a newly shown file, the layout, animation and redraw flags stay as they are.
    if (outcome == SWITCH_NOTHING || outcome == SWITCH_PENDING) return;
    FileEntry* shown = shown_file.load();
    layout_view(shown);
    // Only a freshly decoded file is fitted here.
    if (outcome == SWITCH_DECODED) zoom_to_fit(shown);
    animation_start_file(shown);
    redraw_flags |= REDRAW_ALL;
}

FileEntry still_entry(TestPicture& picture, const char* name) {
    FileEntry e = {};
    e.state = FILE_LOADED;
    e.width = picture.width;
    e.height = picture.height;
    e.file_size = picture.width * picture.height * 4;
    e.name = str_from(name);
    // Whole-number halves: a width of 5 centres at 2, not 2.5.
    e.view_center[0] = (f32)(picture.width / 2);
    e.view_center[1] = (f32)(picture.height / 2);
    e.zoom = 1.0;
    e.frame_count = 1;
    e.frame.full = picture.bitmap();
    return e;
}

FileEntry animation_entry(std::vector<Frame>& frames, TestPicture& first, const char* name) {
    FileEntry e = still_entry(first, name);
    // The still frame is cleared so that the pixels come from frames; first lends only its size.
    e.frame = Frame{};
    e.frame_count = (s64)frames.size();
    e.frames = frames.data();
    u32 total = 0;
    for (const Frame& f : frames) total += (u32)f.delay;
    e.total_delay = total;
    return e;
}

void Scene::SetUpTestSuite() {
    // The suite setup runs again for each suite derived from Scene, but the lock and arena are set
    // up once.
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
    window_ops_record = WindowOpsRecord{};
    view_state = VIEW_STATE_INITIAL;
    view_input = VIEW_INPUT_NONE;
    // Far outside any client area, so no control starts out under the pointer.
    pointer_at(-10000, -10000);
    left_button(false, false, false);
}

void Scene::TearDown() {
    view_input = VIEW_INPUT_NONE;
    current_file.store(nullptr);
    shown_file.store(nullptr);
    previous_file.store(nullptr);
    current_index.store(0);
    list_ready.store(false);
    // The array points into list, which dies with the fixture.
    display_list = Array{};
    view_state = VIEW_STATE_INITIAL;
    redraw_flags = REDRAW_ALL;
    left_button(false, false, false);
    delete canvas;
    canvas = nullptr;
}

void Scene::open_window(s64 w, s64 h, s32 dpi, u32 fill) {
    // Opening again frees the earlier canvas, so a pointer from target() must be fetched anew.
    delete canvas;
    canvas = new Canvas(w, h, fill);
    view_input.client_w = w;
    view_input.client_h = h;
    view_input.dpi_percent = dpi;
}

void Scene::pointer_at(s64 x, s64 y) {
    view_input.pointer_known = true;
    view_input.pointer_x = x;
    view_input.pointer_y = y;
}

// The flags stay until the next call, so clear pressed and released before another pass.
void Scene::left_button(bool pressed, bool down, bool released) {
    view_input.left_pressed = pressed;
    view_input.left_down = down;
    view_input.left_released = released;
}

void Scene::show(std::vector<FileEntry*> entries, s64 current) {
    list = std::move(entries);
    // Built after the move, as it borrows the storage of list. An empty list is not allowed, since
    // list[current] is read unchecked.
    display_list = Array{(s64)list.size(), list.data(), (s64)list.size()};
    list_ready.store(true);
    current_index.store(current);
    current_file.store(list[(size_t)current]);
    shown_file.store(list[(size_t)current]);
    animation_start_file(list[(size_t)current]);
    layout_view(list[(size_t)current]);
}

void Scene::save_png(const char* name) {
    std::string path = std::string(BRISALUX_DIST_DIR "/../") + name;
    EXPECT_TRUE(write_test_png(path.c_str(), canvas->target)) << path;
}
