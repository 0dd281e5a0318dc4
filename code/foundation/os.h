// The seam between the portable code and the operating system: the few operations the
// viewer needs, said as what they do. Its back ends beside it, os_posix*.cpp and os_win32*.cpp,
// implement it; every rule built on top (growth, block headers, path forms, the folder-walk
// contract) lives in portable code, never here.
#pragma once
#include "base.h"
#include "str_record.h"

// Process-wide values, set once by os_init before anything else runs and only read after.
extern u64 counter_frequency;  // ticks per second of os_counter; never 0
extern u64 page_size;          // arena sizes are rounded up to this
// True on Windows, where '\\' separates path parts and is turned into '/' on entry; on POSIX a
// backslash is an ordinary file-name byte.
extern const bool os_backslash_separates;
// What the system calls, in the texts the user reads, the place a deleted file is moved to and
// the program that shows files in their folders: "the trash" and "the file manager" on Linux,
// "the Recycle Bin" and "File Explorer" on Windows.
extern const char os_trash_words[];
extern const char os_file_manager_words[];

// Fills the values above (and on Windows binds the system function table). Called first.
void os_init();

// Address space. os_reserve gives a range with no backing store, or null. os_commit makes the
// prefix [base, base + size) readable and writable; false when it cannot (past the reservation).
void* os_reserve(u64 size);
bool os_commit(void* base, u64 size);
u64 os_installed_memory();  // bytes of physical memory, 0 if unknown

// The process heap. Blocks may be released on any thread.
void* os_heap_alloc(u64 size);
void* os_heap_alloc_zeroed(u64 size);
void* os_heap_realloc(void* block, u64 size);  // null on failure, the old block stays valid
void os_heap_free(void* block);

// Whole-file access on UTF-8 paths with '/' separators. A handle is null on failure.
// os_file_open_read opens regular files only, and never waits: a pipe, a device or a folder of
// that name gives null at once.
void* os_file_open_read(Str path);
bool os_file_size(void* file, u64* size);
bool os_file_read(void* file, void* into, u64 size);  // true only when all size bytes arrived
void os_file_close(void* file);
// Creates or truncates the file and writes the bytes; false when anything failed.
bool os_file_write(Str path, const void* data, u64 size);
// Creates or truncates the file and keeps it open for appending; null on failure. Closed with
// os_file_close.
void* os_file_create(Str path);
bool os_file_append(void* file, const void* data, u64 size);
// False when the system says nothing by that name exists (a missing file or folder on the way);
// true for anything there, usable or not.
bool os_path_exists(Str path);

// The base folder of this user's settings as the system names it, without a trailing '/', in a
// new process-heap block the caller releases with os_heap_free: on POSIX $XDG_CONFIG_HOME when
// that is an absolute path, else $HOME/.config (HOME absolute too); on Windows the roaming
// application data, %APPDATA% when that is an absolute path, else the folder the shell knows
// for it, with '/' separators. The empty Str when none is known.
Str os_user_config_home();
// Creates the folder (its parent must exist), on POSIX readable by its owner alone; true when
// a folder of that name exists afterwards.
bool os_make_folder(Str path);
// True when a file can be made in the folder (named without a trailing '/'): a file of its own
// is created there and removed again. Asked, not guessed from permissions or attributes, which
// say nothing of what root, a share or a read-only mount allows.
bool os_folder_writable(Str folder);

// One folder entry as the system reports it; the time is UTC.
struct OsTime {
    u16 year, month, day_of_week /* 0 = Sunday */, day, hour, minute, second, millisecond;
};
struct OsDirEntry {
    char name[1025];  // UTF-8, NUL-terminated, no folder part
    u64 size;         // bytes; meaningless for a folder
    bool is_folder;
    // A regular file (links followed). Neither this nor is_folder: a pipe, a device, a socket,
    // a link that leads nowhere.
    bool is_file;
    OsTime time;      // last write, UTC
};
// The local time of this machine's time zone at the moment a UTC time names, with that
// moment's daylight-saving rule; false (local untouched) when it cannot be known.
bool os_local_time(const OsTime& utc, OsTime* local);

// folder is NUL-terminated and ends with '/'. os_dir_first returns the iterator (null when the
// folder cannot be listed or is empty) and fills the first entry; "." and ".." may be reported.
void* os_dir_first(const char* folder, OsDirEntry* entry);
bool os_dir_next(void* iterator, OsDirEntry* entry);
void os_dir_close(void* iterator);

