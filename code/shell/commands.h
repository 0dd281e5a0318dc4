// The viewer's commands: on_window_event, installed as the event handler, records every event
// in InputState and then applies the bindings (one table of keys and wheel turns, each giving a
// command), the pan drag, the window-state saves, the dropped file and the close; command_apply
// carries out a command, whether a binding or a bar button gave it. Main thread only, from
// inside message dispatch or after a pass; nothing here waits for a decode.
#pragma once
#include "catalogue/navigation.h"
#include "shell/input.h"
#include "viewer/view_command.h"

// The active drag operation or null, called with a phase (DRAG_END, DRAG_START, DRAG_MOVE) and
// the pointer in client coordinates. Only the pan drag of the file on show is ever installed.
extern void (*drag_handler)(u8 phase, s64 x, s64 y);
// drag_pan on the file on show when it is called.
void drag_pan_current(u8 phase, s64 x, s64 y);

// The wheel in the binding table: turned away from the user, and toward; and the question mark
// typed, whichever keys type it on the keyboard's layout.
enum : u16 { BIND_WHEEL_AWAY = 0x1000, BIND_WHEEL_TOWARD = 0x1001, BIND_QUESTION_MARK = 0x1002 };

// One binding: an input with its action and the modifiers that must be held and that must be
// up (the others may be either), the command it gives when its condition holds, and the redraw
// bits it sets then. The first row that matches decides.
enum : u8 {
    NEED_NOTHING = 0,
    NEED_FILE = 1,        // a picture (or a failure) is on show
    NEED_ANIMATION = 2,   // the file on show has several frames
    NEED_CONTENT = 4,     // the pointer is over the picture's area
};
// Binding.repeats: a held key's auto-repeat gives the command again, at most once in this long.
constexpr u32 REPEAT_INTERVAL_MS = 110;
struct Binding {
    u16 code;  // an input code (a Key of keys.h, a mouse button's CODE_MOUSE_) or a BIND_ code
    u8 action;  // ACTION_PRESS (first presses, and auto-repeat where repeats) or ACTION_RELEASE
    Modifiers held;
    Modifiers up;
    u8 needs;
    ViewCommand command;
    u8 redraw;
    bool repeats = false;
};
extern const Binding bindings[];
extern const s64 binding_count;

// Carries out a command: the view's own through view_command_apply on the file on show, a step
// to the previous or next file (shown with show_switch), showing the file asked for in the file
// manager, the file commands of file_commands.h, and the window's: fullscreen in and out, and
// closing (the window state saved first, as a move saves it) here.
void command_apply(const ViewCommand& command);
// Shows what a switch, an open or an arrival did: for a file shown, the view laid out for it
// and fitted, its animation from the start, everything drawn again; for a file whose picture is
// still to come, its name in the info bar (and, with nothing on show, the empty content area).
void show_switch(SwitchOutcome outcome);

// While the key reference shows, the first key press (other than Shift, Ctrl and Alt alone),
// click or wheel turn hides it and does nothing else; the character that key types is dropped
// too, so that ? hides the reference without showing it again. A press of the left button that
// completes a double-click on the picture turns fullscreen on or off and starts no pan drag.
// Closing the window, by a key or by the system, saves the window state.
void on_window_event(const WindowEvent* event);

// Opens the first path of a drop path list (event_rules.h), split at its last '/', and shows
// it; the other paths are ignored. An empty first path opens an empty folder and name.
void open_dropped_file(const char* paths);
