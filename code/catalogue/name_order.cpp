// The file-name order of the display list and its merge sort: the user's collation of each name
// (the system's, os_collation_key) with its digit runs spelled by value, then the tie-breaks.
// No locks and no shared state; the sort's scratch is the caller's arena.
#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "foundation/os.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline u8 fold(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c | 0x20) : c; }

// Names longer than this are ordered by their bytes alone; no file system has names this long,
// and every count of digits below it spells in five digits or fewer.
constexpr s64 COLLATED_NAME_MAX = 1 << 16;
// A spelling is at most this many times as long as its name: a run of r digits becomes at most
// 1 + r + r characters (its count of significant digits has no more digits than r).
constexpr s64 SPELLING_GROWTH = 3;

// Writes name to out with each run of ASCII digits spelled by its value: one digit telling how
// many digits the count of its significant digits (those after its leading zeros; a run of zeros
// alone keeps one) has, that count, then the significant digits. Spellings of different values
// differ where the one with fewer significant digits has a smaller count, or with as many at
// their first differing digit, and none is the prefix of another; so a collation that orders
// the digits 0 to 9 orders runs by value, and what follows a run counts only after runs of
// equal value. Returns the spelling's length.
s64 spell_digit_runs(Str name, char* out) {
    s64 at = 0;
    for (s64 i = 0; i < name.len;) {
        if (!is_digit(name.data[i])) {
            out[at++] = name.data[i++];
            continue;
        }
        s64 end = i;
        while (end < name.len && is_digit(name.data[end])) end++;
        s64 significant = i;
        while (significant + 1 < end && name.data[significant] == '0') significant++;
        s64 count = end - significant;
        char digits[8];
        s64 width = 0;
        for (s64 c = count; c > 0; c /= 10) digits[width++] = (char)('0' + c % 10);
        out[at++] = (char)('0' + width);
        while (width > 0) out[at++] = digits[--width];
        memcpy(out + at, name.data + significant, (size_t)count);
        at += count;
        i = end;
    }
    return at;
}

// The order key of name into key[0, cap); returns its length (above cap: it did not fit, and
// key holds nothing usable).
s64 order_key_into(Str name, u8* key, s64 cap) {
    if (name.len <= 0) return 0;
    if (name.len > COLLATED_NAME_MAX) {
        if (name.len <= cap) memcpy(key, name.data, (size_t)name.len);
        return name.len;
    }
    char stack[1024 * SPELLING_GROWTH];
    char* spelled = stack;
    s64 room = name.len * SPELLING_GROWTH;
    Allocator* a = thread_allocator();
    if (room > (s64)sizeof stack) {
        spelled = (char*)a->alloc(a->user, (u64)room);
        if (!spelled) {  // the bytes alone: ordered still, if not collated
            if (name.len <= cap) memcpy(key, name.data, (size_t)name.len);
            return name.len;
        }
    }
    s64 length = spell_digit_runs(name, spelled);
    s64 made = os_collation_key(Str{length, spelled}, key, cap);
    if (made < 0) {
        // No collator: the spelling with ASCII letters folded.
        made = length;
        if (length <= cap)
            for (s64 i = 0; i < length; i++) key[i] = fold((u8)spelled[i]);
    }
    if (spelled != stack) a->free(a->user, spelled);
    return made;
}

// A name's key for one comparison: the one made before (FileEntry.order_key) or one made here,
// on the stack or, when long, in a block of the thread allocator released with the scope.
struct HeldKey {
    Str key = {};
    u8 stack[1024];
    void* block = nullptr;
    HeldKey(Str name, Str made) {
        if (made.data) {
            key = made;
            return;
        }
        s64 length = order_key_into(name, stack, (s64)sizeof stack);
        if (length <= (s64)sizeof stack) {
            key = Str{length, (char*)stack};
            return;
        }
        Allocator* a = thread_allocator();
        block = a->alloc(a->user, (u64)length);
        if (block && order_key_into(name, (u8*)block, length) == length)
            key = Str{length, (char*)block};
        else
            key = name;  // no memory: the bytes, as for the longest names
    }
    ~HeldKey() {
        if (block) {
            Allocator* a = thread_allocator();
            a->free(a->user, block);
        }
    }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
};

// memcmp over the common length, then the shorter first: -1, 0 or 1.
int compare_bytes(Str a, Str b) {
    s64 common = a.len < b.len ? a.len : b.len;
    int order = common > 0 ? memcmp(a.data, b.data, (size_t)common) : 0;
    if (order != 0) return order < 0 ? -1 : 1;
    if (a.len != b.len) return a.len < b.len ? -1 : 1;
    return 0;
}

// The length of the digit run that starts at or after *at in name (0 when none is left), moving
// *at past it.
s64 next_run_length(Str name, s64* at) {
    s64 i = *at;
    while (i < name.len && !is_digit(name.data[i])) i++;
    s64 start = i;
    while (i < name.len && is_digit(name.data[i])) i++;
    *at = i;
    return i - start;
}

