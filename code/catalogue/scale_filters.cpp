// The area, box and two-thirds reductions of scale_filters.h, in SSE2 (always there on x86-64)
// and, for the area filter's second pass where the processor has it, SSE4.1. Functions on
// caller-owned buffers; the area filter's scratch is its own and freed before it
// returns. The loader and the decoder decide when they run and own the blocks they fill.
#include "catalogue/scale_filters.h"
#include <emmintrin.h>
#include <smmintrin.h>
#include <string.h>
#include "foundation/arena.h"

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

// ---------------------------------------------------------------- the area filter
//
// Alpha: bytes are averaged as stored, straight, not weighted by their alpha. The box and
// two-thirds filters serve 1/n and 2/3 and average that way, and a picture must not change at its
// edges between a zoom of 1/4 and one of 0.24. What it costs: an output pixel whose footprint
// holds both transparent and opaque pixels takes the colour stored under the transparent ones at
// their share (its alpha falls by the same share); an output pixel whose footprint is all opaque
// never sees it. Weighting by alpha would need a division by each pixel's alpha sum and would
// part from the bytes the other two filters give.
//
// Fixed point: coverages are whole 1/256ths of a source pixel (256 for a pixel wholly inside).
// Pass one sums each source column of a strip down the output row's footprint rows, weighted by
// their coverage (16-bit products summed in 32-bit lanes); pass two weights those column sums by
// the columns' coverage and divides by the footprint's area. The division is exact: with t the
// weighted sum and A the area, both whole numbers, (t + 1/2) / A lies at least 1/(2A) away from
// any integer, and computed in doubles as (t + 1/2) x (1 / A_x) x (1 / A_y) it is off by far less
// than that while A stays below 2^40, so truncating it gives floor(t / A).

namespace {

// One output position's footprint along an axis: source positions first to first + count - 1,
// covering w_first of the first, w_last of the last (0 when count is 1) and all of those between,
// in 256ths; width is the whole covered length, inverse its reciprocal.
struct AreaSpan {
    s64 first, count;
    u32 w_first, w_last;
    u64 width;
    f64 inverse;
};

// step is 256 / ratio, no larger than just past the longest axis so that k x step stays finite.
AreaSpan area_span(s64 k, s64 len, f64 step) {
    const s64 limit = 256 * len;
    s64 lo = k == 0 ? 0 : scale_nearest((f64)k * step), hi = scale_nearest((f64)(k + 1) * step);
    if (lo > limit) lo = limit;
    if (hi > limit) hi = limit;
    if (lo >= hi) {
        s64 pixel = lo / 256 < len ? lo / 256 : len - 1;
        lo = 256 * pixel;
        hi = lo + 256;
    }
    AreaSpan s;
    s.first = lo / 256;
    s64 end = (hi + 255) / 256;
    s.count = end - s.first;
    s.w_first = (u32)(s.count == 1 ? hi - lo : 256 * (s.first + 1) - lo);
    s.w_last = (u32)(s.count == 1 ? 0 : hi - 256 * (end - 1));
    s.width = (u64)(hi - lo);
    s.inverse = 1.0 / (f64)s.width;
    return s;
}

inline u32 area_weight(const AreaSpan& s, s64 i) {
    return i == 0 ? s.w_first : i == s.count - 1 ? s.w_last : 256;
}

// Footprints whose rows x columns stay at or below this keep every sum of pass two below 2^31
// (255 x 256 x 32768 < 2^31) and their area below 2^40; footprints of at most this many rows keep
// the column sums of pass one below 2^31.
constexpr s64 AREA_SIMD_CELLS = 32768;
// Footprints of at most this many rows x columns keep t = sum of coverage x coverage x byte
// below 2^31 (255 x 65536 x 128 < 2^31) for the integer pass two.
constexpr s64 AREA_INT_CELLS = 128;
// Source pixels of one strip's column sums, unless a single footprint is wider.
constexpr s64 AREA_STRIP = 1024;

// Pass one over a group of row pairs: top[j] and bottom[j] point at the strip's first pixel in
// the pair's two rows (the same row, weighted 0, for the odd row of a group), weights[j] holds the
// pair's two coverages in each 32-bit lane. FIXED is the number of pairs, or 0 for pairs: with it
// known the compiler keeps the pointers and weights in registers.
template <int FIXED>
void area_pair_sums(const u8* const* top, const u8* const* bottom, const __m128i* weights, s64 pairs, s64 n, bool add,
                    __m128i* acc) {
    if (FIXED) pairs = FIXED;
    const __m128i zero = _mm_setzero_si128();
    s64 x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        if (add) {
            a0 = _mm_loadu_si128(acc + x);
            a1 = _mm_loadu_si128(acc + x + 1);
            a2 = _mm_loadu_si128(acc + x + 2);
            a3 = _mm_loadu_si128(acc + x + 3);
        }
        for (s64 j = 0; j < pairs; j++) {
            __m128i va = _mm_loadu_si128((const __m128i*)(top[j] + 4 * x));
            __m128i vb = _mm_loadu_si128((const __m128i*)(bottom[j] + 4 * x));
            __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights[j]));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights[j]));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights[j]));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights[j]));
        }
        _mm_storeu_si128(acc + x, a0);
        _mm_storeu_si128(acc + x + 1, a1);
        _mm_storeu_si128(acc + x + 2, a2);
        _mm_storeu_si128(acc + x + 3, a3);
    }
    // The last pixels of the strip one at a time, reading none past them.
    for (; x < n; x++) {
        __m128i a = add ? _mm_loadu_si128(acc + x) : zero;
        for (s64 j = 0; j < pairs; j++) {
            s32 pa, pb;
            memcpy(&pa, top[j] + 4 * x, 4);
            memcpy(&pb, bottom[j] + 4 * x, 4);
            __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pa), _mm_cvtsi32_si128(pb));
            a = _mm_add_epi32(a, _mm_madd_epi16(_mm_unpacklo_epi8(pair, zero), weights[j]));
        }
        _mm_storeu_si128(acc + x, a);
    }
}

