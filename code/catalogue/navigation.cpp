// switch_to_file and show_current_if_ready: the file asked for becomes current at once, and
// becomes the file on show once it has something to show. Main thread. Reads display_list
// under catalogue_lock while list_ready is set; the only change it makes to the list is taking
// out a file gone from its folder once another is current.
#include "catalogue/navigation.h"
#include "catalogue/decoder.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "foundation/str.h"

// Whether an entry has something the view can show: a picture, a reduced one, or its failure.
static bool has_something_to_show(const FileEntry* entry) {
    return entry->state == FILE_LOADED || entry->state == FILE_REDUCED || entry->state == FILE_FAILED;
}

SwitchOutcome switch_to_file(s64 i, s32 direction) {
    MutexScope lock(&catalogue_lock);
    if (!list_ready.load(std::memory_order_acquire)) return SWITCH_NOTHING;
    s64 count = display_list.len;
    if (count == 0) return SWITCH_NOTHING;
    // The direction is the asked position's, before it wraps: a step back from the first file
    // to the last still looks ahead backwards.
    s64 from = current_index.load();
    if (direction != 0) step_direction.store(direction < 0 ? -1 : +1);
    else if (i != from) step_direction.store(i < from ? -1 : +1);
    if (i < 0)
        i = count - 1;
    else if (i >= count)
        i = 0;
    FileEntry* entry = *array_at<FileEntry*>(display_list, i);
    if (entry != current_file.load()) asked_since_ticks.store(os_counter());
    // A file that left the folder stayed in the list only while it was current.
    FileEntry** listed = array_at<FileEntry*>(display_list, 0);
    s64 kept = 0;
    for (s64 k = 0; k < count; k++) {
        if (listed[k] != entry && (listed[k]->flags & FILE_GONE)) continue;
        if (listed[k] == entry) i = kept;
        listed[kept++] = listed[k];
    }
    display_list.len = kept;
    current_index.store(i);
    current_file.store(entry);
    current_switched.store(true);
    SwitchOutcome shown = show_current_if_ready();
    if (shown != SWITCH_NOTHING) return shown;
    if (entry == shown_file.load()) return SWITCH_NOTHING;
    wake_decoder();
    return SWITCH_PENDING;
}

SwitchOutcome show_current_if_ready() {
    MutexScope lock(&catalogue_lock);
    FileEntry* entry = current_file.load();
    FileEntry* shown = shown_file.load();
    if (!entry || entry == shown || !has_something_to_show(entry)) return SWITCH_NOTHING;
    previous_file.store(shown);
    shown_file.store(entry);
    bool fresh = (entry->flags & FILE_FRESH) != 0;
    entry->flags = (u8)(entry->flags & ~FILE_FRESH);
    // Now that the asked file is on show the decoder may look ahead.
    wake_decoder();
    return fresh ? SWITCH_DECODED : SWITCH_SHOWN;
}
