// The box and two-thirds reductions of scale_filters.h. Pure functions on caller-owned
// buffers; the loader worker decides when they run and owns the blocks they fill.
#include "catalogue/scale_filters.h"
#include <emmintrin.h>
#include <string.h>

s64 scale_nearest(f64 x) {
    const f64 just_below_half = 0.49999999999999994;
    return (s64)(x < 0 ? x - just_below_half : x + just_below_half);
}

u64 scale_capacity(u64 bytes) {
    u64 capacity = 1;
    while (capacity < bytes) capacity <<= 1;
    return capacity;
}

// One output pixel of the box filter, any block, the edges' shorter ones included.
static void box_pixel(const u8* src, s64 src_w, s64 src_h, u8* out, s64 c, s64 r, s64 n) {
    s64 y0 = r * n, y1 = y0 + n < src_h ? y0 + n : src_h;
    s64 x0 = c * n, x1 = x0 + n < src_w ? x0 + n : src_w;
    if (x0 >= x1 || y0 >= y1) {
        memset(out, 0, 4);
        return;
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

// The four byte sums of a whole n x n block (n <= 16, so each fits 16 bits: 255 x 256) in the
// low four 16-bit lanes.
static inline __m128i box_block_sum(const u8* p, s64 row_bytes, s64 n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (s64 y = 0; y < n; y++, p += row_bytes) {
        s64 x = 0;
        for (; x + 4 <= n; x += 4) {
            __m128i v = _mm_loadu_si128((const __m128i*)(p + 4 * x));
            acc = _mm_add_epi16(acc, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
        }
        if (x + 2 <= n) {
            acc = _mm_add_epi16(acc, _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(p + 4 * x)), zero));
            x += 2;
        }
        if (x < n) {
            s32 word;
            memcpy(&word, p + 4 * x, 4);
            acc = _mm_add_epi16(acc, _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero));
        }
    }
    return _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
}

// Output rows [0, rows) and columns [0, cols) of the box filter where every block lies wholly
// inside the source, n from 2 to 16. Averages of a power-of-two count are a shift; the others
// are the truncated quotient by a multiply: with m = ceil(2^32 / count), (sum x m) >> 32 is
// sum / count for every sum below 2^32 / count, and sums here stay below 255 x 256 + 1.
static void box_filter_whole_blocks(const u8* src, s64 src_w, u8* dst, s64 dst_w, s64 rows, s64 cols, s64 n) {
    const s64 row_bytes = 4 * src_w;
    const u64 count = (u64)(n * n);
    const bool power_of_two = (n & (n - 1)) == 0;
    int shift = 0;
    while (power_of_two && (1u << shift) < count) shift++;
    const __m128i shift_count = _mm_cvtsi32_si128(shift);
    const u64 m = ((1ull << 32) + count - 1) / count;
    const __m128i zero = _mm_setzero_si128();
    for (s64 r = 0; r < rows; r++) {
        const u8* top = src + r * n * row_bytes;
        u8* out = dst + 4 * r * dst_w;
        s64 c = 0;
        if (n == 2) {
            // Two output pixels from four source pixels of each of the two rows.
            for (; c + 2 <= cols; c += 2) {
                __m128i a = _mm_loadu_si128((const __m128i*)(top + 8 * c));
                __m128i b = _mm_loadu_si128((const __m128i*)(top + row_bytes + 8 * c));
                __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
                __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
                lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
                hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
                __m128i q = _mm_srli_epi16(_mm_unpacklo_epi64(lo, hi), 2);
                _mm_storel_epi64((__m128i*)(out + 4 * c), _mm_packus_epi16(q, q));
            }
        }
        for (; c < cols; c++) {
            __m128i sum = box_block_sum(top + 4 * n * c, row_bytes, n);
            s32 word;
            if (power_of_two) {
                __m128i q = _mm_srl_epi16(sum, shift_count);
                word = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
            } else {
                alignas(16) u16 lanes[8];
                _mm_store_si128((__m128i*)lanes, sum);
                u32 bytes = 0;
                for (int b = 0; b < 4; b++) bytes |= (u32)(((u64)lanes[b] * m) >> 32) << (8 * b);
                word = (s32)bytes;
            }
            memcpy(out + 4 * c, &word, 4);
        }
    }
}

