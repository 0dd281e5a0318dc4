// The display driver: a private Xvfb (and a window manager on it when asked), the viewer
// started from a fresh copy of its dist/ folder (natively or through a launcher such as Wine),
// its window found by title, its pixels read, input sent with XTest, files dropped as an XDND
// source, its standard output read. For the programs that drive the viewer from outside: the
// end-to-end tests and the whole-process benchmark. Knows nothing of the viewer's code; no test
// framework here.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long XWindow;

// ---------------------------------------------------------------- the X server

struct XServer {
    pid_t pid = 0;
    int display_number = -1;
    std::string display_name;  // ":N"
    Display* display = nullptr;  // the driver's own connection
    XWindow root = 0;
    int screen_w = 0, screen_h = 0;
    XWindow xdnd_source = 0;  // created on first drop
    std::string xdnd_data;    // the text/uri-list offered by the drop in progress
    int xdnd_requests = 0;    // selection requests answered with it
};

// Starts Xvfb on a display number it picks itself (-displayfd), without TCP and without resets,
// with one screen of the given size ("WxHxD") and the further options, and waits up to 15 s
// until it accepts connections. The server dies with this process. False with a reason (and
// nothing left running) when it does not come up.
bool xvfb_start(const char* screen, const std::vector<std::string>& options, pid_t* pid, int* display_number,
                std::string* error);
// Ends a server of xvfb_start (SIGTERM, SIGKILL after 3 s) and sets *pid to 0; nothing when 0.
void xvfb_stop(pid_t* pid);

// xvfb_start with one 1600x1200x24 screen, then connects to it.
bool xserver_start(XServer* server, std::string* error);
void xserver_stop(XServer* server);
// Replaces the resource database the clients read at connection time (RESOURCE_MANAGER on
// the root window, as xrdb does); an empty text removes it.
void xserver_set_resources(XServer* server, const std::string& text);
// The resource text a client connecting now receives (empty when there is none).
bool xserver_resources_of_new_client(XServer* server, std::string* text);

// ---------------------------------------------------------------- launching the viewer

// How to start the viewer: the dist/ folder to copy, the executable's name in it, an optional
// launcher put before the executable (for example scripts/wine-run BUILD), and the prefix that
// turns an absolute POSIX path into one the viewer understands ("Z:" under Wine).
struct Launch {
    std::string dist_dir;
    std::string exe_name;
    std::vector<std::string> launcher;
    std::string path_prefix;
    bool windows = false;  // the viewer is the Windows build
};
// From BRISALUX_E2E_DIST, BRISALUX_E2E_EXE, BRISALUX_E2E_LAUNCHER (split at spaces) and
// BRISALUX_E2E_PATH_PREFIX; BRISALUX_E2E_WINDOWS=1 marks the Windows build.
Launch launch_from_environment();

struct Viewer {
    std::string dir;       // fresh folder: the executable, config/ (font only), plugins/
    std::string exe_path;  // dir + "/" + exe name
    std::string log_path;  // the viewer's standard output and standard error
    pid_t pid = 0;         // leader of the viewer's own process group
    int exit_status = -1;  // once reaped
    XWindow window = 0;
};

// Makes the folder: a copy of the executable under exe_name (empty: the launch's name), the
// font of config/ and every file of plugins/. Nothing else of dist/ comes along.
bool viewer_prepare(const Launch& launch, Viewer* viewer, const std::string& exe_name, std::string* error);
// Starts the prepared executable with the given arguments on the server's display. env holds
// extra NAME=VALUE entries (PATH=... replaces the inherited one).
bool viewer_start(XServer* server, const Launch& launch, Viewer* viewer, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, std::string* error);
// Polls for a mapped top-level window with this title, then gives it the input focus.
bool viewer_wait_window(XServer* server, Viewer* viewer, const std::string& title, int timeout_ms);
// The same for the viewer's own window: find_viewer_windows of the viewer's process group.
bool viewer_wait_window(XServer* server, Viewer* viewer, int timeout_ms);
// Asks the window to close (WM_DELETE_WINDOW) and waits for the process to end.
bool viewer_close(XServer* server, Viewer* viewer, int timeout_ms);
// Ends the whole process group (TERM, then KILL) and reaps it. Safe to call twice.
void viewer_kill(Viewer* viewer);
bool viewer_running(Viewer* viewer);
void viewer_remove_dir(Viewer* viewer);
std::string viewer_log(const Viewer& viewer);
bool viewer_wait_log(const Viewer& viewer, const std::string& text, int timeout_ms);
// An absolute POSIX path in the form the launched viewer takes on its command line.
std::string viewer_path(const Launch& launch, const std::string& path);
// Runs another program through the launch's launcher (for example Wine's own "reg" under
// wine-run) on the server's display and waits for it: its exit status, or -1 when it could not
// start or did not end within timeout_ms (it is then killed).
int launcher_run(XServer* server, const Launch& launch, const std::vector<std::string>& args, int timeout_ms);

// ---------------------------------------------------------------- windows and pixels

