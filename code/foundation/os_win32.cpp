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
const char os_trash_words[] = "the Recycle Bin";
const char os_file_manager_words[] = "File Explorer";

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
    // Shared for deleting too: a file being read here can be renamed, moved or deleted by anyone
    // meanwhile, as on POSIX (the folder watch then tells the viewer).
    HANDLE file = sys.CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A pipe, a console or a device ("NUL", "COM1") is no file to read whole.
    if (sys.GetFileType(file) != FILE_TYPE_DISK) {
        sys.CloseHandle(file);
        return nullptr;
    }
    return file;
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

// A file time as UTC calendar fields.
static OsTime os_time_of(const FILETIME& when) {
    SYSTEMTIME t = {};
    if (!sys.FileTimeToSystemTime(&when, &t)) t = SYSTEMTIME{};
    return OsTime{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

bool os_path_info(Str path, OsPathInfo* info) {
    wchar_t wide[WIDE_PATH_UNITS];
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (utf8_to_wide(path, wide) <= 0 || !sys.GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return false;
    info->is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->is_file = !info->is_folder && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    info->size = ((u64)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    info->time = os_time_of(data.ftLastWriteTime);
    return true;
}

bool os_path_exists(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    return utf8_to_wide(path, wide) > 0 && sys.GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// A drive's "X:\..." or a share's "\\server\..." (either separator): not relative to anything.
static bool absolute_path(const wchar_t* p, size_t n) {
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    bool letter = n >= 1 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
    return (letter && n >= 3 && p[1] == L':' && separator(p[2])) || (n >= 2 && separator(p[0]) && separator(p[1]));
}

Str os_user_config_home() {
    wchar_t path[WIDE_PATH_UNITS];
    // The environment first, as a user may point it elsewhere; the shell's folder when it is not
    // set, cut short or relative.
    DWORD n = sys.GetEnvironmentVariableW ? sys.GetEnvironmentVariableW(L"APPDATA", path, WIDE_PATH_UNITS) : 0;
    if (n >= (DWORD)WIDE_PATH_UNITS || !absolute_path(path, n)) {
        n = 0;
        if (sys.SHGetFolderPathW && sys.SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
            n = (DWORD)wcsnlen(path, MAX_PATH);
        if (!absolute_path(path, n)) return Str{};
    }
    Str out = wide_to_utf8(path, (int)n, 0);
    for (s64 i = 0; i < out.len; ++i)
        if (out.data[i] == '\\') out.data[i] = '/';
    // "C:/Users/u/AppData/Roaming/" and a bare "C:/" alike lose the separator at the end.
    while (out.len > 1 && out.data[out.len - 1] == '/') out.data[--out.len] = 0;
    return out;
}

bool os_make_folder(Str path) {
    wchar_t wide[WIDE_PATH_UNITS];
    if (utf8_to_wide(path, wide) <= 0) return false;
    if (sys.CreateDirectoryW(wide, nullptr)) return true;
    DWORD attributes = sys.GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool os_folder_writable(Str folder) {
    wchar_t path[WIDE_PATH_UNITS];
    int n = utf8_to_wide(folder, path);
    static const wchar_t probe[] = L"/.brisalux-write-test-";
    constexpr int PROBE_UNITS = (int)(sizeof probe / sizeof probe[0]) - 1;
    if (n <= 0 || n + PROBE_UNITS + 16 + 1 > WIDE_PATH_UNITS) return false;
    memcpy(path + n, probe, sizeof probe);
    // Deleted on close by the system, so nothing stays behind whatever happens to the process; a
    // name that is taken is tried again with another.
    for (int attempt = 0; attempt < 4; ++attempt) {
        u64 tag = os_counter() + (u64)attempt;
        wchar_t* at = path + n + PROBE_UNITS;
        for (int i = 15; i >= 0; --i, tag >>= 4) at[i] = L"0123456789abcdef"[tag & 15];
        at[16] = 0;
        HANDLE file = sys.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            sys.CloseHandle(file);
            return true;
        }
        if (sys.GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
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
    entry->is_file = !entry->is_folder && !(found->dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    entry->time = os_time_of(found->ftLastWriteTime);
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
// The wake is an auto-reset event: SetEvent leaves it signalled until one wait takes it, so a
// wake given before the wait is kept and several are one. A folder watch's pending read has an
// event of its own, and the loader sleeps on both.

struct WakeState {
    HANDLE event;
};
static_assert(sizeof(WakeState) <= sizeof(OsWake::storage), "OsWake holds the wake state");

void os_wake_init(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    w->event = sys.CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void os_wake_signal(OsWake* wake) {
    WakeState* w = (WakeState*)wake->storage;
    if (w->event) sys.SetEvent(w->event);
}

// ---------------------------------------------------------------- watching a folder
//
// One ReadDirectoryChangesW is kept pending on the folder, completing into the block's buffer
// and signalling its manual-reset event; os_folder_changes takes what completed and asks again.
// The request is made and cancelled by the thread that owns the watch (CancelIo cancels only
// the calling thread's requests). A request that fails (the folder was removed: it then stays
// pending deletion, in the way of a new folder of its name, until the handle is closed) ends the
// watch.

constexpr DWORD WATCH_BUFFER_BYTES = 64 * 1024;
constexpr DWORD WATCH_FILES_FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

struct WatchBlock {
    HANDLE folder;
    HANDLE event;
    OVERLAPPED overlapped;
    DWORD filter;  // what is asked for: files, or folders (OS_WATCH_FOLDERS)
    bool pending;  // a request is outstanding: the event will be signalled
    alignas(DWORD) u8 buffer[WATCH_BUFFER_BYTES];
};
struct WatchState {
    WatchBlock* block;  // null while nothing is watched
};
static_assert(sizeof(WatchState) <= sizeof(OsFolderWatch::storage), "OsFolderWatch holds the watch state");

static WatchBlock* watch_block(OsFolderWatch* watch) { return watch ? ((WatchState*)watch->storage)->block : nullptr; }

// Asks for the next changes; false when the system refuses (the folder is gone).
static bool watch_arm(WatchBlock* block) {
    sys.ResetEvent(block->event);
    block->overlapped = OVERLAPPED{};
    block->overlapped.hEvent = block->event;
    block->pending = sys.ReadDirectoryChangesW(block->folder, block->buffer, WATCH_BUFFER_BYTES, FALSE, block->filter,
                                               nullptr, &block->overlapped, nullptr) != 0;
    return block->pending;
}

bool os_folder_watch(OsFolderWatch* watch, Str folder, OsWatchKind kind) {
    WatchState* state = (WatchState*)watch->storage;
    state->block = nullptr;
    wchar_t wide[WIDE_PATH_UNITS];
    if (utf8_to_wide(folder, wide) <= 0) return false;
    WatchBlock* block = (WatchBlock*)os_heap_alloc_zeroed(sizeof(WatchBlock));
    if (!block) return false;
    block->filter = kind == OS_WATCH_FOLDERS ? FILE_NOTIFY_CHANGE_DIR_NAME : WATCH_FILES_FILTER;
    // Shared for deletion too: the watch must not keep the folder from being removed or renamed.
    block->folder = sys.CreateFileW(wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    block->event = block->folder != INVALID_HANDLE_VALUE ? sys.CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (!block->event || !watch_arm(block)) {
        if (block->event) sys.CloseHandle(block->event);
        if (block->folder != INVALID_HANDLE_VALUE) sys.CloseHandle(block->folder);
        os_heap_free(block);
        return false;
    }
    state->block = block;
    return true;
}

void os_folder_unwatch(OsFolderWatch* watch) {
    WatchBlock* block = watch_block(watch);
    if (!block) return;
    if (block->pending) {
        // The buffer is the system's until the cancelled request has completed.
        DWORD bytes = 0;
        sys.CancelIo(block->folder);
        sys.GetOverlappedResult(block->folder, &block->overlapped, &bytes, TRUE);
    }
    sys.CloseHandle(block->event);
    sys.CloseHandle(block->folder);
    os_heap_free(block);
    ((WatchState*)watch->storage)->block = nullptr;
}

bool os_folder_watching(const OsFolderWatch* watch) { return watch_block(const_cast<OsFolderWatch*>(watch)) != nullptr; }

bool os_folder_changes(OsFolderWatch* watch, void (*report)(void* context, Str name), void* context) {
    WatchBlock* block = watch_block(watch);
    bool whole = true;
    // Each completion is taken and the request made again, until one is still pending.
    while (block && block->pending) {
        DWORD bytes = 0;
        if (!sys.GetOverlappedResult(block->folder, &block->overlapped, &bytes, FALSE)) {
            DWORD error = sys.GetLastError();
            if (error == ERROR_IO_INCOMPLETE) break;
            whole = false;
            block->pending = false;
            // More changes than the system kept: asked again. Anything else (the folder was
            // removed: ERROR_ACCESS_DENIED) ends the watch.
            if (error != ERROR_NOTIFY_ENUM_DIR || !watch_arm(block)) break;
            continue;
        }
        if (bytes == 0) whole = false;  // the buffer could not hold them all
        for (DWORD at = 0; bytes > 0 && at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
            const FILE_NOTIFY_INFORMATION* record = (const FILE_NOTIFY_INFORMATION*)(block->buffer + at);
            char name[4 * MAX_PATH + 4];
            int units = (int)(record->FileNameLength / sizeof(wchar_t));
            int n = units > 0 ? sys.WideCharToMultiByte(CP_UTF8, 0, record->FileName, units, name, (int)sizeof name - 1,
                                                        nullptr, nullptr)
                              : 0;
            if (n > 0) {
                name[n] = 0;
                report(context, Str{n, name});
            }
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
        if (!watch_arm(block)) {
            whole = false;
            break;
        }
    }
    // A request that could not be made again: the folder is gone, and so is the watch.
    if (block && !block->pending) os_folder_unwatch(watch);
    return whole;
}

u32 os_wake_wait_watching(OsWake* wake, OsFolderWatch* watch, u32 timeout_ms) {
    WakeState* w = (WakeState*)wake->storage;
    WatchBlock* block = watch_block(watch);
    HANDLE handles[2] = {w->event, block && block->pending ? block->event : nullptr};
    DWORD count = handles[1] ? 2 : 1;
    DWORD result = sys.WaitForMultipleObjects(count, handles, FALSE, timeout_ms == OS_WAIT_FOREVER ? INFINITE : timeout_ms);
    u32 what = 0;
    if (result == WAIT_OBJECT_0) what |= OS_WAKE_WOKEN;
    if (result == WAIT_OBJECT_0 + 1 || (count == 2 && sys.WaitForSingleObject(handles[1], 0) == WAIT_OBJECT_0))
        what |= OS_WAKE_FOLDER;
    return what;
}

void os_wake_wait(OsWake* wake) {
    while (!(os_wake_wait_watching(wake, nullptr, OS_WAIT_FOREVER) & OS_WAKE_WOKEN)) {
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
