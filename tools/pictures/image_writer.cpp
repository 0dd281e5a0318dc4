// The fixture writers declared in image_writer.h. PNG data is written here chunk by chunk so
// that tests can reorder, drop or damage chunks; only the deflate step is stb_image_write's.
#include "image_writer.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image_write.h>

// Not declared in the library's header, but defined with C linkage by its implementation.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

// Encodes small pictures into complete image files held in memory, from an Image of R, G, B, A
// bytes with the top row first. For PNG, chunk builders fill PngChunk values, scanlines gain their
// filter bytes and pass through zlib, and png_file adds signature, lengths and checksums. Other
// formats either come from stb_image_write, collected by append_bytes, or are put together by
// hand, mostly with the big-endian helpers. The last functions make streams and JPEG segments for
// tests to combine. Callers must pass pixel data that matches the stated width and height.
Image solid_image(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Image image{width, height, Bytes((size_t)width * height * 4)};
    for (size_t i = 0; i < (size_t)width * height; i++) {
        image.rgba[i * 4 + 0] = r;
        image.rgba[i * 4 + 1] = g;
        image.rgba[i * 4 + 2] = b;
        image.rgba[i * 4 + 3] = a;
    }
    return image;
}

// A repeatable pattern whose channels wrap at 256 and differ from one another, so swapped channels
// or shifted rows show up. Pixel (1, 1) is 48, 48, 16 with alpha 41; without alpha the last byte
// is 255.
Image pattern_image(uint32_t width, uint32_t height, bool with_alpha) {
    Image image{width, height, Bytes((size_t)width * height * 4)};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = &image.rgba[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x * 37 + y * 11);
            p[1] = (uint8_t)(y * 41 + 7);
            p[2] = (uint8_t)(x * 13 ^ y * 29);
            p[3] = with_alpha ? (uint8_t)(x * 17 + y * 23 + 1) : 255;
        }
    return image;
}

void set_pixel(Image* image, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = &image->rgba[((size_t)y * image->width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// CRC-32 one bit at a time, lowest bit first, with the register starting as all ones and inverted
// at the end. No bytes give 0.
uint32_t png_crc(const uint8_t* bytes, size_t count) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        c ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void put_be32(Bytes* out, uint32_t value) {
    // Highest byte first: 0x01020304 becomes 01 02 03 04. shift is signed so that the loop can end
    // below zero.
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back((uint8_t)(value >> shift));
}

void put_be16(Bytes* out, uint16_t value) {
    out->push_back((uint8_t)(value >> 8));
    out->push_back((uint8_t)value);
}

// Writes the chunks just as listed, without checking their order or content, so a deliberately
// broken list still gets correct lengths and checksums. Each type must hold at least four
// characters.
Bytes png_file(const std::vector<PngChunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const PngChunk& chunk : chunks) {
        put_be32(&out, (uint32_t)chunk.data.size());
        // An index rather than a pointer, because the inserts that follow may move the vector's
        // storage.
        size_t type_at = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.begin() + 4);
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        // The checksum covers the type and the data but not the length, so an empty chunk such as
        // IEND is summed over its four letters.
        put_be32(&out, png_crc(&out[type_at], 4 + chunk.data.size()));
    }
    return out;
}

// The three closing zeros are the compression, filter and interlace methods. For the interlaced
// output of png_scanlines the caller has to set the last byte to 1.
PngChunk ihdr_chunk(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type) {
    PngChunk chunk{"IHDR", {}};
    put_be32(&chunk.data, width);
    put_be32(&chunk.data, height);
    chunk.data.insert(chunk.data.end(), {bit_depth, colour_type, 0, 0, 0});
    return chunk;
}

PngChunk iend_chunk() { return PngChunk{"IEND", {}}; }

// Puts filter byte 0 (none) before each row and deflates the result. raw must hold at least
// row_bytes * rows bytes.
Bytes zlib_scanlines(const Bytes& raw, uint32_t row_bytes, uint32_t rows) {
    Bytes filtered;
    for (uint32_t y = 0; y < rows; y++) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), raw.begin() + (size_t)y * row_bytes, raw.begin() + (size_t)(y + 1) * row_bytes);
    }
    int length = 0;
    unsigned char* z = stbi_zlib_compress(filtered.data(), (int)filtered.size(), &length, 8);
    // The library returns a block it allocated, so it is copied into the result and then freed.
    Bytes out(z, z + length);
    free(z);  // stb_image_write's default allocator
    return out;
}

