// SVG through librsvg, drawn in-process at the scale the host asks for (1 for an ordinary
// decode, the view's zoom for a re-render) into a cairo surface over the host's pixel block.
// Files refer to nothing outside themselves: without a base address the library loads no
// other file. Its GLib messages go to a handler that prints nothing.
#include <math.h>
#include <string.h>

#include <librsvg/rsvg.h>

#include "systemcodecs.h"

namespace {

void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The drawing's natural size in pixels at 96 dots an inch: its width and height, else its
// viewBox, else the extent of what it draws. False when it has none of them.
bool natural_size(RsvgHandle* handle, double* width, double* height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height) && *width > 0 && *height > 0) return true;
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w, h;
    RsvgRectangle viewbox;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
        *width = viewbox.width;
        *height = viewbox.height;
        return true;
    }
    RsvgRectangle viewport = {0, 0, 1, 1}, ink, logical;
    if (rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr) && ink.width > 0 &&
        ink.height > 0) {
        *width = ink.x + ink.width;
        *height = ink.y + ink.height;
        return true;
    }
    return false;
}

// A pixel count from a size that may carry floating-point dust (160 * 1.5 = 240.00000000001).
int64_t pixels_for(double size) {
    double up = ceil(size - 1e-6);
    return up < 1 ? 1 : up > 1e9 ? (int64_t)1e9 : (int64_t)up;
}

}  // namespace

int32_t svg_load(const uint8_t* data, uint64_t size, double scale, PluginImage* out) {
    static const bool quietened = (g_log_set_handler("librsvg", (GLogLevelFlags)(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), quiet,
                                                     nullptr),
                                   true);
    (void)quietened;
    if (!(scale > 0) || !isfinite(scale)) scale = 1.0;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data, (gsize)size, &error);
    // Damaged, not declined: the converter reads SVG through the same XML parser (libxml2) and
    // refuses what it refuses.
    if (!handle) {
        sys_log(SYS_SVG, "%s", error && error->message ? error->message : "not readable");
        if (error) g_error_free(error);
        return sys_code(SYS_DAMAGED, SYS_SVG);
    }
    rsvg_handle_set_dpi(handle, 96.0);
    double natural_width = 0, natural_height = 0;
    if (!natural_size(handle, &natural_width, &natural_height)) {
        g_object_unref(handle);
        sys_log(SYS_SVG, "declined: the drawing has no size, no viewBox and draws nothing");
        return PLUGIN_DECLINED;
    }
    SysPicture picture = {nullptr, pixels_for(natural_width * scale), pixels_for(natural_height * scale)};
    // A drawing has no density: only the pixel bound holds (and cairo's own limit of 32767).
    if (!picture_within_bounds(picture.width, picture.height, size, 0) || picture.width > 32767 ||
        picture.height > 32767) {
        g_object_unref(handle);
        sys_log(SYS_SVG, "a rendering of %lld x %lld is beyond the bounds", (long long)picture.width,
                (long long)picture.height);
        return sys_code(SYS_TOO_LARGE, SYS_SVG);
    }
    uint64_t count = (uint64_t)picture.width * (uint64_t)picture.height;
    picture.pixels = (uint8_t*)api.mem_realloc(nullptr, count * 4);  // zeroed: transparent
    if (!picture.pixels) {
        g_object_unref(handle);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_SVG);
    }
    // Premultiplied 32-bit words 0xAARRGGBB, rows of exactly width words.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(picture.pixels, CAIRO_FORMAT_ARGB32, (int)picture.width,
                                                                   (int)picture.height, (int)(picture.width * 4));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport = {0, 0, (double)picture.width, (double)picture.height};
    gboolean drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS && rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    bool surface_ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    if (!drawn || !surface_ok) {
        sys_log(SYS_SVG, "%s", error && error->message ? error->message : "the drawing could not be rendered");
        if (error) g_error_free(error);
        api.mem_free(picture.pixels);
        return surface_ok ? sys_code(SYS_DAMAGED, SYS_SVG) : sys_code(SYS_OUT_OF_MEMORY, SYS_SVG);
    }
    // To R, G, B, A bytes with straight alpha.
    for (uint64_t i = 0; i < count; i++) {
        uint8_t* p = picture.pixels + i * 4;
        uint32_t word;
        memcpy(&word, p, 4);
        p[0] = (uint8_t)(word >> 16), p[1] = (uint8_t)(word >> 8), p[2] = (uint8_t)word, p[3] = (uint8_t)(word >> 24);
    }
    sys_unpremultiply(picture.pixels, count);
    if (!sys_still_finish(picture, out)) return sys_code(SYS_OUT_OF_MEMORY, SYS_SVG);
    return SYS_OK;
}
