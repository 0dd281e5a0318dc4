// switch_to_file: wraps the position, decodes the entry on the spot when it holds no pictures,
// and makes it the shown file; the caller shows it. Main thread, with or without catalogue_lock held (a bar button
// calls it while drawing); reads display_list without the lock, which is safe while list_ready
// is set because only the listing pass changes the list, and it runs while list_ready is clear.
#include "catalogue/navigation.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "foundation/str.h"

SwitchOutcome switch_to_file(s64 i) {
    if (!list_ready.load(std::memory_order_acquire)) return SWITCH_NOTHING;
    s64 count = display_list.len;
    if (count == 0) return SWITCH_NOTHING;
    if (i < 0)
        i = count - 1;
    else if (i >= count)
        i = 0;
    current_index.store(i);
    FileEntry* entry = *array_at<FileEntry*>(display_list, i);

    bool decoded_now = false;
    if (entry->state != FILE_LOADED && entry->state != FILE_FAILED) {
        Str path = folder_file_path(open_folder, entry->name);
        if (path.data) {
            load_file(entry, path);
            mem_free(path.data);
        } else {
            entry->state = FILE_FAILED;
            entry->failure = FAILURE_TOO_LARGE;  // not even its path fits in memory
        }
        if (entry->state == FILE_FAILED) log_failed_image(LOG_SWITCH_FAILED, entry);
        decoded_now = true;
    }
    // The entry is current before the caller's fit wakes the loader, so that the wake finds it.
    current_file.store(entry);
    return decoded_now ? SWITCH_DECODED : SWITCH_SHOWN;
}
