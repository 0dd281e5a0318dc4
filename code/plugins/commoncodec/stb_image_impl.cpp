// stb_image's implementation with every decoder, configured for the plug-in: its memory comes
// from the host (small blocks from the scratch arena, large ones from the heap, see below), no
// failure strings, no stdio, no flipping. The one decode entry runs the input checks and the
// size check first; the library allocates nothing before them. A run-length coded BMP, which the
// library does not read, goes from there to bmp_rle.cpp. A file cut short is read from memory,
// or through the library's callbacks padded with zeros where it reads rows at once. The
// library's PNG steps after its inflate also serve the one-inflate path (png_rows.cpp), whose
// rows come from elsewhere.
#include <stdint.h>
#include <string.h>
#include "codec.h"

// Blocks of at least this size come from the host heap, and the library's releases give them
// back at once: a large picture's decode then holds only the buffers it still uses (compressed
// data, planes, the output) instead of every buffer it ever made, and the output can be handed
// to the host without a copy. Smaller blocks come from the scratch arena, whose release is a
// no-op (the host's reset after the call reclaims them); nothing freed there is ever reused
// during the call.
constexpr uint64_t HEAP_BLOCK_MIN = 1u << 20;
// The large blocks live at one time: a decode uses a handful. When the table is full, blocks
// come from the scratch arena as small ones do.
constexpr int HEAP_BLOCK_CAPACITY = 32;

namespace {

struct HeapBlock {
    void* block;
    uint64_t size;
};
// Load calls into the plug-in are made one at a time (the host holds the plug-in's lock), so one
// table serves; the threads a decode starts never allocate.
HeapBlock heap_blocks[HEAP_BLOCK_CAPACITY];
int heap_block_count;
bool heap_failed;
// A block of the plug-in's own that answers the library's next request of exactly this size
// (codec_block_offer).
void* offered_block;
uint64_t offered_request;

int heap_block_index(const void* block) {
    for (int i = 0; i < heap_block_count; i++)
        if (heap_blocks[i].block == block) return i;
    return -1;
}

void heap_block_forget(int index) { heap_blocks[index] = heap_blocks[--heap_block_count]; }

void* heap_block_new(uint64_t size) {
    void* block = api.mem_realloc(nullptr, size);
    if (!block) {
        heap_failed = true;
        return nullptr;
    }
    heap_blocks[heap_block_count++] = HeapBlock{block, size};
    return block;
}

// old_size is the library's own record of the block's size; it is only read for a block that
// moves from the scratch arena to the heap.
void* codec_realloc(void* block, uint64_t old_size, uint64_t size) {
    if (!block) return codec_block_new(size);
    int index = heap_block_index(block);
    if (index >= 0) {
        void* grown = api.mem_realloc(block, size);
        if (!grown) {
            heap_failed = true;
            return nullptr;  // the library still owns the old block and releases it
        }
        heap_blocks[index] = HeapBlock{grown, size};
        return grown;
    }
    if (size >= HEAP_BLOCK_MIN && heap_block_count < HEAP_BLOCK_CAPACITY) {
        void* moved = heap_block_new(size);
        if (moved) memcpy(moved, block, old_size < size ? old_size : size);
        return moved;
    }
    return api.scratch_realloc(block, size);
}

}  // namespace

void codec_release_library_blocks() {
    while (heap_block_count > 0) api.mem_free(heap_blocks[--heap_block_count].block);
    heap_failed = false;
    offered_block = nullptr;
}

bool codec_library_heap_failed() { return heap_failed; }

void codec_block_offer(void* block, uint64_t request) {
    offered_block = block;
    offered_request = request;
}

void* codec_block_new(uint64_t size) {
    if (offered_block && size == offered_request) {
        void* block = offered_block;
        offered_block = nullptr;
        return block;
    }
    if (size >= HEAP_BLOCK_MIN && heap_block_count < HEAP_BLOCK_CAPACITY) return heap_block_new(size);
    return api.scratch_realloc(nullptr, size);
}

void codec_block_free(void* block) {
    int index = block ? heap_block_index(block) : -1;
    if (index < 0) return;
    api.mem_free(block);
    heap_block_forget(index);
}

