// The file-name order (the user's collation, digit runs by value, then the tie-breaks) and the
// display list's merge sort, on names alone. The unit lane runs this program with LC_ALL=C.UTF-8
// (the root collation; under Wine the user locale en-US), and its NameOrderLocale tests once
// more in a Swedish locale.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "catalogue/folder.h"

namespace {

Str s(const std::string& text) { return Str{(s64)text.size(), (char*)text.data()}; }

std::string text(const FileEntry* e) { return std::string(e->name.data ? e->name.data : "", (size_t)e->name.len); }

std::vector<FileEntry> entries_named(const std::vector<std::string>& names) {
    std::vector<FileEntry> entries(names.size());
    for (size_t i = 0; i < names.size(); i++) entries[i].name = s(names[i]);
    return entries;
}

std::vector<FileEntry*> pointers(std::vector<FileEntry>& entries) {
    std::vector<FileEntry*> out;
    for (FileEntry& e : entries) out.push_back(&e);
    return out;
}

// names sorted by sort_by_name, with their keys made by the sort (entries without one).
std::vector<std::string> sorted_names(const std::vector<std::string>& names) {
    std::vector<FileEntry> entries = entries_named(names);
    std::vector<FileEntry*> list = pointers(entries);
    Arena arena;
    EXPECT_TRUE(arena_init(&arena, 1 << 20, 1 << 16));
    sort_by_name(list.data(), (s64)list.size(), &arena);
    std::vector<std::string> out;
    for (FileEntry* e : list) out.emplace_back(e->name.data, (size_t)e->name.len);
    return out;
}

// The folder of the report: letters beyond ASCII sorted among the others, not before them.
TEST(NameOrder, LettersBeyondAsciiTakeTheirPlaceInTheAlphabet) {
    std::vector<std::string> folder = {"\xC3\x81vila", "\xC3\x89vora", "\xC3\x96lfeld", "\xC3\xA9" "bano", "1",
                                       "abc", "img2", "img10", "Zebra"};
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"1", "abc", "\xC3\x81vila", "\xC3\xA9" "bano",
                                                              "\xC3\x89vora", "img2", "img10", "\xC3\x96lfeld",
                                                              "Zebra"}));
}

TEST(NameLess, LettersCaseAndLength) {
    struct Row {
        const char* first;
        const char* second;
    } rows[] = {
        {"abc", "\xC3\x81vila"},                   // "Ávila": A with an accent, among the a's
        {"\xC3\xA9" "bano", "\xC3\x89vora"},       // "ébano", "Évora": the letters after the accents
        {"\xC3\x96lfeld", "Zebra"},                // "Ölfeld"
        {"Zebra", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},  // Latin before Arabic ("مرحبا")
        {"Zebra", "\xE6\x9D\xB1\xE4\xBA\xAC"},     // and before CJK ("東京")
        {"!x", "\xC3\xA9t\xC3\xA9"},               // a symbol before any letter, accented too
        {"a.png", "B.jpg"},                        // letter case does not count
        {"B.jpg", "b.png"},
        {"B.jpg", "b.jpg"},                        // case twins: by their bytes, capitals first
        {"IMG007", "img007"},
        {"_a", "1a"},                              // symbols before digits before letters
        {"9z", "a0"},
        {"ab", "abc"},                             // a prefix first
        {"", "a"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(name_less(s(row.first), s(row.second))) << row.first << " < " << row.second;
        EXPECT_FALSE(name_less(s(row.second), s(row.first))) << row.second << " < " << row.first;
    }
    EXPECT_FALSE(name_less(s("same"), s("same")));
    EXPECT_FALSE(name_less(s(""), s("")));
}

// Digit runs by their value, whatever their length; leading zeros only break ties of value.
TEST(NameLess, NaturalNumbers) {
    struct Row {
        const char* first;
        const char* second;
    } rows[] = {
        {"img2", "img10"},
        {"img10", "img100"},
        {"IMG_2.png", "IMG_10.png"},
        {"Screenshot (9).png", "Screenshot (10).png"},
        {"Screenshot (10).png", "screenshot (11).png"},  // case still folds around numbers
        {"page9", "Page10"},
        {"v1.9.png", "v1.10.png"},                       // each run on its own
        {"a7b", "a07c"},                                 // the letter after the runs decides first
        {"x1", "x01"},                                   // equal values: fewer digits first
        {"x01", "x001"},
        {"x0", "x00"},
        {"x1y01", "x01y1"},                              // the first unequal pair of runs decides
        {"9", "18446744073709551616"},                   // past 64 bits, still by value
        {"18446744073709551615", "18446744073709551616"},
        {"99999999999999999999", "100000000000000000000"},
        {"00000000000000000000000000000007", "8"},
        {"a1", "a1b"},                                   // a prefix first, around runs too
        {"a1", "a01b"},
        {"1", "a"},                                      // digits before letters
        {"0", "\xC3\xA9" "10"},                          // accented ones too
        {"_9", "10"},                                    // symbols before digits
        {"a 2", "a10"},                                  // a space is a symbol: before any digit
        {"\xC3\xA9 9", "\xC3\xA9 10"},
        {"\xC3\x89t\xC3\xA9 2", "ete 10"},               // the number decides before the accents
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(name_less(s(row.first), s(row.second))) << row.first << " < " << row.second;
        EXPECT_FALSE(name_less(s(row.second), s(row.first))) << row.second << " < " << row.first;
    }
}

std::vector<std::string> random_names(int count, u32 seed) {
    // Few distinct pieces and short names, so that equal prefixes, case and accent twins, every
    // class boundary, bytes that are not UTF-8 and digit runs of equal value with different
    // leading zeros come up often.
    const char* pieces[] = {"a", "A", "b", "B", "z", "Z", "0", "0", "1", "1", "9", "9", "-", "_", ".", "~", "[", "`",
                            " ", "\x80", "\xFF", "\xC3\xA9", "\xC3\x89", "\xC3\xB6", "\xE6\x9D\xB1"};
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        std::string name;
        for (size_t n = rng() % 8; n > 0; n--) name += pieces[rng() % std::size(pieces)];
        names.push_back(name);
    }
    return names;
}