// What a folder listing would report of the one path (links followed): false when it cannot be
// asked or nothing is there.
struct OsPathInfo {
    u64 size;  // bytes; meaningless for a folder
    bool is_file;  // as OsDirEntry.is_file
    bool is_folder;
    OsTime time;  // last write, UTC
};
bool os_path_info(Str path, OsPathInfo* info);

// Watching one folder for files made, removed, renamed or written, for the thread that sleeps
// in os_wake_wait_watching (the watch is that thread's alone). Not recursive. Changes are
// queued by the system from os_folder_watch on; none are reported before it.
struct OsFolderWatch {
    alignas(16) u8 storage[64];
};
// What a watch reports: the files of the folder, or the folders made in it or renamed into it
// (the watch of a folder's parent while the folder is away, for its return).
enum OsWatchKind : u8 { OS_WATCH_FILES = 0, OS_WATCH_FOLDERS = 1 };
// Watches folder (no trailing '/', but a root keeps its own: "/", "C:/") with a watch that is
// zeroed or was stopped; false (and nothing watched) when the system refuses it (no such folder,
// no watches left).
bool os_folder_watch(OsFolderWatch* watch, Str folder, OsWatchKind kind = OS_WATCH_FILES);
// Stops watching and drops what was queued; nothing on a zeroed or stopped watch.
void os_folder_unwatch(OsFolderWatch* watch);
// Hands the name of every file (or, for OS_WATCH_FOLDERS, every folder) that changed since the
// last call to report (once per change: a name may come several times), without waiting.
// Returns false when changes were lost, or the watch ended (the folder itself was removed or
// renamed): the folder must be listed afresh to know what changed. A watch that ended is stopped
// as by os_folder_unwatch, and lets go of the folder (on Windows a removed folder stays in the way
// of a new one of its name while a watch holds it). Windows tells a watch its folder's removal
// but not its rename: the watch goes on under the new name. Nothing, and true, on a watch not
// running.
bool os_folder_changes(OsFolderWatch* watch, void (*report)(void* context, Str name), void* context);
// Whether the watch is running: made, and neither stopped nor ended.
bool os_folder_watching(const OsFolderWatch* watch);

// Shared libraries.
void* os_library_load(Str path);  // null on failure
void* os_library_symbol(void* library, const char* name);
void os_library_free(void* library);

// Child processes: os_process.h, a unit of the seam of its own (the converter plug-in links it too).

// Threads. The entry runs at once on a new thread with arg. handle receives the system handle.
bool os_thread_start(void (*entry)(void* arg), void* arg, u64* handle);

// A recursive mutual-exclusion lock (a critical section on Windows).
struct OsMutex {
    alignas(16) u8 storage[64];
};
void os_mutex_init(OsMutex* mutex);
void os_mutex_enter(OsMutex* mutex);
void os_mutex_leave(OsMutex* mutex);

// Holds a lock from its declaration to the end of the scope: the one scope helper for every
// kind of lock, given the lock's enter and leave functions.
template <typename Lock, void (*Enter)(Lock*), void (*Leave)(Lock*)>
struct ScopedLock {
    Lock* lock;
    explicit ScopedLock(Lock* l) : lock(l) { Enter(lock); }
    ~ScopedLock() { Leave(lock); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
};
using MutexScope = ScopedLock<OsMutex, os_mutex_enter, os_mutex_leave>;

// A sleep one thread takes and others end. A wake given while the thread is not sleeping is
// kept, so the next os_wake_wait returns at once: no wake-up is ever lost; several wakes given
// before a wait are one. Made once and never released.
struct OsWake {
    alignas(16) u8 storage[192];
};
void os_wake_init(OsWake* wake);
void os_wake_wait(OsWake* wake);    // one thread sleeps on a wake
void os_wake_signal(OsWake* wake);  // any thread
// os_wake_wait that also ends when the running watch (null: none) has changes to report, or
// after timeout_ms (OS_WAIT_FOREVER: never). Returns what ended it: OS_WAKE_WOKEN when the wake
// was given (and is consumed, as by os_wake_wait), OS_WAKE_FOLDER when the watch has changes
// (they stay queued for os_folder_changes), both, or 0 on the timeout.
constexpr u32 OS_WAIT_FOREVER = 0xFFFFFFFFu;
enum : u32 { OS_WAKE_WOKEN = 1, OS_WAKE_FOLDER = 2 };
u32 os_wake_wait_watching(OsWake* wake, OsFolderWatch* watch, u32 timeout_ms);

// Time.
u64 os_counter();  // monotonic ticks, counter_frequency per second
void os_sleep_ms(u32 milliseconds);

// The log's stream: standard error on POSIX, standard output on Windows (where a windowed
// program usually has none). Failures (no stream attached) are ignored.
void os_console_write(const void* data, u64 size);

// The absolute form of path (relative to the working folder), with its folders resolved on POSIX,
// '/' separators kept; a new process-heap block (os_heap_free), the empty Str on failure.
Str os_absolute_path(Str path);

// ---- the desktop's trash (os_posix_trash.cpp, os_win32_trash.cpp) ----

constexpr s64 OS_TRASH_REASON_MAX = 200;
// What putting a trashed file back needs.
struct OsTrashed {
    char stored[4096];  // the file inside the trash; empty where the system keeps it (Windows)
    char info[4096];    // the trash's record of it (POSIX: its .trashinfo); may be empty
};
// Moves the file at path (absolute, '/' separators) into the desktop's trash: on POSIX the
// freedesktop.org trash (the home trash for a file on its file system, else the trash at the
// top of the file's own file system), on Windows the Recycle Bin. A move, never a copy and
// delete, and never a deletion: when the file cannot be moved it stays where it is, and false
// comes back with reason (NUL-terminated, at most OS_TRASH_REASON_MAX bytes) saying why.
bool os_trash_file(Str path, OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]);
// Moves a file that os_trash_file trashed back to path, and drops the trash's record of it.
// Never replaces a file that has taken its place: false, with the reason, when it cannot.
bool os_trash_restore(Str path, const OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]);

