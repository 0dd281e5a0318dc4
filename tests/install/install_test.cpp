// The Linux install for one user, end to end: scripts/install into a fresh home folder, taking
// the shipped plug-ins and no other of dist/plugins/, the viewer started through the installed link on a private Xvfb, its window and window-state
// file, the desktop entry checked by desktop-file-validate, and the uninstall leaving the home
// folder as it was. Drives the real scripts and the real program; knows nothing of their code.
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "e2e_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs argv with HOME replaced by home; the exit status, or -1 when it could not be run. The
// output goes to log_path.
int run(const std::vector<std::string>& args, const std::string& home, const std::string& log_path) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "HOME=", 5) != 0) env.push_back(*e);
    env.push_back("HOME=" + home);
    std::vector<char*> c_argv, c_env;
    std::vector<std::string> a = args;
    for (std::string& s : a) c_argv.push_back(s.data());
    c_argv.push_back(nullptr);
    for (std::string& s : env) c_env.push_back(s.data());
    c_env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path below root (folders and files, links not followed), relative to it.
std::set<std::string> tree(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        out.insert(fs::relative(it->path(), root, ec).string());
    return out;
}

// Width and height from a PNG's IHDR chunk; false when the file is no PNG.
bool png_size(const std::string& path, uint32_t* w, uint32_t* h) {
    std::string bytes;
    if (!read_file(path, &bytes) || bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return false;
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)bytes[at] << 24 | (uint32_t)(uint8_t)bytes[at + 1] << 16 |
               (uint32_t)(uint8_t)bytes[at + 2] << 8 | (uint32_t)(uint8_t)bytes[at + 3];
    };
    *w = be32(16);
    *h = be32(20);
    return true;
}

std::string contents(const std::string& path) {
    std::string s;
    read_file(path, &s);
    return s;
}

}  // namespace