TEST(NameLess, IsATotalOrderAndKeysMadeOnceCompareAsNames) {
    std::vector<std::string> names = random_names(3000, 7);
    std::vector<FileEntry> entries = entries_named(names);
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 4 << 20, 1 << 16));
    for (FileEntry& e : entries) e.order_key = name_order_key(e.name, &arena);
    std::mt19937 rng(11);
    auto pick = [&] { return &entries[rng() % entries.size()]; };
    auto less = [](const FileEntry* a, const FileEntry* b) { return entry_name_less(a, b); };
    for (const FileEntry& a : entries) ASSERT_FALSE(less(&a, &a)) << text(&a);
    for (int i = 0; i < 300000; i++) {
        const FileEntry *a = pick(), *b = pick(), *c = pick();
        bool ab = less(a, b), ba = less(b, a);
        ASSERT_FALSE(ab && ba) << text(a) << " / " << text(b);
        // Only equal names are equal.
        ASSERT_EQ(!ab && !ba, str_equal(a->name, b->name)) << text(a) << " / " << text(b);
        if (ab && less(b, c)) {
            ASSERT_TRUE(less(a, c)) << text(a) << " < " << text(b) << " < " << text(c);
        }
    }
    // The keys kept in the entries order as keys made on the spot do.
    for (int i = 0; i < 20000; i++) {
        const FileEntry *a = pick(), *b = pick();
        ASSERT_EQ(less(a, b), name_less(a->name, b->name)) << text(a) << " / " << text(b);
    }
}

TEST(SortByName, SortsAPermutation) {
    std::vector<std::string> names = random_names(3000, 3);
    std::vector<FileEntry> entries = entries_named(names);
    std::vector<FileEntry*> list = pointers(entries);
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 1 << 20, 1 << 16));
    sort_by_name(list.data(), (s64)list.size(), &arena);
    EXPECT_EQ(arena.pos, 0u) << "the scratch is given back";

    std::vector<FileEntry*> sorted_copy = list;
    std::sort(sorted_copy.begin(), sorted_copy.end());
    std::vector<FileEntry*> original = pointers(entries);
    EXPECT_EQ(sorted_copy, original) << "every entry exactly once";
    for (size_t i = 1; i < list.size(); i++)
        ASSERT_FALSE(name_less(list[i]->name, list[i - 1]->name)) << "position " << i;
}

TEST(SortByName, EqualNamesTakeTheSecondHalfFirst) {
    // The merge takes from the first half only while its element sorts strictly before; only
    // names of the same bytes are equal.
    struct Row {
        std::vector<std::string> in;
        std::vector<size_t> order;  // input positions, in sorted order
    } rows[] = {
        {{"b.PNG", "B.png"}, {1, 0}},
        {{"x", "X", "x"}, {1, 2, 0}},
        {{"a1", "A01", "a1"}, {2, 0, 1}},
        {{"c", "A", "a", "b"}, {1, 2, 3, 0}},
        {{"\xC3\xA9", "e", "\xC3\xA9", "E"}, {3, 1, 2, 0}},
    };
    for (const Row& row : rows) {
        std::vector<FileEntry> entries = entries_named(row.in);
        std::vector<FileEntry*> list = pointers(entries);
        sort_by_name(list.data(), (s64)list.size(), nullptr);  // scratch from the heap, keys as it compares
        std::vector<size_t> order;
        for (FileEntry* e : list) order.push_back((size_t)(e - entries.data()));
        EXPECT_EQ(order, row.order) << row.in[0];
    }
}

// The locale the environment names, as POSIX ranks the variables (and Wine takes LC_ALL).
std::string collation_locale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) return value;
    }
    return "";
}

// Run by the lanes once more with LC_COLLATE (under Wine LC_ALL) naming Swedish, where Ö is a
// letter of its own after Z, and LANG naming German, where it is not.
TEST(NameOrderLocale, FollowsTheUsersLocale) {
    if (collation_locale().rfind("sv_SE", 0) != 0) GTEST_SKIP() << "not in a Swedish locale";
    std::vector<std::string> folder = {"\xC3\x81vila", "\xC3\x89vora", "\xC3\x96lfeld", "\xC3\xA9" "bano", "1",
                                       "abc", "img2", "img10", "Zebra"};
    EXPECT_EQ(sorted_names(folder), (std::vector<std::string>{"1", "abc", "\xC3\x81vila", "\xC3\xA9" "bano",
                                                              "\xC3\x89vora", "img2", "img10", "Zebra",
                                                              "\xC3\x96lfeld"}));
}

}  // namespace
