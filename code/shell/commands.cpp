// The bindings of on_window_event. Main thread only. Key bindings act on the first press alone
// (auto-repeat triggers nothing); Enter acts on its release. Positions are taken in client
// coordinates of current_window.
#include "shell/commands.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/navigation.h"
#include "shell/command_line.h"
#include "shell/event_rules.h"
#include "shell/main_init.h"
#include "shell/window_backend.h"
#include "shell/window_state.h"
#include "viewer/animation.h"
#include "viewer/view_state.h"
#include "viewer/view_update.h"

void drag_pan_current(u8 phase, s64 x, s64 y) { drag_pan(current_file.load(), phase, x, y); }

// A screen position in client coordinates.
static void to_client(s64 sx, s64 sy, s64* x, s64* y) {
    *x = sx - (current_window ? current_window->client_x : 0);
    *y = sy - (current_window ? current_window->client_y : 0);
}

static bool ctrl_held() { return input_state && (input_state->keys[VK_CTRL].key_flags & KEY_DOWN); }

static void step_file(s64 delta) { switch_to_file(current_index.load() + delta); }

static void on_button(const WindowEvent* event) {
    u16 code = event->button.code;
    u8 action = event->button.action;
    if (code != CODE_MOUSE_LEFT && code != CODE_MOUSE_MIDDLE) return;  // the right button does nothing
    if (action != ACTION_PRESS && action != ACTION_RELEASE) return;
    s64 x, y;
    to_client(event->button.x, event->button.y, &x, &y);
    if (action == ACTION_PRESS && rect_contains(view_state.content, x, y)) {
        // A press while a drag is active starts afresh; the old drag gets no end.
        drag_handler = drag_pan_current;
        drag_handler(DRAG_START, x, y);
    }
    if (action == ACTION_RELEASE && drag_handler) {
        drag_handler(DRAG_END, x, y);
        drag_handler = nullptr;
    }
    if (rect_contains(view_state.info_bar, x, y)) redraw_flags |= REDRAW_INFO_BAR;
    if (code == CODE_MOUSE_LEFT && rect_contains(view_state.frame_bar, x, y)) redraw_flags |= REDRAW_FRAME_BAR;
}

static void on_wheel(const WindowEvent* event) {
    // The wheel acts where InputState last saw the pointer, not at the event's own position.
    if (!input_state) return;
    const KeyRecord& pointer = input_state->keys[CODE_POINTER];
    s64 x, y;
    to_client(pointer.value_x, pointer.value_y, &x, &y);
    if (!rect_contains(view_state.content, x, y)) return;
    bool away = event->wheel.direction > 0;
    if (ctrl_held()) {
        step_file(away ? -1 : +1);
        redraw_flags |= REDRAW_IMAGE | REDRAW_FRAME_BAR;
        return;
    }
    FileEntry* file = current_file.load();
    if (!file) return;
    if (away)
        zoom_in_step(file, true);
    else
        zoom_out_step(file, true);
    redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
}

static void on_key(const WindowEvent* event) {
    u16 code = event->key.code;
    FileEntry* file = current_file.load();
    if (event->key.action == ACTION_RELEASE) {
        if (code == VK_ENTER && file) show_in_explorer(file->name);
        return;
    }
    if (event->key.action != ACTION_PRESS) return;
    switch (code) {
    case VK_SPACE:
        animation_toggle_playing();
        redraw_flags |= REDRAW_IMAGE | REDRAW_FRAME_BAR;
        break;
    case VK_PAGE_UP:
    case VK_UP:
        step_file(-1);
        redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
        break;
    case VK_PAGE_DOWN:
    case VK_DOWN:
        step_file(+1);
        redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        s64 delta = code == VK_LEFT ? -1 : +1;
        if (ctrl_held()) {
            step_file(delta);
            redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
        } else if (view_state.animated) {
            select_frame(file, view_state.current_frame + delta, 0);
            redraw_flags |= REDRAW_IMAGE | REDRAW_FRAME_BAR;
        }
        break;
    }
    case VK_PAD_PLUS:
    case VK_PLUS:
        if (file) {
            zoom_in_step(file, false);
            redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
        }
        break;
    case VK_PAD_MINUS:
    case VK_MINUS:
        if (file) {
            zoom_out_step(file, false);
            redraw_flags |= REDRAW_INFO_BAR | REDRAW_IMAGE;
        }
        break;
    default:
        break;
    }
}

void open_dropped_file(const char* paths) {
    Str first = drop_list_entry(paths);
    Str folder, name;
    path_split_at_last_slash(first, &folder, &name);
    open_file(folder, name);
}

// The frame bar reacts to the pointer (hovered buttons and timeline segments, the scrub): a
// move is drawn there when the pointer is or was over it, or while the timeline is dragged.
static void pointer_moved(const WindowEvent* event) {
    s64 x, y;
    to_client(event->pointer.x, event->pointer.y, &x, &y);
    if (drag_handler) drag_handler(DRAG_MOVE, x, y);
    redraw_flags |= REDRAW_INFO_BAR;
    const KeyRecord& pointer = input_state->keys[CODE_POINTER];
    s64 bx, by;
    to_client(pointer.before_x, pointer.before_y, &bx, &by);
    const Rect& bar = view_state.frame_bar;
    if (view_state.scrubbing || rect_contains(bar, x, y) || rect_contains(bar, bx, by)) redraw_flags |= REDRAW_FRAME_BAR;
}

void on_window_event(const WindowEvent* event) {
    input_record_event(event);
    // The loader may move the catalogue and re-point current_file at any time outside this lock:
    // a binding must change the file that is current, not a copy the listing has just retired.
    MutexScope lock(&catalogue_lock);
    switch (event->kind) {
    case EV_POINTER:
        if (input_state) pointer_moved(event);
        break;
    case EV_BUTTON:
        on_button(event);
        break;
    case EV_WHEEL:
        on_wheel(event);
        break;
    case EV_KEY:
        on_key(event);
        break;
    case EV_MOVED:
        if (!portable_mode) save_window_state(current_window);
        break;
    case EV_RESIZED:
        // The system's own loop runs during a resize drag and the main loop stands still, so
        // the new size is drawn and shown from here.
        if (current_window) present_backbuffer(current_window);
        layout_view(current_file.load());
        redraw_flags |= REDRAW_ALL;
        view_update();
        if (!portable_mode) save_window_state(current_window);
        break;
    case EV_DROP:
        open_dropped_file(event->drop.paths);
        break;
    case EV_DPI:
        // The bars are laid out for a DPI; drawn at the new one inside the old rectangles they
        // would overlap the picture or be cut off.
        layout_view(current_file.load());
        break;
    case EV_CLOSED:
        running = false;
        break;
    default:
        break;
    }
}
