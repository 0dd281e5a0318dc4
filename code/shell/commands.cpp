// The bindings of on_window_event and command_apply. Main thread only. Key bindings act on the
// first press, and the steps through the folder on auto-repeat too, at a bounded rate; Enter acts
// on its release. Positions are taken in client coordinates of current_window.
#include "shell/commands.h"
#include "catalogue/folder.h"
#include "catalogue/decoder.h"
#include "catalogue/loader.h"
#include "shell/command_line.h"
#include "shell/event_rules.h"
#include "shell/file_commands.h"
#include "shell/main_init.h"
#include "shell/main_loop.h"
#include "shell/view_link.h"
#include "shell/window_backend.h"
#include "shell/window_state.h"
#include "viewer/animation.h"
#include "viewer/overlays.h"
#include "viewer/view_state.h"

void (*drag_handler)(u8 phase, s64 x, s64 y) = nullptr;

constexpr ViewCommand command(ViewCommandKind kind, bool anchored = false) { return ViewCommand{kind, anchored}; }
constexpr u8 ZOOMED = REDRAW_INFO_BAR | REDRAW_IMAGE;
constexpr u8 STEPPED = REDRAW_IMAGE | REDRAW_FRAME_BAR;

const Binding bindings[] = {
    {KEY_ENTER, ACTION_RELEASE, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_SHOW_IN_FOLDER), 0},
    {KEY_SPACE, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_PLAY_PAUSE), STEPPED},
    {KEY_PAGE_UP, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_PREVIOUS), ZOOMED, true},
    {KEY_ARROW_UP, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_PREVIOUS), ZOOMED, true},
    {KEY_PAGE_DOWN, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_NEXT), ZOOMED, true},
    {KEY_ARROW_DOWN, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_NEXT), ZOOMED, true},
    {KEY_ARROW_LEFT, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_PREVIOUS), ZOOMED, true},
    {KEY_ARROW_LEFT, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_ANIMATION, command(CMD_FRAME_PREVIOUS), STEPPED},
    {KEY_ARROW_RIGHT, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_NEXT), ZOOMED, true},
    {KEY_ARROW_RIGHT, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_ANIMATION, command(CMD_FRAME_NEXT), STEPPED},
    {KEY_PAD_PLUS, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_FILE, command(CMD_ZOOM_IN), ZOOMED},
    {KEY_PLUS, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_FILE, command(CMD_ZOOM_IN), ZOOMED},
    {KEY_PAD_MINUS, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_FILE, command(CMD_ZOOM_OUT), ZOOMED},
    {KEY_MINUS, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_FILE, command(CMD_ZOOM_OUT), ZOOMED},
    // The wheel over the picture: zoom at the pointer; with Ctrl, the previous or next file.
    {BIND_WHEEL_AWAY, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_NONE, NEED_CONTENT, command(CMD_FILE_PREVIOUS), STEPPED},
    {BIND_WHEEL_TOWARD, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_NONE, NEED_CONTENT, command(CMD_FILE_NEXT), STEPPED},
    {BIND_WHEEL_AWAY, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_CONTENT | NEED_FILE, command(CMD_ZOOM_IN, true),
     ZOOMED},
    {BIND_WHEEL_TOWARD, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_CONTENT | NEED_FILE, command(CMD_ZOOM_OUT, true),
     ZOOMED},
    // The file: to the trash and back, its picture or its path to the clipboard.
    {KEY_DELETE, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_FILE, command(CMD_TRASH), 0},
    {KEY_Z, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_SHIFT, NEED_NOTHING, command(CMD_UNDO_TRASH), 0},
    {KEY_C, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_SHIFT, NEED_FILE, command(CMD_COPY_PICTURE), 0},
    {KEY_C, ACTION_PRESS, MODIFIER_CTRL | MODIFIER_SHIFT, MODIFIER_NONE, NEED_FILE, command(CMD_COPY_PATH), 0},
    // The first and the last file; turning and mirroring the picture on show.
    {KEY_HOME, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_FIRST), ZOOMED},
    {KEY_END, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FILE_LAST), ZOOMED},
    {KEY_R, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL | MODIFIER_SHIFT, NEED_FILE, command(CMD_TURN_RIGHT), ZOOMED},
    {KEY_R, ACTION_PRESS, MODIFIER_SHIFT, MODIFIER_CTRL, NEED_FILE, command(CMD_TURN_LEFT), ZOOMED},
    {KEY_L, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_FILE, command(CMD_TURN_LEFT), ZOOMED},
    {KEY_H, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_FILE, command(CMD_MIRROR_ACROSS), ZOOMED},
    {KEY_V, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_FILE, command(CMD_MIRROR_DOWN), ZOOMED},
    // The key and mouse reference.
    {KEY_F1, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_HELP), 0},
    {BIND_QUESTION_MARK, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_HELP), 0},
    // The window: fullscreen in and out (a double-click on the picture too), and closing.
    {KEY_F11, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_FULLSCREEN), 0},
    {KEY_F, ACTION_PRESS, MODIFIER_NONE, MODIFIER_CTRL, NEED_NOTHING, command(CMD_FULLSCREEN), 0},
    {KEY_ESCAPE, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_ESCAPE), 0},
    {KEY_Q, ACTION_PRESS, MODIFIER_NONE, MODIFIER_NONE, NEED_NOTHING, command(CMD_CLOSE), 0},
    {KEY_W, ACTION_PRESS, MODIFIER_CTRL, MODIFIER_NONE, NEED_NOTHING, command(CMD_CLOSE), 0},
};
const s64 binding_count = ARRAY_COUNT(bindings);

