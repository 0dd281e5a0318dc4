// The OS seam on POSIX (Linux): mmap/mprotect, malloc, whole-file I/O, opendir/fstatat,
// dlopen, pthreads and the monotonic clock. Only mechanism here; the rules live in the
// portable foundation.
#include "foundation/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

u64 counter_frequency = 1;
u64 page_size = 4096;
const bool os_backslash_separates = false;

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
    int fd = open(p.text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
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
        entry->size = st.st_size > 0 ? (u64)st.st_size : 0;
        struct tm tm;
        time_t seconds = st.st_mtim.tv_sec;
        if (!gmtime_r(&seconds, &tm)) memset(&tm, 0, sizeof tm);
        entry->time.year = (u16)(tm.tm_year + 1900);
        entry->time.month = (u16)(tm.tm_mon + 1);
        entry->time.day_of_week = (u16)tm.tm_wday;
        entry->time.day = (u16)tm.tm_mday;
        entry->time.hour = (u16)tm.tm_hour;
        entry->time.minute = (u16)tm.tm_min;
        entry->time.second = (u16)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
        entry->time.millisecond = (u16)(st.st_mtim.tv_nsec / 1000000);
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

// The wake is a binary semaphore: a flag under a mutex, and a condition variable to sleep on.
// The flag is set before the signal, so a wake that arrives before the wait is kept.
struct WakeState {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool pending;
};
static_assert(sizeof(WakeState) <= sizeof(OsWake::storage), "OsWake holds the wake state");

void os_wake_init(OsWake* wake, u64) {
    WakeState* w = (WakeState*)wake->storage;
    pthread_mutex_init(&w->lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&w->cond, &attr);
    pthread_condattr_destroy(&attr);
    w->pending = false;
}

void os_wake_wait(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    pthread_mutex_lock(&w->lock);
    while (!w->pending) pthread_cond_wait(&w->cond, &w->lock);
    w->pending = false;
    pthread_mutex_unlock(&w->lock);
}

void os_wake_signal(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    pthread_mutex_lock(&w->lock);
    w->pending = true;
    pthread_cond_signal(&w->cond);
    pthread_mutex_unlock(&w->lock);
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