uint8_t* codec_take_pixels(uint8_t* pixels, uint64_t bytes) {
    int index = heap_block_index(pixels);
    if (index < 0 || heap_blocks[index].size < bytes) return nullptr;
    heap_block_forget(index);
    return pixels;
}

#define STBI_MALLOC(size) codec_block_new((uint64_t)(size))
#define STBI_REALLOC_SIZED(block, old_size, size) codec_realloc((block), (uint64_t)(old_size), (uint64_t)(size))
#define STBI_FREE(block) codec_block_free(block)
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_STDIO
#define STBI_NO_THREAD_LOCALS
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

// Always 4: the library hands a block it failed to fill to its channel conversion, which
// dereferences it for any other count (its PIC reader, CVE-2023-43898) and, for a 16-bit PNM,
// reads past it. Asked for 4 it returns such a block untouched.
constexpr int CHANNELS_ASKED = 4;

// R, G, B, A from the first n bytes of each pixel, as the library widens them (grey is copied
// to R, G and B; a missing alpha is 255). The pixels are widened from the last one back, so
// none is overwritten before it is read.
static void widen_in_place(uint8_t* pixels, uint64_t count, int n) {
    for (uint64_t i = count; i-- > 0;) {
        const uint8_t* from = pixels + i * (uint64_t)n;
        uint8_t r = from[0], g = n >= 3 ? from[1] : r, b = n >= 3 ? from[2] : r;
        uint8_t a = n == 2 ? from[1] : n == 4 ? from[3] : 255;
        uint8_t* to = pixels + i * 4;
        to[0] = r, to[1] = g, to[2] = b, to[3] = a;
    }
}

// A PNG through the library's own steps, with one change: the library unfilters the rows in the
// file's own channel count, and pixels of fewer than four channels are then widened in that
// block, grown in place, once the inflated rows are gone. Asked for four channels, the library
// would unfilter an RGB picture straight into four beside the inflated rows, or convert grey in
// a second block of the full size. A palette still expands to four channels: an index beyond
// the palette then reads as transparent black. The pixels are those the library's own
// conversion gives.
static uint8_t* png_decode(const uint8_t* data, int32_t size, int* width, int* height) {
    stbi__context context;
    stbi__start_mem(&context, data, size);
    stbi__png png = {};
    png.s = &context;
    uint8_t* result = nullptr;
    // The IHDR comes first (the library refuses anything else): its colour type is byte 25.
    bool palette = size > 25 && data[25] == 3;
    if (stbi__parse_png_file(&png, STBI__SCAN_load, palette ? CHANNELS_ASKED : 0) && (png.depth <= 8 || png.depth == 16)) {
        int n = context.img_out_n;
        uint64_t count = (uint64_t)context.img_x * context.img_y;
        result = png.out;
        png.out = nullptr;
        if (png.depth == 16) result = stbi__convert_16_to_8((stbi__uint16*)result, (int)context.img_x, (int)context.img_y, n);
        if (result && n != 4) {
            uint8_t* grown = (uint8_t*)codec_realloc(result, count * (uint64_t)n, count * 4);
            if (!grown) codec_block_free(result);
            result = grown;
            if (result) widen_in_place(result, count, n);
        }
        *width = (int)context.img_x;
        *height = (int)context.img_y;
    }
    codec_block_free(png.out);
    codec_block_free(png.expanded);
    codec_block_free(png.idata);
    return result;
}

// The channels the library unfilters a PNG's rows into on the one-inflate path: those of the
// file, with an alpha after the colour samples where tRNS gives one (as the library's own decode
// does) and for RGB, which the library then unfilters straight into four channels instead of
// leaving them to widen_in_place. A palette's indices are one channel.
static int png_rows_channels(const PngLayout* png) {
    if (png->colour == 3) return 1;
    return png->has_trns || png->channels == 3 ? png->channels + 1 : png->channels;
}

uint64_t codec_png_library_block(const PngLayout* png) {
    uint64_t count = (uint64_t)png->width * png->height;
    if (png->colour == 3) return count * 4;  // the palette expansion's block
    return count * (uint64_t)png_rows_channels(png) * (png->depth == 16 ? 2 : 1);
}

