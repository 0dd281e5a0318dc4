// Decoding one catalogue entry through the plug-in that registered its extension, the check and
// conversion of the result, and decode_lock, which serialises every plug-in call with the
// scratch-arena reset after it. Main thread; the viewer waits for it.
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/os.h"

// Held around every load_image call and the scratch reset that follows it. Taken after
// catalogue_lock and budget_lock, never before them. Recursive.
extern OsMutex decode_lock;
// Creates decode_lock and budget_lock; start-up, before plug-in discovery.
void decode_init();

// Reads the file at path (its full path) and decodes it into entry, a catalogue entry normally
// in FILE_LISTED or FILE_UNLOADED; the outcome is entry->state, FILE_LOADED or FILE_FAILED.
// After a success the memory budget may release other entries' pictures. Logs as it goes.
void load_file(FileEntry* entry, Str path);

// Swaps bytes 0 and 2 of each of the count 4-byte pixels, in place: R, G, B, A <-> B, G, R, A.
void swap_red_blue(u8* pixels, s64 count);
