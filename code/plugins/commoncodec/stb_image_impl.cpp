// stb_image's implementation with every decoder, configured for the plug-in: all of its
// memory comes from the host's scratch arena (release is a no-op: the host's reset after the
// call reclaims everything), no failure strings, no stdio, no flipping.
#include <stdint.h>
#include "codec.h"

// The hooks name the table "api": stb_image has locals of its own (its GIF reader's "g").
#define STBI_MALLOC(size) api.scratch_realloc(nullptr, (uint64_t)(size))
#define STBI_REALLOC(block, size) api.scratch_realloc((block), (uint64_t)(size))
#define STBI_FREE(block) ((void)(block))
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

uint8_t* codec_stb_decode(const uint8_t* data, int32_t size, int* width, int* height) {
    if (size < 0 || !codec_stb_input_is_safe(data, (uint64_t)size)) return nullptr;
    int channels_in_file = 0;
    return stbi_load_from_memory(data, size, width, height, &channels_in_file, 4);
}