// The steps of the library's own PNG decode that follow its inflate (stbi__parse_png_file at
// IEND, for a file without CgBI asked for four channels of a palette), then 16-bit samples cut
// to their high byte and the channels widened, both in place.
uint8_t* codec_png_pixels_from_rows(const PngLayout* png, uint8_t* rows, uint8_t* block, uint64_t capacity) {
    stbi__context context = {};
    context.img_x = png->width;
    context.img_y = png->height;
    context.img_n = png->channels;
    int n = png_rows_channels(png);
    context.img_out_n = n;
    stbi__png library = {};
    library.s = &context;
    library.depth = png->depth;
    uint64_t count = (uint64_t)png->width * png->height;
    codec_block_offer(block, codec_png_library_block(png));
    // On failure the block may already be freed: it is the library's from here on, and what the
    // library still holds goes with codec_release_library_blocks.
    if (!stbi__create_png_image(&library, rows, (stbi__uint32)png->rows_bytes, n, png->depth, png->colour, png->interlaced))
        return nullptr;
    if (png->has_trns) {
        stbi__uint16 trns16[3];
        stbi_uc trns8[3];
        memcpy(trns16, png->trns16, sizeof trns16);
        memcpy(trns8, png->trns8, sizeof trns8);
        if (png->depth == 16) stbi__compute_transparency16(&library, trns16, n);
        else stbi__compute_transparency(&library, trns8, n);
    }
    if (png->colour == 3) {
        stbi_uc palette[1024];
        memcpy(palette, png->palette, sizeof palette);
        if (!stbi__expand_png_palette(&library, palette, (int)png->palette_len, 4)) return nullptr;
        n = 4;
    }
    uint8_t* pixels = library.out;
    uint64_t bytes = count * (uint64_t)n * (png->depth == 16 ? 2 : 1);
    // The library asks for exactly the offered size (codec_png_library_block); a block of its
    // own would have only the room it asked for.
    uint64_t room = pixels == block ? capacity : bytes;
    if (png->depth == 16) {
        // The library's own conversion keeps each sample's high byte; byte i is written only
        // after sample i, at bytes 2i and 2i + 1, has been read.
        for (uint64_t i = 0; i < count * (uint64_t)n; i++) {
            stbi__uint16 sample;
            memcpy(&sample, pixels + 2 * i, 2);
            pixels[i] = (uint8_t)(sample >> 8);
        }
    }
    if (room < count * 4) {
        uint8_t* grown = (uint8_t*)codec_realloc(pixels, room, count * 4);
        if (!grown) return nullptr;  // the library's block is released with the others
        pixels = grown;
        room = count * 4;
    }
    if (n != 4) widen_in_place(pixels, count, n);
    if (room > count * 4) {
        uint8_t* fitted = (uint8_t*)codec_realloc(pixels, room, count * 4);
        if (fitted) pixels = fitted;  // a block that cannot shrink keeps its tail
    }
    return pixels;
}

namespace {

// A file cut short as the library reads it through its callbacks: the file's bytes, then zeros
// up to the length it would have whole. From memory, the library's call that reads a row or a
// whole picture at once copies nothing when fewer bytes are left, and those rows would keep
// whatever the allocator left in them; here every byte it asks for is given.
struct PaddedFile {
    const uint8_t* data;
    uint64_t size, length, at;
};

int padded_read(void* user, char* out, int count) {
    PaddedFile* file = (PaddedFile*)user;
    uint64_t n = count > 0 ? (uint64_t)count : 0, left = file->length - file->at;
    if (n > left) n = left;
    uint64_t from_file = file->at < file->size ? file->size - file->at : 0;
    if (from_file > n) from_file = n;
    if (from_file) memcpy(out, file->data + file->at, from_file);
    memset(out + from_file, 0, n - from_file);
    file->at += n;
    return (int)n;
}

void padded_skip(void* user, int count) {
    PaddedFile* file = (PaddedFile*)user;
    uint64_t left = file->length - file->at;
    if (count > 0) file->at += (uint64_t)count < left ? (uint64_t)count : left;
}

int padded_eof(void* user) {
    const PaddedFile* file = (const PaddedFile*)user;
    return file->at >= file->length;
}

constexpr stbi_io_callbacks PADDED_CALLBACKS = {padded_read, padded_skip, padded_eof};

}  // namespace

