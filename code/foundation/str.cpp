// Strings built in arenas, formatting through stb_sprintf's callback formatter (straight into
// the final place, no second pass), the executable's folder and name, and the log.
// Nothing here takes a lock: the log's lines from two threads may interleave.
#include "str.h"
#include <atomic>
#include "os.h"
#include "stb_sprintf.h"

Str str_concat(Arena* arena, const Str* list) {
    u64 total = 0;
    for (const Str* s = list; s->data; ++s) total += (u64)s->len;
    u64 block = (total & ~(u64)7) + 8;
    if (!arena_grow(arena, arena->pos + block + 8)) return Str{};
    u8* header = arena->base + arena->pos;
    *(u64*)header = block;
    char* data = (char*)header + 8;
    arena->pos += block + 8;
    arena->last = data;
    char* at = data;
    for (const Str* s = list; s->data; ++s) {
        memcpy(at, s->data, (size_t)s->len);
        at += s->len;
    }
    data[total] = 0;
    return Str{(s64)total, data};
}

namespace {
struct PrintfTarget {
    Arena* arena;
    u64 written;  // end offset from the block's header, header included; 0 after a failure
};
}  // namespace

static char* arena_printf_chunk(const char*, void* user, int len) {
    PrintfTarget* t = (PrintfTarget*)user;
    t->written += (u64)len;
    if (!arena_grow(t->arena, t->arena->pos + t->written + STB_SPRINTF_MIN)) {
        t->written = 0;
        return nullptr;
    }
    return (char*)t->arena->base + t->arena->pos + t->written;
}

Str arena_vprintf(Arena* arena, const char* format, va_list args) {
    if (!arena_grow(arena, arena->pos + 8 + STB_SPRINTF_MIN)) return Str{};
    PrintfTarget t = {arena, 8};
    u8* header = arena->base + arena->pos;
    stbsp_vsprintfcb(arena_printf_chunk, &t, (char*)header + 8, format, args);
    if (t.written == 0) return Str{};
    u64 len = t.written - 8;
    u64 block = t.written & ~(u64)7;
    *(u64*)header = block;
    memset(header + t.written, 0, (size_t)(8 + block - t.written));
    arena->pos += block + 8;
    // The text is the arena's last block now: a later grow-in-place of an earlier block would
    // run over it.
    arena->last = header + 8;
    return Str{(s64)len, (char*)header + 8};
}

Str arena_printf(Arena* arena, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Str s = arena_vprintf(arena, format, args);
    va_end(args);
    return s;
}

Str arena_copy_str(Arena* arena, Str s) {
    char* data = (char*)arena_push(arena, (u64)s.len + 1);
    if (!data) return Str{0, nullptr};
    if (s.len) memcpy(data, s.data, (size_t)s.len);
    data[s.len] = 0;
    return Str{s.len, data};
}

// A heap copy of bytes with room for a NUL and some spare bytes after them.
static Str heap_copy(const char* bytes, s64 len, s64 spare) {
    char* data = (char*)os_heap_alloc((u64)(len + 1 + spare));
    if (!data) return Str{};
    if (len) memcpy(data, bytes, (size_t)len);
    data[len] = 0;
    return Str{len, data};
}

Str path_directory(Str path, bool backslash_separates) {
    Str out = heap_copy(path.data, path.len, 2);
    if (!out.data) return out;
    if (backslash_separates)
        for (s64 i = 0; i < out.len; ++i)
            if (out.data[i] == '\\') out.data[i] = '/';
    s64 last = out.len - 1;
    while (last >= 0 && out.data[last] != '/') --last;
    if (last < 0) {
        out.data[out.len++] = '/';
    } else {
        while (last > 0 && out.data[last - 1] == '/') --last;
        out.data[last] = '/';
        out.len = last + 1;
    }
    out.data[out.len] = 0;
    return out;
}

Str path_file_name(Str path, bool backslash_separates) {
    s64 start = path.len;
    while (start > 0 && path.data[start - 1] != '/' && !(backslash_separates && path.data[start - 1] == '\\')) --start;
    return heap_copy(path.data + start, path.len - start, 0);
}

// Both caches are first filled during start-up on the main thread, before any other thread
// exists, so they need no lock.
Str exe_directory() {
    static Str cached;
    if (!cached.data) {
        Str path = os_exe_path();
        if (path.data) cached = path_directory(path, os_backslash_separates);
        os_heap_free(path.data);
    }
    return cached;
}

Str exe_file_name() {
    static Str cached;
    if (!cached.data) {
        Str path = os_exe_path();
        if (path.data) cached = path_file_name(path, os_backslash_separates);
        os_heap_free(path.data);
    }
    return cached;
}

void (*log_sink)(void* context, const char* text, u64 len);
void* log_sink_context;

// The log file and the bytes it may still take. Each chunk claims its share of the room before
// it writes, so two threads never take the same bytes of the limit.
static void* log_file = nullptr;
static std::atomic<u64> log_file_room{0};

bool log_to_file(Str path, u64 limit) {
    void* file = os_file_create(path);
    if (!file) return false;
    log_file_room.store(limit);
    log_file = file;
    return true;
}

static void log_file_write(const char* text, u64 len) {
    u64 room = log_file_room.load();
    u64 take = 0;
    do {
        take = len < room ? len : room;
    } while (take && !log_file_room.compare_exchange_weak(room, room - take));
    if (take) os_file_append(log_file, text, take);
}

static char* log_chunk(const char* buffer, void*, int len) {
    if (log_sink) {
        log_sink(log_sink_context, buffer, (u64)len);
    } else {
        os_console_write(buffer, (u64)len);
        if (log_file) log_file_write(buffer, (u64)len);
    }
    return (char*)buffer;
}

void log_vprintf(const char* format, va_list args) {
    char buffer[STB_SPRINTF_MIN];
    stbsp_vsprintfcb(log_chunk, nullptr, buffer, format, args);
}

void log_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}
