// The OS seam on POSIX (Linux): mmap/mprotect, malloc, whole-file I/O, opendir/fstatat,
// dlopen, pthreads, eventfd and inotify, and the monotonic clock. Only mechanism here; the
// rules live in the portable foundation.
#include "foundation/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

u64 counter_frequency = 1;
u64 page_size = 4096;
const bool os_backslash_separates = false;
const char os_trash_words[] = "the trash";
const char os_file_manager_words[] = "the file manager";

void os_init() {
    counter_frequency = 1000000000ull;
    long p = sysconf(_SC_PAGESIZE);
    page_size = p > 0 ? (u64)p : 4096;
}

void* os_reserve(u64 size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool os_commit(void* base, u64 size) { return mprotect(base, size, PROT_READ | PROT_WRITE) == 0; }

u64 os_installed_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? (u64)pages * page_size : 0;
}

void* os_heap_alloc(u64 size) { return malloc(size ? size : 1); }
void* os_heap_alloc_zeroed(u64 size) { return calloc(1, size ? size : 1); }
void* os_heap_realloc(void* block, u64 size) { return realloc(block, size ? size : 1); }
void os_heap_free(void* block) { free(block); }

// Paths arrive as Str; the system wants them NUL-terminated. Producers write a NUL after the
// bytes, but a Str cut out of a longer text may not have one, so copy when it is absent.
struct CPath {
    char buffer[4096];
    const char* text;
};
static bool c_path(Str path, CPath* out) {
    if (!path.data || path.len <= 0 || path.len >= (s64)sizeof out->buffer) return false;
    if (memchr(path.data, 0, (size_t)path.len)) return false;  // an embedded NUL would cut the path
    memcpy(out->buffer, path.data, (size_t)path.len);
    out->buffer[path.len] = 0;
    out->text = out->buffer;
    return true;
}

