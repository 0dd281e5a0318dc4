// Showing a file in the file manager, with stand-ins for dbus-send and xdg-open on PATH that
// write down the arguments they were given: the exact D-Bus call, the fallbacks when dbus-send
// is missing or fails, and no child left behind unreaped.
#include "x11_fixture.h"
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "foundation/arena.h"

TEST(X11FileUri, EverythingButUnreservedBytesIsEscaped) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/tmp/a.png", "file:///tmp/a.png"},
        {"/tmp/a b,c;d.png", "file:///tmp/a%20b%2Cc%3Bd.png"},
        {"/x/\xC3\xA9t\xC3\xA9~_-.jpg", "file:///x/%C3%A9t%C3%A9~_-.jpg"},
        {"/%/#?'\"\\", "file:///%25/%23%3F%27%22%5C"},
    };
    for (const Case& c : cases) {
        Str uri = x11_file_uri(str_from(c.path));
        EXPECT_STREQ(uri.data, c.uri);
        EXPECT_EQ(uri.len, (s64)strlen(c.uri));
        mem_free(uri.data);
    }
}

class X11RevealTest : public testing::Test {
protected:
    std::string bin, record;
    std::string old_path;

    void SetUp() override {
        char pattern[] = "/tmp/brisalux-reveal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        bin = pattern;
        record = bin + "/calls";
        const char* p = getenv("PATH");
        old_path = p ? p : "";
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        std::string cleanup = "rm -rf '" + bin + "'";
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }
    // A program on the stand-in PATH that appends its name and arguments, one a line, to the
    // record, then exits with code.
    void stand_in(const char* name, int code) {
        std::string path = bin + "/" + name;
        std::ofstream f(path);
        f << "#!/bin/sh\n{ echo '" << name << "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '"
          << record << "'\nexit " << code << "\n";
        f.close();
        chmod(path.c_str(), 0755);
    }
    // PATH holds only the stand-ins' folder, so the real programs are never found.
    void use_only_stand_ins() { setenv("PATH", bin.c_str(), 1); }
    std::string calls() {
        std::ifstream f(record);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<pid_t> children() {
        std::vector<pid_t> out;
        for (const X11Child& c : x11_state.children)
            if (c.pid > 0) out.push_back(c.pid);
        return out;
    }
    // Pumps until every child has been reaped; then none of them exists any more, not even as
    // a zombie.
    void await_children(const std::vector<pid_t>& started) {
        ASSERT_TRUE(pump_until([&] { return children().empty(); }, 10000));
        for (pid_t pid : started) EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "child " << pid;
    }
};

TEST_F(X11RevealTest, AsksTheFileManagerOverDBus) {
    stand_in("dbus-send", 0);
    stand_in("xdg-open", 0);
    use_only_stand_ins();
    x11_show_in_file_manager(STR("/photos/summer, 2024"), STR("a b.png"));
    std::vector<pid_t> started = children();
    ASSERT_EQ(started.size(), 1u);
    await_children(started);
    EXPECT_EQ(calls(),
              "dbus-send\n--session\n--dest=org.freedesktop.FileManager1\n--type=method_call\n"
              "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
              "array:string:file:///photos/summer%2C%202024/a%20b.png\nstring:\n");
}

TEST_F(X11RevealTest, OpensTheFolderWhenDBusFailsOrIsMissing) {
    struct Case {
        const char* what;
        bool dbus_present;
        int dbus_code;
        const char* expected;
    };
    const Case cases[] = {
        {"dbus-send reports failure", true, 1, "xdg-open\n/photos/x\n"},
        {"dbus-send missing", false, 0, "xdg-open\n/photos/x\n"},
    };
    for (const Case& c : cases) {
        unlink(record.c_str());
        unlink((bin + "/dbus-send").c_str());
        if (c.dbus_present) stand_in("dbus-send", c.dbus_code);
        stand_in("xdg-open", 0);
        use_only_stand_ins();
        x11_show_in_file_manager(STR("/photos/x"), STR("y.png"));
        std::vector<pid_t> started = children();
        ASSERT_EQ(started.size(), 1u) << c.what;
        // The fallback starts only once the first child has been reaped.
        ASSERT_TRUE(pump_until([&] { return calls().find("xdg-open") != std::string::npos && children().empty(); },
                               10000))
            << c.what;
        EXPECT_TRUE(kill(started[0], 0) == -1 && errno == ESRCH) << c.what;
        std::string got = calls();
        std::string tail = got.substr(got.find("xdg-open"));
        EXPECT_EQ(tail, c.expected) << c.what;
    }
}

TEST_F(X11RevealTest, RelativeFolderIsMadeAbsolute) {
    stand_in("dbus-send", 1);
    stand_in("xdg-open", 0);
    use_only_stand_ins();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A folder that looks like an option reaches the programs as an absolute path.
    x11_show_in_file_manager(STR("-rf"), STR("z.png"));
    std::vector<pid_t> started = children();
    ASSERT_TRUE(pump_until([&] { return calls().find("xdg-open") != std::string::npos && children().empty(); }, 10000));
    std::string expected_folder = std::string(cwd) + (cwd[strlen(cwd) - 1] == '/' ? "" : "/") + "-rf";
    EXPECT_NE(calls().find("xdg-open\n" + expected_folder + "\n"), std::string::npos) << calls();
    EXPECT_NE(calls().find("array:string:file://"), std::string::npos);
}