// Pass one: acc[x - xs] gets the four coverage-weighted byte sums of source column x down the
// rows of rs, for x in [xs, xe). Rows go in pairs through 16-bit multiply-adds, 32 rows at a time.
void area_column_sums(const u8* src, s64 src_w, const AreaSpan& rs, s64 xs, s64 xe, __m128i* acc) {
    for (s64 g = 0; g < rs.count; g += 32) {
        const s64 rows = rs.count - g < 32 ? rs.count - g : 32;
        const u8* top[16];
        const u8* bottom[16];
        __m128i weights[16];
        s64 pairs = 0;
        for (s64 i = 0; i < rows; i += 2, pairs++) {
            u32 wa = area_weight(rs, g + i), wb = i + 1 < rows ? area_weight(rs, g + i + 1) : 0;
            top[pairs] = src + 4 * ((rs.first + g + i) * src_w + xs);
            bottom[pairs] = i + 1 < rows ? top[pairs] + 4 * src_w : top[pairs];
            weights[pairs] = _mm_set1_epi32((s32)(wa | wb << 16));
        }
        switch (pairs) {
        case 1: area_pair_sums<1>(top, bottom, weights, pairs, xe - xs, g > 0, acc); break;
        case 2: area_pair_sums<2>(top, bottom, weights, pairs, xe - xs, g > 0, acc); break;
        case 3: area_pair_sums<3>(top, bottom, weights, pairs, xe - xs, g > 0, acc); break;
        case 4: area_pair_sums<4>(top, bottom, weights, pairs, xe - xs, g > 0, acc); break;
        default: area_pair_sums<0>(top, bottom, weights, pairs, xe - xs, g > 0, acc); break;
        }
    }
}

