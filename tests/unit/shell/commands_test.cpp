// The bindings of on_window_event, driven with WindowEvents against the real catalogue
// navigation, view operations and window-state file, on the recording window back end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/plugin_discovery.h"
#include "fake_window_backend.h"
#include "shell_test_support.h"
#include "foundation/arena.h"
#include "foundation/file.h"
#include "foundation/os.h"
#include "shell/commands.h"
#include "shell/main_init.h"
#include "shell/view_link.h"
#include "shell/window_state.h"
#include "shell/window_title.h"
#include "viewer/animation.h"
#include "viewer/view_state.h"

namespace fs = std::filesystem;

namespace {

// The client area's top-left corner on the screen; events carry screen positions.
constexpr s64 ORIGIN_X = 100, ORIGIN_Y = 50;

// The event starts zeroed, so a key event says nothing about modifiers. A row that needs Ctrl held
// sends a VK_CTRL press first and relies on the recorded key state.
WindowEvent key(u8 action, u16 code) {
    WindowEvent e = {};
    e.kind = EV_KEY;
    e.key.action = action;
    e.key.code = code;
    return e;
}
WindowEvent press(u16 code) { return key(ACTION_PRESS, code); }
// An auto-repeat is an action of its own, not a second press, which lets the rows tell a held key
// from one tapped twice.
WindowEvent repeat(u16 code) { return key(ACTION_REPEAT, code); }
WindowEvent release(u16 code) { return key(ACTION_RELEASE, code); }
// Positions below are client coordinates, turned into screen ones here.
WindowEvent button(u8 action, u16 code, s64 x, s64 y) {
    WindowEvent e = {};
    e.kind = EV_BUTTON;
    e.button.action = action;
    e.button.code = code;
    e.button.x = ORIGIN_X + x;
    e.button.y = ORIGIN_Y + y;
    return e;
}
// The origin is added even after a test has gone fullscreen, when the window lies at (0, 0). There
// client (900, 10) here reaches the window as (1000, 60), so a caller that needs exact fullscreen
// positions must subtract the origin itself.
WindowEvent pointer(s64 x, s64 y) {
    WindowEvent e = {};
    e.kind = EV_POINTER;
    e.pointer.x = ORIGIN_X + x;
    e.pointer.y = ORIGIN_Y + y;
    return e;
}
// Direction +1 is away from the user and -1 toward them. The position may be left out because the
// bindings go by the last recorded pointer position, not by the wheel event's own.
WindowEvent wheel(s32 direction, s64 x = 0, s64 y = 0) {
    WindowEvent e = {};
    e.kind = EV_WHEEL;
    e.wheel.x = ORIGIN_X + x;
    e.wheel.y = ORIGIN_Y + y;
    e.wheel.direction = direction;
    return e;
}
WindowEvent plain(u8 kind) {
    WindowEvent e = {};
    e.kind = kind;
    return e;
}

// Calls the handler directly on this thread, one event after the other, so its effects can be
// checked as soon as this returns. Nothing passes through event_handler on this way.
void send(const std::vector<WindowEvent>& events) {
    for (const WindowEvent& e : events) on_window_event(&e);
}

// Three files: two stills and, last, an animation of three frames. Still pictures are marked
// loaded so that switching never decodes; their pixels are not needed by the bindings.
struct Commands : testing::Test {
    // The real path has to be remembered here, before the first SetUp points window_state_file at
    // a temporary file.
    static void SetUpTestSuite() {
        original_state_file = window_state_file;
        start_catalogue_once();
    }

    static inline Str original_state_file = {};
    // Owns the bytes that window_state_file points to while a test runs, so it must not be changed
    // without setting window_state_file again.
    std::string state_path;

    // The table tests call this again for each row, the first time with no TearDown since the
    // framework's own call. It must therefore reset the shared globals from whatever state they
    // are in, not just from a fresh start.
    void SetUp() override {
        fake_backend_reset();
        // The pointer is marked as inside by hand, because no event in the fixture does it. The
        // fullscreen bars depend on this flag.
        fake_window_open(ORIGIN_X, ORIGIN_Y, 800, 600)->flags |= WIN_POINTER_INSIDE;
        ASSERT_TRUE(input_state_create());
        // Several rows end with Ctrl or another key still down. Without this the next row would
        // start with that key held, and a plain Left would act as Ctrl+Left.
        for (KeyRecord& r : input_state->keys) r = KeyRecord{};
        key_edge_list.len = 0;
        axis_edge_list.len = 0;
        drag_handler = nullptr;
        portable_mode = false;
        running = true;
        view_state = VIEW_STATE_INITIAL;
        event_handler = on_window_event;  // for what the back end emits itself (fullscreen)

        empty_catalogue();
        const char* names[] = {"a.png", "b.png", "c.png"};
        for (s64 i = 0; i < 3; ++i) {
            FileEntry e = {};
            e.state = FILE_LOADED;
            e.folder = STR("/pics");
            e.name = str_from(names[i]);
            e.width = 400;
            e.height = 300;
            e.zoom = 1.0;
            // The view centre is in picture pixels: (200, 150) is the middle of a 400 x 300
            // picture. The pan and zoom tests count their expected values from here.
            e.view_center[0] = 200;
            e.view_center[1] = 150;
            e.frame_count = 1;
            // Only the last file gets frames. The frame keys and the frame bar are tested on it,
            // and the two stills show that the same input does nothing there.
            if (i == 2) {
                e.frame_count = 3;
                // The block belongs to the catalogue entry once that is pushed, and
                // empty_catalogue frees it.
                e.frames = (Frame*)mem_realloc(nullptr, 3 * sizeof(Frame));
                for (s64 f = 0; f < 3; ++f) e.frames[f].delay = 100000;
            }
            array_push(&catalogue, sizeof(FileEntry), &e);
        }
        // The pointers are taken in a second pass, after the last push, since a push that grows
        // the catalogue may move its entries and leave earlier pointers stale.
        for (s64 i = 0; i < 3; ++i) {
            FileEntry* p = array_at<FileEntry>(catalogue, i);
            array_push(&display_list, sizeof(FileEntry*), &p);
        }
        // Set only when both lists are filled, so that navigation finds a complete list behind it.
        list_ready.store(true);
        // The middle file is the default, so a test can step either way without wrapping.
        show(1);

        // The counter gives each SetUp a path of its own, so a file left by another row or run is
        // not taken for one written by this test.
        state_path = (fs::temp_directory_path() / ("brisalux_commands_" + std::to_string(os_counter()) + ".state"))
                         .generic_string();
        window_state_file = Str{(s64)state_path.size(), state_path.data()};
    }

