// The end-to-end driver's implementation on Xlib and XTest, with fork/exec for Xvfb, openbox
// and the viewer. Every loop that waits has a deadline; every child dies with this process
// (PR_SET_PDEATHSIG) and runs in its own process group so that it can be ended whole.
#include "driver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "image_writer.h"

// Drives the viewer from outside, as a user would: it starts an X server and, where wanted, a
// window manager, launches the viewer on that display, finds its window, sends input and file
// drops, and reads the screen back as pixels. The usual order is xserver_start, viewer_prepare,
// viewer_start and viewer_wait_window, then input and captures, then viewer_close or viewer_kill.
// The helpers share the connection in XServer, whose event queue is read in next_event alone.
// Waits poll against a deadline taken from now_ms. The held keys and buttons are static, one pair
// of sets for the whole process.
extern char** environ;

const char* const VIEWER_TITLE = "Brisalux";
const char* const VIEWER_TITLE_SUFFIX = " - Brisalux";

namespace fs = std::filesystem;

// ---------------------------------------------------------------- small helpers

int64_t now_ms() {
    // The monotonic clock does not jump when the system time is set, so a deadline of now_ms plus
    // a timeout keeps its length.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond field has to stay below one second.
    timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into t when a signal interrupts it, so the loop
    // sleeps the rest and not the whole span again.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool read_file(const std::string& path, std::string* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // Cleared after the open succeeded: a file that cannot be opened leaves the caller's bytes as
    // they were.
    bytes->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    fclose(f);
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // The close comes first in the test so that it runs even after a short write, and because
    // buffered data may fail to reach the disk only at this point.
    return fclose(f) == 0 && ok;
}

std::string make_temp_dir(const char* stem) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero. An empty result tells the caller that no folder was made.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return std::string();
    return std::string(buffer.data());
}

// A child that dies with the driver, in a process group of its own. Returns in the child only
// when exec is about to happen; the parent gets the pid.
static pid_t fork_child() {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child becomes the leader of a new group whose number equals its pid. That is why
    // kill(-pid, ...) elsewhere reaches its descendants too, and why find_viewer_windows can
    // compare a group with the viewer's pid.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the driver died before the line above
    return 0;
}

// Runs in the child just before exec. Output and errors go to path, or to /dev/null when path
// cannot be opened, and input reads as empty, so the child does not touch the driver's terminal.
static void redirect_output(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (fd < 0) fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(fd, 2);
    // A descriptor of 1 or 2 is itself one of the targets, and closing it would undo the
    // redirection.
    if (fd > 2) close(fd);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (in > 0) close(in);
}

// Xlib's default error handler ends the process; windows may vanish while they are looked at.
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

static Atom atom(XServer* server, const char* name) { return XInternAtom(server->display, name, False); }

// ---------------------------------------------------------------- the X server

bool xvfb_start(const char* screen, const std::vector<std::string>& options, pid_t* pid_out, int* display_number,
                std::string* error) {
    *pid_out = 0;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of other programs started from this process; the one
    // copy Xvfb needs is made with dup in the child.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    pid_t pid = fork_child();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        std::string fd_text = std::to_string(dup(fds[1]));  // dup drops close-on-exec
        // The pointers in args refer to fd_text and to the strings in options, which must stay
        // unchanged until exec.
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen,
                                         "-nolisten", "tcp", "-noreset"};
        for (const std::string& option : options) args.push_back(option.c_str());
        args.push_back(nullptr);
        redirect_output("/dev/null");
        execvp("Xvfb", (char* const*)args.data());
        _exit(127);
    }
    // The parent gives up its write end, as otherwise the read below could not see end of file
    // when the child goes away.
    close(fds[1]);
    *pid_out = pid;

    // Xvfb writes the display number once it accepts connections.
    std::string text;
    int64_t deadline = now_ms() + 15000;
    // The number counts as complete only with its newline, since a read may return part of it: "1"
    // could be the start of "12\n". The 100 ms poll lets the loop look at the child and the
    // deadline between reads.
    while (text.find('\n') == std::string::npos && now_ms() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r > 0) {
            char buffer[64];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, (size_t)n);
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            *pid_out = 0;
            break;
        }
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        *error = *pid_out ? "Xvfb did not report a display in time" : "Xvfb exited at start (is it installed?)";
        // Does nothing when the child was already reaped in the loop, because the pid is 0 by
        // then; otherwise it ends the server that missed the deadline.
        xvfb_stop(pid_out);
        return false;
    }
    *display_number = atoi(text.c_str());
    return true;
}

// SIGTERM, SIGKILL after 3 s, reaped; *pid becomes 0. Nothing when it is 0.
static void stop_child(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    int64_t deadline = now_ms() + 3000;
    // waitpid gives 0 while the child runs. Its pid, once reaped, or -1 on an error ends the loop,
    // so the wait after SIGKILL is needed only on the timeout path.
    while (waitpid(*pid, nullptr, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
            break;
        }
        sleep_ms(10);
    }
    *pid = 0;
}

void xvfb_stop(pid_t* pid) { stop_child(pid); }