// The lengths of the names' digit runs in turn: at the first pair that differs the shorter run
// (the one with fewer leading zeros, when the values are equal) first, then fewer runs first.
int compare_run_lengths(Str a, Str b) {
    s64 i = 0, j = 0;
    for (;;) {
        s64 la = next_run_length(a, &i), lb = next_run_length(b, &j);
        if (la != lb) return la < lb ? -1 : 1;
        if (la == 0) return 0;
    }
}

// The order itself: the keys, then the digit runs' lengths, then the bytes of the names. Each
// is a total order of its own, so the three in turn are one, and only equal names are equal.
int order_compare(Str key_a, Str name_a, Str key_b, Str name_b) {
    int order = compare_bytes(key_a, key_b);
    if (order == 0) order = compare_run_lengths(name_a, name_b);
    if (order == 0) order = compare_bytes(name_a, name_b);
    return order;
}

// One element of the sort: the entry and its key (null data: made as it compares).
struct Ordered {
    Str key;
    FileEntry* entry;
};

bool ordered_less(const Ordered& a, const Ordered& b) {
    if (a.key.data && b.key.data) return order_compare(a.key, a.entry->name, b.key, b.entry->name) < 0;
    HeldKey ka(a.entry->name, a.key), kb(b.entry->name, b.key);
    return order_compare(ka.key, a.entry->name, kb.key, b.entry->name) < 0;
}

// Sorts items[0, n) using scratch[0, n): each half is copied out to scratch, sorted there with
// the matching part of items as its own scratch, and merged back into items.
void merge_sort(Ordered* items, Ordered* scratch, s64 n) {
    if (n < 2) return;
    s64 half = n / 2;
    memcpy(scratch, items, (size_t)n * sizeof(Ordered));
    Ordered* left = scratch;
    Ordered* right = scratch + half;
    merge_sort(left, items, half);
    merge_sort(right, items + half, n - half);
    s64 i = 0, j = 0, k = 0;
    while (i < half && j < n - half) {
        if (ordered_less(left[i], right[j]))
            items[k++] = left[i++];
        else
            items[k++] = right[j++];
    }
    while (i < half) items[k++] = left[i++];
    while (j < n - half) items[k++] = right[j++];
}

}  // namespace

Str name_order_key(Str name, Arena* arena) {
    u8 stack[1024];
    s64 length = order_key_into(name, stack, (s64)sizeof stack);
    // One byte more than the key, so that even an empty key has an address.
    u8* key = (u8*)arena_push(arena, (u64)length + 1);
    if (!key) return Str{};
    if (length <= (s64)sizeof stack)
        memcpy(key, stack, (size_t)length);
    else if (order_key_into(name, key, length) != length)
        return Str{};
    key[length] = 0;
    return Str{length, (char*)key};
}

bool name_less(Str a, Str b) {
    HeldKey ka(a, Str{}), kb(b, Str{});
    return order_compare(ka.key, a, kb.key, b) < 0;
}

bool entry_name_less(const FileEntry* a, const FileEntry* b) {
    HeldKey ka(a->name, a->order_key), kb(b->name, b->order_key);
    return order_compare(ka.key, a->name, kb.key, b->name) < 0;
}

void sort_by_name(FileEntry** entries, s64 count, Arena* arena) {
    if (count < 2) return;
    u64 bytes = 2 * (u64)count * sizeof(Ordered);
    u64 saved = arena ? arena->pos : 0;
    Ordered* items = arena ? (Ordered*)arena_push(arena, bytes) : nullptr;
    bool from_heap = items == nullptr;
    Allocator* a = thread_allocator();
    if (from_heap) {
        items = (Ordered*)a->alloc(a->user, bytes);
        if (!items) return;  // left in catalogue order
    }
    // A key not made before is made once here: in the arena, or else in one block of the thread
    // allocator that a first pass measures (else as it compares).
    s64 missing = 0;
    for (s64 i = 0; i < count; i++) {
        Str key = entries[i]->order_key;
        if (!key.data && arena) key = name_order_key(entries[i]->name, arena);
        if (!key.data) {
            u8 stack[1024];
            missing += order_key_into(entries[i]->name, stack, (s64)sizeof stack);
        }
        items[i] = Ordered{key, entries[i]};
    }
    u8* block = missing > 0 ? (u8*)a->alloc(a->user, (u64)missing) : nullptr;
    for (s64 i = 0, at = 0; block && i < count; i++) {
        if (items[i].key.data) continue;
        s64 length = order_key_into(items[i].entry->name, block + at, missing - at);
        if (length > missing - at) continue;  // not as measured (memory ran short for a long name)
        items[i].key = Str{length, (char*)block + at};
        at += length;
    }
    merge_sort(items, items + count, count);
    for (s64 i = 0; i < count; i++) entries[i] = items[i].entry;
    if (block) a->free(a->user, block);
    if (from_heap) {
        a->free(a->user, items);
    } else {
        arena->pos = saved;
        arena->last = nullptr;
    }
}
