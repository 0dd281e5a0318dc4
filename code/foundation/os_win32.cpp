// The OS seam (foundation/os.h) on Windows, every call through the `sys` table.
// Says what the system does and nothing more: growth rules, block headers, path normalisation
// and the folder-walk contract belong to the portable code above this file.
#include <atomic>
#include <new>
#include "foundation/os.h"
#include "foundation/str.h"
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"

u64 counter_frequency = 1;
u64 page_size = 4096;
const bool os_backslash_separates = true;

void os_init() { load_system_api(); }

// ---------------------------------------------------------------- address space and heap

void* os_reserve(u64 size) { return sys.VirtualAlloc(nullptr, (SIZE_T)size, MEM_RESERVE, PAGE_READWRITE); }

bool os_commit(void* base, u64 size) { return sys.VirtualAlloc(base, (SIZE_T)size, MEM_COMMIT, PAGE_READWRITE) != nullptr; }

u64 os_installed_memory() {
    ULONGLONG kib = 0;
    if (!sys.GetPhysicallyInstalledSystemMemory || !sys.GetPhysicallyInstalledSystemMemory(&kib)) return 0;
    return (u64)kib * 1024;
}

void* os_heap_alloc(u64 size) { return sys.HeapAlloc(sys.GetProcessHeap(), 0, (SIZE_T)size); }
void* os_heap_alloc_zeroed(u64 size) { return sys.HeapAlloc(sys.GetProcessHeap(), HEAP_ZERO_MEMORY, (SIZE_T)size); }

void* os_heap_realloc(void* block, u64 size) {
    // HeapReAlloc refuses a null block; a null block is a plain allocation here.
    if (!block) return os_heap_alloc(size);
    return sys.HeapReAlloc(sys.GetProcessHeap(), 0, block, (SIZE_T)size);
}

void os_heap_free(void* block) {
    if (block) sys.HeapFree(sys.GetProcessHeap(), 0, block);
}

// ---------------------------------------------------------------- files

// ReadFile and WriteFile count in 32 bits: larger transfers go in pieces of this size.
constexpr DWORD FILE_CHUNK = 1u << 30;

