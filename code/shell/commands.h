// The viewer's commands: on_window_event, installed as the event handler, records every event
// in InputState and then applies the key, wheel and button bindings, the pan drag, the
// window-state saves, the dropped file and the close. Main thread only, from inside message
// dispatch; decodes may run here (switching or opening a file), nothing else blocks.
#pragma once
#include "shell/input.h"

// The active drag operation or null, called with a phase (DRAG_END, DRAG_START, DRAG_MOVE) and
// the pointer in client coordinates. Only the pan drag of the current file is ever installed.
inline void (*drag_handler)(u8 phase, s64 x, s64 y) = nullptr;
// drag_pan on the file shown when it is called.
void drag_pan_current(u8 phase, s64 x, s64 y);

// Virtual-key codes of the bindings.
enum : u16 {
    VK_ENTER = 13,
    VK_CTRL = 17,
    VK_SPACE = 32,
    VK_PAGE_UP = 33,
    VK_PAGE_DOWN = 34,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_PAD_PLUS = 107,
    VK_PAD_MINUS = 109,
    VK_PLUS = 187,
    VK_MINUS = 189,
};

void on_window_event(const WindowEvent* event);

// Opens the first path of a drop path list (event_rules.h), split at its last '/'; the other
// paths are ignored. An empty first path opens an empty folder and name.
void open_dropped_file(const char* paths);
