// The memory budget of decoded and scaled pictures: the process-wide totals, the limits of the
// decoded half, the release of an entry's pictures, the choice of what to release, and what a
// decode under way takes of the decoded half as it allocates. The totals always equal what the
// present pictures add up to (decoded_taken: with what the decodes under way hold); only the
// code here, the decodes' accounts (decode_budget.h) and the loader worker's scaling change
// them, the pictures' totals under budget_lock.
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
// decoded_bytes, and what the decodes under way hold of the decoded half besides: the pixel
// blocks and the reserved working memory of each decode, and the pictures of a decode not yet
// committed to its entry. The byte limit holds for this: a decode's blocks count in it from the
// moment they are taken, and pass into decoded_bytes (unchanged here) when they are committed.
extern std::atomic<u64> decoded_taken;
extern std::atomic<u64> scaled_count;   // present scaled pictures
extern std::atomic<u64> scaled_bytes;   // sum of their size (capacity)

// Held while pictures are counted in or released and while the totals change, and by the loader
// worker for the whole of its raster scaling of one entry, so that a release and a scaling of
// the same entry never overlap. Lock order: a plug-in's lock, then catalogue_lock, then
// budget_lock: a decode's allocation may have to make room while its plug-in's lock is held, so
// no thread may wait for a plug-in's lock while it holds catalogue_lock or budget_lock, and none
// takes catalogue_lock while holding budget_lock. Recursive.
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
// its limits. counted is what decoded_taken already holds of its pictures (the decode's account
// handed them over); the rest is added. True when the totals are within the limits afterwards,
// or only added is left. With only_if_enough, nothing is released when releasing every entry it
// may would still leave the totals over the limits, and false is returned. Takes budget_lock.
// The catalogue must not move meanwhile (no listing pass may publish).
bool memory_budget_add_decoded(FileEntry* added, const BudgetKeep* keep = nullptr, bool only_if_enough = false,
                               u64 counted = 0);

// Who asks the decoded half for more while it decodes: keep_for (null: nothing to keep) fills
// keep with the entries a release to make room must leave alone, its own among them; it runs
// under catalogue_lock. within: a decode ahead of the user, which must fit within the limit or
// get nothing; otherwise the decode of the file asked for.
typedef void BudgetKeepFunction(const void* user, BudgetKeep* keep);
struct BudgetClaim {
    BudgetKeepFunction* keep_for;
    const void* user;
    bool within;
};
enum BudgetAnswer : u8 {
    BUDGET_GIVEN,
    BUDGET_TOO_LARGE,  // held + bytes exceed the limit: the decode is larger than the budget
    BUDGET_NO_ROOM,    // within, and the entries it must keep leave no room for it now
};
// Takes bytes more of the decoded half (into decoded_taken) for a decode that holds held of it
// already. Given at once, without a lock, when it fits as things stand. Otherwise the least
// recently used loaded entries outside the claim's keep are released ("unload" logged) until it
// fits: for a claim within the limit only when releasing all of them would be enough (else
// nothing is released: BUDGET_NO_ROOM); for the file asked for all of them if need be, and it is
// then given even over the limit, which only the pictures it keeps hold. Never releases anything
// for a decode that is larger than the budget by itself. Takes catalogue_lock, then budget_lock,
// when it must make room: call it with neither held, or inside a plug-in's lock.
BudgetAnswer memory_budget_take(const BudgetClaim& claim, u64 held, u64 bytes);
// Gives bytes taken by memory_budget_take back to the decoded half. Any thread, no lock.
void memory_budget_give(u64 bytes);

// The loaded catalogue entry other than added and those of keep with the smallest last_used
// (the first in catalogue order on a tie), or null. Call with budget_lock held.
FileEntry* memory_budget_victim(const FileEntry* added, const BudgetKeep* keep = nullptr);
