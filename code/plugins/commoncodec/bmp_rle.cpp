// Run-length coded BMP (RLE8 and RLE4), which stb_image does not read: the header, the palette
// and the runs decoded here into R, G, B, A. Reads only within [data, data + size) and writes
// only inside the one picture block it takes; a run past its row or past the picture is cut off
// there. Does not read a top-down run-length bitmap (the format defines none) or a bit count
// other than the compression's own.
#include <string.h>

#include "codec.h"

namespace {

constexpr uint64_t FILE_HEADER_BYTES = 14;
constexpr uint32_t COMPRESSION_RLE8 = 1, COMPRESSION_RLE4 = 2;
// The escapes a zero count introduces; any larger code starts a stretch of that many pixels
// given one by one.
constexpr uint8_t END_OF_LINE = 0, END_OF_BITMAP = 1, DELTA = 2;
// A pixel whose index lies beyond the palette: opaque black, as the library gives it in a BMP
// that is not run-length coded.
constexpr uint8_t OUTSIDE_PALETTE[4] = {0, 0, 0, 255};

uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool header_size_known(uint32_t header) { return header == 40 || header == 56 || header == 108 || header == 124; }

struct RleBitmap {
    uint32_t bits;             // 8 or 4 bits per index
    int64_t width, height;     // both positive; rows are stored bottom row first
    uint64_t data_offset;      // the first byte of the runs, within the file
    uint8_t colours[256][4];   // R, G, B, A for every index the bits can name
};

// The headers and the palette: the count of colours used (0: as many as the bits can name,
// more than that: no more), each entry 4 bytes between the headers and the runs.
bool read_bitmap(const uint8_t* data, uint64_t size, RleBitmap* bitmap) {
    if (!codec_bmp_is_rle(data, size)) return false;
    uint64_t header = le32(data + 14);
    if (size < FILE_HEADER_BYTES + header) return false;
    uint32_t compression = le32(data + 30);
    bitmap->bits = le16(data + 28);
    if (le16(data + 26) != 1 || bitmap->bits != (compression == COMPRESSION_RLE8 ? 8u : 4u)) return false;
    bitmap->width = (int32_t)le32(data + 18);
    bitmap->height = (int32_t)le32(data + 22);
    if (bitmap->width <= 0 || bitmap->height <= 0) return false;  // a negative height is top-down
    bitmap->data_offset = le32(data + 10);
    uint64_t palette_at = FILE_HEADER_BYTES + header;
    if (bitmap->data_offset < palette_at || bitmap->data_offset >= size) return false;
    uint64_t most = 1u << bitmap->bits, used = le32(data + 46);
    if (used == 0 || used > most) used = most;
    uint64_t present = (bitmap->data_offset - palette_at) / 4;
    uint64_t entries = used < present ? used : present;
    if (entries == 0) return false;
    for (uint64_t i = 0; i < 256; i++) {
        uint8_t* colour = bitmap->colours[i];
        if (i >= entries) {
            memcpy(colour, OUTSIDE_PALETTE, 4);
            continue;
        }
        const uint8_t* entry = data + palette_at + 4 * i;  // B, G, R and a byte that is not used
        colour[0] = entry[2], colour[1] = entry[1], colour[2] = entry[0], colour[3] = 255;
    }
    return true;
}

// The picture being written: x from the left, y from the bottom row up, as the runs count them.
struct Canvas {
    uint8_t* pixels;  // width x height x 4, top row first
    uint64_t width, height;
    uint64_t x, y;
    bool written;  // whether any pixel was
};

// count pixels at the position, indices given by index(i), those past the row's end dropped.
template <typename Index>
void put_pixels(Canvas* c, const RleBitmap& bitmap, uint64_t count, Index index) {
    if (c->x < c->width && c->y < c->height) {
        uint64_t room = c->width - c->x, n = count < room ? count : room;
        uint8_t* p = c->pixels + ((c->height - 1 - c->y) * c->width + c->x) * 4;
        for (uint64_t i = 0; i < n; i++, p += 4) memcpy(p, bitmap.colours[index(i)], 4);
        c->written = c->written || n > 0;
    }
    c->x += count;
}

}  // namespace

bool codec_bmp_is_rle(const uint8_t* data, uint64_t size) {
    if (size < 34 || data[0] != 'B' || data[1] != 'M' || !header_size_known(le32(data + 14))) return false;
    uint32_t compression = le32(data + 30);
    return compression == COMPRESSION_RLE8 || compression == COMPRESSION_RLE4;
}

int32_t bmp_rle_decode(const uint8_t* data, int32_t size, CodecPicture* out) {
    *out = CodecPicture{};
    if (size < 0) return CODEC_NO_IMAGE;
    uint64_t end = (uint64_t)size;
    RleBitmap bitmap;
    if (!read_bitmap(data, end, &bitmap)) return CODEC_NO_IMAGE;
    if (!codec_picture_fits(data, end, SOURCE_BMP, bitmap.width, bitmap.height, false)) return CODEC_PICTURE_TOO_LARGE;
    uint64_t bytes = (uint64_t)bitmap.width * (uint64_t)bitmap.height * 4;
    uint8_t* pixels = (uint8_t*)codec_block_new(bytes);
    if (!pixels) return CODEC_OUT_OF_MEMORY;
    memset(pixels, 0, bytes);  // what no run reaches stays transparent black

    Canvas c = {pixels, (uint64_t)bitmap.width, (uint64_t)bitmap.height, 0, 0, false};
    bool eight = bitmap.bits == 8, ended = false;
    uint64_t at = bitmap.data_offset;
    while (!ended && c.y < c.height && end - at >= 2) {
        uint8_t count = data[at], code = data[at + 1];
        at += 2;
        if (count > 0) {
            // A run: one index, or two of four bits taking turns (the high one first).
            put_pixels(&c, bitmap, count, [&](uint64_t i) { return eight ? code : i % 2 ? code & 15 : code >> 4; });
        } else if (code == END_OF_LINE) {
            c.x = 0;
            c.y++;
        } else if (code == END_OF_BITMAP) {
            ended = true;
        } else if (code == DELTA) {
            if (end - at < 2) break;
            c.x += data[at];
            c.y += data[at + 1];
            at += 2;
        } else {
            // code indices of their own, packed as the bits say, padded to a whole 16-bit word;
            // those the file holds are used.
            uint64_t packed = eight ? code : (code + 1u) / 2, left = end - at;
            uint64_t held = eight ? (packed < left ? packed : left) : (packed < left ? code : 2 * left);
            const uint8_t* indices = data + at;
            put_pixels(&c, bitmap, held, [&](uint64_t i) { return eight ? indices[i] : i % 2 ? indices[i / 2] & 15 : indices[i / 2] >> 4; });
            uint64_t padded = (packed + 1) & ~1ull;
            at += padded < left ? padded : left;
        }
    }
    // complete is false for a file that ends before its end-of-bitmap code and its last row: it
    // is shown as far as it goes (the rows it holds, the rest transparent) and marked cut short.
    // Only one of which nothing could be read is refused.
    bool complete = ended || c.y >= c.height;
    if (!complete && !c.written) {
        codec_block_free(pixels);
        return CODEC_NO_IMAGE;
    }
    *out = CodecPicture{pixels, (int)bitmap.width, (int)bitmap.height, !complete};
    return CODEC_OK;
}
