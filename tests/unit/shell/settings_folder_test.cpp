// Where the viewer's own files go for each kind of program folder: config/ beside the program
// while a file can be made there, else the viewer's folder in the user's settings folder, made
// when the window state is first written there and read back from it at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/os.h"
#include "log_capture.h"
#include "shell/settings_folder.h"
#include "shell/window_state.h"

namespace fs = std::filesystem;

namespace {

Str str(const std::string& s) { return Str{(s64)s.size(), (char*)s.data()}; }
std::string text(Str s) { return s.data ? std::string(s.data, (size_t)s.len) : "(none)"; }

void release(SettingsFolder* f) {
    mem_free(f->path.data);
    mem_free(f->home.data);
    *f = {};
}

// A program folder prog/ and a user's settings folder home/.config that does not exist yet.
struct Folders : testing::Test {
    fs::path root;
    std::string prog, config_home;
    void SetUp() override {
        root = fs::temp_directory_path() / ("brisalux_settings_test_" + std::to_string(os_counter()));
        fs::create_directories(root / "prog");
        fs::create_directories(root / "home");
        prog = (root / "prog").generic_string() + "/";
        config_home = (root / "home" / ".config").generic_string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root / "prog" / "config", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    void config_as_file() { std::ofstream(root / "prog" / "config") << "not a folder"; }
};

TEST_F(Folders, BesideTheProgramWhileItCanBeWrittenElseTheUsers) {
    const std::string beside = prog + "config/", users = config_home + "/Brisalux/";
    enum Setup { CONFIG_FOLDER, NO_CONFIG, CONFIG_IS_A_FILE, READ_ONLY_CONFIG, NO_PROGRAM_FOLDER };
    struct Case {
        const char* name;
        Setup setup;
        bool system_wide;
        bool known_home;  // whether the user's settings folder is known
        std::string want;
    } cases[] = {
        {"config/ there", CONFIG_FOLDER, false, true, beside},
        {"config/ missing: made", NO_CONFIG, false, true, beside},
        {"config/ cannot be made (a file of that name)", CONFIG_IS_A_FILE, false, true, users},
        {"config/ refuses files", READ_ONLY_CONFIG, false, true, users},
        {"no program folder", NO_PROGRAM_FOLDER, false, true, users},
        {"config/ cannot be made, no user's folder known", CONFIG_IS_A_FILE, false, false, "(none)"},
        {"installed for every user", CONFIG_FOLDER, true, true, users},
        {"installed for every user, no user's folder known", CONFIG_FOLDER, true, false, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::permissions(root / "prog" / "config", fs::perms::owner_all, ec);
        fs::remove_all(root / "prog" / "config", ec);
        std::string exe_dir = prog;
        if (c.setup == CONFIG_FOLDER || c.setup == READ_ONLY_CONFIG) fs::create_directories(root / "prog" / "config");
        if (c.setup == CONFIG_IS_A_FILE) config_as_file();
        if (c.setup == NO_PROGRAM_FOLDER) exe_dir = (root / "gone").generic_string() + "/";
        if (c.setup == READ_ONLY_CONFIG) {
            fs::permissions(root / "prog" / "config", fs::perms::owner_read | fs::perms::owner_exec);
#ifndef _WIN32
            // Permissions do not bind root, nor a folder's read-only mark Windows: the case needs
            // a folder that truly refuses files.
            if (access((root / "prog" / "config").c_str(), W_OK) == 0) continue;
#else
            continue;
#endif
        }
        SettingsFolder got = settings_folder_for(str(exe_dir), c.system_wide,
                                                 c.known_home ? str(config_home) : Str{}, STR("Brisalux"));
        EXPECT_EQ(text(got.path), c.want);
        if (got.path.data) {
            EXPECT_EQ(got.path.data[got.path.len], 0);
        }
        EXPECT_EQ(text(got.home), c.want == users ? config_home : "(none)");
        EXPECT_FALSE(fs::exists(config_home)) << "the user's folder is made only when written to";
        if (c.want == beside) {
            EXPECT_TRUE(fs::is_directory(root / "prog" / "config", ec));
            EXPECT_TRUE(fs::is_empty(root / "prog" / "config", ec)) << "the file tried there is gone again";
        }
        release(&got);
    }
}

// The zip in a folder that cannot be written: the state goes to the user's folder, made on the
// first write, and the next start reads it from there.
TEST_F(Folders, StateInTheUsersFolderIsMadeOnTheFirstWriteAndReadBack) {
    config_as_file();
    SettingsFolder saved_folder = settings_folder;
    Str saved_file = window_state_file;
    settings_folder = settings_folder_for(str(prog), false, str(config_home), STR("Brisalux"));
    window_state_file = {};
    window_state_use_default_path();
    EXPECT_EQ(text(window_state_file), config_home + "/Brisalux/window.state");

    AppWindow w = {};
    w.client_x = 40;
    w.client_y = -20;
    w.client_w = 900;
    w.client_h = 640;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    save_window_state(&w);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(config_home + "/Brisalux/window.state", ec), (uintmax_t)WINDOW_STATE_SIZE);
#ifndef _WIN32
    for (const std::string& folder : {config_home, config_home + "/Brisalux"}) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder << " is the user's alone";
    }
#endif
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
    read_window_state();
    EXPECT_EQ(saved_window_rect.x, 40);
    EXPECT_EQ(saved_window_rect.y, -20);
    EXPECT_EQ(saved_window_rect.width, 900);
    EXPECT_EQ(saved_window_rect.height, 640);

    mem_free(window_state_file.data);
    release(&settings_folder);
    settings_folder = saved_folder;
    window_state_file = saved_file;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

// A user's settings folder named several levels below anything there is made on the way; one
// that cannot be made is said in the log, once, and nothing is written.
TEST_F(Folders, EveryMissingFolderOnTheWayIsMade) {
    config_as_file();
    SettingsFolder saved_folder = settings_folder;
    Str saved_file = window_state_file;
    struct Case {
        const char* name;
        std::string home;
        bool made;
    } cases[] = {
        {"two levels missing", (root / "home" / "a" / "b" / ".config").generic_string(), true},
        {"a file on the way", (root / "prog" / "config" / "x" / ".config").generic_string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_folder = settings_folder_for(str(prog), false, str(c.home), STR("Brisalux"));
        window_state_file = {};
        window_state_use_default_path();
        AppWindow w = {};
        w.client_w = 900;
        w.client_h = 640;
        LogCapture log;
        save_window_state(&w);
        save_window_state(&w);
        std::error_code ec;
        EXPECT_EQ(fs::file_size(c.home + "/Brisalux/window.state", ec) == (uintmax_t)WINDOW_STATE_SIZE, c.made);
        bool said = log.text.find("Cannot make the settings folder [" + c.home + "/Brisalux]") != std::string::npos;
        EXPECT_EQ(said, !c.made) << log.text;
        EXPECT_EQ(log_lines(log.text).size(), c.made ? 0u : 1u) << "said once";
        mem_free(window_state_file.data);
        release(&settings_folder);
    }
    settings_folder = saved_folder;
    window_state_file = saved_file;
    saved_window_rect = SAVED_WINDOW_RECT_DEFAULT;
}

}  // namespace
