// The decoded half of the memory budget and the release of pictures shared with the folder
// switch and the loader worker. Runs on whichever thread holds budget_lock; never calls a
// plug-in and never takes another lock.
#include "catalogue/memory_budget.h"
#include "catalogue/catalogue.h"
#include "foundation/log_sites.h"

u64 decoded_count_limit = DECODED_COUNT_LIMIT;
u64 decoded_bytes_limit = DECODED_BYTES_LIMIT;

std::atomic<u64> decoded_count{0};
std::atomic<u64> decoded_bytes{0};
std::atomic<u64> scaled_count{0};
std::atomic<u64> scaled_bytes{0};

OsMutex budget_lock;

void memory_budget_init() { os_mutex_init(&budget_lock); }

// Call with budget_lock held. The frame lowers only byte totals and scaled_count; decoded_count
// goes by entry, so the caller lowers it. Clearing both bitmaps makes a second call subtract
// nothing.
static void release_frame(Frame* frame) {
    if (frame->full.pixels) {
        decoded_bytes -= (u64)frame->full.size;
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
    // A single entry may exceed the byte limit: at 1 GiB, one picture of 1.5 GiB passes, while two
    // of 600 MiB are over. The count limit has no such exception.
    return count > decoded_count_limit || (bytes > decoded_bytes_limit && count > 1);
}
static bool over_limits() { return over_limits(decoded_count, decoded_bytes); }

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
    // Works on copies, so nothing is released yet. The skip test below must match the one in
    // memory_budget_victim for the forecast to hold.
    u64 count = decoded_count, bytes = decoded_bytes;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* entry = &entries[i];
        if (entry == added || entry->state != FILE_LOADED || budget_keeps(keep, entry)) continue;
        count -= 1;
        bytes -= full_bytes(entry);
    }
    return !over_limits(count, bytes);
}

bool memory_budget_add_decoded(FileEntry* added, const BudgetKeep* keep, bool only_if_enough) {
    MutexScope lock(&budget_lock);
    decoded_count += 1;
    decoded_bytes += full_bytes(added);
    // On this return added stays counted in; file_release_pictures takes it out again.
    if (only_if_enough && over_limits() && !limits_reachable(added, keep)) return false;

    // Each release makes its victim FILE_UNLOADED, so it cannot be chosen again and the loop ends.
    // The nested locking relies on budget_lock being recursive.
    while (over_limits()) {
        FileEntry* victim = memory_budget_victim(added, keep);
        if (!victim) break;
        log_prefix(LOG_BUDGET_UNLOAD);
        log_printf("unload\n");
        file_release_pictures(victim);
    }
    // Still false when the kept entries and added alone exceed the limits.
    return !over_limits();
}
