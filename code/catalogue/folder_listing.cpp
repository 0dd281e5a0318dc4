// The listing and refresh passes of the loader thread: each walks the open folder into a private
// array, then under catalogue_lock the listing pass appends it to the catalogue and rebuilds the
// sorted display list, and the refresh pass merges it into the list in place. The walk runs
// without any lock and writes only the worker's own memory; a pass overtaken by open_file
// publishes nothing and writes nothing into folder_arena. Files whose extension no plug-in
// registered wait in the sniff queue (the loader's alone), and the sniff steps that follow the
// pass read their first bytes and put the pictures among them into the list.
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
    // The files whose extension no plug-in registered (SniffFile), their names in
    // candidate_arena; not collected when the array has no block.
    Array candidates;
    Arena* candidate_arena;
};

// A file met by a walk that is to be sniffed: what a listed entry is made of, and no more.
struct SniffFile {
    Str name;
    s64 format;
    u64 size;
    PackedTime modified;
};

// A listed file: all zero but what the listing tells, to be decoded when first shown. Its order
// key is made in key_arena, outside catalogue_lock where the caller can, so that sorting under
// the lock only compares.
FileEntry listed_entry(s64 format, Str name, u64 size, PackedTime modified, Arena* key_arena) {
    FileEntry entry = {};
    entry.format = format;
    entry.file_size = (s64)size;
    entry.modified = modified;
    entry.name = name;
    if (name.data) entry.order_key = name_order_key(name, key_arena);
    entry.zoom = 1.0;
    entry.flags = FILE_FRESH;
    return entry;
}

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
    if (!(format_get(format).flags & FORMAT_HAS_PLUGIN)) {
        // Only its name now: what it holds is read after the list is out.
        if (walk->candidates.data) {
            Str copy = arena_copy_str(walk->candidate_arena, name);
            SniffFile candidate = {copy, format, size, packed_time_from(*time)};
            if (copy.data) array_push(&walk->candidates, sizeof(SniffFile), &candidate);
        }
        return true;
    }
    // The name is empty when the arena is full.
    FileEntry entry = listed_entry(format, arena_copy_str(&worker_arena, name), size, packed_time_from(*time), &worker_arena);
    array_push(&walk->entries, sizeof(FileEntry), &entry);
    return true;
}

// ---------------------------------------------------------------- sniffing by content

// Files sniffed between two looks at what else the loader has to do.
constexpr s64 SNIFF_BATCH = 64;

// Whether the file at folder/name begins with the signature of a format some plug-in reads.
bool sniffs_as_picture(Str folder, Str name) {
    Str parts[] = {folder, STR("/"), name, {}};
    u64 mark = worker_arena.pos;
    Str path = str_concat(&worker_arena, parts);
    bool picture = path.data && file_is_picture(path, 0);
    worker_arena.pos = mark;
    worker_arena.last = nullptr;
    return picture;
}

// The files of the open folder still to be sniffed, for folder_generation generation: entries
// as the listing makes them, names in arena. Loader thread only.
struct SniffQueue {
    bool made;
    u64 generation;
    Str folder;  // in arena
    Arena arena;
    Array files;  // SniffFile
    s64 next;     // the first not sniffed yet
    // Files from this one on were queued by a refresh pass and may have had an entry before (a
    // file put back, the opened file): their entry is looked for by name. The listing pass's
    // files have none.
    s64 look_back_from;
};
SniffQueue sniff_queue = {};

// Empties the queue and gives it to the folder of generation; false when it has no memory.
bool sniff_queue_reset(u64 generation, Str folder) {
    SniffQueue& q = sniff_queue;
    if (!q.made) {
        q.made = arena_init(&q.arena, 256ull << 20, 256ull << 10);
        q.files = array_create(sizeof(SniffFile), 1024);
        if (!q.files.data) q.made = false;
    }
    if (!q.made) return false;
    arena_reset(&q.arena);
    q.files.len = 0;
    q.next = 0;
    q.look_back_from = INT64_MAX;
    q.generation = generation;
    q.folder = arena_copy_str(&q.arena, folder);
    return q.folder.data != nullptr;
}

