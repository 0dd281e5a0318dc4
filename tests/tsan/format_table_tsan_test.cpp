// The format table shared by the main and loader threads: two threads interning the same names
// at once must agree on one entry per extension, with every access under the spin lock.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "catalogue/format_table.h"

namespace {

std::vector<s64> intern_all(int offset) {
    std::vector<s64> indexes(200);
    for (int k = 0; k < 200; k++) {
        int i = (k + offset) % 200;  // the two threads walk the names from different places
        std::string name = "file." + std::to_string(i % 100) + "x";
        s64 index = format_of_name(Str{(s64)name.size(), name.data()});
        if (i % 3 == 0) format_add_flags(index, FORMAT_HAS_PLUGIN);
        (void)format_get(index).flags;
        indexes[(size_t)i] = index;
    }
    return indexes;
}

TEST(FormatTable, ConcurrentInterningAgreesOnOneEntryPerExtension) {
    format_table_init();
    std::vector<s64> other;
    std::thread worker([&] { other = intern_all(100); });
    std::vector<s64> mine = intern_all(0);
    worker.join();
    EXPECT_EQ(mine, other);
    EXPECT_EQ(format_table.len, 101);  // the reserved entry and 100 extensions
    for (int i = 0; i < 100; i++) EXPECT_EQ(mine[(size_t)i], mine[(size_t)i + 100]);
}

}  // namespace
