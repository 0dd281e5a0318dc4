// The binding of the system function table: which lookups log, which stay silent, and that the
// real table binds completely on the system the tests run on.
#include <gtest/gtest.h>
#include <string>
#include "foundation/os.h"
#include "foundation/str.h"
#include "log_capture.h"
#include "foundation/win32_api.h"

namespace {

TEST(SystemApiBind, LogsOnlyMissingFunctionsOfOpenedLibrariesThatAreNotSilent) {
    const char* libraries[] = {"Kernel32.dll", "BrisaluxNoSuchLibrary.dll"};
    void* slots[5];
    for (void*& s : slots) s = (void*)&slots;  // garbage that must be overwritten
    const SystemApiEntry entries[] = {
        {0, "GetProcessHeap", false, &slots[0]},
        {0, "BrisaluxNoSuchFunction", false, &slots[1]},
        {0, "BrisaluxSilentMissing", true, &slots[2]},
        {1, "BrisaluxInMissingLibrary", false, &slots[3]},
        {7, "GetProcessHeap", false, &slots[4]},  // names no library at all
    };
    LogCapture log;
    system_api_bind(libraries, 2, entries, ARRAY_COUNT(entries));
    EXPECT_EQ(log.text, "Failed to load function [BrisaluxNoSuchFunction]\n");
    EXPECT_NE(slots[0], nullptr);
    for (int i = 1; i < 5; i++) EXPECT_EQ(slots[i], nullptr) << entries[i].name;
}

TEST(SystemApiBind, RealTableBindsEveryLoggedFunctionWithoutALogLine) {
    LogCapture log;
    load_system_api();
    EXPECT_EQ(log.text, "");
    for (s64 i = 0; i < system_api_entry_count; i++) {
        const SystemApiEntry& e = system_api_entries[i];
        void* bound;
        memcpy(&bound, e.slot, sizeof bound);
        if (!e.silent) {
            EXPECT_NE(bound, nullptr) << e.name;
        }
    }
    EXPECT_GT(counter_frequency, 1u);
    EXPECT_GE(page_size, 4096u);
    EXPECT_EQ(page_size & (page_size - 1), 0u);
}

}  // namespace
