// Growable arrays: one block from the thread allocator, doubled when full, never shrunk.
// Elements are plain bytes moved with memcpy/memmove.
#include "array.h"
#include "arena.h"

Array array_create(s64 element_size, s64 cap) {
    if (cap < 1) cap = 1;
    Allocator* a = thread_allocator();
    return Array{0, a->alloc(a->user, (u64)(element_size * cap)), cap};
}

static void array_grow(Array* array, s64 element_size) {
    if (array->len < array->cap) return;
    s64 cap = array->cap;
    while (cap <= array->len) cap *= 2;
    Allocator* a = thread_allocator();
    void* data = a->realloc(a->user, array->data, (u64)(cap * element_size));
    // Out of memory: there is no way to report it through a pointer to a slot, and carrying on
    // would write past the block. Stop here rather than corrupt the heap.
    if (!data) __builtin_trap();
    array->data = data;
    array->cap = cap;
}

void* array_push(Array* array, s64 element_size, const void* source) {
    array_grow(array, element_size);
    u8* slot = (u8*)array->data + element_size * array->len;
    if (source) memcpy(slot, source, (size_t)element_size);
    array->len += 1;
    return slot;
}

void* array_insert(Array* array, s64 element_size, s64 index, const void* source) {
    if (index == array->len && index != 0) return array_push(array, element_size, source);
    array_grow(array, element_size);
    u8* slot = (u8*)array->data + element_size * index;
    memmove(slot + element_size, slot, (size_t)((array->len - index) * element_size));
    if (source) memcpy(slot, source, (size_t)element_size);
    array->len += 1;
    return slot;
}
