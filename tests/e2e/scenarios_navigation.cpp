// Scenarios about moving between files and frames: Page Down/Up and the arrows with
// wrap-around, Home and End, a held key stepping once, an animated PNG playing, pausing and
// stepping, a file dropped on the window, and Enter asking the file manager (Linux) or
// explorer (Windows) to show the file, and saying so when nothing could.
#include <X11/keysym.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

TEST_F(Scenario, PageDownAndUpStepThroughTheFolderAndWrapAround) {
    const std::vector<Solid> files = {{"a.png", 0xFFC00000}, {"b.png", 0xFF00C000}, {"c.png", 0xFF0000C0}};
    ASSERT_TRUE(write_solids(this, files));
    ASSERT_TRUE(write_file(picture_path("notes.txt"), "not a picture", 13));  // not in the list
    ASSERT_TRUE(start({arg(picture_path("b.png"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[1].rgb; }));
    ASSERT_TRUE(settle_folder());

    struct Step { unsigned long key; bool ctrl; int shows; } steps[] = {
        {XK_Next, false, 2}, {XK_Next, false, 0}, {XK_Prior, false, 2}, {XK_Prior, false, 1},
        {XK_Down, false, 2}, {XK_Up, false, 1}, {XK_Right, true, 2}, {XK_Right, true, 0}, {XK_Left, true, 2},
        {XK_Home, false, 0}, {XK_End, false, 2}, {XK_Home, false, 0},
    };
    for (const Step& step : steps) {
        if (step.ctrl) key_send(server, XK_Control_L, true);
        key_tap(server, step.key);
        if (step.ctrl) key_send(server, XK_Control_L, false);
        const uint32_t want = files[(size_t)step.shows].rgb;
        ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == want; }))
            << "expected " << files[(size_t)step.shows].name << " after key " << step.key << (step.ctrl ? " with Ctrl" : "")
            << ", the middle shows " << hex(content_middle(shot, view));
    }
}

// A picture named without an extension, and one named as a data file, open by their content and
// are stepped through with the folder's other pictures in name order; a text file named on the
// command line says why it shows nothing, and Page Down goes on to the folder's first picture.
TEST_F(Scenario, FilesOpenByTheirContentAndTheFolderIsSteppedThrough) {
    const std::vector<Solid> files = {
        {"a.png", 0xFFC00000}, {"b_noext", 0xFF00C000}, {"c.dat", 0xFF0000C0}, {"d.png", 0xFFC0C000}};
    ASSERT_TRUE(write_solids(this, files));
    ASSERT_TRUE(write_file(picture_path("notes.txt"), "not a picture", 13));
    ASSERT_TRUE(start({arg(picture_path("b_noext"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[1].rgb; }))
        << "b_noext is not shown: the middle shows " << hex(content_middle(shot, view));
    ASSERT_TRUE(settle_folder());
    for (int shows : {2, 3, 0, 1}) {
        key_tap(server, XK_Next);
        const uint32_t want = files[(size_t)shows].rgb;
        ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == want; }))
            << "expected " << files[(size_t)shows].name << ", the middle shows " << hex(content_middle(shot, view));
    }

    viewer_close(server, &viewer, 5000);
    ASSERT_TRUE(restart({arg(picture_path("notes.txt"))}));
    ASSERT_TRUE(wait(content_shows_message)) << "no message in the content area";
    ASSERT_TRUE(settle_folder());
    key_tap(server, XK_Next);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[0].rgb; }))
        << "Page Down does not reach a.png: the middle shows " << hex(content_middle(shot, view));
}

// With 24 files, every auto-repeat stepping once more would land far beyond the next file.
// A held Page Down steps on at about eight files a second, whatever the key's repeat rate.
TEST_F(Scenario, HoldingPageDownStepsAboutEightFilesASecond) {
    std::vector<Solid> files;
    for (int i = 0; i < 24; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%02d.png", i);
        files.push_back({name, 0xFF000000u | (uint32_t)(40 + i * 8) << 16 | (uint32_t)(200 - i * 7) << 8 | 0x30});
    }
    ASSERT_TRUE(write_solids(this, files));
    ASSERT_TRUE(start({arg(picture_path("f00.png"))}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[0].rgb; }));
    ASSERT_TRUE(settle_folder());

    keyboard_set_repeat(server, 100, 40);  // thirteen repeats in the hold below, 25 a second
    key_send(server, XK_Next, true);
    sleep_ms(600);
    key_send(server, XK_Next, false);
    keyboard_set_repeat(server, 660, 40);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) != files[0].rgb; }));
    ASSERT_TRUE(stable());
    uint32_t shown = content_middle(shot, view);
    int index = -1;
    for (size_t i = 0; i < files.size(); i++)
        if (files[i].rgb == shown) index = (int)i;
    // The press steps at once, then a repeat at most every 110 ms: five steps in 0.6 s, give or
    // take the repeats' timing; one per repeat would be fourteen.
    EXPECT_GE(index, 3) << "the held key stepped " << index << " files";
    EXPECT_LE(index, 7) << "the held key stepped " << index << " files";
}

