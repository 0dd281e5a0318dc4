// A decoder plug-in for the host's tests: it registers the format list chosen by
// TEST_FORMAT_SET and "decodes" a TestScript into exactly the result the script asks for,
// including results a real plug-in must never give. Includes only the plug-in interface.
#include <string.h>
#include "plugin_api.h"
#include "test_script.h"

PLUGIN_EXPORT PluginApi api;  // declared exported, then defined
PluginApi api = {};

#define F(flags, text) {flags, (int64_t)sizeof(text) - 1, text}
#if TEST_FORMAT_SET == 1  // scripted: an empty record and a repeated extension whose first record decides
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "tst"), F(PLUGIN_FORMAT_VECTOR, "vec"), F(0, ""), F(0, "shr"),
                                                      F(0, "dup"), F(PLUGIN_FORMAT_VECTOR, "dup")};
#elif TEST_FORMAT_SET == 2  // backup: shares "shr" at a lower priority, and reads "tif"
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "shr"), F(0, "bck"), F(0, "tif")};
#elif TEST_FORMAT_SET == 3  // twins: the same extension at the same priority
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "twn")};
#elif TEST_FORMAT_SET == 4  // capital: two rejected extensions around an accepted one
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "JPG"), F(0, "\xC3x"), F(0, "ok")};
#elif TEST_FORMAT_SET == 5  // none: registers nothing
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "none")};
#elif TEST_FORMAT_SET == 6  // dotted
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "dtd")};
#elif TEST_FORMAT_SET == 7  // first_form: a plug-in built against the first form of the interface
PLUGIN_EXPORT const PluginFormat supported_formats[] = {F(0, "old")};
#else
#error "TEST_FORMAT_SET names no format list"
#endif
#undef F

static int64_t format_count() {
#if TEST_FORMAT_SET == 5
    return 0;
#else
    return (int64_t)(sizeof(supported_formats) / sizeof(supported_formats[0]));
#endif
}

#ifndef TEST_WITHOUT_INIT
PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
#ifdef TEST_FIRST_FORM
    // The table of the first form had the five slots before mem_reserve: that much is copied.
    memcpy(&api, host, PLUGIN_API_FIRST_SIZE);
#else
    api = *host;
#endif
    info->priority = TEST_PRIORITY;
    info->format_count = format_count();
    info->formats = supported_formats;
}
#endif

#ifndef TEST_WITHOUT_LOAD_IMAGE
static bool ext_is_ours(const Str* ext) {
    if (!ext || !ext->data || ext->data[ext->len] != 0) return false;
    for (int64_t i = 0; i < format_count(); i++) {
        if (supported_formats[i].ext_len == ext->len && memcmp(supported_formats[i].ext, ext->data, (size_t)ext->len) == 0)
            return true;
    }
    return false;
}

static void free_frames(PluginFrame* frames, int64_t count) {
    for (int64_t i = 0; i < count; i++) {
        if (frames[i].pixels) api.mem_free(frames[i].pixels);
        frames[i].pixels = nullptr;
    }
}

PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    if (api.scratch_mark() != 0) return TEST_PLUGIN_DIRTY_SCRATCH;
    if (scale != 1.0) return TEST_PLUGIN_BAD_SCALE;
    if (!ext_is_ours(ext)) return TEST_PLUGIN_BAD_EXT;
    TestScript script;
    if (size >= 8 && memcmp(data, TEST_SCRIPT_TIFF_HEADER, 8) == 0) data += 8, size -= 8;
    if (size < (int64_t)sizeof(script)) return TEST_PLUGIN_BAD_SCRIPT;
    memcpy(&script, data, sizeof(script));
    if (memcmp(script.magic, TEST_SCRIPT_MAGIC, sizeof(TEST_SCRIPT_MAGIC)) != 0 ||
        script.frame_count > TEST_SCRIPT_MAX_FRAMES)
        return TEST_PLUGIN_BAD_SCRIPT;

    if ((script.options & TEST_SCRIPT_ONLY_AS_TIF) && !(ext->len == 3 && memcmp(ext->data, "tif", 3) == 0))
        return PLUGIN_DECLINED;

    // Working memory the host must give back after the call.
    if (!api.scratch_realloc(nullptr, 4096)) return TEST_PLUGIN_NO_MEMORY;

    int64_t made = script.frame_count > 0 ? script.frame_count : 0;
    PluginFrame* frames = nullptr;
    if (made) {
        frames = (PluginFrame*)api.scratch_realloc(nullptr, (uint64_t)made * sizeof(PluginFrame));
        if (!frames) return TEST_PLUGIN_NO_MEMORY;
    }
    int64_t w = script.width, h = script.height;
    bool sane = w > 0 && h > 0 && w <= TEST_SCRIPT_MAX_PIXELS / h;
    uint64_t block = sane ? (uint64_t)(4 * w * h) : 16;
    if ((script.options & TEST_SCRIPT_RESERVE) && !api.mem_reserve(block * (uint64_t)made)) return TEST_PLUGIN_NO_MEMORY;
    for (int64_t f = 0; f < made; f++) {
        uint8_t* pixels = (uint8_t*)api.mem_realloc(nullptr, block);
        if (!pixels) {
            free_frames(frames, f);
            return TEST_PLUGIN_NO_MEMORY;
        }
        if (sane) {
            for (int64_t y = 0; y < h; y++) {
                for (int64_t x = 0; x < w; x++) {
                    uint8_t* p = pixels + 4 * (y * w + x);
                    p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)f, p[3] = (uint8_t)TEST_ID;
                }
            }
        }
        frames[f].pixels = pixels;
        frames[f].delay = f < 8 ? script.delays[f] : 0;
    }
    if ((script.options & TEST_SCRIPT_NULL_LAST_PIXELS) && made) {
        api.mem_free(frames[made - 1].pixels);
        frames[made - 1].pixels = nullptr;
    }

    if (script.result != 0 && (script.only_plugin == 0 || script.only_plugin == TEST_ID)) {
        free_frames(frames, made);
        return script.result;
    }
    if (script.options & TEST_SCRIPT_NULL_FRAMES) {
        free_frames(frames, made);  // the host cannot see blocks it is given no array for
        frames = nullptr;
    }
    // Frames come zeroed from the scratch arena: flags stay 0 unless the script asks.
    if ((script.options & TEST_SCRIPT_DAMAGED_LAST) && made) frames[made - 1].flags = PLUGIN_FRAME_DAMAGED;
    out->width = w;
    out->height = h;
    out->frame_count = script.frame_count;
    out->play_count = script.play_count;
    out->frames = frames;
    return 0;
}
#endif
