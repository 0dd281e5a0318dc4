// The record a test writes into an image file to tell the test plug-in what to return, and the
// plug-in's own error codes. Shared by the catalogue tests and the plug-ins they build.
#pragma once
#include <stdint.h>

struct TestScript {
    char magic[8];          // TEST_SCRIPT_MAGIC
    int32_t result;         // non-zero: release everything and return it
    int32_t only_plugin;    // 0: every plug-in obeys result; otherwise only the one with this id
    int64_t width, height;  // reported as they stand; pixel blocks are made only for sane sizes
    int64_t frame_count;    // reported as it stands; frames are made for 1..TEST_SCRIPT_MAX_FRAMES
    uint32_t options;       // TEST_SCRIPT_* bits
    uint32_t play_count;    // handed on as the result's play count
    uint64_t delays[8];     // delay of frame i, for i < 8
};
static_assert(sizeof(TestScript) == 112, "TestScript layout");

#define TEST_SCRIPT_MAGIC "SCRIPT1"
enum : uint32_t {
    TEST_SCRIPT_NULL_FRAMES = 1,       // return a null frames array (the plug-in frees its pixels)
    TEST_SCRIPT_NULL_LAST_PIXELS = 2,  // the last frame's pixels are null
    TEST_SCRIPT_DAMAGED_LAST = 4,      // the last frame is marked PLUGIN_FRAME_DAMAGED
    TEST_SCRIPT_ONLY_AS_TIF = 8,       // declined unless asked under the extension "tif"
    TEST_SCRIPT_RESERVE = 16,          // the host's budget is asked for every frame first (mem_reserve)
};
// A script may follow this TIFF header, so that the host takes the file for a TIFF by its
// first bytes.
constexpr char TEST_SCRIPT_TIFF_HEADER[8] = {'I', 'I', '*', 0, 8, 0, 0, 0};
constexpr int64_t TEST_SCRIPT_MAX_PIXELS = 1 << 20;
constexpr int64_t TEST_SCRIPT_MAX_FRAMES = 64;

// Pixel (x, y) of frame f arrives as R = x, G = y, B = f, A = the plug-in's id (low bytes).
enum : int32_t {
    TEST_PLUGIN_DIRTY_SCRATCH = 9001,  // the scratch arena was not empty at the call
    TEST_PLUGIN_BAD_SCRIPT = 9002,
    TEST_PLUGIN_BAD_EXT = 9003,        // ext not NUL-terminated or not one of ours
    TEST_PLUGIN_BAD_SCALE = 9004,
    TEST_PLUGIN_NO_MEMORY = 9005,
};

// Plug-in ids, one per built variant.
enum : int32_t {
    TEST_ID_SCRIPTED = 1,
    TEST_ID_BACKUP = 2,
    TEST_ID_TWIN_A = 3,
    TEST_ID_TWIN_B = 4,
    TEST_ID_CAPITAL = 5,
    TEST_ID_EMPTY = 6,
    TEST_ID_DOTTED = 7,
    TEST_ID_UPPER = 8,
    TEST_ID_FIRST_FORM = 11,
};