// Four bytes per pixel without filtering, which matches a header of bit depth 8 and colour type 6
// only.
PngChunk idat_chunk(const Image& image) {
    return PngChunk{"IDAT", zlib_scanlines(image.rgba, image.width * 4, image.height)};
}

// In APNG a num_plays of 0 means that the animation repeats without end.
PngChunk actl_chunk(uint32_t num_frames, uint32_t num_plays) {
    PngChunk chunk{"acTL", {}};
    put_be32(&chunk.data, num_frames);
    put_be32(&chunk.data, num_plays);
    return chunk;
}

// The delay is not a parameter: delay_num and delay_den keep what ApngFrame gives them until the
// caller changes them.
ApngFrame apng_frame(Image image, uint32_t x, uint32_t y, uint8_t dispose_op, uint8_t blend_op) {
    ApngFrame f;
    f.image = std::move(image);
    f.x = x;
    f.y = y;
    f.dispose_op = dispose_op;
    f.blend_op = blend_op;
    return f;
}

// 26 bytes of data: five 32-bit values, two 16-bit delay parts and two operation bytes. The size
// comes from the frame's own image, which may be smaller than the canvas.
PngChunk fctl_chunk(uint32_t sequence, const ApngFrame& frame) {
    PngChunk chunk{"fcTL", {}};
    put_be32(&chunk.data, sequence);
    put_be32(&chunk.data, frame.image.width);
    put_be32(&chunk.data, frame.image.height);
    put_be32(&chunk.data, frame.x);
    put_be32(&chunk.data, frame.y);
    put_be16(&chunk.data, frame.delay_num);
    put_be16(&chunk.data, frame.delay_den);
    chunk.data.push_back(frame.dispose_op);
    chunk.data.push_back(frame.blend_op);
    return chunk;
}

// The same zlib stream as an IDAT, behind a sequence number of four bytes.
PngChunk fdat_chunk(uint32_t sequence, const Image& image) {
    PngChunk chunk{"fdAT", {}};
    put_be32(&chunk.data, sequence);
    Bytes z = zlib_scanlines(image.rgba, image.width * 4, image.height);
    chunk.data.insert(chunk.data.end(), z.begin(), z.end());
    return chunk;
}

// fcTL and fdAT share one run of sequence numbers, while IDAT takes none. Two frames without a
// separate default give fcTL 0, IDAT, fcTL 1, fdAT 2; with one they give IDAT, fcTL 0, fdAT 1,
// fcTL 2, fdAT 3.
std::vector<PngChunk> apng_chunks(uint32_t width, uint32_t height, const std::vector<ApngFrame>& frames,
                                  const Image* separate_default) {
    // The frame count leaves out a separate default image, which is not part of the animation.
    std::vector<PngChunk> chunks = {ihdr_chunk(width, height), actl_chunk((uint32_t)frames.size())};
    uint32_t sequence = 0;
    if (separate_default) chunks.push_back(idat_chunk(*separate_default));
    for (size_t i = 0; i < frames.size(); i++) {
        chunks.push_back(fctl_chunk(sequence++, frames[i]));
        // Here the first frame doubles as the still image, so its size should be that of the
        // canvas and its offset 0, 0.
        if (i == 0 && !separate_default) {
            chunks.push_back(idat_chunk(frames[i].image));
        } else {
            chunks.push_back(fdat_chunk(sequence++, frames[i].image));
        }
    }
    chunks.push_back(iend_chunk());
    return chunks;
}

// ---------------------------------------------------------------- stb_image_write into memory

static void append_bytes(void* context, void* data, int size) {
    Bytes* out = (Bytes*)context;
    out->insert(out->end(), (uint8_t*)data, (uint8_t*)data + size);
}

// The first comp bytes of each R, G, B, A pixel, packed.
static Bytes packed(const Image& image, int comp) {
    Bytes out;
    for (size_t i = 0; i < (size_t)image.width * image.height; i++)
        out.insert(out.end(), image.rgba.begin() + i * 4, image.rgba.begin() + i * 4 + comp);
    return out;
}

