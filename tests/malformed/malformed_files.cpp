// The valid files and their damaged variants of malformed_files.h. Every variant is made
// from the bytes of a valid file or around one extreme field, so each reaches deep into one
// decoder instead of failing at its signature.
#include "malformed_files.h"
#include "jpeg_writer.h"

#include <stddef.h>
#include <string.h>

namespace {

// ---------------------------------------------------------------- byte helpers

void set_be32(Bytes* b, size_t at, uint32_t v) {
    // A field that does not fit wholly inside the bytes is left alone, so callers may aim past the
    // end of a short file; the variant is then equal to its base. The other three setters keep the
    // same rule.
    if (at + 4 > b->size()) return;
    for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (24 - 8 * i));
}
void set_be16(Bytes* b, size_t at, uint32_t v) {
    if (at + 2 > b->size()) return;
    (*b)[at] = (uint8_t)(v >> 8);
    (*b)[at + 1] = (uint8_t)v;
}
void set_le32(Bytes* b, size_t at, uint32_t v) {
    if (at + 4 > b->size()) return;
    for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}
void set_le16(Bytes* b, size_t at, uint32_t v) {
    if (at + 2 > b->size()) return;
    (*b)[at] = (uint8_t)v;
    (*b)[at + 1] = (uint8_t)(v >> 8);
}
void put_le16(Bytes* out, uint32_t v) { out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
void put_le32(Bytes* out, uint32_t v) {
    out->insert(out->end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)});
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The extremes every size field is set to; 16-bit fields take the low 16 bits.
constexpr uint32_t EXTREMES[] = {0, 1, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

// Gathers the variants of one base file. The per-format functions below append to it, and
// header_extremes hands the collected list back.
struct Variants {
    std::vector<MalformedFile> files;
    void add(std::string label, Bytes bytes) { files.push_back({std::move(label), std::move(bytes)}); }
    // Each extreme written into one field of a copy of base.
    template <typename Set>
    void field(const std::string& name, const Bytes& base, size_t at, Set set, bool sixteen) {
        for (uint32_t v : EXTREMES) {
            if (sixteen && v > 0xFFFF && v != 0xFFFFFFFF) continue;
            // set works on a fresh copy each time, so one variant never carries the damage of
            // another.
            Bytes b = base;
            set(&b, at, sixteen ? (v & 0xFFFF) : v);
            // The label shows the value after masking, as it was passed to set, so a 16-bit field
            // reads "=65535" for 0xFFFF.
            add(name + "=" + std::to_string(sixteen ? (v & 0xFFFF) : v), b);
        }
    }
};

// Offset of the first match at or after from, or npos. Writing the bound as i + p.size() keeps a
// file shorter than the pattern from being read at all.
size_t find(const Bytes& b, std::initializer_list<uint8_t> pattern, size_t from = 0) {
    Bytes p(pattern);
    for (size_t i = from; i + p.size() <= b.size(); i++)
        if (memcmp(&b[i], p.data(), p.size()) == 0) return i;
    return std::string::npos;
}

// ---------------------------------------------------------------- PNG

// Offsets of each chunk's length field in a PNG file.
std::vector<size_t> png_chunk_offsets(const Bytes& b) {
    std::vector<size_t> out;
    // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data (length, type
    // and CRC), so a rest shorter than that ends the walk before the length is read.
    for (size_t at = 8; at + 12 <= b.size();) {
        out.push_back(at);
        uint32_t len = (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
        // Has to come before the step: 12 + len is a 32-bit sum, and a length of 0xFFFFFFFF would
        // wrap it to 11. The chunk with the oversized length is already in the list.
        if (len > b.size()) break;
        at += 12 + len;
    }
    return out;
}

// Sets a field inside a chunk's data and writes the chunk's CRC anew, as an encoder would.
void png_set(Bytes* b, size_t chunk, size_t field_at, uint32_t v, bool sixteen) {
    // The data starts 8 bytes into the chunk, after length and type; field_at counts from there.
    if (sixteen) set_be16(b, chunk + 8 + field_at, v);
    else set_be32(b, chunk + 8 + field_at, v);
    uint32_t len = (uint32_t)(*b)[chunk] << 24 | (uint32_t)(*b)[chunk + 1] << 16 | (uint32_t)(*b)[chunk + 2] << 8 |
                   (*b)[chunk + 3];
    // The CRC covers type and data but not the length, hence the start at chunk + 4 and the len +
    // 4 bytes. With a stale CRC a checking decoder could reject the chunk before it looks at the
    // field. Nothing is written when the CRC would lie outside the file.
    if (chunk + 12 + len <= b->size()) set_be32(b, chunk + 8 + len, png_crc(b->data() + chunk + 4, len + 4));
}

std::string chunk_type(const Bytes& b, size_t chunk) { return std::string((const char*)&b[chunk + 4], 4); }

PngChunk plte_of(std::initializer_list<uint8_t> rgb) { return PngChunk{"PLTE", Bytes(rgb)}; }

// Builds a one-row picture of colour type 3. width has to equal the number of indices, and depth
// has to be 1, 2, 4 or 8, since a byte is flushed when exactly 8 bits have gathered. The palette
// is taken as it is, so it may be empty, too short or of an odd length.
Bytes palette_png(uint8_t depth, const Bytes& indices, uint32_t width, PngChunk plte, bool with_trns) {
    Bytes raw;  // indices packed at depth bits, one row
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t i : indices) {
        // Earlier indices end up in the higher bits: at depth 4 the indices 0, 1, 7, 15 become the
        // bytes 0x01 and 0x7F.
        acc = acc << depth | (i & ((1u << depth) - 1));
        bits += depth;
        if (bits == 8) raw.push_back((uint8_t)acc), acc = 0, bits = 0;
    }
    // A last partial byte is filled from the top: the 1-bit indices 1, 0, 1, 1 give 0xB0.
    if (bits) raw.push_back((uint8_t)(acc << (8 - bits)));
    std::vector<PngChunk> chunks = {ihdr_chunk(width, 1, depth, 3), plte};
    // tRNS has to stand between PLTE and IDAT. Its three alphas belong to entries 0, 1 and 2,
    // whether or not the palette has that many.
    if (with_trns) chunks.push_back({"tRNS", {0, 128, 255}});
    chunks.push_back({"IDAT", zlib_scanlines(raw, (uint32_t)raw.size(), 1)});
    chunks.push_back(iend_chunk());
    return png_file(chunks);
}

// Damages each chunk of the file in turn. The length cases are made for any chunk type; the field
// cases depend on the type and use offsets within that chunk's data.
void png_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    for (size_t chunk : png_chunk_offsets(b)) {
        std::string type = chunk_type(b, chunk);
        std::string at = type + "@" + std::to_string(chunk);
        // The chunk's length: every extreme, and just past the end of the file.
        v->field(at + " length", b, chunk, set_be32, false);
        Bytes past = b;
        // The data begins at chunk + 8, so a length of size - chunk ends it 8 bytes behind the
        // file: in a file of 100 bytes the chunk at 8 gets 92 and would run from 16 to 108.
        set_be32(&past, chunk, (uint32_t)(b.size() - chunk));
        v->add(at + " length past the end", past);
        auto in_chunk = [&](const char* name, size_t field_at, bool sixteen) {
            for (uint32_t e : EXTREMES) {
                // A 16-bit field gets 0, 1 and 65535; the larger extremes do not fit it.
                if (sixteen && e > 0xFFFF) continue;
                Bytes m = b;
                png_set(&m, chunk, field_at, e, sixteen);
                v->add(at + " " + name + "=" + std::to_string(e), m);
            }
        };
        if (type == "IHDR") {
            in_chunk("width", 0, false);
            in_chunk("height", 4, false);
            for (uint8_t depth : {0, 3, 16, 255}) {
                Bytes m = b;
                // Width and height fill data bytes 0 to 7, so the depth is data byte 8, at chunk +
                // 16, and the colour type follows it.
                m[chunk + 16] = depth;
                v->add(at + " depth=" + std::to_string(depth), m);
            }
            for (uint8_t colour : {1, 3, 5, 7, 255}) {
                Bytes m = b;
                m[chunk + 17] = colour;
                v->add(at + " colour type=" + std::to_string(colour), m);
            }
            for (int field : {18, 19, 20}) {  // compression, filter, interlace
                Bytes m = b;
                // field counts from the start of the chunk, as the label does, so 18, 19 and 20
                // are data bytes 10, 11 and 12.
                m[chunk + 8 + (size_t)(field - 8)] = 7;
                v->add(at + " byte " + std::to_string(field) + "=7", m);
            }
        } else if (type == "acTL") {
            in_chunk("num_frames", 0, false);
        } else if (type == "fcTL") {
            // The sequence number fills data bytes 0 to 3. Four 32-bit fields follow from 4 to 19,
            // then the 16-bit delay numerator at 20 and denominator at 22, which puts dispose_op
            // at 24 and blend_op at 25.
            in_chunk("width", 4, false);
            in_chunk("height", 8, false);
            in_chunk("x_offset", 12, false);
            in_chunk("y_offset", 16, false);
            in_chunk("delay_den", 22, true);
            for (size_t op : {24, 25}) {
                Bytes m = b;
                m[chunk + 8 + op] = 255;
                v->add(at + (op == 24 ? " dispose_op" : " blend_op") + "=255", m);
            }
        } else if (type == "fdAT") {
            in_chunk("sequence", 0, false);
        }
    }
    // A huge declared picture in a file of a few dozen bytes.
    Bytes tiny = zlib_scanlines(Bytes(4, 0), 4, 1);
    // The square asks for both long rows and many of them; the picture 1 pixel wide keeps its rows
    // short, so that the row count alone is extreme. All of them share the same 4 bytes of pixel
    // data.
    for (uint32_t side : {0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        v->add("IHDR " + std::to_string(side) + " square in a tiny file",
               png_file({ihdr_chunk(side, side), {"IDAT", tiny}, iend_chunk()}));
        v->add("IHDR 1 x " + std::to_string(side) + " in a tiny file",
               png_file({ihdr_chunk(1, side), {"IDAT", tiny}, iend_chunk()}));
    }
}

void palette_png_cases(Variants* v) {
    // Indices beyond the palette, at every bit depth, with and without tRNS.
    v->add("palette: 3 entries, indices up to 255",
           palette_png(8, {0, 1, 2, 3, 200, 255}, 6, plte_of({1, 2, 3, 4, 5, 6, 7, 8, 9}), false));
    v->add("palette: 3 entries with tRNS, indices up to 255",
           palette_png(8, {0, 1, 2, 3, 200, 255}, 6, plte_of({1, 2, 3, 4, 5, 6, 7, 8, 9}), true));
    v->add("palette: 1 entry, 4-bit indices up to 15", palette_png(4, {0, 1, 7, 15}, 4, plte_of({9, 9, 9}), false));
    v->add("palette: 1 entry, 2-bit indices", palette_png(2, {0, 1, 2, 3}, 4, plte_of({9, 9, 9}), false));
    v->add("palette: 1 entry, 1-bit indices", palette_png(1, {1, 0, 1, 1}, 4, plte_of({9, 9, 9}), false));
    v->add("palette: empty PLTE", palette_png(8, {0, 1}, 2, PngChunk{"PLTE", {}}, false));
    v->add("palette: PLTE not a multiple of 3", palette_png(8, {0, 1}, 2, PngChunk{"PLTE", {1, 2, 3, 4}}, false));
    // 771 bytes are 257 entries of 3, one more than an 8-bit index can address.
    v->add("palette: PLTE of 257 entries", palette_png(8, {0, 255}, 2, PngChunk{"PLTE", Bytes(771, 7)}, false));
    // Three alphas against a single colour, and index 2 points at an entry that has an alpha but
    // no colour.
    v->add("palette: tRNS longer than PLTE", palette_png(8, {0, 2}, 2, plte_of({1, 2, 3}), true));
    Bytes no_plte = png_file({ihdr_chunk(2, 1, 8, 3), {"IDAT", zlib_scanlines({0, 1}, 2, 1)}, iend_chunk()});
    v->add("palette: no PLTE at all", no_plte);
}

// Frames that lie partly or wholly outside the canvas, or cover it many times over.
void apng_outside_canvas(Variants* v) {
    // The canvas is 10 x 8 and small is 5 x 4, so "right edge" at x = 8 leaves 2 columns inside
    // and "bottom edge" at y = 6 leaves 2 rows, while the two "beyond" cases start exactly where
    // the canvas ends.
    Image base = solid_image(10, 8, 200, 10, 10, 255), small = pattern_image(5, 4, true);
    struct Case {
        const char* name;
        uint32_t x, y;
        Image image;
    } cases[] = {
        {"right edge", 8, 0, small},
        {"bottom edge", 0, 6, small},
        {"beyond the right", 10, 0, small},
        {"beyond the bottom", 0, 8, small},
        {"far right", 0x7FFFFFF0u, 0, small},
        {"far down", 0, 0xFFFFFFF0u, small},
        {"larger than the canvas", 0, 0, pattern_image(14, 11, true)},
    };
    for (const Case& c : cases) {
        for (uint8_t dispose : {0, 1, 2, 3}) {
            // The damaged frame stands between a full-canvas frame and a small one inside the
            // canvas, so its disposal has something to act on and something drawn after it.
            // Dispose value 3 lies outside the defined 0 to 2.
            std::vector<ApngFrame> frames = {apng_frame(base, 0, 0, 0, 0), apng_frame(c.image, c.x, c.y, dispose, 1),
                                             apng_frame(small, 1, 1, 0, 0)};
            v->add(std::string("apng frame ") + c.name + " dispose " + std::to_string(dispose),
                   png_file(apng_chunks(10, 8, frames)));
        }
    }
    // The first frame outside the canvas, no default image among the frames.
    Image blue = solid_image(10, 8, 0, 0, 255, 255);
    // At (9, 7) just the frame's top left pixel is on the 10 x 8 canvas. The blue picture is
    // passed separately from the frames, as the default image.
    v->add("apng first frame outside", png_file(apng_chunks(10, 8, {apng_frame(small, 9, 7, 0, 1)}, &blue)));
}

// ---------------------------------------------------------------- JPEG

void jpeg_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    // Every marker segment: its length set to extremes, and the fields of SOF, SOS, DHT, DQT, DRI.
    for (size_t at = 2; at + 4 <= b.size();) {
        // The walk needs a marker at each segment start and gives up at the first byte that is
        // none.
        if (b[at] != 0xFF) break;
        uint8_t marker = b[at + 1];
        // The length counts its own two bytes but not the marker, so the next segment starts at at
        // + 2 + len. It is read from the undamaged base, which keeps the walk on track whatever
        // the variants hold.
        size_t len = (size_t)b[at + 2] << 8 | b[at + 3];
        std::string name = "marker " + std::to_string(marker) + "@" + std::to_string(at);
        v->field(name + " length", b, at + 2, set_be16, true);
        if (marker == 0xC0 || marker == 0xC2) {
            // In a frame header the precision is at at + 4, followed by height, width and the
            // component count at at + 9. The first component then has its id at at + 10, its
            // sampling at at + 11 and its quantiser at at + 12.
            v->field(name + " height", b, at + 5, set_be16, true);
            v->field(name + " width", b, at + 7, set_be16, true);
            for (uint8_t n : {0, 2, 4, 5, 255}) {
                Bytes m = b;
                m[at + 9] = n;
                v->add(name + " components=" + std::to_string(n), m);
            }
            // The high four bits are the horizontal factor and the low four the vertical one: 0x41
            // is 4 x 1, 0x05 is 0 x 5 and 0xFF is 15 x 15. Valid factors run from 1 to 4.
            for (uint8_t s : {0x00, 0x05, 0x41, 0xFF}) {
                Bytes m = b;
                m[at + 11] = s;
                v->add(name + " sampling=" + std::to_string(s), m);
            }
            Bytes q = b;
            // Quantiser tables are numbered 0 to 3, so 4 is the first number out of range.
            q[at + 12] = 4;
            v->add(name + " quantiser=4", q);
        } else if (marker == 0xC4) {
            for (uint8_t count : {0, 1, 16, 255}) {
                Bytes m = b;
                // The 16 bytes behind the class and table byte say how many codes there are of
                // each length. At 255 each they announce 4080 symbols, far more than the segment
                // holds; at 0 the table is empty.
                for (int i = 0; i < 16; i++) m[at + 5 + (size_t)i] = count;
                v->add(name + " every count=" + std::to_string(count), m);
            }
            Bytes cls = b;
            // Class in the high four bits, table number in the low four; valid are classes 0 and 1
            // and tables 0 to 3, so both halves are out of range.
            cls[at + 4] = 0x24;
            v->add(name + " class 2 table 4", cls);
        } else if (marker == 0xDB) {
            Bytes m = b;
            // Precision 1 announces 16-bit entries, twice the bytes of an 8-bit table, and table 5
            // is beyond the last valid number, 3.
            m[at + 4] = 0x15;
            v->add(name + " precision 1 table 5", m);
        } else if (marker == 0xDA) {
            for (uint8_t n : {0, 2, 5, 255}) {
                Bytes m = b;
                m[at + 4] = n;
                v->add(name + " components=" + std::to_string(n), m);
            }
            // Counted from the segment's end, because the component list before it varies in
            // length: one component gives len 8 and tail at + 7, three give len 12 and tail at +
            // 11.
            size_t tail = at + 2 + len - 3;  // Ss, Se, Ah/Al
            for (uint8_t ss : {0, 1, 63, 64, 255}) {
                Bytes m = b;
                if (tail < m.size()) m[tail] = ss;
                v->add(name + " Ss=" + std::to_string(ss), m);
            }
            // Ah is the high half and Al the low one, so 0x0D is Al 13, 0x0E is Al 14, 0xD0 is Ah
            // 13 and 0xFF sets both to 15.
            for (uint8_t a : {0x0D, 0x0E, 0xD0, 0xFF}) {
                Bytes m = b;
                if (tail + 2 < m.size()) m[tail + 2] = a;
                v->add(name + " Ah/Al=" + std::to_string(a), m);
            }
            Bytes tables = b;
            // at + 6 holds the first component's DC and AC table numbers, four bits each.
            if (at + 6 < tables.size()) tables[at + 6] = 0xFF;
            v->add(name + " tables 15/15", tables);
            break;  // entropy-coded data follows
        }
        at += 2 + len;
    }
    // A restart interval of 1 and of 65535 before the first scan.
    size_t sos = find(b, {0xFF, 0xDA});
    if (sos != std::string::npos) {
        for (uint32_t interval : {1u, 0xFFFFu}) {
            Bytes m(b.begin(), b.begin() + (ptrdiff_t)sos);
            // A DRI segment: its length 4 covers itself and the 2-byte interval. It goes in front
            // of the scan it applies to, and the scan's bytes are copied unchanged.
            m.insert(m.end(), {0xFF, 0xDD, 0, 4, (uint8_t)(interval >> 8), (uint8_t)interval});
            m.insert(m.end(), b.begin() + (ptrdiff_t)sos, b.end());
            v->add("restart interval " + std::to_string(interval), m);
        }
    }
    v->add("progressive, 65535 square, no scan data", jpeg_progressive_dc(65535, 65535, {}, 0));
    // 2056 x 2048 pixels are 257 x 256 = 65792 blocks, one value for each. Added up, 65792 times
    // 32767 is 2155806464, past 2^31 = 2147483648; with 256 x 256 blocks the sum would still stay
    // below it.
    v->add("progressive, DC sums past 2^31",
           jpeg_progressive_dc(2056, 2048, std::vector<int32_t>(257 * 256, 32767), 0));
    v->add("progressive, DC products past 2^31", jpeg_progressive_dc(128, 8, std::vector<int32_t>(16, 32767), 13));
}

