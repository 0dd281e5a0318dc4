// The PNG adjustment made before stb_image sees a file: empty IDAT chunks ahead of the image
// data are left out. Reads only within [data, data + size); writes only into its own copy.
#include <string.h>

#include "codec.h"

namespace {

uint32_t read_be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

}  // namespace

// A PNG may begin its image data with IDAT chunks of no bytes. The library then copies 0 bytes
// into a buffer it has not allocated yet, a null pointer, which C leaves undefined. Those
// chunks carry nothing, so a copy without them decodes to the same picture.
const uint8_t* codec_png_without_empty_idat(const uint8_t* data, int32_t size, int32_t* new_size) {
    *new_size = size;
    // The library reads a chunk whose 8 header bytes are present, its CRC even when cut off.
    uint64_t end = (uint64_t)size, pos = 8, empty = 0;
    for (; pos + 8 <= end; pos += 12 + (uint64_t)read_be32(data + pos)) {
        if (memcmp(data + pos + 4, "IDAT", 4) != 0) continue;
        if (read_be32(data + pos)) break;
        empty++;
    }
    if (!empty) return data;
    uint8_t* copy = (uint8_t*)api.scratch_realloc(nullptr, end);
    if (!copy) return nullptr;
    memcpy(copy, data, 8);
    uint64_t out = 8;
    for (pos = 8; pos + 8 <= end;) {
        uint64_t chunk = 12 + (uint64_t)read_be32(data + pos);
        bool idat = memcmp(data + pos + 4, "IDAT", 4) == 0;
        if (idat && chunk > 12) break;  // the image data begins: the rest goes as it is
        uint64_t present = chunk < end - pos ? chunk : end - pos;
        if (!idat) {
            memcpy(copy + out, data + pos, present);
            out += present;
        }
        pos += present;
    }
    if (pos < end) {
        memcpy(copy + out, data + pos, end - pos);
        out += end - pos;
    }
    *new_size = (int32_t)out;
    return copy;
}
