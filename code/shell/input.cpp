// InputState bookkeeping: recording events into the per-code records and forgetting the
// per-frame marks at the start of each frame. Main thread only; touches only the records named
// by an event or by the edge lists, never all of them.
#include "shell/input.h"
#include "foundation/arena.h"
#include "foundation/os.h"

// Turns window events into flags and values in a table indexed by input code, creating the table
// on first use. Each update also appends its code to an edge list, so clearing can visit just
// those records. The main loop clears before it pumps messages; the other order would wipe new
// marks before the view reads them.
InputState* input_state = nullptr;
Array key_edge_list = {};
Array axis_edge_list = {};

static void push_code(Array* list, u16 code) { array_push(list, sizeof(u16), &code); }

bool input_state_create() {
    if (input_state) return true;
    Allocator* a = thread_allocator();
    InputState* state = (InputState*)a->alloc_zeroed(a->user, sizeof(InputState));
    if (!state) return false;
    Array keys = array_create(sizeof(u16), 32);
    Array axes = array_create(sizeof(u16), 64);
    if (!keys.data || !axes.data) {
        if (keys.data) a->free(a->user, keys.data);
        if (axes.data) a->free(a->user, axes.data);
        a->free(a->user, state);
        return false;
    }
    // The globals are set only after all three allocations succeed, so a failed attempt leaves
    // input_state null and the next call tries again.
    key_edge_list = keys;
    axis_edge_list = axes;
    input_state = state;
    return true;
}

void input_key_down(u16 code, s64 x, s64 y) {
    if (code >= INPUT_CODE_COUNT || !input_state_create()) return;
    KeyRecord* r = &input_state->keys[code];
    // Tests KEY_DOWN before the next line sets it: from 0, a first press gives 9 (PRESSED and
    // DOWN), a second in the same frame 11.
    r->key_flags |= (r->key_flags & KEY_DOWN) ? KEY_REPEATED : KEY_PRESSED;
    r->key_flags |= KEY_DOWN;
    r->value_x = x;
    r->value_y = y;
    push_code(&key_edge_list, code);
}

void input_key_up(u16 code, s64 x, s64 y) {
    if (code >= INPUT_CODE_COUNT || !input_state_create()) return;
    KeyRecord* r = &input_state->keys[code];
    // KEY_PRESSED stays, so a tap within one frame still shows both edges: 9 becomes 5.
    r->key_flags = (u8)((r->key_flags & ~KEY_DOWN) | KEY_RELEASED);
    push_code(&key_edge_list, code);
}

static void axis_update(u16 code, s64 x, s64 y) {
    KeyRecord* r = &input_state->keys[code];
    r->key_flags |= KEY_CHANGED;
    // Holds the previous update, not the frame's start: moving 10, 20, 30 leaves before 20, value
    // 30.
    r->before_x = r->value_x;
    r->before_y = r->value_y;
    r->value_x = x;
    r->value_y = y;
    push_code(&axis_edge_list, code);
}

void input_record_event(const WindowEvent* event) {
    if (!input_state_create()) return;
    switch (event->kind) {
    case EV_POINTER:
        axis_update(CODE_POINTER, event->pointer.x, event->pointer.y);
        break;
    case EV_WHEEL:
        axis_update(CODE_WHEEL, 0, event->wheel.direction);
        break;
    case EV_BUTTON:
        if (event->button.action == ACTION_RELEASE)
            input_key_up(event->button.code, event->button.x, event->button.y);
        else if (event->button.action == ACTION_PRESS)
            input_key_down(event->button.code, event->button.x, event->button.y);
        break;
    case EV_KEY:
        if (event->key.action == ACTION_RELEASE)
            input_key_up(event->key.code, 0, 0);
        else if (event->key.action == ACTION_PRESS || event->key.action == ACTION_REPEAT)
            input_key_down(event->key.code, 0, 0);
        break;
    default:
        break;
    }
}

Modifiers input_modifiers() {
    if (!input_state) return MODIFIER_NONE;
    static const u16 modifier_keys[] = {KEY_CTRL, KEY_SHIFT, KEY_ALT};
    Modifiers held = MODIFIER_NONE;
    for (u16 key : modifier_keys)
        if (input_state->keys[key].key_flags & KEY_DOWN) held |= key_modifier(key);
    return held;
}

void input_clear_edges() {
    if (!input_state_create()) return;
    constexpr u8 frame_marks = KEY_PRESSED | KEY_REPEATED | KEY_RELEASED;
    // A code listed twice is harmless, since clearing its bits again changes nothing.
    for (s64 i = 0; i < key_edge_list.len; ++i)
        input_state->keys[*array_at<u16>(key_edge_list, i)].key_flags &= (u8)~frame_marks;
    for (s64 i = 0; i < axis_edge_list.len; ++i)
        input_state->keys[*array_at<u16>(axis_edge_list, i)].key_flags &= (u8)~frame_marks;
    key_edge_list.len = 0;
    axis_edge_list.len = 0;
}