    void TearDown() override {
        empty_catalogue();
        // Put back while state_path is still alive, since the temporary Str only borrows its
        // characters.
        window_state_file = original_state_file;
        std::error_code ec;
        // The error_code form does not throw. Many tests never write the file, so a missing one is
        // normal here.
        fs::remove(state_path, ec);
        portable_mode = false;
        running = true;
        drag_handler = nullptr;
        event_handler = nullptr;
        fake_backend_reset();
    }

    // Frees the frames through the entries before the lengths go to zero, as the entries cannot be
    // reached by index afterwards. The three file pointers are cleared too because they point into
    // the same storage. A second call finds a length of zero and frees nothing, so SetUp and
    // TearDown may both call it.
    static void empty_catalogue() {
        for (s64 i = 0; i < catalogue.len; ++i) mem_free(array_at<FileEntry>(catalogue, i)->frames);
        catalogue.len = 0;
        display_list.len = 0;
        list_ready.store(false);
        current_file.store(nullptr);
        shown_file.store(nullptr);
        previous_file.store(nullptr);
        current_index.store(0);
    }

    // Makes display position i the file asked for and on show, as navigation does, and forgets
    // the redraw bits.
    static void show(s64 i) {
        FileEntry* e = entry(i);
        current_index.store(i);
        current_file.store(e);
        shown_file.store(e);
        // The file pointers are stored before this and the next two steps, so that input state,
        // layout and animation are all set up for the new file.
        view_input_sync();
        layout_view(e);
        animation_start_file(e);
        // Cleared last, so that bits set by the steps above do not show up in a test's exact
        // comparison of the flags.
        redraw_flags.store(0);
    }
    // The display list holds pointers to entries, hence the second dereference. The index is a
    // display position and must lie within the list.
    static FileEntry* entry(s64 i) { return *array_at<FileEntry*>(display_list, i); }
};

constexpr u8 NO_FLAGS = 0;

TEST_F(Commands, KeyBindings) {
    struct Row {
        const char* name;
        s64 start;  // display position shown first
        std::vector<WindowEvent> events;
        s64 index;      // current_index afterwards
        f64 zoom;       // zoom of the file shown afterwards
        s64 frame;      // view_state.current_frame afterwards
        bool playing;   // view_state.playing afterwards (it starts true)
        u8 flags;       // redraw_flags afterwards, exactly
        std::vector<std::string> shown;
    };
    const Row rows[] = {
        {"Page Down held: repeats within the interval add no step", 1,
         {press(KEY_PAGE_DOWN), repeat(KEY_PAGE_DOWN), repeat(KEY_PAGE_DOWN), release(KEY_PAGE_DOWN)}, 2, 1, 0, true,
         REDRAW_ALL, {}},
        {"Down", 1, {press(KEY_ARROW_DOWN)}, 2, 1, 0, true, REDRAW_ALL, {}},
        {"Page Up", 1, {press(KEY_PAGE_UP)}, 0, 1, 0, true, REDRAW_ALL, {}},
        {"Up past the first wraps to the last", 0, {press(KEY_ARROW_UP)}, 2, 1, 0, true, REDRAW_ALL, {}},
        {"Down past the last wraps to the first", 2, {press(KEY_ARROW_DOWN)}, 0, 1, 0, true, REDRAW_ALL, {}},
        {"Home: the first file", 2, {press(KEY_HOME)}, 0, 1, 0, true, REDRAW_ALL, {}},
        {"End: the last file", 0, {press(KEY_END)}, 2, 1, 0, true, REDRAW_ALL, {}},
        {"Ctrl+Left on an animation: previous file, not previous frame", 2, {press(KEY_CTRL), press(KEY_ARROW_LEFT)}, 1, 1,
         0, true, REDRAW_ALL, {}},
        {"Ctrl+Right: next file", 1, {press(KEY_CTRL), press(KEY_ARROW_RIGHT)}, 2, 1, 0, true, REDRAW_ALL, {}},
        // A frame step redraws the info bar too: the readout shows the new frame's colour.
        {"Ctrl released again: Left steps the frame", 2, {press(KEY_CTRL), release(KEY_CTRL), press(KEY_ARROW_LEFT)}, 2, 1, 2,
         true, REDRAW_ALL, {}},
        {"Left on a still image: nothing at all", 1, {press(KEY_ARROW_LEFT)}, 1, 1, 0, true, NO_FLAGS, {}},
        {"Right on an animation: next frame", 2, {press(KEY_ARROW_RIGHT)}, 2, 1, 1, true, REDRAW_ALL, {}},
        {"Right held on an animation: one frame", 2, {press(KEY_ARROW_RIGHT), repeat(KEY_ARROW_RIGHT), repeat(KEY_ARROW_RIGHT)}, 2, 1, 1,
         true, REDRAW_ALL, {}},
        {"keypad plus and plus/equals zoom in", 1, {press(KEY_PAD_PLUS), press(KEY_PLUS)}, 1, 3, 0, true,
         REDRAW_INFO_BAR | REDRAW_IMAGE, {}},
        {"keypad minus and minus zoom out", 1, {press(KEY_PAD_MINUS), press(KEY_MINUS)}, 1, 0.5, 0, true,
         REDRAW_INFO_BAR | REDRAW_IMAGE, {}},
        {"a repeated plus does nothing", 1, {press(KEY_PAD_PLUS), repeat(KEY_PAD_PLUS), repeat(KEY_PAD_PLUS)}, 1, 2, 0,
         true, REDRAW_INFO_BAR | REDRAW_IMAGE, {}},
        {"Space pauses", 1, {press(KEY_SPACE)}, 1, 1, 0, false, REDRAW_IMAGE | REDRAW_FRAME_BAR, {}},
        {"Space held: one toggle", 1, {press(KEY_SPACE), repeat(KEY_SPACE), release(KEY_SPACE)}, 1, 1, 0, false,
         REDRAW_IMAGE | REDRAW_FRAME_BAR, {}},
        {"Enter pressed and held shows nothing yet", 1, {press(KEY_ENTER), repeat(KEY_ENTER)}, 1, 1, 0, true, NO_FLAGS,
         {}},
        {"Enter released shows the file", 1, {press(KEY_ENTER), repeat(KEY_ENTER), release(KEY_ENTER)}, 1, 1, 0, true,
         NO_FLAGS, {"/pics/b.png"}},
        {"an unbound key", 1, {press(KEY_A), release(KEY_A), press(KEY_CTRL)}, 1, 1, 0, true, NO_FLAGS, {}},
    };
    for (const Row& row : rows) {
        SetUp();
        show(row.start);
        send(row.events);
        EXPECT_EQ(current_index.load(), row.index) << row.name;
        ASSERT_NE(current_file.load(), nullptr) << row.name;
        EXPECT_EQ(current_file.load()->zoom, row.zoom) << row.name;
        EXPECT_EQ(view_state.current_frame, row.frame) << row.name;
        EXPECT_EQ(view_state.playing, row.playing) << row.name;
        EXPECT_EQ(redraw_flags.load(), row.flags) << row.name;
        EXPECT_EQ(fake_backend.shown, row.shown) << row.name;
        TearDown();
    }
}

// A held step key steps again on an auto-repeat once REPEAT_INTERVAL_MS have passed since its
// last step, so that the steps keep a pace the eye can follow.
TEST_F(Commands, AHeldStepKeyRepeatsAtABoundedRate) {
    show(0);
    send({press(KEY_PAGE_DOWN)});
    EXPECT_EQ(current_index.load(), 1);
    send({repeat(KEY_PAGE_DOWN), repeat(KEY_PAGE_DOWN)});
    EXPECT_EQ(current_index.load(), 1);
    os_sleep_ms(REPEAT_INTERVAL_MS + 10);
    send({repeat(KEY_PAGE_DOWN), repeat(KEY_PAGE_DOWN)});
    EXPECT_EQ(current_index.load(), 2) << "one step for the repeats after the interval";
    os_sleep_ms(REPEAT_INTERVAL_MS + 10);
    send({press(KEY_CTRL), repeat(KEY_ARROW_LEFT)});
    EXPECT_EQ(current_index.load(), 1) << "Ctrl+Left repeats as well";
    send({release(KEY_CTRL), release(KEY_ARROW_LEFT)});
}

TEST_F(Commands, KeyZoomIsNotAnchoredAtThePointer) {
    send({pointer(5, 100), press(KEY_PAD_PLUS)});
    EXPECT_EQ(current_file.load()->zoom, 2);
    EXPECT_EQ(current_file.load()->view_center[0], 200);
    EXPECT_EQ(current_file.load()->view_center[1], 150);
}

TEST_F(Commands, WithoutAFileOnlySpaceActs) {
    empty_catalogue();
    redraw_flags.store(0);
    send({press(KEY_PAD_PLUS), press(KEY_MINUS), press(KEY_ENTER), release(KEY_ENTER), press(KEY_ARROW_LEFT)});
    EXPECT_EQ(redraw_flags.load(), NO_FLAGS);
    send({pointer(400, 300)});
    redraw_flags.store(0);
    send({wheel(+1)});
    EXPECT_EQ(redraw_flags.load(), NO_FLAGS) << "wheel zoom needs a file";
    send({press(KEY_PAGE_DOWN)});
    EXPECT_EQ(redraw_flags.load(), REDRAW_INFO_BAR | REDRAW_IMAGE) << "the switch finds no list";
    EXPECT_EQ(current_file.load(), nullptr);
    send({press(KEY_SPACE)});
    EXPECT_FALSE(view_state.playing);
    EXPECT_TRUE(fake_backend.shown.empty());
}

TEST_F(Commands, WheelActsWherePointerIsRecorded) {
    // content is (0, 61) .. (800, 600) in client coordinates at 100 %.
    ASSERT_EQ(view_state.content.y, 61);
    struct Row {
        const char* name;
        s64 start;
        std::vector<WindowEvent> events;
        s64 index;
        f64 zoom;
        u8 flags;
    };
    const Row rows[] = {
        {"away from the user zooms in", 1, {pointer(400, 330), wheel(+1)}, 1, 2, REDRAW_INFO_BAR | REDRAW_IMAGE},
        {"toward the user zooms out", 1, {pointer(400, 330), wheel(-1)}, 1, 2.0 / 3, REDRAW_INFO_BAR | REDRAW_IMAGE},
        {"one step per message", 1, {pointer(400, 330), wheel(+1), wheel(+1)}, 1, 3, REDRAW_INFO_BAR | REDRAW_IMAGE},
        {"over the info bar: nothing", 1, {pointer(400, 30), wheel(+1)}, 1, 1, NO_FLAGS},
        {"the event's own position is not used", 1, {pointer(400, 30), wheel(+1, 400, 330)}, 1, 1, NO_FLAGS},
        {"with Ctrl, away: previous file", 1, {press(KEY_CTRL), pointer(400, 330), wheel(+1)}, 0, 1, REDRAW_ALL},
        {"with Ctrl, toward: next file", 1, {press(KEY_CTRL), pointer(400, 330), wheel(-1)}, 2, 1, REDRAW_ALL},
        {"with Ctrl toward on the last file: the first", 2, {press(KEY_CTRL), pointer(400, 330), wheel(-1)}, 0, 1,
         REDRAW_ALL},
        {"on the last content row", 1, {pointer(799, 599), wheel(+1)}, 1, 2, REDRAW_INFO_BAR | REDRAW_IMAGE},
        {"just below the content", 1, {pointer(400, 600), wheel(+1)}, 1, 1, NO_FLAGS},
    };
    for (const Row& row : rows) {
        SetUp();
        show(row.start);
        for (const WindowEvent& e : row.events) {
            if (e.kind == EV_WHEEL) redraw_flags.store(0);  // the pointer's own redraw bit is not what is tested
            on_window_event(&e);
        }
        EXPECT_EQ(current_index.load(), row.index) << row.name;
        EXPECT_EQ(current_file.load()->zoom, row.zoom) << row.name;
        EXPECT_EQ(redraw_flags.load(), row.flags) << row.name;
        TearDown();
    }
}

TEST_F(Commands, WheelZoomKeepsThePictureUnderThePointer) {
    FileEntry* file = current_file.load();
    // The pointer 100 pixels right of the content's centre: the picture point under it is
    // 100 picture pixels right of the view centre at zoom 1, and must stay under it at zoom 2.
    s64 cx = view_state.content.x + view_state.content.w / 2, cy = view_state.content.y + view_state.content.h / 2;
    send({pointer(cx + 100, cy), wheel(+1)});
    EXPECT_EQ(file->zoom, 2);
    // The picture point under the pointer is 200 + 100 = 300. At zoom 2 the same 100 screen pixels
    // cover 50 picture pixels, so the centre must be 300 - 50 = 250.
    EXPECT_FLOAT_EQ(file->view_center[0], 200 + 100 - 50);
    // The pointer is on the centre row, so nothing may move vertically.
    EXPECT_FLOAT_EQ(file->view_center[1], 150);
}

TEST_F(Commands, PanDragFollowsThePointerWithEitherButton) {
    for (u16 code : {CODE_MOUSE_LEFT, CODE_MOUSE_MIDDLE}) {
        SetUp();
        // Fetched after SetUp, which rebuilds the catalogue. A pointer kept from the previous
        // round would refer to an entry that has been replaced.
        FileEntry* file = current_file.load();
        send({button(ACTION_PRESS, code, 400, 300)});
        ASSERT_EQ(drag_handler, drag_pan_current) << code;
        // The picture follows the pointer, so the view centre moves the other way. 20 pixels left
        // and 10 up at zoom 1 take it from (200, 150) to (220, 160).
        send({pointer(380, 290)});
        EXPECT_FLOAT_EQ(file->view_center[0], 220) << code;
        EXPECT_FLOAT_EQ(file->view_center[1], 160) << code;
        // Captured: the pointer may leave the window while the button is held.
        send({pointer(-300, 700)});
        // The pointer is 700 pixels left of the press, which would put the centre at 900. It stops
        // at 399, the last column of the 400 wide picture.
        EXPECT_FLOAT_EQ(file->view_center[0], 399) << "clamped to the last column";
        // 400 pixels below the press would give 150 - 400 = -250, which is held at -1.
        EXPECT_FLOAT_EQ(file->view_center[1], -1) << "clamped to one row above the first";
        // The move is measured from the press, not from the clamped position. 50 pixels left and
        // 20 up of (400, 300) give 200 + 50 = 250 and 150 + 20 = 170, so the overshoot before
        // leaves no trace.
        send({button(ACTION_RELEASE, code, 350, 280)});
        EXPECT_EQ(drag_handler, nullptr);
        EXPECT_FLOAT_EQ(file->view_center[0], 250) << "the release is the last move";
        EXPECT_FLOAT_EQ(file->view_center[1], 170);
        send({pointer(0, 100)});
        EXPECT_FLOAT_EQ(file->view_center[0], 250) << "no drag after the release";
        TearDown();
    }
}

TEST_F(Commands, DragStartsOnlyInsideContent) {
    FileEntry* file = current_file.load();
    send({button(ACTION_PRESS, CODE_MOUSE_RIGHT, 400, 300)});
    EXPECT_EQ(drag_handler, nullptr) << "the right button does nothing";
    // Row 30 lies in the info bar, which takes the first 61 rows.
    send({button(ACTION_PRESS, CODE_MOUSE_LEFT, 400, 30)});
    EXPECT_EQ(drag_handler, nullptr) << "a press over the info bar";
    // The press was refused, so the move and the release after it must not pan either.
    send({pointer(300, 200), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 300, 200)});
    EXPECT_FLOAT_EQ(file->view_center[0], 200);

