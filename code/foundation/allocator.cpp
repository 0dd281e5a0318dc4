// The per-thread Allocator over the process heap, and thread start-up. Every thread's
// Allocator is a copy of heap_allocator, so a block may be released on any thread.
#include "arena.h"
#include "os.h"

static void* heap_alloc(void*, u64 size) { return os_heap_alloc(size); }
static void* heap_alloc_zeroed(void*, u64 size) { return os_heap_alloc_zeroed(size); }
static void* heap_realloc(void*, void* block, u64 size) { return os_heap_realloc(block, size); }
static void heap_free(void*, void* block) { os_heap_free(block); }

const Allocator heap_allocator = {heap_alloc, heap_alloc_zeroed, heap_realloc, heap_free, nullptr};

Allocator* thread_allocator() {
    // Constant-initialised, so the record exists from the thread's first use with no set-up.
    static thread_local Allocator allocator = heap_allocator;
    return &allocator;
}

void* mem_realloc(void* block, u64 size) {
    Allocator* a = thread_allocator();
    return block ? a->realloc(a->user, block, size) : a->alloc_zeroed(a->user, size);
}

void mem_free(void* block) {
    Allocator* a = thread_allocator();
    a->free(a->user, block);
}

static void thread_start(void* arg) {
    Thread* thread = (Thread*)arg;
    thread->entry(thread);
}

Thread* thread_create(void (*entry)(Thread* thread)) {
    Thread* thread = (Thread*)os_heap_alloc_zeroed(sizeof(Thread));
    if (!thread) return nullptr;
    thread->entry = entry;
    // The handle is written before the thread can read it: the thread receives the record only
    // through os_thread_start, which stores the handle first on both back ends.
    if (!os_thread_start(thread_start, thread, &thread->handle)) {
        os_heap_free(thread);
        return nullptr;
    }
    return thread;
}
