// Showing a file in the file manager: FileManager1 over dbus-send, its reply awaited, then xdg-open
// on the folder, then EV_NOT_SHOWN; each program started through the foundation's child-process
// unit (found in the absolute folders of PATH, started by full path from an argument vector, never
// through a shell). Nothing here waits on the window's thread: every child is looked at, and
// collected once it has ended, from the message pump.
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include "catalogue/folder.h"
#include "foundation/arena.h"
#include "foundation/os_process.h"
#include "shell/window_backend.h"
#include "shell/window_ops.h"
#include "shell/x11/x11_state.h"

Str x11_file_uri(Str path) {
    static const char HEX[] = "0123456789ABCDEF";
    s64 len = path.data ? path.len : 0;
    // "file://", at most three bytes per path byte, the NUL.
    char* out = (char*)mem_realloc(nullptr, (u64)len * 3 + 8);
    if (!out) return Str{};
    memcpy(out, "file://", 7);
    s64 n = 7;
    for (s64 i = 0; i < len; ++i) {
        u8 c = (u8)path.data[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out[n++] = (char)c;
        } else {
            out[n++] = '%';
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 15];
        }
    }
    out[n] = 0;
    return Str{n, out};
}

// text as a NUL-terminated heap block.
static char* heap_text(const char* a, s64 a_len, const char* b, s64 b_len, const char* c, s64 c_len) {
    char* out = (char*)mem_realloc(nullptr, (u64)(a_len + b_len + c_len) + 1);
    if (!out) return nullptr;
    if (a_len) memcpy(out, a, (size_t)a_len);
    if (b_len) memcpy(out + a_len, b, (size_t)b_len);
    if (c_len) memcpy(out + a_len + b_len, c, (size_t)c_len);
    out[a_len + b_len + c_len] = 0;
    return out;
}

static s64 monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (s64)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Starts argv[0] with the viewer's environment as the showing's child. asking: the D-Bus call,
// whose printed reply goes nowhere and which leads a group of its own, so that ending it past its
// deadline ends whatever it started. False when it could not start (for instance, no such
// program).
static bool spawn(X11Reveal* r, const char* const* argv, bool asking) {
    OsProcessStart start = {};
    start.program = argv[0];
    start.argv = argv;
    start.flags = asking ? OS_PROCESS_GROUP | OS_PROCESS_QUIET_OUTPUT : 0;
    r->pid = 0;
    if (!os_process_start(&r->process, &start, nullptr)) return false;
    r->pid = (pid_t)os_process_id(&r->process);
    return true;
}

static void free_reveal(X11Reveal* r) {
    mem_free(r->folder);
    mem_free(r->name);
    *r = X11Reveal{};
}

// A free slot for a showing, after moving the others on if needed; null when all are busy.
static X11Reveal* free_reveal_slot() {
    for (int pass = 0; pass < 2; ++pass) {
        for (X11Reveal& r : x11_state.reveals)
            if (r.step == X11_REVEAL_FREE) return &r;
        x11_reap_reveals();
    }
    return nullptr;
}

// xdg-open on the showing's folder; the showing fails when it cannot start.
static void open_reveal_folder(X11Reveal* r) {
    const char* argv[] = {"xdg-open", r->folder, nullptr};
    r->step = spawn(r, argv, false) ? X11_REVEAL_OPENING : X11_REVEAL_FAILED;
}

void x11_reap_reveals() {
    s64 now = monotonic_ms();
    for (X11Reveal& r : x11_state.reveals) {
        if (r.pid <= 0) continue;
        s32 code = 0;
        OsProcessState state = os_process_wait(&r.process, 0, nullptr, nullptr, &code);
        if (state == OS_PROCESS_RUNNING) {
            if (r.step == X11_REVEAL_ASKING && !r.ended && now >= r.deadline_ms) {
                os_process_end(&r.process);  // collected, as failed, on a later pass
                r.ended = true;
            }
            continue;
        }
        // Ended (or already collected by the system when SIGCHLD is ignored: taken as done).
        bool failed = state == OS_PROCESS_EXITED && code != 0;
        os_process_close(&r.process);
        r.pid = 0;
        if (!failed) free_reveal(&r);
        else if (r.step == X11_REVEAL_ASKING) open_reveal_folder(&r);
        else r.step = X11_REVEAL_FAILED;
    }
}

