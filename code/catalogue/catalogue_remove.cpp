// display_list_remove and display_list_restore, with catalogue_lock held: the loader's refresh
// pass and the decoder read and change the list under that lock too.
#include "catalogue/catalogue_remove.h"
#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "catalogue/memory_budget.h"

s64 set_aside_index = -1;
u64 set_aside_generation = 0;

// Compares pointers, not names, in a linear scan, so two entries with the same name stay distinct;
// -1 means not listed.
static s64 position_of(const FileEntry* entry) {
    FileEntry** entries = array_at<FileEntry*>(display_list, 0);
    for (s64 i = 0; i < display_list.len; ++i)
        if (entries[i] == entry) return i;
    return -1;
}

s64 display_list_remove(FileEntry* entry) {
    if (!entry || !list_ready.load(std::memory_order_acquire)) return -1;
    s64 at = position_of(entry);
    if (at < 0) return -1;
    FileEntry** entries = array_at<FileEntry*>(display_list, 0);
    memmove(entries + at, entries + at + 1, (size_t)(display_list.len - at - 1) * sizeof(FileEntry*));
    display_list.len -= 1;
    file_release_pictures(entry);
    set_aside_index = entry - array_at<FileEntry>(catalogue, 0);
    set_aside_generation = folder_generation;
    if (shown_file.load() == entry) shown_file.store(nullptr);
    if (previous_file.load() == entry) previous_file.store(nullptr);
    return at;
}

s64 display_list_restore(FileEntry* entry) {
    if (!entry || !list_ready.load(std::memory_order_acquire) || position_of(entry) >= 0) return -1;
    FileEntry** entries = array_at<FileEntry*>(display_list, 0);
    s64 at = 0;
    while (at < display_list.len && !entry_name_less(entry, entries[at])) ++at;
    if (!array_insert(&display_list, sizeof(FileEntry*), at, &entry)) return -1;
    return at;
}