// ---------------------------------------------------------------- BMP

// An 8-bit BMP whose palette has colours entries and whose pixels use indices up to 255.
Bytes bmp_palette(uint32_t colours) {
    // A row of 8 one-byte pixels is already a multiple of 4, so it needs no padding. Changing w
    // means adding that.
    const uint32_t w = 8, h = 2, row = 8;
    Bytes out = {'B', 'M'};
    // 14 bytes of file header, 40 of info header and 4 for each palette entry come before the
    // pixels: 16 colours give an offset of 118 and a file of 134 bytes.
    uint32_t offset = 54 + 4 * colours;
    put_le32(&out, offset + row * h);
    put_le32(&out, 0);
    put_le32(&out, offset);
    put_le32(&out, 40);
    put_le32(&out, w);
    put_le32(&out, h);
    put_le16(&out, 1);
    put_le16(&out, 8);
    put_le32(&out, 0);
    put_le32(&out, row * h);
    put_le32(&out, 2835);
    put_le32(&out, 2835);
    put_le32(&out, colours);
    put_le32(&out, 0);
    for (uint32_t i = 0; i < colours; i++) out.insert(out.end(), {(uint8_t)(i * 40), (uint8_t)(i * 80), 200, 0});
    // The indices step by 37 modulo 256 (0, 37, 74 up to 222, then 3) and do not depend on the
    // size of the palette.
    for (uint32_t i = 0; i < row * h; i++) out.push_back((uint8_t)(i * 37));
    return out;
}