TEST(Install, InstallsOpensThroughTheLinkAndUninstallsWithoutTrace) {
    XServer* server = e2e_server();
    ASSERT_NE(server, nullptr);
    const std::string script = BRISALUX_SOURCE_DIR "/scripts/install";
    const std::string work = make_temp_dir("brisalux-install");
    ASSERT_FALSE(work.empty());
    const std::string home = work + "/home", log = work + "/script.log";
    // Something of the user's own where the install also puts files: it must stay.
    ASSERT_TRUE(fs::create_directories(home + "/.local/share/applications"));
    ASSERT_TRUE(write_file(home + "/.local/share/applications/other.desktop", "x", 1));
    const std::set<std::string> before = tree(home);

    // The build as the script takes it, through links, with one plug-in more in dist/plugins/
    // than the build ships (a test build, say): it must stay behind.
    const fs::path build = BRISALUX_BUILD_DIR, staged = work + "/build";
    std::error_code ec;
    fs::create_directories(staged / "dist" / "plugins", ec);
    for (const char* part : {"icons", "licences", "package", "shipped_plugins.txt"})
        fs::create_symlink(build / part, staged / part, ec);
    for (const char* part : {"brisalux", "config"}) fs::create_symlink(build / "dist" / part, staged / "dist" / part, ec);
    std::set<std::string> shipped;
    std::istringstream names(BRISALUX_SHIPPED_PLUGINS);
    for (std::string name; names >> name;) {
        shipped.insert(name + ".so");
        fs::create_symlink(build / "dist" / "plugins" / (name + ".so"), staged / "dist" / "plugins" / (name + ".so"), ec);
    }
    fs::create_symlink(build / "dist" / "plugins" / "commoncodec.so", staged / "dist" / "plugins" / "not_shipped.so", ec);
    ASSERT_FALSE(ec) << ec.message();

    ASSERT_EQ(run({script, "--from", staged.string()}, home, log), 0) << contents(log);
    const std::string lib = home + "/.local/lib/brisalux";
    const std::string link = home + "/.local/bin/brisalux";
    const std::string desktop = home + "/.local/share/applications/org.brisalux.Brisalux.desktop";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::canonical(link), fs::canonical(lib + "/brisalux"));
    for (const char* f : {"config/sourcecodepro_regular.otf", "licences/LICENSE.txt", "licences/third_party_notices.txt"})
        EXPECT_TRUE(fs::is_regular_file(lib + "/" + f)) << f;
    std::set<std::string> plugins;
    for (const fs::directory_entry& entry : fs::directory_iterator(lib + "/plugins", ec))
        plugins.insert(entry.path().filename().string());
    EXPECT_EQ(plugins, shipped) << "the shipped plug-ins and nothing else";
    EXPECT_FALSE(fs::exists(lib + "/config/installed-system-wide")) << "a per-user install keeps its state beside it";
    EXPECT_TRUE(fs::is_regular_file(home + "/.local/share/metainfo/org.brisalux.Brisalux.metainfo.xml"));
    for (uint32_t n : {16u, 32u, 48u, 64u, 128u, 256u}) {
        std::string icon = home + "/.local/share/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) +
                           "/apps/brisalux.png";
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(png_size(icon, &w, &h)) << icon;
        EXPECT_EQ(w, n);
        EXPECT_EQ(h, n);
    }
    std::string entry = contents(desktop);
    EXPECT_NE(entry.find("\nExec=brisalux %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("image/png;"), std::string::npos) << entry;
    // desktop-file-validate prints nothing for an entry without errors or warnings.
    const std::string validate_log = work + "/validate.log";
    EXPECT_EQ(run({"desktop-file-validate", desktop}, home, validate_log), 0)
        << "desktop-file-validate (scripts/setup installs it): " << contents(validate_log);
    EXPECT_EQ(contents(validate_log), "");

    // Opening a picture through the link: the program finds its plug-ins and font in the
    // installed folder, and its config/ there takes the window state of a move.
    const std::string picture = work + "/p.png";
    const Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture, image));
    Launch launch;
    Viewer viewer;
    viewer.dir = work;
    viewer.exe_path = link;
    viewer.log_path = work + "/viewer.log";
    std::string error;
    ASSERT_TRUE(viewer_start(server, launch, &viewer, {picture}, {"HOME=" + home}, &error)) << error;
    bool shown = viewer_wait_window(server, &viewer, 15000);
    EXPECT_TRUE(shown) << viewer_log(viewer);
    if (shown) {
        // Decoded by the installed plug-in: the picture's corner pixels are on the screen.
        Shot shot;
        bool drawn = wait_for_pixels(server, viewer.window, [&](const Shot& s) {
            for (uint32_t c : {image_rgb(image, 0, 0), image_rgb(image, 49, 0), image_rgb(image, 0, 39),
                               image_rgb(image, 49, 39)})
                if (std::find(s.pixels.begin(), s.pixels.end(), c) == s.pixels.end()) return false;
            return true;
        }, 5000, &shot);
        EXPECT_TRUE(drawn) << viewer_log(viewer);
        // Moved once it is up (a move before the viewer has drawn may be overtaken by its own
        // placement).
        window_move(server, viewer.window, 120, 90);
        std::string state;
        int64_t deadline = now_ms() + 5000;
        while (!(read_file(lib + "/config/window.state", &state) && state.size() == 28) && now_ms() < deadline)
            sleep_ms(20);
        EXPECT_EQ(state.size(), 28u) << "no window state in " << lib << "/config";
        EXPECT_TRUE(viewer_close(server, &viewer, 10000));
    }
    viewer_kill(&viewer);

    ASSERT_EQ(run({script, "--uninstall"}, home, log), 0) << contents(log);
    std::set<std::string> after = tree(home);
    std::vector<std::string> left, lost;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    EXPECT_TRUE(left.empty()) << "left behind: " << testing::PrintToString(left);
    EXPECT_TRUE(lost.empty()) << "removed though not installed: " << testing::PrintToString(lost);

    if (!HasFailure()) fs::remove_all(work);
    else printf("install: files kept in %s\n", work.c_str());
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    e2e_install_environment();
    return RUN_ALL_TESTS();
}