    // A second press while dragging starts afresh from its own position.
    send({button(ACTION_PRESS, CODE_MOUSE_LEFT, 400, 300), pointer(390, 300)});
    EXPECT_FLOAT_EQ(file->view_center[0], 210);
    // The drag now counts from (100, 100) and from the centre already reached, so 10 pixels left
    // give 220. Measured from the first press, the same move would be 310 pixels and run into the
    // clamp at 399.
    send({button(ACTION_PRESS, CODE_MOUSE_MIDDLE, 100, 100), pointer(90, 100)});
    EXPECT_FLOAT_EQ(file->view_center[0], 220);
    // A right release does not end it; a left one does.
    send({button(ACTION_RELEASE, CODE_MOUSE_RIGHT, 90, 100)});
    EXPECT_NE(drag_handler, nullptr);
    // The middle button started this drag, yet the left release ends it. The drag does not
    // remember which button began it.
    send({button(ACTION_RELEASE, CODE_MOUSE_LEFT, 90, 100)});
    EXPECT_EQ(drag_handler, nullptr);
}

TEST_F(Commands, ButtonsOverTheBarsAskForThemToBeRedrawn) {
    show(2);  // an animation: the frame bar is laid out under the info bar
    // A copy, so that the positions in the rows do not depend on what the events do to the layout.
    const Rect fb = view_state.frame_bar;
    // Fatal, because with an empty frame bar the rows below would aim at other areas and prove
    // nothing.
    ASSERT_GT(fb.h, 0);
    struct Row {
        const char* name;
        WindowEvent event;
        u8 flags;
    };
    // fb.y + fb.h - 1 is the bar's last row and fb.y + fb.h the first row of the picture below it.
    // The middle button counts on the info bar but not on the frame bar, and the right button on
    // neither.
    const Row rows[] = {
        {"left press on the info bar", button(ACTION_PRESS, CODE_MOUSE_LEFT, 10, 10), REDRAW_INFO_BAR},
        {"middle release on the info bar", button(ACTION_RELEASE, CODE_MOUSE_MIDDLE, 10, 10), REDRAW_INFO_BAR},
        {"right press on the info bar", button(ACTION_PRESS, CODE_MOUSE_RIGHT, 10, 10), NO_FLAGS},
        {"left press on the frame bar", button(ACTION_PRESS, CODE_MOUSE_LEFT, 10, fb.y + 1), REDRAW_FRAME_BAR},
        {"left release on the frame bar", button(ACTION_RELEASE, CODE_MOUSE_LEFT, 10, fb.y + fb.h - 1), REDRAW_FRAME_BAR},
        {"middle press on the frame bar", button(ACTION_PRESS, CODE_MOUSE_MIDDLE, 10, fb.y + 1), NO_FLAGS},
        {"left press in the picture", button(ACTION_PRESS, CODE_MOUSE_LEFT, 10, fb.y + fb.h), NO_FLAGS},
    };
    for (const Row& row : rows) {
        redraw_flags.store(0);
        // The rows share one fixture, so a drag begun by one row's press is dropped before the
        // next row is sent.
        drag_handler = nullptr;
        on_window_event(&row.event);
        EXPECT_EQ(redraw_flags.load(), row.flags) << row.name;
    }
}

