// The child-process unit, with the test program process_child (one binary, a mode per first
// argument) as the child: the program found in the absolute folders of PATH only (copies planted
// in the current folder and reached by relative entries never run), the output through a pipe,
// the exit code, the arguments as they were given, the working folder and the environment, the
// time limit that ends the child and what it started, and the groups ended at the child's exit
// only when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

#include "foundation/os.h"
#include "foundation/os_process.h"
#include "foundation/str.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
constexpr const char* EXE = ".exe";
constexpr s32 NOT_FOUND = ERROR_FILE_NOT_FOUND;
constexpr s32 ENDED_CODE = 1;  // TerminateProcess's code
void set_env(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }
std::string get_env(const char* name) {
    char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}
std::vector<std::string> environment() {
    std::vector<std::string> out;
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
        char utf8[32768];
        int n = WideCharToMultiByte(CP_UTF8, 0, e, -1, utf8, sizeof utf8, nullptr, nullptr);
        if (n > 0) out.emplace_back(utf8);
    }
    FreeEnvironmentStringsW(block);
    return out;
}
#else
constexpr char PATH_SEPARATOR = ':';
constexpr const char* EXE = "";
constexpr s32 NOT_FOUND = ENOENT;
constexpr s32 ENDED_CODE = 128 + 9;  // SIGKILL
void set_env(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}
std::string get_env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}
std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; e++) out.emplace_back(*e);
    return out;
}
#endif

// A path as the system names it, absolute ("/work/x", on Windows "Z:/work/x").
std::string absolute(const std::string& path) {
    Str full = os_absolute_path(str_from(path.c_str()));
    std::string out(full.data ? full.data : "", (size_t)(full.data ? full.len : 0));
    os_heap_free(full.data);
    return out;
}

// The child program by its absolute path (made once the seam is up: on Windows after os_init).
const std::string& child() {
    static const std::string path = absolute(PROCESS_TEST_CHILD);
    return path;
}

void append(void* context, const char* piece, s64 size) { ((std::string*)context)->append(piece, (size_t)size); }

struct ChildRun {
    bool started = false;
    OsProcessFailure failure = {};
    OsProcessState state = OS_PROCESS_WAIT_FAILED;
    s32 code = -1;
    std::string output;
};

// Starts program with argv (argv[0] the child's own path unless given), waits up to timeout_ms
// for it with its output collected, ends it if it still runs and closes it.
ChildRun run(const std::vector<std::string>& args, u32 flags = OS_PROCESS_OUTPUT, const char* folder = nullptr,
        const char* const* env = nullptr, const std::string& program = child(), s64 timeout_ms = 20000) {
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    OsProcessStart start = {};
    start.program = program.c_str();
    start.argv = argv.data();
    start.folder = folder;
    start.environment = env;
    start.flags = flags;
    ChildRun r;
    OsProcess process = {};
    r.started = os_process_start(&process, &start, &r.failure);
    if (!r.started) return r;
    r.state = os_process_wait(&process, timeout_ms, append, &r.output, &r.code);
    if (r.state == OS_PROCESS_RUNNING) os_process_end(&process);
    os_process_close(&process);
    return r;
}

