// The folder watch and the sleep that waits on it together with its wake: a wake and a change
// that arrive together are both reported, a change stays reported until it is taken, each kind
// of change names its file, and a watch of a folder that is not there is refused. On a real
// folder made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "foundation/file.h"
#include "foundation/os.h"

namespace fs = std::filesystem;

namespace {

// How long a change may take to reach the watch: a liveness bound, not a speed requirement.
constexpr u32 CHANGE_DEADLINE_MS = 10000;

struct WatchedFolder {
    fs::path path;
    OsFolderWatch watch = {};
    WatchedFolder() {
        path = fs::temp_directory_path() / ("brisalux_watch_test_" + std::to_string(os_counter()));
        fs::create_directories(path);
    }
    ~WatchedFolder() {
        os_folder_unwatch(&watch);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const char* name) const { return (path / name).generic_string(); }
    std::string folder() const { return path.generic_string(); }
};

Str str_of(const std::string& s) { return Str{(s64)s.size(), (char*)s.c_str()}; }

void note(void* context, Str name) { ((std::set<std::string>*)context)->insert(std::string(name.data, (size_t)name.len)); }

// The names reported until want is among them (or the deadline).
std::set<std::string> changes_until(OsWake* wake, OsFolderWatch* watch, const std::string& want) {
    std::set<std::string> seen;
    for (u32 waited = 0; waited < CHANGE_DEADLINE_MS && !seen.count(want); waited += 100) {
        os_wake_wait_watching(wake, watch, 100);
        os_folder_changes(watch, note, &seen);
    }
    return seen;
}

TEST(FolderWatch, AWakeAndAChangeAreBothReportedAndNeitherIsLost) {
    WatchedFolder t;
    std::string folder = t.folder();
    ASSERT_TRUE(os_folder_watch(&t.watch, Str{(s64)folder.size(), folder.data()}));
    OsWake wake;
    os_wake_init(&wake);
    EXPECT_EQ(os_wake_wait_watching(&wake, &t.watch, 0), 0u) << "nothing yet: the time limit ends it";

    os_wake_signal(&wake);
    write_entire_file(str_of(t.file("a.png")), 1, "x");
    u32 what = 0;
    for (u32 waited = 0; waited < CHANGE_DEADLINE_MS && !(what & OS_WAKE_FOLDER); waited += 10)
        what |= os_wake_wait_watching(&wake, &t.watch, 10);
    EXPECT_TRUE(what & OS_WAKE_WOKEN) << "the wake given before the change";
    ASSERT_TRUE(what & OS_WAKE_FOLDER);
    // The wake was consumed; the change stays until it is taken.
    EXPECT_EQ(os_wake_wait_watching(&wake, &t.watch, 0), (u32)OS_WAKE_FOLDER);
    std::set<std::string> seen;
    EXPECT_TRUE(os_folder_changes(&t.watch, note, &seen));
    EXPECT_TRUE(seen.count("a.png"));
    EXPECT_EQ(os_wake_wait_watching(&wake, &t.watch, 0), 0u) << "taken: nothing is left";
}

TEST(FolderWatch, EveryKindOfChangeNamesItsFile) {
    WatchedFolder t;
    write_entire_file(str_of(t.file("old.png")), 1, "x");
    write_entire_file(str_of(t.file("kept.png")), 1, "x");
    std::string folder = t.folder();
    ASSERT_TRUE(os_folder_watch(&t.watch, Str{(s64)folder.size(), folder.data()}));
    OsWake wake;
    os_wake_init(&wake);
    const struct {
        const char* what;
        std::function<void()> make;
        const char* name;
    } changes[] = {
        {"made", [&] { write_entire_file(str_of(t.file("new.png")), 1, "x"); }, "new.png"},
        {"written again", [&] { write_entire_file(str_of(t.file("kept.png")), 2, "yy"); }, "kept.png"},
        {"renamed (old name)", [&] { fs::rename(t.file("old.png"), t.file("renamed.png")); }, "old.png"},
        {"removed", [&] { fs::remove(t.file("new.png")); }, "new.png"},
    };
    for (const auto& change : changes) {
        change.make();
        EXPECT_TRUE(changes_until(&wake, &t.watch, change.name).count(change.name)) << change.what;
    }
    // A rename names the new name too (it may have come with the old one above).
    fs::rename(t.file("renamed.png"), t.file("again.png"));
    EXPECT_TRUE(changes_until(&wake, &t.watch, "again.png").count("again.png"));
}

// A watch ends with its folder, removed or renamed: it tells that changes were lost, stops, and
// lets go of the folder, so that a folder of that name can be made again (on Windows a removed
// folder a handle still holds stays in the way).
TEST(FolderWatch, AWatchEndsWithItsFolderAndLetsGoOfIt) {
    if (os_backslash_separates)
        GTEST_SKIP() << "Windows tells a watch only its folder's removal (failing the request), and Wine not even that";
    const struct {
        const char* what;
        std::function<void(const fs::path& folder)> away;
    } cases[] = {
        {"removed", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"renamed", [](const fs::path& folder) { fs::rename(folder, folder.string() + "_renamed"); }},
    };
    for (const auto& c : cases) {
        WatchedFolder t;
        fs::path watched = t.path / "watched";
        fs::create_directories(watched);
        std::string folder = watched.generic_string();
        ASSERT_TRUE(os_folder_watch(&t.watch, str_of(folder))) << c.what;
        EXPECT_TRUE(os_folder_watching(&t.watch)) << c.what;
        OsWake wake;
        os_wake_init(&wake);
        c.away(watched);
        std::set<std::string> seen;
        bool whole = true;
        for (u32 waited = 0; waited < CHANGE_DEADLINE_MS && os_folder_watching(&t.watch); waited += 100) {
            os_wake_wait_watching(&wake, &t.watch, 100);
            whole = os_folder_changes(&t.watch, note, &seen) && whole;
        }
        EXPECT_FALSE(os_folder_watching(&t.watch)) << c.what;
        EXPECT_FALSE(whole) << c.what << ": the folder is for a listing to tell";
        EXPECT_TRUE(os_folder_changes(&t.watch, note, &seen)) << c.what << ": a watch that ended reports nothing";
        std::error_code ec;
        EXPECT_TRUE(fs::create_directory(watched, ec)) << c.what << ": " << ec.message();
    }
}

TEST(FolderWatch, AWatchOfFoldersNamesTheFoldersMadeOrRenamedIntoIt) {
    WatchedFolder t;
    fs::path outside = t.path.string() + "_outside";
    fs::create_directories(outside / "moved");
    std::string folder = t.folder();
    ASSERT_TRUE(os_folder_watch(&t.watch, str_of(folder), OS_WATCH_FOLDERS));
    OsWake wake;
    os_wake_init(&wake);
    write_entire_file(str_of(t.file("file.png")), 1, "x");
    fs::create_directory(t.path / "made");
    fs::rename(outside / "moved", t.path / "moved");
    std::set<std::string> seen = changes_until(&wake, &t.watch, "made");
    if (!seen.count("moved")) seen.merge(changes_until(&wake, &t.watch, "moved"));
    EXPECT_TRUE(seen.count("made"));
    EXPECT_TRUE(seen.count("moved"));
    EXPECT_FALSE(seen.count("file.png")) << "files are not its to tell";
    std::error_code ec;
    fs::remove_all(outside, ec);
}

TEST(FolderWatch, AFolderThatIsNotThereIsRefused) {
    OsFolderWatch watch = {};
    std::string missing = (fs::temp_directory_path() / "brisalux_no_such_folder_here").generic_string();
    EXPECT_FALSE(os_folder_watch(&watch, Str{(s64)missing.size(), missing.data()}));
    std::set<std::string> seen;
    EXPECT_TRUE(os_folder_changes(&watch, note, &seen)) << "a watch not running reports nothing";
    EXPECT_TRUE(seen.empty());
    os_folder_unwatch(&watch);
}

}  // namespace
