// The still path: one stb_image decode. A large picture is decoded into a host heap block that
// is handed over as it is; a small one, decoded into the scratch arena, is copied into a pixel
// block. A non-zero result leaves nothing allocated.
#include <string.h>
#include "codec.h"

int32_t still_image_load(int64_t size, const uint8_t* data, PluginImage* out) {
    if (size > INT32_MAX) return CODEC_FILE_TOO_LARGE;
    if (size < 0) return CODEC_NO_IMAGE;
    CodecPicture decoded;
    int32_t result = codec_stb_decode(data, (int32_t)size, &decoded, true);
    if (result != CODEC_OK) return result;
    if (decoded.width <= 0 || decoded.height <= 0) return CODEC_BAD_DIMENSIONS;

    uint64_t bytes = (uint64_t)decoded.width * (uint64_t)decoded.height * 4;
    uint8_t* pixels = codec_take_pixels(decoded.pixels, bytes);
    if (!pixels) {
        pixels = (uint8_t*)api.mem_realloc(nullptr, bytes);
        if (!pixels) return CODEC_OUT_OF_MEMORY;
        memcpy(pixels, decoded.pixels, bytes);  // stb_image's block stays behind for the host's reset
    }

    PluginFrame* frame = (PluginFrame*)api.scratch_realloc(nullptr, sizeof(PluginFrame));
    if (!frame) {
        api.mem_free(pixels);
        return CODEC_OUT_OF_MEMORY;
    }
    frame->flags = decoded.cut_short ? (uint64_t)PLUGIN_FRAME_DAMAGED : 0;
    frame->delay = 0;
    frame->pixels = pixels;
    out->width = decoded.width;
    out->height = decoded.height;
    out->frame_count = 1;
    out->frames = frame;
    return CODEC_OK;
}
