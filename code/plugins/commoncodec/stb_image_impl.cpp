// stb_image's implementation with every decoder, configured for the plug-in: all of its
// memory comes from the host's scratch arena (release is a no-op: the host's reset after the
// call reclaims everything), no failure strings, no stdio, no flipping. The one decode entry
// runs the input checks and the size check first; the library allocates nothing before them.
#include <stdint.h>
#include "codec.h"

// The hooks name the table "api": stb_image has locals of its own (its GIF reader's "g").
// Nothing the library frees is ever reused during the call, so a pointer it keeps after a
// release or a reallocation still reads the old bytes, never another block's.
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

// Always 4: the library hands a block it failed to fill to its channel conversion, which
// dereferences it for any other count (its PIC reader, CVE-2023-43898) and, for a 16-bit PNM,
// reads past it. Asked for 4 it returns such a block untouched.
constexpr int CHANNELS_ASKED = 4;

uint16_t* codec_stb_decode_16(const uint8_t* data, int32_t size, int* width, int* height, int* channels) {
    return stbi_load_16_from_memory(data, size, width, height, channels, 0);
}

int32_t codec_stb_decode(const uint8_t* data, int32_t size, CodecPicture* out) {
    *out = CodecPicture{};
    if (size < 0 || !codec_stb_input_is_safe(data, (uint64_t)size)) return CODEC_NO_IMAGE;

    // The declared size, read from the header alone. What the header reader cannot read, the
    // decoder would not decode either.
    int width = 0, height = 0, channels_in_file = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &channels_in_file)) return CODEC_NO_IMAGE;
    CodecSource source = codec_source_of(data, (uint64_t)size);
    // A bitmap stored top-down declares a negative height.
    int64_t declared_height = source == SOURCE_BMP && height < 0 ? -(int64_t)height : height;
    if (width <= 0 || declared_height <= 0) return CODEC_NO_IMAGE;
    bool sixteen_bit = stbi_is_16_bit_from_memory(data, size) != 0;
    if (!codec_picture_fits(data, (uint64_t)size, source, width, declared_height, sixteen_bit)) return CODEC_PICTURE_TOO_LARGE;

    PnmHeader pnm;
    if (source == SOURCE_PNM && pnm_read_header(data, (uint64_t)size, &pnm) && pnm.max_value > 255)
        return pnm16_decode(data, size, pnm, out);

    if (source == SOURCE_PNG) {
        data = codec_png_without_empty_idat(data, size, &size);
        if (!data) return CODEC_OUT_OF_MEMORY;
    }
    int decoded_width = 0, decoded_height = 0;
    uint8_t* pixels = stbi_load_from_memory(data, size, &decoded_width, &decoded_height, &channels_in_file, CHANNELS_ASKED);
    if (!pixels) return CODEC_NO_IMAGE;
    // The size check above holds only for the size the header declared.
    if (decoded_width != width || decoded_height != declared_height) return CODEC_NO_IMAGE;
    *out = CodecPicture{pixels, decoded_width, decoded_height};
    return CODEC_OK;
}
