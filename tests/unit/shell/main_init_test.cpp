// Start-up on the recording window back end. main_init creates the process's arenas, lists and
// locks and starts the loader thread, so each run happens in a child process of its own; the
// child reports what it found on standard error and through its exit code.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/plugin_discovery.h"
#include "fake_window_backend.h"
#include "foundation/os.h"
#include "shell/commands.h"
#include "shell/main_init.h"
#include "shell/main_loop.h"
#include "shell/window_state.h"
#include "catalogue/catalogue_start.h"
#include "viewer/view_state.h"

namespace fs = std::filesystem;

namespace {

// The text is written by its length, so it needs no terminating zero. It goes to standard error
// because that is the stream a gtest exit test matches against its pattern.
void log_to_stderr(void*, const char* text, u64 len) { fwrite(text, 1, (size_t)len, stderr); }

// Failing checks in the child: said on standard error, counted in the exit code.
int failures = 0;
// Execution carries on after a failure, so one run of a child reports all its failing checks. A
// gtest assertion would not do here: its failure would be recorded in the child process and lost
// to the parent.
void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "child check failed: %s\n", what);
        failures += 1;
    }
}

// The counter in the name keeps runs from sharing a file. With null bytes nothing is created and
// the caller gets just an unused path, which serves as a missing state file or as the name of a
// new folder. The path has forward slashes, the form in which the folder checks compare it.
std::string temp_state_file(const char* tag, const unsigned char* bytes, size_t size) {
    std::string path = (fs::temp_directory_path() / (std::string("brisalux_init_") + tag + std::to_string(os_counter())))
                           .generic_string();
    if (bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes, (std::streamsize)size);
    }
    return path;
}

const unsigned char STATE_50_60_800_600[] = {1, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0, 0x20, 3, 0, 0, 0x58, 2, 0, 0};

// The work area equals the whole monitor, so a 1000 x 700 window is centred at (1920 - 1000) / 2 =
// 460 and (1080 - 700) / 2 = 190.
Monitor monitor_144hz() {
    Monitor m = {};
    m.mon_w = m.work_w = 1920;
    m.mon_h = m.work_h = 1080;
    m.dpi_percent = 100;
    m.refresh_hz = 144;
    m.flags = MONITOR_PRIMARY;
    return m;
}

// The exit code is main_init's own result unless a check failed. The parent expects 1, so a failed
// check, which gives 10, cannot pass for the expected failure to open a window.
void child_window_failure() {
    log_sink = log_to_stderr;
    std::string state = temp_state_file("fail", nullptr, 0);
    // The Str points at the characters of state, so that string must stay alive and unchanged for
    // as long as main_init may use the path.
    window_state_file = Str{(s64)state.size(), state.data()};
    fake_backend.create_fails = true;
    int result = main_init(nullptr, 0);
    check(current_window == nullptr, "no window");
    exit(failures ? 10 : result);
}

void child_runs_until_close() {
    log_sink = log_to_stderr;
    std::string state = temp_state_file("run", STATE_50_60_800_600, sizeof STATE_50_60_800_600);
    window_state_file = Str{(s64)state.size(), state.data()};
    fake_backend.monitors = {monitor_144hz()};
    // The callback runs inside the first pass of the loop, which makes it the place to see what
    // start-up had finished before the loop began. It then closes the window, so that main_init
    // can return.
    fake_backend.on_pump = [] {
        check(event_handler == on_window_event, "the event handler is installed before the loop");
        check(loader_sleep.thread != nullptr, "the loader thread runs before the loop");
        check(format_get(0).ext.len == 0 && format_table.len >= 1, "the format table has its reserved entry");
        check(view_state.info_bar.w == 800, "the view is laid out for the window");
        WindowEvent e = {};
        e.kind = EV_CLOSED;
        // The window is closed first and EV_CLOSED is emitted after it; the loop ends through the
        // event, within the same pass.
        close_main_window(current_window);
        emit_window_event(&e);
    };
    int result = main_init(nullptr, 0);
    check(fake_backend.rect_at_create.x == 50 && fake_backend.rect_at_create.width == 800,
          "the window state was read before the window was made");
    // These fields are read after the close, so the check also needs current_window and its
    // rectangle to remain readable once main_init has returned.
    check(current_window && current_window->client_x == 50 && current_window->client_w == 800,
          "the window opened at the saved rectangle");
    // 1000000 / 144 is 6944.4 microseconds, rounded down.
    check(frame_period_us == 6944, "frame pacing from the 144 Hz primary monitor");
    check(frame_arena.base && scratch_arena.base && worker_arena.base && folder_arena.base, "the four arenas");
    check(fake_backend.pumps == 1, "one pass");
    fs::remove(state);
    // The line the parent looks for is printed when no check has failed, so the test needs both
    // the right exit code and this text.
    if (!failures) fprintf(stderr, "main_init returned %d\n", result);
    exit(failures ? 10 : result);
}

