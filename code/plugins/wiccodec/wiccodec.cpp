// The plug-in's exports: the copied host table, the format list asked of WIC at registration,
// and the decode entries, which leave animated PNG to the standard codec, check the declared
// sizes, open a WIC session and take the GIF or the still path. Keeps no state between calls
// beyond the table and the list; never keeps anything the host owns.
#include <string.h>

#include <type_traits>

#include "wiccodec.h"

PluginApi api = {};

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    memcpy(&api, host, sizeof api);
    info->priority = 0;
    wic_register_formats(info);
}
static_assert(std::is_same_v<decltype(init_1), PluginInitFunction>, "init_1 keeps the interface's signature");

namespace {

// What every entry checks before WIC sees the bytes. WIC_OK to go on.
int32_t admit(const Str* ext, int64_t size, const uint8_t* data) {
    if (size < 0) return WIC_DAMAGED;
    // WIC shows only the first frame of an animated PNG; the standard codec plays it.
    if ((ext->len == 4 && memcmp(ext->data, "apng", 4) == 0) || wic_is_animated_png(data, (uint64_t)size)) {
        wic_print("wiccodec: an animated PNG, left to the next plug-in\n");
        return PLUGIN_DECLINED;
    }
    if ((uint64_t)size > UINT32_MAX) return WIC_FILE_TOO_LARGE;
    int32_t result = wic_declared_size_check(data, (uint64_t)size);
    if (result != WIC_OK) wic_print("wiccodec: the file declares a picture beyond the bound\n");
    return result;
}

}  // namespace

PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    // Every format WIC decodes here is a raster format: scale is not used.
    int32_t result = admit(ext, size, data);
    if (result != WIC_OK) return result;
    WicSession session;
    result = wic_open(&session, data, (uint64_t)size);
    if (result != WIC_OK) return result;
    if (IsEqualGUID(session.container, GUID_ContainerFormatGif)) return wic_gif_load(&session, out);
    return wic_still_load(&session, out);
}
static_assert(std::is_same_v<decltype(load_image), PluginLoadImageFunction>, "load_image keeps the interface's signature");

PLUGIN_EXPORT int32_t load_image_reduced(const Str* ext, int64_t size, const uint8_t* data, int64_t box_width,
                                         int64_t box_height, int64_t* full_width, int64_t* full_height,
                                         PluginImage* out) {
    int32_t result = admit(ext, size, data);
    if (result != WIC_OK) return result;
    WicSession session;
    result = wic_open(&session, data, (uint64_t)size);
    if (result != WIC_OK) return result;
    return wic_reduced_load(&session, box_width, box_height, full_width, full_height, out);
}
static_assert(std::is_same_v<decltype(load_image_reduced), PluginLoadReducedFunction>,
              "load_image_reduced keeps the interface's signature");