// Pass two for output columns [c0, c1) of one row: acc holds the column sums from source
// column xs on; row_inverse is 1 / the row footprint's width.
void area_row_pixels(const __m128i* acc, s64 xs, const AreaSpan* spans, s64 c0, s64 c1, f64 row_inverse, u8* out) {
    const __m128d k256 = _mm_set1_pd(256.0), half = _mm_set1_pd(0.5);
    for (s64 c = c0; c < c1; c++) {
        const AreaSpan& s = spans[c];
        const __m128i* p = acc + (s.first - xs);
        __m128i first = _mm_loadu_si128(p), last = _mm_loadu_si128(p + s.count - 1);
        __m128i inner = _mm_setzero_si128();
        for (s64 i = 1; i < s.count - 1; i++) inner = _mm_add_epi32(inner, _mm_loadu_si128(p + i));
        const __m128d wf = _mm_set1_pd((f64)s.w_first), wl = _mm_set1_pd((f64)s.w_last);
        const __m128d inverse = _mm_set1_pd(s.inverse * row_inverse);
        __m128d t_lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(inner), k256),
                                  _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(first), wf), _mm_mul_pd(_mm_cvtepi32_pd(last), wl)));
        __m128d t_hi = _mm_add_pd(
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(inner, inner)), k256),
            _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first, first)), wf),
                       _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(last, last)), wl)));
        __m128i q_lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(t_lo, half), inverse));
        __m128i q_hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(t_hi, half), inverse));
        __m128i q = _mm_packs_epi32(_mm_unpacklo_epi64(q_lo, q_hi), q_lo);
        s32 word = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
        memcpy(out + 4 * c, &word, 4);
    }
}

// Pass two in 32-bit integers, for footprints of at most AREA_INT_CELLS rows x columns: t (below
// 2^31) in one register, a quotient from floats that is off by at most one (their error is
// below 1/10 000 of a byte), then put right by the remainder t - q x A (A below 2^23).
__attribute__((target("sse4.1"))) void area_row_pixels_sse41(const __m128i* acc, s64 xs, const AreaSpan* spans, s64 c0,
                                                              s64 c1, const AreaSpan& rs, u8* out) {
    for (s64 c = c0; c < c1; c++) {
        const AreaSpan& s = spans[c];
        const __m128i* p = acc + (s.first - xs);
        __m128i first = _mm_loadu_si128(p), last = _mm_loadu_si128(p + s.count - 1);
        __m128i inner = _mm_setzero_si128();
        for (s64 i = 1; i < s.count - 1; i++) inner = _mm_add_epi32(inner, _mm_loadu_si128(p + i));
        __m128i t = _mm_add_epi32(_mm_slli_epi32(inner, 8),
                                  _mm_add_epi32(_mm_mullo_epi32(first, _mm_set1_epi32((s32)s.w_first)),
                                                _mm_mullo_epi32(last, _mm_set1_epi32((s32)s.w_last))));
        const __m128i area = _mm_set1_epi32((s32)(s.width * rs.width));  // below 2^23 here
        __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(t), _mm_set1_ps((f32)(s.inverse * rs.inverse))));
        __m128i r = _mm_sub_epi32(t, _mm_mullo_epi32(q, area));
        q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, _mm_sub_epi32(area, _mm_set1_epi32(1))));  // r >= A: one more
        q = _mm_add_epi32(q, _mm_cmplt_epi32(r, _mm_setzero_si128()));                     // r < 0: one less
        q = _mm_packus_epi32(q, q);
        s32 word = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
        memcpy(out + 4 * c, &word, 4);
    }
}

// Pass two where rows x columns pass AREA_SIMD_CELLS: the column sums weighted in 64-bit lanes
// (even and odd bytes apart) and an integer division.
void area_row_pixels_wide(const __m128i* acc, s64 xs, const AreaSpan* spans, s64 c0, s64 c1, u64 row_width, u8* out) {
    for (s64 c = c0; c < c1; c++) {
        const AreaSpan& s = spans[c];
        const __m128i* p = acc + (s.first - xs);
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (s64 i = 0; i < s.count; i++) {
            const __m128i w = _mm_cvtsi32_si128((s32)area_weight(s, i));
            const __m128i weight = _mm_unpacklo_epi64(w, w);
            const __m128i v = _mm_loadu_si128(p + i);
            even = _mm_add_epi64(even, _mm_mul_epu32(v, weight));
            odd = _mm_add_epi64(odd, _mm_mul_epu32(_mm_srli_epi64(v, 32), weight));
        }
        alignas(16) u64 sums[4];
        _mm_store_si128((__m128i*)sums, even);       // bytes 0 and 2
        _mm_store_si128((__m128i*)sums + 1, odd);    // bytes 1 and 3
        const u64 area = (u64)s.width * row_width;
        out[4 * c + 0] = (u8)(sums[0] / area);
        out[4 * c + 1] = (u8)(sums[2] / area);
        out[4 * c + 2] = (u8)(sums[1] / area);
        out[4 * c + 3] = (u8)(sums[3] / area);
    }
}

