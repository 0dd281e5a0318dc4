// The box and two-thirds reductions of scale_filters.h. Pure functions on caller-owned
// buffers; the loader worker decides when they run and owns the blocks they fill.
#include "catalogue/scale_filters.h"

s64 scale_nearest(f64 x) {
    const f64 just_below_half = 0.49999999999999994;
    return (s64)(x < 0 ? x - just_below_half : x + just_below_half);
}

u64 scale_capacity(u64 bytes) {
    u64 capacity = 1;
    while (capacity < bytes) capacity <<= 1;
    return capacity;
}

void scale_box_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h, s64 n) {
    if (n < 1) n = 1;
    for (s64 r = 0; r < dst_h; r++) {
        s64 y0 = r * n, y1 = y0 + n < src_h ? y0 + n : src_h;
        for (s64 c = 0; c < dst_w; c++) {
            s64 x0 = c * n, x1 = x0 + n < src_w ? x0 + n : src_w;
            u8* out = dst + 4 * (r * dst_w + c);
            if (x0 >= x1 || y0 >= y1) {
                memset(out, 0, 4);
                continue;
            }
            // n may be as large as 8192: a block then sums up to 2^26 bytes of 255.
            u64 sum[4] = {0, 0, 0, 0};
            for (s64 y = y0; y < y1; y++) {
                const u8* p = src + 4 * (y * src_w + x0);
                for (s64 x = x0; x < x1; x++, p += 4) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
            u64 count = (u64)((x1 - x0) * (y1 - y0));
            for (int b = 0; b < 4; b++) out[b] = (u8)(sum[b] / count);
        }
    }
}

// The source position and its neighbour for output position k along an axis of length len.
static void two_thirds_taps(s64 k, s64 len, s64* s, s64* neighbour) {
    s64 m = k / 2;
    s64 at = (k & 1) ? 3 * m + 2 : 3 * m;
    s64 next = (k & 1) ? at - 1 : at + 1;
    *s = at < len ? at : len - 1;
    *neighbour = next < len ? next : len - 1;
}

void scale_two_thirds_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h) {
    if (src_w < 1 || src_h < 1) return;
    for (s64 r = 0; r < dst_h; r++) {
        s64 sy, ny;
        two_thirds_taps(r, src_h, &sy, &ny);
        const u8* row = src + 4 * sy * src_w;
        const u8* next_row = src + 4 * ny * src_w;
        for (s64 c = 0; c < dst_w; c++) {
            s64 sx, nx;
            two_thirds_taps(c, src_w, &sx, &nx);
            const u8* p = row + 4 * sx;
            const u8* h = row + 4 * nx;
            const u8* v = next_row + 4 * sx;
            const u8* q = next_row + 4 * nx;
            u8* out = dst + 4 * (r * dst_w + c);
            for (int b = 0; b < 4; b++) out[b] = (u8)((4u * p[b] + 2u * h[b] + 2u * v[b] + q[b]) / 9u);
        }
    }
}
