// The one compiled copy of stb_truetype. Its scratch memory (glyph shapes, rasteriser edges)
// comes from and goes back to the calling thread's Allocator, never the C heap directly.
#include <stddef.h>

#include "foundation/arena.h"

static void* stbtt_hook_alloc(size_t size) {
    Allocator* a = thread_allocator();
    return a->alloc(a->user, (u64)size);
}

// stb_truetype releases shapes it never allocated (a glyph without outline) as null.
static void stbtt_hook_free(void* block) {
    if (!block) return;
    Allocator* a = thread_allocator();
    a->free(a->user, block);
}

#define STBTT_malloc(size, user) ((void)(user), stbtt_hook_alloc(size))
#define STBTT_free(block, user) ((void)(user), stbtt_hook_free(block))
#define STB_TRUETYPE_IMPLEMENTATION

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_truetype.h"
#pragma GCC diagnostic pop
