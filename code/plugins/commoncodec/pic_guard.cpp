// The Softimage PIC check made before stb_image sees a file: the packet list that describes
// the channels is read with the library's own steps. Reads only within [data, data + size).
#include <string.h>

#include "codec.h"

namespace {

constexpr uint64_t PIC_PACKETS_AT = 104;  // magic, 84 bytes, "PICT", size, ratio, fields, pad
constexpr int PIC_MAX_PACKETS = 10;

}  // namespace

// When the library cannot decode a PIC it drops its buffer and still converts the null block
// to the channel count asked for: any count but 4 dereferences null (CVE-2023-43898). The
// plug-in always asks for 4, which the library returns untouched, so that path cannot run; on
// top of that, a packet list the library would stop at (more than ten packets, a size other
// than 8 bits, an unknown compression, a list cut by the end of the file, no channel at all)
// is refused here, before any pixel buffer exists.
bool codec_pic_is_safe(const uint8_t* data, uint64_t size) {
    static const uint8_t MAGIC[4] = {0x53, 0x80, 0xF6, 0x34};
    if (size < 92 || memcmp(data, MAGIC, 4) != 0 || memcmp(data + 88, "PICT", 4) != 0) return true;  // not PIC
    uint64_t at = PIC_PACKETS_AT;
    uint8_t channels = 0;
    for (int count = 0;; count++) {
        if (count == PIC_MAX_PACKETS) return false;
        // The library reads the four bytes and only then asks whether it ran out of input.
        if (at + 4 >= size) return false;
        uint8_t chained = data[at], bits = data[at + 1], type = data[at + 2], channel = data[at + 3];
        at += 4;
        if (bits != 8 || type > 2) return false;
        channels |= channel;
        if (!chained) break;
    }
    return (channels & 0xF0) != 0;  // red, green, blue or alpha: bits 0x80, 0x40, 0x20, 0x10
}
