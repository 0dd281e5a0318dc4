// The listing pass of the loader thread: walks the open folder into a private array, then under
// catalogue_lock appends it to the catalogue and rebuilds the sorted display list. The walk runs
// without any lock and writes only the worker's own memory; a pass overtaken by open_file
// publishes nothing and writes nothing into folder_arena.
#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "foundation/file.h"
#include "foundation/str.h"

namespace {

struct ListingWalk {
    Array entries;         // FileEntry; names point into worker_arena until published
    Str skip_name;         // the opened file, already catalogue entry 0
    PackedTime skip_time;  // its listing time and size
    u64 skip_size;
    bool skip_seen;
};

bool listing_callback(void* context, Str folder, Str name, u64 size, const DateTime* time, bool is_folder) {
    ListingWalk* walk = (ListingWalk*)context;
    if (is_folder) return true;
    if (str_equal(name, walk->skip_name)) {
        walk->skip_time = packed_time_from(*time);
        walk->skip_size = size;
        walk->skip_seen = true;
        return true;
    }
    s64 format = format_of_name(name);
    if (!(format_get(format).flags & FORMAT_HAS_PLUGIN)) return true;
    FileEntry entry = {};
    entry.format = format;
    entry.file_size = (s64)size;
    entry.modified = packed_time_from(*time);
    entry.name = arena_copy_str(&worker_arena, name);  // empty when the arena is full
    entry.zoom = 1.0;
    entry.flags = FILE_FRESH;
    array_push(&walk->entries, sizeof(FileEntry), &entry);
    return true;
}

// An entry pointer of the old catalogue block at the same position in the new one.
void repoint(std::atomic<FileEntry*>* pointer, const FileEntry* old_block, s64 old_len) {
    FileEntry* entry = pointer->load();
    if (entry && entry >= old_block && entry < old_block + old_len)
        pointer->store(array_at<FileEntry>(catalogue, entry - old_block));
}

// Appends count entries to the catalogue, doubling its capacity as needed. A grown catalogue
// gets a new block and the old one is kept until the next open_file (see folder.h); the file
// asked for, the one on show and the one before it are re-pointed into the new block. Returns
// how many were appended: fewer only when the larger block cannot be had.
s64 catalogue_append(const FileEntry* entries, s64 count) {
    s64 needed = catalogue.len + count;
    if (needed > catalogue.cap) {
        s64 cap = catalogue.cap;
        while (cap < needed) cap *= 2;
        Allocator* a = thread_allocator();
        void* block = a->alloc(a->user, (u64)cap * sizeof(FileEntry));
        if (block) {
            memcpy(block, catalogue.data, (size_t)catalogue.len * sizeof(FileEntry));
            if (retired_catalogue_block) mem_free(retired_catalogue_block);
            retired_catalogue_block = catalogue.data;
            const FileEntry* old_block = (const FileEntry*)catalogue.data;
            catalogue.data = block;
            catalogue.cap = cap;
            repoint(&current_file, old_block, catalogue.len);
            repoint(&shown_file, old_block, catalogue.len);
            repoint(&previous_file, old_block, catalogue.len);
        } else {
            count = catalogue.cap - catalogue.len;
        }
    }
    memcpy(array_at<FileEntry>(catalogue, catalogue.len), entries, (size_t)count * sizeof(FileEntry));
    catalogue.len += count;
    return count;
}

// Steps 6 to 11 of the pass, with catalogue_lock and budget_lock held and the pass still current.
void publish(ListingWalk* walk) {
    FileEntry* found = array_at<FileEntry>(walk->entries, 0);
    for (s64 i = 0; i < walk->entries.len; i++)
        if (found[i].name.data) found[i].name = arena_copy_str(&folder_arena, found[i].name);
    if (walk->skip_seen && catalogue.len > 0) {
        FileEntry* opened = array_at<FileEntry>(catalogue, 0);
        opened->modified = walk->skip_time;
        // Until its decode has read it; then the bytes read count.
        if (opened->state == FILE_LISTED) opened->file_size = (s64)walk->skip_size;
    }

    catalogue_append(found, walk->entries.len);
    FileEntry* current = catalogue.len > 0 ? array_at<FileEntry>(catalogue, 0) : nullptr;
    // A file that was asked for but does not exist stays on show with its message, yet it is not
    // one of the folder's pictures: it is left out of the list, and stepping starts from the ends.
    // The walk did not meet it; its decode may not have ended yet.
    bool current_missing = current && !walk->skip_seen &&
                           (current->state == FILE_LISTED ||
                            (current->state == FILE_FAILED && current->failure == FAILURE_NOT_FOUND));

    display_list.len = 0;
    for (s64 i = current_missing ? 1 : 0; i < catalogue.len; i++) {
        FileEntry* entry = array_at<FileEntry>(catalogue, i);
        array_push(&display_list, sizeof(FileEntry*), &entry);
    }
    FileEntry** shown = array_at<FileEntry*>(display_list, 0);
    sort_by_name(shown, display_list.len, &worker_arena);

    u32 changes = CATALOGUE_CURRENT_CHANGED | CATALOGUE_LIST_CHANGED;
    s64 index = 0;
    if (current_missing) {
        index = -1;
    } else if (display_list.len == 0) {
        current = nullptr;
    } else {
        s64 at = -1;
        for (s64 i = 0; i < display_list.len && at < 0; i++)
            if (shown[i] == current) at = i;
        if (at >= 0) {
            index = at;
            changes = CATALOGUE_LIST_CHANGED;
        } else {
            current = shown[0];
        }
    }
    current_file.store(current);
    current_index.store(index);
    catalogue_tell(changes);
    list_ready.store(true, std::memory_order_release);
    wake_decoder();  // the files around the one on show may now be decoded ahead
}

}  // namespace

void folder_listing_pass() {
    u64 generation = 0;
    Str folder = {}, skip = {};
    {
        MutexScope lock(&catalogue_lock);
        if (!rescan_requested.load()) return;
        rescan_requested.store(false);
        generation = folder_generation;
        // Copies: open_file may empty folder_arena while the walk runs.
        folder = arena_copy_str(&worker_arena, open_folder);
        if (catalogue.len > 0) skip = arena_copy_str(&worker_arena, array_at<FileEntry>(catalogue, 0)->name);
    }

    // Whatever the walk finds (nothing, when the folder cannot be listed or memory is short), the
    // pass publishes: the list then holds at least the opened file and navigation starts.
    ListingWalk walk = {array_create(sizeof(FileEntry), 4096), skip, 0, 0, false};
    if (walk.entries.data && folder.data) dir_walk(folder, listing_callback, &walk);

    {
        MutexScope lock(&catalogue_lock);
        MutexScope budget(&budget_lock);
        if (folder_generation == generation) publish(&walk);
    }
    if (walk.entries.data) {
        Allocator* a = thread_allocator();
        a->free(a->user, walk.entries.data);
    }
}