TEST_F(Commands, PointerMovesAskForTheInfoBar) {
    // The pointer is over a still picture, outside both bars, and the info bar is still redrawn
    // because it shows a readout for the pointer.
    send({pointer(10, 400)});
    EXPECT_EQ(redraw_flags.load(), REDRAW_INFO_BAR);
    // The record keeps the screen position: client column 10 is read back as 110.
    EXPECT_EQ(input_state->keys[CODE_POINTER].value_x, ORIGIN_X + 10) << "recorded before the bindings";
}

TEST_F(Commands, MovesAndResizesSaveTheClientRectangle) {
    // The test plays the back end: it changes the window's fields and then sends the event. The
    // event carries no rectangle, so the handler has to take it from the window.
    AppWindow* w = current_window;
    w->client_x = 460;
    w->client_y = 170;
    w->client_w = 1000;
    w->client_h = 700;
    send({plain(EV_MOVED)});
    // Memory is overwritten first, so that the values checked can only have come from the file.
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, 460);
    EXPECT_EQ(saved_window_rect.y, 170);

    w->client_w = 640;
    w->client_h = 480;
    // Must come before the event, because handling the resize draws and presents at once, into a
    // buffer that has to have the new size.
    resize_backbuffer(w);
    int presents = fake_backend.presents;
    send({plain(EV_RESIZED)});
    EXPECT_GT(fake_backend.presents, presents) << "the resized picture is shown at once";
    EXPECT_EQ(view_state.info_bar.w, 640) << "laid out for the new size";
    EXPECT_EQ(view_state.content.h, 480 - 61);
    read_window_state();
    EXPECT_EQ(saved_window_rect.width, 640);
    EXPECT_EQ(saved_window_rect.height, 480);
    // SetUp does not reset this global, so each test that changes it puts the default back for the
    // tests after it.
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

