// Declarations shared by the files of the standard-codec plug-in: the copied host table, the
// result codes of both paths, the one stb_image entry and the two decode paths. Nothing here
// reaches the viewer except through the exports of commoncodec.cpp.
#pragma once
#include "plugin_api.h"
#include "picture_limits.h"

// The copy of the host table that init_1 makes; stb_image's allocation hooks go through it.
// Exported (the build's symbol list names it), hence the default visibility.
PLUGIN_EXPORT PluginApi api;

// Results of load_image. 0 is success; the host only reports the others.
enum : int32_t {
    CODEC_OK = 0,
    // still path
    CODEC_FILE_TOO_LARGE = 1,      // more than 2^31 - 1 bytes
    CODEC_NO_IMAGE = 10,           // stb_image found no image (unknown, truncated or corrupt)
    CODEC_BAD_DIMENSIONS = 11,     // decoded width or height not positive
    CODEC_OUT_OF_MEMORY = 12,      // a host allocation returned null
    CODEC_PICTURE_TOO_LARGE = 13,  // the declared picture exceeds CODEC_MAX_PIXELS or what the file can hold
    // animated path: whole-file decode
    APNG_STREAM_TOO_LARGE = 100,   // an assembled frame stream of 2^31 bytes or more
    APNG_FRAME_UNDECODABLE = 101,  // stb_image failed on a frame, or gave another size
    APNG_OUT_OF_MEMORY = 102,      // a host allocation returned null
    APNG_OUTPUT_TOO_LARGE = 103,   // the frames together would exceed APNG_MAX_OUTPUT_BYTES, or the
                                   // canvas or a frame is larger than the bound or than the file can hold
    // animated path: entry checks
    APNG_FILE_TOO_SMALL = 1001,    // 44 bytes or fewer
    APNG_NO_SIGNATURE = 1002,
    APNG_BAD_IHDR = 1003,          // first chunk not a well-formed IHDR
    APNG_EMPTY_IHDR = 1004,        // IHDR width or height 0
    // animated path: first chunk scan
    APNG_SHORT_CHUNK_HEADER = 1010,  // fewer than 8 bytes where a chunk header starts
    APNG_CHUNK_OVERRUN = 1011,       // a chunk's data and CRC run past the end of the file
    APNG_SHORT_ACTL = 1012,          // an acTL with fewer than 8 data bytes
    APNG_SHORT_FCTL = 1013,          // an fcTL with fewer than 26 data bytes
    APNG_FRAME_COUNT_MISMATCH = 1014, // number of fcTL chunks differs from acTL num_frames
    APNG_TOO_MANY_SHARED_CHUNKS = 1015, // more chunks for every frame's stream than a valid file has
    APNG_SECOND_ACTL = 1020,
    APNG_ZERO_FRAMES = 1021,
    APNG_FCTL_BEFORE_ACTL = 1022,
    APNG_TOO_MANY_FCTL = 1023,
    // animated path: per-frame stream assembly
    APNG_ASSEMBLY_BAD_CHUNK = 2010,  // a second IHDR, or fewer than 8 bytes for a chunk header
    APNG_ASSEMBLY_OVERRUN = 2011,    // a chunk runs past the end of the file
    APNG_SHORT_FDAT = 2012,          // an fdAT too short to hold its sequence number
};

// Returned by apng_load (never by load_image) for a PNG that is not animated: the caller
// continues with the still path.
constexpr int32_t APNG_NOT_ANIMATED = -1;

// All frames of one animation together may take at most this many bytes (picture_limits.h).
constexpr uint64_t APNG_MAX_OUTPUT_BYTES = ANIMATION_MAX_OUTPUT_BYTES;

// CODEC_MAX_PIXELS (picture_limits.h) is the largest picture decoded. stb_image keeps a second
// full-size buffer while it decodes and the scratch arena holds at most 2 GiB, so nothing larger
// could be decoded anyway; refusing it up front commits no memory for it.

// One picture from stb_image: R, G, B, A, width x height, in the scratch arena or, when large,
// in a heap block the library still holds (see codec_take_pixels).
struct CodecPicture {
    uint8_t* pixels;
    int width, height;
    bool cut_short;  // decoded as far as the file goes, which ends before the picture does
};

// stb_image's decode from memory into 4 channels, after the checks below (a run-length coded
// BMP goes to bmp_rle_decode instead). CODEC_OK with out filled, CODEC_NO_IMAGE when the library
// cannot or must not decode the bytes or when the file ends before any pixel of its picture,
// or CODEC_PICTURE_TOO_LARGE when the declared size is refused before anything is allocated. A
// file that ends before the rest of its pixels (codec_file_held) is decoded as far as it goes,
// the rest as the library reads zero bytes, and out->cut_short says so. With reserve, the host's
// memory budget is asked first for what the decode takes of the declared size (the picture and,
// for PNG and JPEG, a working block as large; picture_limits.h), and CODEC_OUT_OF_MEMORY comes
// back, before anything is allocated, when it cannot hold that.
int32_t codec_stb_decode(const uint8_t* data, int32_t size, CodecPicture* out, bool reserve = false);

