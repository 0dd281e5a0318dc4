// Storage of the one window record and of the event handler slot (window.h, window_backend.h).
// No code lives here: the back ends create the window and emit its events.
#include "shell/window.h"
#include "shell/window_backend.h"

AppWindow* current_window = nullptr;
void (*event_handler)(const WindowEvent* event) = nullptr;
