// png_encode_pixels through stb_image_write, compiled here with its functions kept private to
// this file (the test tools compile their own copy) and its allocations on the thread allocator.
#include "shell/png_encode.h"
#include "foundation/arena.h"

static void* png_alloc(size_t size) { return mem_realloc(nullptr, (u64)size); }
static void* png_realloc(void* block, size_t size) { return mem_realloc(block, (u64)size); }
static void png_free(void* block) { mem_free(block); }

#define STBIW_MALLOC(size) png_alloc(size)
#define STBIW_REALLOC(block, size) png_realloc(block, size)
#define STBIW_FREE(block) png_free(block)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {
// The file as stb_image_write hands it out, gathered into one block.
struct PngSink {
    char* data;
    s64 len, cap;
    bool failed;
};

void sink_write(void* context, void* bytes, int size) {
    PngSink* sink = (PngSink*)context;
    if (sink->failed || size <= 0) return;
    if (sink->len + size > sink->cap) {
        s64 cap = sink->cap ? sink->cap : 65536;
        while (cap < sink->len + size) cap *= 2;
        char* grown = (char*)mem_realloc(sink->data, (u64)cap);
        if (!grown) {
            sink->failed = true;
            return;
        }
        sink->data = grown;
        sink->cap = cap;
    }
    memcpy(sink->data + sink->len, bytes, (size_t)size);
    sink->len += size;
}
}  // namespace

Str png_encode_pixels(const u32* pixels, s64 width, s64 height) {
    if (!pixels || width <= 0 || height <= 0 || width > 0x7FFFFFF || height > 0x7FFFFFF ||
        width * height > ((s64)1 << 31) / 4)
        return Str{};
    // R, G, B, A bytes as PNG wants them.
    u8* rgba = (u8*)mem_realloc(nullptr, (u64)(width * height * 4));
    if (!rgba) return Str{};
    for (s64 i = 0; i < width * height; ++i) {
        u32 p = pixels[i];
        rgba[4 * i + 0] = (u8)(p >> 16);
        rgba[4 * i + 1] = (u8)(p >> 8);
        rgba[4 * i + 2] = (u8)p;
        rgba[4 * i + 3] = (u8)(p >> 24);
    }
    PngSink sink = {};
    int ok = stbi_write_png_to_func(sink_write, &sink, (int)width, (int)height, 4, rgba, (int)(width * 4));
    mem_free(rgba);
    if (!ok || sink.failed || sink.len == 0) {
        mem_free(sink.data);
        return Str{};
    }
    return Str{sink.len, sink.data};
}