void* os_file_open_read(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    utf8_to_wide(path, wide);
    HANDLE file = sys.CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool os_file_size(void* file, u64* size) {
    LARGE_INTEGER s = {};
    if (!sys.GetFileSizeEx((HANDLE)file, &s) || s.QuadPart < 0) return false;
    *size = (u64)s.QuadPart;
    return true;
}

bool os_file_read(void* file, void* into, u64 size) {
    u8* at = (u8*)into;
    while (size > 0) {
        DWORD want = size < FILE_CHUNK ? (DWORD)size : FILE_CHUNK;
        DWORD got = 0;
        // A read that ends early (the file shrank, a device gave up) reports 0 bytes: not whole.
        if (!sys.ReadFile((HANDLE)file, at, want, &got, nullptr) || got == 0) return false;
        at += got;
        size -= got;
    }
    return true;
}

void os_file_close(void* file) { sys.CloseHandle((HANDLE)file); }

bool os_file_write(Str path, const void* data, u64 size) {
    wchar_t wide[WIDE_PATH_UNITS];
    utf8_to_wide(path, wide);
    HANDLE file = sys.CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const u8* at = (const u8*)data;
    bool ok = true;
    while (ok && size > 0) {
        DWORD want = size < FILE_CHUNK ? (DWORD)size : FILE_CHUNK;
        DWORD put = 0;
        ok = sys.WriteFile(file, at, want, &put, nullptr) && put == want;
        at += want;
        size -= want;
    }
    return sys.CloseHandle(file) && ok;
}

// Writes size bytes in pieces, as WriteFile counts in 32 bits.
static bool write_pieces(HANDLE file, const u8* at, u64 size) {
    while (size > 0) {
        DWORD want = size < FILE_CHUNK ? (DWORD)size : FILE_CHUNK;
        DWORD put = 0;
        if (!sys.WriteFile(file, at, want, &put, nullptr) || put != want) return false;
        at += want;
        size -= want;
    }
    return true;
}

void* os_file_create(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    utf8_to_wide(path, wide);
    // Others may read the file (a user looking at the log) while it is written.
    HANDLE file = sys.CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool os_file_append(void* file, const void* data, u64 size) { return write_pieces((HANDLE)file, (const u8*)data, size); }

bool os_path_exists(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    return utf8_to_wide(path, wide) > 0 && sys.GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// The zip's folder is the viewer's own: config/ beside the executable holds the settings.
Str os_user_config_home() { return Str{}; }

bool os_make_folder(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    if (utf8_to_wide(path, wide) <= 0) return false;
    if (sys.CreateDirectoryW(wide, nullptr)) return true;
    DWORD attributes = sys.GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool os_local_time(const OsTime& utc, OsTime* local) {
    SYSTEMTIME in = {utc.year, utc.month, utc.day_of_week, utc.day, utc.hour, utc.minute, utc.second, utc.millisecond};
    SYSTEMTIME out = {};
    // The time zone's rule for that date, not today's: a summer date shows summer time in winter.
    if (!sys.SystemTimeToTzSpecificLocalTime || !sys.SystemTimeToTzSpecificLocalTime(nullptr, &in, &out)) return false;
    *local = OsTime{out.wYear, out.wMonth, out.wDayOfWeek, out.wDay, out.wHour, out.wMinute, out.wSecond, out.wMilliseconds};
    return true;
}

// ---------------------------------------------------------------- folders

static void fill_dir_entry(const WIN32_FIND_DATAW* found, OsDirEntry* entry) {
    int n = sys.WideCharToMultiByte(CP_UTF8, 0, found->cFileName, -1, entry->name, (int)sizeof entry->name, nullptr,
                                    nullptr);
    if (n <= 0) n = 1;  // cannot happen for a name of at most MAX_PATH units; leaves it empty
    entry->name[n - 1] = 0;
    entry->size = ((u64)found->nFileSizeHigh << 32) | found->nFileSizeLow;
    entry->is_folder = (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    SYSTEMTIME t = {};
    if (!sys.FileTimeToSystemTime(&found->ftLastWriteTime, &t)) t = SYSTEMTIME{};
    entry->time = OsTime{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void* os_dir_first(const char* folder, OsDirEntry* entry) {
    wchar_t pattern[WIDE_PATH_UNITS];
    int n = utf8_to_wide(str_from(folder), pattern);
    if (n == 0 || n + 1 >= WIDE_PATH_UNITS) return nullptr;
    pattern[n] = L'*';
    pattern[n + 1] = 0;
    WIN32_FIND_DATAW found;
    HANDLE it = sys.FindFirstFileW(pattern, &found);
    if (it == INVALID_HANDLE_VALUE) return nullptr;
    fill_dir_entry(&found, entry);
    return it;
}

bool os_dir_next(void* iterator, OsDirEntry* entry) {
    WIN32_FIND_DATAW found;
    if (!sys.FindNextFileW((HANDLE)iterator, &found)) return false;
    fill_dir_entry(&found, entry);
    return true;
}

void os_dir_close(void* iterator) { sys.FindClose((HANDLE)iterator); }

// ---------------------------------------------------------------- shared libraries

void* os_library_load(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    utf8_to_wide(path, wide);
    // The loader's documentation asks for backslashes in a library path; '/' is the viewer's
    // separator everywhere else, so turn it back here.
    for (wchar_t* c = wide; *c; ++c)
        if (*c == L'/') *c = L'\\';
    // A search flag takes a full path as it is; a relative one would be looked for in System32.
    wchar_t full[WIDE_PATH_UNITS];
    DWORD units = sys.GetFullPathNameW(wide, WIDE_PATH_UNITS, full, nullptr);
    if (units == 0 || units >= WIDE_PATH_UNITS) return nullptr;
    // The library's own imports, and what it loads by name later, come from System32 only.
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR is left out on purpose: it would search the library's
    // folder first, so that a DLL planted in plugins/ under the name of a system library a
    // plug-in imports (windowscodecs.dll, say) would be taken. A plug-in with libraries of its
    // own loads them by full path.
    return sys.LoadLibraryExW(full, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* os_library_symbol(void* library, const char* name) {
    FARPROC proc = GetProcAddress((HMODULE)library, name);
    void* symbol;
    memcpy(&symbol, &proc, sizeof symbol);
    return symbol;
}

void os_library_free(void* library) { sys.FreeLibrary((HMODULE)library); }

// ---------------------------------------------------------------- threads and locks

struct ThreadStart {
    void (*entry)(void* arg);
    void* arg;
};

static DWORD WINAPI thread_main(void* param) {
    ThreadStart start = *(ThreadStart*)param;
    os_heap_free(param);
    start.entry(start.arg);
    return 0;
}

bool os_thread_start(void (*entry)(void* arg), void* arg, u64* handle) {
    ThreadStart* start = (ThreadStart*)os_heap_alloc(sizeof(ThreadStart));
    if (!start) return false;
    *start = ThreadStart{entry, arg};
    // Created suspended so the handle is stored before the entry can run and read it.
    HANDLE thread = sys.CreateThread(nullptr, 0, thread_main, start, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        os_heap_free(start);
        return false;
    }
    *handle = (u64)thread;
    sys.ResumeThread(thread);
    return true;
}

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(OsMutex::storage) && alignof(CRITICAL_SECTION) <= alignof(OsMutex),
              "OsMutex holds a critical section");

void os_mutex_init(OsMutex* mutex) { sys.InitializeCriticalSection((CRITICAL_SECTION*)mutex->storage); }
void os_mutex_enter(OsMutex* mutex) { sys.EnterCriticalSection((CRITICAL_SECTION*)mutex->storage); }
void os_mutex_leave(OsMutex* mutex) { sys.LeaveCriticalSection((CRITICAL_SECTION*)mutex->storage); }

// ---------------------------------------------------------------- the wake-able sleep
//
// The sleeper suspends itself with SuspendThread; a signaller resumes it with ResumeThread.
// `pending` keeps a wake that finds the sleeper awake. `state` says who may touch the suspend
// count: RUNNING (the sleeper is not committed to sleeping), SLEEPING (it is about to suspend
// or is suspended), WAKING (exactly one signaller owns the resume). All operations are seq_cst.
//
// wait:   W1 if exchange(pending, 0) was 1: return.
//         W2 state = SLEEPING.
//         W3 if exchange(pending, 0) was 1 and CAS(state, SLEEPING -> RUNNING) succeeds: return.
//         W4 SuspendThread(self).
//         W5 exchange(pending, 0); state = RUNNING; return.
// signal: S1 pending = 1.
//         S2 if CAS(state, SLEEPING -> WAKING) succeeds: ResumeThread until it reports a
//            previous suspend count above 0 (the sleeper really was suspended and now runs),
//            yielding between tries while the sleeper has not reached W4 yet.
//
// Interleavings of one signal with one wait:
// - S1 before W1 or W3's exchange: the wait sees pending and returns without suspending. If the
//   signal's S2 came after W2, its CAS and W3's CAS race: if W3's wins, S2 finds RUNNING and
//   does nothing; if S2's wins, W3 fails and the sleeper goes on to W4 so that the resume loop,
//   which waits for a suspended thread, ends; W5 then returns.
// - S1 after W3's exchange: state is SLEEPING from W2 until W5, so S2's CAS succeeds and the
//   loop resumes the sleeper whether it reached W4 before the first ResumeThread or after it
//   (ResumeThread on a running thread changes nothing and reports 0, so the loop tries again).
// - Several signallers: only one CAS moves SLEEPING to WAKING; the others only set pending,
//   which W5 consumes (they came before the wait returned) or the next W1 consumes.
// The resume loop ends before the sleeper passes W4, and state leaves WAKING only at W5, so a
// loop never overlaps the next wait. W5 clears pending with an exchange so the return
// synchronises with every signal it consumed. Should SuspendThread fail, W5 still moves state
// on and the loop, which watches state, stops.

enum : u32 { WAKE_RUNNING, WAKE_SLEEPING, WAKE_WAKING };

struct WakeState {
    HANDLE thread;
    std::atomic<u32> pending;
    std::atomic<u32> state;
};
static_assert(sizeof(WakeState) <= sizeof(OsWake::storage) && alignof(WakeState) <= alignof(OsWake),
              "OsWake holds the wake state");
static_assert(std::atomic<u32>::is_always_lock_free, "the wake state needs lock-free atomics");

void os_wake_init(OsWake* wake, u64 thread_handle) {
    WakeState* w = new (wake->storage) WakeState;
    w->thread = (HANDLE)thread_handle;
    w->pending.store(0);
    w->state.store(WAKE_RUNNING);
}

void os_wake_wait(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    if (w->pending.exchange(0)) return;
    w->state.store(WAKE_SLEEPING);
    if (w->pending.exchange(0)) {
        u32 expected = WAKE_SLEEPING;
        if (w->state.compare_exchange_strong(expected, WAKE_RUNNING)) return;
    }
    sys.SuspendThread(w->thread);
    w->pending.exchange(0);
    w->state.store(WAKE_RUNNING);
}

void os_wake_signal(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    w->pending.store(1);
    u32 expected = WAKE_SLEEPING;
    if (!w->state.compare_exchange_strong(expected, WAKE_WAKING)) return;
    while (w->state.load() == WAKE_WAKING) {
        DWORD previous = sys.ResumeThread(w->thread);
        if (previous != 0) break;  // resumed it, or the handle is unusable ((DWORD)-1)
        sys.SleepEx(0, FALSE);
    }
}

// ---------------------------------------------------------------- time, output, the executable

u64 os_counter() {
    LARGE_INTEGER now = {};
    sys.QueryPerformanceCounter(&now);
    return (u64)now.QuadPart;
}

void os_sleep_ms(u32 milliseconds) { sys.SleepEx(milliseconds, FALSE); }

void os_console_write(const void* data, u64 size) {
    // The log may run while the table is being bound, before these two are known.
    if (!sys.GetStdHandle || !sys.WriteFile) return;
    HANDLE out = sys.GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE) return;
    const u8* at = (const u8*)data;
    while (size > 0) {
        DWORD want = size < FILE_CHUNK ? (DWORD)size : FILE_CHUNK;
        DWORD put = 0;
        if (!sys.WriteFile(out, at, want, &put, nullptr) || put == 0) return;
        at += put;
        size -= put;
    }
}

Str os_exe_path() {
    wchar_t path[WIDE_PATH_UNITS];
    DWORD n = sys.GetModuleFileNameW(nullptr, path, WIDE_PATH_UNITS);
    // n equal to the capacity means the path was cut short: no usable path then.
    if (n == 0 || n >= (DWORD)WIDE_PATH_UNITS) return Str{0, nullptr};
    return wide_to_utf8(path, (int)n, 0);
}

Str os_absolute_path(Str path) {
    wchar_t relative[WIDE_PATH_UNITS], full[WIDE_PATH_UNITS];
    if (utf8_to_wide(path, relative) == 0) return Str{0, nullptr};
    DWORD units = sys.GetFullPathNameW(relative, WIDE_PATH_UNITS, full, nullptr);
    if (units == 0 || units >= (DWORD)WIDE_PATH_UNITS) return Str{0, nullptr};
    Str out = wide_to_utf8(full, (int)units, 0);
    for (s64 i = 0; i < out.len; ++i)
        if (out.data[i] == '\\') out.data[i] = '/';
    return out;
}
