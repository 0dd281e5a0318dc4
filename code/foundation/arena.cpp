// Arenas and the per-thread scratch arena. An arena never releases address space; a failed
// operation leaves the arena exactly as it was. No locks: each arena has one user at a time.
#include "arena.h"
#include "os.h"

// Hands out memory by moving pos through a reserved range. Pushes and in-place growth both ask
// arena_grow for committed bytes before they write or move pos. A caller takes scratch_mark,
// allocates through scratch_realloc, then passes the mark to scratch_reset, which drops every
// block made since.
thread_local Arena scratch_arena;
u64 scratch_reserve_size = 256ull << 20;

static u64 align_to_page(u64 x) {
    u64 p = page_size;
    // With 4096-byte pages, 5000 gives 9095 - 903 = 8192.
    return x + p - 1 - ((x + p - 1) % p);
}

bool arena_init(Arena* arena, u64 reserve_size, u64 commit_size) {
    *arena = Arena{};
    u64 reserve = align_to_page(reserve_size);
    u64 commit = align_to_page(commit_size);
    if (commit > reserve) commit = reserve;
    u8* base = (u8*)os_reserve(reserve);
    if (!base) return false;
    if (commit && !os_commit(base, commit)) return false;
    arena->base = base;
    arena->committed = commit;
    arena->reserved = reserve;
    return true;
}

bool arena_grow(Arena* arena, u64 new_end) {
    if (new_end <= arena->committed) return true;
    if (new_end > arena->reserved || !arena->base) return false;
    // Starts from one page when nothing is committed, since doubling 0 would never end.
    u64 c = arena->committed ? arena->committed : page_size;
    while (c < new_end) c *= 2;
    // Commits double; a doubling that passes the reservation fails as the system's would.
    if (c > arena->reserved || !os_commit(arena->base, c)) return false;
    arena->committed = c;
    return true;
}

void* arena_push(Arena* arena, u64 size) {
    u64 rounded = align_up_pow2(size, 8);
    if (rounded < size) return nullptr;  // size so large that rounding wrapped
    u64 total = rounded + 8;
    if (total < rounded || arena->pos + total < arena->pos) return nullptr;
    if (!arena_grow(arena, arena->pos + total)) return nullptr;
    u8* header = arena->base + arena->pos;
    *(u64*)header = rounded;
    arena->pos += total;
    arena->last = header + 8;
    return header + 8;
}

void arena_reset(Arena* arena) {
    arena->pos = 0;
    arena->last = nullptr;
}

void* scratch_realloc(void* block, u64 size) {
    Arena* arena = &scratch_arena;
    // A failed init needs no check: base stays null, so arena_grow refuses the push below.
    if (!arena->base) arena_init(arena, scratch_reserve_size, 8ull << 20);
    if (!block) {
        void* data = arena_push(arena, size);
        if (data) memset(data, 0, size);
        return data;
    }
    u64 old = arena_block_size(block);
    if (old >= size) return block;
    // Only the newest block has free space right behind it, so only it can grow in place.
    if (block == arena->last) {
        u64 new_size = align_up_pow2(size, 8);
        if (new_size < size) return nullptr;
        // Growing a lone block from 16 to 40 bytes moves pos from 24 to 48; the header stays put.
        u64 new_end = (arena->pos - old) + new_size;
        if (!arena_grow(arena, new_end)) return nullptr;
        arena->pos = new_end;
        ((u64*)block)[-1] = new_size;
        memset((u8*)block + old, 0, size - old);
        return block;
    }
    // The old block's space is not reused until a reset.
    u8* data = (u8*)arena_push(arena, size);
    if (!data) return nullptr;
    memcpy(data, block, old);
    memset(data + old, 0, size - old);
    return data;
}

u64 scratch_mark() { return scratch_arena.pos; }

void scratch_reset(u64 mark) {
    scratch_arena.pos = mark;
    // Forgotten because that block may now lie beyond pos, where growing it in place would
    // miscompute the end.
    scratch_arena.last = nullptr;
}
