// The plug-in's exports: the copied host table, the constant format list, registration and the
// decode entry, which turns the scale into a density, lets the platform part run the converter
// and reads its BMP back. Keeps no state beyond the copied table; never keeps host memory.
#include <string.h>
#include <type_traits>
#include "convertbridge.h"

PluginApi api = {};

// The host keeps a pointer to this list for the life of the process: it never changes.
PLUGIN_EXPORT const PluginFormat supported_formats[11] = {
    {0, 3, "jxl"}, {0, 4, "avif"}, {0, 4, "webp"}, {0, 3, "ico"}, {0, 3, "ani"}, {0, 3, "cur"},
    {0, 3, "png"}, {0, 3, "jpg"},  {0, 4, "jpeg"}, {0, 3, "gif"}, {PLUGIN_FORMAT_VECTOR, 3, "svg"},
};

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    memcpy(&api, host, sizeof api);
    info->priority = -9999;
    info->format_count = 11;
    info->formats = supported_formats;
}

// The extension becomes part of a file name: only the registered ones are taken.
static bool ext_is_registered(const Str* ext) {
    for (const PluginFormat& format : supported_formats)
        if (ext->len == format.ext_len && memcmp(ext->data, format.ext, (size_t)ext->len) == 0) return true;
    return false;
}

PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    if (!ext_is_registered(ext)) return CONVERT_INPUT_NOT_CREATED;
    Str bmp = {};
    int32_t result = convert_to_bmp(ext, size, data, convert_density(scale), &bmp);
    if (result != CONVERT_OK) return result;
    return convert_decode_bmp((const uint8_t*)bmp.data, bmp.len, out);
}
static_assert(std::is_same_v<decltype(load_image), PluginLoadImageFunction>, "load_image keeps the interface's signature");
static_assert(std::is_same_v<decltype(init_1), PluginInitFunction>, "init_1 keeps the interface's signature");
