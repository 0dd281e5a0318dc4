// The JPEG check made before stb_image sees a file: Huffman tables the library would store past
// its arrays. Reads only within [data, data + size); bytes past the end count as zeros, as the
// library reads them.
#include "codec.h"

namespace {

uint8_t byte_at(const uint8_t* data, uint64_t size, uint64_t at) { return at < size ? data[at] : 0; }

}  // namespace

// A Huffman table whose 16 code counts add up to more than 256 makes the library write past its
// 257 code sizes and 256 values, onto the tables that follow. Every table it reads sits in a
// segment that starts with the bytes FF C4 (fill bytes before C4 are more FFs), and those bytes
// cannot occur inside entropy-coded data, so every such place is checked, reading the segment
// exactly as the library does.
bool codec_jpeg_is_safe(const uint8_t* data, uint64_t size) {
    for (uint64_t at = 0; at + 1 < size; at++) {
        if (data[at] != 0xFF || data[at + 1] != 0xC4) continue;
        uint64_t p = at + 2;
        int64_t left = ((int64_t)byte_at(data, size, p) << 8 | byte_at(data, size, p + 1)) - 2;
        p += 2;
        while (left > 0 && p < size) {
            uint8_t q = byte_at(data, size, p++);
            if ((q >> 4) > 1 || (q & 15) > 3) break;  // the library stops with an error here
            int64_t n = 0;
            for (int i = 0; i < 16; i++) n += byte_at(data, size, p++);
            if (n > 256) return false;
            p += (uint64_t)n;
            left -= 17 + n;
        }
    }
    return true;
}