void bmp_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    v->field("data offset", b, 10, set_le32, false);
    v->field("header size", b, 14, set_le32, false);
    v->field("width", b, 18, set_le32, false);
    v->field("height", b, 22, set_le32, false);
    // The top byte is shifted as unsigned, since shifting a byte of 128 or more by 24 would not
    // fit an int.
    int32_t h = (int32_t)(b[22] | b[23] << 8 | b[24] << 16 | (uint32_t)b[25] << 24);
    // A negative height means rows stored top-down, so -h describes the same amount of pixel data,
    // while -65535 asks for far more rows. INT32_MIN has no positive counterpart in 32 bits.
    for (int32_t height : {-h, -1, INT32_MIN, -65535}) {
        Bytes m = b;
        set_le32(&m, 22, (uint32_t)height);
        v->add("height=" + std::to_string(height), m);
    }
    for (uint32_t bpp : {0u, 1u, 2u, 4u, 16u, 64u, 0xFFFFu}) {
        Bytes m = b;
        set_le16(&m, 28, bpp);
        v->add("bits per pixel=" + std::to_string(bpp), m);
    }
    for (uint32_t compression : {1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        Bytes m = b;
        set_le32(&m, 30, compression);
        v->add("compression=" + std::to_string(compression), m);
    }
    v->field("colours used", b, 46, set_le32, false);
    // Offset 54 follows the first 40 bytes of the info header. What lies there depends on the
    // base: in the file of bmp_palette it is the first palette entry, not a mask.
    if (b.size() > 70) v->field("red mask", b, 54, set_le32, false);
}

