// Ordering a folder of 50 000 names: the order keys made and the sort (what the listing pass does
// beyond the walk), and the sort alone with the keys made before (what runs under catalogue_lock),
// each beside the sort by the byte comparison the name order had before the user's collation
// (ASCII letters folded, digit runs by value, every byte from 0x80 up a symbol).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_pair.h"
#include "catalogue/folder.h"

namespace {

// ---------------------------------------------------------------- the byte comparison, the reference

enum : int { CLASS_SYMBOL = 0, CLASS_DIGIT = 1, CLASS_LETTER = 2 };

inline u8 byte_fold(u8 c) { return (c >= 'A' && c <= 'Z') ? (u8)(c | 0x20) : c; }
inline int byte_class(u8 c) {
    if (c >= 'a' && c <= 'z') return CLASS_LETTER;
    if (c >= '0' && c <= '9') return CLASS_DIGIT;
    return CLASS_SYMBOL;
}

struct ByteRun {
    s64 end, significant;
};
ByteRun byte_run(Str s, s64 i) {
    s64 end = i;
    while (end < s.len && s.data[end] >= '0' && s.data[end] <= '9') end++;
    s64 significant = i;
    while (significant + 1 < end && s.data[significant] == '0') significant++;
    return ByteRun{end, significant};
}

bool byte_name_less(Str a, Str b) {
    s64 i = 0, j = 0;
    int run_tie = 0;
    while (i < a.len && j < b.len) {
        u8 x = byte_fold((u8)a.data[i]), y = byte_fold((u8)b.data[j]);
        int cx = byte_class(x), cy = byte_class(y);
        if (cx != cy) return cx < cy;
        if (cx == CLASS_DIGIT) {
            ByteRun ra = byte_run(a, i), rb = byte_run(b, j);
            s64 na = ra.end - ra.significant, nb = rb.end - rb.significant;
            if (na != nb) return na < nb;
            int order = memcmp(a.data + ra.significant, b.data + rb.significant, (size_t)na);
            if (order != 0) return order < 0;
            s64 la = ra.end - i, lb = rb.end - j;
            if (run_tie == 0 && la != lb) run_tie = la < lb ? -1 : 1;
            i = ra.end;
            j = rb.end;
            continue;
        }
        if (x != y) return (s8)x < (s8)y;
        i++;
        j++;
    }
    bool a_ended = i >= a.len, b_ended = j >= b.len;
    if (a_ended != b_ended) return a_ended;
    return run_tie < 0;
}

void byte_merge_sort(FileEntry** items, FileEntry** scratch, s64 n) {
    if (n < 2) return;
    s64 half = n / 2;
    memcpy(scratch, items, (size_t)n * sizeof(FileEntry*));
    FileEntry** left = scratch;
    FileEntry** right = scratch + half;
    byte_merge_sort(left, items, half);
    byte_merge_sort(right, items + half, n - half);
    s64 i = 0, j = 0, k = 0;
    while (i < half && j < n - half) {
        if (byte_name_less(left[i]->name, right[j]->name))
            items[k++] = left[i++];
        else
            items[k++] = right[j++];
    }
    while (i < half) items[k++] = left[i++];
    while (j < n - half) items[k++] = right[j++];
}

// ---------------------------------------------------------------- the folder

constexpr int FOLDER_NAMES = 50000;

// Camera-like and hand-given names, some with letters beyond ASCII, in a shuffled order.
struct Folder {
    std::vector<std::string> names;
    std::vector<FileEntry> entries;
    std::vector<FileEntry*> shuffled;
};

Folder& folder() {
    static Folder f;
    if (!f.names.empty()) return f;
    const char* stems[] = {"IMG_", "DSC", "holiday ", "Scan-", "_draft", "2023-08-", "photo(", "Zebra",
                           "\xC3\x81vila ", "\xC3\xA9t\xC3\xA9_", "\xC3\x96lfeld-", "\xE5\x86\x99\xE7\x9C\x9F"};
    u32 seed = 12345;
    for (int i = 0; i < FOLDER_NAMES; ++i) {
        seed = seed * 1664525u + 1013904223u;
        char name[64];
        snprintf(name, sizeof name, "%s%05u.%s", stems[(seed >> 24) % 12], (seed >> 8) % 100000u,
                 (seed & 1) ? "jpg" : "PNG");
        f.names.push_back(name);
    }
    f.entries.resize(f.names.size());
    for (size_t i = 0; i < f.names.size(); ++i) {
        f.entries[i].name = Str{(s64)f.names[i].size(), f.names[i].data()};
        f.shuffled.push_back(&f.entries[i]);
    }
    return f;
}

void sort_by_bytes(std::vector<FileEntry*>* list, std::vector<FileEntry*>* scratch, const Folder& f) {
    *list = f.shuffled;
    byte_merge_sort(list->data(), scratch->data(), (s64)list->size());
    benchmark::DoNotOptimize(list->data());
}

// The keys made for every name, then sorted, as the listing pass does with its worker arena.
void BM_order_50000_names_beside_bytes(benchmark::State& state) {
    Folder& f = folder();
    static Arena arena;
    if (!arena.base && !arena_init(&arena, 64ull << 20, 1ull << 20)) {
        state.SkipWithError("no arena");
        return;
    }
    std::vector<FileEntry*> list, reference(f.shuffled.size()), scratch(f.shuffled.size());
    bench_pair(
        state,
        [&] {
            arena_reset(&arena);
            for (FileEntry& e : f.entries) e.order_key = name_order_key(e.name, &arena);
            list = f.shuffled;
            sort_by_name(list.data(), (s64)list.size(), &arena);
            benchmark::DoNotOptimize(list.data());
        },
        [&] { sort_by_bytes(&reference, &scratch, f); });
    for (FileEntry& e : f.entries) e.order_key = Str{};
    state.SetItemsProcessed(state.iterations() * FOLDER_NAMES);
}

// The sort alone, the keys made before (under catalogue_lock).
void BM_sort_50000_keyed_names_beside_bytes(benchmark::State& state) {
    Folder& f = folder();
    static Arena keys, scratch_arena;
    if ((!keys.base && !arena_init(&keys, 64ull << 20, 1ull << 20)) ||
        (!scratch_arena.base && !arena_init(&scratch_arena, 64ull << 20, 1ull << 20))) {
        state.SkipWithError("no arena");
        return;
    }
    arena_reset(&keys);
    for (FileEntry& e : f.entries) e.order_key = name_order_key(e.name, &keys);
    std::vector<FileEntry*> list, reference(f.shuffled.size()), scratch(f.shuffled.size());
    bench_pair(
        state,
        [&] {
            list = f.shuffled;
            sort_by_name(list.data(), (s64)list.size(), &scratch_arena);
            benchmark::DoNotOptimize(list.data());
        },
        [&] { sort_by_bytes(&reference, &scratch, f); });
    for (FileEntry& e : f.entries) e.order_key = Str{};
    state.SetItemsProcessed(state.iterations() * FOLDER_NAMES);
}

}  // namespace

BENCHMARK(BM_order_50000_names_beside_bytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_50000_keyed_names_beside_bytes)->UseManualTime()->Unit(benchmark::kMillisecond);
