// Arenas (reserved address ranges committed by doubling, bump allocation with an 8-byte size
// header per block), the process-wide scratch arena handed to plug-ins, the per-thread
// Allocator over the process heap, and thread start-up. No locks: each arena has one user
// at a time, as its owner arranges.
#pragma once
#include "base.h"

struct Arena {
    u8* base;
    u64 pos;        // bytes in use from base; the next block's header goes at base + pos
    u64 committed;  // bytes from base that are committed read-write
    u64 reserved;   // size of the reserved range
    void* last;     // data pointer of the most recent block from arena_push / str_concat
};

// Reserves and commits the first part, both raised to the page size. False (and a zeroed
// arena that every push refuses) when the reservation or the first commit fails.
bool arena_init(Arena* arena, u64 reserve_size, u64 commit_size);
// Makes bytes [0, new_end) usable, doubling the commit; false leaves the arena unchanged.
bool arena_grow(Arena* arena, u64 new_end);
void* arena_push(Arena* arena, u64 size);  // null when the arena cannot grow
void arena_reset(Arena* arena);
// The recorded data size of a block made by arena_push (a multiple of 8).
inline u64 arena_block_size(const void* data) { return ((const u64*)data)[-1]; }

// The scratch arena of the calling thread: what a plug-in allocates during one decode, emptied
// after it. Each thread has its own, so decodes on two threads never share one; a thread's arena
// is reserved on its first use (scratch_reserve_size bytes, 8 MiB committed) unless set up before.
extern thread_local Arena scratch_arena;
// The reservation of a scratch arena made on first use; start-up sets it from the installed memory.
extern u64 scratch_reserve_size;
void* scratch_realloc(void* block, u64 size);
u64 scratch_mark();
void scratch_reset(u64 mark);

// General-purpose memory, one record per thread.
struct Allocator {
    void* (*alloc)(void* user, u64 size);
    void* (*alloc_zeroed)(void* user, u64 size);
    void* (*realloc)(void* user, void* block, u64 size);
    void (*free)(void* user, void* block);
    void* user;
};
extern const Allocator heap_allocator;
Allocator* thread_allocator();
void* mem_realloc(void* block, u64 size);  // null block: a zero-filled new one
void mem_free(void* block);

// A started thread: two words for the thread's own use, its entry, the system handle.
struct Thread {
    u64 state[2];
    void (*entry)(Thread* thread);
    u64 handle;
};
Thread* thread_create(void (*entry)(Thread* thread));  // null when the thread cannot start