// ---- fonts of the system, for characters the viewer's own font lacks ----

struct OsFontFile {
    char path[1025];     // UTF-8, '/' separators
    s32 index;           // the font's number inside a collection (.ttc); 0 otherwise
    bool colour_bitmap;  // the font has no outlines, only colour bitmaps (os_font_colour_glyph)
};
// Up to max font files of the system that may hold the character, the likeliest first. On
// POSIX fontconfig's choice among the fonts that hold it: TrueType and OpenType fonts with
// outlines first, then fonts of colour bitmaps alone (colour emoji), marked colour_bitmap. On
// Windows the font DirectWrite's system font fallback picks for it, then those of the fonts
// every Windows has that exist in its font folder, in the order the script suggests; none is
// marked colour_bitmap. The count found, 0 when none.
s64 os_fonts_for_character(u32 codepoint, OsFontFile* out, s64 max);

// A character's picture in a font of colour bitmaps: the strike (one of the sizes the font
// holds) nearest at or above pixel_size, unscaled, with its metrics in that strike's pixels.
struct OsColourGlyph {
    s32 width, height;  // pixels
    s32 left;           // left of the picture from the pen
    s32 top;            // top of the picture above the baseline
    s32 advance;        // pen advance
    s32 line_height;    // ascender to descender of the strike, at least 1: the pixel size it
                        // was drawn for, in the sense of a text's pixel size
    u32* pixels;        // width x height premultiplied 0xAARRGGBB, rows without gaps, top row
                        // first; a process-heap block the caller frees with os_heap_free
};
// True with out filled when the font file (colour_bitmap, as os_fonts_for_character named it)
// has a colour picture for the character; false, out all zero, otherwise. On Windows always
// false: no font there is named colour_bitmap. Any thread.
bool os_font_colour_glyph(const OsFontFile* font, u32 codepoint, s32 pixel_size, OsColourGlyph* out);

// ---- the user's collation of file names (os_posix_collation.cpp, os_win32_collation.cpp) ----

// Writes the collation key of text (UTF-8; a byte that is not UTF-8 counts as U+FFFD) to
// key[0, cap) and returns its length. Keys compared byte by byte (memcmp over the shorter, then
// the shorter first) order their texts as the desktop's file manager orders names in the
// user's locale: the locale's alphabet, accents counted, letter case not; every character on
// its own, digits too (runs of digits by value are the caller's). A length above cap means the
// key did not fit: call again with that much room. -1 when the system has no collator (nothing
// is written). The collator is made on first use and kept for the life of the process: on POSIX
// ICU's, for the first of LC_ALL, LC_COLLATE and LANG that is set (the root collation for "C",
// "POSIX" or none); on Windows the user's default locale's. Any thread.
s64 os_collation_key(Str text, u8* key, s64 cap);

// The running executable's full path in UTF-8 as the system reports it (separators untouched),
// in a new process-heap block the caller releases with os_heap_free; the empty Str on failure.
Str os_exe_path();