// Footprints of more rows than the 32-bit column sums hold: each output pixel straight from the
// source in 64-bit sums.
void area_row_pixels_direct(const u8* src, s64 src_w, const AreaSpan& rs, const AreaSpan* spans, s64 dst_w, u8* out) {
    for (s64 c = 0; c < dst_w; c++) {
        const AreaSpan& s = spans[c];
        u64 sum[4] = {0, 0, 0, 0};
        for (s64 i = 0; i < rs.count; i++) {
            const u64 wy = area_weight(rs, i);
            const u8* p = src + 4 * ((rs.first + i) * src_w + s.first);
            for (s64 j = 0; j < s.count; j++, p += 4) {
                const u64 w = wy * area_weight(s, j);
                for (int b = 0; b < 4; b++) sum[b] += w * p[b];
            }
        }
        const u64 area = s.width * rs.width;
        for (int b = 0; b < 4; b++) out[4 * c + b] = (u8)(sum[b] / area);
    }
}

}  // namespace

std::atomic<bool> scale_area_sse41 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
}();

bool scale_area_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h, f64 ratio) {
    if (src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1 || !(ratio > 0)) return true;
    const s64 longest = src_w > src_h ? src_w : src_h;
    const f64 step = 256.0 / ratio < 256.0 * ((f64)longest + 1) ? 256.0 / ratio : 256.0 * ((f64)longest + 1);
    s64 rows_max = 0, cols_max = 0;
    for (s64 r = 0; r < dst_h; r++) {
        s64 count = area_span(r, src_h, step).count;
        if (count > rows_max) rows_max = count;
    }
    AreaSpan* spans = (AreaSpan*)mem_realloc(nullptr, (u64)dst_w * sizeof(AreaSpan));
    if (!spans) return false;
    for (s64 c = 0; c < dst_w; c++) {
        spans[c] = area_span(c, src_w, step);
        if (spans[c].count > cols_max) cols_max = spans[c].count;
    }
    if (rows_max > AREA_SIMD_CELLS) {
        for (s64 r = 0; r < dst_h; r++)
            area_row_pixels_direct(src, src_w, area_span(r, src_h, step), spans, dst_w, dst + 4 * r * dst_w);
        mem_free(spans);
        return true;
    }
    const bool doubles = rows_max * cols_max <= AREA_SIMD_CELLS;
    const bool integers = scale_area_sse41.load(std::memory_order_relaxed) && rows_max * cols_max <= AREA_INT_CELLS;
    const s64 strip = cols_max > AREA_STRIP ? cols_max : AREA_STRIP;
    __m128i* acc = (__m128i*)mem_realloc(nullptr, (u64)strip * sizeof(__m128i));
    if (!acc) {
        mem_free(spans);
        return false;
    }
    for (s64 r = 0; r < dst_h; r++) {
        const AreaSpan rs = area_span(r, src_h, step);
        u8* out = dst + 4 * r * dst_w;
        // Strips of whole output footprints, each at most strip source columns wide; the
        // column two footprints share is summed once for each strip it falls in.
        for (s64 c0 = 0; c0 < dst_w;) {
            const s64 xs = spans[c0].first;
            s64 xe = xs, c1 = c0;
            while (c1 < dst_w && spans[c1].first + spans[c1].count - xs <= strip) {
                if (spans[c1].first + spans[c1].count > xe) xe = spans[c1].first + spans[c1].count;
                c1++;
            }
            area_column_sums(src, src_w, rs, xs, xe, acc);
            if (integers) area_row_pixels_sse41(acc, xs, spans, c0, c1, rs, out);
            else if (doubles) area_row_pixels(acc, xs, spans, c0, c1, rs.inverse, out);
            else area_row_pixels_wide(acc, xs, spans, c0, c1, rs.width, out);
            c0 = c1;
        }
    }
    mem_free(acc);
    mem_free(spans);
    return true;
}
