// The refresh pass on a real folder, run by the test as the loader would run it (no worker
// threads here, nothing decoded): renames of every picture, changes that come while the pass
// walks the folder, and a file set aside for the trash's undo while everything around it is
// renamed.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_remove.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue_test_support.h"
#include "foundation/file.h"
#include "foundation/str.h"

namespace fs = std::filesystem;

namespace {

// What a PNG file begins with: enough for the sniffing to know one by its content.
const u8 PNG_HEAD[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

Str str_of(const std::string& s) { return Str{(s64)s.size(), (char*)s.c_str()}; }
std::string name_of(const FileEntry* e) { return e && e->name.data ? std::string(e->name.data, (size_t)e->name.len) : ""; }

class FolderRefresh : public testing::Test {
protected:
    std::string root, folder;  // the test's own folder, and the one it lists (root, or in it)
    LogCapture log;  // "Loading folder" at every open

    static void SetUpTestSuite() {
        registry_reset();
        // PNG is read by some plug-in; none is called, since nothing is decoded here.
        format_add_flags(format_intern(STR("png")), FORMAT_HAS_PLUGIN);
    }
    void SetUp() override {
        root = folder = work_path(std::string("refresh_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        {
            MutexScope lock(&catalogue_lock);
            open_file(STR("/nowhere/at/all"), STR("x.png"));
        }
        catalogue_clear();
        fs::remove_all(root);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    void write(const std::string& name) { write_entire_file(str_of(path(name)), sizeof PNG_HEAD, PNG_HEAD); }
    void open_and_list(const char* name) {
        {
            MutexScope lock(&catalogue_lock);
            open_file(str_of(folder), str_from(name));
        }
        arena_reset(&worker_arena);
        folder_listing_pass();
    }
    // The sniffing that follows the passes on the loader thread, to its end.
    static void sniff_all() {
        do arena_reset(&worker_arena);
        while (folder_sniff_step());
    }
    static bool refresh(FolderChangesSince since = nullptr) {
        arena_reset(&worker_arena);
        return folder_refresh_pass(nullptr, 0, false, since);
    }
    static std::vector<std::string> listed() {
        MutexScope lock(&catalogue_lock);
        std::vector<std::string> names;
        for (s64 i = 0; i < display_list.len; i++) names.push_back(name_of(*array_at<FileEntry*>(display_list, i)));
        return names;
    }
};

std::string numbered(const char* prefix, int i, const char* ext) {
    char name[32];
    snprintf(name, sizeof name, "%s%04d%s", prefix, i, ext);
    return name;
}

// Twice over, every picture but the one on show renamed: the catalogue holds one entry a
// picture, not one for every name there ever was; so for pictures known only by their content,
// which the sniffing after the pass takes in.
TEST_F(FolderRefresh, RenamingEveryPictureKeepsAnEntryAPicture) {
    constexpr int N = 1000;
    const struct {
        const char* what;
        const char* ext;
        const char* folder;
    } kinds[] = {{"known by name", ".png", "/by_name"}, {"known by content", "", "/by_content"}};
    const char* prefixes[] = {"a", "b", "c"};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        folder = root + kind.folder;
        fs::create_directories(folder);
        write("0keep.png");
        for (int i = 0; i < N; i++) write(numbered("a", i, kind.ext));
        open_and_list("0keep.png");
        sniff_all();
        ASSERT_EQ(display_list.len, N + 1);
        FileEntry* current = current_file.load();
        for (int round = 1; round <= 2; round++) {
            for (int i = 0; i < N; i++)
                fs::rename(path(numbered(prefixes[round - 1], i, kind.ext)), path(numbered(prefixes[round], i, kind.ext)));
            ASSERT_TRUE(refresh());
            sniff_all();
            std::vector<std::string> names = listed();
            ASSERT_EQ(names.size(), (size_t)N + 1) << "round " << round;
            EXPECT_EQ(names[0], "0keep.png");
            EXPECT_EQ(names[1], numbered(prefixes[round], 0, kind.ext)) << "round " << round;
            EXPECT_EQ(names[N], numbered(prefixes[round], N - 1, kind.ext)) << "round " << round;
            EXPECT_EQ(catalogue.len, N + 1) << "round " << round << ": the places of the names gone go to the new ones";
            EXPECT_EQ(current_file.load(), current);
            EXPECT_EQ(current_index.load(), 0);
        }
        // A place given to a new file is the new file's alone: nothing of the old one stays.
        MutexScope lock(&catalogue_lock);
        for (s64 i = 1; i < display_list.len; i++) {
            const FileEntry* e = *array_at<FileEntry*>(display_list, i);
            EXPECT_EQ(e->state, FILE_LISTED);
            EXPECT_FALSE(e->flags & (FILE_GONE | FILE_STALE));
            EXPECT_EQ(e->file_size, (s64)sizeof PNG_HEAD);
        }
    }
}

// What the watch says changed while the pass walked: the pass's own walk came before, so it
// still lists the files as they were; the pass must look at those files again.
struct DuringWalk {
    std::function<void(int call)> change;  // done to the folder before the watch is asked
    std::vector<std::vector<std::string>> reports;  // what the watch tells at each call; then nothing
    bool lost_at_first;                              // the watch lost changes
};
DuringWalk* during = nullptr;
int during_calls = 0;
bool watch_during(void (*report)(void* context, Str name), void* context) {
    int call = during_calls++;
    if (during->change) during->change(call);
    if (call == 0 && during->lost_at_first) return false;
    if (call < (int)during->reports.size())
        for (const std::string& name : during->reports[(size_t)call]) report(context, str_of(name));
    return true;
}

TEST_F(FolderRefresh, ChangesWhileTheFolderIsWalkedAreLookedAtAgain) {
    for (const char* name : {"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"}) write(name);
    open_and_list("p0.png");
    const std::vector<std::string> before = {"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"};
    ASSERT_EQ(listed(), before);

    std::vector<std::vector<std::string>> endless;
    for (int i = 0; i < 20; i++) endless.push_back({"p1.png"});
    const struct {
        const char* what;
        DuringWalk walk;
        bool published;
        std::vector<std::string> list;
    } cases[] = {
        {"renamed, removed and made, told at once",
         {[&](int call) {
              if (call != 0) return;
              fs::rename(path("p1.png"), path("q1.png"));
              fs::remove(path("p2.png"));
              write("r.png");
          },
          {{"p1.png", "q1.png", "p2.png", "r.png"}},
          false},
         true,
         {"p0.png", "p3.png", "p4.png", "q1.png", "r.png"}},
        {"renamed back and forth, told over two asks",
         {[&](int call) {
              if (call == 0) fs::rename(path("q1.png"), path("s1.png"));
              if (call == 1) fs::rename(path("s1.png"), path("q1.png"));
          },
          {{"q1.png", "s1.png"}, {"s1.png", "q1.png"}},
          false},
         true,
         {"p0.png", "p3.png", "p4.png", "q1.png", "r.png"}},
        {"told of a text file and a folder", {[&](int call) {
              if (call != 0) return;
              write_entire_file(str_of(path("t.txt")), 1, "t");
              fs::create_directories(path("u.png"));
          },
          {{"t.txt", "u.png"}}, false},
         true,
         {"p0.png", "p3.png", "p4.png", "q1.png", "r.png"}},
        {"a folder that does not stop changing", {nullptr, endless, false}, false, {}},
        {"changes the watch lost", {nullptr, {}, true}, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> was = listed();
        DuringWalk walk = c.walk;
        during = &walk;
        during_calls = 0;
        EXPECT_EQ(refresh(watch_during), c.published) << c.what;
        EXPECT_EQ(listed(), c.published ? c.list : was) << c.what;
        during = nullptr;
    }
}

TEST_F(FolderRefresh, AFileSetAsideForTheTrashKeepsItsPlaceThroughRenames) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) write(name);
    open_and_list("a.png");
    FileEntry* b = nullptr;
    {
        MutexScope lock(&catalogue_lock);
        b = *array_at<FileEntry*>(display_list, 1);
        ASSERT_EQ(name_of(b), "b.png");
        // As the trash does: the file goes, its entry leaves the list and is set aside.
        ASSERT_EQ(display_list_remove(b), 1);
    }
    fs::rename(path("b.png"), work_path("b_in_the_trash.png"));
    for (const char* name : {"c", "d"}) fs::rename(path(std::string(name) + ".png"), path(std::string(name) + "2.png"));
    write("e.png");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "c2.png", "d2.png", "e.png"}));
    EXPECT_EQ(name_of(b), "b.png") << "its place went to no other file";

    // Put back, and taken in by the watch before the undo: the same entry, once.
    fs::rename(work_path("b_in_the_trash.png"), path("b.png"));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png", "c2.png", "d2.png", "e.png"}));
    MutexScope lock(&catalogue_lock);
    EXPECT_EQ(*array_at<FileEntry*>(display_list, 1), b);
    EXPECT_EQ(display_list_restore(b), -1) << "already listed";
}

}  // namespace
