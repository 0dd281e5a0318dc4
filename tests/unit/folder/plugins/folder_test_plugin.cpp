// Test plug-ins for the loader, chosen by TEST_VARIANT. "vector" renders "tvec" files (10 x 6, or
// the "W H" their text gives) at the scale asked for and numbers its calls in the red byte of
// every pixel, so a test can tell
// whether and how often it was called; it also decodes "tanim" as a two-frame raster image.
// "raster_first" and "vector_second" register "tsvg" without and with the vector flag. "slow"
// decodes "tslow" files, whose text "W H MS" asks for a W x H picture after MS milliseconds,
// and offers their reduced decode at a quarter in an eighth of the time.
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <thread>
#include "plugin_api.h"

PLUGIN_EXPORT PluginApi api;
PluginApi api = {};

#define F(flags, text) {flags, (int64_t)sizeof(text) - 1, text}
#if TEST_VARIANT == 1
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(PLUGIN_FORMAT_VECTOR, "tvec"), F(0, "tanim")};
#define TEST_PRIORITY 50
#elif TEST_VARIANT == 2
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "tsvg")};
#define TEST_PRIORITY 40
#elif TEST_VARIANT == 3
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(PLUGIN_FORMAT_VECTOR, "tsvg")};
#define TEST_PRIORITY 30
#elif TEST_VARIANT == 4
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "tslow")};
#define TEST_PRIORITY 20
#else
#error "TEST_VARIANT names no plug-in"
#endif
#undef F

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    api = *host;
    info->priority = TEST_PRIORITY;
    info->format_count = (int64_t)(sizeof(supported_formats) / sizeof(supported_formats[0]));
    info->formats = supported_formats;
}

static int calls = 0;  // decodes are serialised by the host

static uint8_t* solid(int64_t w, int64_t h, uint8_t r, uint8_t g) {
    uint8_t* p = (uint8_t*)api.mem_realloc(nullptr, (uint64_t)(4 * w * h));
    if (!p) return nullptr;
    for (int64_t i = 0; i < w * h; i++) {
        p[4 * i + 0] = r;
        p[4 * i + 1] = g;
        p[4 * i + 2] = 0x33;
        p[4 * i + 3] = 0xFF;
    }
    return p;
}

#if TEST_VARIANT == 4
// One frame of w x h into out.
static int32_t one_frame(int64_t w, int64_t h, PluginImage* out) {
    PluginFrame* frame = (PluginFrame*)api.scratch_realloc(nullptr, sizeof(PluginFrame));
    if (!frame) return 2;
    frame->pixels = solid(w, h, (uint8_t)calls, (uint8_t)TEST_VARIANT);
    if (!frame->pixels) return 3;
    out->width = w;
    out->height = h;
    out->frame_count = 1;
    out->frames = frame;
    return 0;
}

struct SlowFile {
    int64_t width, height, ms;
};
// The file's "W H MS"; false for anything else.
static bool slow_file(int64_t size, const uint8_t* data, SlowFile* file) {
    char text[64] = {};
    memcpy(text, data, (size_t)(size < 63 ? size : 63));
    long long w = 0, h = 0, ms = 0;
    if (sscanf(text, "%lld %lld %lld", &w, &h, &ms) != 3 || w <= 0 || h <= 0 || ms < 0) return false;
    *file = SlowFile{w, h, ms};
    return true;
}

PLUGIN_EXPORT int32_t load_image(const Str*, int64_t size, const uint8_t* data, double, PluginImage* out) {
    calls += 1;
    SlowFile file;
    if (!slow_file(size, data, &file)) return 9;
    std::this_thread::sleep_for(std::chrono::milliseconds(file.ms));
    return one_frame(file.width, file.height, out);
}

PLUGIN_EXPORT int32_t load_image_reduced(const Str*, int64_t size, const uint8_t* data, int64_t box_width,
                                         int64_t box_height, int64_t* full_width, int64_t* full_height,
                                         PluginImage* out) {
    calls += 1;
    SlowFile file;
    if (!slow_file(size, data, &file)) return 9;
    int64_t w = (file.width + 3) / 4, h = (file.height + 3) / 4;
    if (w < box_width && h < box_height) return PLUGIN_DECLINED;  // a quarter would be too small
    std::this_thread::sleep_for(std::chrono::milliseconds(file.ms / 8));
    *full_width = file.width;
    *full_height = file.height;
    return one_frame(w, h, out);
}
#else
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    calls += 1;
    if (size >= 4 && memcmp(data, "fail", 4) == 0 && scale != 1.0) return 7;
    bool animation = ext->len == 5 && memcmp(ext->data, "tanim", 5) == 0;
    // A re-render hands over one frame too many, which the host must release.
    int64_t frame_count = animation || scale != 1.0 ? 2 : 1;
    // A drawing is 10 x 6 at its natural size, unless its text says "W H".
    char text[32] = {};
    memcpy(text, data, (size_t)(size < 31 ? size : 31));
    long long natural_w = 10, natural_h = 6;
    if (sscanf(text, "%lld %lld", &natural_w, &natural_h) != 2 || natural_w <= 0 || natural_h <= 0)
        natural_w = 10, natural_h = 6;
    int64_t w = animation ? 4 : (int64_t)((double)natural_w * scale + 0.5);
    int64_t h = animation ? 4 : (int64_t)((double)natural_h * scale + 0.5);
    PluginFrame* frames = (PluginFrame*)api.scratch_realloc(nullptr, (uint64_t)frame_count * sizeof(PluginFrame));
    if (!frames) return 2;
    for (int64_t i = 0; i < frame_count; i++) {
        frames[i].delay = animation ? 50 * (uint64_t)i : 0;
        frames[i].pixels = solid(w, h, (uint8_t)calls, (uint8_t)TEST_VARIANT);
        if (!frames[i].pixels) {
            for (int64_t k = 0; k < i; k++) api.mem_free(frames[k].pixels);
            return 3;
        }
    }
    out->width = w;
    out->height = h;
    out->frame_count = frame_count;
    out->frames = frames;
    return 0;
}
#endif
