// The format table: one entry per distinct lower-cased extension met so far, from plug-ins or
// file names, so a file carries a small index and "can any plug-in decode it" is one flag test.
// Shared by the main and loader threads: every access goes through format_lock, which is held
// only for these short steps and never while another lock is taken.
#pragma once
#include <atomic>
#include "foundation/array.h"
#include "foundation/os.h"
#include "foundation/str.h"

enum : u64 { FORMAT_HAS_PLUGIN = 1 };  // at least one plug-in registered the extension

struct FormatEntry {
    u64 flags;
    Str ext;  // lower-cased, no dot, NUL-terminated; the table's own copy, never released
};

// Array of FormatEntry. Entries are only appended, so an index stays valid for the whole run;
// index 0 is the reserved empty entry that no lookup returns.
extern Array format_table;
// Spin lock word: 0 free, 1 held.
extern std::atomic<u32> format_lock;

void format_lock_acquire(std::atomic<u32>* lock);
void format_lock_release(std::atomic<u32>* lock);
using FormatLockScope = ScopedLock<std::atomic<u32>, format_lock_acquire, format_lock_release>;

// Creates the table with room for 32 and the reserved entry 0 (start-up, main thread).
void format_table_init();

// The index of the entry whose extension equals ext byte for byte, appending one if there is
// none. Takes format_lock; must not be called with it held.
s64 format_intern(Str ext);
// format_intern of the name's extension: the bytes after the last '.' of the last path part,
// OR-ed with 0x20, at most 32 of them; otherwise the empty extension.
s64 format_of_name(Str name);

// A copy of the entry taken under format_lock; the zero entry for an index not in the table.
FormatEntry format_get(s64 index);
// Whether a plug-in registered ext (lower case, no dot), without adding it to the table.
bool format_ext_has_plugin(Str ext);
void format_add_flags(s64 index, u64 flags);
