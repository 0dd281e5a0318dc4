// The catalogue: one FileEntry per listed file of the open folder (or per file of a list given
// at start). Start-up creates it, the
// folder listing fills it (under catalogue_lock, and the array may move then), decoding and the
// memory budget read and change its entries. And the one notification the catalogue gives:
// it knows nothing of how it is shown.
#pragma once
#include "foundation/array.h"

// Array of FileEntry.
extern Array catalogue;

// What changed that whoever shows the catalogue must draw again: bits of catalogue_notify's
// argument.
enum : u32 {
    CATALOGUE_LIST_CHANGED = 1,     // the list or the current file's position in it changed
    CATALOGUE_CURRENT_CHANGED = 2,  // another entry (or none) is current: all of it is new
    CATALOGUE_PICTURE_READY = 4,    // the scaled picture of the file on show is ready
    CATALOGUE_DECODED = 8,          // the file asked for (or on show) has a new picture or failure
};
// Called with those bits when they change, on the thread that changed them (the loader's for a
// listing pass or a scaled picture, the decoder's for a decode); start-up installs it before
// those threads start.
// Null: nobody is told.
extern void (*catalogue_notify)(u32 changes);
inline void catalogue_tell(u32 changes) {
    if (catalogue_notify) catalogue_notify(changes);
}