// Queues a file the refresh pass found (its name copied); the queue is the open folder's.
void sniff_queue_add(const SniffFile& found) {
    SniffQueue& q = sniff_queue;
    if (q.next == q.files.len) {  // all sniffed: the array starts again
        q.files.len = q.next = 0;
        q.look_back_from = INT64_MAX;
    }
    if (q.look_back_from > q.files.len) q.look_back_from = q.files.len;
    SniffFile file = found;
    file.name = arena_copy_str(&q.arena, found.name);
    if (file.name.data) array_push(&q.files, sizeof(SniffFile), &file);
}

// An entry pointer of the old catalogue block at the same position in the new one.
void repoint(std::atomic<FileEntry*>* pointer, const FileEntry* old_block, s64 old_len) {
    FileEntry* entry = pointer->load();
    if (entry && entry >= old_block && entry < old_block + old_len)
        pointer->store(array_at<FileEntry>(catalogue, entry - old_block));
}

// Appends count entries to the catalogue, doubling its capacity as needed. A grown catalogue
// gets a new block and the old one is kept until the next open_file (see folder.h); the file
// asked for, the one on show, the one before it and display_list are re-pointed into the new
// block. Returns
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
            FileEntry** listed = array_at<FileEntry*>(display_list, 0);
            for (s64 i = 0; i < display_list.len; i++)
                if (listed[i] >= old_block && listed[i] < old_block + catalogue.len)
                    listed[i] = array_at<FileEntry>(catalogue, listed[i] - old_block);
        } else {
            count = catalogue.cap - catalogue.len;
        }
    }
    memcpy(array_at<FileEntry>(catalogue, catalogue.len), entries, (size_t)count * sizeof(FileEntry));
    catalogue.len += count;
    return count;
}

