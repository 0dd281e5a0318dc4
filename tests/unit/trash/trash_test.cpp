// The freedesktop.org trash of the POSIX seam: the home trash for a file on its file system,
// the .Trash-UID folder at the top of another file system (a tmpfs mounted for the test, or
// /dev/shm), the .trashinfo record, unique names, putting back, and the faults where the trash
// cannot be written and the file stays.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/os.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Str str(const std::string& s) { return Str{(s64)s.size(), (char*)s.data()}; }

// The Path= line of a .trashinfo, and whether its DeletionDate looks like YYYY-MM-DDThh:mm:ss.
std::string info_path(const std::string& info) {
    size_t at = info.find("\nPath=");
    if (at == std::string::npos) return "";
    size_t end = info.find('\n', at + 1);
    return info.substr(at + 6, end - at - 6);
}
bool has_deletion_date(const std::string& info) {
    size_t at = info.find("\nDeletionDate=");
    if (at == std::string::npos) return false;
    std::string d = info.substr(at + 14, 19);
    return d.size() == 19 && d[4] == '-' && d[7] == '-' && d[10] == 'T' && d[13] == ':' && d[16] == ':';
}

struct Trash : testing::Test {
    std::string root, data_home, saved_xdg;
    bool had_xdg = false;

    void SetUp() override {
        root = fs::temp_directory_path() / ("brisalux_trash_" + std::to_string(getpid()) + "_" + std::to_string(os_counter()));
        fs::create_directories(root + "/pictures");
        data_home = root + "/data";
        const char* xdg = getenv("XDG_DATA_HOME");
        had_xdg = xdg != nullptr;
        if (xdg) saved_xdg = xdg;
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    void TearDown() override {
        if (had_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST_F(Trash, HomeTrashKeepsTheFileItsRecordAndPutsItBack) {
    const std::string path = root + "/pictures/a b%c\xC3\xA9.png";
    write_text(path, "first");
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    ASSERT_TRUE(os_trash_file(str(path), &trashed, reason)) << reason;
    EXPECT_FALSE(fs::exists(path)) << "moved, not copied";
    EXPECT_EQ(std::string(trashed.stored), data_home + "/Trash/files/a b%c\xC3\xA9.png");
    EXPECT_EQ(std::string(trashed.info), data_home + "/Trash/info/a b%c\xC3\xA9.png.trashinfo");
    EXPECT_EQ(read_text(trashed.stored), "first");
    std::string info = read_text(trashed.info);
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    // The home trash keeps the absolute path, every byte outside the unreserved set escaped.
    std::string resolved = fs::canonical(root).string();
    EXPECT_EQ(info_path(info), resolved + "/pictures/a%20b%25c%C3%A9.png");
    EXPECT_TRUE(has_deletion_date(info)) << info;
    EXPECT_EQ(fs::status(data_home + "/Trash").permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(os_trash_restore(str(path), &trashed, reason)) << reason;
    EXPECT_EQ(read_text(path), "first");
    EXPECT_FALSE(fs::exists(trashed.stored));
    EXPECT_FALSE(fs::exists(trashed.info)) << "the record goes with it";
}

TEST_F(Trash, NamesInTheTrashAreUniqueAndPuttingBackNeverReplaces) {
    const std::string path = root + "/pictures/same.png";
    OsTrashed first, second, third;
    char reason[OS_TRASH_REASON_MAX + 1];
    write_text(path, "1");
    ASSERT_TRUE(os_trash_file(str(path), &first, reason)) << reason;
    write_text(path, "2");
    ASSERT_TRUE(os_trash_file(str(path), &second, reason)) << reason;
    // A file in files/ that has no record still keeps its name.
    write_text(data_home + "/Trash/files/same.3.png", "stray");
    write_text(path, "3");
    ASSERT_TRUE(os_trash_file(str(path), &third, reason)) << reason;
    EXPECT_EQ(std::string(first.stored), data_home + "/Trash/files/same.png");
    EXPECT_EQ(std::string(second.stored), data_home + "/Trash/files/same.2.png");
    EXPECT_EQ(std::string(third.stored), data_home + "/Trash/files/same.4.png");
    EXPECT_EQ(read_text(data_home + "/Trash/files/same.3.png"), "stray");

    // Something of that name is back in the folder: the trashed file stays in the trash.
    write_text(path, "new");
    EXPECT_FALSE(os_trash_restore(str(path), &first, reason));
    EXPECT_STREQ(reason, "a file of that name is there now");
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(read_text(first.stored), "1");
    fs::remove(path);
    ASSERT_TRUE(os_trash_restore(str(path), &second, reason)) << reason;
    EXPECT_EQ(read_text(path), "2");
}

// A name as long as the file system allows (255 bytes) leaves no room for ".trashinfo": the
// name in the trash is cut, never inside a character, and the record keeps the real path.
TEST_F(Trash, NamesTooLongForTheirRecordAreCutInTheTrash) {
    std::string e_acute = "\xC3\xA9";
    struct Case {
        const char* what;
        std::string name;
        std::string stored;  // the name in files/
    } cases[] = {
        {"246 bytes", std::string(242, 'a') + ".png", std::string(241, 'a') + ".png"},
        {"255 bytes", std::string(251, 'b') + ".png", std::string(241, 'b') + ".png"},
        {"two-byte letters", [&] { std::string s; for (int i = 0; i < 125; i++) s += e_acute; return s + ".jpeg"; }(),
         [&] { std::string s; for (int i = 0; i < 120; i++) s += e_acute; return s + ".jpeg"; }()},
        {"an extension as long as a name", "x." + std::string(250, 'c'), "x." + std::string(243, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = root + "/pictures/" + c.name;
        write_text(path, c.what);
        OsTrashed trashed;
        char reason[OS_TRASH_REASON_MAX + 1];
        ASSERT_TRUE(os_trash_file(str(path), &trashed, reason)) << reason;
        EXPECT_EQ(std::string(trashed.stored), data_home + "/Trash/files/" + c.stored);
        EXPECT_EQ(read_text(trashed.stored), c.what);
        EXPECT_FALSE(fs::exists(path));
        std::string recorded = info_path(read_text(trashed.info));
        EXPECT_EQ(recorded.substr(recorded.size() - 4), c.name.substr(c.name.size() - 4)) << recorded;
        EXPECT_GT(recorded.size(), c.name.size()) << "the whole path";
        ASSERT_TRUE(os_trash_restore(str(path), &trashed, reason)) << reason;
        EXPECT_EQ(read_text(path), c.what);
    }
    // A second file of the same long name takes the next number, cut to fit as well.
    const std::string path = root + "/pictures/" + std::string(251, 'd') + ".png";
    OsTrashed first, second;
    char reason[OS_TRASH_REASON_MAX + 1];
    write_text(path, "1");
    ASSERT_TRUE(os_trash_file(str(path), &first, reason)) << reason;
    write_text(path, "2");
    ASSERT_TRUE(os_trash_file(str(path), &second, reason)) << reason;
    EXPECT_EQ(std::string(second.stored), data_home + "/Trash/files/" + std::string(239, 'd') + ".2.png");
}

// The home trash must be usable for a file on its file system; when it is not, the file stays.
TEST_F(Trash, AHomeTrashThatCannotBeMadeLeavesTheFileWhereItIs) {
    fs::create_directories(data_home);
    write_text(data_home + "/Trash", "a file where the trash folder belongs");
    const std::string path = root + "/pictures/keep.png";
    write_text(path, "kept");
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    EXPECT_FALSE(os_trash_file(str(path), &trashed, reason));
    EXPECT_EQ(std::string(reason).rfind("the home trash cannot be made", 0), 0u) << reason;
    EXPECT_EQ(read_text(path), "kept");
}

TEST_F(Trash, AMissingFileIsReported) {
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    EXPECT_FALSE(os_trash_file(str(root + "/pictures/none.png"), &trashed, reason));
    EXPECT_EQ(std::string(reason).rfind("the file is not there", 0), 0u) << reason;
}

// A tmpfs of its own (as root), else /dev/shm when it lies on another device than the home trash.
struct OtherDevice : Trash {
    std::string top;
    bool mounted = false;

    void SetUp() override {
        Trash::SetUp();
        std::string point = root + "/mnt";
        fs::create_directories(point);
        if (mount("brisalux-trash-test", point.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0) {
            mounted = true;
            top = point;
            return;
        }
        struct stat a, b;
        fs::create_directories(data_home);
        if (stat("/dev/shm", &a) == 0 && stat(data_home.c_str(), &b) == 0 && a.st_dev != b.st_dev && access("/dev/shm", W_OK) == 0) {
            top = "/dev/shm";
            return;
        }
        GTEST_SKIP() << "no file system apart from the home trash's: mounting a tmpfs needs root and /dev/shm shares its device";
    }
    void TearDown() override {
        if (mounted) umount2(top.c_str(), MNT_DETACH);
        else if (!top.empty()) {
            std::error_code ec;
            fs::remove_all(top + "/brisalux_trash_case", ec);
            fs::remove_all(top + "/.Trash-" + std::to_string(getuid()), ec);  // only what this test made
        }
        Trash::TearDown();
    }
};

TEST_F(OtherDevice, TheTrashAtTheTopOfTheFilesOwnFileSystem) {
    fs::create_directories(top + "/brisalux_trash_case/sub");
    const std::string path = top + "/brisalux_trash_case/sub/far.png";
    write_text(path, "far");
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    ASSERT_TRUE(os_trash_file(str(path), &trashed, reason)) << reason;
    const std::string trash = top + "/.Trash-" + std::to_string(getuid());
    EXPECT_EQ(std::string(trashed.stored), trash + "/files/far.png");
    EXPECT_FALSE(fs::exists(data_home + "/Trash/files/far.png")) << "nothing crossed to the home trash";
    struct stat after;
    ASSERT_EQ(stat(trashed.stored, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed on its own file system, not copied";
    // Relative to the top of the file system.
    EXPECT_EQ(info_path(read_text(trashed.info)), "brisalux_trash_case/sub/far.png");
    EXPECT_TRUE(has_deletion_date(read_text(trashed.info)));
    ASSERT_TRUE(os_trash_restore(str(path), &trashed, reason)) << reason;
    EXPECT_EQ(read_text(path), "far");
}

TEST_F(OtherDevice, AReadOnlyFileSystemKeepsTheFile) {
    if (!mounted) GTEST_SKIP() << "needs a file system of the test's own to make read-only";
    const std::string path = top + "/stay.png";
    write_text(path, "stay");
    ASSERT_EQ(mount("brisalux-trash-test", top.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    EXPECT_FALSE(os_trash_file(str(path), &trashed, reason));
    EXPECT_EQ(std::string(reason), "no trash can be made on its file system (Read-only file system)");
    EXPECT_EQ(read_text(path), "stay");
}

}  // namespace
