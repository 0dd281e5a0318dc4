// The decoded half of the memory budget, the release of pictures shared with the folder switch
// and the loader worker, and the room a decode under way takes as it allocates. Runs on
// whichever thread holds budget_lock; making room for a decode takes catalogue_lock first.
// Never calls a plug-in.
#include "catalogue/memory_budget.h"
#include "catalogue/catalogue.h"
#include "catalogue/loader.h"
#include "foundation/log_sites.h"

u64 decoded_count_limit = DECODED_COUNT_LIMIT;
u64 decoded_bytes_limit = DECODED_BYTES_LIMIT;

std::atomic<u64> decoded_count{0};
std::atomic<u64> decoded_bytes{0};
std::atomic<u64> decoded_taken{0};
std::atomic<u64> scaled_count{0};
std::atomic<u64> scaled_bytes{0};

OsMutex budget_lock;

void memory_budget_init() { os_mutex_init(&budget_lock); }

static void release_frame(Frame* frame) {
    if (frame->full.pixels) {
        decoded_bytes -= (u64)frame->full.size;
        decoded_taken -= (u64)frame->full.size;
        mem_free(frame->full.pixels);
    }
    if (frame->scaled.pixels) {
        scaled_count -= 1;
        scaled_bytes -= (u64)frame->scaled.size;
        mem_free(frame->scaled.pixels);
    }
    frame->full = Bitmap{};
    frame->scaled = Bitmap{};
    frame->scaled_for = 0;
    frame->delay = 0;
}

void file_release_pictures(FileEntry* entry) {
    MutexScope lock(&budget_lock);
    // An animation of ten frames counts once in decoded_count. Changing the state along with the
    // count keeps a repeated release from lowering it twice.
    if (entry->state == FILE_LOADED) {
        decoded_count -= 1;
        entry->state = FILE_UNLOADED;
    }
    if (entry->state == FILE_REDUCED) entry->state = FILE_UNLOADED;
    // A reduced picture is charged to the scaled totals, not the decoded ones.
    if (entry->reduced.pixels) {
        scaled_count -= 1;
        scaled_bytes -= (u64)entry->reduced.size;
        mem_free(entry->reduced.pixels);
    }
    entry->reduced = Bitmap{};
    release_frame(&entry->frame);
    if (entry->frames) {
        for (s64 i = 0; i < entry->frame_count; i++) release_frame(&entry->frames[i]);
        mem_free(entry->frames);
        entry->frames = nullptr;
    }
    // Cleared only now, because the loop above needs the count to reach every frame.
    entry->frame_count = 0;
    entry->total_delay = 0;
}

bool budget_keeps(const BudgetKeep* keep, const FileEntry* entry) {
    if (!keep) return false;
    for (s64 i = 0; i < keep->count && i < BUDGET_KEEP_MAX; i++)
        if (keep->entries[i] == entry) return true;
    return false;
}

FileEntry* memory_budget_victim(const FileEntry* added, const BudgetKeep* keep) {
    FileEntry* victim = nullptr;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        FileEntry* entry = &entries[i];
        if (entry == added || entry->state != FILE_LOADED || budget_keeps(keep, entry)) continue;
        if (!victim || entry->last_used < victim->last_used) victim = entry;
    }
    return victim;
}

static bool over_limits(u64 count, u64 bytes) {
    return count > decoded_count_limit || (bytes > decoded_bytes_limit && count > 1);
}
static bool over_limits() { return over_limits(decoded_count, decoded_taken); }

// Must add up the same sizes release_frame later subtracts, or decoded_bytes would drift. A single
// frame is read from entry->frame, several from entry->frames.
static u64 full_bytes(const FileEntry* entry) {
    u64 bytes = 0;
    if (entry->frame_count == 1) {
        bytes = (u64)entry->frame.full.size;
    } else if (entry->frames) {
        for (s64 i = 0; i < entry->frame_count; i++) bytes += (u64)entry->frames[i].full.size;
    }
    return bytes;
}

// Whether releasing every loaded entry but added and those of keep brings the totals within
// the limits.
static bool limits_reachable(const FileEntry* added, const BudgetKeep* keep) {
    u64 count = decoded_count, bytes = decoded_taken;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* entry = &entries[i];
        if (entry == added || entry->state != FILE_LOADED || budget_keeps(keep, entry)) continue;
        count -= 1;
        bytes -= full_bytes(entry);
    }
    return !over_limits(count, bytes);
}

bool memory_budget_add_decoded(FileEntry* added, const BudgetKeep* keep, bool only_if_enough, u64 counted) {
    MutexScope lock(&budget_lock);
    u64 bytes = full_bytes(added);
    decoded_count += 1;
    decoded_bytes += bytes;
    // What the decode's account held of the pictures is now theirs: one change, never a moment
    // of both.
    if (bytes >= counted) decoded_taken += bytes - counted;
    else decoded_taken -= counted - bytes;
    if (only_if_enough && over_limits() && !limits_reachable(added, keep)) return false;

    while (over_limits()) {
        FileEntry* victim = memory_budget_victim(added, keep);
        if (!victim) break;
        log_prefix(LOG_BUDGET_UNLOAD);
        log_printf("unload\n");
        file_release_pictures(victim);
    }
    return !over_limits();
}

// What releasing every loaded entry outside keep would give back.
static u64 releasable_bytes(const BudgetKeep* keep) {
    u64 bytes = 0;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* entry = &entries[i];
        if (entry->state == FILE_LOADED && !budget_keeps(keep, entry)) bytes += full_bytes(entry);
    }
    return bytes;
}

// Takes bytes when decoded_taken stays within room afterwards; false leaves it as it is.
static bool take_within(u64 room, u64 bytes) {
    u64 taken = decoded_taken.load();
    while (taken <= room) {
        if (decoded_taken.compare_exchange_weak(taken, taken + bytes)) return true;
    }
    return false;
}

BudgetAnswer memory_budget_take(const BudgetClaim& claim, u64 held, u64 bytes) {
    if (bytes == 0) return BUDGET_GIVEN;
    u64 limit = decoded_bytes_limit;
    if (bytes > limit || held > limit - bytes) return BUDGET_TOO_LARGE;
    u64 room = limit - bytes;  // what decoded_taken may be before the bytes are added
    if (take_within(room, bytes)) return BUDGET_GIVEN;

    MutexScope catalogue_scope(&catalogue_lock);
    MutexScope budget_scope(&budget_lock);
    BudgetKeep keep = {};
    if (claim.keep_for) claim.keep_for(claim.user, &keep);
    if (claim.within) {
        u64 taken = decoded_taken.load(), releasable = releasable_bytes(&keep);
        if (taken - (releasable < taken ? releasable : taken) > room) return BUDGET_NO_ROOM;
    }
    for (;;) {
        if (take_within(room, bytes)) return BUDGET_GIVEN;
        FileEntry* victim = memory_budget_victim(nullptr, &keep);
        if (!victim) break;
        log_prefix(LOG_BUDGET_UNLOAD);
        log_printf("unload\n");
        file_release_pictures(victim);
    }
    // Decodes on other threads took the room meanwhile, or the pictures kept hold it.
    if (claim.within) return BUDGET_NO_ROOM;
    decoded_taken += bytes;
    return BUDGET_GIVEN;
}

void memory_budget_give(u64 bytes) { decoded_taken -= bytes; }