void drag_pan_current(u8 phase, s64 x, s64 y) { drag_pan(shown_file.load(), phase, x, y); }

// A screen position in client coordinates.
static void to_client(s64 sx, s64 sy, s64* x, s64* y) {
    *x = sx - (current_window ? current_window->client_x : 0);
    *y = sy - (current_window ? current_window->client_y : 0);
}

// A client position on the picture itself: inside the content area and under no bar laid over
// it (fullscreen).
static bool on_picture(s64 x, s64 y) {
    return rect_contains(view_state.content, x, y) && !rect_contains(view_state.info_bar, x, y) &&
           !rect_contains(view_state.frame_bar, x, y);
}

static void on_button(const WindowEvent* event) {
    u16 code = event->button.code;
    u8 action = event->button.action;
    if (code != CODE_MOUSE_LEFT && code != CODE_MOUSE_MIDDLE) return;  // the right button does nothing
    if (action != ACTION_PRESS && action != ACTION_RELEASE) return;
    s64 x, y;
    to_client(event->button.x, event->button.y, &x, &y);
    bool double_click = code == CODE_MOUSE_LEFT && (event->button.button_flags & BUTTON_DOUBLE_CLICK);
    if (action == ACTION_PRESS && on_picture(x, y)) {
        if (double_click) {
            // The window is about to change under the pointer: a drag begun now would pan the
            // picture by the distance the window moves.
            drag_handler = nullptr;
            command_apply(command(CMD_FULLSCREEN));
            return;
        }
        // A press while a drag is active starts afresh; the old drag gets no end.
        drag_handler = drag_pan_current;
        drag_handler(DRAG_START, x, y);
    }
    if (action == ACTION_RELEASE && drag_handler) {
        drag_handler(DRAG_END, x, y);
        drag_handler = nullptr;
    }
    // The end of a scrub lets the frame bar of a fullscreen picture go.
    if (action == ACTION_RELEASE) view_bars_follow_pointer(shown_file.load());
    if (rect_contains(view_state.info_bar, x, y)) redraw_flags |= REDRAW_INFO_BAR;
    if (code == CODE_MOUSE_LEFT && rect_contains(view_state.frame_bar, x, y)) redraw_flags |= REDRAW_FRAME_BAR;
}

void show_switch(SwitchOutcome outcome) {
    if (outcome == SWITCH_NOTHING) return;
    FileEntry* file = shown_file.load();
    if (outcome == SWITCH_PENDING) {
        // The picture on show stays until the new one arrives.
        if (file) {
            redraw_flags |= REDRAW_INFO_BAR;
        } else {
            view_layout_for(nullptr);
            redraw_flags |= REDRAW_ALL;
        }
        return;
    }
    // The layout comes before the fit: an animation's frame bar makes the content area smaller,
    // and the fit must be made for the area the file is shown in. Every file shown starts fitted.
    view_layout_for(file);
    zoom_to_fit(file);
    animation_start_file(file);
    redraw_flags |= REDRAW_ALL;
}