// Memory for stb_image during a load call. Its large blocks come from the host heap and are
// given back when the library releases them; codec_release_library_blocks gives back those it
// still holds, and must follow every decode (the release also clears the failure flag).
void codec_release_library_blocks();
// Whether a heap allocation for the library failed since the last release.
bool codec_library_heap_failed();
// pixels itself, no longer the library's but the caller's, when it is one of the library's heap
// blocks of at least bytes; otherwise null (the pixels stay where they are).
uint8_t* codec_take_pixels(uint8_t* pixels, uint64_t bytes);
// A block taken and released as the library's own are (null when it cannot be had).
void* codec_block_new(uint64_t size);
void codec_block_free(void* block);

// The library's next request for exactly request bytes is answered with block (one the plug-in
// took with codec_block_new, of at least that size), which the library then owns as its own.
// One offer at a time; codec_release_library_blocks withdraws it.
void codec_block_offer(void* block, uint64_t request);

// False for input that would drive stb_image into one of the faults of the version in use
// (2.27); such a file is treated as one stb_image cannot decode.
bool codec_stb_input_is_safe(const uint8_t* data, uint64_t size);
bool codec_jpeg_is_safe(const uint8_t* data, uint64_t size);  // Huffman tables that fit, DC values in range
bool codec_hdr_is_safe(const uint8_t* data, uint64_t size);   // run lengths that advance, data present
bool codec_pic_is_safe(const uint8_t* data, uint64_t size);   // a packet list the library accepts

// data itself, or a copy in the scratch arena without the empty IDAT chunks that precede the
// image data (its size in *new_size); null when the copy cannot be had.
const uint8_t* codec_png_without_empty_idat(const uint8_t* data, int32_t size, int32_t* new_size);

// ---- The PNG rows paths. The one-inflate path: the whole zlib stream inflated in one call into
// rows sized from IHDR, then the library's own unfilter, transparency and palette steps on them.
// The streaming path reads the same layout and does those steps itself, a batch of rows at a time.

// What the chunks of a plain PNG say about its image data (png_chunks.cpp).
struct PngLayout {
    uint32_t width, height;
    uint8_t depth, colour, interlaced;
    uint8_t channels;          // samples per pixel in the rows: 1 for a palette's indices
    uint8_t palette[256 * 4];  // R, G, B, A per entry, as the library keeps it; entries past palette_len are 0
    uint32_t palette_len;
    bool has_trns;             // tRNS names one transparent grey or colour
    uint8_t trns8[3];          // that colour as the library compares 8-bit and smaller samples
    uint16_t trns16[3];        // and 16-bit ones
    uint64_t stream_bytes;     // the data of every IDAT chunk, in file order: one zlib stream
    uint64_t rows_bytes;       // the inflated rows IHDR implies: filter byte and packed samples, every pass
};
// False for a file the path leaves to the library's own decode: any IHDR or colour type and depth
// the format does not define, a PLTE or tRNS the library would refuse or that comes twice or after
// image data, another critical chunk (CgBI among them), a chunk running past the end, no IEND,
// no image data, or rows no stream of that size inflates to.
bool codec_png_layout(const uint8_t* data, uint64_t size, PngLayout* png);
// Copies the data of every IDAT chunk to stream (png->stream_bytes of room), for a file that
// codec_png_layout took.
void codec_png_gather_stream(const uint8_t* data, uint64_t size, uint8_t* stream);
// Inflates a raw deflate stream (the zlib stream without its two header bytes) into rows; true
// only when its final block ends exactly rows_bytes in. png_inflate_libdeflate.cpp (Linux,
// libdeflate) and png_inflate_library.cpp (Windows, the library's own inflate).
bool codec_png_inflate(const uint8_t* deflate, uint64_t deflate_bytes, uint8_t* rows, uint64_t rows_bytes);
// The size of the block the library asks for when it makes the pixels of png (its palette
// expansion's block for a palette).
uint64_t codec_png_library_block(const PngLayout* png);
// The library's steps after its inflate on png->rows_bytes inflated rows, into block (capacity
// bytes: at least codec_png_library_block and four bytes a pixel), which the library owns from
// the call on: the picture as R, G, B, A (in block, fitted to its size), or null when the
// library refuses the rows.
uint8_t* codec_png_pixels_from_rows(const PngLayout* png, uint8_t* rows, uint8_t* block, uint64_t capacity);
// Returned by codec_png_rows_decode for a file it leaves to the library's own decode.
constexpr int32_t PNG_ROWS_NOT_TAKEN = -2;
// The path for a PNG that passed the size check: CODEC_OK with out filled, CODEC_NO_IMAGE,
// CODEC_OUT_OF_MEMORY, or PNG_ROWS_NOT_TAKEN with nothing held. The Linux plug-in takes
// png_stream.cpp (the rows streamed through zlib straight into the picture); the Windows plug-in
// and the one-inflate reference builds take png_rows.cpp, and commoncodec_library_png takes
// png_rows_off.cpp.
int32_t codec_png_rows_decode(const uint8_t* data, int32_t size, CodecPicture* out);

