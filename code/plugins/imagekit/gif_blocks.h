// A GIF's block structure read from its own bytes: the chain of data sub-blocks, the walk over
// the extensions and images after the header, and the number of images the walk finds. Pure
// reading within [data, data + size); no decoding, no allocation.
#pragma once
#include <stdint.h>

// Skips a chain of GIF data sub-blocks (a length byte, then that many bytes, up to a 0); the
// position after it, or size when the chain runs off the end.
inline uint64_t gif_skip_sub_blocks(const uint8_t* data, uint64_t size, uint64_t at) {
    while (at < size) {
        uint8_t length = data[at];
        at += 1 + (uint64_t)length;
        if (length == 0) return at;
    }
    return size;
}

// Walks the blocks of a GIF after its header and global colour table: visit(block, at) for each
// extension (block 0x21, at its introducer) and image (block 0x2C, at its descriptor) until it
// returns false, the trailer comes, the bytes end, or a byte starts no block.
template <typename Visit>
void gif_walk(const uint8_t* data, uint64_t size, Visit visit) {
    if (size < 13) return;
    uint64_t at = 13;
    if (data[10] & 0x80) at += 3ull << ((data[10] & 7) + 1);
    while (at < size) {
        uint8_t block = data[at];
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            if (!visit(block, at)) return;
            at = gif_skip_sub_blocks(data, size, at + 2);
        } else if (block == 0x2C) {  // an image: its descriptor, colour table, code size, data
            if (at + 10 > size || !visit(block, at)) return;
            uint8_t flags = data[at + 9];
            at += 10;
            if (flags & 0x80) at += 3ull << ((flags & 7) + 1);
            at = gif_skip_sub_blocks(data, size, at + 1);
        } else {
            return;
        }
    }
}

// The images (frames) the walk finds: those of a file cut short too, as far as it goes.
inline uint64_t gif_image_count(const uint8_t* data, uint64_t size) {
    uint64_t count = 0;
    gif_walk(data, size, [&](uint8_t block, uint64_t) {
        count += block == 0x2C;
        return true;
    });
    return count;
}