// A usable state file is in place, the same one child_runs_until_close reads its rectangle from,
// so that reading it would show in the window's position and writing it would show in its bytes.
void child_portable() {
    log_sink = log_to_stderr;
    std::string state = temp_state_file("portable", STATE_50_60_800_600, sizeof STATE_50_60_800_600);
    window_state_file = Str{(s64)state.size(), state.data()};
    portable_mode = true;
    fake_backend.monitors = {monitor_144hz()};
    // The move and the resize come before the close so that a save caused by any of the three
    // events would be caught by the comparison below.
    fake_backend.on_pump = [] {
        WindowEvent e = {};
        e.kind = EV_MOVED;
        emit_window_event(&e);
        e.kind = EV_RESIZED;
        emit_window_event(&e);
        e.kind = EV_CLOSED;
        close_main_window(current_window);
        emit_window_event(&e);
    };
    int result = main_init(nullptr, 0);
    // INT32_MIN as x stands for no saved position; had the file been read, x would be 50 and the
    // width 800.
    check(fake_backend.rect_at_create.x == INT32_MIN && fake_backend.rect_at_create.width == 1000,
          "the saved rectangle kept its defaults");
    check(current_window && current_window->client_x == 460 && current_window->client_y == 190,
          "the window was centred");
    std::string bytes;
    {
        // The inner block closes the stream before the file is removed, as Windows refuses to
        // delete a file that is still open this way.
        std::ifstream in(state, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    check(bytes == std::string((const char*)STATE_50_60_800_600, sizeof STATE_50_60_800_600),
          "the file is unchanged");
    fs::remove(state);
    if (!failures) fprintf(stderr, "main_init returned %d\n", result);
    exit(failures ? 10 : result);
}

// Gives "folder|name", and an empty text for a null entry, so a check on a missing entry fails
// with a message instead of crashing the child.
std::string entry_text(const FileEntry* e) {
    return e ? std::string(e->folder.data, (size_t)e->folder.len) + "|" + std::string(e->name.data, (size_t)e->name.len) : "";
}

void child_command_line_files() {
    log_sink = log_to_stderr;
    arena_init(&frame_arena, 32ull << 20, 1ull << 20);
    catalogue_start(256ull << 20);
    format_add_flags(format_intern(STR("png")), FORMAT_HAS_PLUGIN);
    // One file opens in its folder; a backslash separates only where the system says so.
    const char* argument = os_backslash_separates ? "C:\\pics\\in\\x.png" : "/pics/in/x.png";
    const char* folder = os_backslash_separates ? "C:/pics/in" : "/pics/in";
    Str one = str_from(argument);
    open_command_line_files(&one, 1);
    check(str_equal(open_folder, str_from(folder)), "the folder before the last separator");
    FileEntry* file = current_file.load();
    check(file && str_equal(file->name, STR("x.png")), "the name after it");
    check(!given_list.load(), "one file opens its folder");
    // No argument opens nothing.
    open_command_line_files(nullptr, 0);
    check(current_file.load() == file, "nothing else was opened");

    // A folder opens at its first picture in name order, with or without a trailing separator.
    std::string pictures = temp_state_file("folder", nullptr, 0);
    fs::create_directories(pictures);
    for (const char* name : {"b10.png", "b9.png", "a.txt", "c.png"}) std::ofstream(pictures + "/" + name) << "x";
    fs::create_directories(pictures + "/a.png");  // a folder is no picture
    for (std::string given : {pictures, pictures + "/"}) {
        Str path = str_from(given.c_str());
        open_command_line_files(&path, 1);
        check(entry_text(current_file.load()) == pictures + "|b9.png", "the folder's first picture");
    }
    // A text file named alone opens too, to say why it shows nothing.
    std::string text = pictures + "/a.txt";
    Str text_path = str_from(text.c_str());
    open_command_line_files(&text_path, 1);
    check(entry_text(current_file.load()) == pictures + "|a.txt", "a file no plug-in is named for opens");
    // A picture known by its content alone comes first when its name does.
    std::ofstream(pictures + "/a_raw", std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    Str folder_path = str_from(pictures.c_str());
    open_command_line_files(&folder_path, 1);
    check(entry_text(current_file.load()) == pictures + "|a_raw", "the first picture by its content");

    // Several files: the list of them in the order given, each with its folder; a folder among
    // them is left out.
    std::vector<std::string> given = {pictures + "/c.png", "/else/where/z.png", pictures, pictures + "/a.txt",
                                      pictures + "/a_raw", pictures + "/b10.png"};
    std::vector<Str> paths;
    for (const std::string& g : given) paths.push_back(str_from(g.c_str()));
    open_command_line_files(paths.data(), (s64)paths.size());
    check(given_list.load(), "several files make a given list");
    std::string order;
    for (s64 i = 0; i < display_list.len; i++) order += entry_text(*array_at<FileEntry*>(display_list, i)) + ";";
    check(order == pictures + "|c.png;/else/where|z.png;" + pictures + "|a_raw;" + pictures + "|b10.png;",
          "in the order given, the text file left out and the picture known by its content kept");
    // Only files that are no pictures: the first stays alone, to say why.
    std::vector<Str> texts = {str_from(text.c_str()), str_from(text.c_str())};
    open_command_line_files(texts.data(), (s64)texts.size());
    check(display_list.len == 1 && entry_text(current_file.load()) == pictures + "|a.txt", "the first text file alone");
    check(current_index.load() == 0 && current_file.load() == *array_at<FileEntry*>(display_list, 0), "the first is current");
    fs::remove_all(pictures);
    exit(failures ? 10 : 0);
}

struct MainInit : testing::Test {
    // In the threadsafe style gtest starts the test program anew for the child instead of
    // continuing from a fork, so each child begins with untouched globals and no threads of the
    // parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The pattern is anchored at both ends, so the message must be everything the child wrote; a
// single line from a failed check would break the match.
TEST_F(MainInit, WindowFailureLogsAndReturnsOne) { EXPECT_EXIT(child_window_failure(), testing::ExitedWithCode(1), "^\\[main_init:2112\\] WTF failed to open window!\n$"); }

TEST_F(MainInit, RunsUntilTheWindowCloses) { EXPECT_EXIT(child_runs_until_close(), testing::ExitedWithCode(0), "main_init returned 0"); }

TEST_F(MainInit, PortableModeNeitherReadsNorWritesTheStateFile) { EXPECT_EXIT(child_portable(), testing::ExitedWithCode(0), "main_init returned 0"); }

// The text matched is a log line, which reaches standard error because the child installed
// log_to_stderr.
TEST_F(MainInit, CommandLineFilesFolderAndListAreOpened) { EXPECT_EXIT(child_command_line_files(), testing::ExitedWithCode(0), "Loading folder \\["); }

}  // namespace
