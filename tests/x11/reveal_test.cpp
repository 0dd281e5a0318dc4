// Showing a file in the file manager, with stand-ins for dbus-send and xdg-open on PATH that
// write down the arguments they were given: the exact D-Bus call, awaiting its reply; the
// fallbacks when dbus-send is missing, fails or never answers; the report when nothing could
// show the file; programs of those names in the current folder never started; and no child left
// behind unreaped.
#include "x11_fixture.h"
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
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

// Names of the files the back end reported as not shown.
std::vector<std::string> not_shown;
static void record_not_shown(const WindowEvent* event) {
    if (event->kind == EV_NOT_SHOWN) not_shown.emplace_back(event->not_shown.name, (size_t)event->not_shown.name_len);
}

static long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

class X11RevealTest : public testing::Test {
protected:
    std::string bin, record;
    std::string old_path;
    void (*old_handler)(const WindowEvent*) = nullptr;

    void SetUp() override {
        char pattern[] = "/tmp/brisalux-reveal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        bin = pattern;
        record = bin + "/calls";
        const char* p = getenv("PATH");
        old_path = p ? p : "";
        old_handler = event_handler;
        event_handler = record_not_shown;
        not_shown.clear();
    }
    void TearDown() override {
        event_handler = old_handler;
        setenv("PATH", old_path.c_str(), 1);
        std::string cleanup = "rm -rf '" + bin + "'";
        EXPECT_EQ(system(cleanup.c_str()), 0);
    }
    // A program in folder (the stand-ins' own by default) that appends its name (or what says)
    // and its arguments, one a line, to the record, then exits with code; with hang, first
    // sleeps for half a minute.
    void stand_in(const char* name, int code, bool hang = false, const std::string& folder = "", const char* says = nullptr) {
        std::string path = (folder.empty() ? bin : folder) + "/" + name;
        std::ofstream f(path);
        f << "#!/bin/sh\n{ echo '" << (says ? says : name) << "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '"
          << record << "'\n" << (hang ? "PATH=/usr/bin:/bin sleep 30\n" : "") << "exit " << code << "\n";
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
        for (const X11Reveal& r : x11_state.reveals)
            if (r.pid > 0) out.push_back(r.pid);
        return out;
    }
    // Pumps as the main loop does until every showing is done (reported, when it failed), for
    // at most timeout_ms; longest_ms receives the longest single pump.
    bool pump_reveals(int timeout_ms, long long* longest_ms = nullptr) {
        long long start = now_ms(), longest = 0;
        while (x11_reveals_busy() && now_ms() - start < timeout_ms) {
            long long before = now_ms();
            pump_window_messages();
            if (now_ms() - before > longest) longest = now_ms() - before;
            usleep(2000);
        }
        if (longest_ms) *longest_ms = longest;
        return !x11_reveals_busy();
    }
    // Every child that was started has been reaped: none of them exists any more, not even as
    // a zombie.
    void expect_reaped(const std::vector<pid_t>& started, const char* what) {
        for (pid_t pid : started) EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << what << ": child " << pid;
    }
};

TEST_F(X11RevealTest, AsksTheFileManagerOverDBusAndAwaitsItsReply) {
    stand_in("dbus-send", 0);
    stand_in("xdg-open", 0);
    use_only_stand_ins();
    x11_show_in_file_manager(STR("/photos/summer, 2024"), STR("a b.png"));
    std::vector<pid_t> started = children();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_TRUE(pump_reveals(10000));
    expect_reaped(started, "dbus-send");
    EXPECT_EQ(calls(),
              "dbus-send\n--session\n--print-reply\n--reply-timeout=3000\n--dest=org.freedesktop.FileManager1\n"
              "--type=method_call\n/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
              "array:string:file:///photos/summer%2C%202024/a%20b.png\nstring:\n");
    EXPECT_EQ(not_shown, std::vector<std::string>{});
}