std::string without_cr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool wait_for_file(const std::string& path, int ms) {
    for (int i = 0; i < ms / 10 && !fs::exists(path); i++) sleep_ms(10);
    return fs::exists(path);
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A fresh folder of the test's own, and PATH and the working folder put back afterwards.
struct ProcessTest : testing::Test {
    std::string work, old_path;
    fs::path old_folder;
    void SetUp() override {
        work = absolute(std::string(PROCESS_TEST_WORK) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code error;
        fs::remove_all(work, error);
        ASSERT_TRUE(fs::create_directories(work, error)) << work;
        old_path = get_env("PATH");
        old_folder = fs::current_path();
    }
    void TearDown() override {
        set_env("PATH", old_path.c_str());
        fs::current_path(old_folder);
        std::error_code error;
        fs::remove_all(work, error);
    }
    // A copy of the child program in folder (made), named name.
    std::string plant(const std::string& folder, const std::string& name) {
        std::error_code error;
        fs::create_directories(folder, error);
        std::string to = folder + "/" + name + EXE;
        EXPECT_TRUE(fs::copy_file(child(), to, fs::copy_options::overwrite_existing, error)) << to;
        return to;
    }
};

// Copies of the program in the current folder and its subfolder, reached through an empty entry,
// "." and "sub" (on Windows also the current drive's root without its drive), come before the
// absolute folder that holds it: only that one is found, and only that one runs.
TEST_F(ProcessTest, ProgramIsFoundInTheAbsoluteFoldersOfPathOnly) {
    const std::string name = "brisalux_found_child";
    const std::string abs = work + "/abs", here = work + "/pictures", none = work + "/none";
    const std::string expected = plant(abs, name);
    plant(here, name);
    plant(here + "/sub", name);
    fs::create_directories(none);
    fs::current_path(here);
    std::string relative = std::string(1, PATH_SEPARATOR) + "." + PATH_SEPARATOR + "sub" + PATH_SEPARATOR;
#ifdef _WIN32
    relative += here.substr(2) + ";";  // "\work\...": rooted, but on whichever drive is current
#endif
    struct Case {
        const char* what;
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {"relative entries before the absolute folder", relative + abs, true},
        {"relative entries only, then a folder without it", relative + none, false},
        {"the absolute folder with a separator after it", relative + abs + "/", true},
#ifdef _WIN32
        {"the absolute folder in quotes", relative + "\"" + abs + "\"", true},
#endif
    };
    for (const Case& c : cases) {
        set_env("PATH", c.path.c_str());
        char path[4096] = "";
        s32 error = os_process_find(name.c_str(), path, sizeof path);
        if (c.found) {
            EXPECT_EQ(error, 0) << c.what;
            EXPECT_TRUE(same_file(path, expected)) << c.what << ": " << path;
        } else {
            EXPECT_EQ(error, NOT_FOUND) << c.what << ": " << path;
        }
        // Started by the bare name, the program says which copy it is.
        ChildRun r = run({"self"}, OS_PROCESS_OUTPUT, nullptr, nullptr, name);
        EXPECT_EQ(r.started, c.found) << c.what;
        if (c.found) {
            EXPECT_TRUE(same_file(r.output, expected)) << c.what << ": " << r.output;
        } else {
            EXPECT_EQ(r.failure.step, OS_PROCESS_STEP_FIND) << c.what;
            EXPECT_TRUE(r.failure.not_found) << c.what;
            EXPECT_EQ(r.failure.error, NOT_FOUND) << c.what;
        }
    }
    // A path relative to the current folder is no name to look up, and never started.
    set_env("PATH", (relative + abs).c_str());
    ChildRun r = run({"self"}, OS_PROCESS_OUTPUT, nullptr, nullptr, "sub/" + name + EXE);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.failure.step, OS_PROCESS_STEP_FIND);
    EXPECT_FALSE(r.failure.not_found);
    EXPECT_EQ(r.output, "");
}

#ifndef _WIN32
// Only files that can be run count; without PATH, the system's default folders are looked in.
TEST_F(ProcessTest, FilesThatCannotRunArePassedOverAndNoPathMeansTheDefaultFolders) {
    const std::string name = "brisalux_found_child", text = work + "/text", abs = work + "/abs";
    plant(text, name);
    ASSERT_EQ(chmod((text + "/" + name).c_str(), 0644), 0);
    const std::string expected = plant(abs, name);
    char path[4096] = "";
    set_env("PATH", text.c_str());
    EXPECT_EQ(os_process_find(name.c_str(), path, sizeof path), EACCES);
    ChildRun r = run({"self"}, OS_PROCESS_OUTPUT, nullptr, nullptr, name);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.failure.not_found) << "there, but not runnable";
    set_env("PATH", (text + ":" + abs).c_str());
    EXPECT_EQ(os_process_find(name.c_str(), path, sizeof path), 0);
    EXPECT_EQ(std::string(path), expected);
    set_env("PATH", nullptr);
    EXPECT_EQ(os_process_find("sh", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), "/bin/sh");
    EXPECT_EQ(os_process_find(name.c_str(), path, 8), NOT_FOUND);
}
#endif

