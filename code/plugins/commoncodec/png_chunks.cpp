// The chunk reading of the one-inflate PNG path: what IHDR, PLTE, tRNS and the IDAT chunks say,
// read by the library's own rules, and the zlib stream gathered from the IDAT chunks. Takes only
// plain files; anything the library would treat specially, refuse or read past the end of is
// left to the library's own decode. Reads only within [data, data + size).
#include <string.h>

#include "codec.h"

namespace {

constexpr uint64_t CHUNK_OVERHEAD = 12;       // length, type and CRC around the data
constexpr uint32_t LIBRARY_MAX_SIDE = 1u << 24;  // the library's limit on either side
constexpr uint64_t PALETTE_MAX_ENTRIES = 256;
// The library scales a transparent grey or colour sample of fewer than 8 bits by this factor
// before it compares it with the unfiltered samples (index: bit depth).
constexpr uint8_t DEPTH_SCALE[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};
// Deflate packs at most 1032 bytes into one (a run of 258 in two bits).
constexpr uint64_t DEFLATE_MAX_RATIO = 1032;

uint32_t read_be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t read_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
bool type_is(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// The bit depths the format allows for each colour type; other pairs go to the library.
bool depth_allowed(uint8_t colour, uint8_t depth) {
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// A filter byte and the packed samples of every row of a width x height picture.
uint64_t rows_of(uint64_t width, uint64_t height, uint64_t channels, uint64_t depth) {
    return ((width * channels * depth + 7) / 8 + 1) * height;
}

// The same sum the library's de-interlacing consumes: each of the seven passes that has
// pixels, in order.
uint64_t interlaced_rows(uint64_t width, uint64_t height, uint64_t channels, uint64_t depth) {
    static constexpr uint64_t X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr uint64_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int pass = 0; pass < 7; pass++) {
        uint64_t w = width > X0[pass] ? (width - X0[pass] + DX[pass] - 1) / DX[pass] : 0;
        uint64_t h = height > Y0[pass] ? (height - Y0[pass] + DY[pass] - 1) / DY[pass] : 0;
        if (w && h) total += rows_of(w, h, channels, depth);
    }
    return total;
}

bool read_ihdr(const uint8_t* body, PngLayout* png) {
    png->width = read_be32(body);
    png->height = read_be32(body + 4);
    png->depth = body[8];
    png->colour = body[9];
    png->interlaced = body[12];
    if (png->width == 0 || png->height == 0 || png->width > LIBRARY_MAX_SIDE || png->height > LIBRARY_MAX_SIDE) return false;
    if (!depth_allowed(png->colour, png->depth) || body[10] != 0 || body[11] != 0 || body[12] > 1) return false;
    static constexpr uint8_t CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    png->channels = CHANNELS[png->colour];
    // The library's own size limit: a palette counts as four channels.
    uint32_t counted = png->colour == 3 ? 4 : png->channels;
    return (1u << 30) / png->width / counted >= png->height;
}

// PLTE as the library keeps it: R, G, B and an opaque alpha for each entry.
bool read_plte(const uint8_t* body, uint64_t len, PngLayout* png) {
    if (len > PALETTE_MAX_ENTRIES * 3 || len % 3 != 0) return false;
    png->palette_len = (uint32_t)(len / 3);
    for (uint32_t i = 0; i < png->palette_len; i++) {
        memcpy(png->palette + i * 4, body + i * 3, 3);
        png->palette[i * 4 + 3] = 255;
    }
    return true;
}

// tRNS: the alpha of the first palette entries, or the one transparent grey or colour, kept as
// the library compares it: 16-bit samples as they are, smaller ones from their low byte scaled
// to 8 bits (and cut to 8 bits, as the library's byte is).
bool read_trns(const uint8_t* body, uint64_t len, PngLayout* png) {
    if (png->colour == 3) {
        if (png->palette_len == 0 || len > png->palette_len) return false;
        for (uint64_t i = 0; i < len; i++) png->palette[i * 4 + 3] = body[i];
        return true;
    }
    if (png->channels % 2 == 0 || len != (uint64_t)png->channels * 2) return false;  // grey or RGB only
    png->has_trns = true;
    for (int k = 0; k < png->channels; k++) {
        uint16_t sample = read_be16(body + 2 * k);
        if (png->depth == 16) png->trns16[k] = sample;
        else png->trns8[k] = (uint8_t)((sample & 255) * DEPTH_SCALE[png->depth]);
    }
    return true;
}

}  // namespace

bool codec_png_layout(const uint8_t* data, uint64_t size, PngLayout* png) {
    *png = PngLayout{};
    if (size < 8 + CHUNK_OVERHEAD + 13 || read_be32(data + 8) != 13 || !type_is(data + 12, "IHDR")) return false;
    if (!read_ihdr(data + 16, png)) return false;
    bool seen_plte = false, seen_trns = false, seen_idat = false;
    for (uint64_t pos = 8 + CHUNK_OVERHEAD + 13;;) {
        if (size - pos < CHUNK_OVERHEAD) return false;  // no IEND before the end
        uint64_t len = read_be32(data + pos);
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = data + pos + 8;
        if (size - pos - CHUNK_OVERHEAD < len) return false;
        if (type_is(type, "IEND")) break;
        if (type_is(type, "IDAT")) {
            if (png->colour == 3 && !seen_plte) return false;
            seen_idat = true;
            png->stream_bytes += len;
        } else if (type_is(type, "PLTE")) {
            // The library lets a later PLTE replace entries of an earlier one, and one after the
            // image data still colour it: such files go to the library.
            if (seen_plte || seen_idat || !read_plte(body, len, png)) return false;
            seen_plte = true;
        } else if (type_is(type, "tRNS")) {
            if (seen_trns || seen_idat || !read_trns(body, len, png)) return false;
            seen_trns = true;
        } else if ((type[0] & 0x20) == 0) {
            return false;  // another critical chunk: a second IHDR, CgBI, or one nobody knows
        }
        pos += CHUNK_OVERHEAD + len;
    }
    if (png->stream_bytes == 0) return false;
    png->rows_bytes = png->interlaced ? interlaced_rows(png->width, png->height, png->channels, png->depth)
                                      : rows_of(png->width, png->height, png->channels, png->depth);
    // No stream of these bytes inflates to those rows; the library finds them missing.
    return png->rows_bytes / DEFLATE_MAX_RATIO <= png->stream_bytes;
}

void codec_png_gather_stream(const uint8_t* data, uint64_t size, uint8_t* stream) {
    // codec_png_layout has walked the same chunks: each lies within the file, up to IEND.
    for (uint64_t pos = 8; size - pos >= CHUNK_OVERHEAD;) {
        uint64_t len = read_be32(data + pos);
        const uint8_t* type = data + pos + 4;
        if (type_is(type, "IEND")) break;
        if (type_is(type, "IDAT") && len) {
            memcpy(stream, data + pos + 8, len);
            stream += len;
        }
        pos += CHUNK_OVERHEAD + len;
    }
}