bool xserver_start(XServer* server, std::string* error) {
    if (!xvfb_start("1600x1200x24", {}, &server->pid, &server->display_number, error)) return false;
    server->display_name = ":" + std::to_string(server->display_number);
    int64_t deadline = now_ms() + 15000;

    // The handler holds for the whole process, not for one connection. Helpers here rely on it: a
    // request on a window that has just vanished then returns a failure they can test instead of
    // ending the driver.
    XSetErrorHandler(ignore_x_error);
    // Connecting is retried every 20 ms until it works or the deadline passes. On this and the
    // later failure path xserver_stop undoes what was started, and it copes with a display that is
    // still null.
    while (!server->display && now_ms() < deadline) {
        server->display = XOpenDisplay(server->display_name.c_str());
        if (!server->display) sleep_ms(20);
    }
    if (!server->display) {
        *error = "cannot connect to " + server->display_name;
        xserver_stop(server);
        return false;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(server->display, &event_base, &error_base, &major, &minor)) {
        *error = "the X server has no XTEST extension";
        xserver_stop(server);
        return false;
    }
    server->root = DefaultRootWindow(server->display);
    server->screen_w = DisplayWidth(server->display, DefaultScreen(server->display));
    server->screen_h = DisplayHeight(server->display, DefaultScreen(server->display));
    return true;
}

// Held input is released while the connection is still open, then the connection closes, and the
// server goes last. Calling it on a server that is already stopped does nothing, since the display
// is null and the pid 0.
void xserver_stop(XServer* server) {
    if (server->display) {
        input_release_all(server);
        XCloseDisplay(server->display);
        server->display = nullptr;
    }
    xvfb_stop(&server->pid);
    // The window id belonged to the server that is gone. xdnd_drop makes a new source window only
    // when this is 0.
    server->xdnd_source = 0;
}

