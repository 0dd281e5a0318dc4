// Growable arrays: doubling keeps order, insertion at the ends and in the middle.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/array.h"
#include "foundation/arena.h"

namespace {

// Runs an array through pushes and inserts that can make it grow, then compares its elements with
// a std::vector or listed values. Each test releases the storage with mem_free. The range here
// ends at array_at of a.len, one past the last element, so an empty array gives an empty vector.
std::vector<int> contents(const Array& a) { return std::vector<int>(array_at<int>(a, 0), array_at<int>(a, a.len)); }

TEST(Array, PushDoublesAFullArrayAndKeepsOrder) {
    Array a = array_create(sizeof(int), 16);
    std::vector<int> expect;
    for (int i = 0; i < 17; ++i) {
        int* slot = (int*)array_push(&a, sizeof(int), &i);
        EXPECT_EQ(*slot, i);
        expect.push_back(i);
    }
    // Sixteen pushes fill the array and the seventeenth doubles it.
    EXPECT_EQ(a.cap, 32);
    EXPECT_EQ(contents(a), expect);
    int* filled = (int*)array_push(&a, sizeof(int), nullptr);  // the caller fills the slot
    *filled = 99;
    EXPECT_EQ(*array_at<int>(a, 17), 99);
    mem_free(a.data);
}

TEST(Array, InsertAtStartMiddleAndEnd) {
    struct Case { std::vector<int> before; s64 index; std::vector<int> after; } cases[] = {
        {{}, 0, {7}},
        {{1, 2, 3}, 0, {7, 1, 2, 3}},
        {{1, 2, 3}, 1, {1, 7, 2, 3}},
        {{1, 2, 3}, 3, {1, 2, 3, 7}},
        {{1}, 1, {1, 7}},  // full array of capacity 1: grows then appends
    };
    for (const Case& c : cases) {
        // Capacity equals the starting length, so each insert into a non-empty row must grow the
        // array as well as place the element.
        Array a = array_create(sizeof(int), c.before.empty() ? 1 : (s64)c.before.size());
        for (int v : c.before) array_push(&a, sizeof(int), &v);
        int seven = 7;
        int* slot = (int*)array_insert(&a, sizeof(int), c.index, &seven);
        EXPECT_EQ(slot, array_at<int>(a, c.index));
        EXPECT_EQ(contents(a), c.after) << "index " << c.index;
        mem_free(a.data);
    }
}

TEST(Array, OrderedInsertKeepsEarlierEqualsFirst) {
    // The pattern owners use: insert before the first element that must come after.
    struct Item { int priority, arrival; };
    Array a = array_create(sizeof(Item), 2);
    Item items[] = {{-1, 0}, {5, 1}, {-1, 2}, {5, 3}, {9, 4}};
    for (const Item& it : items) {
        // The >= steps past equal priorities; with > a later arrival would land before its equals.
        s64 at = 0;
        while (at < a.len && array_at<Item>(a, at)->priority >= it.priority) ++at;
        array_insert(&a, sizeof(Item), at, &it);
    }
    // Arrivals line up as 0, then 1 0, then 1 0 2, then 1 3 0 2, then 4 1 3 0 2.
    int expect[] = {4, 1, 3, 0, 2};
    ASSERT_EQ(a.len, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(array_at<Item>(a, i)->arrival, expect[i]) << i;
    mem_free(a.data);
}

}  // namespace