// Maximising moves the window before it resizes it, and minimising moves it away: the file
// keeps the rectangle last seen while the window was neither, and the maximised mark.
TEST_F(Commands, MaximisedAndMinimisedWindowsKeepTheRestoredRectangle) {
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    // The last field is the maximised mark. The rectangle is the same in both constants, because
    // maximising may change only the mark.
    constexpr SavedWindowRect RESTORED = {300, 200, 800, 600, false};
    constexpr SavedWindowRect RESTORED_MAXIMISED = {300, 200, 800, 600, true};
    struct Step {
        const char* what;
        u32 flags;
        s64 x, y, w, h;
        u8 kind;
        SavedWindowRect file;
    };
    // The order of the steps matters, since each expected file depends on what earlier steps
    // saved. Minimising keeps the maximised mark although its flag is gone from the window, and
    // only a step with no state flag clears the mark and takes a new rectangle.
    const Step steps[] = {
        {"moved while normal", 0, 300, 200, 800, 600, EV_MOVED, RESTORED},
        {"maximising: the move comes first", WIN_MAXIMIZED, 0, 0, 1920, 1040, EV_MOVED, RESTORED_MAXIMISED},
        {"maximising: then the size", WIN_MAXIMIZED, 0, 0, 1920, 1040, EV_RESIZED, RESTORED_MAXIMISED},
        {"minimised from maximised", WIN_MINIMIZED, -32000, -32000, 160, 28, EV_MOVED, RESTORED_MAXIMISED},
        {"back to maximised", WIN_MAXIMIZED, 0, 0, 1920, 1040, EV_RESIZED, RESTORED_MAXIMISED},
        {"restored", 0, 300, 200, 800, 600, EV_RESIZED, RESTORED},
        {"fullscreen from normal", WIN_FULLSCREEN, 0, 0, 1920, 1080, EV_RESIZED, RESTORED},
        {"back from fullscreen", 0, 300, 200, 800, 600, EV_RESIZED, RESTORED},
        {"maximised again", WIN_MAXIMIZED, 0, 0, 1920, 1040, EV_RESIZED, RESTORED_MAXIMISED},
        {"fullscreen from maximised keeps the mark", WIN_MAXIMIZED | WIN_FULLSCREEN, 0, 0, 1920, 1080, EV_MOVED,
         RESTORED_MAXIMISED},
        {"restored from maximised", 0, 300, 200, 800, 600, EV_RESIZED, RESTORED},
        {"minimised from normal", WIN_MINIMIZED, -32000, -32000, 160, 28, EV_MOVED, RESTORED},
        {"restored and moved on", 0, 310, 220, 800, 600, EV_MOVED, {310, 220, 800, 600, false}},
    };
    AppWindow* w = current_window;
    for (const Step& step : steps) {
        // Only the three state bits are replaced. Others, such as WIN_OPEN and WIN_POINTER_INSIDE,
        // must survive from step to step.
        w->flags = (w->flags & ~(WIN_MAXIMIZED | WIN_MINIMIZED | WIN_FULLSCREEN)) | step.flags;
        w->client_x = step.x;
        w->client_y = step.y;
        w->client_w = step.w;
        w->client_h = step.h;
        if (step.kind == EV_RESIZED) resize_backbuffer(w);
        send({plain(step.kind)});
        // The file is read and parsed into a local instead of through read_window_state, which
        // would overwrite saved_window_rect between the steps.
        Str bytes = read_entire_file(window_state_file);
        ASSERT_EQ(bytes.len, (s64)WINDOW_STATE_SIZE) << step.what;
        SavedWindowRect file = {};
        EXPECT_TRUE(window_state_parse(bytes, &file)) << step.what;
        // Can be freed before the comparisons, as the parsed rectangle holds plain values.
        file_data_free(bytes);
        EXPECT_EQ(file.x, step.file.x) << step.what;
        EXPECT_EQ(file.y, step.file.y) << step.what;
        EXPECT_EQ(file.width, step.file.width) << step.what;
        EXPECT_EQ(file.height, step.file.height) << step.what;
        EXPECT_EQ(file.maximized, step.file.maximized) << step.what;
    }
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

TEST_F(Commands, PortableModeNeverWritesTheStateFile) {
    portable_mode = true;
    // Moves and a resize are sent because both write the file in normal mode. The path is new for
    // this test, so a file found there could only have been written by these events.
    send({plain(EV_MOVED), plain(EV_RESIZED), plain(EV_MOVED)});
    EXPECT_FALSE(fs::exists(state_path));
    EXPECT_GT(fake_backend.presents, 0) << "the resize is still drawn";
}

TEST_F(Commands, DpiChangeLaysTheBarsOutAgain) {
    ASSERT_EQ(view_state.info_bar.h, 61);
    // The window's DPI is changed before the event, as the layout is made from the window. 144 is
    // 150 % of the usual 96 and agrees with the percentages in the event.
    set_window_dpi(current_window, 144);
    WindowEvent e = plain(EV_DPI);
    e.dpi.old_percent = 100;
    e.dpi.new_percent = 150;
    on_window_event(&e);
    // 61 rows at 100 % scale to 91.5 at 150 %, and the bar comes out at 92. The content has to
    // start at that same row.
    EXPECT_EQ(view_state.info_bar.h, 92);
    EXPECT_EQ(view_state.content.y, 92);
    EXPECT_EQ(redraw_flags.load(), REDRAW_ALL);
}

TEST_F(Commands, CloseEndsTheLoopAndSavesTheState) {
    // Neither event has a binding that ends the loop or saves anything, so what follows can be put
    // down to the close event alone.
    send({plain(EV_FOCUS), plain(EV_TEXT)});
    EXPECT_TRUE(running);
    EXPECT_FALSE(fs::exists(state_path));
    send({plain(EV_CLOSED)});
    EXPECT_FALSE(running);
    // Cleared so that the check reads what closing wrote, not what was still in memory.
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, ORIGIN_X) << "closing by the system saves the state as a move does";
    EXPECT_EQ(saved_window_rect.width, 800);
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

// The window's keys, from a window or from fullscreen (F11 first). The recording back end
// goes fullscreen over a 1920 x 1080 monitor and sends the move and the resize that brings, so
// the state file is written while the window is fullscreen too.
TEST_F(Commands, FullscreenAndClosingKeys) {
    struct Row {
        const char* name;
        bool from_fullscreen;
        std::vector<WindowEvent> events;
        bool fullscreen;  // afterwards
        bool open;        // the window, and the main loop running
    };
    const Row rows[] = {
        {"F11 enters", false, {press(KEY_F11)}, true, true},
        {"F enters", false, {press(KEY_F)}, true, true},
        {"Ctrl+F does nothing", false, {press(KEY_CTRL), press(KEY_F)}, false, true},
        {"a repeat of F11 is no second toggle", false, {press(KEY_F11), repeat(KEY_F11)}, true, true},
        {"F11 leaves", true, {press(KEY_F11)}, false, true},
        {"F leaves", true, {press(KEY_F)}, false, true},
        {"Escape leaves, and closes nothing", true, {press(KEY_ESCAPE)}, false, true},
        {"Escape in a window closes it", false, {press(KEY_ESCAPE)}, false, false},
        {"Escape twice: out of fullscreen, then closed", true, {press(KEY_ESCAPE), press(KEY_ESCAPE)}, false, false},
        {"Q closes a window", false, {press(KEY_Q)}, false, false},
        {"Q closes from fullscreen", true, {press(KEY_Q)}, true, false},
        {"Ctrl+W closes from fullscreen", true, {press(KEY_CTRL), press(KEY_W)}, true, false},
        {"W alone does nothing", false, {press(KEY_W)}, false, true},
    };
    for (const Row& row : rows) {
        SetUp();
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
        if (row.from_fullscreen) send({press(KEY_F11), release(KEY_F11)});
        ASSERT_EQ((current_window->flags & WIN_FULLSCREEN) != 0, row.from_fullscreen) << row.name;
        send(row.events);
        EXPECT_EQ((current_window->flags & WIN_FULLSCREEN) != 0, row.fullscreen) << row.name;
        EXPECT_EQ((current_window->flags & WIN_OPEN) != 0, row.open) << row.name;
        EXPECT_EQ(running, row.open) << row.name;
        if (row.fullscreen && row.open) {
            EXPECT_EQ(current_window->client_w, 1920) << row.name;
            EXPECT_EQ(view_state.content.w, 1920) << row.name << ": laid out for the monitor";
        }
        // Whatever happened on the way, the file holds the windowed rectangle.
        saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
        read_window_state();
        if (!row.open || row.from_fullscreen || row.fullscreen) {
            EXPECT_EQ(saved_window_rect.x, ORIGIN_X) << row.name;
            EXPECT_EQ(saved_window_rect.y, ORIGIN_Y) << row.name;
            EXPECT_EQ(saved_window_rect.width, 800) << row.name;
            EXPECT_EQ(saved_window_rect.height, 600) << row.name;
            EXPECT_FALSE(saved_window_rect.maximized) << row.name;
        }
        TearDown();
    }
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

// A double-click of the left button on the picture toggles fullscreen and never pans it: the
// second press starts no drag, so the pointer's moves after it leave the picture where it is.
TEST_F(Commands, DoubleClickOnThePictureTogglesFullscreen) {
    auto dbl = [](u16 code, s64 x, s64 y) {
        WindowEvent e = button(ACTION_PRESS, code, x, y);
        e.button.button_flags = BUTTON_DOUBLE_CLICK;
        return e;
    };
    struct Row {
        const char* name;
        bool from_fullscreen;
        std::vector<WindowEvent> events;
        bool fullscreen;
    };
    const Row rows[] = {
        {"left, on the picture", false,
         {button(ACTION_PRESS, CODE_MOUSE_LEFT, 400, 300), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 400, 300),
          dbl(CODE_MOUSE_LEFT, 401, 300), pointer(300, 200), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 300, 200)},
         true},
        {"left, fullscreen: back", true,
         {dbl(CODE_MOUSE_LEFT, 900, 500), pointer(800, 400), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 800, 400)}, false},
        {"middle", false, {dbl(CODE_MOUSE_MIDDLE, 400, 300), button(ACTION_RELEASE, CODE_MOUSE_MIDDLE, 400, 300)},
         false},
        {"on the info bar", false, {dbl(CODE_MOUSE_LEFT, 400, 10)}, false},
        {"on the info bar shown over a fullscreen picture", true, {pointer(900, 10), dbl(CODE_MOUSE_LEFT, 900, 10)},
         true},
    };
    for (const Row& row : rows) {
        SetUp();
        if (row.from_fullscreen) send({press(KEY_F11), release(KEY_F11)});
        FileEntry* file = shown_file.load();
        send(row.events);
        EXPECT_EQ((current_window->flags & WIN_FULLSCREEN) != 0, row.fullscreen) << row.name;
        EXPECT_EQ(drag_handler, nullptr) << row.name;
        EXPECT_FLOAT_EQ(file->view_center[0], 200) << row.name << ": the picture did not move";
        EXPECT_FLOAT_EQ(file->view_center[1], 150) << row.name;
        TearDown();
    }
}