// Closing by a key: the state is saved as a move saves it (a fullscreen window leaves its
// windowed place in the file), then the window goes and the main loop ends.
static void close_viewer() {
    if (!portable_mode) save_window_state(current_window);
    if (current_window) close_main_window(current_window);
    running = false;
}

static bool fullscreen() { return current_window && (current_window->flags & WIN_FULLSCREEN); }

// The windowed place is noted as the window leaves it: the moves and sizes that follow are the
// fullscreen window's and leave the state alone, and a window never moved since it opened has
// no other record of where it was.
static void set_fullscreen(bool on) {
    if (!current_window) return;
    if (on && !fullscreen()) window_state_note(current_window, &saved_window_rect);
    set_window_fullscreen(current_window, on);
}

void command_apply(const ViewCommand& command) {
    if (view_command_apply(command, shown_file.load())) return;
    switch (command.kind) {
    case CMD_FILE_PREVIOUS: show_switch(switch_to_file(current_index.load() - 1)); break;
    case CMD_FILE_NEXT: show_switch(switch_to_file(current_index.load() + 1)); break;
    // From either end the files ahead are those further in.
    case CMD_FILE_FIRST: show_switch(switch_to_file(0, +1)); break;
    case CMD_FILE_LAST: show_switch(switch_to_file(-1, -1)); break;  // below 0 is the last
    case CMD_SHOW_IN_FOLDER: {
        const FileEntry* named = current_file.load();
        if (named) show_in_explorer(named->folder, named->name);
        break;
    }
    case CMD_TRASH: trash_current_file(total_us); break;
    case CMD_UNDO_TRASH: undo_trash(total_us); break;
    case CMD_COPY_PICTURE: copy_current_picture(total_us); break;
    case CMD_COPY_PATH: copy_current_path(total_us); break;
    case CMD_FULLSCREEN: set_fullscreen(!fullscreen()); break;
    case CMD_ESCAPE:
        if (fullscreen()) set_fullscreen(false);
        else close_viewer();
        break;
    case CMD_CLOSE: close_viewer(); break;
    default: break;
    }
}

// Whether the pointer InputState last saw lies over the picture (the wheel acts there, not at
// its event's own position).
static bool pointer_over_content() {
    if (!input_state) return false;
    const KeyRecord& pointer = input_state->keys[CODE_POINTER];
    s64 x, y;
    to_client(pointer.value_x, pointer.value_y, &x, &y);
    return on_picture(x, y);
}

static bool needs_met(u8 needs) {
    const FileEntry* file = shown_file.load();
    if ((needs & NEED_FILE) && !file) return false;
    if ((needs & NEED_ANIMATION) && !view_state.animated) return false;
    if ((needs & NEED_CONTENT) && !pointer_over_content()) return false;
    return true;
}

// When the last command of a binding that repeats was given, in counter ticks.
static u64 last_repeating_ticks = 0;

// Whether an auto-repeat may give the command again: REPEAT_INTERVAL_MS since the last one.
static bool repeat_due(u64 now) {
    return counter_elapsed_us((s64)last_repeating_ticks, (s64)now, counter_frequency) >= REPEAT_INTERVAL_MS * 1000ull;
}

// The first binding for code and action whose modifiers match: its command when its needs are
// met, with its redraw bits; nothing otherwise. An auto-repeat counts as a press of a binding
// that repeats, when it is due.
static void apply_binding(u16 code, u8 action) {
    Modifiers held = input_modifiers();
    bool repeat = action == ACTION_REPEAT;
    if (repeat) action = ACTION_PRESS;
    for (const Binding& b : bindings) {
        if (b.code != code || b.action != action) continue;
        if ((b.held & ~held) || (b.up & held)) continue;
        if (!needs_met(b.needs)) return;
        u64 now = os_counter();
        if (repeat && !(b.repeats && repeat_due(now))) return;
        if (b.repeats) last_repeating_ticks = now;
        command_apply(b.command);
        redraw_flags |= b.redraw;
        return;
    }
}

void open_dropped_file(const char* paths) {
    Str first = drop_list_entry(paths);
    Str folder, name;
    path_split_at_last_slash(first, &folder, &name);
    show_switch(open_file(folder, name));
}