// Steps 6 to 11 of the pass, with catalogue_lock and budget_lock held and the pass still current.
// skip_is_picture: the opened file is a picture by its name or by its content.
void publish(ListingWalk* walk, bool skip_is_picture) {
    FileEntry* found = array_at<FileEntry>(walk->entries, 0);
    for (s64 i = 0; i < walk->entries.len; i++) {
        if (found[i].name.data) found[i].name = arena_copy_str(&folder_arena, found[i].name);
        // A key goes only with the name it was made from (else the order makes it again).
        found[i].order_key = found[i].name.data && found[i].order_key.data
                                 ? arena_copy_str(&folder_arena, found[i].order_key)
                                 : Str{};
        found[i].folder = open_folder;
    }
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
    // The walk did not meet it; its decode may not have ended yet. So is a file that is no
    // picture by its name nor by its content (its decode, when done, shows why).
    bool current_missing = current && !walk->skip_seen &&
                           (current->state == FILE_LISTED ||
                            (current->state == FILE_FAILED && current->failure == FAILURE_NOT_FOUND));
    bool current_outside = current_missing || (current && walk->skip_seen && !skip_is_picture &&
                                                current->state != FILE_LOADED && current->state != FILE_REDUCED);

    display_list.len = 0;
    for (s64 i = current_outside ? 1 : 0; i < catalogue.len; i++) {
        FileEntry* entry = array_at<FileEntry>(catalogue, i);
        array_push(&display_list, sizeof(FileEntry*), &entry);
    }
    FileEntry** shown = array_at<FileEntry*>(display_list, 0);
    sort_by_name(shown, display_list.len, &worker_arena);

    u32 changes = CATALOGUE_CURRENT_CHANGED | CATALOGUE_LIST_CHANGED;
    s64 index = 0;
    if (current_outside) {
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
    s64 skip_format = 0;
    {
        MutexScope lock(&catalogue_lock);
        if (!rescan_requested.load()) return;
        rescan_requested.store(false);
        generation = folder_generation;
        // Copies: open_file may empty folder_arena while the walk runs.
        folder = arena_copy_str(&worker_arena, open_folder);
        if (catalogue.len > 0) {
            skip = arena_copy_str(&worker_arena, array_at<FileEntry>(catalogue, 0)->name);
            skip_format = array_at<FileEntry>(catalogue, 0)->format;
        }
    }

    // Whatever the walk finds (nothing, when the folder cannot be listed or memory is short), the
    // pass publishes: the list then holds at least the opened file and navigation starts. The
    // files no plug-in is registered for go straight to the sniff queue of this folder.
    ListingWalk walk = {array_create(sizeof(FileEntry), 4096), skip, 0, 0, false, {}, nullptr};
    if (folder.data && sniff_queue_reset(generation, folder)) {
        walk.candidates = sniff_queue.files;
        walk.candidate_arena = &sniff_queue.arena;
    }
    if (walk.entries.data && folder.data) dir_walk(folder, listing_callback, &walk);
    if (walk.candidates.data) sniff_queue.files = walk.candidates;  // it may have moved as it grew
    // The opened file alone is sniffed now, so that it is in the list from the start when it is a
    // picture by its content.
    bool skip_is_picture = !walk.skip_seen || (format_get(skip_format).flags & FORMAT_HAS_PLUGIN) ||
                           sniffs_as_picture(folder, skip);

    {
        MutexScope lock(&catalogue_lock);
        MutexScope budget(&budget_lock);
        if (folder_generation == generation) publish(&walk, skip_is_picture);
    }
    if (walk.entries.data) {
        Allocator* a = thread_allocator();
        a->free(a->user, walk.entries.data);
    }
}

// ---------------------------------------------------------------- the refresh pass

namespace {

// The first position of sorted (count entries sorted by sort_by_name) whose name is entry's,
// or -1. The search compares as the sort did, with entry_name_less.
s64 find_by_name(FileEntry* const* sorted, s64 count, const FileEntry* entry) {
    s64 low = 0, high = count;
    while (low < high) {
        s64 middle = low + (high - low) / 2;
        if (entry_name_less(sorted[middle], entry))
            low = middle + 1;
        else
            high = middle;
    }
    for (s64 i = low; i < count && !entry_name_less(entry, sorted[i]); i++)
        if (str_equal(sorted[i]->name, entry->name)) return i;
    return -1;
}

// Merges the runs a (na entries) and b (nb), each in entry_name_less order, into out; on a tie
// a's element comes first.
void merge_by_name(FileEntry* const* a, s64 na, FileEntry* const* b, s64 nb, FileEntry** out) {
    s64 i = 0, j = 0, k = 0;
    while (i < na && j < nb) out[k++] = entry_name_less(b[j], a[i]) ? b[j++] : a[i++];
    while (i < na) out[k++] = a[i++];
    while (j < nb) out[k++] = b[j++];
}

// The entry left its folder: its pictures go, and it fails as not found, with no sizes to tell,
// as a file asked for that was never there.
void mark_gone(FileEntry* entry) {
    file_release_pictures(entry);
    entry->state = FILE_FAILED;
    entry->failure = FAILURE_NOT_FOUND;
    entry->width = entry->height = 0;
    entry->file_size = 0;
    entry->flags = (u8)((entry->flags | FILE_GONE) & ~FILE_STALE);
    entry->revision += 1;
}

// An entry (new, or back in the list) takes what the walk found of its file.
void take_listing(FileEntry* entry, const FileEntry& found) {
    entry->modified = found.modified;
    if (entry->state == FILE_LISTED) entry->file_size = found.file_size;
}

// With catalogue_lock and budget_lock held: appends found, a file of the open folder the display
// list lacks, to the list (unsorted). An entry of that name among the first search_until of the
// catalogue (one that left the list before: a file put back) is taken again; any other file gets
// a new entry at the catalogue's end, which may move the catalogue.
void list_found(const FileEntry& found, s64 search_until) {
    FileEntry* again = nullptr;
    for (s64 j = 0; j < search_until && !again; j++) {
        FileEntry* entry = array_at<FileEntry>(catalogue, j);
        if (str_equal(entry->name, found.name)) again = entry;
    }
    if (again) {
        again->revision += 1;
        if (again->flags & FILE_GONE) {
            again->flags = (u8)(again->flags & ~FILE_GONE);
            again->state = FILE_LISTED;
            again->failure = FAILURE_NONE;
        }
        take_listing(again, found);
        if (again->state != FILE_LISTED) again->flags = (u8)(again->flags | FILE_STALE);
        array_push(&display_list, sizeof(FileEntry*), &again);
        return;
    }
    FileEntry entry = found;
    entry.name = arena_copy_str(&folder_arena, entry.name);
    // A key goes only with the name it was made from (else the order makes it again).
    entry.order_key =
        entry.name.data && entry.order_key.data ? arena_copy_str(&folder_arena, entry.order_key) : Str{};
    entry.folder = open_folder;
    if (catalogue_append(&entry, 1) == 1) {
        FileEntry* added = array_at<FileEntry>(catalogue, catalogue.len - 1);
        array_push(&display_list, sizeof(FileEntry*), &added);
    }
}

// With catalogue_lock and budget_lock held and the pass still current: merges the walk's
// entries (sorted by name in fresh) into the display list. changed names the files the watch
// reported (null: any of them may have been written).
void merge(FileEntry** fresh, s64 fresh_count, bool (*changed)(Str name)) {
    FileEntry* current = current_file.load();
    u32 changes = CATALOGUE_LIST_CHANGED;
    u8* matched = (u8*)arena_push(&worker_arena, (u64)(fresh_count > 0 ? fresh_count : 1));
    if (!matched) return;
    memset(matched, 0, (size_t)(fresh_count > 0 ? fresh_count : 1));

    // The listed entries: gone, back, written again or as they were.
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    s64 kept = 0;
    for (s64 i = 0; i < display_list.len; i++) {
        FileEntry* entry = listed[i];
        s64 at = find_by_name(fresh, fresh_count, entry);
        if (at < 0) {
            if (entry == current) {
                if (!(entry->flags & FILE_GONE)) mark_gone(entry);
                changes |= CATALOGUE_DECODED;
                listed[kept++] = entry;
            } else {
                file_release_pictures(entry);
                if (shown_file.load() == entry) shown_file.store(nullptr);
                if (previous_file.load() == entry) previous_file.store(nullptr);
            }
            continue;
        }
        matched[at] = 1;
        listed[kept++] = entry;
        if (entry->flags & FILE_GONE) {
            // Back under its old name: a new file, to be decoded afresh.
            entry->flags = (u8)(entry->flags & ~FILE_GONE);
            entry->state = FILE_LISTED;
            entry->failure = FAILURE_NONE;
            entry->revision += 1;
            take_listing(entry, *fresh[at]);
            if (entry == current) changes |= CATALOGUE_DECODED;
            continue;
        }
        bool written = entry->modified != fresh[at]->modified || (changed && changed(entry->name));
        if (!written) continue;
        take_listing(entry, *fresh[at]);
        entry->revision += 1;
        if (entry->state != FILE_LISTED) entry->flags = (u8)(entry->flags | FILE_STALE);
    }
    display_list.len = kept;

    // The new files.
    s64 added_from = catalogue.len;
    for (s64 i = 0; i < fresh_count; i++)
        if (!matched[i]) list_found(*fresh[i], added_from);
    sort_by_name(array_at<FileEntry*>(display_list, 0), display_list.len, &worker_arena);

    current = current_file.load();  // the append may have moved it
    listed = array_at<FileEntry*>(display_list, 0);
    for (s64 i = 0; i < display_list.len; i++)
        if (listed[i] == current) current_index.store(i);
    catalogue_tell(changes);
    wake_decoder();
}

// The names the watch reported, for the merge: set by folder_refresh_pass for its call.
const Str* reported_names = nullptr;
s64 reported_count = 0;
bool was_reported(Str name) {
    for (s64 i = 0; i < reported_count; i++)
        if (str_equal(reported_names[i], name)) return true;
    return false;
}

}  // namespace

void folder_refresh_pass(const Str* names, s64 count, bool whole) {
    u64 generation = 0;
    Str folder = {};
    {
        MutexScope lock(&catalogue_lock);
        if (given_list.load() || !list_ready.load() || !open_folder.data) return;
        generation = folder_generation;
        folder = arena_copy_str(&worker_arena, open_folder);
    }
    folder_refresh_count.fetch_add(1);
    ListingWalk walk = {array_create(sizeof(FileEntry), 4096), {}, 0, 0, false,
                        array_create(sizeof(SniffFile), 1024), &worker_arena};
    if (!walk.entries.data || !folder.data) return;
    dir_walk(folder, listing_callback, &walk);
    s64 known = walk.entries.len, others = walk.candidates.data ? walk.candidates.len : 0;
    u64 slots = (u64)(known + others + 1) * sizeof(FileEntry*);
    FileEntry** fresh = (FileEntry**)arena_push(&worker_arena, slots);
    FileEntry** both = (FileEntry**)arena_push(&worker_arena, slots);
    FileEntry** sniffed = (FileEntry**)arena_push(&worker_arena, (u64)(others + 1) * sizeof(FileEntry*));
    FileEntry* sniffed_entries = (FileEntry*)arena_push(&worker_arena, (u64)(others + 1) * sizeof(FileEntry));
    if (fresh && both && sniffed && sniffed_entries) {
        for (s64 i = 0; i < known; i++) fresh[i] = array_at<FileEntry>(walk.entries, i);
        sort_by_name(fresh, known, &worker_arena);
        MutexScope lock(&catalogue_lock);
        MutexScope budget(&budget_lock);
        if (folder_generation == generation && list_ready.load() && !given_list.load()) {
            reported_names = names;
            reported_count = count;
            // The files no plug-in is registered for: those in the list were sniffed as pictures
            // and stay as the others do; the rest are sniffed again when the watch reported them
            // (written, made or renamed), or all of them when it lost changes.
            if (!sniff_queue.made || sniff_queue.generation != generation) sniff_queue_reset(generation, folder);
            FileEntry** listed = array_at<FileEntry*>(display_list, 0);
            s64 kept = 0;
            for (s64 i = 0; i < others; i++) {
                const SniffFile& file = *array_at<SniffFile>(walk.candidates, i);
                FileEntry entry = listed_entry(file.format, file.name, file.size, file.modified, &worker_arena);
                if (find_by_name(listed, display_list.len, &entry) >= 0) {
                    sniffed_entries[kept] = entry;
                    sniffed[kept] = &sniffed_entries[kept];
                    kept++;
                } else if ((!whole || was_reported(file.name)) && sniff_queue.made) {
                    sniff_queue_add(file);
                }
            }
            sort_by_name(sniffed, kept, &worker_arena);
            merge_by_name(fresh, known, sniffed, kept, both);
            merge(both, known + kept, whole ? was_reported : nullptr);
        }
    }
    Allocator* a = thread_allocator();
    a->free(a->user, walk.entries.data);
    if (walk.candidates.data) a->free(a->user, walk.candidates.data);
}

bool folder_sniff_step() {
    SniffQueue& q = sniff_queue;
    if (!q.made || q.next >= q.files.len) return false;
    {
        MutexScope lock(&catalogue_lock);
        if (q.generation != folder_generation || !list_ready.load() || given_list.load()) {
            q.next = q.files.len;  // another folder is open: nothing of this one is wanted
            return true;
        }
    }
    FileEntry found[SNIFF_BATCH];
    bool look_back[SNIFF_BATCH];
    s64 found_count = 0;
    s64 end = q.next + SNIFF_BATCH < q.files.len ? q.next + SNIFF_BATCH : q.files.len;
    for (; q.next < end; q.next++) {
        const SniffFile* file = array_at<SniffFile>(q.files, q.next);
        if (!sniffs_as_picture(q.folder, file->name)) continue;
        look_back[found_count] = q.next >= q.look_back_from;
        found[found_count++] = listed_entry(file->format, file->name, file->size, file->modified, &worker_arena);
    }
    if (found_count == 0) return true;

    MutexScope lock(&catalogue_lock);
    MutexScope budget(&budget_lock);
    if (q.generation != folder_generation || !list_ready.load() || given_list.load()) return true;
    s64 head = display_list.len;
    for (s64 k = 0; k < found_count; k++) {
        // Queued twice (reported again before it was sniffed), or listed meanwhile: once only.
        FileEntry** listed = array_at<FileEntry*>(display_list, 0);
        bool there = find_by_name(listed, head, &found[k]) >= 0;
        for (s64 i = head; i < display_list.len && !there; i++) there = str_equal(listed[i]->name, found[k].name);
        if (!there) list_found(found[k], look_back[k] ? catalogue.len : 0);
    }
    s64 added = display_list.len - head;
    if (added == 0) return true;
    // The new ones in name order, then merged in: the list was in name order already.
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    sort_by_name(listed + head, added, &worker_arena);
    FileEntry** merged = (FileEntry**)arena_push(&worker_arena, (u64)display_list.len * sizeof(FileEntry*));
    if (merged) {
        merge_by_name(listed, head, listed + head, added, merged);
        memcpy(listed, merged, (size_t)display_list.len * sizeof(FileEntry*));
    } else {
        sort_by_name(listed, display_list.len, nullptr);
    }
    FileEntry* current = current_file.load();  // the append may have moved it
    for (s64 i = 0; i < display_list.len; i++)
        if (listed[i] == current) current_index.store(i);
    catalogue_tell(CATALOGUE_LIST_CHANGED);
    wake_decoder();  // a file next to the one on show may be new
    return true;
}