// Needs no fixture, because the function gets all it works on as arguments: size, DPI, pointer and
// scrub.
TEST(FullscreenBars, ThePointerNearAnEdgeBringsABar) {
    constexpr u8 INFO = OVERLAY_INFO_BAR, FRAME = OVERLAY_FRAME_BAR;
    struct Row {
        const char* name;
        s64 dpi;
        bool seen;
        s64 x, y;
        bool scrubbing;
        u8 bars;
    };
    // At 100 % each zone is 100 rows deep: 0 to 99 at the top and 980 to 1079 at the bottom of
    // 1080. At 150 % the top zone runs to row 149. A position outside the window brings no bar
    // even when it is close to an edge, and a scrub keeps the frame bar without regard to the
    // pointer.
    const Row rows[] = {
        {"top row", 100, true, 500, 0, false, INFO},
        {"last row of the top zone", 100, true, 500, 99, false, INFO},
        {"just below it", 100, true, 500, 100, false, 0},
        {"middle", 100, true, 500, 540, false, 0},
        {"first row of the bottom zone", 100, true, 500, 980, false, FRAME},
        {"bottom row", 100, true, 500, 1079, false, FRAME},
        {"the zone grows with the DPI", 150, true, 500, 149, false, INFO},
        {"and ends with it", 150, true, 500, 150, false, 0},
        {"outside the window above", 100, true, 500, -1, false, 0},
        {"outside the window below", 100, true, 500, 1080, false, 0},
        {"outside the window beside", 100, true, 1920, 10, false, 0},
        {"a pointer never seen", 100, false, 0, 0, false, 0},
        {"a scrub holds the frame bar anywhere", 100, true, 500, 540, true, FRAME},
        {"and with the pointer gone", 100, false, 0, 0, true, FRAME},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fullscreen_bars_for(1920, 1080, row.dpi, row.seen, row.x, row.y, row.scrubbing), row.bars)
            << row.name;
    }
}