TEST_F(ProcessTest, ExitCodeOutputAndArgumentsComeBackAsTheChildGaveThem) {
    for (s32 code : {0, 1, 42}) {
        ChildRun r = run({"exit", std::to_string(code)});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.state, OS_PROCESS_EXITED);
        EXPECT_EQ(r.code, code);
    }
    // More than a pipe holds, and standard error after it, on the same pipe.
    ChildRun noisy = run({"noisy", "300000"});
    EXPECT_EQ(noisy.state, OS_PROCESS_EXITED);
    EXPECT_EQ(noisy.code, 0);
    ASSERT_GE(noisy.output.size(), 300000u);
    EXPECT_EQ(noisy.output.substr(0, 300000), std::string(300000, 'x'));
    EXPECT_EQ(without_cr(noisy.output.substr(300000)), "end\n");
    // Each argument arrives whole, whatever it holds (on Windows, through the quoting of the one
    // command line the child splits again).
    const std::vector<std::string> args = {"plain-word_1.0=x", "two words", "", "a \"quoted\" word", "back\\slash",
                                           "trailing\\", "\\\\server\\share\\", "tab\there", "--option=\"x y\""};
    std::vector<std::string> sent = {"args"};
    sent.insert(sent.end(), args.begin(), args.end());
    ChildRun echoed = run(sent);
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_EQ(without_cr(echoed.output), expected);
}

TEST_F(ProcessTest, WorkingFolderEnvironmentAndQuietOutputAreTheChildsAsAsked) {
    ChildRun here = run({"where"}, OS_PROCESS_OUTPUT, work.c_str());
    EXPECT_TRUE(same_file(here.output, work)) << here.output;
    ChildRun own = run({"where"});
    EXPECT_TRUE(same_file(own.output, fs::current_path().string())) << own.output;

    set_env("BRISALUX_PROCESS_TEST", "inherited");
    std::vector<std::string> entries;
    for (const std::string& e : environment())
        if (e.rfind("BRISALUX_PROCESS_TEST=", 0) != 0) entries.push_back(e);
    entries.push_back("BRISALUX_PROCESS_TEST=given");
    std::vector<const char*> env;
    for (const std::string& e : entries) env.push_back(e.c_str());
    env.push_back(nullptr);
    EXPECT_EQ(run({"env", "BRISALUX_PROCESS_TEST"}).output, "inherited");
    EXPECT_EQ(run({"env", "BRISALUX_PROCESS_TEST"}, OS_PROCESS_OUTPUT, nullptr, env.data()).output, "given");
    const char* only[] = {"BRISALUX_PROCESS_TEST=alone", nullptr};
    EXPECT_EQ(run({"env", "PATH"}, OS_PROCESS_OUTPUT, nullptr, only).output, "<unset>");
    set_env("BRISALUX_PROCESS_TEST", nullptr);

    const std::string said = work + "/said";
    ChildRun quiet = run({"quiet", said}, OS_PROCESS_QUIET_OUTPUT);
    EXPECT_EQ(quiet.code, 0);
    std::string kind;
    if (FILE* f = fopen(said.c_str(), "rb")) {
        char text[16] = "";
        kind.assign(text, fread(text, 1, sizeof text, f));
        fclose(f);
    }
    EXPECT_EQ(kind, "null");
    ChildRun loud = run({"quiet", said}, OS_PROCESS_OUTPUT);
    EXPECT_EQ(without_cr(loud.output), "this goes nowhere\n");
}

