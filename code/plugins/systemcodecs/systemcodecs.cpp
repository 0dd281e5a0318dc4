// The plug-in's exports: the copied host table, the constant format list, registration, and the
// two decode entries, which pick the decoder by the file's content. Keeps no state beyond the
// copied table and the default CMYK profile (output.cpp) between calls; never frees or keeps
// anything the host owns.
#include <string.h>

#include <type_traits>

#include "systemcodecs.h"

PluginApi api = {};

// The host keeps a pointer to this list for the life of the process: it never changes. PNG
// stays with the standard codec, which reads animated PNG as well.
PLUGIN_EXPORT const PluginFormat supported_formats[] = {
    {0, 3, "jpg"},  {0, 4, "jpeg"}, {0, 3, "jpe"},  {0, 4, "jfif"}, {0, 3, "gif"},  {0, 4, "webp"},
    {0, 4, "avif"}, {0, 4, "heic"}, {0, 4, "heif"}, {0, 3, "jxl"},  {0, 3, "tif"},  {0, 4, "tiff"},
    {PLUGIN_FORMAT_VECTOR, 3, "svg"},
};
constexpr int64_t FORMAT_COUNT = sizeof supported_formats / sizeof supported_formats[0];

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    memcpy(&api, host, sizeof api);
    info->priority = 0;  // before the standard codec (-1) and the converter (-9999)
    info->format_count = FORMAT_COUNT;
    info->formats = supported_formats;
}

namespace {

// Every failure says what happened in one line; the decoders write theirs where the library
// gives a reason, and this one stands for the rest (a host allocation that failed, mostly).
int32_t logged(SysFormat format, int64_t lines_before, int32_t code) {
    if (code == SYS_OK || code == PLUGIN_DECLINED || sys_log_lines != lines_before) return code;
    const char* kind = code >= SYS_OUT_OF_MEMORY ? "out of memory" : code >= SYS_TOO_LARGE ? "too large" : "damaged";
    sys_log(format, "%s (code %d)", kind, code);
    return code;
}

int32_t decode_by_content(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

}  // namespace

PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    int64_t lines_before = sys_log_lines;
    SysFormat format = size >= 0 && data ? sys_format_of(data, (uint64_t)size) : SYS_NONE;
    return logged(format != SYS_NONE ? format : sys_format_of_ext(ext), lines_before,
                  decode_by_content(ext, size, data, scale, out));
}
static_assert(std::is_same_v<decltype(load_image), PluginLoadImageFunction>, "load_image keeps the interface's signature");

namespace {

int32_t decode_by_content(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out) {
    if (size < 0 || !data) return sys_code(SYS_DAMAGED, sys_format_of_ext(ext));
    // By content, as the standard codec chooses: a GIF saved as .jpg is still a GIF. An SVG
    // has no fixed signature; a file registered as one goes to the SVG reader (gzip included).
    SysFormat format = sys_format_of(data, (uint64_t)size);
    if (format == SYS_NONE && sys_format_of_ext(ext) == SYS_SVG) format = SYS_SVG;
    switch (format) {
    case SYS_JPEG: return jpeg_load(data, (uint64_t)size, out);
    case SYS_GIF: return gif_load(data, (uint64_t)size, out);
    case SYS_WEBP: return webp_load(data, (uint64_t)size, out);
    case SYS_HEIF: return heif_load(data, (uint64_t)size, out);
    case SYS_JXL: return jxl_load(data, (uint64_t)size, out);
    case SYS_TIFF: return tiff_load(data, (uint64_t)size, out);
    case SYS_SVG: return svg_load(data, (uint64_t)size, scale, out);
    default: return PLUGIN_DECLINED;  // PNG, BMP and the rest: the standard codec's
    }
}

}  // namespace

PLUGIN_EXPORT int32_t load_image_reduced(const Str* ext, int64_t size, const uint8_t* data, int64_t box_width,
                                         int64_t box_height, int64_t* full_width, int64_t* full_height,
                                         PluginImage* out) {
    // Only JPEG offers a cheaper reduced decode.
    if (size < 0 || !data || sys_format_of(data, (uint64_t)size) != SYS_JPEG) return PLUGIN_DECLINED;
    int64_t lines_before = sys_log_lines;
    return logged(SYS_JPEG, lines_before,
                  jpeg_load_reduced(data, (uint64_t)size, box_width, box_height, full_width, full_height, out));
}
static_assert(std::is_same_v<decltype(load_image_reduced), PluginLoadReducedFunction>,
              "load_image_reduced keeps the interface's signature");