// Fullscreen, the bars come over the picture while the pointer is in their zone; only crossing
// a zone's edge lays the view out again (and redraws the picture under a bar that goes), and a
// move elsewhere asks for nothing to be drawn.
TEST_F(Commands, FullscreenBarsFollowThePointer) {
    struct Step {
        const char* what;
        s64 x, y;
        s64 info_h, frame_h;
        u8 flags;
        bool left = false;  // the pointer left the window there (for another monitor)
    };
    const s64 ih = info_bar_height(100), fh = frame_bar_height(100);
    const Step animated[] = {
        {"in the middle", 900, 500, 0, 0, NO_FLAGS},
        {"still in the middle", 700, 600, 0, 0, NO_FLAGS},
        {"into the top zone", 700, 50, ih, 0, REDRAW_ALL},
        {"within it: the readout only", 710, 60, ih, 0, REDRAW_INFO_BAR},
        {"out again: the picture is drawn where the bar was", 710, 400, 0, 0, REDRAW_ALL},
        {"into the bottom zone", 710, 1000, 0, fh, REDRAW_ALL},
        {"within it: the frame bar for its hover", 800, 1050, 0, fh, REDRAW_FRAME_BAR},
        {"out again", 800, 500, 0, 0, REDRAW_ALL},
    };
    const Step still[] = {
        {"into the bottom zone of a still picture", 710, 1000, 0, 0, NO_FLAGS},
        {"into the top zone", 710, 20, ih, 0, REDRAW_ALL},
        {"out of the window at the top", 710, 0, 0, 0, REDRAW_ALL, true},
    };
    for (s64 shown : {2, 1}) {
        SetUp();
        show(shown);
        send({press(KEY_F11), release(KEY_F11)});
        ASSERT_EQ(view_state.content.h, 1080);
        for (const Step& step : shown == 2 ? std::vector<Step>(std::begin(animated), std::end(animated))
                                           : std::vector<Step>(std::begin(still), std::end(still))) {
            redraw_flags.store(0);
            if (step.left) current_window->flags &= ~WIN_POINTER_INSIDE;
            else current_window->flags |= WIN_POINTER_INSIDE;
            send({pointer(step.x - ORIGIN_X, step.y - ORIGIN_Y)});  // the window now lies at the monitor's origin
            EXPECT_EQ(view_state.info_bar.h, step.info_h) << step.what;
            EXPECT_EQ(view_state.frame_bar.h, step.frame_h) << step.what;
            if (step.frame_h) EXPECT_EQ(view_state.frame_bar.y, 1080 - step.frame_h) << step.what;
            EXPECT_EQ(view_state.content.h, 1080) << step.what << ": the picture keeps the whole window";
            EXPECT_EQ(redraw_flags.load(), step.flags) << step.what;
        }
        TearDown();
    }
}

