// The memory budget of decoded and scaled pictures: the four process-wide totals, the limits of
// the decoded half, the release of an entry's pictures and the choice of what to release.
// The totals always equal what the present pictures add up to; only the code here and the
// loader worker's scaling change them, both under budget_lock.
#pragma once
#include <atomic>
#include "catalogue/file_entry.h"
#include "foundation/os.h"

constexpr u64 DECODED_COUNT_LIMIT = 999;
constexpr u64 DECODED_BYTES_LIMIT = 1ull << 30;

// The limits the decoded half enforces; they start at the constants above (tests lower them).
extern u64 decoded_count_limit;
extern u64 decoded_bytes_limit;

extern std::atomic<u64> decoded_count;  // entries in FILE_LOADED
extern std::atomic<u64> decoded_bytes;  // sum of the size of every full picture of those entries
extern std::atomic<u64> scaled_count;   // present scaled pictures
extern std::atomic<u64> scaled_bytes;   // sum of their size (capacity)

// Held while pictures are counted in or released and while the totals change, and by the loader
// worker for the whole of its scaling of one entry, so that a release and a scaling of the same
// entry never overlap. Lock order: catalogue_lock, then budget_lock, then a plug-in's lock;
// never take catalogue_lock while holding it or a plug-in's lock. Recursive.
extern OsMutex budget_lock;
void memory_budget_init();  // creates budget_lock; start-up, before the first decode

// Releases every picture of the entry (full, scaled and reduced, still or animated), lowers the
// totals by what it held and leaves it without pictures; a FILE_LOADED or FILE_REDUCED entry
// becomes FILE_UNLOADED. An entry without pictures is left as it is. Takes budget_lock.
void file_release_pictures(FileEntry* entry);

// Entries a release to make room must leave alone: the file on show, the one asked for, the one
// shown before it, and the look-ahead pictures that come first. Null entries are ignored.
constexpr s64 BUDGET_KEEP_MAX = 8;
struct BudgetKeep {
    const FileEntry* entries[BUDGET_KEEP_MAX];
    s64 count;
};
bool budget_keeps(const BudgetKeep* keep, const FileEntry* entry);

// Counts in an entry just made FILE_LOADED, then releases the least recently used other loaded
// catalogue entries, never added nor one of keep (may be null), while the decoded half is over
// its limits. True when the totals are within the limits afterwards, or only added is left.
// With only_if_enough, nothing is released when releasing every entry it may would still leave
// the totals over the limits, and false is returned. Takes budget_lock. The catalogue must not
// move meanwhile (no listing pass may publish).
bool memory_budget_add_decoded(FileEntry* added, const BudgetKeep* keep = nullptr, bool only_if_enough = false);

// The loaded catalogue entry other than added and those of keep with the smallest last_used
// (the first in catalogue order on a tie), or null. Call with budget_lock held.
FileEntry* memory_budget_victim(const FileEntry* added, const BudgetKeep* keep = nullptr);