// What follows a D-Bus call that fails, is missing or never answers: the folder opened with
// xdg-open, and where that fails too, the file reported as not shown, from the pump only. A
// hanging dbus-send is ended at its deadline; no pump ever waits for a child.
TEST_F(X11RevealTest, OpensTheFolderWhenDBusFailsAndReportsWhatNothingCouldShow) {
    enum Program { MISSING, SUCCEEDS, FAILS, HANGS };
    struct Case {
        const char* what;
        Program dbus, xdg;
        const char* after_dbus;  // the record from xdg-open's line on ("" when it did not run)
        bool reported;
    };
    const Case cases[] = {
        {"dbus-send reports failure", FAILS, SUCCEEDS, "xdg-open\n/photos/x\n", false},
        {"dbus-send missing", MISSING, SUCCEEDS, "xdg-open\n/photos/x\n", false},
        {"dbus-send never answers", HANGS, SUCCEEDS, "xdg-open\n/photos/x\n", false},
        {"xdg-open fails as well", FAILS, FAILS, "xdg-open\n/photos/x\n", true},
        {"xdg-open missing as well", FAILS, MISSING, "", true},
        {"neither program there", MISSING, MISSING, "", true},
    };
    for (const Case& c : cases) {
        unlink(record.c_str());
        unlink((bin + "/dbus-send").c_str());
        unlink((bin + "/xdg-open").c_str());
        if (c.dbus != MISSING) stand_in("dbus-send", c.dbus == FAILS ? 1 : 0, c.dbus == HANGS);
        if (c.xdg != MISSING) stand_in("xdg-open", c.xdg == FAILS ? 1 : 0);
        use_only_stand_ins();
        not_shown.clear();
        long long asked = now_ms(), longest = 0;
        x11_show_in_file_manager(STR("/photos/x"), STR("y.png"));
        std::vector<pid_t> started = children();
        EXPECT_EQ(not_shown, std::vector<std::string>{}) << c.what << ": reported inside the call";
        ASSERT_TRUE(pump_reveals(10000, &longest)) << c.what;
        for (pid_t pid : children()) started.push_back(pid);
        expect_reaped(started, c.what);
        EXPECT_LT(longest, 200) << c.what << ": a pump waited";
        std::string got = calls();
        size_t at = got.find("xdg-open");
        EXPECT_EQ(at == std::string::npos ? "" : got.substr(at), c.after_dbus) << c.what;
        EXPECT_EQ(not_shown, c.reported ? std::vector<std::string>{"y.png"} : std::vector<std::string>{}) << c.what;
        if (c.dbus == HANGS) {
            long long took = now_ms() - asked;
            EXPECT_GE(took, X11_REVEAL_DEADLINE_MS - 100) << "the folder opened before the call's deadline";
            EXPECT_LT(took, X11_REVEAL_DEADLINE_MS + 2000) << "the call was not ended at its deadline";
        }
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
    ASSERT_TRUE(pump_reveals(10000));
    std::string expected_folder = std::string(cwd) + (cwd[strlen(cwd) - 1] == '/' ? "" : "/") + "-rf";
    EXPECT_NE(calls().find("xdg-open\n" + expected_folder + "\n"), std::string::npos) << calls();
    EXPECT_NE(calls().find("array:string:file://"), std::string::npos);
}

// Programs of the same names in the current folder (a folder of pictures can hold anything),
// reached by the empty, "." and relative entries of PATH before the stand-ins' folder, are never
// started; with nothing else on PATH the file is reported as not shown.
TEST_F(X11RevealTest, ProgramsPlantedInTheCurrentFolderAreNeverStarted) {
    const std::string planted = bin + "/pictures";
    ASSERT_EQ(mkdir(planted.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((planted + "/sub").c_str(), 0755), 0);
    for (const std::string& folder : {planted, planted + "/sub"}) {
        stand_in("dbus-send", 1, false, folder, "planted");
        stand_in("xdg-open", 0, false, folder, "planted");
    }
    stand_in("dbus-send", 1);
    stand_in("xdg-open", 0);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(planted.c_str()), 0);
    for (bool stand_ins_on_path : {true, false}) {
        unlink(record.c_str());
        not_shown.clear();
        std::string path = "::.:sub:" + (stand_ins_on_path ? bin : planted + "/none");
        setenv("PATH", path.c_str(), 1);
        x11_show_in_file_manager(STR("/photos/x"), STR("y.png"));
        EXPECT_TRUE(pump_reveals(10000));
        EXPECT_EQ(calls().find("planted"), std::string::npos) << calls();
        if (stand_ins_on_path) {
            EXPECT_NE(calls().find("xdg-open\n/photos/x\n"), std::string::npos) << calls();
            EXPECT_EQ(not_shown, std::vector<std::string>{});
        } else {
            EXPECT_EQ(not_shown, std::vector<std::string>{"y.png"});
        }
    }
    EXPECT_EQ(chdir(before), 0);
}
