// orient_pixels: the eight EXIF orientations on 4-byte pixels. The turns go through tiles of
// 64 x 64 pixels so that both the reads and the writes stay within a few cache lines.
#include "orient.h"
#include <string.h>
#include "exif.h"

// Maps backwards, from an upright pixel to the stored one, so orient_pixels can walk its output
// and fill each pixel once. For the turns and diagonal mirrors x runs below h and y below w: with
// w = 3, h = 2 and ORIENT_ROTATE_90, upright (0, 0) reads stored (0, 1), the bottom left pixel.
void orient_source_of(int o, int64_t w, int64_t h, int64_t x, int64_t y, int64_t* sx, int64_t* sy) {
    switch (o) {
    case ORIENT_MIRROR_X: *sx = w - 1 - x; *sy = y; break;
    case ORIENT_ROTATE_180: *sx = w - 1 - x; *sy = h - 1 - y; break;
    case ORIENT_MIRROR_Y: *sx = x; *sy = h - 1 - y; break;
    case ORIENT_TRANSPOSE: *sx = y; *sy = x; break;
    case ORIENT_ROTATE_90: *sx = y; *sy = h - 1 - x; break;
    case ORIENT_TRANSVERSE: *sx = w - 1 - y; *sy = h - 1 - x; break;
    case ORIENT_ROTATE_270: *sx = w - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
    }
}

namespace {

void swap_pixels(uint32_t* a, uint32_t* b) {
    uint32_t t = *a;
    *a = *b;
    *b = t;
}

void mirror_rows(uint32_t* p, int64_t w, int64_t h) {
    for (int64_t y = 0; y < h; y++) {
        uint32_t* row = p + y * w;
        // Stopping at w / 2 matters: going on would swap the pairs back. An odd width leaves its
        // middle pixel in place.
        for (int64_t x = 0; x < w / 2; x++) swap_pixels(&row[x], &row[w - 1 - x]);
    }
}

void mirror_columns(uint32_t* p, int64_t w, int64_t h) {
    for (int64_t y = 0; y < h / 2; y++) {
        uint32_t* top = p + y * w;
        uint32_t* bottom = p + (h - 1 - y) * w;
        for (int64_t x = 0; x < w; x++) swap_pixels(&top[x], &bottom[x]);
    }
}

constexpr int64_t TILE = 64;

}  // namespace

// Rows must be tightly packed, w * 4 bytes each with no padding, since every offset here is y * w
// + x.
bool orient_pixels(const PluginApi* api, uint8_t** pixels, int64_t* width, int64_t* height, int o) {
    int64_t w = *width, h = *height;
    uint32_t* src = (uint32_t*)*pixels;
    switch (o) {
    case ORIENT_MIRROR_X: mirror_rows(src, w, h); return true;
    // Mirroring both ways sends (x, y) to (w - 1 - x, h - 1 - y), which is the half turn, without
    // a second block.
    case ORIENT_ROTATE_180: mirror_rows(src, w, h); mirror_columns(src, w, h); return true;
    case ORIENT_MIRROR_Y: mirror_columns(src, w, h); return true;
    case ORIENT_TRANSPOSE:
    case ORIENT_ROTATE_90:
    case ORIENT_TRANSVERSE:
    case ORIENT_ROTATE_270: break;
    default: return true;
    }
    // Upright, the picture is h wide and w high.
    uint32_t* dst = (uint32_t*)api->mem_realloc(nullptr, (uint64_t)w * (uint64_t)h * 4);
    // Nothing has been written through the pointers yet, so the caller still owns the old block.
    if (!dst) return false;
    const int64_t ow = h, oh = w;
    for (int64_t ty = 0; ty < oh; ty += TILE)
        for (int64_t tx = 0; tx < ow; tx += TILE) {
            // Edge tiles are clipped: with oh = 100 the second row of tiles covers 64 to 99.
            int64_t y_end = ty + TILE < oh ? ty + TILE : oh, x_end = tx + TILE < ow ? tx + TILE : ow;
            for (int64_t y = ty; y < y_end; y++) {
                uint32_t* out = dst + y * ow;
                for (int64_t x = tx; x < x_end; x++) {
                    int64_t sx, sy;
                    orient_source_of(o, w, h, x, y, &sx, &sy);
                    out[x] = src[sy * w + sx];
                }
            }
        }
    // The old block can go only now, as every tile reads from it.
    api->mem_free(src);
    *pixels = (uint8_t*)dst;
    *width = ow;
    *height = oh;
    return true;
}
