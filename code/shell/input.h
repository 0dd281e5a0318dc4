// Platform-neutral input: the WindowEvent every back end produces, and InputState, the per-code
// table of keys, buttons and pointer axes that the event handler fills and the view reads.
// Main thread only, no lock; no system headers. Turning system messages into events is the
// back ends' work, applying bindings the event handler's.
#pragma once
#include "foundation/array.h"
#include "shell/keys.h"
#include "shell/window.h"

// WindowEvent.kind (8 and 12 are never produced)
enum : u8 {
    EV_NONE = 0,
    EV_POINTER = 1,
    EV_BUTTON = 2,
    EV_WHEEL = 3,
    EV_KEY = 4,
    EV_TEXT = 5,
    EV_MOVED = 6,
    EV_RESIZED = 7,
    EV_FOCUS = 9,
    EV_DROP = 10,
    EV_CLOSED = 11,
    EV_DPI = 13,
    EV_NOT_SHOWN = 14,
};

// action of EV_BUTTON and EV_KEY
enum : u8 { ACTION_RELEASE = 1, ACTION_PRESS = 2, ACTION_REPEAT = 3 };
// EV_POINTER crossing bits
enum : u8 { CROSSING_ENTERED = 1, CROSSING_LEFT = 2 };
// EV_BUTTON button_flags
enum : u8 { BUTTON_DOUBLE_CLICK = 1 };

// Input codes: below KEY_COUNT the keys, by Key (keys.h); then the mouse buttons and the axes.
enum : u16 {
    CODE_MOUSE_LEFT = 260,
    CODE_MOUSE_MIDDLE = 261,
    CODE_MOUSE_RIGHT = 262,
    CODE_WHEEL = 263,    // axis: 0 and the last direction
    CODE_POINTER = 264,  // axis: the pointer's screen position
    INPUT_CODE_COUNT = 500,
};
static_assert((u16)KEY_COUNT <= (u16)CODE_MOUSE_LEFT, "keys and buttons have codes of their own");

// Built zeroed on the stack for each system message; valid only during the handler's call.
// Positions are screen coordinates except the drop point (client coordinates).
struct WindowEvent {
    u8 kind;
    AppWindow* window;
    union {
        struct { s64 x, y; u8 crossing; } pointer;                       // EV_POINTER
        struct { u8 action; u16 code; s64 x, y; u8 button_flags; } button;  // EV_BUTTON
        struct { s64 x, y; s32 direction; } wheel;                       // EV_WHEEL, +1 or -1
        struct { u8 action; u16 code; } key;                             // EV_KEY, code a Key
        struct { u32 character; } text;                                  // EV_TEXT, UTF-16 unit
        // EV_DROP: paths one after another, each NUL-terminated, one more NUL after the last;
        // '/' separators. The back end frees the block when the handler returns.
        struct { s64 x, y; char* paths; u32 count; } drop;
        struct { u32 old_percent, new_percent; s64 suggested_x, suggested_y, suggested_w, suggested_h; } dpi;
        // EV_NOT_SHOWN: show_in_explorer found nothing that could show the file of this name
        // (UTF-8, name_len bytes). The back end frees the text when the handler returns.
        struct { char* name; s64 name_len; } not_shown;
    };
};
// Code that looks only at action and code treats buttons and keys alike.
static_assert(offsetof(WindowEvent, button.action) == offsetof(WindowEvent, key.action) &&
                  offsetof(WindowEvent, button.code) == offsetof(WindowEvent, key.code),
              "button and key share action and code");

// KeyRecord.key_flags. PRESSED, REPEATED and RELEASED describe the current frame only; DOWN
// persists until a release arrives; CHANGED is set on every axis update and never cleared.
enum : u8 {
    KEY_PRESSED = 1u << 0,   // a press arrived this frame while the input was up
    KEY_REPEATED = 1u << 1,  // a press arrived this frame while it was already down
    KEY_RELEASED = 1u << 2,
    KEY_DOWN = 1u << 3,
    KEY_CHANGED = 1u << 4,
};

struct KeyRecord {
    u8 key_flags;
    s64 value_x, value_y;    // buttons: position at the last press; keys 0; axes: current value
    s64 before_x, before_y;  // axes: value before the last change
};

struct InputState {
    KeyRecord keys[INPUT_CODE_COUNT];
};

// Created once by input_state_create and kept for the process. The edge lists hold u16 codes:
// the key and button records, and the axis records, updated since the frame started (a code
// once per update).
extern InputState* input_state;
extern Array key_edge_list;
extern Array axis_edge_list;

// Allocates the zeroed records and both lists from the calling thread's Allocator; false when
// the memory cannot be had (input then stays unrecorded). Does nothing when already created.
bool input_state_create();
// The bookkeeping for one event; creates InputState on first use.
void input_record_event(const WindowEvent* event);
// A press or release of a key (x, y = 0) or button (screen position; a press keeps it). Codes
// outside the table are ignored.
void input_key_down(u16 code, s64 x, s64 y);
void input_key_up(u16 code, s64 x, s64 y);
// The modifiers whose keys InputState holds down; MODIFIER_NONE before any input.
Modifiers input_modifiers();
// Start of a frame: forgets the previous frame's marks on the records the edge lists name (axes
// first take their current value as the frame-start value), then empties the lists.
void input_clear_edges();