// The formats stb_image tells apart by content, in the order it tries them.
enum CodecSource : int32_t {
    SOURCE_JPEG, SOURCE_PNG, SOURCE_BMP, SOURCE_GIF, SOURCE_PSD, SOURCE_PIC, SOURCE_PNM, SOURCE_HDR,
    SOURCE_TGA,  // no signature: whatever is left
};
CodecSource codec_source_of(const uint8_t* data, uint64_t size);
// Whether a picture of this declared size (both positive) may be decoded from the size bytes
// at data: at most CODEC_MAX_PIXELS, at most what the densest encoding of the format packs
// into that many bytes (for PNG, the inflated rows its IHDR implies; for a file cut_short, at
// least what a run-length coded TGA packs), and for 16-bit sources small enough for the
// library's 16-bit size arithmetic.
bool codec_picture_fits(const uint8_t* data, uint64_t size, CodecSource source, int64_t width, int64_t height,
                        bool sixteen_bit, bool cut_short = false);
// Whether the IHDR at the start of a PNG declares a picture beyond CODEC_MAX_PIXELS or the
// library's limit on a side: the library's header reader refuses such a file without a size,
// as it refuses a damaged one.
bool codec_png_declares_too_much(const uint8_t* data, uint64_t size);

// A BMP whose pixels are run-length coded (RLE8, RLE4), which the library does not read: its
// header names a compression of 1 or 2 (bmp_rle.cpp).
bool codec_bmp_is_rle(const uint8_t* data, uint64_t size);
// Such a BMP decoded: CODEC_OK with out filled (pixels no run reaches are transparent black; a
// file cut short keeps the rows it holds), CODEC_NO_IMAGE for headers it does not read or runs
// of which nothing can be read, CODEC_PICTURE_TOO_LARGE, or CODEC_OUT_OF_MEMORY.
int32_t bmp_rle_decode(const uint8_t* data, int32_t size, CodecPicture* out);

// The binary PNM header (P5, P6) read with the library's own steps.
struct PnmHeader {
    bool numbers_fit;        // every number fits in an int, as the library reads them
    int channels;            // 1 for P5, 3 for P6
    int64_t width, height, max_value;
    uint64_t data_offset;    // where the samples start
};
// False when the bytes do not start with P5 or P6.
bool pnm_read_header(const uint8_t* data, uint64_t size, PnmHeader* header);
// A 16-bit PNM (maximum value above 255): the library reads the samples in the file's own
// channel count, and they are scaled to 8 bits and widened to R, G, B, A here. A file cut short
// is read padded with zeros to length (codec_file_held); length is 0 for a whole one.
int32_t pnm16_decode(const uint8_t* data, int32_t size, uint64_t length, const PnmHeader& header, CodecPicture* out);

// What a file holds of the width x height picture its header declares (cut_short.cpp), for the
// formats whose reader in the library takes bytes past the end of the input as zeros.
struct CodecHeld {
    bool cut;         // the file ends before the last of its pixels' bytes
    bool any_pixel;   // of a cut file: at least one pixel has all its samples in the file
    uint64_t length;  // of a cut file the library reads a row or more at a time: the size it would
                      // have whole, to which the library is to read it padded with zeros; else 0
};
// Nothing cut for the other formats, for a size beyond CODEC_MAX_PIXELS (refused as too large
// later), and for files the library refuses itself. The file must be one the library's header
// reader took as source, with that size.
CodecHeld codec_file_held(const uint8_t* data, uint64_t size, CodecSource source, int64_t width, int64_t height);

// The still path: any format stb_image reads, one frame; a picture the file holds only part of
// (CodecPicture.cut_short) has its frame marked PLUGIN_FRAME_DAMAGED.
int32_t still_image_load(int64_t size, const uint8_t* data, PluginImage* out);

// The animated-PNG path for files registered as "png" or "apng": a result code, or
// APNG_NOT_ANIMATED for a PNG without animation.
int32_t apng_load(int64_t size, const uint8_t* data, PluginImage* out);

// Puts one decoded frame (fw x fh R, G, B, A pixels) at (x, y) on the canvas and into the
// frame's output block, both width x height, following dispose_op and blend_op. The part of
// the frame outside the canvas is cut off.
void apng_compose(uint8_t* canvas, uint8_t* output, uint64_t width, uint64_t height, const uint8_t* frame,
                  uint64_t x, uint64_t y, uint64_t fw, uint64_t fh, uint8_t dispose_op, uint8_t blend_op);

// One source pixel composited over one destination pixel, straight 8-bit alpha.
void apng_blend_over(const uint8_t* source, uint8_t* destination);

// The embedded colour profile of a JPEG or PNG converted on every frame of out, and a JPEG's
// EXIF orientation turned upright (width and height then swap for the quarter turns). CODEC_OK,
// or CODEC_OUT_OF_MEMORY with out's pixel block freed and out emptied.
int32_t codec_finish_picture(const uint8_t* data, uint64_t size, PluginImage* out);
