// Stepping through the display list: switch_to_file makes another entry the shown file,
// decoding it first when it holds no pictures. Main thread; never changes the display list.
#pragma once
#include "foundation/base.h"

// Shows display-list position i; below 0 means the last position, at or beyond the count the
// first. Nothing happens while the list is not ready or empty. A failed decode still shows the
// entry (without a picture).
void switch_to_file(s64 i);