// The library reads comp as 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. As packed keeps the leading
// bytes, red serves as grey for 1 and 2, and green as alpha for 2.
Bytes stbw_png(const Image& image, int comp) {
    Bytes out, pixels = packed(image, comp);
    stbi_write_png_to_func(append_bytes, &out, (int)image.width, (int)image.height, comp, pixels.data(),
                           (int)image.width * comp);
    return out;
}

Bytes stbw_bmp(const Image& image, int comp) {
    Bytes out, pixels = packed(image, comp);
    stbi_write_bmp_to_func(append_bytes, &out, (int)image.width, (int)image.height, comp, pixels.data());
    return out;
}

// Whether the pixels are run-length coded depends on the library's global stbi_write_tga_with_rle;
// tga_raw_file turns it off for one call.
Bytes stbw_tga(const Image& image, int comp) {
    Bytes out, pixels = packed(image, comp);
    stbi_write_tga_to_func(append_bytes, &out, (int)image.width, (int)image.height, comp, pixels.data());
    return out;
}

// Alpha is dropped, and the coding is lossy, so decoded pixels can only be compared within a
// tolerance.
Bytes stbw_jpg(const Image& image, int quality) {
    Bytes out, pixels = packed(image, 3);
    stbi_write_jpg_to_func(append_bytes, &out, (int)image.width, (int)image.height, 3, pixels.data(), quality);
    return out;
}

// ---------------------------------------------------------------- PNM and PSD by hand

Bytes pnm_file(const Image& image, bool grey) {
    // The line starting with # is a comment that a PNM reader has to skip to reach the size.
    std::string header = std::string(grey ? "P5" : "P6") + "\n# made by the codec tests\n" +
                         std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    Bytes pixels = packed(image, 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        if (grey) {
            // The grey sample is the red byte, not a mix of the three, so the source should have
            // equal channels if its grey value matters.
            out.push_back(pixels[i]);
        } else {
            out.insert(out.end(), pixels.begin() + i, pixels.begin() + i + 3);
        }
    }
    return out;
}

// Samples go out high byte first in two bytes each, which PNM expects only for a max_value from
// 256 to 65535. There must be one sample per pixel for grey, else three.
Bytes pnm16_file(uint32_t width, uint32_t height, bool grey, uint32_t max_value, const std::vector<uint16_t>& samples) {
    std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) +
                         "\n" + std::to_string(max_value) + "\n";
    Bytes out(header.begin(), header.end());
    for (uint16_t v : samples) put_be16(&out, v);
    return out;
}

static Bytes psd_header(const Image& image, uint16_t compression, int channels, int depth) {
    Bytes out = {'8', 'B', 'P', 'S'};
    put_be16(&out, 1);                   // version
    out.insert(out.end(), 6, 0);         // reserved
    put_be16(&out, (uint16_t)channels);
    put_be32(&out, image.height);
    put_be32(&out, image.width);
    put_be16(&out, (uint16_t)depth);     // bits per channel
    put_be16(&out, 3);                   // colour mode: RGB
    put_be32(&out, 0);                   // colour mode data
    put_be32(&out, 0);                   // image resources
    put_be32(&out, 0);                   // layer and mask information
    put_be16(&out, compression);         // 0: raw, planar; 1: PackBits rows
    return out;
}

Bytes psd_file(const Image& image, int channels, int depth) {
    Bytes out = psd_header(image, 0, channels, depth);
    for (int channel = 0; channel < channels; channel++)
        for (size_t i = 0; i < (size_t)image.width * image.height; i++) {
            uint8_t v = image.rgba[i * 4 + channel];
            out.push_back(v);
            if (depth == 16) out.push_back(v);  // v * 257: the high byte is v
        }
    return out;
}

