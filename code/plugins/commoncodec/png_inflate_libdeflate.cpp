// The one-inflate PNG path's inflate on Linux: Debian's libdeflate, the whole stream in one call
// into the rows. Keeps nothing between calls; its decompressor's few kilobytes come from the C
// heap, since libdeflate's allocator hook is process-wide and other users share the library.
#include <libdeflate.h>

#include "codec.h"

bool codec_png_inflate(const uint8_t* deflate, uint64_t deflate_bytes, uint8_t* rows, uint64_t rows_bytes) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return false;
    size_t read = 0, written = 0;
    libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor, deflate, deflate_bytes, rows, rows_bytes, &read, &written);
    libdeflate_free_decompressor(decompressor);
    // Rows too long for the picture are refused here as well (no room left): the library's own
    // decode then ignores the surplus, as it always has.
    return result == LIBDEFLATE_SUCCESS && written == rows_bytes;
}
