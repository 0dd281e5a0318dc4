// What the plug-in reads of a file's own bytes rather than through WIC: the sizes JPEG, PNG, GIF
// and icon headers declare (some decoders take memory for the whole picture as they open a file),
// whether a PNG is animated, and each GIF frame's control block. Pure reading within
// [data, data + size): no WIC, no allocation.
#include <string.h>

#include "gif_blocks.h"
#include "wiccodec.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return (uint32_t)p[1] << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

bool is_png(const uint8_t* data, uint64_t size) { return size >= 8 && memcmp(data, PNG_SIGNATURE, 8) == 0; }

// A PNG's IHDR size; fits when there is none to read.
bool png_fits(const uint8_t* data, uint64_t size) {
    if (!is_png(data, size) || size < 24 || memcmp(data + 12, "IHDR", 4) != 0) return true;
    return wic_size_fits(be32(data + 16), be32(data + 20));
}

// The first frame header (SOF0 to SOF15, not DHT, JPG or DAC) before the image data.
bool jpeg_fits(const uint8_t* data, uint64_t size) {
    uint64_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return true;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            at++;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return true;  // image data or the end: no frame header
        uint64_t length = be16(data + at + 2);
        if (length < 2) return true;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8 || at + 9 > size) return true;
            return wic_size_fits(be16(data + at + 7), be16(data + at + 5));
        }
        at += 2 + length;
    }
    return true;
}

// The logical screen and every image descriptor of a GIF; the decoder keeps every frame's
// indices at once, so their sum is bounded too.
int32_t gif_check(const uint8_t* data, uint64_t size) {
    if (size < 13) return WIC_OK;
    uint64_t screen_width = le16(data + 6), screen_height = le16(data + 8);
    if (screen_width && screen_height && !wic_size_fits(screen_width, screen_height)) return WIC_PICTURE_TOO_LARGE;
    uint64_t indices = 0;
    int32_t result = WIC_OK;
    gif_walk(data, size, [&](uint8_t block, uint64_t at) {
        if (block != 0x2C) return true;
        uint64_t width = le16(data + at + 5), height = le16(data + at + 7);
        indices += width * height;
        if (width && height && !wic_size_fits(width, height)) result = WIC_PICTURE_TOO_LARGE;
        else if (indices > WIC_MAX_OUTPUT_BYTES) result = WIC_ANIMATION_TOO_LARGE;
        return result == WIC_OK;
    });
    return result;
}

bool is_gif(const uint8_t* data, uint64_t size) {
    return size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0);
}

// Every picture of an icon or cursor: PNG entries by their IHDR, bitmap entries by their
// header (whose height counts the mask too). A directory that does not hold together (other
// formats may start with the same four bytes) is left to the decoder.
bool icon_fits(const uint8_t* data, uint64_t size) {
    uint64_t count = le16(data + 4), directory_end = 6 + count * 16;
    if (count == 0 || directory_end > size) return true;
    for (uint64_t i = 0; i < count; i++)
        if (data[6 + i * 16 + 3] != 0 || le32(data + 6 + i * 16 + 12) < directory_end) return true;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t entry = 6 + i * 16;
        uint64_t length = le32(data + entry + 8), offset = le32(data + entry + 12);
        if (offset >= size) continue;
        uint64_t left = size - offset < length ? size - offset : length;
        const uint8_t* image = data + offset;
        if (is_png(image, left)) {
            if (!png_fits(image, left)) return false;
        } else if (left >= 12) {
            int64_t height = (int32_t)le32(image + 8);
            if (height < 0) height = -height;
            uint64_t width = le32(image + 4);
            if (width && height && !wic_size_fits(width, (uint64_t)(height + 1) / 2)) return false;
        }
    }
    return true;
}

}  // namespace

int32_t wic_declared_size_check(const uint8_t* data, uint64_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return jpeg_fits(data, size) ? WIC_OK : WIC_PICTURE_TOO_LARGE;
    if (is_png(data, size)) return png_fits(data, size) ? WIC_OK : WIC_PICTURE_TOO_LARGE;
    if (is_gif(data, size)) return gif_check(data, size);
    if (size >= 6 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
        return icon_fits(data, size) ? WIC_OK : WIC_PICTURE_TOO_LARGE;
    return WIC_OK;
}

bool wic_is_animated_png(const uint8_t* data, uint64_t size) {
    if (!is_png(data, size)) return false;
    for (uint64_t at = 8; at + 8 <= size;) {
        uint64_t length = be32(data + at);
        const uint8_t* type = data + at + 4;
        if (memcmp(type, "acTL", 4) == 0) return true;
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) return false;
        at += 12 + length;
    }
    return false;
}

void wic_gif_controls(const uint8_t* data, uint64_t size, GifControl* controls, uint32_t count) {
    if (!is_gif(data, size)) return;
    GifControl pending = {};
    uint32_t image = 0;
    gif_walk(data, size, [&](uint8_t block, uint64_t at) {
        if (block == 0x2C) {
            controls[image++] = pending;
            pending = GifControl{};
            return image < count;
        }
        // A graphic control extension: label 0xF9, a sub-block of 4 bytes.
        if (at + 8 <= size && data[at + 1] == 0xF9 && data[at + 2] >= 4) {
            pending.present = true;
            pending.packed = data[at + 3];
            pending.delay = (uint16_t)le16(data + at + 4);
            pending.transparent_index = data[at + 6];
        }
        return true;
    });
}
