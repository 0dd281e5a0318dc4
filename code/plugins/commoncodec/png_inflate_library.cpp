// The one-inflate PNG path's inflate on Windows, where the plug-in imports only system
// libraries: the library's own inflate, into rows of exactly the size IHDR implies instead of a
// buffer it grows. Keeps nothing between calls.
#include <stb_image.h>

#include "codec.h"

bool codec_png_inflate(const uint8_t* deflate, uint64_t deflate_bytes, uint8_t* rows, uint64_t rows_bytes) {
    if (deflate_bytes > INT32_MAX || rows_bytes > INT32_MAX) return false;  // the library counts in int
    // A stream that needs more room fails with the buffer full; one that ends early gives fewer.
    int written = stbi_zlib_decode_noheader_buffer((char*)rows, (int)rows_bytes, (const char*)deflate, (int)deflate_bytes);
    return written >= 0 && (uint64_t)written == rows_bytes;
}
