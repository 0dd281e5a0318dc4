// What the file system may do to a listed folder behind the viewer's back, and folders of the
// size people keep: a file gone or unreadable by the time it is switched to fails with its log
// lines while stepping goes on, and a folder of 20 000 pictures is listed and sorted whole.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/navigation.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace fs = std::filesystem;

namespace {

s64 position_of(const std::string& name) {
    std::vector<std::string> names = display_names();
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return (s64)i;
    return -1;
}

void leave_folder() {
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    loader_settle();
}

// The resident set of this process in KiB (Linux), 0 where it cannot be read.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

TEST(FileSystemFaults, FilesGoneOrUnreadableAfterTheListingFailAndSteppingGoesOn) {
    std::string folder = fresh_folder("faults");
    // d.png to f.png lie beyond what is decoded ahead of a.png (b.png, c.png and h.png).
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png"})
        write_file(folder + "/" + name, png_bytes(5, 3, 7));
    leave_folder();
    open_shown(str_of(folder), STR("a.png"));
    workers_settle();
    ASSERT_EQ(display_names(), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png"}));

    // After the listing: d.png is deleted, e.png becomes a folder, f.png a link to itself.
    fs::remove(folder + "/d.png");
    fs::remove(folder + "/e.png");
    fs::create_directory(folder + "/e.png");
    fs::remove(folder + "/f.png");
    std::error_code link_error;  // where links cannot be made, f.png stays deleted
    fs::create_symlink(folder + "/f.png", folder + "/f.png", link_error);
    const std::pair<std::string, std::string> gone[] = {
        {"d.png", "not found"}, {"e.png", "cannot be read"}, {"f.png", link_error ? "not found" : "cannot be read"}};

    // Each fails once with its reason, whether it was asked for or decoded ahead of the steps.
    LogCapture log;
    for (const auto& [name, reason] : gone) {
        SCOPED_TRACE(name);
        switch_shown(position_of(name));
        EXPECT_EQ(name_of(shown()), name);
        EXPECT_EQ(shown()->state, FILE_FAILED);
        EXPECT_EQ(shown()->frame_count, 0);
        std::string failed = "[load_file:871] FAILED TO LOAD IMAGE " + name + ": " + reason + "\n";
        size_t at = log.text.find(failed);
        EXPECT_NE(at, std::string::npos) << log.text;
        EXPECT_EQ(log.text.find(failed, at + 1), std::string::npos) << "tried once";
    }
    EXPECT_NE(log.text.find("[plugin_load_file:122] Loading file d.png...\n[plugin_load_file:130] Failed to load image "
                            "from path.\n[load_file:871] FAILED TO LOAD IMAGE d.png: not found\n[switch_to_file:938] "
                            "FAILED TO LOAD IMAGE d.png: not found\n"),
              std::string::npos)
        << "the file asked for fails as the switch's too";
    // The viewer goes on: the next file decodes, and stepping wraps past the failed ones.
    switch_shown(position_of("h.png"));
    EXPECT_EQ(shown()->state, FILE_LOADED);
    switch_shown(current_index.load() + 1);
    EXPECT_EQ(name_of(shown()), "a.png");
    EXPECT_EQ(shown()->state, FILE_LOADED);
    workers_settle();
    expect_totals_match();
    leave_folder();
}

// Listing 20 000 files: every one gets its entry, in name order. The time and the memory are
// printed for the record, not judged. Under Wine making the files alone takes minutes, so the
// Windows build lists 2 000 (through its own folder walk).
TEST(FileSystemFaults, AFolderOfTwentyThousandFilesIsListedWhole) {
    const int COUNT = os_backslash_separates ? 2000 : 20000;
    std::string folder = fresh_folder("twenty_thousand");
    std::vector<u8> png = png_bytes(2, 2, 3);
    for (int i = 0; i < COUNT; i++) {
        char name[32];
        snprintf(name, sizeof name, "/p%05d.png", (i * 7919) % COUNT);  // created out of order (7919 is prime)
        write_file(folder + name, png);
    }
    leave_folder();
    long rss_before = resident_kib();
    u64 arena_before = folder_arena.pos;
    auto start = std::chrono::steady_clock::now();
    open_shown(str_of(folder), STR("p01234.png"));
    loader_settle();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long rss_after = resident_kib();

    std::vector<std::string> names = display_names();
    ASSERT_EQ(names.size(), (size_t)COUNT);
    for (int i = 0; i < COUNT; i++) {
        char name[32];
        snprintf(name, sizeof name, "p%05d.png", i);
        ASSERT_EQ(names[(size_t)i], name);
    }
    EXPECT_EQ(current_index.load(), 1234);
    EXPECT_EQ(name_of(shown()), "p01234.png");
    printf("listing %d files: %.0f ms (opening the first one included), folder arena %llu KiB, catalogue %llu KiB, "
           "display list %llu KiB, resident set %+ld KiB\n",
           COUNT, ms, (unsigned long long)((folder_arena.pos - arena_before) >> 10),
           (unsigned long long)((u64)catalogue.cap * sizeof(FileEntry) >> 10),
           (unsigned long long)((u64)display_list.cap * sizeof(FileEntry*) >> 10), rss_after - rss_before);
    leave_folder();
    fs::remove_all(folder);
}

}  // namespace
