// stb_image's implementation with its BMP reader alone, configured for the plug-in: all of its
// memory comes from the host's scratch arena (release is a no-op: the host's reset after the
// call reclaims everything), no failure strings, no stdio, no flipping.
#include <stdint.h>
#include "convertbridge.h"

// The hooks name the table "api": stb_image has locals of its own with short names.
#define STBI_MALLOC(size) api.scratch_realloc(nullptr, (uint64_t)(size))
#define STBI_REALLOC(block, size) api.scratch_realloc((block), (uint64_t)(size))
#define STBI_FREE(block) ((void)(block))
#define STBI_ONLY_BMP
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_STDIO
#define STBI_NO_THREAD_LOCALS
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop
#include <string.h>

int32_t convert_decode_bmp(const uint8_t* bytes, int64_t size, PluginImage* out) {
    if (size > INT32_MAX) return CONVERT_OUTPUT_TOO_LARGE;
    int width = 0, height = 0, channels_in_file = 0;
    const uint8_t* decoded = size >= 0 ? stbi_load_from_memory(bytes, (int)size, &width, &height, &channels_in_file, 4) : nullptr;
    if (!decoded) return CONVERT_NO_IMAGE;
    if (width < 1 || height < 1) return CONVERT_BAD_DIMENSIONS;

    PluginFrame* frame = (PluginFrame*)api.scratch_realloc(nullptr, sizeof(PluginFrame));
    if (!frame) return CONVERT_OUT_OF_MEMORY;
    uint64_t pixel_bytes = (uint64_t)width * (uint64_t)height * 4;
    // Taken last, after every check: no failure leaves a pixel block behind.
    uint8_t* pixels = (uint8_t*)api.mem_realloc(nullptr, pixel_bytes);
    if (!pixels) return CONVERT_OUT_OF_MEMORY;
    memcpy(pixels, decoded, pixel_bytes);  // stb_image's block stays behind for the host's reset
    frame->reserved = 0;
    frame->delay = 0;
    frame->pixels = pixels;
    out->frames = frame;
    out->frame_count = 1;
    out->width = width;
    out->height = height;
    return CONVERT_OK;
}
