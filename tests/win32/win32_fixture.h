// What the Win32 back end's tests share: the events the back end emitted (drop lists copied
// out, since the back end frees them after the handler), the log lines, and a fixture that
// opens the viewer's window through create_main_window for each test and closes it after.
// The tests run under Wine on the private display scripts/wine-run gives them.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/win32/win32_state.h"

struct Recorded {
    WindowEvent event;
    std::vector<std::string> paths;  // EV_DROP: the entries of the list, in order
    u32 window_flags;                // the window's flags when the event was emitted
};
extern std::vector<Recorded> recorded;
extern std::string log_text;

// The recorded events of one kind.
std::vector<Recorded> events_of(u8 kind);
// Dispatches every queued message of this thread.
void pump();

// Records events and the log from a clean start; a fresh monitor list is enumerated on first
// need. open_window() creates the window from saved_window_rect; TearDown closes what is open.
struct Win32WindowTest : testing::Test {
    void SetUp() override;
    void TearDown() override;
    // create_main_window with this saved client rectangle; records from a clean start after.
    AppWindow* open_window(SavedWindowRect saved);
    AppWindow* app = nullptr;
    HWND hwnd = nullptr;
};