TEST_F(Scenario, AnimationPlaysPausesAndStepsFrames) {
    const std::vector<uint32_t> colours = {0xFFE00000, 0xFF00E000, 0xFF0000E0};
    ASSERT_TRUE(write_apng_file(picture_path("anim.png"), 60, 40, colours, {300, 300, 300}));
    ASSERT_TRUE(start({arg(picture_path("anim.png"))}));
    ContentView view = centred_view(solid_image(60, 40, 0, 0, 0, 255), 100, true);
    auto frame_of = [&](const Shot& s) {
        uint32_t c = content_middle(s, view);
        for (size_t i = 0; i < colours.size(); i++)
            if (colours[i] == c) return (int)i;
        return -1;
    };
    ASSERT_TRUE(wait([&](const Shot& s) { return frame_of(s) >= 0; })) << "no frame shown";
    const int w = client_w();
    const BarSizes s = bar_sizes(100);
    EXPECT_TRUE(rect_is(shot, w - 2, s.info_h, 2, s.frame_h - 1, BAR)) << "the frame bar under the info bar";
    EXPECT_TRUE(rect_is(shot, 0, s.info_h + s.frame_h - 1, w, 1, BAR_LINE)) << "its bottom line at y = 93";
    EXPECT_EQ(hex(shot.at(0, s.info_h + s.frame_h)), hex(GREY)) << "content from y = 94";

    int first = frame_of(shot);
    ASSERT_TRUE(wait([&](const Shot& now) { int f = frame_of(now); return f >= 0 && f != first; }))
        << "the animation did not advance";

    // Space pauses: the play/pause button changes, then the frame stays through more than a
    // whole cycle.
    auto button = [&](const Shot& from) {
        Shot part;
        part.width = s.row;
        part.height = s.row;
        for (int y = s.info_h + s.pad; y < s.info_h + s.pad + s.row; y++)
            for (int x = s.pad; x < s.pad + s.row; x++) part.pixels.push_back(from.at(x, y));
        return part.pixels;
    };
    Shot playing;
    ASSERT_TRUE(capture_window(server, viewer.window, &playing));
    key_tap(server, XK_space);
    ASSERT_TRUE(wait([&](const Shot& now) { return button(now) != button(playing); }))
        << "the play/pause button looks the same after Space";
    int paused = frame_of(shot);
    ASSERT_GE(paused, 0);
    pump_events(server, 1200);
    ASSERT_TRUE(capture_window(server, viewer.window, &shot));
    EXPECT_EQ(frame_of(shot), paused) << "paused playback moved on";

    // Right steps forward and wraps after the last frame; Left steps back across frame 0.
    int frame = paused;
    for (unsigned long key : {XK_Right, XK_Right, XK_Right, XK_Left, XK_Left}) {
        frame = (frame + (key == XK_Right ? 1 : 2)) % 3;
        key_tap(server, key);
        ASSERT_TRUE(wait([&](const Shot& now) { return frame_of(now) == frame; }))
            << "expected frame " << frame << ", shows " << frame_of(shot);
    }

    key_tap(server, XK_space);
    ASSERT_TRUE(wait([&](const Shot& now) { int f = frame_of(now); return f >= 0 && f != frame; }))
        << "Space did not resume playback";
}

