// The Debian package end to end, as a machine of its own takes it (CI runs as root there):
// apt-get installs the .deb, /usr/bin/brisalux opens a picture on a private Xvfb as an
// unprivileged user with a fresh home folder, its window state goes to that user's settings
// folder (the installed folder is not theirs to write), and purging the package leaves the
// system's packages and the folders it touched as they were. Drives apt, dpkg and the program.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "e2e_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string DEB = BRISALUX_DEB;

// Runs argv with the extra NAME=VALUE entries, its output appended to log_path; the exit
// status, or -1 when it could not be run.
int run(const std::vector<std::string>& args, const std::string& log_path, const std::vector<std::string>& env = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++) environment.push_back(*e);
    for (const std::string& e : env) environment.push_back(e);
    std::vector<std::string> a = args;
    std::vector<char*> c_argv, c_env;
    for (std::string& s : a) c_argv.push_back(s.data());
    c_argv.push_back(nullptr);
    for (std::string& s : environment) c_env.push_back(s.data());
    c_env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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

std::string contents(const std::string& path) {
    std::string s;
    read_file(path, &s);
    return s;
}

// What a command prints (standard output and error), "" when it fails.
std::string output_of(const std::vector<std::string>& args, const std::string& scratch) {
    fs::remove(scratch);
    if (run(args, scratch) != 0) return "";
    std::string out = contents(scratch);
    fs::remove(scratch);
    return out;
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

// Every installed package with its version and state, one per line.
std::set<std::string> installed_packages(const std::string& scratch) {
    return lines_of(output_of({"dpkg-query", "-W", "-f", "${binary:Package} ${Version} ${db:Status-Abbrev}\n"}, scratch));
}

bool is_cache(const std::string& path) { return path.size() > 6 && path.compare(path.size() - 6, 6, ".cache") == 0; }

// Each path below the folders with the hash of its contents (0 for a folder): what the
// package's files may change. The caches the triggers rebuild from these folders (desktop
// entries by type, the icon theme's index) count by their presence only: a rebuild may also
// bring a cache up to date that was stale before; that they hold nothing of the package is
// checked on their own.
std::map<std::string, size_t> snapshot(const std::vector<std::string>& folders) {
    std::map<std::string, size_t> out;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string p = it->path().string();
            out[p] = it->is_regular_file(ec) && !is_cache(p) ? std::hash<std::string>{}(contents(p)) : 0;
        }
    }
    return out;
}

std::vector<std::string> differences(const std::map<std::string, size_t>& before, const std::map<std::string, size_t>& after) {
    std::vector<std::string> out;
    for (const auto& [path, hash] : before) {
        auto it = after.find(path);
        if (it == after.end()) out.push_back("gone: " + path);
        else if (it->second != hash) out.push_back("changed: " + path);
    }
    for (const auto& [path, hash] : after)
        if (!before.count(path)) out.push_back("new: " + path);
    return out;
}

const std::vector<std::string> TOUCHED = {"/usr/share/applications", "/usr/share/icons/hicolor", "/usr/share/metainfo",
                                          "/usr/share/man/man1", "/usr/share/doc/brisalux", "/usr/lib/brisalux"};