// The viewer's title without a file, and the end of its title with one ("name - Brisalux").
extern const char* const VIEWER_TITLE;
extern const char* const VIEWER_TITLE_SUFFIX;

// Every top-level window on the server (depth 2 below the root) with this exact title.
std::vector<XWindow> find_windows_by_title(XServer* server, const std::string& title);
// Whether a title is one the viewer gives its window: VIEWER_TITLE, or a name and the suffix.
bool is_viewer_title(const std::string& title);
// The top-level windows with a viewer's title whose _NET_WM_PID (where set) names a process of
// this process group (a Viewer's pid; 0 takes every viewer's window).
std::vector<XWindow> find_viewer_windows(XServer* server, pid_t group);
std::string window_title(XServer* server, XWindow window);

struct WindowBox {
    int x = 0, y = 0, w = 0, h = 0;  // the window's inside, root coordinates
    bool viewable = false;
};
bool window_box(XServer* server, XWindow window, WindowBox* box);

// Pixels as 0xFFRRGGBB words, top row first. The screen is what a person sees: reading the
// window's box from the root window includes everything drawn into it.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
bool capture_screen(XServer* server, int x, int y, int w, int h, Shot* shot);
bool capture_window(XServer* server, XWindow window, Shot* shot);
// Captures until the predicate holds or the time is up; the last capture stays in *shot.
bool wait_for_pixels(XServer* server, XWindow window, const std::function<bool(const Shot&)>& ok,
                     int timeout_ms, Shot* shot);
// Captures until two captures a little apart are equal (nothing is being drawn any more).
bool wait_for_stable(XServer* server, XWindow window, int timeout_ms, Shot* shot);
bool save_png(const std::string& path, const Shot& shot);

// ---------------------------------------------------------------- a window manager

// Starts openbox on the server's display (its default configuration, no session manager) and
// waits up to 10 s until it manages the screen. The window manager dies with this process.
// False with a reason (and nothing left running) when it does not come up.
bool window_manager_start(XServer* server, pid_t* pid, std::string* error);
// Ends a window manager of window_manager_start (SIGTERM, SIGKILL after 3 s) and sets *pid to 0;
// nothing when 0. The windows it managed go back to the root window.
void window_manager_stop(pid_t* pid);
// Asks the window manager to maximise (or to restore) a top-level window, as a pager or a
// title-bar button does: a _NET_WM_STATE request to the root window.
void window_request_maximized(XServer* server, XWindow window, bool maximized);
// Whether the window's _NET_WM_STATE holds both maximised directions.
bool window_is_maximized(XServer* server, XWindow window);
// The client box a window maximised by the window manager has: the work area (_NET_WORKAREA
// of the first desktop, else the screen) less the frame the window has now (_NET_FRAME_EXTENTS).
WindowBox maximized_box(XServer* server, XWindow window);

// ---------------------------------------------------------------- input

void pointer_move(XServer* server, int root_x, int root_y);
// Pointer moves inside a window, in its client coordinates.
void pointer_move_client(XServer* server, XWindow window, int x, int y);
void button_send(XServer* server, unsigned button, bool press);  // 1 left, 2 middle, 3 right
void button_click(XServer* server, unsigned button);
void wheel_send(XServer* server, int direction);  // +1 away from the user (button 4), -1 toward (5)
// key_sym is an X KeySym (XK_Next, XK_KP_Add, ...).
void key_send(XServer* server, unsigned long key_sym, bool press);
void key_tap(XServer* server, unsigned long key_sym);
// Auto-repeat of held keys: first repeat after delay_ms, then one every interval_ms.
void keyboard_set_repeat(XServer* server, int delay_ms, int interval_ms);
// Releases every key and button this driver left pressed (after a failed scenario).
void input_release_all(XServer* server);
void window_focus(XServer* server, XWindow window);
void window_move(XServer* server, XWindow window, int x, int y);
void window_resize(XServer* server, XWindow window, int w, int h);
// Lets time pass while serving selection requests of an XDND drop in progress.
void pump_events(XServer* server, int ms);

// ---------------------------------------------------------------- XDND source

struct DropResult {
    int version = 0;           // from the target's XdndAware, 0 when it has none
    bool status = false;       // an XdndStatus came back
    bool accepted = false;     // ... accepting the drop
    bool data_sent = false;    // the target asked for text/uri-list and got it
    bool finished = false;     // XdndFinished came back
    bool finished_ok = false;  // ... reporting success (version 5)
};
// Drags the URI list (each entry a URI, joined with CR LF) over the window's client point
// and drops it there, acting as the XDND (up to version 5) source.
DropResult xdnd_drop(XServer* server, XWindow target, const std::vector<std::string>& uris, int x, int y,
                     int timeout_ms);
// file:// URI of an absolute path, bytes outside the unreserved set percent-encoded.
std::string file_uri(const std::string& path);

// ---------------------------------------------------------------- small helpers

int64_t now_ms();
void sleep_ms(int ms);
bool read_file(const std::string& path, std::string* bytes);
bool write_file(const std::string& path, const void* data, size_t size);
std::string make_temp_dir(const char* stem);
