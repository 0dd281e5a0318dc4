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

// A run of digits starting at i: where it ends, and where its significant digits (those after
// the leading zeros) begin. A run of zeros alone keeps its last zero as its value.
struct DigitRun {
    s64 end, significant;
};
static DigitRun digit_run(Str s, s64 i) {
    s64 end = i;
    while (end < s.len && s.data[end] >= '0' && s.data[end] <= '9') end++;
    s64 significant = i;
    while (significant + 1 < end && s.data[significant] == '0') significant++;
    return DigitRun{end, significant};
}

// Compares the values of two digit runs: -1, 0 or 1. More significant digits is the larger value;
// as many, the first differing digit decides. Runs of any length compare exactly.
static int run_value_compare(Str a, DigitRun ra, Str b, DigitRun rb) {
    s64 na = ra.end - ra.significant, nb = rb.end - rb.significant;
    if (na != nb) return na < nb ? -1 : 1;
    for (s64 k = 0; k < na; k++) {
        char x = a.data[ra.significant + k], y = b.data[rb.significant + k];
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The names are read as a sequence of items: a digit run (compared by its value), a letter
// (folded) or any other byte. The first differing item decides; then a name that ends first
// sorts first; then, for names whose items are all equal, the first pair of equal-valued runs
// with different lengths: the run with fewer digits (fewer leading zeros) first. That is the
// lexicographic order of (items, run lengths), so it stays a strict weak order.
bool name_less(Str a, Str b) {
    s64 i = 0, j = 0;
    int run_tie = 0;  // -1: a's run of the first unequal-length pair is shorter; 1: b's
    while (i < a.len && j < b.len) {
        u8 x = fold((u8)a.data[i]), y = fold((u8)b.data[j]);
        int cx = name_class(x), cy = name_class(y);
        if (cx != cy) return cx < cy;
        if (cx == CLASS_DIGIT) {
            DigitRun ra = digit_run(a, i), rb = digit_run(b, j);
            int order = run_value_compare(a, ra, b, rb);
            if (order != 0) return order < 0;
            s64 la = ra.end - i, lb = rb.end - j;
            if (run_tie == 0 && la != lb) run_tie = la < lb ? -1 : 1;
            i = ra.end;
            j = rb.end;
            continue;
        }
        if (x != y) return (s8)x < (s8)y;  // bytes from 0x80 up count as negative
        i++;
        j++;
    }
    bool a_ended = i >= a.len, b_ended = j >= b.len;
    if (a_ended != b_ended) return a_ended;
    return run_tie < 0;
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
