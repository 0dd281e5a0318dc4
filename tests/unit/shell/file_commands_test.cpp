// The file commands through their keys: Delete moves the shown file to the trash and shows the
// next picture, Ctrl+Z puts it back while the notice shows, a trash that cannot be written
// leaves file and list alone; Ctrl+C and Ctrl+Shift+C hand the picture (a PNG equal to the
// frame) and the path to the clipboard; a file no file manager could show is named in a notice;
// F1 and ? show the key reference, which the next key or click hides without acting; the
// notice's time and the idle loop's wake.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "catalogue/memory_budget.h"
#include "fake_window_backend.h"
#include "foundation/arena.h"
#include "foundation/os.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/file_commands.h"
#include "shell/main_loop.h"
#include "shell/view_link.h"
#include "shell_test_support.h"
#include "viewer/animation.h"
#include "viewer/overlays.h"
#include "viewer/view_state.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

// Drives the file commands by building window events and handing them straight to on_window_event,
// then compares the disk, the lists, the notice and the recorded clipboard. The fixture writes
// three small files, fills the global catalogue and display list to match, and puts those globals
// back afterwards. Time is the global total_us, which tests move by hand, so the life of a notice
// is exact. Held keys persist between calls of send, and several tests rely on that.
WindowEvent key(u8 action, u16 code) {
    WindowEvent e = {};
    e.kind = EV_KEY;
    e.key.action = action;
    e.key.code = code;
    return e;
}
WindowEvent press(u16 code) { return key(ACTION_PRESS, code); }
WindowEvent release(u16 code) { return key(ACTION_RELEASE, code); }
// Text arrives as an event apart from the key press, so typing ? takes a press of its key and then
// this.
WindowEvent typed(u32 c) {
    WindowEvent e = {};
    e.kind = EV_TEXT;
    e.text.character = c;
    return e;
}
// Makes one half of a left click; a whole click needs a press and a release.
WindowEvent click(u8 action, s64 x, s64 y) {
    WindowEvent e = {};
    e.kind = EV_BUTTON;
    e.button.action = action;
    e.button.code = CODE_MOUSE_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// Events are handled one after another before this returns, so a test can check the result on the
// next line.
void send(const std::vector<WindowEvent>& events) {
    for (const WindowEvent& e : events) on_window_event(&e);
}
// putenv keeps the text it is given: one buffer per value, alive to the end.
void set_data_home(const std::string& path) {
    static std::vector<std::string> kept;
    kept.push_back("XDG_DATA_HOME=" + path);
    putenv(kept.back().data());
}

// Text left behind in a hidden notice is reported as empty, so a comparison also proves that the
// notice shows.
std::string notice_text() { return view_notice.shown ? std::string(view_notice.text, (size_t)view_notice.len) : ""; }

// Three files on disk, listed as loaded (b.png with a 3 x 2 picture of its own), b.png shown.
struct FileCommands : testing::Test {
    std::string folder, data_home;
    std::vector<u32> pixels = {0xFF102030, 0x80FF0000, 0x00000000, 0xFFFFFFFF, 0x4000FF00, 0xFF0000FF};
    Str saved_folder = {};
    u64 saved_count = 0, saved_bytes = 0, saved_taken = 0;

    static void SetUpTestSuite() { start_catalogue_once(); }

    void SetUp() override {
        fake_backend_reset();
        fake_window_open(0, 0, 800, 600);
        ASSERT_TRUE(input_state_create());
        for (KeyRecord& r : input_state->keys) r = KeyRecord{};
        view_state = VIEW_STATE_INITIAL;
        view_notice = ViewNotice{};
        view_help_set(false);
        trash_undo = TrashUndo{};
        saved_count = decoded_count.load();
        saved_bytes = decoded_bytes.load();
        saved_taken = decoded_taken.load();
        total_us = 1000000;

        std::string root = (fs::temp_directory_path() / ("brisalux_files_" + std::to_string(os_counter()))).generic_string();
        folder = root + "/pictures";
        data_home = root + "/data";
        fs::create_directories(folder);
        set_data_home(data_home);
        saved_folder = open_folder;
        open_folder = Str{(s64)folder.size(), folder.data()};

        catalogue.len = 0;
        display_list.len = 0;
        const char* names[] = {"a.png", "b.png", "c.png"};
        for (s64 i = 0; i < 3; ++i) {
            std::ofstream(folder + "/" + names[i]) << names[i];
            FileEntry e = {};
            e.state = FILE_LOADED;
            e.folder = open_folder;
            e.name = str_from(names[i]);
            e.width = 3;
            e.height = 2;
            e.zoom = 1.0;
            e.frame_count = 1;
            if (i == 1) {
                // The entry owns its picture: releasing it frees the block.
                u8* block = (u8*)mem_realloc(nullptr, pixels.size() * 4);
                memcpy(block, pixels.data(), pixels.size() * 4);
                e.frame.full = Bitmap{3, 2, block, (s64)pixels.size() * 4};
            }
            array_push(&catalogue, sizeof(FileEntry), &e);
        }
        for (s64 i = 0; i < 3; ++i) {
            FileEntry* p = array_at<FileEntry>(catalogue, i);
            array_push(&display_list, sizeof(FileEntry*), &p);
        }
        list_ready.store(true);
        current_index.store(1);
        current_file.store(entry(1));
        shown_file.store(entry(1));
        view_input_sync();
        layout_view(entry(1));
    }
    void TearDown() override {
        for (s64 i = 0; i < catalogue.len; ++i) mem_free(array_at<FileEntry>(catalogue, i)->frame.full.pixels);
        decoded_count.store(saved_count);  // the budget never counted these entries in
        decoded_bytes.store(saved_bytes);
        decoded_taken.store(saved_taken);
        catalogue.len = 0;
        display_list.len = 0;
        list_ready.store(false);
        current_file.store(nullptr);
        shown_file.store(nullptr);
        previous_file.store(nullptr);
        open_folder = saved_folder;
        set_data_home("");
        std::error_code ec;
        fs::remove_all(fs::path(folder).parent_path(), ec);
        view_notice = ViewNotice{};
        view_help_set(false);
        fake_backend_reset();
    }
    static FileEntry* entry(s64 i) { return array_at<FileEntry>(catalogue, i); }
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (s64 i = 0; i < display_list.len; ++i) {
            FileEntry* e = *array_at<FileEntry*>(display_list, i);
            names.emplace_back(e->name.data, (size_t)e->name.len);
        }
        return names;
    }
    std::string shown() {
        FileEntry* e = current_file.load();
        return e ? std::string(e->name.data, (size_t)e->name.len) : "";
    }
};