void scale_box_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h, s64 n) {
    if (n < 1) n = 1;
    // Blocks wholly inside the source take the fast path; the shorter blocks of the right and
    // bottom edges, and any beyond the source, go one by one.
    s64 rows = 0, cols = 0;
    if (n >= 2 && n <= 16) {
        rows = src_h / n < dst_h ? src_h / n : dst_h;
        cols = src_w / n < dst_w ? src_w / n : dst_w;
        if (rows > 0 && cols > 0) box_filter_whole_blocks(src, src_w, dst, dst_w, rows, cols, n);
        else rows = cols = 0;
    }
    for (s64 r = 0; r < dst_h; r++) {
        u8* out = dst + 4 * r * dst_w;
        for (s64 c = r < rows ? cols : 0; c < dst_w; c++) box_pixel(src, src_w, src_h, out + 4 * c, c, r, n);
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

// A sum of the two-thirds weights is at most 9 x 255; for all of those, the high half of the
// product with 7282 (= ceil(2^16 / 9)) is the sum divided by 9.
constexpr bool ninths_by_multiply() {
    for (u32 sum = 0; sum <= 9 * 255; sum++)
        if ((sum * 7282u) >> 16 != sum / 9) return false;
    return true;
}
static_assert(ninths_by_multiply(), "(sum x 7282) >> 16 is sum / 9 for every sum of nine weighted bytes");

void scale_two_thirds_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h) {
    if (src_w < 1 || src_h < 1) return;
    // Output columns 2a and 2a + 1 read source columns 3a to 3a + 2; pairs whose three columns
    // all lie inside the source go together, the rest one by one with the clamped taps.
    s64 pairs = dst_w / 2 < src_w / 3 ? dst_w / 2 : src_w / 3;
    const __m128i zero = _mm_setzero_si128(), ninth = _mm_set1_epi16(7282);
    for (s64 r = 0; r < dst_h; r++) {
        s64 sy, ny;
        two_thirds_taps(r, src_h, &sy, &ny);
        const u8* row = src + 4 * sy * src_w;
        const u8* next_row = src + 4 * ny * src_w;
        u8* out_row = dst + 4 * r * dst_w;
        for (s64 a = 0; a < pairs; a++) {
            // Each column's vertical sum 2 x row + next row, then 2 x the outer column + the middle.
            const u8* p = row + 12 * a;
            const u8* q = next_row + 12 * a;
            s32 p2, q2;
            memcpy(&p2, p + 8, 4);
            memcpy(&q2, q + 8, 4);
            __m128i v01 = _mm_add_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), zero), 1),
                                        _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)q), zero));
            __m128i v2 = _mm_add_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p2), zero), 1),
                                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(q2), zero));
            __m128i outer = _mm_unpacklo_epi64(v01, v2);   // columns 3a and 3a + 2
            __m128i middle = _mm_unpackhi_epi64(v01, v01);  // column 3a + 1, twice
            __m128i sum = _mm_add_epi16(_mm_slli_epi16(outer, 1), middle);
            __m128i quotient = _mm_mulhi_epu16(sum, ninth);
            _mm_storel_epi64((__m128i*)(out_row + 8 * a), _mm_packus_epi16(quotient, quotient));
        }
        for (s64 c = 2 * pairs; c < dst_w; c++) {
            s64 sx, nx;
            two_thirds_taps(c, src_w, &sx, &nx);
            const u8* p = row + 4 * sx;
            const u8* h = row + 4 * nx;
            const u8* v = next_row + 4 * sx;
            const u8* q = next_row + 4 * nx;
            u8* out = out_row + 4 * c;
            for (int b = 0; b < 4; b++) out[b] = (u8)((4u * p[b] + 2u * h[b] + 2u * v[b] + q[b]) / 9u);
        }
    }
}
