// The catalogue: one FileEntry per listed file of the open folder. Start-up creates it, the
// folder listing fills it (under catalogue_lock, and the array may move then), decoding and the
// memory budget read and change its entries. Only the declaration lives here.
#pragma once
#include "foundation/array.h"

// Array of FileEntry.
extern Array catalogue;