TEST_F(Scenario, DroppedFileIsOpened) {
    Image first = pattern_image(64, 48, false);
    Image second = pattern_image(30, 70, true);
    ASSERT_TRUE(write_png_file(picture_path("drop me #1.png"), first));
    ASSERT_TRUE(write_png_file(picture_path("second.png"), second));
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait([&](const Shot& s) { return s.at(0, 0) == GREY; }));
    DropResult drop = xdnd_drop(server, viewer.window, {file_uri(picture_path("drop me #1.png"))}, 400, 300, 5000);
    EXPECT_GE(drop.version, 5) << "XdndAware";
    EXPECT_TRUE(drop.accepted);
    EXPECT_TRUE(drop.data_sent);
    EXPECT_TRUE(drop.finished_ok);
    ASSERT_TRUE(wait_content(first, centred_view(first)));

    // Of several dropped files only the first is opened.
    drop = xdnd_drop(server, viewer.window,
                     {file_uri(picture_path("second.png")), file_uri(picture_path("drop me #1.png"))}, 500, 400, 5000);
    EXPECT_TRUE(drop.finished);
    ASSERT_TRUE(wait_content(second, centred_view(second)));
}

// Puts a file in place of another for a scenario and the original back after it, whatever the
// scenario's outcome.
struct FileSwap {
    std::string path, aside;
    bool swapped = false;
    bool put(const std::string& at, const std::string& bytes) {
        path = at;
        aside = at + ".scenario-aside";
        if (rename(path.c_str(), aside.c_str()) != 0) return false;
        swapped = true;
        return write_file(path, bytes.data(), bytes.size());
    }
    ~FileSwap() {
        if (swapped) rename(aside.c_str(), path.c_str());
    }
};

// The Windows build starts "explorer /select,<path>" with the Windows folder's explorer.exe,
// which a stand-in replaces here for the scenario (it records the command line it was given
// beside itself); a copy of it beside the viewer, where a start by name would look first, is
// never started. A comma and a space in the name show that the path is quoted as one.
TEST_F(Scenario, EnterStartsExplorerWithTheFileSelectedOnRelease) {
    if (!launch.windows) GTEST_SKIP() << "the Linux build asks the D-Bus file manager";
    const char* stand_in = getenv("BRISALUX_E2E_EXPLORER");
    ASSERT_TRUE(stand_in && *stand_in) << "BRISALUX_E2E_EXPLORER names the stand-in explorer.exe";
    const char* windows_folder = getenv("BRISALUX_E2E_WINDOWS_FOLDER");
    ASSERT_TRUE(windows_folder && *windows_folder) << "BRISALUX_E2E_WINDOWS_FOLDER names the prefix's Windows folder";
    Image image = pattern_image(20, 20, false);
    ASSERT_TRUE(write_png_file(picture_path("shown, here.png"), image));
    std::string bytes;
    ASSERT_TRUE(read_file(stand_in, &bytes)) << "no stand-in at " << stand_in << " (built with the windows preset)";
    ASSERT_TRUE(prepare());
    ASSERT_TRUE(write_file(viewer.dir + "/explorer.exe", bytes.data(), bytes.size()));
    // Started first: the prefix and its Windows folder exist once the viewer runs.
    ASSERT_TRUE(restart({arg(picture_path("shown, here.png"))}));
    ASSERT_TRUE(wait_content(image, centred_view(image)));
    const std::string record = std::string(windows_folder) + "/explorer.record";
    unlink(record.c_str());
    FileSwap explorer;
    ASSERT_TRUE(explorer.put(std::string(windows_folder) + "/explorer.exe", bytes)) << "in " << windows_folder;

    key_send(server, XK_Return, true);
    pump_events(server, 500);
    struct stat st;
    EXPECT_NE(stat(record.c_str(), &st), 0) << "explorer was started on the press already";
    key_send(server, XK_Return, false);
    int64_t deadline = now_ms() + 15000;
    while (stat(record.c_str(), &st) != 0 && now_ms() < deadline) sleep_ms(20);
    std::string command;
    ASSERT_TRUE(read_file(record, &command)) << "the Windows folder's explorer was not started";
    unlink(record.c_str());
    std::string path = arg(picture_path("shown, here.png"));
    for (char& c : path)
        if (c == '/') c = '\\';
    EXPECT_EQ(command, "explorer /select,\"" + path + "\"");
    EXPECT_NE(stat((viewer.dir + "/explorer.record").c_str(), &st), 0) << "the explorer.exe beside the viewer ran";
    EXPECT_TRUE(viewer_running(&viewer)) << "the viewer waits for nothing and goes on";
}