// File handles are descriptors + 1, so that descriptor 0 is not the null handle.
void* os_file_open_read(Str path) {
    CPath p;
    if (!c_path(path, &p)) return nullptr;
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, for ever.
    int fd = open(p.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return (void*)(intptr_t)(fd + 1);
}

static int fd_of(void* file) { return (int)(intptr_t)file - 1; }

bool os_file_size(void* file, u64* size) {
    struct stat st;
    if (fstat(fd_of(file), &st) != 0 || st.st_size < 0) return false;
    *size = (u64)st.st_size;
    return true;
}

bool os_file_read(void* file, void* into, u64 size) {
    u8* at = (u8*)into;
    while (size) {
        ssize_t n = read(fd_of(file), at, size > (1u << 30) ? (1u << 30) : size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file ended early: not the whole file
        at += n;
        size -= (u64)n;
    }
    return true;
}

void os_file_close(void* file) { close(fd_of(file)); }

bool os_file_write(Str path, const void* data, u64 size) {
    CPath p;
    if (!c_path(path, &p)) return false;
    int fd = open(p.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const u8* at = (const u8*)data;
    bool ok = true;
    while (size) {
        ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        at += n;
        size -= (u64)n;
    }
    return close(fd) == 0 && ok;
}

void* os_file_create(Str path) {
    CPath p;
    if (!c_path(path, &p)) return nullptr;
    int fd = open(p.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? nullptr : (void*)(intptr_t)(fd + 1);
}

bool os_file_append(void* file, const void* data, u64 size) {
    const u8* at = (const u8*)data;
    while (size) {
        ssize_t n = write(fd_of(file), at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= (u64)n;
    }
    return true;
}

// A file time as UTC calendar fields.
static OsTime os_time_of(const struct timespec& when) {
    struct tm tm;
    time_t seconds = when.tv_sec;
    if (!gmtime_r(&seconds, &tm)) memset(&tm, 0, sizeof tm);
    return OsTime{(u16)(tm.tm_year + 1900), (u16)(tm.tm_mon + 1), (u16)tm.tm_wday, (u16)tm.tm_mday, (u16)tm.tm_hour,
                  (u16)tm.tm_min, (u16)(tm.tm_sec > 59 ? 59 : tm.tm_sec), (u16)(when.tv_nsec / 1000000)};
}

bool os_path_info(Str path, OsPathInfo* info) {
    CPath p;
    struct stat st;
    if (!c_path(path, &p)) return false;
    // As a listing reports it: a link that leads nowhere is the link itself.
    if (stat(p.text, &st) != 0 && lstat(p.text, &st) != 0) return false;
    info->is_folder = S_ISDIR(st.st_mode);
    info->is_file = S_ISREG(st.st_mode);
    info->size = st.st_size > 0 ? (u64)st.st_size : 0;
    info->time = os_time_of(st.st_mtim);
    return true;
}

bool os_path_exists(Str path) {
    CPath p;
    struct stat st;
    if (!c_path(path, &p)) return false;
    // Only "no such entry" means missing: a link that loops, say, is there but unusable.
    return stat(p.text, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

Str os_user_config_home() {
    // The XDG rule: an unset, empty or relative XDG_CONFIG_HOME counts as not set.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* base = xdg && xdg[0] == '/' ? xdg : getenv("HOME");
    const char* tail = base == xdg ? "" : "/.config";
    if (!base || base[0] != '/') return Str{};
    size_t base_len = strlen(base), tail_len = strlen(tail);
    // "/home/u/" and "/home/u" alike; a root of "/" keeps its slash only when nothing follows.
    while (base_len > (*tail ? 0u : 1u) && base[base_len - 1] == '/') --base_len;
    char* data = (char*)malloc(base_len + tail_len + 1);
    if (!data) return Str{};
    memcpy(data, base, base_len);
    memcpy(data + base_len, tail, tail_len + 1);
    return Str{(s64)(base_len + tail_len), data};
}

bool os_make_folder(Str path) {
    CPath p;
    if (!c_path(path, &p)) return false;
    struct stat st;
    if (mkdir(p.text, 0700) == 0) return true;
    return errno == EEXIST && stat(p.text, &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_folder_writable(Str folder) {
    static const char probe[] = "/.brisalux-write-test-XXXXXX";
    CPath p;
    if (!folder.data || folder.len <= 0 || folder.len + (s64)sizeof probe > (s64)sizeof p.buffer) return false;
    if (memchr(folder.data, 0, (size_t)folder.len)) return false;
    memcpy(p.buffer, folder.data, (size_t)folder.len);
    memcpy(p.buffer + folder.len, probe, sizeof probe);
    int fd = mkostemp(p.buffer, O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    unlink(p.buffer);
    return true;
}

bool os_local_time(const OsTime& utc, OsTime* local) {
    struct tm tm = {};
    tm.tm_year = (int)utc.year - 1900;
    tm.tm_mon = (int)utc.month - 1;
    tm.tm_mday = (int)utc.day;
    tm.tm_hour = (int)utc.hour;
    tm.tm_min = (int)utc.minute;
    tm.tm_sec = (int)utc.second;
    time_t seconds = timegm(&tm);
    struct tm out;
    if (seconds == (time_t)-1 || !localtime_r(&seconds, &out)) return false;
    *local = OsTime{(u16)(out.tm_year + 1900), (u16)(out.tm_mon + 1), (u16)out.tm_wday, (u16)out.tm_mday,
                    (u16)out.tm_hour, (u16)out.tm_min, (u16)(out.tm_sec > 59 ? 59 : out.tm_sec), utc.millisecond};
    return true;
}

struct DirIterator {
    DIR* dir;
};

static bool dir_fill(DirIterator* it, OsDirEntry* entry) {
    for (;;) {
        struct dirent* d = readdir(it->dir);
        if (!d) return false;
        size_t n = strlen(d->d_name);
        if (n >= sizeof entry->name) continue;
        memcpy(entry->name, d->d_name, n + 1);
        struct stat st;
        // Follows symbolic links; a dangling link is reported as the link itself.
        if (fstatat(dirfd(it->dir), d->d_name, &st, 0) != 0 &&
            fstatat(dirfd(it->dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry->is_folder = S_ISDIR(st.st_mode);
        entry->is_file = S_ISREG(st.st_mode);
        entry->size = st.st_size > 0 ? (u64)st.st_size : 0;
        entry->time = os_time_of(st.st_mtim);
        return true;
    }
}

void* os_dir_first(const char* folder, OsDirEntry* entry) {
    DIR* dir = opendir(folder);
    if (!dir) return nullptr;
    DirIterator* it = (DirIterator*)malloc(sizeof(DirIterator));
    if (!it) {
        closedir(dir);
        return nullptr;
    }
    it->dir = dir;
    if (!dir_fill(it, entry)) {
        os_dir_close(it);
        return nullptr;
    }
    return it;
}

bool os_dir_next(void* iterator, OsDirEntry* entry) { return dir_fill((DirIterator*)iterator, entry); }

void os_dir_close(void* iterator) {
    DirIterator* it = (DirIterator*)iterator;
    closedir(it->dir);
    free(it);
}

void* os_library_load(Str path) {
    CPath p;
    if (!c_path(path, &p)) return nullptr;
    return dlopen(p.text, RTLD_NOW | RTLD_LOCAL);
}

void* os_library_symbol(void* library, const char* name) { return dlsym(library, name); }
void os_library_free(void* library) { dlclose(library); }

namespace {
struct ThreadStart {
    void (*entry)(void*);
    void* arg;
};
}  // namespace

// Held while a new thread's handle is being stored; the thread passes it before its entry runs,
// so the entry always sees its own handle.
static pthread_mutex_t handle_lock = PTHREAD_MUTEX_INITIALIZER;

static void* thread_main(void* p) {
    pthread_mutex_lock(&handle_lock);
    pthread_mutex_unlock(&handle_lock);
    ThreadStart start = *(ThreadStart*)p;
    free(p);
    start.entry(start.arg);
    return nullptr;
}

bool os_thread_start(void (*entry)(void* arg), void* arg, u64* handle) {
    ThreadStart* start = (ThreadStart*)malloc(sizeof(ThreadStart));
    if (!start) return false;
    *start = ThreadStart{entry, arg};
    pthread_mutex_lock(&handle_lock);
    pthread_t t;
    int rc = pthread_create(&t, nullptr, thread_main, start);
    if (rc == 0) {
        *handle = (u64)t;
        pthread_detach(t);
    }
    pthread_mutex_unlock(&handle_lock);
    if (rc != 0) free(start);
    return rc == 0;
}

static_assert(sizeof(pthread_mutex_t) <= sizeof(OsMutex::storage), "OsMutex holds a pthread mutex");

void os_mutex_init(OsMutex* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init((pthread_mutex_t*)mutex->storage, &attr);
    pthread_mutexattr_destroy(&attr);
}
void os_mutex_enter(OsMutex* mutex) { pthread_mutex_lock((pthread_mutex_t*)mutex->storage); }
void os_mutex_leave(OsMutex* mutex) { pthread_mutex_unlock((pthread_mutex_t*)mutex->storage); }

// The wake is an eventfd: a signal adds to its count, a wait sleeps until the count is above 0
// and reads it back to 0, so a wake that arrives before the wait is kept and several are one.
// Being a descriptor, it can be waited on together with a folder watch's.
struct WakeState {
    int fd;
};
static_assert(sizeof(WakeState) <= sizeof(OsWake::storage), "OsWake holds the wake state");

void os_wake_init(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    w->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Takes the wake's count back to 0; true when there was one.
static bool wake_consume(WakeState* w) {
    u64 count = 0;
    for (;;) {
        ssize_t n = read(w->fd, &count, sizeof count);
        if (n < 0 && errno == EINTR) continue;
        return n == (ssize_t)sizeof count;
    }
}

void os_wake_signal(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    u64 one = 1;
    while (write(w->fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The watch's state: the inotify descriptor, the watch on the folder in it, and what it reports.
struct WatchState {
    int fd;
    int descriptor;
    bool running;
    bool folders;  // OS_WATCH_FOLDERS
};
static_assert(sizeof(WatchState) <= sizeof(OsFolderWatch::storage), "OsFolderWatch holds the watch state");

static WatchState* running_watch(OsFolderWatch* watch) {
    WatchState* state = watch ? (WatchState*)watch->storage : nullptr;
    return state && state->running ? state : nullptr;
}

u32 os_wake_wait_watching(OsWake* wake, OsFolderWatch* watch, u32 timeout_ms) {
    WakeState* w = (WakeState*)wake->storage;
    WatchState* folder = running_watch(watch);
    struct pollfd fds[2] = {{w->fd, POLLIN, 0}, {folder ? folder->fd : -1, POLLIN, 0}};
    int timeout = timeout_ms == OS_WAIT_FOREVER ? -1 : (int)(timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : timeout_ms);
    u64 start = os_counter();
    for (;;) {
        int n = poll(fds, folder ? 2 : 1, timeout);
        if (n >= 0) break;
        if (errno != EINTR) return 0;
        if (timeout >= 0) {
            u64 waited_ms = (os_counter() - start) / 1000000ull;
            timeout = waited_ms >= (u64)timeout ? 0 : timeout - (int)waited_ms;
        }
    }
    u32 what = 0;
    if ((fds[0].revents & POLLIN) && wake_consume(w)) what |= OS_WAKE_WOKEN;
    if (folder && (fds[1].revents & POLLIN)) what |= OS_WAKE_FOLDER;
    return what;
}

void os_wake_wait(OsWake* wake) {
    while (!(os_wake_wait_watching(wake, nullptr, OS_WAIT_FOREVER) & OS_WAKE_WOKEN)) {
    }
}

bool os_folder_watch(OsFolderWatch* watch, Str folder, OsWatchKind kind) {
    WatchState* state = (WatchState*)watch->storage;
    *state = WatchState{-1, -1, false, false};
    CPath p;
    if (!c_path(folder, &p)) return false;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    // Files: made, removed, renamed in or out, and written (reported once the writer closes the
    // file). Folders: made or renamed in. Both: the folder's own removal or rename.
    u32 mask = kind == OS_WATCH_FOLDERS
                   ? IN_CREATE | IN_MOVED_TO
                   : IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
    int descriptor = inotify_add_watch(fd, p.text, mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (descriptor < 0) {
        close(fd);
        return false;
    }
    *state = WatchState{fd, descriptor, true, kind == OS_WATCH_FOLDERS};
    return true;
}

void os_folder_unwatch(OsFolderWatch* watch) {
    WatchState* state = running_watch(watch);
    if (!state) return;
    close(state->fd);  // the watch goes with its descriptor, and so does whatever was queued
    *state = WatchState{-1, -1, false, false};
}

bool os_folder_watching(const OsFolderWatch* watch) { return running_watch(const_cast<OsFolderWatch*>(watch)) != nullptr; }

bool os_folder_changes(OsFolderWatch* watch, void (*report)(void* context, Str name), void* context) {
    WatchState* state = running_watch(watch);
    if (!state) return true;
    bool whole = true, ended = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(state->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
            const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
            at += (ssize_t)sizeof(struct inotify_event) + (ssize_t)event->len;
            if (event->mask & IN_Q_OVERFLOW) whole = false;
            // The folder itself went: its watch ends (a folder renamed would go on being watched
            // under its new name, which is no longer the one asked for), and what it held is for a
            // listing to tell.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ended = true;
            bool is_folder = (event->mask & IN_ISDIR) != 0;
            if (event->len > 0 && is_folder == state->folders)
                report(context, Str{(s64)strlen(event->name), (char*)event->name});
        }
    }
    if (ended) os_folder_unwatch(watch);
    return whole && !ended;
}

u64 os_counter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
}

void os_sleep_ms(u32 milliseconds) {
    struct timespec ts = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void os_console_write(const void* data, u64 size) {
    const u8* at = (const u8*)data;
    while (size) {
        ssize_t n = write(2, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        size -= (u64)n;
    }
}

Str os_exe_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return Str{};
    char* data = (char*)malloc((size_t)n + 1);
    if (!data) return Str{};
    memcpy(data, buffer, (size_t)n);
    data[n] = 0;
    return Str{(s64)n, data};
}

Str os_absolute_path(Str path) {
    CPath p;
    if (!c_path(path, &p)) return Str{};
    // The folder is resolved, the name kept as it is: a link named here stays that link.
    char folder[4096], resolved[PATH_MAX];
    const char* slash = strrchr(p.text, '/');
    const char* name = slash ? slash + 1 : p.text;
    size_t folder_len = slash ? (size_t)(slash - p.text) : 0;
    memcpy(folder, p.text, folder_len);
    folder[folder_len] = 0;
    const char* start = slash ? (folder_len ? folder : "/") : ".";
    if (!realpath(start, resolved)) return Str{};
    size_t base = strcmp(resolved, "/") == 0 ? 0 : strlen(resolved);
    size_t n = base + 1 + strlen(name);
    char* out = (char*)malloc(n + 1);
    if (!out) return Str{};
    memcpy(out, resolved, base);
    out[base] = '/';
    memcpy(out + base + 1, name, strlen(name) + 1);
    return Str{(s64)n, out};
}
