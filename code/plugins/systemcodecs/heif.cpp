// HEIC, HEIF and AVIF through libheif: the primary picture with the file's transformations
// (rotation, mirror, crop) applied by the library, alpha, 10- and 12-bit samples brought to 8
// bits, and the colour profile converted. libheif decodes into a picture of its own, which is
// copied once into the host's block. Declines what the library or its codec plug-ins cannot
// decode (a missing codec, an unsupported feature).
#include <string.h>

#include <libheif/heif.h>

#include "colour.h"
#include "systemcodecs.h"

namespace {

bool declined_by(const heif_error& error) {
    return error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature ||
           error.code == heif_error_Decoder_plugin_error || error.subcode == heif_suberror_Unsupported_codec;
}

int32_t code_of(const heif_error& error) {
    if (declined_by(error)) return PLUGIN_DECLINED;
    if (error.code == heif_error_Memory_allocation_error) return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    if (error.subcode == heif_suberror_Security_limit_exceeded) return sys_code(SYS_TOO_LARGE, SYS_HEIF);
    return sys_code(SYS_DAMAGED, SYS_HEIF);
}

int32_t fail(const heif_error& error) {
    int32_t code = code_of(error);
    sys_log(SYS_HEIF, "%s%s", code == PLUGIN_DECLINED ? "declined: " : "", error.message ? error.message : "");
    return code;
}

// What a decode holds, released together on every way out.
struct HeifDecode {
    heif_context* context;
    heif_image_handle* handle;
    heif_image* image;
};

void release(HeifDecode* d) {
    if (d->image) heif_image_release(d->image);
    if (d->handle) heif_image_handle_release(d->handle);
    if (d->context) heif_context_free(d->context);
}

// The profile for ICC conversion: the handle's raw profile (prof or rICC) into a scratch block.
void profile_of(const heif_image_handle* handle, const uint8_t** icc, uint64_t* icc_size) {
    *icc = nullptr;
    *icc_size = 0;
    heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
    size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    uint8_t* block = size ? (uint8_t*)api.scratch_realloc(nullptr, size) : nullptr;
    if (!block || heif_image_handle_get_raw_color_profile(handle, block).code != heif_error_Ok) return;
    *icc = block;
    *icc_size = size;
}

}  // namespace

int32_t heif_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    HeifDecode d = {};
    d.context = heif_context_alloc();
    if (!d.context) return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    // The library refuses pictures wider or higher than this before it decodes them.
    heif_context_set_maximum_image_size_limit(d.context, 16384);
    heif_error error = heif_context_read_from_memory_without_copy(d.context, data, (size_t)size, nullptr);
    if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(d.context, &d.handle);
    if (error.code != heif_error_Ok) {
        int32_t code = fail(error);  // the message lives in the context
        release(&d);
        return code;
    }
    // The size after the file's transformations, as the decoded picture will have it.
    int64_t width = heif_image_handle_get_width(d.handle), height = heif_image_handle_get_height(d.handle);
    if (!picture_within_bounds(width, height, size, 0)) {
        sys_log(SYS_HEIF, "a picture of %lld x %lld is beyond the bounds", (long long)width, (long long)height);
        release(&d);
        return sys_code(SYS_TOO_LARGE, SYS_HEIF);
    }
    // libheif's codec decodes into planes of its own (up to 16 bits a sample, alpha too), which
    // are copied into libheif's, turned into an R, G, B, A picture of libheif's and that is
    // copied into the host's block; at the worst all four are held at once (measured: 13 to 15
    // bytes a pixel of 8-bit 4:4:4 against the 14 reckoned here). The budget is asked for all of
    // it before any is taken.
    int luma_bits = heif_image_handle_get_luma_bits_per_pixel(d.handle);
    uint64_t sample_bytes = luma_bits > 8 ? 2 : 1, pixels = (uint64_t)width * (uint64_t)height;
    uint64_t planes = pixels * sample_bytes * (heif_image_handle_has_alpha_channel(d.handle) ? 4 : 3);
    if (!sys_reserve(SYS_HEIF, 2 * planes + 2 * sys_picture_bytes(width, height))) {
        release(&d);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    }
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options) {
        release(&d);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    }
    options->convert_hdr_to_8bit = 1;
    error = heif_decode_image(d.handle, &d.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok) {
        int32_t code = fail(error);  // the message lives in the context
        release(&d);
        return code;
    }
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(d.image, heif_channel_interleaved, &stride);
    SysPicture picture = {nullptr, heif_image_get_width(d.image, heif_channel_interleaved),
                          heif_image_get_height(d.image, heif_channel_interleaved)};
    if (!plane || picture.width <= 0 || picture.height <= 0 || picture.width > width || picture.height > height ||
        stride < picture.width * 4 || heif_image_get_bits_per_pixel_range(d.image, heif_channel_interleaved) != 8) {
        release(&d);
        sys_log(SYS_HEIF, "the library gave no 8-bit R, G, B, A picture");
        return sys_code(SYS_DAMAGED, SYS_HEIF);
    }
    uint64_t row_bytes = (uint64_t)picture.width * 4;
    picture.pixels = (uint8_t*)api.mem_realloc(nullptr, row_bytes * (uint64_t)picture.height);
    if (!picture.pixels) {
        release(&d);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    }
    for (int64_t y = 0; y < picture.height; y++)
        memcpy(picture.pixels + (uint64_t)y * row_bytes, plane + (uint64_t)y * (uint64_t)stride, row_bytes);
    if (heif_image_handle_has_alpha_channel(d.handle) && heif_image_handle_is_premultiplied_alpha(d.handle))
        sys_unpremultiply(picture.pixels, (uint64_t)picture.width * (uint64_t)picture.height);
    const uint8_t* icc;
    uint64_t icc_size;
    profile_of(d.handle, &icc, &icc_size);
    release(&d);
    sys_apply_profile(SYS_HEIF, icc, icc_size, picture, COLOUR_RGBA);
    if (!sys_still_finish(picture, out)) return sys_code(SYS_OUT_OF_MEMORY, SYS_HEIF);
    return SYS_OK;
}
