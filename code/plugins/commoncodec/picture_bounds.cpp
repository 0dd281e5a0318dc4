// The size check made before stb_image allocates a picture: which decoder the library will pick
// for the bytes, and whether the size the header declares is one the file can really hold. A
// file of a few bytes may declare a picture of gigabytes; the library would commit (and clear)
// that memory before it finds the data missing. Reads only within [data, data + size).
#include <string.h>

#include "codec.h"

namespace {

bool starts_with(const uint8_t* data, uint64_t size, const char* text, uint64_t len) {
    return size >= len && memcmp(data, text, len) == 0;
}

uint32_t read_le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t read_be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The library's own limit on either side of a picture.
constexpr uint64_t LIBRARY_MAX_SIDE = 1u << 24;

// The most pixels one byte of a valid file can describe, per format: the densest encoding the
// format has, at its smallest sample size.
// - JPEG: every 8 x 8 block of the full-resolution component costs at least one bit (its DC
//   code in a progressive first scan; two bits in a baseline scan).
// - PNG: deflate packs at most 1032 bytes into one; a 1-bit image holds 8 pixels per byte.
// - BMP: 1 bit per pixel at the least without compression (the library reads none); a
//   two-byte run of a run-length coded one stands for 255 pixels (BMP_RLE_PIXELS_PER_BYTE). Its
//   escapes that skip pixels (the rest of a row, of the picture, or a jump ahead) are not
//   counted: a file of a few bytes may not declare a huge picture that they leave blank.
// - GIF: a 12-bit LZW code stands for at most 4096 pixels; 4096 per byte is generous.
// - PSD, TGA: a two-byte run stands for 128 pixels.
// - PIC: a four-byte run with a 16-bit count stands for 65535 pixels.
// - PNM: one byte per sample at the least.
// - HDR: each of the four channels of a scanline needs two bytes per 127 pixels.
constexpr uint64_t PIXELS_PER_BYTE[] = {512, 8256, 8, 4096, 64, 16384, 1, 16, 64};
static_assert(sizeof PIXELS_PER_BYTE / sizeof PIXELS_PER_BYTE[0] == SOURCE_TGA + 1, "one density per source");
constexpr uint64_t BMP_RLE_PIXELS_PER_BYTE = 128;
// A file cut short of its pixels (codec_file_held) is decoded as far as it goes, the rest as
// zeros: it may declare as many pixels as the run-length coded TGA and PSD would pack into its
// bytes, whatever its own format. A raw format's own density would refuse a PGM short by a
// single sample.
constexpr uint64_t CUT_SHORT_PIXELS_PER_BYTE = 64;

}  // namespace

// The same tests, in the same order, as the library's own choice of decoder.
CodecSource codec_source_of(const uint8_t* data, uint64_t size) {
    if (size > 0 && data[0] == 0xFF) {
        uint64_t at = 1;
        while (at < size && data[at] == 0xFF) at++;  // fill bytes before the marker
        if (at < size && data[at] == 0xD8) return SOURCE_JPEG;
    }
    if (starts_with(data, size, "\x89PNG\r\n\x1A\n", 8)) return SOURCE_PNG;
    if (size >= 18 && data[0] == 'B' && data[1] == 'M') {
        uint32_t header = read_le32(data + 14);
        if (header == 12 || header == 40 || header == 56 || header == 108 || header == 124) return SOURCE_BMP;
    }
    if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return SOURCE_GIF;
    if (starts_with(data, size, "8BPS", 4)) return SOURCE_PSD;
    if (size >= 92 && starts_with(data, size, "\x53\x80\xF6\x34", 4) && memcmp(data + 88, "PICT", 4) == 0)
        return SOURCE_PIC;
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) return SOURCE_PNM;
    if (starts_with(data, size, "#?RADIANCE\n", 11) || starts_with(data, size, "#?RGBE\n", 7)) return SOURCE_HDR;
    return SOURCE_TGA;
}

// The library takes its whole buffer for a PNG's inflated rows before it inflates anything:
// (bytes per row + 1 filter byte) x rows, from the IHDR at the start of the file. Deflate
// packs at most 1032 bytes into one, so a file that cannot hold those rows is refused.
static bool png_rows_fit(const uint8_t* data, uint64_t size, uint64_t width, uint64_t height) {
    if (size < 29) return true;  // no IHDR to read: the library refuses the file itself
    uint64_t depth = data[24], colour = data[25];
    uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    uint64_t row_bytes = (width * channels * depth + 7) / 8;  // below 2^38
    return (row_bytes + 1) * height / 1032 <= size;
}

bool codec_png_declares_too_much(const uint8_t* data, uint64_t size) {
    // The library refuses the file in its IHDR, which comes first, before it reads the rest.
    if (size < 8 + 8 + 13 || !starts_with(data, size, "\x89PNG\r\n\x1A\n", 8) || read_be32(data + 8) != 13 ||
        memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    uint64_t width = read_be32(data + 16), height = read_be32(data + 20);
    if (width == 0 || height == 0) return false;
    return width > LIBRARY_MAX_SIDE || height > LIBRARY_MAX_SIDE || width * height > CODEC_MAX_PIXELS;
}

bool codec_picture_fits(const uint8_t* data, uint64_t size, CodecSource source, int64_t width, int64_t height,
                        bool sixteen_bit, bool cut_short) {
    if (width <= 0 || height <= 0 || width > (1ll << 31) || height > (1ll << 31)) return false;
    uint64_t pixels = (uint64_t)width * (uint64_t)height;  // below 2^62
    if (pixels > CODEC_MAX_PIXELS) return false;
    // The library turns 16-bit samples into 8 bits through a buffer whose size it computes as
    // an int of 4 channels x 2 bytes x pixels, unchecked.
    if (sixteen_bit && pixels > INT32_MAX / 8) return false;
    if (source == SOURCE_PNG && !png_rows_fit(data, size, (uint64_t)width, (uint64_t)height)) return false;
    uint64_t per_byte = source == SOURCE_BMP && codec_bmp_is_rle(data, size) ? BMP_RLE_PIXELS_PER_BYTE : PIXELS_PER_BYTE[source];
    if (cut_short && per_byte < CUT_SHORT_PIXELS_PER_BYTE) per_byte = CUT_SHORT_PIXELS_PER_BYTE;
    return pixels / per_byte <= size;
}