// A child that starts a grandchild meant to outlive it (it leaves a mark after three seconds) and
// then sleeps: the time limit passes, the child is ended, and the grandchild with it.
TEST_F(ProcessTest, TimeLimitPassesAndEndingTheGroupEndsWhatTheChildStarted) {
    const std::string started = work + "/started", marker = work + "/marker";
    const char* argv[] = {child().c_str(), "family", started.c_str(), marker.c_str(), "3", nullptr};
    OsProcessStart start = {};
    start.program = child().c_str();
    start.argv = argv;
    start.flags = OS_PROCESS_GROUP;
    OsProcess child = {};
    ASSERT_TRUE(os_process_start(&child, &start, nullptr));
    EXPECT_GT(os_process_id(&child), 0);
    ASSERT_TRUE(wait_for_file(started, 10000)) << "the grandchild started";
    s32 code = -1;
    long long before = now_ms();
    EXPECT_EQ(os_process_wait(&child, 0, nullptr, nullptr, &code), OS_PROCESS_RUNNING);
    EXPECT_LT(now_ms() - before, 100) << "a look does not wait";
    EXPECT_EQ(os_process_wait(&child, 500, nullptr, nullptr, &code), OS_PROCESS_RUNNING);
    EXPECT_GE(now_ms() - before, 450);
    os_process_end(&child);
    EXPECT_EQ(os_process_wait(&child, 10000, nullptr, nullptr, &code), OS_PROCESS_EXITED);
    EXPECT_EQ(code, ENDED_CODE);
    EXPECT_EQ(os_process_wait(&child, 0, nullptr, nullptr, &code), OS_PROCESS_EXITED) << "ended stays ended";
    os_process_close(&child);
    sleep_ms(4000);
    EXPECT_FALSE(fs::exists(marker)) << "the grandchild outlived its group's end";
}

// Children that start a grandchild of a group of its own and exit at once: the group asked to
// end at exit ends with the child, the other lives on and leaves its mark.
TEST_F(ProcessTest, GroupEndsWithTheProcessThatStartedItOnlyWhenAsked) {
    struct Case {
        const char* what;
        u32 flags;
        bool lives_on;
    };
    const Case cases[] = {
        {"ended at exit", OS_PROCESS_GROUP | OS_PROCESS_END_AT_EXIT, false},
        {"a group alone", OS_PROCESS_GROUP, true},
    };
    std::vector<std::string> markers;
    std::vector<ChildRun> runs;
    for (const Case& c : cases) {
        std::string started = work + "/started_" + std::to_string(c.flags), marker = work + "/marker_" + std::to_string(c.flags);
        markers.push_back(marker);
        runs.push_back(run({"leave", std::to_string(c.flags), started, marker, "2"}, 0));
        EXPECT_EQ(runs.back().state, OS_PROCESS_EXITED) << c.what;
        EXPECT_EQ(runs.back().code, 0) << c.what << ": the grandchild started";
    }
    sleep_ms(3500);
    for (size_t i = 0; i < markers.size(); i++) EXPECT_EQ(fs::exists(markers[i]), cases[i].lives_on) << cases[i].what;
}

// A child that leaves behind a process holding its output pipe is seen to end when it ends, not
// when the pipe closes.
TEST_F(ProcessTest, WaitEndsWithTheChildNotWithItsOutputPipe) {
    long long before = now_ms();
    ChildRun r = run({"linger", "4"});
    EXPECT_EQ(r.state, OS_PROCESS_EXITED);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "bye");
    EXPECT_LT(now_ms() - before, 3000);
}

TEST_F(ProcessTest, ProgramThatIsNotThereIsNotFound) {
    ChildRun r = run({"self"}, OS_PROCESS_OUTPUT, nullptr, nullptr, work + "/nothing" + EXE);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.failure.step, OS_PROCESS_STEP_START);
    EXPECT_TRUE(r.failure.not_found) << r.failure.error;
}

}  // namespace
