// The interface between the viewer and a decoder plug-in: the host function table, the
// records both sides exchange, and the two entry points a plug-in exports. This is the only
// header a plug-in includes; every layout below is fixed and checked.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifndef BRISALUX_STR_DEFINED
#define BRISALUX_STR_DEFINED
struct Str {
    int64_t len;
    char* data;  // null only for the empty Str that reports failure
};
#endif

// Host functions, valid from init_1 for the life of the process. Slots 2 to 5 may be called
// only inside load_image, on the thread running it.
//
// The pixel blocks a decode takes from mem_realloc count against the viewer's memory budget as
// they are taken: a block the budget cannot make room for is refused (null), and the plug-in
// then fails as out of memory, giving back what it took. mem_reserve (slot 5) lets a plug-in
// ask before it takes anything: once it knows the size of its output (frames x width x height
// x 4) and of the working memory it and its libraries will take, it reserves all of it; the
// pixel blocks it then takes draw on what is reserved, and the rest stands for that working
// memory until load_image returns. Reserved bytes add up over several calls. It returns 1 when
// the budget holds that much (the host may first release other pictures to make room) and 0 when
// it cannot, and then the plug-in fails as out of memory before it allocates. Outside a decode
// that the budget counts (a vector re-render) it always returns 1.
//
// Slot 5 is newer than the others: a plug-in of the first form copies the first five and never
// calls it, and a plug-in that calls it needs a host that fills it (this one fills every slot;
// the plug-ins of this tree take a null slot 5, as a test's host table leaves it, for a budget
// that never refuses).
struct PluginApi {
    void* (*mem_realloc)(void* ptr, uint64_t size);      // null ptr: new zeroed block
    void (*mem_free)(void* ptr);
    void* (*scratch_realloc)(void* ptr, uint64_t size);  // new bytes are zero; null when full
    uint64_t (*scratch_mark)(void);
    void (*scratch_reset)(uint64_t mark);
    int32_t (*mem_reserve)(uint64_t bytes);              // 1: the budget holds bytes more
};
// The table of the first form of the interface: the five slots before mem_reserve.
constexpr size_t PLUGIN_API_FIRST_SIZE = 40;

enum : uint64_t { PLUGIN_FORMAT_VECTOR = 1 };

struct PluginFormat {
    uint64_t flags;
    int64_t ext_len;
    const char* ext;  // lower-case ASCII letters and digits, no dot
};

struct PluginInfo {
    int64_t priority;
    int64_t format_count;
    const PluginFormat* formats;  // read at every decode: must stay valid and unchanged
};

enum : uint64_t {
    // The frame holds only part of its picture: the file was cut short or is damaged there, and
    // the frame shows what could be decoded (the rest as the plug-in fills it). The host says so
    // while the picture is on show.
    PLUGIN_FRAME_DAMAGED = 1,
};

struct PluginFrame {
    // PLUGIN_FRAME_* bits; other bits are 0. The first form of the interface named this word
    // reserved and had it left 0, so a plug-in written for that form reports nothing here, and
    // a host of that form, which never read it, ignores what a newer plug-in sets.
    union {
        uint64_t flags;
        uint64_t reserved;
    };
    uint64_t delay;  // microseconds
    uint8_t* pixels; // width x height R, G, B, A pixels from mem_realloc, top row first
};

struct PluginImage {
    int64_t width;
    int64_t height;
    // How many times an animation plays before it stays on its last frame; 0 plays it forever.
    // A plug-in written before this field existed leaves it 0, as it once had to.
    uint64_t play_count;
    int64_t frame_count;
    PluginFrame* frames;  // frame_count records in the scratch arena
};

static_assert(sizeof(Str) == 16 && offsetof(Str, len) == 0 && offsetof(Str, data) == 8, "Str layout");
static_assert(offsetof(PluginApi, mem_realloc) == 0 && offsetof(PluginApi, mem_free) == 8 &&
                  offsetof(PluginApi, scratch_realloc) == 16 && offsetof(PluginApi, scratch_mark) == 24 &&
                  offsetof(PluginApi, scratch_reset) == 32,
              "PluginApi layout of the first form");
static_assert(offsetof(PluginApi, mem_reserve) == PLUGIN_API_FIRST_SIZE && sizeof(PluginApi) == 48,
              "PluginApi layout: the newer slots follow the first form's");
static_assert(sizeof(PluginInfo) == 24 && offsetof(PluginInfo, priority) == 0 &&
                  offsetof(PluginInfo, format_count) == 8 && offsetof(PluginInfo, formats) == 16,
              "PluginInfo layout");
static_assert(sizeof(PluginFormat) == 24 && offsetof(PluginFormat, flags) == 0 &&
                  offsetof(PluginFormat, ext_len) == 8 && offsetof(PluginFormat, ext) == 16,
              "PluginFormat layout");
static_assert(sizeof(PluginImage) == 40 && offsetof(PluginImage, width) == 0 &&
                  offsetof(PluginImage, height) == 8 && offsetof(PluginImage, play_count) == 16 &&
                  offsetof(PluginImage, frame_count) == 24 && offsetof(PluginImage, frames) == 32,
              "PluginImage layout");
static_assert(sizeof(PluginFrame) == 24 && offsetof(PluginFrame, flags) == 0 && offsetof(PluginFrame, reserved) == 0 &&
                  offsetof(PluginFrame, delay) == 8 && offsetof(PluginFrame, pixels) == 16,
              "PluginFrame layout");

// The two entry points, found by name. init_1 copies the table (the pointer is valid only
// during the call) and fills info, which the host zeroed. load_image decodes size bytes at
// data (followed by at least 32 zero bytes) registered under ext, at scale (1.0 except for a
// vector re-render), into out (zeroed); 0 on success, else the plug-in's own code, in which
// case every pixel block it took has already been released.
typedef void PluginInitFunction(const PluginApi* api, PluginInfo* info);
typedef int32_t PluginLoadImageFunction(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

// A result of load_image (and load_image_reduced) that is no failure: the plug-in does not take
// this file (a library it needs is missing, a variant of the format it does not read). The host
// then asks the next plug-in registered for the extension, in priority order. Nothing may be
// left allocated, as for any non-zero result. A plug-in written before this existed never
// returns it; one that returned -1 for a failure of its own merely has the next one asked.
constexpr int32_t PLUGIN_DECLINED = -1;

// Optional third entry point, looked up by name ("load_image_reduced"); a plug-in without it is
// never asked. Decodes a reduced picture cheaply (JPEG's scaled DCT, say) for a picture about to
// be fitted into a box of box_width x box_height: the smallest reduction the plug-in can make
// whose width is at least box_width or whose height is at least box_height (so that it is at
// least as large as the fitted picture), or the full picture when no reduction is that large.
// One frame, into out as load_image would; the natural size of the picture (upright, as
// load_image would give it) goes to *full_width and *full_height. Called under the same rules
// and lock as load_image; PLUGIN_DECLINED when the file or its format offers no reduction, and
// the host then decodes it whole.
typedef int32_t PluginLoadReducedFunction(const Str* ext, int64_t size, const uint8_t* data, int64_t box_width,
                                          int64_t box_height, int64_t* full_width, int64_t* full_height,
                                          PluginImage* out);

// A plug-in marks its exports with this: C linkage, visible even when the plug-in is built with
// hidden visibility. The build then exports exactly init_1, load_image, api and
// supported_formats, and load_image_reduced where the plug-in has it (a linker version script
// on Linux, a .def file on Windows).
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