TEST(Package, InstallsOpensForAUserAndPurgesWithoutTrace) {
    ASSERT_TRUE(fs::is_regular_file(DEB)) << DEB << " is missing: the package_deb test makes it";
    XServer* server = e2e_server();
    ASSERT_NE(server, nullptr);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user nobody to run the viewer as";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    const std::string work = make_temp_dir("brisalux-package");
    ASSERT_FALSE(work.empty());
    chmod(work.c_str(), 0755);  // the user reaches the picture and the home folder through it
    const std::string log = work + "/apt.log", scratch = work + "/query.txt";
    const std::set<std::string> packages_before = installed_packages(scratch);
    ASSERT_FALSE(packages_before.empty());
    const auto files_before = snapshot(TOUCHED);

    // apt reads a local package as its own sandbox user: a copy it can reach.
    const std::string deb = work + "/" + fs::path(DEB).filename().string();
    fs::copy_file(DEB, deb);
    chmod(deb.c_str(), 0644);
    const std::vector<std::string> apt_env = {"DEBIAN_FRONTEND=noninteractive"};
    ASSERT_EQ(run({"apt-get", "install", "-y", "-q", "--no-install-recommends", deb}, log, apt_env), 0) << contents(log);

    // Where the package puts what.
    EXPECT_TRUE(fs::is_symlink("/usr/bin/brisalux"));
    EXPECT_EQ(fs::read_symlink("/usr/bin/brisalux"), "../lib/brisalux/brisalux");
    for (const char* f : {"/usr/lib/brisalux/brisalux",
                          "/usr/lib/brisalux/config/sourcecodepro_regular.otf", "/usr/lib/brisalux/config/installed-system-wide",
                          "/usr/share/applications/org.brisalux.Brisalux.desktop",
                          "/usr/share/metainfo/org.brisalux.Brisalux.metainfo.xml", "/usr/share/doc/brisalux/copyright",
                          "/usr/share/doc/brisalux/changelog.gz", "/usr/share/man/man1/brisalux.1.gz",
                          "/usr/share/icons/hicolor/16x16/apps/brisalux.png",
                          "/usr/share/icons/hicolor/256x256/apps/brisalux.png"})
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
    // The plug-ins the build ships and nothing else: the viewer loads whatever lies there.
    std::set<std::string> plugins, shipped;
    std::istringstream names(BRISALUX_SHIPPED_PLUGINS);
    for (std::string name; names >> name;) shipped.insert(name + ".so");
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/brisalux/plugins", ec))
        plugins.insert(entry.path().filename().string());
    EXPECT_EQ(plugins, shipped) << "in /usr/lib/brisalux/plugins";
    const std::string copyright = contents("/usr/share/doc/brisalux/copyright");
    for (const char* text : {"MIT License", "The Brisalux developers", "stb single-file libraries", "libjpeg-turbo",
                             "GCC RUNTIME LIBRARY EXCEPTION", "SIL Open Font License"})
        EXPECT_NE(copyright.find(text), std::string::npos) << "the copyright file lacks " << text;

    // A user of the machine with a fresh home folder opens a picture with the installed command.
    const std::string home = work + "/home", pictures = work + "/pictures";
    ASSERT_TRUE(fs::create_directories(home));
    ASSERT_TRUE(fs::create_directories(pictures));
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    chmod(home.c_str(), 0700);
    chmod(pictures.c_str(), 0755);
    const std::string picture = pictures + "/p.png";
    const Image image = pattern_image(50, 40, false);
    ASSERT_TRUE(write_png_file(picture, image));
    chmod(picture.c_str(), 0644);

    Launch launch;
    launch.launcher = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"};
    Viewer viewer;
    viewer.dir = home;
    viewer.exe_path = "/usr/bin/brisalux";
    viewer.log_path = work + "/viewer.log";
    std::string error;
    ASSERT_TRUE(viewer_start(server, launch, &viewer, {picture},
                             {"HOME=" + home, "XDG_CONFIG_HOME=", "USER=nobody", "LOGNAME=nobody"}, &error))
        << error;
    bool shown = viewer_wait_window(server, &viewer, 15000);
    EXPECT_TRUE(shown) << viewer_log(viewer);
    const std::string state = home + "/.config/brisalux/window.state";
    if (shown) {
        // Decoded by the installed plug-in: the picture's corner pixels are on the screen.
        Shot shot;
        EXPECT_TRUE(wait_for_pixels(server, viewer.window, [&](const Shot& s) {
            for (uint32_t c : {image_rgb(image, 0, 0), image_rgb(image, 49, 0), image_rgb(image, 0, 39),
                               image_rgb(image, 49, 39)})
                if (std::find(s.pixels.begin(), s.pixels.end(), c) == s.pixels.end()) return false;
            return true;
        }, 5000, &shot)) << viewer_log(viewer);
        window_move(server, viewer.window, 120, 90);
        std::string bytes;
        int64_t deadline = now_ms() + 5000;
        while (!(read_file(state, &bytes) && bytes.size() == 28) && now_ms() < deadline) sleep_ms(20);
        EXPECT_EQ(bytes.size(), 28u) << "no window state in the user's settings folder; viewer output:\n"
                                     << viewer_log(viewer);
        EXPECT_TRUE(viewer_close(server, &viewer, 10000));
    }
    viewer_kill(&viewer);
    // The settings folders were made for the user alone, and nothing was written beside the program.
    for (const std::string& p : {home + "/.config", home + "/.config/brisalux", state}) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0) {
            ADD_FAILURE() << "missing " << p;
            continue;
        }
        EXPECT_EQ(st.st_uid, uid) << p;
        if (S_ISDIR(st.st_mode)) EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_FALSE(fs::exists("/usr/lib/brisalux/config/window.state"));

    // Purged, with whatever apt brought along for it: the system is as it was.
    EXPECT_EQ(run({"apt-get", "purge", "-y", "-q", "brisalux"}, log, apt_env), 0) << contents(log);
    std::vector<std::string> brought;
    for (const std::string& line : installed_packages(scratch))
        if (!packages_before.count(line)) brought.push_back(line.substr(0, line.find(' ')));
    if (!brought.empty()) {
        std::vector<std::string> purge = {"apt-get", "purge", "-y", "-q"};
        purge.insert(purge.end(), brought.begin(), brought.end());
        EXPECT_EQ(run(purge, log, apt_env), 0) << contents(log);
    }
    const std::set<std::string> packages_after = installed_packages(scratch);
    std::vector<std::string> gained, lost;
    std::set_difference(packages_after.begin(), packages_after.end(), packages_before.begin(), packages_before.end(),
                        std::back_inserter(gained));
    std::set_difference(packages_before.begin(), packages_before.end(), packages_after.begin(), packages_after.end(),
                        std::back_inserter(lost));
    EXPECT_TRUE(gained.empty() && lost.empty()) << "packages gained: " << testing::PrintToString(gained)
                                                << ", lost: " << testing::PrintToString(lost);
    EXPECT_FALSE(fs::exists("/usr/bin/brisalux") || fs::is_symlink("/usr/bin/brisalux"));
    const auto files_after = snapshot(TOUCHED);
    std::vector<std::string> changed = differences(files_before, files_after);
    EXPECT_TRUE(changed.empty()) << testing::PrintToString(changed);
    for (const auto& [path, hash] : files_after)
        if (is_cache(path)) EXPECT_EQ(contents(path).find("brisalux"), std::string::npos) << path << " still names it";

    if (!HasFailure()) fs::remove_all(work);
    else printf("package: files kept in %s\n", work.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // ctest shows exit 77 as Skipped.
    if (geteuid() != 0) {
        printf("package: skipped: installing the package needs root, on a machine of its own (as CI has)\n");
        return 77;
    }
    std::string status;
    {
        FILE* p = popen("dpkg-query -W -f='${db:Status-Abbrev}' brisalux 2>/dev/null", "r");
        char buffer[64] = {};
        if (p) {
            size_t n = fread(buffer, 1, sizeof buffer - 1, p);
            buffer[n] = 0;
            pclose(p);
        }
        status = buffer;
    }
    if (status.rfind("ii", 0) == 0 || fs::exists("/usr/lib/brisalux")) {
        printf("package: skipped: Brisalux is installed on this machine already; the test would replace it\n");
        return 77;
    }
    e2e_install_environment();
    return RUN_ALL_TESTS();
}
