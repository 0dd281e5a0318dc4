// The double-click test and the drop path list of event_rules.h. Main thread; the list block
// comes from that thread's Allocator and goes back to it once the handler has returned.
#include "shell/event_rules.h"
#include "foundation/arena.h"

static s32 distance(s16 a, s16 b) { return a < b ? (s32)b - a : (s32)a - b; }

bool double_click_test(ClickMemory* memory, u32 time_ms, s16 x, s16 y, const DoubleClickLimits& limits) {
    // The elapsed time on the wrapping 32-bit message clock: a pair of clicks across the wrap
    // still counts, and a press long after the remembered one never does.
    bool completes = (u32)(time_ms - memory->time_ms) < limits.time_ms && distance(memory->x, x) < limits.width &&
                     distance(memory->y, y) < limits.height;
    if (completes) {
        memory->time_ms = 0;
    } else {
        memory->time_ms = time_ms;
        memory->x = x;
        memory->y = y;
    }
    return completes;
}

static bool path_fits(Str path) { return path.data && path.len > 0 && path.len <= DROP_PATH_MAX; }

char* drop_list_build(const Str* paths, u32 count, bool backslash_separates) {
    u64 size = 1;
    for (u32 i = 0; i < count; ++i) size += (path_fits(paths[i]) ? (u64)paths[i].len : 0) + 1;
    char* list = (char*)mem_realloc(nullptr, size);
    if (!list) return nullptr;
    char* at = list;
    for (u32 i = 0; i < count; ++i) {
        if (path_fits(paths[i])) {
            memcpy(at, paths[i].data, (size_t)paths[i].len);
            if (backslash_separates)
                for (s64 c = 0; c < paths[i].len; ++c)
                    if (at[c] == '\\') at[c] = '/';
            at += paths[i].len;
        }
        *at++ = 0;
    }
    *at = 0;
    return list;
}

Str drop_list_entry(const char* at) {
    if (!at) return Str{};
    return Str{(s64)strlen(at), (char*)at};
}
