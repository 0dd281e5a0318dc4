// The cursor table: 32 zeroed slots from the process heap, slots 1 to 12 holding the system's
// arrow, hand, wait, text beam, cross, forbidden, help and the five sizing cursors; slot 0 and
// the rest stay empty. set_cursor shows a slot. Main thread only; cursors are never released.
#include "shell/window_backend.h"
#include "shell/win32/win32_state.h"

void win32_cursors_create() {
    static const WORD ids[13] = {
        0,      // empty
        32512,  // IDC_ARROW
        32649,  // IDC_HAND
        32514,  // IDC_WAIT
        32513,  // IDC_IBEAM
        32515,  // IDC_CROSS
        32648,  // IDC_NO
        32651,  // IDC_HELP
        32646,  // IDC_SIZEALL
        32644,  // IDC_SIZEWE
        32645,  // IDC_SIZENS
        32642,  // IDC_SIZENWSE
        32643,  // IDC_SIZENESW
    };
    Win32State& s = win32_state;
    if (!s.cursor_table)
        s.cursor_table = (HCURSOR*)sys.HeapAlloc(sys.GetProcessHeap(), HEAP_ZERO_MEMORY, CURSOR_TABLE_SLOTS * sizeof(HCURSOR));
    if (!s.cursor_table) return;
    for (int slot = 1; slot < 13; ++slot)
        if (!s.cursor_table[slot]) s.cursor_table[slot] = sys.LoadCursorW(nullptr, MAKEINTRESOURCEW(ids[slot]));
}

void set_cursor(u32 slot) {
    HCURSOR* table = win32_state.cursor_table;
    if (!table || slot >= CURSOR_TABLE_SLOTS || !table[slot]) return;
    sys.SetCursor(table[slot]);
}