// PackBits: a run of 2 to 128 equal bytes is (257 - n, value); other bytes go in literal
// stretches of at most 128, (n - 1, bytes...).
static Bytes packbits(const uint8_t* row, size_t count) {
    // For example A A A B C becomes 254 A, then 1 B C: a run of three, then a literal stretch of
    // two.
    Bytes out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i]) run++;
        if (run >= 2) {
            // Lengths 2 to 128 give 255 down to 129, so the byte 128, which PackBits gives no run
            // or literal meaning, does not appear.
            out.push_back((uint8_t)(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // The stretch ends before a byte that equals its follower, so that the next round can code
        // the pair as a run.
        size_t start = i;
        while (i < count && i - start < 128 && (i + 1 >= count || row[i + 1] != row[i])) i++;
        if (i == start) i++;
        out.push_back((uint8_t)(i - start - 1));
        out.insert(out.end(), row + start, row + i);
    }
    return out;
}

Bytes psd_rle_file(const Image& image, int channels) {
    Bytes out = psd_header(image, 1, channels, 8);
    std::vector<Bytes> rows;
    for (int channel = 0; channel < channels; channel++)
        for (uint32_t y = 0; y < image.height; y++) {
            Bytes row;
            for (uint32_t x = 0; x < image.width; x++) row.push_back(image.rgba[((size_t)y * image.width + x) * 4 + channel]);
            rows.push_back(packbits(row.data(), row.size()));
        }
    for (const Bytes& row : rows) put_be16(&out, (uint16_t)row.size());  // the byte count of every row
    for (const Bytes& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// The library's run-length switch is global: it is put back so later TGA writes behave as before,
// and no other thread may write a TGA meanwhile.
Bytes tga_raw_file(const Image& image, int comp) {
    Bytes out, pixels = packed(image, comp);
    int saved = stbi_write_tga_with_rle;
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(append_bytes, &out, (int)image.width, (int)image.height, comp, pixels.data());
    stbi_write_tga_with_rle = saved;
    return out;
}

static void put_le16(Bytes* out, uint32_t v) { out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
static void put_le32(Bytes* out, uint32_t v) {
    put_le16(out, v);
    put_le16(out, v >> 16);
}

// The distinct R, G, B colours of the picture in the order they first appear, and each pixel's
// index among them.
static void palette_of(const Image& image, Bytes* palette, Bytes* indices) {
    for (size_t i = 0; i < (size_t)image.width * image.height; i++) {
        const uint8_t* p = &image.rgba[i * 4];
        size_t entry = 0;
        while (entry < palette->size() / 3 && memcmp(&(*palette)[entry * 3], p, 3) != 0) entry++;
        if (entry == palette->size() / 3) palette->insert(palette->end(), p, p + 3);
        indices->push_back((uint8_t)entry);
    }
}

Bytes bmp_file(const Image& image, const BmpLayout& layout) {
    Bytes palette, indices;
    if (layout.bits <= 8) palette_of(image, &palette, &indices);
    bool os2 = layout.header_size == 12, bitfields = layout.bits == 16;
    uint32_t entries = (uint32_t)palette.size() / 3, entry_bytes = os2 ? 3 : 4;
    uint32_t offset = 14 + layout.header_size + (bitfields ? 12 : 0) + entries * entry_bytes;
    uint32_t row_bytes = (image.width * (uint32_t)layout.bits + 31) / 32 * 4;
    Bytes out = {'B', 'M'};
    put_le32(&out, offset + row_bytes * image.height);
    put_le32(&out, 0);
    put_le32(&out, offset);
    put_le32(&out, layout.header_size);
    if (os2) {
        put_le16(&out, image.width);
        put_le16(&out, image.height);
    } else {
        put_le32(&out, image.width);
        put_le32(&out, layout.top_down ? (uint32_t)-(int32_t)image.height : image.height);
    }
    put_le16(&out, 1);
    put_le16(&out, (uint32_t)layout.bits);
    if (!os2) {
        put_le32(&out, bitfields ? 3 : 0);
        put_le32(&out, row_bytes * image.height);
        put_le32(&out, 2835);
        put_le32(&out, 2835);
        put_le32(&out, entries);
        put_le32(&out, 0);
        out.resize(14 + layout.header_size, 0);
    }
    if (bitfields) {  // 5, 6 and 5 bits
        put_le32(&out, 0xF800);
        put_le32(&out, 0x07E0);
        put_le32(&out, 0x001F);
    }
    for (uint32_t i = 0; i < entries; i++) {
        out.insert(out.end(), {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]});
        if (!os2) out.push_back(0);
    }
    for (uint32_t r = 0; r < image.height; r++) {
        uint32_t y = layout.top_down ? r : image.height - 1 - r;
        Bytes row(row_bytes, 0);
        for (uint32_t x = 0; x < image.width; x++) {
            size_t i = (size_t)y * image.width + x;
            const uint8_t* p = &image.rgba[i * 4];
            uint32_t bit = x * (uint32_t)layout.bits;
            if (layout.bits <= 8) {
                row[bit / 8] |= (uint8_t)(indices[i] << (8 - layout.bits - bit % 8));
            } else if (layout.bits == 16) {
                uint32_t v = (uint32_t)(p[0] >> 3) << 11 | (uint32_t)(p[1] >> 2) << 5 | (uint32_t)(p[2] >> 3);
                row[bit / 8] = (uint8_t)v, row[bit / 8 + 1] = (uint8_t)(v >> 8);
            } else {
                uint8_t* q = &row[bit / 8];
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
                if (layout.bits == 32) q[3] = p[3];
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes tga_mapped_file(const Image& image, bool rle) {
    Bytes palette, indices;
    palette_of(image, &palette, &indices);
    uint32_t entries = (uint32_t)palette.size() / 3;
    Bytes out = {0, 1, (uint8_t)(rle ? 9 : 1)};
    put_le16(&out, 0);
    put_le16(&out, entries);
    out.push_back(24);
    put_le32(&out, 0);  // origin
    put_le16(&out, image.width);
    put_le16(&out, image.height);
    out.insert(out.end(), {8, 0});  // 8-bit indices, bottom row first
    for (uint32_t i = 0; i < entries; i++) out.insert(out.end(), {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]});
    for (uint32_t r = 0; r < image.height; r++) {
        const uint8_t* row = &indices[(size_t)(image.height - 1 - r) * image.width];
        if (rle) out.push_back((uint8_t)(image.width - 1));
        out.insert(out.end(), row, row + image.width);
    }
    return out;
}

Bytes gif_file(const Image& image) {
    Bytes palette, indices;
    palette_of(image, &palette, &indices);
    palette.resize(256 * 3, 0);
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put_le16(&out, image.width);
    put_le16(&out, image.height);
    out.insert(out.end(), {0xF7, 0, 0});  // a colour table of 256 entries, background 0
    out.insert(out.end(), palette.begin(), palette.end());
    out.push_back(0x2C);
    put_le32(&out, 0);
    put_le16(&out, image.width);
    put_le16(&out, image.height);
    out.insert(out.end(), {0, 8});  // no colour table of its own; codes start at 9 bits
    // Codes of 9 bits: a clear code before every 254 indices keeps the table below 512 entries.
    Bytes codes;
    uint32_t bits = 0, held = 0;
    auto put = [&](uint32_t code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8) codes.push_back((uint8_t)bits);
    };
    for (size_t i = 0; i < indices.size(); i++) {
        if (i % 254 == 0) put(256);
        put(indices[i]);
    }
    put(257);
    if (held) codes.push_back((uint8_t)bits);
    for (size_t at = 0; at < codes.size(); at += 255) {
        size_t block = codes.size() - at < 255 ? codes.size() - at : 255;
        out.push_back((uint8_t)block);
        out.insert(out.end(), codes.begin() + (ptrdiff_t)at, codes.begin() + (ptrdiff_t)(at + block));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

Bytes bmp_rle_file(const BmpRle& bmp) {
    auto le32 = [](Bytes* out, uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out->push_back((uint8_t)(v >> shift));
    };
    uint32_t entries = (uint32_t)bmp.palette.size() / 3;
    uint32_t offset = 14 + bmp.header_size + 4 * entries;
    Bytes out = {'B', 'M'};
    le32(&out, offset + (uint32_t)bmp.runs.size());
    le32(&out, 0);
    le32(&out, offset);
    le32(&out, bmp.header_size);
    le32(&out, bmp.width);
    le32(&out, (uint32_t)bmp.height);
    out.insert(out.end(), {1, 0, (uint8_t)bmp.bits, 0});
    le32(&out, bmp.compression ? bmp.compression : bmp.bits == 8 ? 1 : 2);
    le32(&out, (uint32_t)bmp.runs.size());
    le32(&out, 2835);
    le32(&out, 2835);
    le32(&out, bmp.colours_used);
    le32(&out, 0);
    out.resize(14 + bmp.header_size, 0);
    for (uint32_t i = 0; i < entries; i++)
        out.insert(out.end(), {bmp.palette[3 * i + 2], bmp.palette[3 * i + 1], bmp.palette[3 * i], 0});
    out.insert(out.end(), bmp.runs.begin(), bmp.runs.end());
    return out;
}

Bytes bmp_rle_sample(int bits) {
    const uint32_t width = 23, height = 9;
    BmpRle bmp{width, (int32_t)height, bits, {}, {}};
    for (int i = 0; i < 16; i++) bmp.palette.insert(bmp.palette.end(), {(uint8_t)(i * 15), (uint8_t)(255 - i * 15), 99});
    auto two = [bits](uint32_t a, uint32_t b) { return (uint8_t)(bits == 8 ? a : (a & 15) << 4 | (b & 15)); };
    for (uint32_t y = 0; y < height; y++) {
        bmp.runs.insert(bmp.runs.end(), {(uint8_t)(5 + y), two(y, y + 1)});
        uint32_t stretch = bits == 8 ? 7 : 5;
        bmp.runs.insert(bmp.runs.end(), {0, (uint8_t)stretch});
        size_t bytes = bits == 8 ? stretch : (stretch + 1) / 2;
        for (size_t i = 0; i < bytes; i++) bmp.runs.push_back(two((uint32_t)i * 3 + y, (uint32_t)i * 5));
        if (bytes % 2) bmp.runs.push_back(0);
        if (y % 3 == 0) bmp.runs.insert(bmp.runs.end(), {0, 2, 2, 0});
        else bmp.runs.insert(bmp.runs.end(), {2, two(15, 1)});
        bmp.runs.insert(bmp.runs.end(), {0, 0});
    }
    bmp.runs.insert(bmp.runs.end(), {0, 1});
    return bmp_rle_file(bmp);
}

// Each pixel as R, G, B with exponent 128 (the value v stands for v / 256). Scanlines of 8 to
// 32767 pixels are coded per channel in runs (count above 128) and literal stretches.
Bytes radiance_file(const Image& image) {
    std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(image.height) + " +X " +
                         std::to_string(image.width) + "\n";
    Bytes out(header.begin(), header.end());
    // Supplies the constant exponent as a fourth channel, so both ways of writing a row can treat
    // all four alike.
    auto channel = [&](size_t pixel, int c) { return c < 3 ? image.rgba[pixel * 4 + c] : (uint8_t)128; };
    // The coded form stores the width in 15 bits and starts at 8 pixels; other widths are written
    // as plain four-byte pixels.
    bool coded = image.width >= 8 && image.width < 32768;
    for (uint32_t y = 0; y < image.height; y++) {
        size_t first = (size_t)y * image.width;
        if (!coded) {
            for (uint32_t x = 0; x < image.width; x++)
                for (int c = 0; c < 4; c++) out.push_back(channel(first + x, c));
            continue;
        }
        // Marks a coded scanline: 2, 2, then the width with its high byte first. A width of 300
        // gives 2 2 1 44.
        out.insert(out.end(), {2, 2, (uint8_t)(image.width >> 8), (uint8_t)image.width});
        // Within a scanline the channels follow one another whole: all red values, then green,
        // blue and exponent. The exponents of 300 pixels take three runs, 127 + 127 + 46, written
        // as 255 128, 255 128, 174 128.
        for (int c = 0; c < 4; c++) {
            for (uint32_t x = 0; x < image.width;) {
                uint32_t run = 1;
                while (x + run < image.width && run < 127 && channel(first + x + run, c) == channel(first + x, c)) run++;
                // A pair goes out as literals. The cap of 127 keeps 128 + run within one byte.
                if (run >= 3) {
                    out.push_back((uint8_t)(128 + run));
                    out.push_back(channel(first + x, c));
                    x += run;
                    continue;
                }
                uint32_t count = image.width - x < 128 ? image.width - x : 128;
                // A literal pair may swallow the start of a run, which costs space but decodes the
                // same: 5 9 9 9 9 becomes 2 5 9, then 131 9.
                if (count > 2) count = 2;  // short literal stretches keep the coder simple
                out.push_back((uint8_t)count);
                for (uint32_t i = 0; i < count; i++) out.push_back(channel(first + x + i, c));
                x += count;
            }
        }
    }
    return out;
}

Bytes pic_file(const Image& image, bool mixed_runs) {
    Bytes out = {0x53, 0x80, 0xF6, 0x34};
    // Zeros fill the version and comment fields, so that PICT lands at offset 88.
    out.resize(88, 0);
    out.insert(out.end(), {'P', 'I', 'C', 'T'});
    put_be16(&out, (uint16_t)image.width);
    put_be16(&out, (uint16_t)image.height);
    put_be32(&out, 0);  // ratio
    put_be16(&out, 3);  // fields
    put_be16(&out, 0);  // pad
    out.insert(out.end(), {0, 8, (uint8_t)(mixed_runs ? 2 : 0), 0xF0});  // one packet: R, G, B, A, 8 bits
    for (uint32_t y = 0; y < image.height; y++) {
        const uint8_t* row = &image.rgba[(size_t)y * image.width * 4];
        if (!mixed_runs) {
            out.insert(out.end(), row, row + image.width * 4);
            continue;
        }
        // Runs are counted in whole pixels and end with the row, since each row is decoded by
        // itself.
        for (uint32_t x = 0; x < image.width;) {
            uint32_t run = 1;
            while (x + run < image.width && run < 128 && memcmp(row + (x + run) * 4, row + x * 4, 4) == 0) run++;
            // A single pixel must go the raw way: 1 + 127 would be 128, which announces a 16-bit
            // count in this format.
            if (run >= 2) {
                out.push_back((uint8_t)(run + 127));  // repeated: 129 ... 255 stand for 2 ... 128
                out.insert(out.end(), row + x * 4, row + x * 4 + 4);
            } else {
                out.push_back(0);  // raw: count - 1
                out.insert(out.end(), row + x * 4, row + x * 4 + 4);
            }
            // run is 1 after a raw pixel, so the same step fits both cases.
            x += run;
        }
    }
    return out;
}

// Deflates the bytes as they are, without the filter bytes zlib_scanlines adds; the output of
// png_scanlines, which already has them, can go through here.
Bytes zlib_bytes(const Bytes& raw) {
    int length = 0;
    unsigned char* z = stbi_zlib_compress((unsigned char*)raw.data(), (int)raw.size(), &length, 8);
    Bytes out(z, z + length);
    free(z);
    return out;
}

// Wraps the bytes in a zlib stream without compressing them, so block boundaries fall where the
// test wants them. block_bytes must be 1 to 65535: 0 would never advance, and the length field has
// 16 bits. Five bytes in blocks of 2 give blocks of 2, 2 and 1.
Bytes zlib_stored(const Bytes& raw, size_t block_bytes) {
    Bytes out = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary, lowest level
    size_t at = 0;
    // The test stands at the end so that empty input still gets its one final block.
    do {
        size_t n = raw.size() - at < block_bytes ? raw.size() - at : block_bytes;
        out.push_back(at + n == raw.size() ? 1 : 0);  // BFINAL on the last block, BTYPE 00
        // The length goes low byte first, followed by its complement: 5 is written as 05 00 FA FF.
        out.insert(out.end(), {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8)});
        out.insert(out.end(), raw.begin() + (ptrdiff_t)at, raw.begin() + (ptrdiff_t)(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;  // Adler-32
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // Unlike the block lengths, the checksum is stored high byte first. For no input it is 1.
    put_be32(&out, b << 16 | a);
    return out;
}

namespace {

// Picks whichever of left, above and upper left lies nearest to a + b - c, ties going to a, then
// b. For 10, 20, 12 the estimate is 18 and the result 20. The order of the ties is part of the PNG
// format, so a decoder depends on it.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Appends one packed row, filtered with filter (0 to 4) against the previous packed row of its
// pass (zeros for the first).
void put_filtered_row(Bytes* out, const Bytes& row, const Bytes& prior, int filter, size_t pixel_bytes) {
    out->push_back((uint8_t)filter);
    for (size_t k = 0; k < row.size(); k++) {
        // a, b and c are the unfiltered bytes to the left, above and upper left, where left means
        // one whole pixel back. Before the first pixel they count as 0. prior must be as long as
        // row.
        int a = k >= pixel_bytes ? row[k - pixel_bytes] : 0, b = prior[k], c = k >= pixel_bytes ? prior[k - pixel_bytes] : 0;
        int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
        // The difference wraps at 256: 5 less a prediction of 10 is stored as 251, and the
        // decoder's addition wraps back to 5.
        out->push_back((uint8_t)(row[k] - predicted));
    }
}

}  // namespace

// Gives the filtered rows before compression. samples holds the picture row by row with the
// channels interleaved, also when interlaced; the passes pick their pixels out of it.
Bytes png_scanlines(uint32_t width, uint32_t height, int channels, int depth, const std::vector<uint16_t>& samples,
                    bool interlaced) {
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    const Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const Pass whole = {0, 0, 1, 1};
    // Filters work on bytes, so pixels smaller than a byte count as one: three channels of 16 bits
    // give 6, one channel of 4 bits gives 1.
    size_t pixel_bytes = (size_t)channels * depth / 8 > 0 ? (size_t)channels * depth / 8 : 1;
    Bytes out;
    int filter = 0;
    for (const Pass& pass : interlaced ? std::vector<Pass>(adam7, adam7 + 7) : std::vector<Pass>{whole}) {
        // Rounds up the number of columns the pass touches. For the second pass (x0 4, dx 8) a
        // width of 5 gives 1 and a width of 4 gives 0.
        uint32_t w = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        uint32_t h = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        // An empty pass leaves nothing in the stream, not even filter bytes.
        if (!w || !h) continue;
        size_t row_bytes = ((size_t)w * channels * depth + 7) / 8;
        // Each pass is filtered like a picture of its own, so its first row sees zeros above it.
        Bytes prior(row_bytes, 0);
        for (uint32_t r = 0; r < h; r++) {
            Bytes row(row_bytes, 0);
            size_t bit = 0;
            uint32_t y = pass.y0 + r * pass.dy;
            for (uint32_t i = 0; i < w; i++)
                for (int c = 0; c < channels; c++, bit += depth) {
                    uint16_t v = samples[((size_t)y * width + pass.x0 + i * pass.dx) * channels + c];
                    if (depth == 16) {
                        row[bit / 8] = (uint8_t)(v >> 8);
                        row[bit / 8 + 1] = (uint8_t)v;
                    } else {
                        // Small samples fill each byte from the top bit down: at depth 2 the
                        // second sample of a byte is shifted left by 4. Unused bits at the end of
                        // a row stay 0.
                        row[bit / 8] |= (uint8_t)((v & ((1u << depth) - 1)) << (8 - depth - bit % 8));
                    }
                }
            put_filtered_row(&out, row, prior, filter, pixel_bytes);
            // The filter moves on with every row and is not reset between passes, so any five rows
            // in sequence use all five types.
            filter = (filter + 1) % 5;
            prior = row;
        }
    }
    return out;
}

// Cuts one zlib stream over several IDAT chunks, which a decoder has to join again: 10 bytes with
// piece 4 give 4, 4 and 2. piece must not be 0, or the loop would not end. An empty stream gives
// no chunks.
std::vector<PngChunk> idat_pieces(const Bytes& stream, size_t piece) {
    std::vector<PngChunk> chunks;
    for (size_t at = 0; at < stream.size(); at += piece)
        chunks.push_back({"IDAT", Bytes(stream.begin() + (ptrdiff_t)at,
                                        stream.begin() + (ptrdiff_t)(at + piece < stream.size() ? at + piece : stream.size()))});
    return chunks;
}

// Places the segment directly after the two-byte start marker, ahead of the segments already
// there. Adding several one after another therefore leaves them in reverse order.
Bytes jpeg_with_segment(const Bytes& jpeg, uint8_t marker, const Bytes& body) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // The length field counts its own two bytes, so a body may have at most 65533.
    size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, (uint8_t)(length >> 8), (uint8_t)length});
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Valid orientations are 1 to 8. The value is a little-endian SHORT, so its low byte comes first,
// and the directory offset counts from the II, not from the Exif letters.
Bytes exif_orientation_body(int orientation) {
    // "II", 42, the directory at 8: one entry (tag 274, SHORT, count 1, the value), no next.
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
            (uint8_t)orientation, 0, 0, 0, 0, 0, 0, 0};
}

// Splits a profile into bodies for APP2 segments, each with its number, counted from 1, and the
// total. Ten bytes with part_size 4 give three parts of 4, 4 and 2. Both numbers are single bytes,
// so there may be at most 255 parts, and part_size must be 1 to 65519 for the 14 bytes in front to
// fit into a segment too.
std::vector<Bytes> icc_profile_bodies(const Bytes& profile, size_t part_size) {
    std::vector<Bytes> bodies;
    size_t count = (profile.size() + part_size - 1) / part_size;
    for (size_t i = 0; i < count; i++) {
        Bytes b = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, (uint8_t)(i + 1), (uint8_t)count};
        size_t end = (i + 1) * part_size < profile.size() ? (i + 1) * part_size : profile.size();
        b.insert(b.end(), profile.begin() + (long)(i * part_size), profile.begin() + (long)end);
        bodies.push_back(b);
    }
    return bodies;
}
