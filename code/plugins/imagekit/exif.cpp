// The EXIF orientation readers of exif.h. Every read is checked against the size given: a
// file that lies about its offsets reads as "no orientation", never past its end.
#include "exif.h"

namespace {

uint32_t read16(const uint8_t* p, bool big) { return big ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]); }
uint32_t read32(const uint8_t* p, bool big) {
    return big ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
               : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

constexpr uint32_t TAG_ORIENTATION = 274;
constexpr uint32_t TYPE_SHORT = 3;

}  // namespace

int exif_orientation_of_tiff(const uint8_t* tiff, size_t size) {
    if (!tiff || size < 8) return ORIENT_NONE;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42) big = true;
    else return ORIENT_NONE;
    uint64_t ifd = read32(tiff + 4, big);
    if (ifd + 2 > size) return ORIENT_NONE;
    uint32_t count = read16(tiff + ifd, big);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = ifd + 2 + (uint64_t)i * 12;
        if (at + 12 > size) return ORIENT_NONE;
        if (read16(tiff + at, big) != TAG_ORIENTATION) continue;
        // A SHORT of count 1 sits in the first two bytes of the value field.
        if (read16(tiff + at + 2, big) != TYPE_SHORT || read32(tiff + at + 4, big) < 1) return ORIENT_NONE;
        uint32_t value = read16(tiff + at + 8, big);
        return value >= 1 && value <= 8 ? (int)value : ORIENT_NONE;
    }
    return ORIENT_NONE;
}

int exif_orientation_of_block(const uint8_t* block, size_t size) {
    static const uint8_t header[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (block && size >= 6) {
        bool has_header = true;
        for (int i = 0; i < 6; i++) has_header = has_header && block[i] == header[i];
        if (has_header) return exif_orientation_of_tiff(block + 6, size - 6);
    }
    return exif_orientation_of_tiff(block, size);
}

int exif_orientation_of_jpeg(const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return ORIENT_NONE;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return ORIENT_NONE;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // padding before a marker
            at++;
            continue;
        }
        // Markers without a length, and the image data, which no metadata segment follows.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return ORIENT_NONE;
        size_t length = (size_t)data[at + 2] << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) return ORIENT_NONE;
        if (marker == 0xE1 && length >= 8) {
            const uint8_t* body = data + at + 4;
            if (body[0] == 'E' && body[1] == 'x' && body[2] == 'i' && body[3] == 'f' && body[4] == 0 && body[5] == 0)
                return exif_orientation_of_tiff(body + 6, length - 2 - 6);
        }
        at += 2 + length;
    }
    return ORIENT_NONE;
}
