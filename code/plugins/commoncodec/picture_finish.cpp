// What a decoded picture still needs before it is handed over: the colours of an embedded ICC
// profile (a JPEG's APP2 segments, a PNG's iCCP chunk) converted to sRGB on every frame, and a
// JPEG's EXIF orientation turned upright. A profile that cannot be read is ignored with a line
// on standard error; the other formats pass through untouched.
#include <stdio.h>
#include <string.h>

#include <stb_image.h>

#include "codec.h"
#include "colour.h"
#include "exif.h"
#include "icc.h"
#include "orient.h"

// The inflated profile may be this large at most (the profiles of real files are kilobytes; a
// few LUT-based ones reach a megabyte or two).
constexpr uint64_t PNG_PROFILE_MAX_BYTES = 16u << 20;
// The ICC header's first field is the profile's size.
constexpr uint64_t ICC_HEADER_BYTES = 128;


namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The PNG's profile inflated into a scratch block: its header first, for the size it declares,
// then the whole of it into a block of that size. None when it is missing or does not inflate.
IccBytes png_profile(const uint8_t* data, uint64_t size) {
    IccBytes packed = icc_compressed_profile_of_png(data, (size_t)size);
    if (!packed.data || packed.size > INT32_MAX) return {};
    uint8_t* header = (uint8_t*)api.scratch_realloc(nullptr, ICC_HEADER_BYTES);
    if (!header) return {};
    // A buffer too small ends the inflation with an error once it is full; its start is written.
    stbi_zlib_decode_buffer((char*)header, (int)ICC_HEADER_BYTES, (const char*)packed.data, (int)packed.size);
    uint64_t declared = be32(header);
    if (declared < ICC_HEADER_BYTES || declared > PNG_PROFILE_MAX_BYTES) return {};
    uint8_t* profile = (uint8_t*)api.scratch_realloc(nullptr, declared);
    if (!profile) return {};
    int got = stbi_zlib_decode_buffer((char*)profile, (int)declared, (const char*)packed.data, (int)packed.size);
    if (got < (int)ICC_HEADER_BYTES) return {};
    return {profile, (size_t)got};
}

}  // namespace

int32_t codec_finish_picture(const uint8_t* data, uint64_t size, PluginImage* out) {
    CodecSource source = codec_source_of(data, size);
    if (source != SOURCE_JPEG && source != SOURCE_PNG) return CODEC_OK;
    IccBytes icc = {};
    ColourLayout layout = COLOUR_RGBA;
    if (source == SOURCE_JPEG) {
        icc = icc_profile_of_jpeg(&api, data, (size_t)size);
        int w = 0, h = 0, channels = 0;
        if (icc.data && size <= INT32_MAX && stbi_info_from_memory(data, (int)size, &w, &h, &channels) && channels == 1)
            layout = COLOUR_GREY_RGBA;
    } else {
        icc = png_profile(data, size);
        uint8_t colour_type = size > 25 ? data[25] : 0;  // in the IHDR, which comes first
        if (colour_type == 0 || colour_type == 4) layout = COLOUR_GREY_RGBA;
    }
    for (int64_t i = 0; icc.data && i < out->frame_count; i++) {
        ColourResult result =
            colour_to_srgb(&api, icc.data, icc.size, out->frames[i].pixels, out->width, out->height, layout);
        if (result != COLOUR_CONVERTED) {
            fprintf(stderr, "commoncodec: %s: %s\n", source == SOURCE_JPEG ? "jpeg" : "png", colour_result_text(result));
            break;
        }
    }
    if (source != SOURCE_JPEG || out->frame_count != 1) return CODEC_OK;
    int orientation = exif_orientation_of_jpeg(data, (size_t)size);
    if (!orient_pixels(&api, &out->frames[0].pixels, &out->width, &out->height, orientation)) {
        api.mem_free(out->frames[0].pixels);
        *out = PluginImage{};
        return CODEC_OUT_OF_MEMORY;
    }
    return CODEC_OK;
}
