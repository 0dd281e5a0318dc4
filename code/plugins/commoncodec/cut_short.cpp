// Whether a file the library decoded ends before the pixels its header declares. The library
// reads past the end of an uncompressed BMP or TGA as zero bytes and says nothing, so the part
// the file lacks comes out black (or transparent); the header tells how long the file should
// be. Compressed files (RLE) and the other formats are not measured here: the library refuses
// those that end early.
#include "codec.h"

namespace {

uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store rows of whole 32-bit words, bottom row first
// unless the height is negative, from the offset the file header gives.
bool bmp_cut_short(const uint8_t* data, uint64_t size) {
    if (size < 30) return false;
    uint64_t offset = le32(data + 10), header = le32(data + 14);
    uint64_t width, height, bits, compression = 0;
    if (header == 12) {
        width = le16(data + 18), height = le16(data + 20), bits = le16(data + 24);
    } else {
        if (size < 34) return false;
        int32_t w = (int32_t)le32(data + 18), h = (int32_t)le32(data + 22);
        width = w < 0 ? 0 : (uint64_t)w;
        height = h < 0 ? (uint64_t)(-(int64_t)h) : (uint64_t)h;
        bits = le16(data + 28), compression = le32(data + 30);
    }
    if (compression != 0 && compression != 3 && compression != 6) return false;
    uint64_t row = (width * bits + 31) / 32 * 4;  // each below 2^32: no overflow
    return offset + row * height > size;
}

// Types 1 (colour-mapped), 2 (true colour) and 3 (grey) are stored raw after the 18-byte
// header, the image ID and the colour map.
bool tga_cut_short(const uint8_t* data, uint64_t size) {
    if (size < 18) return false;
    uint32_t type = data[2];
    if (type != 1 && type != 2 && type != 3) return false;
    uint64_t map_bytes = data[1] ? (uint64_t)le16(data + 5) * ((data[7] + 7u) / 8) : 0;
    uint64_t start = 18 + (uint64_t)data[0] + map_bytes;
    uint64_t pixels = (uint64_t)le16(data + 12) * le16(data + 14);
    return start + pixels * ((data[16] + 7u) / 8) > size;
}

}  // namespace

bool codec_cut_short(const uint8_t* data, uint64_t size) {
    switch (codec_source_of(data, size)) {
    case SOURCE_BMP: return bmp_cut_short(data, size);
    case SOURCE_TGA: return tga_cut_short(data, size);
    default: return false;
    }
}