uint16_t* codec_stb_decode_16(const uint8_t* data, int32_t size, uint64_t length, int* width, int* height, int* channels) {
    if (length <= (uint64_t)size) return stbi_load_16_from_memory(data, size, width, height, channels, 0);
    PaddedFile file = {data, (uint64_t)size, length, 0};
    return stbi_load_16_from_callbacks(&PADDED_CALLBACKS, &file, width, height, channels, 0);
}

int32_t codec_stb_decode(const uint8_t* data, int32_t size, CodecPicture* out, bool reserve) {
    *out = CodecPicture{};
    if (size < 0 || !codec_stb_input_is_safe(data, (uint64_t)size)) return CODEC_NO_IMAGE;
    CodecSource source = codec_source_of(data, (uint64_t)size);

    if (source == SOURCE_BMP && codec_bmp_is_rle(data, (uint64_t)size)) return bmp_rle_decode(data, size, out);

    // The declared size, read from the header alone. What the header reader cannot read, the
    // decoder would not decode either; a PNG it refuses for its size alone is too large, not
    // damaged.
    int width = 0, height = 0, channels_in_file = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &channels_in_file))
        return source == SOURCE_PNG && codec_png_declares_too_much(data, (uint64_t)size) ? CODEC_PICTURE_TOO_LARGE
                                                                                         : CODEC_NO_IMAGE;
    // A bitmap stored top-down declares a negative height.
    int64_t declared_height = source == SOURCE_BMP && height < 0 ? -(int64_t)height : height;
    if (width <= 0 || declared_height <= 0) return CODEC_NO_IMAGE;
    // A file that holds not one pixel of its picture is damaged, and so is one cut short that
    // declares far more than its bytes hold (within the pixel bound, beyond which nothing is
    // measured): the header says how much of it is missing.
    CodecHeld held = codec_file_held(data, (uint64_t)size, source, width, declared_height);
    if (held.cut && !held.any_pixel) return CODEC_NO_IMAGE;
    bool sixteen_bit = stbi_is_16_bit_from_memory(data, size) != 0;
    if (!codec_picture_fits(data, (uint64_t)size, source, width, declared_height, sixteen_bit, held.cut))
        return held.cut ? CODEC_NO_IMAGE : CODEC_PICTURE_TOO_LARGE;
    // PNG's inflated rows and JPEG's planes stand beside the picture for a while.
    uint64_t picture_bytes = (uint64_t)width * (uint64_t)declared_height * 4;
    uint64_t working = source == SOURCE_PNG || source == SOURCE_JPEG ? picture_bytes : 0;
    if (reserve && !picture_reserve(api, picture_bytes + working)) return CODEC_OUT_OF_MEMORY;

    PnmHeader pnm;
    if (source == SOURCE_PNM && pnm_read_header(data, (uint64_t)size, &pnm) && pnm.max_value > 255) {
        int32_t result = pnm16_decode(data, size, held.length, pnm, out);
        out->cut_short = held.cut;
        return result;
    }

    if (source == SOURCE_PNG) {
        int32_t result = codec_png_rows_decode(data, size, out);
        if (result != PNG_ROWS_NOT_TAKEN) return result;
        data = codec_png_without_empty_idat(data, size, &size);
        if (!data) return CODEC_OUT_OF_MEMORY;
    }
    int decoded_width = 0, decoded_height = 0;
    PaddedFile padded = {data, (uint64_t)size, held.length, 0};
    uint8_t* pixels = source == SOURCE_PNG ? png_decode(data, size, &decoded_width, &decoded_height)
                      : held.length > (uint64_t)size
                          ? stbi_load_from_callbacks(&PADDED_CALLBACKS, &padded, &decoded_width, &decoded_height,
                                                     &channels_in_file, CHANNELS_ASKED)
                          : stbi_load_from_memory(data, size, &decoded_width, &decoded_height, &channels_in_file, CHANNELS_ASKED);
    if (!pixels) return codec_library_heap_failed() ? CODEC_OUT_OF_MEMORY : CODEC_NO_IMAGE;
    // The size check above holds only for the size the header declared.
    if (decoded_width != width || decoded_height != declared_height) return CODEC_NO_IMAGE;
    *out = CodecPicture{pixels, decoded_width, decoded_height, held.cut};
    return CODEC_OK;
}
