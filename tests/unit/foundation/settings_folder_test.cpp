// The user's settings folder as the system names it (the XDG rule on POSIX, none on Windows)
// and the making of a folder in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

#include "foundation/os.h"

namespace fs = std::filesystem;

namespace {

// Takes ownership of the string: the bytes are copied out and the heap block is freed, so a result
// can be passed here once. A null pointer becomes "(none)", which keeps "no folder" apart from an
// empty text.
std::string text_of(Str s) {
    std::string out = s.data ? std::string(s.data, (size_t)s.len) : "(none)";
    if (s.data) os_heap_free(s.data);
    return out;
}

#ifndef _WIN32
// Sets or (with null) unsets a variable for the life of the scope.
struct EnvScope {
    std::string name;
    std::string old;
    // Kept apart from the old value because a variable that was unset and one set to nothing both
    // leave that string empty, and they must be restored differently.
    bool had;
    EnvScope(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        // Copied before the variable is changed, since setenv and unsetenv may invalidate the
        // pointer that getenv gave.
        if (o) old = o;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvScope() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Trailing slashes go before the result is built, so "/x/cfg//" gives "/x/cfg", while a HOME of
// "/" still keeps its root and gives "/.config". With no absolute path in either variable there is
// no folder.
TEST(UserConfigHome, FollowsTheXdgRule) {
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        const char* want;
    } cases[] = {
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "/home/u/", "/home/u/.config"},
        {"/x/cfg", "/home/u", "/x/cfg"},
        {"/x/cfg//", "/home/u", "/x/cfg"},
        {"", "/home/u", "/home/u/.config"},            // empty counts as unset
        {"relative/cfg", "/home/u", "/home/u/.config"},  // so does a relative path
        {"/x/cfg", nullptr, "/x/cfg"},
        {nullptr, nullptr, "(none)"},
        {nullptr, "relative", "(none)"},
        {nullptr, "/", "/.config"},
    };
    for (const Case& c : cases) {
        // Both scopes end with the iteration, so each row starts from the variables the process
        // had and no row sees the values of the one before.
        EnvScope xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(text_of(os_user_config_home()), c.want)
            << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)") << " HOME=" << (c.home ? c.home : "(unset)");
    }
}
#else
TEST(UserConfigHome, NoneOnWindows) { EXPECT_EQ(text_of(os_user_config_home()), "(none)"); }
#endif

TEST(MakeFolder, MakesOneLevelAndAcceptsAFolderThatIsThere) {
    fs::path root = fs::temp_directory_path() / ("brisalux_folder_test_" + std::to_string(os_counter()));
    fs::create_directories(root);
    // The Str only points into the string it is given, so the paths below are named variables that
    // outlive the calls.
    auto str = [](const std::string& s) { return Str{(s64)s.size(), (char*)s.data()}; };
    const std::string made = (root / "settings").generic_string();
    const std::string deep = (root / "missing" / "settings").generic_string();
    const std::string file = (root / "a_file").generic_string();
    { FILE* f = fopen(file.c_str(), "wb"); ASSERT_NE(f, nullptr); fclose(f); }

    EXPECT_TRUE(os_make_folder(str(made)));
    EXPECT_TRUE(fs::is_directory(made));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns with the permissions. A common umask
    // such as 022 takes nothing from 0700, so the comparison can be exact.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's alone";
#endif
    EXPECT_TRUE(os_make_folder(str(made))) << "there already";
    EXPECT_FALSE(os_make_folder(str(deep))) << "the parent is missing";
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(os_make_folder(str(file))) << "a file of that name";

    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
