// Showing a file in the file manager: FileManager1 over dbus-send, its reply awaited, then xdg-open
// on the folder, then EV_NOT_SHOWN; each program found in the absolute folders of PATH and started
// by full path from an argument vector, never through a shell. Nothing here waits on the window's
// thread: every child is reaped, by its own pid, from the message pump.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "catalogue/folder.h"
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/window_ops.h"
#include "shell/x11/x11_state.h"

extern char** environ;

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

// The full path of program in the first absolute folder of PATH where it is an executable
// regular file, as a heap block (mem_free); null when none holds one. A search by name would
// take an empty entry (and "." or any other relative one) as the current folder, which a
// folder of downloaded pictures could have planted a program in: only absolute entries count.
static char* find_on_path(const char* program) {
    const char* path = getenv("PATH");
    if (!path) path = "/bin:/usr/bin";
    s64 program_len = (s64)strlen(program);
    for (const char* entry = path;;) {
        const char* end = entry;
        while (*end && *end != ':') end++;
        s64 len = end - entry;
        if (len > 0 && entry[0] == '/') {
            char* candidate = heap_text(entry, len, "/", 1, program, program_len);
            if (!candidate) return nullptr;
            struct stat st;
            if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0) return candidate;
            mem_free(candidate);
        }
        if (!*end) return nullptr;
        entry = end + 1;
    }
}

static s64 monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (s64)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Starts argv[0] found on PATH with the viewer's environment; its signal mask and the
// dispositions of SIGPIPE and SIGCHLD are the defaults whatever the viewer set. asking: the
// D-Bus call, whose printed reply goes nowhere and which leads a process group of its own, so
// that ending it past its deadline ends whatever it started. -1 when it could not start (for
// instance, no such program).
static pid_t spawn(char* const* argv, bool asking) {
    char* program = find_on_path(argv[0]);
    if (!program) return -1;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attr) != 0) {
        mem_free(program);
        return -1;
    }
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        mem_free(program);
        return -1;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (asking) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    mem_free(program);
    return rc == 0 ? pid : -1;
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
    char* argv[] = {(char*)"xdg-open", r->folder, nullptr};
    pid_t pid = spawn(argv, false);
    r->pid = pid > 0 ? pid : 0;
    r->step = pid > 0 ? X11_REVEAL_OPENING : X11_REVEAL_FAILED;
}

void x11_reap_reveals() {
    s64 now = monotonic_ms();
    for (X11Reveal& r : x11_state.reveals) {
        if (r.pid <= 0) continue;
        int status = 0;
        pid_t done = waitpid(r.pid, &status, WNOHANG);
        if (done < 0 && errno == EINTR) continue;
        if (done == 0) {
            if (r.step == X11_REVEAL_ASKING && !r.ended && now >= r.deadline_ms) {
                kill(-r.pid, SIGKILL);  // reaped, as failed, on a later pass
                r.ended = true;
            }
            continue;
        }
        // Ended (or already reaped by the system when SIGCHLD is ignored: taken as done).
        bool failed = done == r.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    char* argv[] = {(char*)"dbus-send",
                    (char*)"--session",
                    (char*)"--print-reply",
                    timeout,
                    (char*)"--dest=org.freedesktop.FileManager1",
                    (char*)"--type=method_call",
                    (char*)"/org/freedesktop/FileManager1",
                    (char*)"org.freedesktop.FileManager1.ShowItems",
                    item,
                    (char*)"string:",
                    nullptr};
    pid_t pid = spawn(argv, true);
    mem_free(item);
    if (pid > 0) {
        r->step = X11_REVEAL_ASKING;
        r->pid = pid;
        r->deadline_ms = monotonic_ms() + X11_REVEAL_DEADLINE_MS;
        return;
    }
    open_reveal_folder(r);
}

void show_in_explorer(Str folder, Str name) { x11_show_in_file_manager(folder, name); }