TEST(WindowTitle, TheFileNameAndTheSuffix) {
    std::string long_name;
    while (long_name.size() < 2000) long_name += "\xE5\x86\x99";  // a three-byte character
    struct Row {
        const char* name;
        std::string file;
        std::string title;
    };
    const Row rows[] = {
        {"no file", "", "Brisalux"},
        {"a name", "IMG_2041.jpg", "IMG_2041.jpg - Brisalux"},
        {"UTF-8 kept whole", "\xC3\x9C" "ber.png", "\xC3\x9C" "ber.png - Brisalux"},
        {"a line feed and an escape shown", "a\nb\x1b.png", "a\\nb\\x1b.png - Brisalux"},
    };
    char out[WINDOW_TITLE_MAX + 1];
    for (const Row& row : rows) {
        s64 len = window_title_for(Str{(s64)row.file.size(), row.file.empty() ? nullptr : (char*)row.file.data()}, out);
        EXPECT_EQ(std::string(out, (size_t)len), row.title) << row.name;
        EXPECT_EQ(out[len], 0) << row.name;
    }
    s64 len = window_title_for(Str{(s64)long_name.size(), long_name.data()}, out);
    std::string title(out, (size_t)len);
    EXPECT_LE(len, WINDOW_TITLE_MAX);
    EXPECT_GT(len, WINDOW_TITLE_MAX - 3) << "cut no more than the one character";
    ASSERT_GE(title.size(), sizeof WINDOW_TITLE_SUFFIX - 1);
    std::string kept = title.substr(0, title.size() - (sizeof WINDOW_TITLE_SUFFIX - 1));
    EXPECT_EQ(kept.size() % 3, 0u) << "no half character before the suffix";
    EXPECT_EQ(long_name.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(title.substr(kept.size()), WINDOW_TITLE_SUFFIX);
}

// The title follows the file asked for (the one the info bar names), not the one whose picture
// is still on show, and a title the window has is not given again.
TEST_F(Commands, TheTitleFollowsTheFileAskedFor) {
    window_title_sync();
    // Only current_file is changed. shown_file still names b.png, so a title taken from it would
    // show up as a missing entry in the list below.
    current_file.store(entry(2));  // asked for, still decoding: b.png stays on show
    window_title_sync();
    window_title_sync();
    current_file.store(nullptr);
    window_title_sync();
    // Four calls give three titles: the repeated call for c.png adds none, and having no file
    // gives the bare program name.
    EXPECT_EQ(fake_backend.titles, (std::vector<std::string>{"b.png - Brisalux", "c.png - Brisalux", "Brisalux"}));
    close_main_window(current_window);
    // The file is changed after closing, so an open window would be due a new title. Only the
    // closing can explain that none is sent.
    current_file.store(entry(0));
    window_title_sync();
    EXPECT_EQ(fake_backend.titles.size(), 3u) << "a closed window gets no title";
}

TEST_F(Commands, DropOpensTheFirstPathOnly) {
    // Leaves the catalogue empty, so that its length afterwards counts only what the drop added.
    empty_catalogue();
    format_add_flags(format_intern(STR("png")), FORMAT_HAS_PLUGIN);
    // The test never creates this folder, so the entry comes from the dropped path alone and its
    // decoding has to fail.
    std::string folder = (fs::temp_directory_path() / "brisalux_drop_test").generic_string();
    // Each path ends with a zero and one more zero ends the list. The zeros are added as single
    // characters, because a string literal would be cut at the first one.
    std::string list = folder + "/first.png" + '\0' + folder + "/second.png" + '\0' + '\0';
    WindowEvent e = plain(EV_DROP);
    // The event only borrows the characters, so the string must stay alive and unchanged until the
    // handler has returned.
    e.drop.paths = list.data();
    e.drop.count = 2;
    on_window_event(&e);
    EXPECT_EQ(std::string(open_folder.data, (size_t)open_folder.len), folder);
    ASSERT_NE(current_file.load(), nullptr);
    EXPECT_EQ(std::string(current_file.load()->name.data, (size_t)current_file.load()->name.len), "first.png");
    EXPECT_EQ(catalogue.len, 1) << "the second path is ignored";
    EXPECT_EQ(current_file.load()->state, FILE_LISTED) << "asked for, not decoded on this thread";
    // The decode is run by hand here, which lets the test see the state both before and after it.
    EXPECT_TRUE(decode_step());
    EXPECT_EQ(current_file.load()->state, FILE_FAILED) << "there is no such file to decode";

    // A path without any slash is all folder, with an empty name: nothing can be opened.
    std::string bare = std::string("first.png") + '\0' + '\0';
    e.drop.paths = bare.data();
    e.drop.count = 1;
    on_window_event(&e);
    // A drop that cannot be opened must leave the folder and the list of the earlier drop as they
    // were.
    EXPECT_EQ(std::string(open_folder.data, (size_t)open_folder.len), folder);
    EXPECT_EQ(catalogue.len, 1);
}

}  // namespace

namespace {

// The listing pass moving the catalogue while a key is handled: the move is made under
// catalogue_lock, and the files are re-pointed into the new block only at its end. A zoom
// applied meanwhile must land on the entry that is current afterwards, not on the retired copy.
struct MovingCatalogue {
    // Atomic because it orders the two threads. The mover writes its other data before raising the
    // stage, so a thread that has seen the new stage also sees that data.
    std::atomic<int> stage{0};  // 1: the old entries are copied, 2: the move is published
    // Points at the second entry of the new block, so the block itself starts at moved - 1.
    FileEntry* moved = nullptr;
};
// Global because the thread's function captures nothing and has no other way to reach the test's
// data.
MovingCatalogue moving;

TEST_F(Commands, AZoomWhileTheCatalogueMovesIsNotLost) {
    moving.stage = 0;
    Thread* mover = thread_create([](Thread*) {
        MutexScope lock(&catalogue_lock);
        FileEntry* copy = (FileEntry*)mem_realloc(nullptr, (u64)catalogue.len * sizeof(FileEntry));
        memcpy(copy, catalogue.data, (size_t)catalogue.len * sizeof(FileEntry));
        moving.moved = copy + 1;  // b.png, the file shown
        moving.stage = 1;
        os_sleep_ms(100);  // a key handled now must wait for the lock, or it changes the old copy
        current_file.store(moving.moved);
        shown_file.store(moving.moved);
        moving.stage = 2;
    });
    ASSERT_NE(mover, nullptr);
    while (moving.stage.load() < 1) os_sleep_ms(1);
    send({press(KEY_PAD_PLUS)});
    while (moving.stage.load() < 2) os_sleep_ms(1);
    EXPECT_EQ(shown_file.load(), moving.moved);
    EXPECT_EQ(moving.moved->zoom, 2.0) << "the zoom went to the entry the listing retired";
    mem_free(moving.moved - 1);
    os_heap_free(mover);
}

}  // namespace
