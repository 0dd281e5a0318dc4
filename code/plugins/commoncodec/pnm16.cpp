// 16-bit binary PNM (maximum value above 255): stb_image reads the samples in the file's own
// channel count, and they are scaled and widened to R, G, B, A here. The library's own
// conversion would treat the 16-bit block as 8-bit samples when asked for 4 channels and then
// read twice the block's size (CVE-2021-42716); it would also take the wrong byte of each
// big-endian sample. Writes only into the one block it takes.
#include "codec.h"

// stb_image's 16-bit decode, from stb_image_impl.cpp: the file's own channel count, no conversion.
// A file cut short is read padded with zeros to length (0 for a whole one).
uint16_t* codec_stb_decode_16(const uint8_t* data, int32_t size, uint64_t length, int* width, int* height, int* channels);

int32_t pnm16_decode(const uint8_t* data, int32_t size, uint64_t length, const PnmHeader& header, CodecPicture* out) {
    int width = 0, height = 0, channels = 0;
    const uint16_t* samples = codec_stb_decode_16(data, size, length, &width, &height, &channels);
    if (!samples) return codec_library_heap_failed() ? CODEC_OUT_OF_MEMORY : CODEC_NO_IMAGE;
    if (width <= 0 || height <= 0 || channels != header.channels || width != header.width || height != header.height)
        return CODEC_NO_IMAGE;
    uint64_t pixels = (uint64_t)width * (uint64_t)height;
    uint8_t* rgba = (uint8_t*)codec_block_new(pixels * 4);
    if (!rgba) return CODEC_OUT_OF_MEMORY;

    // The samples are the file's bytes, most significant first, whatever the machine's order.
    const uint8_t* bytes = (const uint8_t*)samples;
    uint32_t max_value = (uint32_t)header.max_value;  // 256 ... 65535 here
    auto scaled = [&](uint64_t index) {
        uint32_t v = (uint32_t)bytes[2 * index] << 8 | bytes[2 * index + 1];
        if (v > max_value) v = max_value;  // out of range: as bright as the format allows
        return (uint8_t)((v * 255 + max_value / 2) / max_value);
    };
    for (uint64_t i = 0; i < pixels; i++) {
        uint8_t* p = rgba + 4 * i;
        if (channels == 1) {
            p[0] = p[1] = p[2] = scaled(i);
        } else {
            p[0] = scaled(3 * i);
            p[1] = scaled(3 * i + 1);
            p[2] = scaled(3 * i + 2);
        }
        p[3] = 255;
    }
    codec_block_free((void*)samples);
    out->pixels = rgba;
    out->width = width;
    out->height = height;
    return CODEC_OK;
}
