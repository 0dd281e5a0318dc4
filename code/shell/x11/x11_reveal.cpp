// Showing a file in the file manager: the desktop's FileManager1 service is asked through
// dbus-send to show the item; where dbus-send cannot start or reports failure, xdg-open opens
// the folder. Programs start from argument vectors, never through a shell, and are not waited
// for: each child is reaped, by its own pid, from the message pump once it has ended.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

// Starts argv[0] found on PATH with the viewer's environment; its signal mask and the
// dispositions of SIGPIPE and SIGCHLD are the defaults whatever the viewer set. -1 when it
// could not start (for instance, no such program).
static pid_t spawn(char* const* argv) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// A free slot for a child, after reaping the finished ones if needed; null when all are busy.
static X11Child* free_child_slot() {
    for (int pass = 0; pass < 2; ++pass) {
        for (X11Child& c : x11_state.children)
            if (c.pid <= 0) return &c;
        x11_reap_children();
    }
    return nullptr;
}

// xdg-open on the folder; nothing is reported when it cannot start.
static void open_folder_fallback(const char* folder) {
    X11Child* slot = free_child_slot();
    if (!slot) return;
    char* argv[] = {(char*)"xdg-open", (char*)folder, nullptr};
    pid_t pid = spawn(argv);
    if (pid > 0) *slot = X11Child{pid, nullptr};
}

void x11_reap_children() {
    for (X11Child& c : x11_state.children) {
        if (c.pid <= 0) continue;
        int status = 0;
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        // Ended (or already reaped by the system when SIGCHLD is ignored).
        char* fallback = c.fallback_folder;
        bool failed = r == c.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        c = X11Child{};
        if (fallback) {
            if (failed) open_folder_fallback(fallback);
            mem_free(fallback);
        }
    }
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
    mem_free(uri.data);
    mem_free(path);
    X11Child* slot = item ? free_child_slot() : nullptr;
    if (!slot) {
        mem_free(item);
        mem_free(dir);
        return;
    }
    // The URI is percent-encoded, so no comma in a name can split dbus-send's array.
    char* argv[] = {(char*)"dbus-send",
                    (char*)"--session",
                    (char*)"--dest=org.freedesktop.FileManager1",
                    (char*)"--type=method_call",
                    (char*)"/org/freedesktop/FileManager1",
                    (char*)"org.freedesktop.FileManager1.ShowItems",
                    item,
                    (char*)"string:",
                    nullptr};
    pid_t pid = spawn(argv);
    mem_free(item);
    if (pid > 0) {
        *slot = X11Child{pid, dir};
        return;
    }
    open_folder_fallback(dir);
    mem_free(dir);
}

void show_in_explorer(Str folder, Str name) { x11_show_in_file_manager(folder, name); }