// The frame bar reacts to the pointer (hovered buttons and timeline segments, the scrub): a
// move is drawn there when the pointer is or was over it, or while the timeline is dragged.
static void pointer_moved(const WindowEvent* event) {
    s64 x, y;
    to_client(event->pointer.x, event->pointer.y, &x, &y);
    if (drag_handler) drag_handler(DRAG_MOVE, x, y);
    // Fullscreen, only a move across the edge of a bar's zone lays anything out, and a hidden
    // info bar has no readout to follow the pointer.
    view_bars_follow_pointer(shown_file.load());
    if (view_state.info_bar.h > 0) redraw_flags |= REDRAW_INFO_BAR;
    const KeyRecord& pointer = input_state->keys[CODE_POINTER];
    s64 bx, by;
    to_client(pointer.before_x, pointer.before_y, &bx, &by);
    const Rect& bar = view_state.frame_bar;
    if (view_state.scrubbing || rect_contains(bar, x, y) || rect_contains(bar, bx, by)) redraw_flags |= REDRAW_FRAME_BAR;
}

// Rows of the key reference one notch of the wheel scrolls.
constexpr s64 HELP_WHEEL_ROWS = 3;

// The character typed by the key press that hid the reference is not to act, nor its release
// (Enter acts on its release).
static bool drop_next_text = false;
static u16 drop_release_of = 0;

// True when the event only hides the key reference, or scrolls it (the wheel, while the
// reference does not fit the window).
static bool hides_help(const WindowEvent* event) {
    if (!view_help_shown) return false;
    if (event->kind == EV_WHEEL && view_help_scroll(event->wheel.direction > 0 ? -HELP_WHEEL_ROWS : HELP_WHEEL_ROWS))
        return true;
    bool hide = false;
    if (event->kind == EV_KEY && event->key.action == ACTION_PRESS) {
        u16 code = event->key.code;
        hide = key_modifier(code) == MODIFIER_NONE;
        drop_next_text = hide;
        if (hide) drop_release_of = code;
    } else if (event->kind == EV_BUTTON && event->button.action == ACTION_PRESS) {
        hide = true;
    } else if (event->kind == EV_WHEEL) {
        hide = true;
    }
    if (hide) view_help_set(false);
    return hide;
}

void on_window_event(const WindowEvent* event) {
    input_record_event(event);
    view_input_sync();
    // The loader may move the catalogue and re-point the files at any time outside this lock:
    // a binding must change the file that is current, not a copy the listing has just retired.
    MutexScope lock(&catalogue_lock);
    if (hides_help(event)) return;
    if (event->kind == EV_KEY && event->key.action == ACTION_PRESS) drop_next_text = false;
    if (event->kind == EV_KEY && event->key.action == ACTION_RELEASE && event->key.code == drop_release_of) {
        drop_release_of = 0;
        return;
    }
    switch (event->kind) {
    case EV_POINTER:
        if (input_state) pointer_moved(event);
        break;
    case EV_BUTTON:
        on_button(event);
        break;
    case EV_WHEEL:
        apply_binding(event->wheel.direction > 0 ? BIND_WHEEL_AWAY : BIND_WHEEL_TOWARD, ACTION_PRESS);
        break;
    case EV_KEY:
        apply_binding(event->key.code, event->key.action);
        break;
    case EV_TEXT:
        if (drop_next_text) drop_next_text = false;
        else if (event->text.character == '?') apply_binding(BIND_QUESTION_MARK, ACTION_PRESS);
        break;
    case EV_MOVED:
        if (!portable_mode) save_window_state(current_window);
        break;
    case EV_RESIZED:
        // The system's own loop runs during a resize drag and the main loop stands still, so
        // the new size is drawn and shown from here.
        if (current_window) present_backbuffer(current_window);
        view_input_sync();
        view_layout_for(shown_file.load());
        redraw_flags |= REDRAW_ALL;
        main_loop_draw();
        if (!portable_mode) save_window_state(current_window);
        break;
    case EV_DROP:
        open_dropped_file(event->drop.paths);
        break;
    case EV_NOT_SHOWN:
        report_not_shown(Str{event->not_shown.name_len, event->not_shown.name}, total_us);
        break;
    case EV_DPI:
        // The bars are laid out for a DPI; drawn at the new one inside the old rectangles they
        // would overlap the picture or be cut off.
        view_input_sync();
        view_layout_for(shown_file.load());
        break;
    case EV_CLOSED:
        if (!portable_mode) save_window_state(current_window);
        running = false;
        break;
    default:
        break;
    }
}
