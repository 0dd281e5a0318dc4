// What a file holds of the pixels its header declares, for the formats whose reader in the
// library goes on past the end of the input as if it read zero bytes and says nothing: BMP,
// TGA and PSD, raw or run-length coded, binary PNM and GIF. The header tells where the pixels
// start and how many bytes they take (raw), or the runs are walked as the library walks them
// (coded); nothing is decoded. Reads only within [data, data + size). The formats left out end
// early only as the library refuses: JPEG, PNG, PIC, and HDR through its own check.
#include "codec.h"

namespace {

uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

constexpr CodecHeld WHOLE = {};
CodecHeld cut(bool any_pixel, uint64_t length = 0) { return CodecHeld{true, any_pixel, length}; }

// A walk of runs goes from one packet to the next, each found only once the one before it is
// read: the bytes some way ahead are asked for early (the walk of a file of long packets then
// takes 0.6 of the time).
constexpr uint64_t PREFETCH_DISTANCE = 4096;
void prefetch_ahead(const uint8_t* data, uint64_t size, uint64_t at) {
    if (size - at > PREFETCH_DISTANCE) __builtin_prefetch(data + at + PREFETCH_DISTANCE);
}

// BI_RGB and BI_BITFIELDS (the library refuses the other compressions; run-length coding has a
// reader of its own) store rows padded to whole 32-bit words, bottom row first unless the
// height is negative, from the offset the file header gives; the last row's padding is not
// needed. The library reads them a pixel at a time.
CodecHeld bmp_held(const uint8_t* data, uint64_t size, uint64_t width, uint64_t height) {
    uint64_t header = le32(data + 14);
    if (size < 14 + header) return cut(false);  // the header itself, palette and pixels to come
    uint64_t offset = le32(data + 10);
    uint64_t bits = header == 12 ? le16(data + 24) : le16(data + 28);
    uint32_t compression = header == 12 ? 0 : le32(data + 30);
    if (compression != 0 && compression != 3) return WHOLE;
    uint64_t row = (width * bits + 31) / 32 * 4;
    if (offset + row * (height - 1) + (width * bits + 7) / 8 <= size) return WHOLE;
    return cut(size >= offset + (bits + 7) / 8);
}

// The pixels of a run-length coded TGA from start: a packet byte, then one pixel repeated (high
// bit set) or that many pixels; a packet may run on into the next row, and past the last pixel
// it is cut off there.
CodecHeld tga_runs_held(const uint8_t* data, uint64_t size, uint64_t at, uint64_t pixels, uint64_t pixel_bytes) {
    uint64_t done = 0;
    while (done < pixels) {
        if (at >= size) return cut(done > 0);
        prefetch_ahead(data, size, at);
        uint8_t packet = data[at++];
        uint64_t count = (packet & 127u) + 1, wanted = count < pixels - done ? count : pixels - done;
        uint64_t values = packet & 128u ? 1 : wanted;
        uint64_t held = (size - at) / pixel_bytes;
        if (held < values) return cut(done + held > 0);
        at += values * pixel_bytes;
        done += wanted;
    }
    return WHOLE;
}

// After the 18-byte header and the image ID, a colour-mapped file (types 1 and 9) has its colour
// map, which the library reads after skipping as many bytes as the map's first index. Types 1, 2
// and 3 are raw, bottom row first unless the header says otherwise; the library reads most of
// them a row at a time.
CodecHeld tga_held(const uint8_t* data, uint64_t size, uint64_t width, uint64_t height) {
    if (size < 18) return cut(false);
    uint32_t type = data[2];
    uint64_t map_bytes = data[1] ? le16(data + 3) + (uint64_t)le16(data + 5) * ((data[7] + 7u) / 8) : 0;
    uint64_t start = 18 + (uint64_t)data[0] + map_bytes, pixels = width * height, pixel_bytes = (data[16] + 7u) / 8;
    if (pixel_bytes == 0) return WHOLE;  // the library refuses it
    if (type >= 9) return tga_runs_held(data, size, start, pixels, pixel_bytes);
    uint64_t length = start + pixels * pixel_bytes;
    if (length <= size) return WHOLE;
    return cut(size >= start + pixel_bytes, length);
}

// The first channels (four at most) of a PSD's composite picture, after the 26-byte header and
// three sections that each give their length: the library reads each channel's samples in
// turn, so a pixel has all of its samples only once the last channel read has begun.
CodecHeld psd_held(const uint8_t* data, uint64_t size, uint64_t width, uint64_t height) {
    uint64_t at = 26;
    for (int section = 0; section < 3; section++) {
        if (size < at + 4) return cut(false);
        at += 4 + (uint64_t)be32(data + at);
    }
    if (size < at + 2) return cut(false);
    uint32_t compression = be16(data + at);
    at += 2;
    uint64_t channels = be16(data + 12), read = channels < 4 ? channels : 4, pixels = width * height;
    if (read == 0) return WHOLE;
    if (compression == 0) {
        uint64_t sample_bytes = be16(data + 22) == 16 ? 2 : 1, plane = pixels * sample_bytes;
        if (at + read * plane <= size) return WHOLE;
        return cut(size >= at + (read - 1) * plane + sample_bytes);
    }
    if (compression != 1) return WHOLE;  // the library refuses it
    // The byte counts of every row of every channel, which the library skips, then each
    // channel's PackBits: a byte n, then n + 1 bytes as they are (n below 128), one byte
    // repeated 257 - n times (above 128), or nothing (128). Whatever its depth, the library
    // takes a byte for a sample here.
    at += height * channels * 2;
    for (uint64_t channel = 0; channel < read; channel++) {
        bool last = channel == read - 1;
        for (uint64_t done = 0; done < pixels;) {
            if (at >= size) return cut(last && done > 0);
            prefetch_ahead(data, size, at);
            uint32_t n = data[at++];
            if (n == 128) continue;
            uint64_t count = n < 128 ? n + 1 : 257 - n, values = n < 128 ? count : 1;
            if (count > pixels - done) return WHOLE;  // the library refuses the runs
            if (size - at < values) return cut(last && done + (n < 128 ? size - at : 0) > 0);
            at += values;
            done += count;
        }
    }
    return WHOLE;
}

// Binary PNM: the samples follow the header, one or two bytes each. The library reads all of
// them in one call, which from memory copies nothing when the file holds fewer.
CodecHeld pnm_held(const uint8_t* data, uint64_t size, uint64_t width, uint64_t height) {
    PnmHeader header;
    if (!pnm_read_header(data, size, &header) || !header.numbers_fit) return WHOLE;
    uint64_t pixel_bytes = (uint64_t)header.channels * (header.max_value > 255 ? 2 : 1);
    uint64_t length = header.data_offset + width * height * pixel_bytes;
    if (length <= size) return WHOLE;
    return cut(size - header.data_offset >= pixel_bytes, length);
}

// The LZW codes of a GIF's first image, as the library reads them from the sub-blocks from at
// on, of a file that ends inside them: whether it decodes a pixel before the end, or reaches
// the end code (the image is then whole, the file only lacks what follows it).
CodecHeld gif_codes_held(const uint8_t* data, uint64_t size, uint64_t at, uint32_t min_size) {
    const uint32_t clear = 1u << min_size;
    uint32_t code_size = min_size + 1, avail = clear + 2, bits = 0, valid = 0;
    bool first = true, previous = false, pixel = false;
    while (at < size) {
        uint64_t block = data[at++], end = at + block < size ? at + block : size;
        for (; at < end; at++) {
            bits |= (uint32_t)data[at] << valid;
            valid += 8;
            while (valid >= code_size) {
                uint32_t code = bits & ((1u << code_size) - 1);
                bits >>= code_size;
                valid -= code_size;
                if (code == clear) {
                    code_size = min_size + 1, avail = clear + 2, previous = false, first = false;
                } else if (code == clear + 1) {
                    return WHOLE;
                } else if (code <= avail && !first && (previous || code != avail)) {
                    if (previous) avail++;
                    pixel = previous = true;
                    if ((avail & ((1u << code_size) - 1)) == 0 && avail <= 0x0FFF) code_size++;
                } else {
                    return WHOLE;  // the library refuses the codes
                }
            }
        }
    }
    return cut(pixel);
}

// The blocks before the first image (extensions, each a chain of sub-blocks), its descriptor
// and colour table, and the chain of sub-blocks of its LZW data, ended by an empty one.
CodecHeld gif_held(const uint8_t* data, uint64_t size) {
    uint64_t at = 13;
    if (size < at) return cut(false);
    if (data[10] & 0x80) at += 3ull << ((data[10] & 7) + 1);
    auto skip_chain = [&](uint64_t* p) {  // false when the file ends inside the chain
        for (;;) {
            if (*p >= size) return false;
            uint64_t block = data[(*p)++];
            if (block == 0) return true;
            *p += block;
        }
    };
    for (;;) {
        if (at >= size) return cut(false);
        uint8_t tag = data[at++];
        if (tag == 0x21) {
            at++;  // the extension's label
            if (!skip_chain(&at)) return cut(false);
        } else if (tag == 0x2C) {
            if (size < at + 9) return cut(false);
            uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) at += 3ull << ((flags & 7) + 1);
            if (at >= size) return cut(false);
            uint32_t min_size = data[at++];
            if (min_size > 12) return WHOLE;  // the library refuses it
            uint64_t end = at;
            return skip_chain(&end) ? WHOLE : gif_codes_held(data, size, at, min_size);
        } else {
            return WHOLE;  // the trailer or a block the library refuses: no image
        }
    }
}

}  // namespace

CodecHeld codec_file_held(const uint8_t* data, uint64_t size, CodecSource source, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || (uint64_t)width * (uint64_t)height > CODEC_MAX_PIXELS) return WHOLE;
    uint64_t w = (uint64_t)width, h = (uint64_t)height;
    switch (source) {
    case SOURCE_BMP: return bmp_held(data, size, w, h);
    case SOURCE_TGA: return tga_held(data, size, w, h);
    case SOURCE_PSD: return psd_held(data, size, w, h);
    case SOURCE_PNM: return pnm_held(data, size, w, h);
    case SOURCE_GIF: return gif_held(data, size);
    default: return WHOLE;
    }
}
