// The file-name order of the display list and its merge sort. Pure: no locks, no shared state;
// the sort's scratch is the caller's arena.
#include "catalogue/catalogue.h"
#include "catalogue/folder.h"

enum : int { CLASS_SYMBOL = 0, CLASS_DIGIT = 1, CLASS_LETTER = 2 };

static inline u8 fold(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c | 0x20) : c; }
static inline int name_class(u8 c) {
    if (c >= 'a' && c <= 'z') return CLASS_LETTER;
    if (c >= '0' && c <= '9') return CLASS_DIGIT;
    return CLASS_SYMBOL;
}

bool name_less(Str a, Str b) {
    s64 common = a.len < b.len ? a.len : b.len;
    for (s64 i = 0; i < common; i++) {
        u8 x = fold((u8)a.data[i]), y = fold((u8)b.data[i]);
        int cx = name_class(x), cy = name_class(y);
        if (cx != cy) return cx < cy;
        if (x != y) return (s8)x < (s8)y;  // bytes from 0x80 up count as negative
    }
    return a.len < b.len;
}

// Sorts items[0, n) using scratch[0, n): each half is copied out to scratch, sorted there with
// the matching part of items as its own scratch, and merged back into items.
static void merge_sort(FileEntry** items, FileEntry** scratch, s64 n) {
    if (n < 2) return;
    s64 half = n / 2;
    memcpy(scratch, items, (size_t)n * sizeof(FileEntry*));
    FileEntry** left = scratch;
    FileEntry** right = scratch + half;
    merge_sort(left, items, half);
    merge_sort(right, items + half, n - half);
    s64 i = 0, j = 0, k = 0;
    while (i < half && j < n - half) {
        if (name_less(left[i]->name, right[j]->name))
            items[k++] = left[i++];
        else
            items[k++] = right[j++];
    }
    while (i < half) items[k++] = left[i++];
    while (j < n - half) items[k++] = right[j++];
}

void sort_by_name(FileEntry** entries, s64 count, Arena* arena) {
    if (count < 2) return;
    u64 bytes = (u64)count * sizeof(FileEntry*);
    u64 saved = arena ? arena->pos : 0;
    FileEntry** scratch = arena ? (FileEntry**)arena_push(arena, bytes) : nullptr;
    bool from_heap = scratch == nullptr;
    if (from_heap) {
        Allocator* a = thread_allocator();
        scratch = (FileEntry**)a->alloc(a->user, bytes);
        if (!scratch) return;  // left in catalogue order
    }
    merge_sort(entries, scratch, count);
    if (from_heap) {
        Allocator* a = thread_allocator();
        a->free(a->user, scratch);
    } else {
        arena->pos = saved;
        arena->last = nullptr;
    }
}
