// The plug-in's exports: the copied host table, the constant format list, registration and
// the decode entry that picks the animated-PNG path or the still path. Keeps no state beyond
// the copied table between calls; never frees or keeps anything the host owns.
#include <string.h>
#include <type_traits>
#include "codec.h"

PluginApi api = {};

// The host keeps a pointer to this list for the life of the process: it never changes.
PLUGIN_EXPORT const PluginFormat supported_formats[9] = {
    {0, 3, "bmp"}, {0, 3, "png"}, {0, 4, "apng"}, {0, 3, "jpg"}, {0, 4, "jpeg"},
    {0, 3, "psd"}, {0, 3, "tga"}, {0, 3, "ppm"}, {0, 3, "pgm"},
};

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    memcpy(&api, host, sizeof api);
    info->priority = -1;
    info->format_count = 9;
    info->formats = supported_formats;
}

static bool ext_is(const Str* ext, const char* name, int64_t len) {
    return ext->len == len && memcmp(ext->data, name, (size_t)len) == 0;
}

PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    // Every format here is a raster format: scale is not used.
    int32_t result = APNG_NOT_ANIMATED;
    if (ext_is(ext, "png", 3) || ext_is(ext, "apng", 4)) result = apng_load(size, data, out);
    if (result == APNG_NOT_ANIMATED) result = still_image_load(size, data, out);
    codec_release_library_blocks();  // whatever the library still holds, on every path
    if (result == CODEC_OK) result = codec_finish_picture(data, (uint64_t)size, out);
    return result;
}
static_assert(std::is_same_v<decltype(load_image), PluginLoadImageFunction>, "load_image keeps the interface's signature");
static_assert(std::is_same_v<decltype(init_1), PluginInitFunction>, "init_1 keeps the interface's signature");
