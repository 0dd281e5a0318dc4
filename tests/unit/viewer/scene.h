// A backbuffer, the view's input record, a text arena and pictures for the tests that draw whole
// bars and passes: what the shell and the catalogue provide at run time, set up by hand and
// put back afterwards. Also what the shell does with a pass's result, recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas.h"
#include "catalogue/file_entry.h"
#include "foundation/arena.h"
#include "viewer/view_command.h"

// What the shell was asked to do after the passes and clicks: present a drawn backbuffer, show
// a file in the file manager.
struct WindowOpsRecord {
    int presents;
    const void* presented;  // the target last presented
    std::vector<std::string> revealed;
};
extern WindowOpsRecord window_ops_record;

// A picture owned by the test: pixels 0xAARRGGBB, rows of width.
struct TestPicture {
    s64 width, height;
    std::vector<u32> pixels;
    TestPicture(s64 w, s64 h, u32 fill) : width(w), height(h), pixels((size_t)(w * h), fill) {}
    u32& at(s64 x, s64 y) { return pixels[(size_t)(y * width + x)]; }
    Bitmap bitmap() { return Bitmap{width, height, (u8*)pixels.data(), width * height * 4}; }
};

// A loaded still image entry over a picture (which must outlive it), centred, at zoom 1.
FileEntry still_entry(TestPicture& picture, const char* name);
// A loaded animation entry over frames (which must outlive it): the first picture's size,
// delays in microseconds.
FileEntry animation_entry(std::vector<Frame>& frames, TestPicture& first, const char* name);

struct Scene : testing::Test {
    Canvas* canvas = nullptr;
    // The bar texts of a pass, as the frame arena holds them; emptied before every test.
    static Arena text_arena;
    std::vector<FileEntry*> list;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A client area of w x h at the DPI percentage, with its backbuffer filled with fill.
    void open_window(s64 w, s64 h, s32 dpi, u32 fill = 0xFF010203);
    // The pointer at a client position; the left button held, pressed and released this pass.
    void pointer_at(s64 x, s64 y);
    void left_button(bool pressed, bool down, bool released);
    // A command carried out as the shell does after a pass: the view's own through
    // view_command_apply, a step to another file shown as the shell shows it, the file manager
    // recorded.
    static void apply(const ViewCommand& command);
    // The display list of the open folder, with entry i current; shown is laid out.
    void show(std::vector<FileEntry*> entries, s64 current);
    void show(FileEntry* entry) { show({entry}, 0); }
    DrawTarget* target() { return &canvas->target; }
    // The backbuffer written to a PNG beside the build's dist folder.
    void save_png(const char* name);
};
