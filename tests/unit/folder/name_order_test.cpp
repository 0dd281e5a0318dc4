// The file-name order (natural: digit runs by value) and the display list's merge sort, on
// names alone.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "catalogue/folder.h"

namespace {

Str s(const std::string& text) { return Str{(s64)text.size(), (char*)text.data()}; }

TEST(NameLess, ClassesCaseAndLength) {
    struct Row {
        const char* a;
        const char* b;
        bool a_first, b_first;
    } rows[] = {
        {"IMG-3.png", "IMG_10.png", true, false},  // '-' 0x2D and '_' 0x5F are both symbols
        {"B.jpg", "b.jpg", false, false},          // letters fold: equal
        {"B.jpg", "b.png", true, false},
        {"a.png", "B.jpg", true, false},
        {"_a", "1a", true, false},                 // symbol before digit
        {"9z", "a0", true, false},                 // digit before letter
        {"Zeta", "alpha", false, true},
        {"ab", "abc", true, false},                // a prefix first
        {"\xC3\xA9t\xC3\xA9", "!x", true, false},  // 0xC3 is a symbol below '!' as a signed byte
        {"[x", "_x", true, false},                 // '[' is a symbol, not a folded letter
        {"", "a", true, false},
        {"same", "same", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(name_less(s(row.a), s(row.b)), row.a_first) << row.a << " < " << row.b;
        EXPECT_EQ(name_less(s(row.b), s(row.a)), row.b_first) << row.b << " < " << row.a;
    }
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
        {"00000000000000000000000000000007", "8"},
        {"a1", "a1b"},                                   // a prefix first, around runs too
        {"a1", "a01b"},
        {"1", "a"},                                      // digits before letters
        {"_9", "10"},                                    // symbols before digits
        {"a 2", "a10"},                                  // a space is a symbol: before any digit
        {"\xC3\xA9 9", "\xC3\xA9 10"},                    // after the 0x80+ bytes too
        {"\xC3\xA9" "10", "0"},                              // 0xC3 is a symbol: before digits
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(name_less(s(row.first), s(row.second))) << row.first << " < " << row.second;
        EXPECT_FALSE(name_less(s(row.second), s(row.first))) << row.second << " < " << row.first;
    }
    EXPECT_FALSE(name_less(s("IMG007"), s("img007"))) << "case twins stay equal";
    EXPECT_FALSE(name_less(s("img007"), s("IMG007")));
}

std::vector<std::string> random_names(int count, u32 seed) {
    // Few distinct bytes and short names, so that equal prefixes, case twins, every class
    // boundary and digit runs of equal value with different leading zeros come up often.
    const char alphabet[] = "aAbBzZ0001199-_.~[`\x80\xC3\xFF";
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        std::string name((size_t)(rng() % 8), ' ');
        for (char& c : name) c = alphabet[rng() % (sizeof(alphabet) - 1)];
        names.push_back(name);
    }
    return names;
}

TEST(NameLess, IsAStrictWeakOrder) {
    std::vector<std::string> names = random_names(3000, 7);
    std::mt19937 rng(11);
    auto less = [](const std::string& a, const std::string& b) { return name_less(s(a), s(b)); };
    auto equivalent = [&](const std::string& a, const std::string& b) { return !less(a, b) && !less(b, a); };
    for (const std::string& a : names) ASSERT_FALSE(less(a, a)) << a;
    for (int i = 0; i < 1000000; i++) {
        const std::string& a = names[rng() % names.size()];
        const std::string& b = names[rng() % names.size()];
        const std::string& c = names[rng() % names.size()];
        ASSERT_FALSE(less(a, b) && less(b, a)) << a << " / " << b;
        if (less(a, b) && less(b, c)) {
            ASSERT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
        }
        if (equivalent(a, b) && equivalent(b, c)) {
            ASSERT_TRUE(equivalent(a, c)) << a << " ~ " << b << " ~ " << c;
        }
    }
}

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
    // The merge takes from the first half only while its element sorts strictly before.
    struct Row {
        std::vector<std::string> in;
        std::vector<size_t> order;  // input positions, in sorted order
    } rows[] = {
        {{"b.PNG", "B.png"}, {1, 0}},
        {{"x", "X", "x"}, {2, 1, 0}},
        {{"IMG_10.png", "IMG-3.png", "IMG_2.png"}, {1, 2, 0}},
        {{"a1", "A01", "a1"}, {2, 0, 1}},
        {{"c", "A", "a", "b"}, {2, 1, 3, 0}},
    };
    for (const Row& row : rows) {
        std::vector<FileEntry> entries = entries_named(row.in);
        std::vector<FileEntry*> list = pointers(entries);
        sort_by_name(list.data(), (s64)list.size(), nullptr);  // scratch from the heap
        std::vector<size_t> order;
        for (FileEntry* e : list) order.push_back((size_t)(e - entries.data()));
        EXPECT_EQ(order, row.order) << row.in[0];
    }
}

}  // namespace