TEST_F(FileCommands, DeleteMovesToTheTrashAndCtrlZPutsItBack) {
    if (os_backslash_separates) GTEST_SKIP() << "the Recycle Bin of Wine is the user's own trash";
    send({press(KEY_DELETE), release(KEY_DELETE)});
    EXPECT_FALSE(fs::exists(folder + "/b.png"));
    EXPECT_TRUE(fs::exists(data_home + "/Trash/files/b.png"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(shown(), "c.png") << "the picture after it";
    EXPECT_EQ(current_index.load(), 1);
    EXPECT_EQ(notice_text(), "Moved to the trash: b.png");
    EXPECT_EQ(entry(1)->state, FILE_UNLOADED) << "its pictures were released";

    total_us += 2900000;  // the notice still shows
    send({press(KEY_CTRL), press(KEY_Z), release(KEY_Z), release(KEY_CTRL)});
    EXPECT_EQ(fs::file_size(folder + "/b.png"), 5u);
    EXPECT_FALSE(fs::exists(data_home + "/Trash/info/b.png.trashinfo"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(shown(), "b.png");
    EXPECT_EQ(current_index.load(), 1);
    EXPECT_EQ(notice_text(), "Put back: b.png");
}

TEST_F(FileCommands, CtrlZAfterTheCatalogueMovedPutsBackTheEntryWhereItIsNow) {
    if (os_backslash_separates) GTEST_SKIP() << "the Recycle Bin of Wine is the user's own trash";
    send({press(KEY_DELETE), release(KEY_DELETE)});
    ASSERT_EQ(listed(), (std::vector<std::string>{"a.png", "c.png"}));
    // Files copied into the folder meanwhile made the refresh pass grow the catalogue: a new
    // block, with the lists re-pointed, and the old one freed.
    FileEntry* old_block = entry(0);
    auto* block = (FileEntry*)mem_realloc(nullptr, (u64)(2 * catalogue.cap) * sizeof(FileEntry));
    memcpy(block, old_block, (size_t)catalogue.len * sizeof(FileEntry));
    for (s64 i = 0; i < display_list.len; ++i) {
        FileEntry** p = array_at<FileEntry*>(display_list, i);
        *p = block + (*p - old_block);
    }
    current_file.store(block + (current_file.load() - old_block));
    shown_file.store(block + (shown_file.load() - old_block));
    catalogue.data = block;
    catalogue.cap *= 2;
    mem_free(old_block);

    total_us += 1000000;
    send({press(KEY_CTRL), press(KEY_Z), release(KEY_Z), release(KEY_CTRL)});
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(*array_at<FileEntry*>(display_list, 1), entry(1)) << "the entry in the catalogue's new block";
    EXPECT_EQ(current_file.load(), entry(1));
}

TEST_F(FileCommands, UndoOnlyWhileTheNoticeShows) {
    if (os_backslash_separates) GTEST_SKIP() << "the Recycle Bin of Wine is the user's own trash";
    current_index.store(2);
    current_file.store(entry(2));
    shown_file.store(entry(2));
    send({press(KEY_DELETE)});
    EXPECT_EQ(shown(), "a.png") << "after the last comes the first";
    EXPECT_EQ(main_loop_idle_timeout_ms(total_us), 3000) << "the idle loop wakes when the notice goes";
    EXPECT_EQ(main_loop_idle_timeout_ms(total_us + 2999001), 1);
    total_us += NOTICE_DURATION_US;
    EXPECT_TRUE(view_notice_expire(total_us));
    EXPECT_EQ(main_loop_idle_timeout_ms(total_us), -1);
    send({press(KEY_CTRL), press(KEY_Z)});
    EXPECT_FALSE(fs::exists(folder + "/c.png")) << "too late: it stays in the trash";
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png"}));

    // The last file going leaves the empty view.
    send({release(KEY_CTRL), press(KEY_DELETE), press(KEY_DELETE)});
    EXPECT_EQ(current_file.load(), nullptr);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(notice_text(), "Moved to the trash: b.png");
}

// While the file stepped to is still decoding, the picture on show is another file's: Delete
// must not take a file the user has not seen.
TEST_F(FileCommands, DeleteWaitsForThePictureOfTheFileAskedFor) {
    current_index.store(2);
    current_file.store(entry(2));  // shown_file is still b.png
    send({press(KEY_DELETE)});
    EXPECT_TRUE(fs::exists(folder + "/c.png"));
    EXPECT_TRUE(fs::exists(folder + "/b.png"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(FileCommands, AFileTheTrashCannotTakeStays) {
    if (os_backslash_separates) GTEST_SKIP() << "the Recycle Bin of Wine is the user's own trash";
    fs::create_directories(data_home);
    std::ofstream(data_home + "/Trash") << "not a folder";
    send({press(KEY_DELETE)});
    EXPECT_TRUE(fs::exists(folder + "/b.png"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(shown(), "b.png");
    EXPECT_EQ(notice_text(), "Could not move to the trash: the home trash cannot be made (Not a directory)");
    send({press(KEY_CTRL), press(KEY_Z)});
    EXPECT_EQ(shown(), "b.png") << "nothing to put back";
}

TEST_F(FileCommands, CopyThePictureAndThePath) {
    send({press(KEY_CTRL), press(KEY_C), release(KEY_C)});
    ASSERT_FALSE(fake_backend.clipboard_png.empty());
    int w = 0, h = 0, n = 0;
    u8* back = stbi_load_from_memory((const u8*)fake_backend.clipboard_png.data(), (int)fake_backend.clipboard_png.size(),
                                     &w, &h, &n, 4);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(n, 4) << "with its alpha";
    for (int i = 0; i < 6; ++i) {
        u32 p = pixels[(size_t)i];
        u32 rgba = (u32)back[4 * i] << 16 | (u32)back[4 * i + 1] << 8 | back[4 * i + 2] | (u32)back[4 * i + 3] << 24;
        EXPECT_EQ(rgba, p) << "pixel " << i;
    }
    stbi_image_free(back);
    EXPECT_EQ(fake_backend.clipboard_pixels, pixels);
    std::string path = fake_backend.clipboard_text;
    EXPECT_EQ(fs::path(path).filename().string(), "b.png");
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(notice_text(), "Copied the picture: b.png");

    send({press(KEY_SHIFT), press(KEY_C)});
    EXPECT_TRUE(fake_backend.clipboard_png.empty()) << "Ctrl+Shift+C offers the text alone";
    EXPECT_TRUE(fs::equivalent(fake_backend.clipboard_text, folder + "/b.png")) << fake_backend.clipboard_text;
    EXPECT_EQ(notice_text(), "Copied the path: " + fake_backend.clipboard_text);

    fake_backend.clipboard_fails = true;
    send({release(KEY_SHIFT), press(KEY_C)});
    EXPECT_EQ(notice_text(), "Could not copy the picture: the clipboard cannot be had");
}

// Each build names the trash and the file manager as its system does, in the notices, the key
// reference and the help alike.
TEST_F(FileCommands, TheTrashAndTheFileManagerHaveTheirSystemsNames) {
    std::string trash = os_backslash_separates ? "the Recycle Bin" : "the trash";
    std::string manager = os_backslash_separates ? "File Explorer" : "the file manager";
    std::vector<std::string> others = os_backslash_separates ? std::vector<std::string>{"trash", "file manager"}
                                                             : std::vector<std::string>{"Recycle Bin", "Explorer"};
    // A path too long to be kept for the undo: the move is refused before the system is asked.
    std::string deep(5000, 'd');
    entry(1)->folder = Str{(s64)deep.size(), deep.data()};
    send({press(KEY_DELETE), release(KEY_DELETE)});
    EXPECT_EQ(notice_text(), "Could not move to " + trash + ": the path cannot be used");
    entry(1)->folder = open_folder;

    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 1ull << 20, 64ull << 10));
    Str help = command_line_help_text(&arena);
    std::string text(help.data, (size_t)help.len);
    EXPECT_NE(text.find("move the file to " + trash + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("show the file in " + manager + "\n"), std::string::npos) << text;
    for (const std::string& other : others) EXPECT_EQ(text.find(other), std::string::npos) << other;
}

// The picture is 3 x 2, pixels 0 1 2 over 3 4 5; each row is how it stands after the keys.
TEST_F(FileCommands, CtrlCCopiesThePictureAsItIsTurnedAndMirrored) {
    struct Case {
        const char* keys;
        int width, height;
        std::vector<int> order;  // which stored pixel shows at each place, rows top first
    } cases[] = {
        {"R", 2, 3, {3, 0, 4, 1, 5, 2}},
        {"RR", 3, 2, {5, 4, 3, 2, 1, 0}},
        {"L", 2, 3, {2, 5, 1, 4, 0, 3}},
        {"H", 3, 2, {2, 1, 0, 5, 4, 3}},
        {"V", 3, 2, {3, 4, 5, 0, 1, 2}},
        {"RH", 2, 3, {0, 3, 1, 4, 2, 5}},
    };
    for (const Case& c : cases) {
        entry(1)->orientation = 0;
        for (const char* k = c.keys; *k; ++k) {
            u16 code = *k == 'R' ? KEY_R : *k == 'L' ? KEY_L : *k == 'H' ? KEY_H : KEY_V;
            send({press(code), release(code)});
        }
        send({press(KEY_CTRL), press(KEY_C), release(KEY_C), release(KEY_CTRL)});
        ASSERT_EQ(fake_backend.clipboard_size[0], c.width) << c.keys;
        ASSERT_EQ(fake_backend.clipboard_size[1], c.height) << c.keys;
        std::vector<u32> expected;
        for (int i : c.order) expected.push_back(pixels[(size_t)i]);
        EXPECT_EQ(fake_backend.clipboard_pixels, expected) << c.keys;
        int w = 0, h = 0, n = 0;
        u8* back = stbi_load_from_memory((const u8*)fake_backend.clipboard_png.data(),
                                         (int)fake_backend.clipboard_png.size(), &w, &h, &n, 4);
        ASSERT_NE(back, nullptr) << c.keys;
        EXPECT_EQ(w, c.width) << c.keys;
        EXPECT_EQ(h, c.height) << c.keys;
        for (size_t i = 0; i < expected.size() && w == c.width && h == c.height; ++i) {
            u32 rgba = (u32)back[4 * i] << 16 | (u32)back[4 * i + 1] << 8 | back[4 * i + 2] | (u32)back[4 * i + 3] << 24;
            EXPECT_EQ(rgba, expected[i]) << c.keys << " pixel " << i;
        }
        stbi_image_free(back);
    }
    EXPECT_EQ(entry(1)->frame.full.width, 3) << "the stored picture stays as it was";
    EXPECT_EQ(0, memcmp(entry(1)->frame.full.pixels, pixels.data(), pixels.size() * 4));
}

// Enter hands the file to the back end, which says later (from its pump) when nothing could
// show it: the notice names the file.
TEST_F(FileCommands, AFileNoFileManagerCouldShowIsNamedInANotice) {
    send({press(KEY_ENTER), release(KEY_ENTER)});
    ASSERT_EQ(fake_backend.shown.size(), 1u);
    EXPECT_EQ(notice_text(), "");
    WindowEvent e = {};
    e.kind = EV_NOT_SHOWN;
    e.not_shown.name = (char*)"b.png";
    e.not_shown.name_len = 5;
    on_window_event(&e);
    EXPECT_EQ(notice_text(), std::string("Could not show in ") +
                                 (os_backslash_separates ? "File Explorer" : "the file manager") + ": b.png");
}

TEST_F(FileCommands, TheKeyReferenceShowsUntilTheNextKeyOrClick) {
    struct Row {
        const char* name;
        std::vector<WindowEvent> events;
        bool shown;       // the reference afterwards
        s64 index;        // current_index afterwards
    } rows[] = {
        {"F1 shows it", {press(KEY_F1)}, true, 1},
        {"? typed shows it", {press(KEY_SHIFT), press(KEY_SLASH), typed('?')}, true, 1},
        {"F1 again hides it", {press(KEY_F1), release(KEY_F1), press(KEY_F1)}, false, 1},
        {"? again hides it, the typed ? does not show it anew",
         {press(KEY_SHIFT), press(KEY_SLASH), typed('?'), release(KEY_SLASH), press(KEY_SLASH), typed('?'), release(KEY_SLASH)}, false, 1},
        {"the key that hides it does nothing else", {press(KEY_F1), press(KEY_PAGE_DOWN)}, false, 1},
        {"after that keys act again", {press(KEY_F1), press(KEY_PAGE_DOWN), press(KEY_PAGE_DOWN)}, false, 2},
        {"Shift, Ctrl and Alt alone keep it", {press(KEY_F1), press(KEY_SHIFT), press(KEY_CTRL), press(KEY_ALT)}, true, 1},
        {"a click hides it", {press(KEY_F1), click(ACTION_PRESS, 400, 300), click(ACTION_RELEASE, 400, 300)}, false, 1},
    };
    for (const Row& row : rows) {
        view_help_set(false);
        for (KeyRecord& r : input_state->keys) r = KeyRecord{};
        current_index.store(1);
        current_file.store(entry(1));
        send(row.events);
        EXPECT_EQ(view_help_shown, row.shown) << row.name;
        EXPECT_EQ(current_index.load(), row.index) << row.name;
    }
    // Enter that hides the reference does not reach the file manager on its release.
    view_help_set(true);
    send({press(KEY_ENTER), release(KEY_ENTER)});
    EXPECT_FALSE(view_help_shown);
    EXPECT_TRUE(fake_backend.shown.empty());
    EXPECT_EQ(drag_handler, nullptr) << "the hiding click started no pan";
}

TEST(Notice, ALineFeedInANameStaysOnTheLine) {
    const char text[] = "Moved to the trash: a\nb.png";
    view_notice_show(Str{(s64)sizeof text - 1, (char*)text}, 0, NOTICE_DURATION_US);
    EXPECT_EQ(std::string(view_notice.text, (size_t)view_notice.len), "Moved to the trash: a\\nb.png");
    view_notice = ViewNotice{};
}

// The wheel scrolls a key reference too tall for the window; where all of it shows, the wheel
// hides it as a key does.
TEST_F(FileCommands, TheWheelScrollsAKeyReferenceTooTallForTheWindow) {
    auto wheel = [](s32 direction) {
        WindowEvent e = {};
        e.kind = EV_WHEEL;
        e.wheel.direction = direction;
        return e;
    };
    fake_window_open(0, 0, 300, 200);
    view_input_sync();
    layout_view(entry(1));
    send({press(KEY_F1), release(KEY_F1)});
    main_loop_draw();
    send({wheel(-1)});
    EXPECT_TRUE(view_help_shown);
    EXPECT_EQ(view_help_first, 3) << "toward you: three rows down";
    send({wheel(-1), wheel(1)});
    EXPECT_EQ(view_help_first, 3) << "and back";
    send({press(KEY_ESCAPE)});
    EXPECT_FALSE(view_help_shown);

    fake_window_open(0, 0, 800, 600);
    view_input_sync();
    layout_view(entry(1));
    send({release(KEY_ESCAPE), press(KEY_F1), release(KEY_F1)});
    main_loop_draw();
    send({wheel(-1)});
    EXPECT_FALSE(view_help_shown) << "all of it shows: the wheel hides it";
}

TEST(Notice, TextIsCutAtACharacterBoundary) {
    // One byte is left below the limit and the next character needs two, so it is dropped whole
    // and the length stays at NOTICE_TEXT_MAX - 1.
    std::string long_name(NOTICE_TEXT_MAX - 1, 'x');
    long_name += "\xC3\xA9\xC3\xA9";  // the first two-byte character straddles the limit
    view_notice_show(Str{(s64)long_name.size(), long_name.data()}, 0, NOTICE_DURATION_US);
    EXPECT_EQ(view_notice.len, NOTICE_TEXT_MAX - 1);
    // Shown at time 0, the notice lives through the last microsecond before its duration and goes
    // exactly on it.
    EXPECT_FALSE(view_notice_expire(NOTICE_DURATION_US - 1));
    EXPECT_TRUE(view_notice_expire(NOTICE_DURATION_US));
    EXPECT_FALSE(view_notice.shown);
    view_notice = ViewNotice{};
}

}  // namespace