// Xlib reads this root property when a connection opens, so the text affects programs started
// afterwards and not XResourceManagerString on connections that are already open. Empty text
// removes the property altogether.
void xserver_set_resources(XServer* server, const std::string& text) {
    if (text.empty())
        XDeleteProperty(server->display, server->root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(server->display, server->root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        (const unsigned char*)text.data(), (int)text.size());
    XSync(server->display, False);
}

// Opens a fresh connection because server->display keeps the resource string it read when it was
// opened. The text is copied before the close, as Xlib owns the string and frees it with the
// connection.
bool xserver_resources_of_new_client(XServer* server, std::string* text) {
    Display* d = XOpenDisplay(server->display_name.c_str());
    if (!d) return false;
    const char* resources = XResourceManagerString(d);
    *text = resources ? resources : "";
    XCloseDisplay(d);
    return true;
}

// ---------------------------------------------------------------- a window manager

// One window of a window's WINDOW property; 0 when there is none.
static XWindow window_property(XServer* server, XWindow window, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XWindow named = 0;
    // Asks for one 32-bit item of type WINDOW. Xlib hands format 32 items over as C longs, 8 bytes
    // wide on 64-bit Linux, hence the cast to long and not to a 32-bit type.
    if (XGetWindowProperty(server->display, window, atom(server, name), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        named = (XWindow) * (const long*)data;
    if (data) XFree(data);
    return named;
}

// A window manager runs when the root names a check window that names itself.
static bool window_manager_running(XServer* server) {
    // The second lookup rules out a leftover: the root property may outlast a manager that died,
    // but its check window does not, and the lookup on the missing window then gives 0.
    XWindow check = window_property(server, server->root, "_NET_SUPPORTING_WM_CHECK");
    return check && window_property(server, check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// Up to count longs of a 32-bit property.
static std::vector<long> long_property(XServer* server, XWindow window, const char* name, Atom type, long count) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // count limits how much is fetched. A property that is absent, or of another type or format,
    // gives an empty vector, so callers test the size before they index.
    if (XGetWindowProperty(server->display, window, atom(server, name), 0, count, False, type, &actual, &format, &n,
                           &after, &data) == Success &&
        data && format == 32)
        values.assign((const long*)data, (const long*)data + n);
    if (data) XFree(data);
    return values;
}

bool window_manager_start(XServer* server, pid_t* pid_out, std::string* error) {
    *pid_out = 0;
    // An empty configuration folder: openbox takes its system-wide defaults, not a user's.
    std::string config = make_temp_dir("brisalux-e2e-openbox");
    pid_t pid = fork_child();
    if (pid < 0) {
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        setenv("DISPLAY", server->display_name.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        redirect_output("/dev/null");
        execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
        _exit(127);
    }
    *pid_out = pid;
    int64_t deadline = now_ms() + 10000;
    // The process being alive is not enough: until openbox has claimed the screen, windows would
    // be mapped without frames and maximize requests would go unanswered. Both failure branches
    // leave *pid_out at 0, which the return value is taken from.
    while (!window_manager_running(server)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            *pid_out = 0;
            *error = "openbox exited at start (is it installed?)";
            break;
        }
        if (now_ms() > deadline) {
            *error = "openbox did not take the screen in time";
            stop_child(pid_out);
            break;
        }
        sleep_ms(20);
    }
    std::error_code ec;
    fs::remove_all(config, ec);
    return *pid_out != 0;
}

void window_manager_stop(pid_t* pid) { stop_child(pid); }

// Asks the window manager through a message to the root window, as a taskbar would. Without a
// manager nothing acts on it. XSync ensures only that the server has the message, so a caller has
// to poll window_is_maximized for the effect.
void window_request_maximized(XServer* server, XWindow window, bool maximized) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(server, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximized ? 1 : 0;  // add, remove
    event.xclient.data.l[1] = (long)atom(server, "_NET_WM_STATE_MAXIMIZED_VERT");
    event.xclient.data.l[2] = (long)atom(server, "_NET_WM_STATE_MAXIMIZED_HORZ");
    event.xclient.data.l[3] = 2;  // asked for by the user
    XSendEvent(server->display, server->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(server->display, False);
}

bool window_is_maximized(XServer* server, XWindow window) {
    std::vector<long> states = long_property(server, window, "_NET_WM_STATE", XA_ATOM, 64);
    auto has = [&](const char* name) {
        return std::find(states.begin(), states.end(), (long)atom(server, name)) != states.end();
    };
    // Both directions must be set; a window that is maximized in height alone does not count.
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Computes where the client area of a maximized window should lie: the work area less the frame.
// With a work area of 0, 0, 1600 x 1170 and frame extents 1, 1, 20, 5 the box is at 1, 20 with
// 1598 x 1145 pixels. Without a work area the whole screen is used, and without extents nothing is
// taken off.
WindowBox maximized_box(XServer* server, XWindow window) {
    WindowBox box;
    box.w = server->screen_w;
    box.h = server->screen_h;
    // The property holds four numbers for each desktop; fetching four takes those of the first.
    std::vector<long> area = long_property(server, server->root, "_NET_WORKAREA", XA_CARDINAL, 4);
    if (area.size() == 4) {
        box.x = (int)area[0];
        box.y = (int)area[1];
        box.w = (int)area[2];
        box.h = (int)area[3];
    }
    std::vector<long> frame = long_property(server, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (frame.size() == 4) {  // left, right, top, bottom
        box.x += (int)frame[0];
        box.y += (int)frame[2];
        box.w -= (int)(frame[0] + frame[1]);
        box.h -= (int)(frame[2] + frame[3]);
    }
    box.viewable = true;
    return box;
}

// ---------------------------------------------------------------- launching the viewer

static std::vector<std::string> split_spaces(const char* text) {
    std::vector<std::string> parts;
    std::string part;
    // Runs of spaces give no empty parts, and a null text gives an empty list. There is no
    // quoting, so one argument cannot contain a space.
    for (const char* c = text ? text : ""; *c; c++) {
        if (*c == ' ') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += *c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

Launch launch_from_environment() {
    Launch launch;
    const char* dist = getenv("BRISALUX_E2E_DIST");
    const char* exe = getenv("BRISALUX_E2E_EXE");
    const char* prefix = getenv("BRISALUX_E2E_PATH_PREFIX");
    const char* windows = getenv("BRISALUX_E2E_WINDOWS");
    launch.dist_dir = dist ? dist : "";
    launch.exe_name = exe && *exe ? exe : "brisalux";
    launch.launcher = split_spaces(getenv("BRISALUX_E2E_LAUNCHER"));
    launch.path_prefix = prefix ? prefix : "";
    // Only the exact text "1" switches this on; "0", "true" or an empty value leave it off.
    launch.windows = windows && strcmp(windows, "1") == 0;
    return launch;
}

// Builds a private folder with the viewer, its font and its plugins, so that a test runs on a copy
// and not in the distribution folder. A non-empty exe_name renames the copy. This must come before
// viewer_start, which uses exe_path, log_path and dir.
bool viewer_prepare(const Launch& launch, Viewer* viewer, const std::string& exe_name, std::string* error) {
    std::error_code ec;
    fs::path dist = launch.dist_dir;
    fs::path exe = dist / launch.exe_name;
    if (!fs::is_regular_file(exe, ec)) {
        *error = "no viewer at " + exe.string();
        return false;
    }
    viewer->dir = make_temp_dir("brisalux-e2e");
    if (viewer->dir.empty()) {
        *error = "cannot make a temporary folder";
        return false;
    }
    fs::path dir = viewer->dir;
    std::string name = exe_name.empty() ? launch.exe_name : exe_name;
    viewer->exe_path = (dir / name).string();
    viewer->log_path = (dir / "viewer-output.log").string();
    fs::create_directories(dir / "config", ec);
    fs::create_directories(dir / "plugins", ec);
    fs::copy_file(exe, dir / name, ec);
    if (ec) {
        *error = "cannot copy " + exe.string() + ": " + ec.message();
        return false;
    }
    fs::copy_file(dist / "config" / "sourcecodepro_regular.otf", dir / "config" / "sourcecodepro_regular.otf", ec);
    // A font that could not be copied does not fail the preparation, and neither does a missing
    // plugins folder: the iterator is then empty.
    ec.clear();
    for (const fs::directory_entry& entry : fs::directory_iterator(dist / "plugins", ec))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / "plugins" / entry.path().filename(), ec);
    return true;
}

std::string viewer_path(const Launch& launch, const std::string& path) { return launch.path_prefix + path; }

// Runs the launcher with args and waits for it. The result is its exit code, or -1 when there is
// nothing to run, the fork failed, a signal ended it or the time ran out. A program that cannot be
// executed shows up as 127.
int launcher_run(XServer* server, const Launch& launch, const std::vector<std::string>& args, int timeout_ms) {
    std::vector<std::string> argv = launch.launcher;
    for (const std::string& a : args) argv.push_back(a);
    if (argv.empty()) return -1;
    std::vector<char*> c_argv;
    // The pointers refer into argv's strings, so argv must not change from here to exec.
    for (std::string& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    pid_t pid = fork_child();
    if (pid < 0) return -1;
    if (pid == 0) {
        redirect_output("/dev/null");
        setenv("DISPLAY", server->display_name.c_str(), 1);
        execvp(c_argv[0], c_argv.data());
        _exit(127);
    }
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 || now_ms() > deadline) {
            // The negative pid addresses the whole group, so processes the launcher started end
            // with it.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        sleep_ms(20);
    }
}

bool viewer_start(XServer* server, const Launch& launch, Viewer* viewer, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, std::string* error) {
    // Any launcher words come first and the viewer's path becomes their argument; with an empty
    // launcher the viewer itself is the program that is executed.
    std::vector<std::string> argv = launch.launcher;
    argv.push_back(viewer->exe_path);
    for (const std::string& a : args) argv.push_back(a);

    // The inherited environment, with DISPLAY and the given entries replacing theirs. The
    // viewer tears nothing down at exit by design, so a sanitizer build reports no leaks.
    std::vector<std::string> environment;
    std::vector<std::string> overrides = env;
    overrides.push_back("DISPLAY=" + server->display_name);
    const char* asan = getenv("ASAN_OPTIONS");
    // An inherited value is kept and extended: "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0". Coming last, the leak setting wins over an earlier one.
    overrides.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                        "detect_leaks=0");
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        // The name keeps its equals sign, so "PATH=" does not match an override of "PATHEXT=". An
        // entry without the sign gives npos + 1 = 0 and so an empty name, which matches the first
        // override and drops the entry.
        std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& o : overrides)
            if (o.compare(0, name.size(), name) == 0) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& o : overrides) environment.push_back(o);

    std::vector<char*> c_argv, c_env;
    for (std::string& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    for (std::string& e : environment) c_env.push_back(e.data());
    c_env.push_back(nullptr);

    // PATH of the new environment decides where execvpe looks for a launcher.
    pid_t pid = fork_child();
    if (pid < 0) {
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        redirect_output(viewer->log_path.c_str());
        // The codes tell the failures apart once viewer_running has reaped the child: 126 when the
        // folder could not be entered, 127 when exec failed.
        if (chdir(viewer->dir.c_str()) != 0) _exit(126);
        execvpe(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    viewer->pid = pid;
    viewer->exit_status = -1;
    viewer->window = 0;
    return true;
}

// Does more than ask: the call that finds the viewer ended also reaps it, stores exit_status and
// sets pid to 0. Later calls then return false at once, and exit_status keeps its value.
bool viewer_running(Viewer* viewer) {
    if (viewer->pid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(viewer->pid, &status, WNOHANG);
    if (r == viewer->pid) {
        // A death by signal is coded as a shell does it: SIGSEGV, 11, gives 139, which sets it
        // apart from the small exit codes.
        viewer->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        kill(-viewer->pid, SIGKILL);  // anything the viewer left in its group
        viewer->pid = 0;
        return false;
    }
    return true;
}

// Asks the whole group to end and forces it after 2 s. When the viewer goes in time,
// viewer_running records its real status; on the forced path the status is set here to 128 + 9 =
// 137.
void viewer_kill(Viewer* viewer) {
    if (viewer->pid <= 0) return;
    kill(-viewer->pid, SIGTERM);
    int64_t deadline = now_ms() + 2000;
    while (viewer_running(viewer)) {
        if (now_ms() > deadline) {
            kill(-viewer->pid, SIGKILL);
            int status = 0;
            waitpid(viewer->pid, &status, 0);
            viewer->exit_status = 128 + SIGKILL;
            viewer->pid = 0;
            break;
        }
        sleep_ms(10);
    }
}

// Clearing the path makes a second call harmless and keeps a stale name from being removed again.
void viewer_remove_dir(Viewer* viewer) {
    if (viewer->dir.empty()) return;
    std::error_code ec;
    fs::remove_all(viewer->dir, ec);
    viewer->dir.clear();
}

std::string viewer_log(const Viewer& viewer) {
    std::string text;
    read_file(viewer.log_path, &text);
    return text;
}

// Reads the whole log afresh every 20 ms and looks before it checks the time, so text already
// present is found even with a timeout of 0.
bool viewer_wait_log(const Viewer& viewer, const std::string& text, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (viewer_log(viewer).find(text) != std::string::npos) return true;
        if (now_ms() > deadline) return false;
        sleep_ms(20);
    }
}

// Polls until take gives a mapped window of some size, then focuses it as the viewer's.
static bool wait_window(XServer* server, Viewer* viewer, const std::function<std::vector<XWindow>()>& take,
                        int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        // Windows are looked at before the process and the deadline. A candidate that is not
        // mapped yet, or vanished since it was listed, is passed over and may be taken in a later
        // round.
        for (XWindow w : take()) {
            WindowBox box;
            if (window_box(server, w, &box) && box.viewable && box.w > 0 && box.h > 0) {
                viewer->window = w;
                window_focus(server, w);
                return true;
            }
        }
        // A viewer that has ended gives up at once instead of using the whole timeout; its
        // exit_status is then set.
        if (!viewer_running(viewer) || now_ms() > deadline) return false;
        sleep_ms(20);
    }
}

bool viewer_wait_window(XServer* server, Viewer* viewer, const std::string& title, int timeout_ms) {
    return wait_window(server, viewer, [&] { return find_windows_by_title(server, title); }, timeout_ms);
}

bool viewer_wait_window(XServer* server, Viewer* viewer, int timeout_ms) {
    return wait_window(server, viewer, [&] { return find_viewer_windows(server, viewer->pid); }, timeout_ms);
}

// Asks politely, as a close button does, and leaves the viewer running when it does not end in
// time, so the caller must still use viewer_kill after a false. With no known window no message is
// sent and this merely waits for the exit.
bool viewer_close(XServer* server, Viewer* viewer, int timeout_ms) {
    if (viewer->window) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = viewer->window;
        event.xclient.message_type = atom(server, "WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)atom(server, "WM_DELETE_WINDOW");
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(server->display, viewer->window, False, NoEventMask, &event);
        XSync(server->display, False);
    }
    int64_t deadline = now_ms() + timeout_ms;
    while (viewer_running(viewer)) {
        if (now_ms() > deadline) return false;
        sleep_ms(10);
    }
    return true;
}

// ---------------------------------------------------------------- windows and pixels

std::string window_title(XServer* server, XWindow window) {
    Display* d = server->display;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The UTF-8 title comes first and the older WM_NAME is used when that is missing or empty. The
    // length of 1024 counts 32-bit units, so at most 4096 bytes are read.
    if (XGetWindowProperty(d, window, atom(server, "_NET_WM_NAME"), 0, 1024, False, atom(server, "UTF8_STRING"),
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 8) {
        title.assign((const char*)data, count);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

namespace {

// The windows of the top three levels of the tree (a window manager's frames hold the clients
// one level down) for which take says yes.
std::vector<XWindow> windows_where(XServer* server, const std::function<bool(XWindow)>& take) {
    std::vector<XWindow> found;
    // The root's children are visited at depth 1 and their children at depth 2, where the walk
    // stops. A window is listed before its own children, so a frame that matches comes ahead of
    // its client.
    std::function<void(XWindow, int)> walk = [&](XWindow parent, int depth) {
        XWindow root_return, parent_return, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(server->display, parent, &root_return, &parent_return, &children, &count)) return;
        for (unsigned i = 0; i < count; i++) {
            if (take(children[i])) found.push_back(children[i]);
            if (depth < 2) walk(children[i], depth + 1);
        }
        if (children) XFree(children);
    };
    walk(server->root, 1);
    return found;
}

}  // namespace

std::vector<XWindow> find_windows_by_title(XServer* server, const std::string& title) {
    return windows_where(server, [&](XWindow w) { return window_title(server, w) == title; });
}

bool is_viewer_title(const std::string& title) {
    size_t suffix = strlen(VIEWER_TITLE_SUFFIX);
    // Accepts the bare name or a title such as "photo.png - Brisalux". The suffix on its own is
    // refused, as at least one character has to stand before it.
    return title == VIEWER_TITLE ||
           (title.size() > suffix && title.compare(title.size() - suffix, suffix, VIEWER_TITLE_SUFFIX) == 0);
}

std::vector<XWindow> find_viewer_windows(XServer* server, pid_t group) {
    return windows_where(server, [&](XWindow w) {
        if (!is_viewer_title(window_title(server, w))) return false;
        // Under Wine the window's process is a descendant of the launcher, still in the group
        // the driver made for it; a window without the property is taken on its title alone.
        std::vector<long> pid = long_property(server, w, "_NET_WM_PID", XA_CARDINAL, 1);
        // A group of 0 or less turns the process check off. Otherwise a window whose process has
        // ended does not match, since getpgid then gives -1.
        return group <= 0 || pid.empty() || getpgid((pid_t)pid[0]) == group;
    });
}

bool window_box(XServer* server, XWindow window, WindowBox* box) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(server->display, window, &a)) return false;
    int x = 0, y = 0;
    XWindow child;
    // The position in the attributes is relative to the parent, which is a frame under a window
    // manager, so the origin of the client area is translated to root coordinates. On failure the
    // box is left untouched.
    if (!XTranslateCoordinates(server->display, window, server->root, 0, 0, &x, &y, &child)) return false;
    box->x = x;
    box->y = y;
    box->w = a.width;
    box->h = a.height;
    box->viewable = a.map_state == IsViewable;
    return true;
}

// Reads from the root window, so the shot shows what is on the screen there, including other
// windows that lie on top.
bool capture_screen(XServer* server, int x, int y, int w, int h, Shot* shot) {
    // Pixels beyond the screen cannot be read; the shot covers what is on it.
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // A request for x = -10 with w = 100 gives x0 = 0 and x1 = 90: a shot 90 pixels wide. The shot
    // can thus be smaller than asked, and its first pixel is then not the window's corner.
    int x1 = x + w > server->screen_w ? server->screen_w : x + w;
    int y1 = y + h > server->screen_h ? server->screen_h : y + h;
    if (x1 <= x0 || y1 <= y0) return false;
    XImage* image = XGetImage(server->display, server->root, x0, y0, (unsigned)(x1 - x0), (unsigned)(y1 - y0),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    shot->width = x1 - x0;
    shot->height = y1 - y0;
    shot->pixels.assign((size_t)shot->width * shot->height, 0);
    // When the server's layout already equals the 0xRRGGBB words of a shot, whole rows are read
    // directly. XGetPixel handles the other layouts but costs a call per pixel.
    bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                  image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int row = 0; row < shot->height; row++) {
        uint32_t* out = &shot->pixels[(size_t)row * shot->width];
        if (direct) {
            const uint32_t* in = (const uint32_t*)(image->data + (size_t)row * image->bytes_per_line);
            // The top byte of a 32-bit pixel carries no colour and may hold anything; forcing it
            // to 0xFF lets shots be compared word by word.
            for (int col = 0; col < shot->width; col++) out[col] = 0xFF000000u | (in[col] & 0xFFFFFFu);
        } else {
            for (int col = 0; col < shot->width; col++) out[col] = 0xFF000000u | (uint32_t)XGetPixel(image, col, row);
        }
    }
    XDestroyImage(image);
    return true;
}

bool capture_window(XServer* server, XWindow window, Shot* shot) {
    WindowBox box;
    if (!window_box(server, window, &box)) return false;
    return capture_screen(server, box.x, box.y, box.w, box.h, shot);
}

bool wait_for_pixels(XServer* server, XWindow window, const std::function<bool(const Shot&)>& ok, int timeout_ms,
                     Shot* shot) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        // ok sees a picture before the time is checked, so it can succeed with a timeout of 0.
        // After a failure shot still holds the last picture captured, which is useful for a
        // report.
        if (capture_window(server, window, shot) && ok(*shot)) return true;
        if (now_ms() > deadline) return false;
        // Waits by pumping rather than by sleeping, so requests for drop data are still answered
        // in the meantime.
        pump_events(server, 25);
    }
}

// Succeeds when two captures in a row, about 80 ms or more apart, have the same size and the same
// pixels. A change slower than that gap can pass as stable, so use wait_for_pixels where a certain
// picture is expected.
bool wait_for_stable(XServer* server, XWindow window, int timeout_ms, Shot* shot) {
    int64_t deadline = now_ms() + timeout_ms;
    Shot previous;
    bool have = capture_window(server, window, &previous);
    for (;;) {
        pump_events(server, 80);
        if (capture_window(server, window, shot) && have && shot->width == previous.width &&
            shot->height == previous.height && shot->pixels == previous.pixels)
            return true;
        if (now_ms() > deadline) return false;
        previous = *shot;
        have = true;
    }
}

bool save_png(const std::string& path, const Shot& shot) {
    Image image{(uint32_t)shot.width, (uint32_t)shot.height, Bytes((size_t)shot.width * shot.height * 4)};
    // Splits the words into bytes in R, G, B order: 0xFF112233 becomes 0x11, 0x22, 0x33, 255.
    for (size_t i = 0; i < shot.pixels.size(); i++) {
        uint32_t p = shot.pixels[i];
        image.rgba[i * 4 + 0] = (uint8_t)(p >> 16);
        image.rgba[i * 4 + 1] = (uint8_t)(p >> 8);
        image.rgba[i * 4 + 2] = (uint8_t)p;
        image.rgba[i * 4 + 3] = 255;
    }
    Bytes png = stbw_png(image, 4);
    return !png.empty() && write_file(path, png.data(), png.size());
}

// ---------------------------------------------------------------- input

static std::set<unsigned> held_keys;     // keycodes
static std::set<unsigned> held_buttons;

void pointer_move(XServer* server, int root_x, int root_y) {
    // The last argument of the XTest calls is a delay in milliseconds, and CurrentTime is 0, so
    // the event is made at once. The XSync makes the server process it before the function
    // returns; the viewer may handle it later.
    XTestFakeMotionEvent(server->display, DefaultScreen(server->display), root_x, root_y, CurrentTime);
    XSync(server->display, False);
}

void pointer_move_client(XServer* server, XWindow window, int x, int y) {
    WindowBox box;
    if (window_box(server, window, &box)) pointer_move(server, box.x + x, box.y + y);
}

// Records what is down so that input_release_all can lift it. The record is a set: two presses
// without a release count as one held button.
void button_send(XServer* server, unsigned button, bool press) {
    XTestFakeButtonEvent(server->display, button, press, CurrentTime);
    XSync(server->display, False);
    if (press)
        held_buttons.insert(button);
    else
        held_buttons.erase(button);
}

void button_click(XServer* server, unsigned button) {
    button_send(server, button, true);
    button_send(server, button, false);
}

// X reports wheel steps as clicks of button 4 (up) and 5 (down). A direction of 0 counts as down.
void wheel_send(XServer* server, int direction) { button_click(server, direction > 0 ? 4 : 5); }

void key_send(XServer* server, unsigned long key_sym, bool press) {
    // The symbol is mapped to a physical key, without its modifiers: XK_A and XK_a press the same
    // key, and the caller has to hold Shift for a capital. A symbol that the keyboard lacks sends
    // nothing.
    KeyCode code = XKeysymToKeycode(server->display, (KeySym)key_sym);
    if (!code) return;
    XTestFakeKeyEvent(server->display, code, press, CurrentTime);
    XSync(server->display, False);
    if (press)
        held_keys.insert(code);
    else
        held_keys.erase(code);
}

void key_tap(XServer* server, unsigned long key_sym) {
    key_send(server, key_sym, true);
    key_send(server, key_sym, false);
}

void keyboard_set_repeat(XServer* server, int delay_ms, int interval_ms) {
    XkbSetAutoRepeatRate(server->display, XkbUseCoreKbd, (unsigned)delay_ms, (unsigned)interval_ms);
    XSync(server->display, False);
}

// Sends the releases directly and clears the sets afterwards. Going through button_send would
// erase from a set while the loop walks it, and key_send expects a symbol, not the key code stored
// here.
void input_release_all(XServer* server) {
    for (unsigned code : held_keys) XTestFakeKeyEvent(server->display, code, False, CurrentTime);
    for (unsigned button : held_buttons) XTestFakeButtonEvent(server->display, button, False, CurrentTime);
    held_keys.clear();
    held_buttons.clear();
    XSync(server->display, False);
}

// Setting the focus on a window that is not mapped is an X error, which the handler set in
// xserver_start swallows; the focus then stays where it was.
void window_focus(XServer* server, XWindow window) {
    XRaiseWindow(server->display, window);
    XSetInputFocus(server->display, window, RevertToPointerRoot, CurrentTime);
    XSync(server->display, False);
}

void window_move(XServer* server, XWindow window, int x, int y) {
    // With a window manager running, the request is redirected to it, so the final place may
    // differ and may come after the XSync; read it back with window_box. The same goes for
    // window_resize.
    XMoveWindow(server->display, window, x, y);
    XSync(server->display, False);
}

void window_resize(XServer* server, XWindow window, int w, int h) {
    XResizeWindow(server->display, window, (unsigned)w, (unsigned)h);
    XSync(server->display, False);
}

// ---------------------------------------------------------------- XDND source

// Answers a request for the drop's data (text/uri-list, or the list of targets).
static void answer_selection_request(XServer* server, const XSelectionRequestEvent& request) {
    Display* d = server->display;
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None means refused and stays in place unless one of the branches below supplies data. The
    // reply is sent in either case, so the requestor is not left waiting.
    reply.xselection.property = None;
    // Older clients may leave the property unset; the convention is then to use the target's name
    // as the property.
    Atom property = request.property ? request.property : request.target;
    if (request.selection == atom(server, "XdndSelection")) {
        if (request.target == atom(server, "text/uri-list")) {
            XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                            (const unsigned char*)server->xdnd_data.data(), (int)server->xdnd_data.size());
            reply.xselection.property = property;
            // Counts deliveries of the file list alone, not questions about the targets; xdnd_drop
            // derives data_sent from it.
            server->xdnd_requests++;
        } else if (request.target == atom(server, "TARGETS")) {
            Atom targets[2] = {atom(server, "TARGETS"), atom(server, "text/uri-list")};
            XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            (const unsigned char*)targets, 2);
            reply.xselection.property = property;
        }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

// Handles what arrives on the driver's connection; client messages to the source window are
// handed to the caller when it asks for them.
static bool next_event(XServer* server, XEvent* out, int timeout_ms) {
    Display* d = server->display;
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == SelectionRequest) {
                answer_selection_request(server, event.xselectionrequest);
                continue;
            }
            if (out) {
                *out = event;
                return true;
            }
        }
        // The queue is drained before the time is checked, so a timeout of 0 still handles what
        // has already arrived.
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p = {ConnectionNumber(d), POLLIN, 0};
        // Sleeps for at most 20 ms at a time, then looks at Xlib's own queue again.
        poll(&p, 1, (int)(left < 20 ? left : 20));
    }
}

void pump_events(XServer* server, int ms) { next_event(server, nullptr, ms); }

static bool wait_client_message(XServer* server, Atom type, XEvent* out, int64_t deadline) {
    XEvent event;
    // Other events that arrive meanwhile are dropped. The deadline is absolute, so unrelated
    // traffic does not lengthen the wait.
    while (now_ms() < deadline) {
        if (!next_event(server, &event, (int)(deadline - now_ms()))) return false;
        if (event.type == ClientMessage && event.xclient.message_type == type) {
            *out = event;
            return true;
        }
    }
    return false;
}

// A server timestamp, from the PropertyNotify of an empty append.
static Time server_time(XServer* server, XWindow window, int64_t deadline) {
    Atom stamp = atom(server, "BRISALUX_E2E_TIME");
    // Appending nothing leaves the property's value as it was but still causes a PropertyNotify,
    // whose time is the server's. The window must have PropertyChangeMask selected, as xdnd_drop
    // does for its source window; without the event the result is CurrentTime.
    XChangeProperty(server->display, window, stamp, XA_STRING, 8, PropModeAppend, (const unsigned char*)"", 0);
    XFlush(server->display);
    XEvent event;
    while (now_ms() < deadline) {
        if (!next_event(server, &event, (int)(deadline - now_ms()))) break;
        if (event.type == PropertyNotify && event.xproperty.atom == stamp) return event.xproperty.time;
    }
    return CurrentTime;
}

static void send_xdnd(XServer* server, XWindow target, const char* type, long l1, long l2, long l3, long l4) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(server, type);
    event.xclient.format = 32;
    // The XDND messages sent here have the source window in their first item; the meaning of l1 to
    // l4 depends on the type.
    event.xclient.data.l[0] = (long)server->xdnd_source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(server->display, target, False, NoEventMask, &event);
    XFlush(server->display);
}

std::string file_uri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Works on bytes, so a UTF-8 letter becomes several escapes: a space gives %20 and the bytes
    // C3 A9 give %C3%A9. The loop variable must be unsigned, or a byte above 127 would give a
    // negative index into hex. The slash stays as it is to keep the path's structure.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += (char)c;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Plays a whole drag from another program: enter, position, wait for the status, drop, wait for
// the finish. One deadline covers all the waits. The result shows how far it got, so a target that
// does not answer leaves status or finished unset and does not hang the test.
DropResult xdnd_drop(XServer* server, XWindow target, const std::vector<std::string>& uris, int x, int y,
                     int timeout_ms) {
    DropResult result;
    Display* d = server->display;
    int64_t deadline = now_ms() + timeout_ms;

    // The version the target speaks.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, target, atom(server, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && format == 32)
        result.version = (int)*(const long*)data;
    if (data) XFree(data);
    if (result.version < 2) return result;
    // Both sides speak the lower version: a target that announces 6 is spoken to as 5, one that
    // announces 4 as 4.
    int version = result.version < 5 ? result.version : 5;

    // The source is a tiny window that is not mapped. It owns the selection and receives the
    // target's answers, and it is kept for later drops on the same server.
    if (!server->xdnd_source) {
        server->xdnd_source = XCreateSimpleWindow(d, server->root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d, server->xdnd_source, PropertyChangeMask);
    }
    // The data and the counter are set up before the selection is claimed, since a target may ask
    // for the data from then on. Each entry ends in CR LF, as the text/uri-list format wants.
    server->xdnd_data.clear();
    for (const std::string& uri : uris) server->xdnd_data += uri + "\r\n";
    server->xdnd_requests = 0;

    Time time = server_time(server, server->xdnd_source, deadline);
    XSetSelectionOwner(d, atom(server, "XdndSelection"), server->xdnd_source, time);

    WindowBox box;
    window_box(server, target, &box);
    int root_x = box.x + x, root_y = box.y + y;
    pointer_move(server, root_x, root_y);

    Atom uri_list = atom(server, "text/uri-list");
    // The version sits in the top byte, so 5 is sent as 0x05000000. The low bit stays 0, which
    // says that the types follow in the message itself, and there is just one.
    send_xdnd(server, target, "XdndEnter", (long)version << 24, (long)uri_list, 0, 0);
    // The point is packed as x in the high and y in the low 16 bits: 300, 200 becomes 0x012C00C8.
    send_xdnd(server, target, "XdndPosition", 0, ((long)root_x << 16) | (root_y & 0xFFFF), (long)time,
              (long)atom(server, "XdndActionCopy"));
    XEvent event;
    if (wait_client_message(server, atom(server, "XdndStatus"), &event, deadline)) {
        result.status = true;
        // Bit 0 of the second item says whether the target would take a drop at this point.
        result.accepted = (event.xclient.data.l[1] & 1) != 0;
    }
    // A refusal or a missing status ends the drag with a leave and no drop. The short pump serves
    // a data request still on its way, so that data_sent tells the truth about it.
    if (!result.accepted) {
        send_xdnd(server, target, "XdndLeave", 0, 0, 0, 0);
        pump_events(server, 50);
        result.data_sent = server->xdnd_requests > 0;
        return result;
    }
    send_xdnd(server, target, "XdndDrop", 0, (long)time, 0, 0);
    // While this waits, next_event answers the target's request for the list; without that the
    // target could not finish.
    if (wait_client_message(server, atom(server, "XdndFinished"), &event, deadline)) {
        result.finished = true;
        // The success bit exists from version 5 on; for an older target the finished message
        // itself counts as success.
        result.finished_ok = version < 5 || (event.xclient.data.l[1] & 1) != 0;
    }
    result.data_sent = server->xdnd_requests > 0;
    return result;
}