// Whole files around one extreme of the runs: runs and stretches past every row, past the end of
// the file, deltas far past the picture or cut in half, and huge pictures declared in few bytes.
void bmp_rle_overruns(const BaseFile& base, Variants* v) {
    int bits = base.name == "rle8" ? 8 : 4;
    Bytes palette(48, 120);
    auto file = [&](uint32_t width, int32_t height, Bytes runs) { return bmp_rle_file(BmpRle{width, height, bits, palette, std::move(runs)}); };
    Bytes long_runs;
    for (int i = 0; i < 64; i++) long_runs.insert(long_runs.end(), {255, 0x5a, 0, 255, 0, 0});
    v->add("runs and stretches past every row", file(3, 4, long_runs));
    v->add("stretch past the end of the file", file(300, 2, {0, 255, 1, 2, 3}));
    v->add("deltas past the picture", file(4, 4, {1, 1, 0, 2, 255, 255, 1, 1, 0, 2, 255, 255, 1, 1}));
    v->add("delta cut in half", file(4, 4, {1, 1, 0, 2, 3}));
    v->add("escapes only", file(4, 4, {0, 0, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    v->add("a million runs of one pixel", file(1, 1, Bytes(2u << 20, 1)));
    v->add("65535 square ended at once", file(65535, 65535, {0, 1}));
    v->add("16384 square of a few runs", file(16384, 16384, Bytes(1024, 255)));
    v->add("2048 square of deltas", file(2048, 2048, [] {
               Bytes b;
               for (int i = 0; i < 8; i++) b.insert(b.end(), {0, 2, 255, 255});
               return b;
           }()));
    v->add("width 2^31 - 1, one row", file(0x7FFFFFFF, 1, {255, 1, 0, 1}));
}

// ---------------------------------------------------------------- TGA

Bytes tga_header(uint8_t colour_map, uint8_t type, uint16_t map_len, uint8_t map_bits, uint16_t w, uint16_t h,
                 uint8_t bpp) {
    // Writes the fixed 18 bytes: id length, map type, image type, map start, map length, map entry
    // bits, x, y, width, height, bits per pixel and descriptor. The id length is 0, so a palette
    // or the pixels follow directly.
    Bytes out = {0, colour_map, type};
    put_le16(&out, 0);
    put_le16(&out, map_len);
    out.push_back(map_bits);
    put_le16(&out, 0);
    put_le16(&out, 0);
    put_le16(&out, w);
    put_le16(&out, h);
    out.push_back(bpp);
    out.push_back(0x20);  // top-down
    return out;
}

// An 8-bit indexed TGA with a palette of map_len 24-bit entries, its indices up to 255.
Bytes tga_indexed(uint16_t map_len, bool rle) {
    Bytes out = tga_header(1, rle ? 9 : 1, map_len, 24, 8, 2, 8);
    for (uint32_t i = 0; i < map_len; i++) out.insert(out.end(), {(uint8_t)i, (uint8_t)(i * 3), 99});
    if (rle) {
        // Two packets fill the 8 x 2 picture: 0x87 repeats index 3 for 8 pixels, and 0x07
        // announces 8 literal indices, among them 250 and 255.
        out.insert(out.end(), {0x87, 3, 0x07, 0, 1, 2, 250, 255, 4, 5, 6});
    } else {
        for (int i = 0; i < 16; i++) out.push_back((uint8_t)(i * 17));
    }
    return out;
}

void tga_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    // The field is a single byte, so this setter keeps the low 8 bits: the case labelled 65535
    // writes 255. It has no bounds check and relies on the base not being empty.
    v->field("id length", b, 0, [](Bytes* m, size_t at, uint32_t x) { (*m)[at] = (uint8_t)x; }, true);
    v->field("width", b, 12, set_le16, true);
    v->field("height", b, 14, set_le16, true);
    v->field("colour map start", b, 3, set_le16, true);
    v->field("colour map length", b, 5, set_le16, true);
    for (uint8_t bpp : {0, 8, 15, 16, 24, 32, 33, 255}) {
        Bytes m = b;
        m[16] = bpp;
        v->add("bits per pixel=" + std::to_string(bpp), m);
    }
    for (uint8_t type : {0, 1, 3, 9, 11, 32, 255}) {
        Bytes m = b;
        m[2] = type;
        v->add("image type=" + std::to_string(type), m);
    }
}

void tga_overruns(Variants* v) {
    // Run-length packets that claim more pixels than the picture has left, and packets cut short.
    Bytes head = tga_header(0, 10, 0, 0, 4, 2, 24);
    Bytes repeat = head;
    // The picture has 4 x 2 = 8 pixels, so the second run starts with one pixel left.
    repeat.insert(repeat.end(), {0x86, 1, 2, 3, 0xFF, 4, 5, 6});  // 7 pixels, then 128 more
    v->add("tga run past the last pixel", repeat);
    Bytes literal = head;
    // 0x05 announces 6 literal pixels, and the 18 bytes behind it supply them in full, which
    // leaves 2 pixels for the next packet to overrun.
    literal.insert(literal.end(), {0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    literal.insert(literal.end(), {0x7F, 1, 2, 3});  // 128 literal pixels, 1 present
    v->add("tga literal stretch past the last pixel and the end", literal);
    Bytes only_header = head;
    v->add("tga header without pixels", only_header);
    v->add("tga indexed, indices beyond a palette of 4", tga_indexed(4, false));
    v->add("tga indexed, coded, indices beyond a palette of 4", tga_indexed(4, true));
    v->add("tga indexed, palette of 0", tga_indexed(0, false));
    Bytes long_map = tga_indexed(4, false);
    // The header now claims 65535 entries of 3 bytes, 196605 in all, while the whole file has 46
    // bytes.
    set_le16(&long_map, 5, 0xFFFF);
    v->add("tga indexed, palette length 65535 in a short file", long_map);
}

// ---------------------------------------------------------------- PSD

void psd_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    v->field("channels", b, 12, set_be16, true);
    v->field("height", b, 14, set_be32, false);
    v->field("width", b, 18, set_be32, false);
    for (uint32_t depth : {0u, 1u, 16u, 32u, 0xFFFFu}) {
        Bytes m = b;
        set_be16(&m, 22, depth);
        v->add("depth=" + std::to_string(depth), m);
    }
    for (uint32_t mode : {0u, 1u, 2u, 4u, 9u}) {
        Bytes m = b;
        set_be16(&m, 24, mode);
        v->add("colour mode=" + std::to_string(mode), m);
    }
    // These offsets hold for a base whose three sections are all empty: the 26-byte header is
    // followed by three 4-byte lengths at 26, 30 and 34, which puts the compression field at 38. A
    // base with content in one of them would be damaged elsewhere.
    v->field("colour data length", b, 26, set_be32, false);
    v->field("resources length", b, 30, set_be32, false);
    v->field("layers length", b, 34, set_be32, false);
    for (uint32_t c : {2u, 3u, 0xFFFFu}) {
        Bytes m = b;
        set_be16(&m, 38, c);
        v->add("compression=" + std::to_string(c), m);
    }
}

void psd_overruns(const BaseFile& base, Variants* v) {
    // PackBits data whose runs and literal stretches reach past their channel: the coded rows
    // start after the 2-byte counts of every row of every channel.
    const Bytes& b = base.bytes;
    uint32_t h = (uint32_t)b[14] << 24 | (uint32_t)b[15] << 16 | (uint32_t)b[16] << 8 | b[17];
    // The 40 bytes run up to and including the compression field; the counts follow for three
    // channels. With 17 rows they take 102 bytes, so the coded rows start at 142.
    size_t rows_at = 40 + (size_t)h * 3 * 2;
    if (rows_at >= b.size()) return;
    for (uint8_t op : {0x81, 0x7F, 0x80}) {  // a run of 128, a literal stretch of 128, the no-op
        Bytes m(b.begin(), b.begin() + (ptrdiff_t)rows_at);
        // The row counts in front stay as they were, so they no longer describe these 80 bytes.
        // For the literal op the pairs are simply data, 128 bytes of which are asked for and 79
        // remain.
        for (int i = 0; i < 40; i++) m.insert(m.end(), {op, 0x55});
        v->add("psd channel data of op " + std::to_string(op) + " only", m);
    }
    Bytes tail = b;
    // Two bytes go and two come, so the file's size and its row counts still agree and the fault
    // shows up in the run itself. In PackBits 0x81 repeats the next byte 257 - 129 = 128 times.
    tail.resize(b.size() - 2);
    tail.insert(tail.end(), {0x81, 0x33});  // the last row ends with a run of 128
    v->add("psd last row with a run of 128", tail);
}

// ---------------------------------------------------------------- PNM, GIF, HDR, PIC

void pnm_extremes(const BaseFile& base, Variants* v) {
    std::string magic(base.bytes.begin(), base.bytes.begin() + 2);
    // Read from the base's name, so a 16-bit base has to keep "16" in it.
    bool sixteen = base.name.find("16") != std::string::npos;
    std::string max = sixteen ? "65535" : "255";
    // Needs a base of at least 40 bytes. Its end is real pixel data, which then stands behind each
    // made-up header.
    Bytes data(base.bytes.end() - 40, base.bytes.end());
    for (uint64_t w : {0ull, 1ull, 65535ull, 2147483647ull, 2147483648ull, 99999999999999ull})
        for (uint64_t h : {1ull, 2ull, 65535ull, 2147483647ull}) {
            Bytes m = text(magic + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + max + "\n");
            m.insert(m.end(), data.begin(), data.end());
            v->add("pnm " + std::to_string(w) + " x " + std::to_string(h) + " over 40 bytes", m);
        }
    // A maximum above 255 doubles the bytes of a sample: the 12 pixels of a PPM need 36 bytes at
    // 255, which the 40 cover, but 72 at 256.
    for (const char* maximum : {"0", "1", "256", "65535", "65536", "4294967296"}) {
        Bytes m = text(magic + " 4 3 " + maximum + "\n");
        m.insert(m.end(), data.begin(), data.end());
        v->add(std::string("pnm maximum ") + maximum, m);
    }
    v->add("pnm header only, comment to the end", text(magic + " 4 3 255 #"));
    v->add("pnm header cut after the height", text(magic + " 4 3"));
}

Bytes gif_file(uint16_t screen_w, uint16_t screen_h, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t lzw_min,
               const Bytes& lzw) {
    Bytes out = text("GIF89a");
    put_le16(&out, screen_w);
    put_le16(&out, screen_h);
    // 0x80 announces a global palette of two entries, here black and white, after a background
    // index and an aspect byte of 0.
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    out.push_back(0x2C);
    put_le16(&out, x);
    put_le16(&out, y);
    put_le16(&out, w);
    put_le16(&out, h);
    out.push_back(0);
    out.push_back(lzw_min);
    // The data goes out as a single sub-block with a one-byte length, so lzw may have at most 255
    // bytes.
    out.push_back((uint8_t)lzw.size());
    out.insert(out.end(), lzw.begin(), lzw.end());
    // The 0 ends the sub-blocks of the frame and 0x3B ends the file.
    out.insert(out.end(), {0, 0x3B});
    return out;
}

void gif_extremes(Variants* v) {
    // With a minimum of 2 the codes have 3 bits, lowest bits first: 0x44 0x01 reads as 4 (clear),
    // 0 (one pixel) and 5 (end). A frame larger than 1 x 1 therefore runs out of pixels.
    const Bytes lzw = {0x44, 0x01};
    for (uint16_t s : {0, 1, 0xFFFF})
        v->add("gif screen " + std::to_string(s), gif_file(s, s, 0, 0, 1, 1, 2, lzw));
    v->add("gif frame outside the screen", gif_file(4, 4, 3, 3, 5, 5, 2, lzw));
    v->add("gif frame at 65535", gif_file(4, 4, 0xFFFF, 0xFFFF, 1, 1, 2, lzw));
    v->add("gif frame of 65535 square", gif_file(4, 4, 0, 0, 0xFFFF, 0xFFFF, 2, lzw));
    for (uint8_t m : {0, 1, 11, 12, 255}) v->add("gif LZW minimum " + std::to_string(m), gif_file(4, 4, 0, 0, 2, 2, m, lzw));
}

void hdr_extremes(Variants* v) {
    for (const char* dims : {"-Y 0 +X 0", "-Y 1 +X 1", "-Y 65535 +X 65535", "-Y 2147483647 +X 8", "-Y -5 +X 9",
                             "-Y 2 +X 99999999999", "+Y 2 +X 2", "-Y 2 -X 2"}) {
        Bytes m = text(std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + dims + "\n");
        // 2, 2, 0, 9 opens a run-length scanline of 9 pixels, and each 0x89 is a run of 9 for one
        // of the four channels. It fits "-Y -5 +X 9" in width; the other sizes disagree with it.
        m.insert(m.end(), {2, 2, 0, 9, 0x89, 7, 0x89, 7, 0x89, 7, 0x89, 128});
        v->add(std::string("hdr ") + dims, m);
    }
    Bytes no_format = text("#?RADIANCE\n\n-Y 2 +X 2\n");
    // 16 bytes are the four uncoded 4-byte pixels of a 2 x 2 picture, so the missing FORMAT line
    // is the one thing out of order.
    no_format.insert(no_format.end(), 16, 1);
    v->add("hdr without FORMAT", no_format);
    Bytes long_line = text("#?RADIANCE\n" + std::string(3000, 'x') + "\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n");
    long_line.insert(long_line.end(), {1, 2, 3, 128});
    v->add("hdr header line of 3000 bytes", long_line);
    Bytes runs = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 9\n");
    runs.insert(runs.end(), {2, 2, 0, 9, 0xFF, 7});  // a run of 127 in a scanline of 9
    v->add("hdr run past the scanline", runs);
    Bytes scanline = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 9\n");
    scanline.insert(scanline.end(), {2, 2, 0, 10});
    v->add("hdr scanline length that differs from the width", scanline);
}

void pic_extremes(const BaseFile& base, Variants* v) {
    const Bytes& b = base.bytes;
    v->field("pic width", b, 92, set_be16, true);
    v->field("pic height", b, 94, set_be16, true);
    for (uint8_t channel : {0x00, 0x0F, 0x80, 0xFF}) {
        Bytes m = b;
        m[107] = channel;
        v->add("pic packet channels=" + std::to_string(channel), m);
    }
    for (uint8_t type : {0, 1, 2, 3, 255}) {
        Bytes m = b;
        m[106] = type;
        v->add("pic packet type=" + std::to_string(type), m);
    }
    Bytes chained = b;
    // Byte 104 starts the first packet description: chained flag, size, type at 106 and channels
    // at 107.
    chained[104] = 1;  // the next four bytes of pixel data become a packet
    v->add("pic packet chained into the pixels", chained);
}

// ---------------------------------------------------------------- the valid files

Bytes png_16bit(const Image& image) {
    Bytes raw;
    // The high byte is the 8-bit value and the low byte its complement, so 0x12 becomes 0x12ED and
    // the two bytes of a sample always differ.
    for (uint8_t v : image.rgba) raw.insert(raw.end(), {v, (uint8_t)~v});
    return png_file({ihdr_chunk(image.width, image.height, 16, 6), {"IDAT", zlib_scanlines(raw, image.width * 8, image.height)},
                     iend_chunk()});
}

std::vector<uint16_t> samples16(size_t count) {
    std::vector<uint16_t> out;
    // The cast wraps on purpose of range: sample 24 is 65064 and sample 25 is 2239. Callers pass
    // width x height x channels, as 120 for 8 x 5 in colour.
    for (size_t i = 0; i < count; i++) out.push_back((uint16_t)(i * 2711));
    return out;
}

}  // namespace

std::vector<BaseFile> malformed_base_files() {
    Image alpha = pattern_image(24, 17, true), opaque = pattern_image(24, 17, false);
    Image flat = solid_image(24, 17, 30, 60, 90, 255);
    set_pixel(&flat, 5, 5, 1, 2, 3, 255);
    ApngFrame f0, f1, f2;
    f0.image = pattern_image(20, 14, false);
    f1.image = pattern_image(7, 5, true), f1.x = 3, f1.y = 2, f1.dispose_op = 1, f1.blend_op = 1;
    f2.image = pattern_image(20, 14, true), f2.dispose_op = 2, f2.blend_op = 1;
    Image back = solid_image(20, 14, 0, 0, 200, 255);
    std::vector<BaseFile> out = {
        {"png", "png", "rgba", stbw_png(alpha, 4)},
        {"png", "png", "grey", stbw_png(alpha, 1)},
        {"png", "png", "16-bit", png_16bit(pattern_image(9, 6, true))},
        {"png", "png", "palette", palette_png(8, {0, 1, 2, 1, 0, 2}, 6, plte_of({255, 0, 0, 0, 255, 0, 0, 0, 255}), true)},
        {"apng", "apng", "three frames", png_file(apng_chunks(20, 14, {f0, f1, f2}))},
        {"apng", "apng", "separate default", png_file(apng_chunks(20, 14, {f1, f2}, &back))},
        {"jpg", "jpg", "baseline", stbw_jpg(opaque, 90)},
        {"jpg", "jpg", "progressive", jpeg_progressive_dc(24, 16, {50, -20, 300, 0, -700, 9}, 2)},
        {"jpeg", "jpeg", "baseline, low quality", stbw_jpg(flat, 20)},
        {"bmp", "bmp", "24-bit", stbw_bmp(opaque, 3)},
        {"bmp", "bmp", "32-bit", stbw_bmp(alpha, 4)},
        {"bmp", "bmp", "8-bit palette", bmp_palette(16)},
        {"bmp", "bmp", "rle8", bmp_rle_sample(8)},
        {"bmp", "bmp", "rle4", bmp_rle_sample(4)},
        {"tga", "tga", "coded", stbw_tga(flat, 4)},
        {"tga", "tga", "raw", tga_raw_file(opaque, 3)},
        {"tga", "tga", "indexed", tga_indexed(256, false)},
        {"psd", "psd", "raw", psd_file(opaque)},
        {"psd", "psd", "coded", psd_rle_file(flat)},
        {"ppm", "ppm", "8-bit", pnm_file(opaque, false)},
        {"ppm", "ppm", "16-bit", pnm16_file(8, 5, false, 65535, samples16(120))},
        {"pgm", "pgm", "8-bit", pnm_file(opaque, true)},
        {"pgm", "pgm", "16-bit", pnm16_file(8, 5, true, 1000, samples16(40))},
        // Named for what it is: a GIF goes to the plug-ins of GIF, whatever its name.
        {"gif", "gif", "1 x 1", gif_file(1, 1, 0, 0, 1, 1, 2, {0x44, 0x01})},
        {"hdr", "bmp", "coded", radiance_file(pattern_image(12, 5, false))},
        {"hdr", "bmp", "flat", radiance_file(pattern_image(5, 4, false))},
        {"pic", "tga", "raw", pic_file(alpha, false)},
        {"pic", "tga", "runs", pic_file(flat, true)},
    };
    for (BaseFile& made : system_codec_base_files()) out.push_back(std::move(made));
    return out;
}

std::vector<MalformedFile> truncations(const Bytes& file) {
    std::vector<MalformedFile> out;
    size_t n = file.size();
    std::vector<size_t> cuts;
    for (size_t cut = 0; cut < n && cut <= 64; cut++) cuts.push_back(cut);
    for (int i = 1; i < 48; i++) {
        // Up to 47 cuts spread evenly over the rest: for 4864 bytes they fall at 164, 264 and so
        // on up to 4764. In a short file neighbours coincide, and the comparison with the last cut
        // drops the repeats. For an empty file the size test fails first, so back() is not reached
        // on an empty list.
        size_t cut = 64 + (n > 64 ? (n - 64) * (size_t)i / 48 : 0);
        if (cut < n && cut > cuts.back()) cuts.push_back(cut);
    }
    // Cuts close to the end, longest tail first to keep the list ascending. In a PNG the last 12
    // bytes are the IEND chunk and the last 4 its CRC. The uncut file is never among the results.
    for (size_t tail : {13, 12, 4, 1})
        if (n > tail && n - tail > cuts.back()) cuts.push_back(n - tail);
    for (size_t cut : cuts) out.push_back({"cut to " + std::to_string(cut), Bytes(file.begin(), file.begin() + (ptrdiff_t)cut)});
    return out;
}

std::vector<MalformedFile> bit_flips(const Bytes& file, uint32_t seed, int count) {
    std::vector<MalformedFile> out;
    // The sequence depends on seed alone, so a failing variant can be made again. The + 1 gives
    // seed 0 a state of 1; from 0 the shifts and xors below would yield 0 forever.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // An empty file yields no variants, which also keeps the modulo by span below from dividing by
    // zero.
    for (int i = 0; i < count && !file.empty(); i++) {
        Bytes b = file;
        int flips = 1 + (int)(next() % 8);
        std::string label = "flips";
        for (int f = 0; f < flips; f++) {
            // Half the flips land in the first 64 bytes, where the headers are.
            size_t span = (next() & 1) && b.size() > 64 ? 64 : b.size();
            size_t at = (size_t)(next() % span);
            int bit = (int)(next() % 8);
            b[at] ^= (uint8_t)(1u << bit);
            // Each flip is noted as offset:bit, so "flips 12:3" means bit 3 of byte 12. The same
            // bit may be drawn twice, which undoes it.
            label += " " + std::to_string(at) + ":" + std::to_string(bit);
        }
        out.push_back({label, b});
    }
    return out;
}

std::vector<MalformedFile> header_extremes(const BaseFile& base) {
    Variants v;
    const std::string& f = base.format;
    if (f == "png" || f == "apng") {
        png_extremes(base, &v);
        if (base.name == "palette") palette_png_cases(&v);
        if (base.name == "three frames") apng_outside_canvas(&v);
    } else if (f == "jpg" || f == "jpeg") {
        jpeg_extremes(base, &v);
    } else if (f == "bmp") {
        bmp_extremes(base, &v);
        if (base.name == "8-bit palette") v.add("bmp indices beyond a palette of 2", bmp_palette(2));
        if (base.name == "rle8" || base.name == "rle4") bmp_rle_overruns(base, &v);
    } else if (f == "tga") {
        tga_extremes(base, &v);
        if (base.name == "coded") tga_overruns(&v);
    } else if (f == "psd") {
        psd_extremes(base, &v);
        if (base.name == "coded") psd_overruns(base, &v);
    } else if (f == "ppm" || f == "pgm") {
        pnm_extremes(base, &v);
    } else if (f == "gif") {
        gif_extremes(&v);
    } else if (f == "hdr") {
        if (base.name == "coded") hdr_extremes(&v);
    } else if (f == "pic") {
        pic_extremes(base, &v);
    }
    system_codec_extremes(base, &v.files);
    return v.files;
}
