// Compositing of one decoded animation frame onto the persistent canvas and into the frame's
// own output picture, after the frame's dispose_op and blend_op. Touches only the canvas and
// the output block: a frame rectangle reaching past the canvas is cut at its edge.
#include <string.h>
#include "codec.h"

// The PNG over operator on straight alpha, in 8 bits. With the weights ws = sa * 255 and
// wd = da * (255 - sa) (both scaled by 255 * 255), the result alpha is (ws + wd) / 255 and
// each colour is (cs * ws + cd * wd) / (ws + wd); both are rounded to the nearest integer,
// halves up. Source alpha 0 leaves the destination exactly as it was, 255 replaces it.
void apng_blend_over(const uint8_t* source, uint8_t* destination) {
    uint32_t sa = source[3];
    if (sa == 0) return;
    if (sa == 255) {
        memcpy(destination, source, 4);
        return;
    }
    uint32_t ws = sa * 255;
    uint32_t wd = destination[3] * (255 - sa);
    uint32_t total = ws + wd;  // at least 255: sa is not 0
    for (int c = 0; c < 3; c++) destination[c] = (uint8_t)((source[c] * ws + destination[c] * wd + total / 2) / total);
    destination[3] = (uint8_t)((total + 127) / 255);
}

namespace {

// The frame's rectangle cut to the canvas: columns [x0, x1), rows [y0, y1). When anything is
// left, (x0, y0) is the frame's own corner (x, y), which the source offsets below rely on.
struct Rect {
    uint64_t x0, y0, x1, y1;
};

Rect clip_rect(uint64_t width, uint64_t height, uint64_t x, uint64_t y, uint64_t fw, uint64_t fh) {
    if (x >= width || y >= height || fw == 0 || fh == 0) return Rect{0, 0, 0, 0};
    // No overflow: every operand is below 2^32.
    return Rect{x, y, x + fw < width ? x + fw : width, y + fh < height ? y + fh : height};
}

// Puts the frame's pixels onto the rectangle of a canvas-sized picture.
void put_frame(uint8_t* picture, uint64_t width, Rect r, const uint8_t* frame, uint64_t y, uint64_t fw, bool over) {
    for (uint64_t row = r.y0; row < r.y1; row++) {
        const uint8_t* source = frame + (row - y) * fw * 4;
        uint8_t* destination = picture + (row * width + r.x0) * 4;
        if (!over) {
            memcpy(destination, source, (r.x1 - r.x0) * 4);
            continue;
        }
        for (uint64_t col = r.x0; col < r.x1; col++, source += 4, destination += 4) apng_blend_over(source, destination);
    }
}

void clear_rect(uint8_t* picture, uint64_t width, Rect r) {
    for (uint64_t row = r.y0; row < r.y1; row++) memset(picture + (row * width + r.x0) * 4, 0, (r.x1 - r.x0) * 4);
}

}  // namespace

void apng_compose(uint8_t* canvas, uint8_t* output, uint64_t width, uint64_t height, const uint8_t* frame,
                  uint64_t x, uint64_t y, uint64_t fw, uint64_t fh, uint8_t dispose_op, uint8_t blend_op) {
    Rect r = clip_rect(width, height, x, y, fw, fh);
    bool over = blend_op == 1;  // 0 and every unknown value replace
    uint64_t canvas_bytes = width * height * 4;
    switch (dispose_op) {
    case 0:  // none: the frame stays on the canvas
        put_frame(canvas, width, r, frame, y, fw, over);
        memcpy(output, canvas, canvas_bytes);
        break;
    case 1:  // background: shown over the canvas, then its rectangle becomes transparent black
        memcpy(output, canvas, canvas_bytes);
        put_frame(output, width, r, frame, y, fw, over);
        clear_rect(canvas, width, r);
        break;
    case 2:  // previous: shown over the canvas, which keeps its state
        memcpy(output, canvas, canvas_bytes);
        put_frame(output, width, r, frame, y, fw, over);
        break;
    default:  // unknown: the frame alone, over the output's zero fill; the canvas keeps its state
        put_frame(output, width, r, frame, y, fw, over);
        break;
    }
}
