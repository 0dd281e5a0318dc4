// Taking a file out of the display list and putting it back, for a file moved to the trash and
// restored. The entry stays in the catalogue, so pointers to it stay valid; only the list of
// the folder's pictures changes. Main thread, with catalogue_lock held and list_ready set (the
// listing pass owns the list while it is clear). A file put back that the folder watch has
// already taken in again is not listed twice: the refresh pass takes the same entry back.
#pragma once
#include "catalogue/file_entry.h"

// Takes entry out of display_list and releases its pictures; when it was on show, or shown
// before, nothing is now. Its former position, or -1 (and nothing done) when the list is not
// ready or does not hold it. current_file and current_index are the caller's to set. The entry
// is set aside: it keeps its place in the catalogue (the refresh pass gives the place of an
// entry that left the list to a new file, never this one's) until another is taken out or
// another folder opens.
s64 display_list_remove(FileEntry* entry);
// The entry set aside last, by catalogue position, and the folder_generation it belongs to;
// -1 when none. Under catalogue_lock.
extern s64 set_aside_index;
extern u64 set_aside_generation;
// Puts an entry display_list_remove took out back at its place in name order: before the first
// entry whose name sorts after its own. Its position, or -1 when the list is not ready, already
// holds it or cannot grow.
s64 display_list_restore(FileEntry* entry);
