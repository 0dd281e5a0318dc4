// Writers of the fixture pictures the tests decode: PNG chunk lists (plain, 16-bit,
// palette and animated PNG, with image data compressed by stb_image_write's zlib compressor),
// and stb_image_write's PNG, BMP, TGA and JPEG writers into memory, plus tiny PNM, PSD and GIF
// files, BMPs of every uncompressed layout, colour-mapped TGAs and run-length coded BMPs around
// runs given by hand.
// Shared by the tests, the fuzz seed generator, the sample pictures and the benchmarks; no test
// framework in here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// An R, G, B, A picture, rows top first.
struct Image {
    uint32_t width = 0, height = 0;
    Bytes rgba;
};
Image solid_image(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Every pixel different (a gradient with a varying alpha when with_alpha), for exact checks.
Image pattern_image(uint32_t width, uint32_t height, bool with_alpha);
void set_pixel(Image* image, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// One PNG chunk before serialisation; the CRC is added by png_file.
struct PngChunk {
    std::string type;  // four letters
    Bytes data;
};
Bytes png_file(const std::vector<PngChunk>& chunks);  // the signature, then every chunk with its CRC
uint32_t png_crc(const uint8_t* bytes, size_t count);
void put_be32(Bytes* out, uint32_t value);
void put_be16(Bytes* out, uint16_t value);

PngChunk ihdr_chunk(uint32_t width, uint32_t height, uint8_t bit_depth = 8, uint8_t colour_type = 6);
PngChunk iend_chunk();
// Filter byte 0 before each row of raw scanline bytes, then zlib.
Bytes zlib_scanlines(const Bytes& raw, uint32_t row_bytes, uint32_t rows);
PngChunk idat_chunk(const Image& image);  // 8-bit R, G, B, A
PngChunk actl_chunk(uint32_t num_frames, uint32_t num_plays = 0);

// One animation frame: its picture and the fields of its fcTL.
struct ApngFrame {
    Image image;
    uint32_t x = 0, y = 0;
    uint16_t delay_num = 1, delay_den = 10;
    uint8_t dispose_op = 0, blend_op = 0;
};
// A frame of image at (x, y) with the given operations and the default delay.
ApngFrame apng_frame(Image image, uint32_t x, uint32_t y, uint8_t dispose_op = 0, uint8_t blend_op = 0);
PngChunk fctl_chunk(uint32_t sequence, const ApngFrame& frame);
PngChunk fdat_chunk(uint32_t sequence, const Image& image);

// An animated PNG of 8-bit R, G, B, A frames on a width x height canvas. Without a separate
// default image, frame 0's data is the IDAT (the default image is frame 0); with one, the
// default image is the IDAT and every frame follows in fdAT chunks.
std::vector<PngChunk> apng_chunks(uint32_t width, uint32_t height, const std::vector<ApngFrame>& frames,
                                  const Image* separate_default = nullptr);

// stb_image_write into memory. comp is 1 to 4 channels of the first comp bytes of each pixel.
Bytes stbw_png(const Image& image, int comp);
Bytes stbw_bmp(const Image& image, int comp);
Bytes stbw_tga(const Image& image, int comp);
Bytes stbw_jpg(const Image& image, int quality);

// Binary PNM: P6 (colour) or P5 (grey, the red byte of each pixel).
Bytes pnm_file(const Image& image, bool grey);
// 16-bit binary PNM with the given maximum value: samples are big-endian, one per channel
// (1 for P5, 3 for P6), row by row.
Bytes pnm16_file(uint32_t width, uint32_t height, bool grey, uint32_t max_value, const std::vector<uint16_t>& samples);
// An uncompressed RGB Photoshop file of the first channels (3: alpha dropped; 4: R, G, B, A)
// of 8 or 16 bits (each sample v as v * 257).
Bytes psd_file(const Image& image, int channels = 3, int depth = 8);
// The same picture, 8 bits, with every channel's rows PackBits-coded (runs and literal stretches).
Bytes psd_rle_file(const Image& image, int channels = 3);
// An uncompressed TGA (stb_image_write codes its TGAs with runs).
Bytes tga_raw_file(const Image& image, int comp);
// A colour-mapped TGA: a 24-bit map of the picture's colours (256 at most) and 8-bit indices,
// bottom row first, raw (type 1) or run-length coded with each row one literal packet (type 9;
// 128 pixels wide at most).
Bytes tga_mapped_file(const Image& image, bool rle);
// An uncompressed BMP: bits 1, 4 or 8 (a palette of the picture's colours, as many as the bits
// can name), 16 (BI_BITFIELDS, 5-6-5), 24 or 32 (B, G, R, A); info header of 40 bytes (bottom row
// first, or top-down with a negative height) or the 12-byte OS/2 one (24 bits only).
struct BmpLayout {
    int bits = 24;
    uint32_t header_size = 40;
    bool top_down = false;
};
Bytes bmp_file(const Image& image, const BmpLayout& layout);
// A GIF89a of one image: a 256-entry colour table of the picture's colours (256 at most, alpha
// dropped), the indices as 9-bit LZW codes of one index each, a clear code before every 254.
Bytes gif_file(const Image& image);
// A run-length coded BMP as the format stores it: the file header, an info header of
// header_size bytes (40, 56, 108 or 124; the fields past the first 40 left 0), the palette (B,
// G, R and a 0 byte per entry) and the runs as given, bottom row first. bits is 8 (RLE8) or 4
// (RLE4); compression, when not 0, is written instead of the one the bits name.
struct BmpRle {
    uint32_t width = 0;
    int32_t height = 0;
    int bits = 8;
    Bytes palette;  // R, G, B per entry
    Bytes runs;
    uint32_t header_size = 40, colours_used = 0, compression = 0;
};
Bytes bmp_rle_file(const BmpRle& bmp);
// A 23 x 9 one (bits 8 or 4) with every kind of code on its rows: a run, a stretch of single
// indices of odd length (padded to a word), a delta or a second run, the end of each line and
// of the bitmap.
Bytes bmp_rle_sample(int bits);
// A Radiance picture, run-length coded for widths of 8 to 32767, flat otherwise.
Bytes radiance_file(const Image& image);
// A Softimage PIC with R, G, B and A in one packet: raw (type 0) or mixed runs (type 2).
Bytes pic_file(const Image& image, bool mixed_runs);


// zlib (stb_image_write's compressor) of the bytes as they are, for chunks such as iCCP.
Bytes zlib_bytes(const Bytes& raw);
// zlib of the bytes in stored (uncompressed) deflate blocks of at most block_bytes each.
Bytes zlib_stored(const Bytes& raw, size_t block_bytes);
// A PNG's image data before compression for any colour type and bit depth: samples holds
// width x height x channels values of depth bits, row by row; each row is packed as the format
// packs it and filtered in turn with none, sub, up, average and Paeth. Interlaced, the rows are
// those of the seven Adam7 passes, each pass filtered on its own.
Bytes png_scanlines(uint32_t width, uint32_t height, int channels, int depth, const std::vector<uint16_t>& samples,
                    bool interlaced);
// IDAT chunks carrying a zlib stream in pieces of piece bytes (the last one shorter).
std::vector<PngChunk> idat_pieces(const Bytes& stream, size_t piece);
// A JPEG file with one more segment (marker 0xE0 to 0xEF, the body without its length) right
// after the start-of-image marker.
Bytes jpeg_with_segment(const Bytes& jpeg, uint8_t marker, const Bytes& body);
// An APP1 body: "Exif\0\0" and a little-endian TIFF structure holding only the orientation.
Bytes exif_orientation_body(int orientation);
// APP2 bodies ("ICC_PROFILE\0", sequence number, count, the part) carrying the profile in
// pieces of at most part_size bytes.
std::vector<Bytes> icc_profile_bodies(const Bytes& profile, size_t part_size);
