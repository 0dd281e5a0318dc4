// Putting one decoded GIF frame onto the animation canvas, and clearing its rectangle again for
// the "back to transparent" disposal. Touches only the canvas: a frame reaching past it is cut
// at its edge. Knows nothing of WIC.
#include <string.h>

#include "wiccodec.h"

namespace {

// The frame's rectangle cut to the canvas: columns [x0, x1), rows [y0, y1); empty when nothing
// of it lies on the canvas.
struct Span {
    uint32_t x0, y0, x1, y1;
};

Span cut(uint32_t canvas_width, uint32_t canvas_height, const GifFrameInfo& info) {
    if (info.left >= canvas_width || info.top >= canvas_height || info.width == 0 || info.height == 0)
        return Span{0, 0, 0, 0};
    uint64_t right = (uint64_t)info.left + info.width, bottom = (uint64_t)info.top + info.height;
    return Span{info.left, info.top, right < canvas_width ? (uint32_t)right : canvas_width,
                bottom < canvas_height ? (uint32_t)bottom : canvas_height};
}

}  // namespace

void gif_draw_frame(uint8_t* canvas, uint32_t canvas_width, uint32_t canvas_height, const GifFrameInfo& info,
                    const uint8_t* indices, uint32_t stride, const uint8_t (*palette)[4], uint32_t palette_count) {
    Span s = cut(canvas_width, canvas_height, info);
    for (uint32_t y = s.y0; y < s.y1; y++) {
        const uint8_t* row = indices + (uint64_t)(y - info.top) * stride;
        uint8_t* to = canvas + ((uint64_t)y * canvas_width + s.x0) * 4;
        for (uint32_t x = s.x0; x < s.x1; x++, to += 4) {
            uint8_t index = row[x - info.left];
            if ((info.transparent && index == info.transparent_index) || index >= palette_count) continue;
            to[0] = palette[index][0];
            to[1] = palette[index][1];
            to[2] = palette[index][2];
            to[3] = 255;
        }
    }
}

void gif_clear_frame(uint8_t* canvas, uint32_t canvas_width, uint32_t canvas_height, const GifFrameInfo& info) {
    Span s = cut(canvas_width, canvas_height, info);
    for (uint32_t y = s.y0; y < s.y1; y++)
        memset(canvas + ((uint64_t)y * canvas_width + s.x0) * 4, 0, (size_t)(s.x1 - s.x0) * 4);
}
