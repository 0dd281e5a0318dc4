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
    if (entry->state == FILE_LOADED) {
        decoded_count -= 1;
        entry->state = FILE_UNLOADED;
    }
    release_frame(&entry->frame);
    if (entry->frames) {
        for (s64 i = 0; i < entry->frame_count; i++) release_frame(&entry->frames[i]);
        mem_free(entry->frames);
        entry->frames = nullptr;
    }
    entry->frame_count = 0;
    entry->total_delay = 0;
}

FileEntry* memory_budget_victim(const FileEntry* keep) {
    FileEntry* victim = nullptr;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        FileEntry* entry = &entries[i];
        if (entry == keep || entry->state != FILE_LOADED) continue;
        if (!victim || entry->last_used < victim->last_used) victim = entry;
    }
    return victim;
}

void memory_budget_add_decoded(FileEntry* keep) {
    MutexScope lock(&budget_lock);
    u64 bytes = 0;
    if (keep->frame_count == 1) {
        bytes = (u64)keep->frame.full.size;
    } else if (keep->frames) {
        for (s64 i = 0; i < keep->frame_count; i++) bytes += (u64)keep->frames[i].full.size;
    }
    decoded_count += 1;
    decoded_bytes += bytes;

    while (decoded_count > decoded_count_limit || (decoded_bytes > decoded_bytes_limit && decoded_count > 1)) {
        FileEntry* victim = memory_budget_victim(keep);
        if (!victim) break;
        log_prefix(LOG_BUDGET_UNLOAD);
        log_printf("unload\n");
        file_release_pictures(victim);
    }
}
