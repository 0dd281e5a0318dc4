// The listing and refresh passes of the loader thread: each walks the open folder into a private
// array, then under catalogue_lock the listing pass appends it to the catalogue and rebuilds the
// sorted display list, and the refresh pass merges it into the list in place, the two side by
// side in name order, giving the places of entries gone to the files new. The walk runs without
// any lock and writes only the worker's own memory; a pass overtaken by open_file publishes
// nothing and writes nothing into folder_arena. Files whose extension no plug-in registered wait
// in the sniff queue (the loader's alone), and the sniff steps that follow the pass read their
// first bytes and put the pictures among them into the list. Nothing here searches the catalogue
// once for each file: a pass costs about what sorting the folder's names costs.
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_remove.h"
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
    q.generation = generation;
    q.folder = arena_copy_str(&q.arena, folder);
    return q.folder.data != nullptr;
}

// Queues a file the refresh pass found (its name copied); the queue is the open folder's.
void sniff_queue_add(const SniffFile& found) {
    SniffQueue& q = sniff_queue;
    if (q.next == q.files.len) q.files.len = q.next = 0;  // all sniffed: the array starts again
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

// Makes room in the catalogue for needed entries in all, doubling its capacity as needed. A
// grown catalogue gets a new block and the old one is kept until the next open_file (see
// folder.h); the file asked for, the one on show, the one before it and display_list are
// re-pointed into the new block. False when the larger block cannot be had.
bool catalogue_reserve(s64 needed) {
    if (needed <= catalogue.cap) return true;
    s64 cap = catalogue.cap;
    while (cap < needed) cap *= 2;
    Allocator* a = thread_allocator();
    void* block = a->alloc(a->user, (u64)cap * sizeof(FileEntry));
    if (!block) return false;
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
    return true;
}

// Appends count entries to the catalogue (catalogue_reserve, which may move it). Returns how many
// were appended: fewer only when the larger block cannot be had.
s64 catalogue_append(const FileEntry* entries, s64 count) {
    if (!catalogue_reserve(catalogue.len + count)) count = catalogue.cap - catalogue.len;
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

// Keeps one of each name of sorted (count entries in name order), the first; returns how many
// are left. Only byte-equal names compare equal, and they lie side by side.
s64 drop_repeated_names(FileEntry** sorted, s64 count) {
    s64 kept = 0;
    for (s64 i = 0; i < count; i++)
        if (kept == 0 || entry_name_less(sorted[kept - 1], sorted[i])) sorted[kept++] = sorted[i];
    return kept;
}

// With catalogue_lock held: the entries display_list holds from head on (in name order, as
// take_in appends them) put at their places among the first head, which are in name order too.
void list_merge_tail(s64 head) {
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    s64 added = display_list.len - head;
    if (added <= 0 || head == 0) return;
    FileEntry** merged = (FileEntry**)arena_push(&worker_arena, (u64)display_list.len * sizeof(FileEntry*));
    if (merged) {
        merge_by_name(listed, head, listed + head, added, merged);
        memcpy(listed, merged, (size_t)display_list.len * sizeof(FileEntry*));
    } else {
        sort_by_name(listed, display_list.len, nullptr);
    }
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

// found (a file the walk met, its name in worker_arena) as a catalogue entry of the open folder
// whose name and order key lie in one heap block of its own (FILE_OWN_NAME); no name when the
// block cannot be had.
FileEntry entry_for_found(const FileEntry& found) {
    FileEntry entry = found;
    entry.folder = open_folder;
    entry.name = entry.order_key = Str{};
    if (!found.name.data) return entry;
    // A key goes only with the name it was made from (else the order makes it again).
    bool keyed = found.order_key.data != nullptr;
    u64 size = (u64)found.name.len + 1 + (keyed ? (u64)found.order_key.len + 1 : 0);
    Allocator* a = thread_allocator();
    char* block = (char*)a->alloc(a->user, size);
    if (!block) return entry;
    memcpy(block, found.name.data, (size_t)found.name.len);
    block[found.name.len] = 0;
    entry.name = Str{found.name.len, block};
    if (keyed) {
        char* key = block + found.name.len + 1;
        if (found.order_key.len) memcpy(key, found.order_key.data, (size_t)found.order_key.len);
        key[found.order_key.len] = 0;
        entry.order_key = Str{found.order_key.len, key};
    }
    entry.flags = (u8)(entry.flags | FILE_OWN_NAME);
    return entry;
}

// Whether something holds entry, an entry out of the display list, so that its place cannot go
// to another file: a pointer to it, or the set-aside position.
bool entry_held(const FileEntry* entry) {
    if (entry == current_file.load() || entry == shown_file.load() || entry == previous_file.load()) return true;
    return set_aside_generation == folder_generation &&
           entry - array_at<FileEntry>(catalogue, 0) == set_aside_index;
}

// The FNV-1a hash of a name's bytes, for the table of names take_in looks entries up in.
u64 name_hash(Str name) {
    u64 h = 14695981039346656037ull;
    for (s64 i = 0; i < name.len; i++) h = (h ^ (u8)name.data[i]) * 1099511628211ull;
    return h;
}

// With catalogue_lock and budget_lock held: the files of found (count, in name order, no name
// twice, none of them in the display list) join the display list at its end, in that order.
// Each takes again the entry of its name that left the list before (a file put back, a name
// come back), else the place of an entry that left the list and nothing holds, else a new entry
// at the catalogue's end, which may move the catalogue. The entries out of the list are looked
// up in a table of the files' names, in one pass over the catalogue: the cost is that of the
// catalogue and the files, not of the catalogue for each file.
void take_in(FileEntry* const* found, s64 count) {
    if (count <= 0) return;
    FileEntry* base = array_at<FileEntry>(catalogue, 0);
    // Which entry each file takes: the catalogue position of the one it takes again, or -1.
    s64* taking = (s64*)arena_push(&worker_arena, (u64)count * sizeof(s64));
    if (!taking) return;
    for (s64 i = 0; i < count; i++) taking[i] = -1;
    // The entries out of the list: the display list holds each of its entries once, so they are
    // the rest of the catalogue.
    s64 out_count = catalogue.len - display_list.len;
    s64* places = out_count > 0 ? (s64*)arena_push(&worker_arena, (u64)out_count * sizeof(s64)) : nullptr;
    s64 free_count = 0, placed = 0;
    u64 slots = 16;
    while (slots < 2 * (u64)count) slots *= 2;
    s64* table = places ? (s64*)arena_push(&worker_arena, slots * sizeof(s64)) : nullptr;  // file + 1, or 0
    u8* listed = table ? (u8*)arena_push(&worker_arena, (u64)catalogue.len) : nullptr;
    if (listed) {
        for (u64 k = 0; k < slots; k++) table[k] = 0;
        for (s64 i = 0; i < count; i++) {
            u64 k = name_hash(found[i]->name) & (slots - 1);
            while (table[k]) k = (k + 1) & (slots - 1);
            table[k] = i + 1;
        }
        memset(listed, 0, (size_t)catalogue.len);
        FileEntry** entries = array_at<FileEntry*>(display_list, 0);
        for (s64 i = 0; i < display_list.len; i++)
            if (entries[i] >= base && entries[i] < base + catalogue.len) listed[entries[i] - base] = 1;
        for (s64 at = 0; at < catalogue.len; at++) {
            if (listed[at]) continue;
            const FileEntry* entry = &base[at];
            s64 file = -1;
            for (u64 k = name_hash(entry->name) & (slots - 1); table[k]; k = (k + 1) & (slots - 1)) {
                if (str_equal(found[table[k] - 1]->name, entry->name)) {
                    file = table[k] - 1;
                    break;
                }
            }
            if (file >= 0 && taking[file] < 0) {
                taking[file] = at;
                placed++;
            } else if (!entry_held(entry) && free_count < out_count) {
                places[free_count++] = at;
            }
        }
    }
    // The catalogue grows once, before any pointer is taken into it.
    s64 appended = count - placed - free_count;
    if (appended > 0 && !catalogue_reserve(catalogue.len + appended)) appended = catalogue.cap - catalogue.len;

    s64 next_place = 0;
    for (s64 i = 0; i < count; i++) {
        FileEntry* entry = nullptr;
        if (taking[i] >= 0) {
            entry = array_at<FileEntry>(catalogue, taking[i]);
            entry->revision += 1;
            if (entry->flags & FILE_GONE) {
                entry->flags = (u8)(entry->flags & ~FILE_GONE);
                entry->state = FILE_LISTED;
                entry->failure = FAILURE_NONE;
            }
            take_listing(entry, *found[i]);
            if (entry->state != FILE_LISTED) entry->flags = (u8)(entry->flags | FILE_STALE);
        } else if (next_place < free_count) {
            entry = array_at<FileEntry>(catalogue, places[next_place++]);
            u32 revision = entry->revision + 1;  // a decode of the file before commits nothing
            file_release_pictures(entry);
            entry_release_name(entry);
            *entry = entry_for_found(*found[i]);
            entry->revision = revision;
        } else if (appended > 0) {
            appended--;
            entry = array_at<FileEntry>(catalogue, catalogue.len++);
            *entry = entry_for_found(*found[i]);
        } else {
            continue;  // no memory for more
        }
        array_push(&display_list, sizeof(FileEntry*), &entry);
    }
}

// The names the watch reported, in name order, for the merge: set by folder_refresh_pass for
// its call.
FileEntry** reported_sorted = nullptr;
s64 reported_count = 0;
bool was_reported(const FileEntry* entry) { return find_by_name(reported_sorted, reported_count, entry) >= 0; }

// With catalogue_lock and budget_lock held and the pass still current: merges the walk's
// entries (in name order in fresh, no name twice) into the display list, both in name order,
// side by side. changed tells the files the watch reported (null: any of them may have been
// written).
void merge(FileEntry** fresh, s64 fresh_count, bool (*changed)(const FileEntry* entry)) {
    FileEntry* current = current_file.load();
    u32 changes = CATALOGUE_LIST_CHANGED;
    FileEntry** added = (FileEntry**)arena_push(&worker_arena, (u64)(fresh_count > 0 ? fresh_count : 1) * sizeof(FileEntry*));
    if (!added) return;
    s64 added_count = 0;

    // The listed entries, gone, back, written again or as they were, and the new files.
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    s64 kept = 0, i = 0, j = 0;
    while (i < display_list.len || j < fresh_count) {
        if (i == display_list.len || (j < fresh_count && entry_name_less(fresh[j], listed[i]))) {
            added[added_count++] = fresh[j++];
            continue;
        }
        FileEntry* entry = listed[i++];
        if (j == fresh_count || entry_name_less(entry, fresh[j])) {
            if (entry == current) {
                if (!(entry->flags & FILE_GONE)) mark_gone(entry);
                changes |= CATALOGUE_DECODED;
                listed[kept++] = entry;
            } else {
                file_release_pictures(entry);
                entry->revision += 1;  // a decode begun for it commits nothing now
                if (shown_file.load() == entry) shown_file.store(nullptr);
                if (previous_file.load() == entry) previous_file.store(nullptr);
            }
            continue;
        }
        const FileEntry& found = *fresh[j++];
        listed[kept++] = entry;
        if (entry->flags & FILE_GONE) {
            // Back under its old name: a new file, to be decoded afresh.
            entry->flags = (u8)(entry->flags & ~FILE_GONE);
            entry->state = FILE_LISTED;
            entry->failure = FAILURE_NONE;
            entry->revision += 1;
            take_listing(entry, found);
            if (entry == current) changes |= CATALOGUE_DECODED;
            continue;
        }
        bool written = entry->modified != found.modified || (changed && changed(entry));
        if (!written) continue;
        take_listing(entry, found);
        entry->revision += 1;
        if (entry->state != FILE_LISTED) entry->flags = (u8)(entry->flags | FILE_STALE);
    }
    display_list.len = kept;

    take_in(added, added_count);
    list_merge_tail(kept);

    current = current_file.load();  // the append may have moved it
    listed = array_at<FileEntry*>(display_list, 0);
    for (s64 k = 0; k < display_list.len; k++)
        if (listed[k] == current) current_index.store(k);
    catalogue_tell(changes);
    wake_decoder();
}

// ---------------------------------------------------------------- what changed during the walk

// Rounds of looking again at the files the watch named while the walk ran, before the pass
// gives up on a folder that keeps changing.
constexpr s64 RECHECK_ROUNDS = 4;

struct Recheck {
    Array names;  // Str, in worker_arena: the files named, in the order the watch told them
    bool whole;
};
void note_recheck(void* context, Str name) {
    Recheck* recheck = (Recheck*)context;
    Str copy = arena_copy_str(&worker_arena, name);
    if (!copy.data || !array_push(&recheck->names, sizeof(Str), &copy)) recheck->whole = false;
}

// What the walk (of folder) found is made to agree with what the watch says changed while it
// ran: each file named is looked at again after the watch told of it, and what changed
// meanwhile is asked for again, until nothing more did. A file there is listed as it is now, one
// no longer there is not listed. False when the watch lost changes or the folder did not stop
// changing within RECHECK_ROUNDS.
bool walk_recheck(ListingWalk* walk, Str folder, FolderChangesSince changes_since) {
    Recheck recheck = {array_create(sizeof(Str), 64), true};
    Array looked = array_create(sizeof(FileEntry), 64);  // what each look found, in order
    Array there = array_create(sizeof(u8), 64);          // whether it found the file
    Allocator* a = thread_allocator();
    auto done = [&](bool result) {
        if (recheck.names.data) a->free(a->user, recheck.names.data);
        if (looked.data) a->free(a->user, looked.data);
        if (there.data) a->free(a->user, there.data);
        return result;
    };
    if (!recheck.names.data || !looked.data || !there.data) return done(false);
    for (s64 round = 0;; round++) {
        s64 from = recheck.names.len;
        if (!changes_since(note_recheck, &recheck) || !recheck.whole) return done(false);
        if (recheck.names.len == from) break;
        if (round == RECHECK_ROUNDS) return done(false);
        for (s64 i = from; i < recheck.names.len; i++) {
            Str name = *array_at<Str>(recheck.names, i);
            Str parts[] = {folder, STR("/"), name, {}};
            u64 mark = worker_arena.pos;
            Str path = str_concat(&worker_arena, parts);
            OsPathInfo info = {};
            u8 found = path.data && os_path_info(path, &info) && !info.is_folder;
            worker_arena.pos = mark;
            worker_arena.last = nullptr;
            FileEntry entry = listed_entry(format_of_name(name), name, info.size, packed_time_from(datetime_from_os(info.time)),
                                           &worker_arena);
            if (!array_push(&looked, sizeof(FileEntry), &entry) || !array_push(&there, sizeof(u8), &found))
                return done(false);
        }
    }
    s64 n = looked.len;
    if (n == 0) return done(true);

    // The last look at each name is the one that counts: in name order, the latest of each.
    FileEntry* first = array_at<FileEntry>(looked, 0);
    FileEntry** order = (FileEntry**)arena_push(&worker_arena, (u64)n * sizeof(FileEntry*));
    if (!order) return done(false);
    for (s64 i = 0; i < n; i++) order[i] = &first[i];
    sort_by_name(order, n, &worker_arena);
    s64 names = 0;
    for (s64 i = 0; i < n; i++) {
        if (names > 0 && !entry_name_less(order[names - 1], order[i])) {
            if (order[i] > order[names - 1]) order[names - 1] = order[i];
            continue;
        }
        order[names++] = order[i];
    }
    // The walk's own records of those files go; the looks' take their place.
    s64 kept = 0;
    for (s64 i = 0; i < walk->entries.len; i++) {
        FileEntry* entry = array_at<FileEntry>(walk->entries, i);
        if (find_by_name(order, names, entry) < 0) *array_at<FileEntry>(walk->entries, kept++) = *entry;
    }
    walk->entries.len = kept;
    if (walk->candidates.data) {
        kept = 0;
        for (s64 i = 0; i < walk->candidates.len; i++) {
            SniffFile* file = array_at<SniffFile>(walk->candidates, i);
            FileEntry probe = {};
            probe.name = file->name;
            if (find_by_name(order, names, &probe) < 0) *array_at<SniffFile>(walk->candidates, kept++) = *file;
        }
        walk->candidates.len = kept;
    }
    for (s64 i = 0; i < names; i++) {
        const FileEntry& entry = *order[i];
        if (!*array_at<u8>(there, order[i] - first)) continue;
        if (format_get(entry.format).flags & FORMAT_HAS_PLUGIN) {
            array_push(&walk->entries, sizeof(FileEntry), &entry);
        } else if (walk->candidates.data) {
            SniffFile file = {entry.name, entry.format, (u64)entry.file_size, entry.modified};
            array_push(&walk->candidates, sizeof(SniffFile), &file);
        }
    }
    return done(true);
}

}  // namespace

bool folder_refresh_pass(const Str* names, s64 count, bool whole, FolderChangesSince changes_since) {
    u64 generation = 0;
    Str folder = {};
    {
        MutexScope lock(&catalogue_lock);
        if (given_list.load() || !list_ready.load() || !open_folder.data) return true;
        generation = folder_generation;
        folder = arena_copy_str(&worker_arena, open_folder);
    }
    folder_refresh_count.fetch_add(1);
    ListingWalk walk = {array_create(sizeof(FileEntry), 4096), {}, 0, 0, false,
                        array_create(sizeof(SniffFile), 1024), &worker_arena};
    Allocator* a = thread_allocator();
    auto release = [&] {
        if (walk.entries.data) a->free(a->user, walk.entries.data);
        if (walk.candidates.data) a->free(a->user, walk.candidates.data);
    };
    if (!walk.entries.data || !folder.data) {
        release();
        return true;
    }
    dir_walk(folder, listing_callback, &walk);
    if (changes_since && !walk_recheck(&walk, folder, changes_since)) {
        release();
        return false;
    }
    s64 known = walk.entries.len, others = walk.candidates.data ? walk.candidates.len : 0;
    u64 slots = (u64)(known + others + 1) * sizeof(FileEntry*);
    FileEntry** fresh = (FileEntry**)arena_push(&worker_arena, slots);
    FileEntry** both = (FileEntry**)arena_push(&worker_arena, slots);
    FileEntry** sniffed = (FileEntry**)arena_push(&worker_arena, (u64)(others + 1) * sizeof(FileEntry*));
    FileEntry* sniffed_entries = (FileEntry*)arena_push(&worker_arena, (u64)(others + 1) * sizeof(FileEntry));
    // The names reported, in name order, to be looked up.
    FileEntry* reported_entries = (FileEntry*)arena_push(&worker_arena, (u64)(count + 1) * sizeof(FileEntry));
    FileEntry** reported = (FileEntry**)arena_push(&worker_arena, (u64)(count + 1) * sizeof(FileEntry*));
    if (fresh && both && sniffed && sniffed_entries && reported_entries && reported) {
        for (s64 i = 0; i < known; i++) fresh[i] = array_at<FileEntry>(walk.entries, i);
        sort_by_name(fresh, known, &worker_arena);
        // A walk that met a file twice (renamed back and forth while it ran) lists it once.
        known = drop_repeated_names(fresh, known);
        for (s64 i = 0; i < count; i++) {
            reported_entries[i] = listed_entry(0, names[i], 0, 0, &worker_arena);
            reported[i] = &reported_entries[i];
        }
        sort_by_name(reported, count, &worker_arena);
        MutexScope lock(&catalogue_lock);
        MutexScope budget(&budget_lock);
        if (folder_generation == generation && list_ready.load() && !given_list.load()) {
            reported_sorted = reported;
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
                } else if ((!whole || was_reported(&entry)) && sniff_queue.made) {
                    sniff_queue_add(file);
                }
            }
            sort_by_name(sniffed, kept, &worker_arena);
            kept = drop_repeated_names(sniffed, kept);
            merge_by_name(fresh, known, sniffed, kept, both);
            merge(both, known + kept, whole ? was_reported : nullptr);
            reported_sorted = nullptr;
            reported_count = 0;
        }
    }
    release();
    return true;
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
    FileEntry* batch[SNIFF_BATCH];
    s64 found_count = 0;
    s64 end = q.next + SNIFF_BATCH < q.files.len ? q.next + SNIFF_BATCH : q.files.len;
    for (; q.next < end; q.next++) {
        const SniffFile* file = array_at<SniffFile>(q.files, q.next);
        if (!sniffs_as_picture(q.folder, file->name)) continue;
        found[found_count] = listed_entry(file->format, file->name, file->size, file->modified, &worker_arena);
        batch[found_count] = &found[found_count];
        found_count++;
    }
    if (found_count == 0) return true;
    sort_by_name(batch, found_count, &worker_arena);
    // Queued twice (reported again before it was sniffed): once only.
    found_count = drop_repeated_names(batch, found_count);

    MutexScope lock(&catalogue_lock);
    MutexScope budget(&budget_lock);
    if (q.generation != folder_generation || !list_ready.load() || given_list.load()) return true;
    // Listed meanwhile: not again.
    s64 head = display_list.len, fresh = 0;
    for (s64 k = 0; k < found_count; k++)
        if (find_by_name(array_at<FileEntry*>(display_list, 0), head, batch[k]) < 0) batch[fresh++] = batch[k];
    take_in(batch, fresh);
    if (display_list.len == head) return true;
    list_merge_tail(head);
    FileEntry* current = current_file.load();  // the append may have moved it
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    for (s64 i = 0; i < display_list.len; i++)
        if (listed[i] == current) current_index.store(i);
    catalogue_tell(CATALOGUE_LIST_CHANGED);
    wake_decoder();  // a file next to the one on show may be new
    return true;
}
