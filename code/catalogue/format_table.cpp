// The format table and its spin lock. The lock is held only across table steps (lookup, append,
// flag read or write); nothing here blocks on another lock or calls out while holding it, except
// the thread allocator for an appended entry.
#include "catalogue/format_table.h"
#include <immintrin.h>

// Turns extensions into small table indices by linear search. format_of_name cuts the extension
// out of a name and passes it to format_intern, which finds or appends the entry; format_get and
// format_add_flags then work by that index. format_table_init has to run first, since the search
// skips slot 0 on the assumption that it is reserved.
Array format_table;
std::atomic<u32> format_lock{0};

void format_lock_acquire(std::atomic<u32>* lock) {
    while (lock->exchange(1, std::memory_order_acquire) != 0) _mm_pause();
}

void format_lock_release(std::atomic<u32>* lock) { lock->store(0, std::memory_order_release); }

void format_table_init() {
    format_table = array_create(sizeof(FormatEntry), 32);
    FormatEntry reserved = {};
    array_push(&format_table, sizeof(FormatEntry), &reserved);
}

s64 format_intern(Str ext) {
    FormatLockScope lock(&format_lock);
    FormatEntry* entries = array_at<FormatEntry>(format_table, 0);
    // Starts at 1 because the reserved entry's extension is empty too: a name without an extension
    // would otherwise match it and get index 0, which format_get and format_add_flags refuse.
    for (s64 i = 1; i < format_table.len; i++) {
        if (str_equal(entries[i].ext, ext)) return i;
    }
    FormatEntry added = {};
    Allocator* allocator = thread_allocator();
    char* copy = (char*)allocator->alloc(allocator->user, (u64)ext.len + 1);
    if (copy) {
        if (ext.len) memcpy(copy, ext.data, (size_t)ext.len);
        copy[ext.len] = 0;
        added.ext = Str{ext.len, copy};
    }
    array_push(&format_table, sizeof(FormatEntry), &added);
    return format_table.len - 1;
}

s64 format_of_name(Str name) {
    constexpr s64 MAX_EXT = 32;
    char ext[MAX_EXT + 1];
    s64 ext_len = 0;
    for (s64 i = name.len - 1; i >= 0; i--) {
        char c = name.data[i];
        if (c == '/') break;
        if (c == '.') {
            // For "a.PNG", i is 1 and len is 5 - 1 - 1 = 3; a trailing dot gives 0.
            s64 len = name.len - 1 - i;
            if (len <= MAX_EXT) {
                // Setting 0x20 turns 'P' (0x50) into 'p' (0x70) and leaves digits alone, but it
                // also alters some punctuation: '_' becomes 0x7F.
                for (s64 k = 0; k < len; k++) ext[k] = (char)(name.data[i + 1 + k] | 0x20);
                ext_len = len;
            }
            break;
        }
    }
    ext[ext_len] = 0;
    // ext lives on this stack frame, so format_intern's own copy is what the table keeps.
    return format_intern(Str{ext_len, ext});
}

FormatEntry format_get(s64 index) {
    FormatLockScope lock(&format_lock);
    if (index <= 0 || index >= format_table.len) return FormatEntry{};
    return *array_at<FormatEntry>(format_table, index);
}

bool format_ext_has_plugin(Str ext) {
    if (ext.len == 0) return false;
    FormatLockScope lock(&format_lock);
    FormatEntry* entries = array_at<FormatEntry>(format_table, 0);
    for (s64 i = 1; i < format_table.len; i++)
        if (str_equal(entries[i].ext, ext)) return (entries[i].flags & FORMAT_HAS_PLUGIN) != 0;
    return false;
}

void format_add_flags(s64 index, u64 flags) {
    FormatLockScope lock(&format_lock);
    if (index > 0 && index < format_table.len) array_at<FormatEntry>(format_table, index)->flags |= flags;
}
