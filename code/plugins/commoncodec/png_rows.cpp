// The one-inflate PNG path: the zlib stream gathered from the IDAT chunks, inflated in one call
// into rows sized from IHDR, and handed to the library's own steps after its inflate. Whatever
// it does not take or cannot inflate exactly goes to the library's own decode with nothing held.
// Helper threads only write to fresh blocks that no other thread touches until they are joined,
// and every one is joined before the call returns.
#include <pthread.h>
#include <string.h>

#include "codec.h"

namespace {

// The first write to each page of a fresh heap block is a page fault, and on Linux a fault costs
// about a third of what inflating a page of rows does; a 24-megapixel picture's blocks take some
// 50 000 of them. A helper thread writes each page of a block that nothing else uses before the
// helper is joined, so that those faults overlap the decode's work. It writes the zero that each
// page of a fresh block holds (the host's blocks come zeroed): a read first would fault twice.
// Ranges below this size are left alone.
constexpr uint64_t TOUCH_MIN_BYTES = 1u << 20;
constexpr uint64_t PAGE_BYTES = 4096;

void touch_pages(uint8_t* start, uint64_t bytes) {
    volatile uint8_t* p = start;
    for (uint64_t at = 0; at < bytes; at += PAGE_BYTES) p[at] = 0;
}

struct PageTouch;
void page_touch_end(PageTouch* touch);

// One helper; joined at the latest when the record goes out of scope.
struct PageTouch {
    pthread_t thread;
    bool running = false;
    uint8_t* start = nullptr;
    uint64_t bytes = 0;
    ~PageTouch() { page_touch_end(this); }
};

void* page_touch_main(void* context) {
    PageTouch* touch = (PageTouch*)context;
    touch_pages(touch->start, touch->bytes);
    return nullptr;
}

void page_touch_end(PageTouch* touch) {
    if (touch->running) pthread_join(touch->thread, nullptr);
    touch->running = false;
}

// A helper that cannot be started leaves the pages to fault where they are first written.
void page_touch_begin(PageTouch* touch, uint8_t* start, uint64_t bytes) {
    if (bytes < TOUCH_MIN_BYTES) return;
    touch->start = start;
    touch->bytes = bytes;
    touch->running = pthread_create(&touch->thread, nullptr, page_touch_main, touch) == 0;
}

// The zlib header as the library checks it: deflate, no preset dictionary, the check bits, and
// data after the two bytes.
bool zlib_header_ok(const uint8_t* stream, uint64_t bytes) {
    if (bytes <= 2) return false;
    uint32_t cmf = stream[0], flg = stream[1];
    return (cmf * 256 + flg) % 31 == 0 && (flg & 32) == 0 && (cmf & 15) == 8;
}

}  // namespace

int32_t codec_png_rows_decode(const uint8_t* data, int32_t size, CodecPicture* out) {
    *out = CodecPicture{};
    PngLayout png;
    if (size < 0 || !codec_png_layout(data, (uint64_t)size, &png)) return PNG_ROWS_NOT_TAKEN;
    uint64_t pixels = (uint64_t)png.width * png.height;
    uint64_t request = codec_png_library_block(&png);
    // The library counts its blocks in int and the rows in 32 bits; beyond them it is the
    // library's own decode that fails.
    if (request > INT32_MAX || png.rows_bytes > UINT32_MAX) return PNG_ROWS_NOT_TAKEN;
    uint64_t capacity = request > pixels * 4 ? request : pixels * 4;

    // The picture's block, and the rows. The stream waits in the tail of the picture's block
    // when it fits there: it is read before the library writes the pixels.
    uint8_t* block = (uint8_t*)codec_block_new(capacity);
    uint8_t* rows = block ? (uint8_t*)codec_block_new(png.rows_bytes) : nullptr;
    bool stream_in_block = png.stream_bytes <= capacity;
    uint8_t* stream = !rows ? nullptr
                      : stream_in_block ? block + capacity - png.stream_bytes
                                        : (uint8_t*)codec_block_new(png.stream_bytes);
    if (!stream) {
        codec_block_free(rows);
        codec_block_free(block);
        return CODEC_OUT_OF_MEMORY;
    }

    PageTouch rows_front, rows_back, picture;
    uint64_t half = png.rows_bytes / 2;
    page_touch_begin(&rows_front, rows, half);
    page_touch_begin(&rows_back, rows + half, png.rows_bytes - half);
    page_touch_begin(&picture, block, stream_in_block ? capacity - png.stream_bytes : capacity);
    codec_png_gather_stream(data, (uint64_t)size, stream);
    page_touch_end(&rows_front);
    page_touch_end(&rows_back);
    bool inflated = zlib_header_ok(stream, png.stream_bytes) &&
                    codec_png_inflate(stream + 2, png.stream_bytes - 2, rows, png.rows_bytes);
    if (!stream_in_block) codec_block_free(stream);
    page_touch_end(&picture);
    if (!inflated) {
        codec_block_free(rows);
        codec_block_free(block);
        return PNG_ROWS_NOT_TAKEN;
    }

    uint8_t* picture_pixels = codec_png_pixels_from_rows(&png, rows, block, capacity);
    codec_block_free(rows);  // the inflated rows go before the picture is handed on
    if (!picture_pixels) return codec_library_heap_failed() ? CODEC_OUT_OF_MEMORY : CODEC_NO_IMAGE;
    *out = CodecPicture{picture_pixels, (int)png.width, (int)png.height};
    return CODEC_OK;
}