TEST_F(Scenario, EnterAsksTheFileManagerToShowTheFileOnRelease) {
    if (launch.windows) GTEST_SKIP() << "the Windows build starts explorer, not the D-Bus file manager";
    Image image = pattern_image(20, 20, false);
    ASSERT_TRUE(write_png_file(picture_path("shown here.png"), image));
    // A stand-in dbus-send first on the PATH records its arguments, one a line.
    const std::string bin = pictures + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::string record = pictures + "/dbus-send.args";
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" +
                               record + "'\n";
    ASSERT_TRUE(write_file(bin + "/dbus-send", script.data(), script.size()));
    ASSERT_EQ(chmod((bin + "/dbus-send").c_str(), 0755), 0);
    const char* path = getenv("PATH");
    ASSERT_TRUE(start({arg(picture_path("shown here.png"))}, {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}));
    ASSERT_TRUE(wait_content(image, centred_view(image)));

    key_send(server, XK_Return, true);
    pump_events(server, 500);
    struct stat st;
    EXPECT_NE(stat(record.c_str(), &st), 0) << "the file manager was asked on the press already";
    key_send(server, XK_Return, false);
    int64_t deadline = now_ms() + 5000;
    while (stat(record.c_str(), &st) != 0 && now_ms() < deadline) sleep_ms(20);
    std::string args;
    ASSERT_TRUE(read_file(record, &args)) << "dbus-send was not started";
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems"), std::string::npos) << args;
    EXPECT_NE(args.find("/org/freedesktop/FileManager1"), std::string::npos) << args;
    EXPECT_NE(args.find(file_uri(picture_path("shown here.png"))), std::string::npos) << args;
    EXPECT_TRUE(viewer_running(&viewer)) << "the viewer waits for nothing and goes on";
}

// A file manager that never answers and a folder that cannot be opened: the viewer goes on at
// once (the next picture shows while the D-Bus call waits), and once the call's deadline has
// passed and xdg-open has failed, a notice under the picture says that nothing could show it.
TEST_F(Scenario, EnterWithNothingToShowTheFileGoesOnAndSaysSo) {
    if (launch.windows) GTEST_SKIP() << "the Windows build starts explorer, not the D-Bus file manager";
    const std::vector<Solid> files = {{"a.png", 0xFFC00000}, {"b.png", 0xFF00C000}};
    ASSERT_TRUE(write_solids(this, files));
    const std::string bin = pictures + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::string record = pictures + "/calls";
    const std::string dbus = "#!/bin/sh\necho dbus-send >> '" + record + "'\nexec /bin/sleep 30\n";
    const std::string xdg = "#!/bin/sh\necho xdg-open >> '" + record + "'\nexit 4\n";
    ASSERT_TRUE(write_file(bin + "/dbus-send", dbus.data(), dbus.size()));
    ASSERT_TRUE(write_file(bin + "/xdg-open", xdg.data(), xdg.size()));
    ASSERT_EQ(chmod((bin + "/dbus-send").c_str(), 0755), 0);
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char* path = getenv("PATH");
    ASSERT_TRUE(start({arg(picture_path("a.png"))}, {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}));
    ContentView view = centred_view(solid_image(40, 30, 0, 0, 0, 255));
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[0].rgb; }));
    ASSERT_TRUE(settle_folder());

    key_tap(server, XK_Return);
    std::string calls;
    ASSERT_TRUE(wait([&](const Shot&) { return read_file(record, &calls) && calls == "dbus-send\n"; }))
        << "dbus-send was not started: " << calls;
    int64_t asked = now_ms();
    key_tap(server, XK_Next);
    ASSERT_TRUE(wait([&](const Shot& s) { return content_middle(s, view) == files[1].rgb; }, 2000))
        << "the viewer did not go on while the file manager was asked";
    EXPECT_LT(now_ms() - asked, 2000);
    int first = 0, last = 0;
    const int notice_y = view.y + view.h - 60;
    ASSERT_TRUE(wait([&](const Shot& s) { return bright_columns(s, 0, notice_y, client_w(), 60, &first, &last); }, 10000))
        << "no notice under the picture";
    EXPECT_GE(now_ms() - asked, 3000) << "the notice came before the call's deadline";
    read_file(record, &calls);
    EXPECT_EQ(calls, "dbus-send\nxdg-open\n");
    EXPECT_TRUE(viewer_running(&viewer));
}

}  // namespace
