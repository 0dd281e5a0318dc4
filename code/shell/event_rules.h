// Rules every window back end applies while it turns system input into WindowEvents: the
// double-click test of a button press and the drop path list that EV_DROP carries. Pure
// bookkeeping on records the back end keeps; no system calls.
#pragma once
#include "foundation/str.h"

// What one button remembers of its last press that did not complete a double-click. All zero
// at start.
struct ClickMemory {
    u32 time_ms;  // the system's message time of that press
    s16 x, y;     // its position in client coordinates
};
// The system's double-click limits: the time and the sizes of the box around the first press.
struct DoubleClickLimits {
    u32 time_ms;
    s32 width, height;
};
// Whether a press at time_ms and (x, y) completes a double-click with the remembered press:
// less than limits.time_ms later (counted on the wrapping 32-bit clock) and less than
// width / height away on each axis. A completed double-click clears the remembered time, so a
// third press starts afresh; any other press becomes the remembered one.
bool double_click_test(ClickMemory* memory, u32 time_ms, s16 x, s16 y, const DoubleClickLimits& limits);

// The drop path list: the UTF-8 paths one after another, each followed by a NUL byte, and one
// more NUL after the last; zero paths is a single NUL. One heap block from the Allocator.
// A path of more than DROP_PATH_MAX bytes is stored as an empty entry (the count still holds it).
constexpr s64 DROP_PATH_MAX = 1024;
// Builds the list of count paths, turning '\' into '/' when backslash_separates. Null when the
// block cannot be had. Free it with mem_free.
char* drop_list_build(const Str* paths, u32 count, bool backslash_separates);
// The path at the start of the list entry at, its length by its NUL byte; the empty Str (length
// 0, data null) for a null list.
Str drop_list_entry(const char* at);
