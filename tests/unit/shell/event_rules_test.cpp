// The double-click rule over a sequence of presses, and the drop path list's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/arena.h"
#include "shell/event_rules.h"

namespace {

// Checks two rules through fixed tables and literal bytes: which presses complete a double click,
// and how dropped paths are packed into one block. The click test replays each row through a
// ClickMemory carried from press to press. The list tests build a block, walk it with entries,
// then release it with mem_free.
TEST(DoubleClick, SequencesOfPresses) {
    // Both limits are exclusive: 499 ms completes and 500 does not, and a distance of 4 is already
    // too far either way.
    const DoubleClickLimits limits = {500, 4, 4};
    struct Press {
        u32 time;
        s16 x, y;
        bool completes;
    };
    struct Row {
        const char* name;
        std::vector<Press> presses;
    };
    const Row rows[] = {
        {"two presses 200 ms and 2 px apart, then a third", {{1000, 10, 10, false}, {1200, 12, 10, true}, {1400, 12, 10, false}}},
        {"too late", {{1000, 10, 10, false}, {1500, 10, 10, false}}},
        {"just in time", {{1000, 10, 10, false}, {1499, 10, 10, true}}},
        {"too far across", {{1000, 10, 10, false}, {1100, 14, 10, false}}},
        {"too far down, negative side", {{1000, 10, 10, false}, {1100, 10, 6, false}, {1200, 10, 7, true}}},
        {"a miss becomes the new first press", {{1000, 0, 0, false}, {1100, 50, 50, false}, {1200, 51, 51, true}}},
        {"across the wrap of the message clock", {{0xFFFFFF00u, 5, 5, false}, {0x00000010u, 5, 5, true}}},
        {"a press long after is never one", {{0x80000000u, 5, 5, false}, {0x00000005u, 5, 5, false}}},
    };
    for (const Row& row : rows) {
        // Zeroed for each row, so a press of the row before cannot complete a click in this one.
        ClickMemory memory = {};
        for (size_t i = 0; i < row.presses.size(); ++i) {
            const Press& p = row.presses[i];
            EXPECT_EQ(double_click_test(&memory, p.time, p.x, p.y, limits), p.completes) << row.name << ", press " << i;
        }
    }
}

// The caller gives the count because an empty entry is a lone NUL, which looks just like the end
// of the list.
std::vector<std::string> entries(const char* list, u32 count) {
    std::vector<std::string> out;
    const char* at = list;
    for (u32 i = 0; i < count; ++i) {
        Str e = drop_list_entry(at);
        out.emplace_back(e.data, (size_t)e.len);
        // Steps over the text and its NUL: 12 characters move on by 13, an empty entry by 1.
        at += e.len + 1;
    }
    EXPECT_EQ(*at, 0) << "one more NUL ends the list";
    return out;
}

TEST(DropList, PathsEachEndedAndTheListEndedOnceMore) {
    Str paths[] = {str_from(R"(C:\a\one.png)"), str_from("C:/b/two.gif"), str_from("three")};
    char* list = drop_list_build(paths, 3, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list, 3), std::vector<std::string>({"C:/a/one.png", "C:/b/two.gif", "three"}));
    // The explicit 33 keeps the embedded NULs, where a plain literal would stop at the first.
    EXPECT_EQ(std::string(list, 13 + 13 + 6 + 1), std::string("C:/a/one.png\0C:/b/two.gif\0three\0\0", 33));
    mem_free(list);

    char* posix = drop_list_build(paths, 1, false);
    EXPECT_EQ(entries(posix, 1), std::vector<std::string>({R"(C:\a\one.png)"})) << "backslashes stay on Linux";
    mem_free(posix);

    char* none = drop_list_build(nullptr, 0, true);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(drop_list_entry(none).len, 0);
    mem_free(none);
    EXPECT_EQ(drop_list_entry(nullptr).data, nullptr);
}

TEST(DropList, OverlongPathBecomesAnEmptyEntry) {
    std::string longest(DROP_PATH_MAX, 'x'), too_long(DROP_PATH_MAX + 1, 'y');
    // The overlong path comes first, so the later entries show that positions are kept.
    Str paths[] = {Str{(s64)too_long.size(), too_long.data()}, Str{(s64)longest.size(), longest.data()}, Str{}};
    char* list = drop_list_build(paths, 3, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list, 3), std::vector<std::string>({"", longest, ""}));
    mem_free(list);
}

}  // namespace