void x11_report_reveals() {
    for (X11Reveal& r : x11_state.reveals) {
        if (r.step != X11_REVEAL_FAILED) continue;
        WindowEvent event = {};
        event.kind = EV_NOT_SHOWN;
        event.window = x11_state.app;
        event.not_shown.name = r.name;
        event.not_shown.name_len = r.name ? (s64)strlen(r.name) : 0;
        emit_window_event(&event);
        free_reveal(&r);
    }
}

bool x11_reveals_busy() {
    for (const X11Reveal& r : x11_state.reveals)
        if (r.step != X11_REVEAL_FREE) return true;
    return false;
}

bool x11_reveals_to_report() {
    for (const X11Reveal& r : x11_state.reveals)
        if (r.step == X11_REVEAL_FAILED) return true;
    return false;
}

void x11_show_in_file_manager(Str folder, Str name) {
    s64 folder_len = folder.data ? folder.len : 0, name_len = name.data ? name.len : 0;
    // A relative folder is taken from the working directory, so that every argument handed on
    // is an absolute path (never one a program could read as an option).
    char cwd[4096];
    const char* base = "";
    s64 base_len = 0;
    if (folder_len == 0 || folder.data[0] != '/') {
        if (!getcwd(cwd, sizeof cwd)) return;
        base = cwd;
        base_len = (s64)strlen(cwd);
        if (base_len && cwd[base_len - 1] != '/') cwd[base_len++] = '/';
        cwd[base_len] = 0;
    }
    char* dir = heap_text(base, base_len, folder.data, folder_len, "", 0);
    if (!dir) return;
    s64 dir_len = base_len + folder_len;
    while (dir_len > 1 && dir[dir_len - 1] == '/') dir[--dir_len] = 0;
    char* path = heap_text(dir, dir_len, "/", dir_len == 1 ? 0 : 1, name.data, name_len);
    Str uri = path ? x11_file_uri(Str{(s64)strlen(path), path}) : Str{};
    char* item = uri.data ? heap_text("array:string:", 13, uri.data, uri.len, "", 0) : nullptr;
    char* shown_name = heap_text(name.data, name_len, "", 0, "", 0);
    mem_free(uri.data);
    mem_free(path);
    X11Reveal* r = item && shown_name ? free_reveal_slot() : nullptr;
    if (!r) {
        mem_free(item);
        mem_free(shown_name);
        mem_free(dir);
        return;
    }
    r->folder = dir;
    r->name = shown_name;
    // The URI is percent-encoded, so no comma in a name can split dbus-send's array. The call
    // awaits the reply: a file manager that D-Bus has to start for the call (Thunar) opens no
    // window for a call that expects none.
    char timeout[32];
    snprintf(timeout, sizeof timeout, "--reply-timeout=%lld", (long long)X11_REVEAL_REPLY_MS);
    const char* argv[] = {"dbus-send",
                          "--session",
                          "--print-reply",
                          timeout,
                          "--dest=org.freedesktop.FileManager1",
                          "--type=method_call",
                          "/org/freedesktop/FileManager1",
                          "org.freedesktop.FileManager1.ShowItems",
                          item,
                          "string:",
                          nullptr};
    bool asking = spawn(r, argv, true);
    mem_free(item);
    if (asking) {
        r->step = X11_REVEAL_ASKING;
        r->deadline_ms = monotonic_ms() + X11_REVEAL_DEADLINE_MS;
        return;
    }
    open_reveal_folder(r);
}

void show_in_explorer(Str folder, Str name) { x11_show_in_file_manager(folder, name); }
