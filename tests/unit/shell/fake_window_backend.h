// A recording window back end for the shell's tests: the operations of window_backend.h on a
// window record in memory, with monitors the test chooses and a message pump that runs what
// the test asks. Never touches a display. Fullscreen changes the record and emits the move and
// the resize at once, through event_handler, as the Win32 back end's system calls do.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/window_backend.h"
#include "shell/window_layout.h"

struct FakeBackend {
    std::vector<Monitor> monitors;   // what enumerate_monitors reports, in order
    bool create_fails = false;
    SavedWindowRect rect_at_create = {};  // saved_window_rect when create_main_window ran
    AppWindow window = {};
    std::function<void()> on_pump;   // the "messages" of one pump
    int pumps = 0;
    int waits = 0;                   // calls of wait_for_window_messages
    std::vector<s32> wait_timeouts;
    int wakes = 0;
    int presents = 0;
    int enumerations = 0;
    std::vector<u32> cursors;
    std::vector<std::string> shown;  // folder/name handed to show_in_explorer
    bool clipboard_fails = false;
    std::string clipboard_png;       // the PNG offered last ("" after a text)
    std::vector<u32> clipboard_pixels;
    s64 clipboard_size[2] = {0, 0};
    std::string clipboard_text;      // the text offered last, or the picture's path
    std::vector<std::string> titles;  // the titles given, in order
    std::vector<bool> fullscreen_asked;  // every set_window_fullscreen, in order
    // The monitor a fullscreen window covers, and the client rectangle it goes back to.
    s64 monitor_rect[4] = {0, 0, 1920, 1080};
    s64 windowed_rect[4] = {0, 0, 0, 0};
};
extern FakeBackend fake_backend;

// Forgets everything recorded, drops the monitor list and current_window, and installs a window
// with a client area at (client_x, client_y) of w x h and a real backbuffer of that size.
void fake_backend_reset();
AppWindow* fake_window_open(s64 client_x, s64 client_y, s64 w, s64 h);
