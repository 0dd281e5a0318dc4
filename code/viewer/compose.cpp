// compose_image and draw_empty_view. One pass over the content area without allocation: the
// source row once per row, the source columns once per call (a table on the stack); opaque
// pixels are copied, translucent ones blended in integers where that gives the float blend's
// bytes exactly, in floats elsewhere. Never writes outside the target or outside content.
#include "viewer/compose.h"
#include <emmintrin.h>
#include <math.h>
#include <string.h>
#include "catalogue/file_failure.h"
#include "catalogue/loader.h"
#include "viewer/orientation.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

const Frame* view_shown_frame(const FileEntry* file) {
    if (!file) return nullptr;
    if (file->frame_count < 2) return &file->frame;
    s64 k = view_state.current_frame;
    if (!file->frames || k < 0 || k >= file->frame_count) return nullptr;
    return &file->frames[k];
}

ComposeMapping compose_mapping(const FileEntry* file, Rect content) {
    ComposeMapping m;
    m.zoom = (f32)entry_zoom(file);
    m.inv = 1.0f / m.zoom;
    m.ex = file->view_center[0] * m.zoom - (f32)((f64)content.w * 0.5);
    m.ey = file->view_center[1] * m.zoom - (f32)((f64)content.h * 0.5);
    return m;
}

s64 compose_trunc(f32 t) {
    if (!(t > -9.0e18f && t < 9.0e18f)) return t > 0 ? INT64_MAX / 2 : -(INT64_MAX / 2);
    return (s64)t;
}

s64 compose_ceil(f32 t) {
    s64 k = compose_trunc(t);
    return t > (f32)k ? k + 1 : k;
}

namespace {

// The blend weight of each alpha: (f32)(a × (1/255)) with the product in double.
struct BlendWeights {
    f32 w[256];
};
constexpr BlendWeights make_blend_weights() {
    BlendWeights t = {};
    for (int a = 0; a < 256; ++a) t.w[a] = (f32)(a * (1.0 / 255));
    return t;
}
constexpr BlendWeights BLEND = make_blend_weights();
// The four-pixel path divides in floats instead, which gives the same weight for every alpha.
constexpr bool float_division_gives_the_weights() {
    for (int a = 0; a < 256; ++a)
        if ((f32)a / 255.0f != BLEND.w[a]) return false;
    return true;
}
static_assert(float_division_gives_the_weights(), "(f32)a / 255 is (f32)(a x (1/255)) for every alpha");

inline u32 checker_at(s64 i, s64 j) {
    return ((i >> CHECKER_SHIFT) ^ (j >> CHECKER_SHIFT)) & 1 ? view_state.checker_b : view_state.checker_a;
}

// Source pixel s over the checker colour d: each of blue, green and red is
// (f32)S.c × w + (f32)D.c × (1 − w), cut to an integer and held at 255; alpha stays d's.
inline u32 over_checker(u32 s, u32 d) {
    u32 a = s >> 24;
    if (a == 0) return d;
    f32 w = BLEND.w[a];
    f32 rest = 1.0f - w;
    u32 out = d & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        f32 v = (f32)((s >> shift) & 0xFF) * w + (f32)((d >> shift) & 0xFF) * rest;
        out |= (v > 255.0f ? 255u : (u32)v) << shift;
    }
    return out;
}

inline u32 shade(u32 s, s64 i, s64 j) { return (s >> 24) == 255 ? s : over_checker(s, checker_at(i, j)); }

// A checker colour's blue, green and red as floats, and its alpha bits.
struct Under {
    __m128 channel[3];
    __m128i alpha;
};
inline Under under(__m128i d) {
    const __m128i low = _mm_set1_epi32(0xFF);
    Under u;
    for (int c = 0; c < 3; ++c) u.channel[c] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(d, 8 * c), low));
    u.alpha = _mm_and_si128(d, _mm_set1_epi32((int)0xFF000000u));
    return u;
}

// shade for the four pixels s over their checker colours, one colour channel of all four at
// a time, with the float operations of the one-pixel path in the same order, so every byte
// comes out identical: the weight (f32)(a × (1/255)) (as a float division, checked above to be
// the same), then S.c × w + D.c × (1 − w) in floats, truncated. Holding at 255 is left out:
// with S.c, D.c <= 255 and w + (1 − w) within a float step of 1, v stays below 256.
inline __m128i shade4(__m128i s, const Under& d) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    __m128 w = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(s, 24)), _mm_set1_ps(255.0f));
    __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), w);
    auto blend = [&](__m128i sc, __m128 dc) {
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(sc, low)), w), _mm_mul_ps(dc, rest));
        return _mm_cvttps_epi32(v);
    };
    __m128i out = _mm_or_si128(d.alpha, blend(s, d.channel[0]));
    out = _mm_or_si128(out, _mm_slli_epi32(blend(_mm_srli_epi32(s, 8), d.channel[1]), 8));
    out = _mm_or_si128(out, _mm_slli_epi32(blend(_mm_srli_epi32(s, 16), d.channel[2]), 16));
    __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha);
    if (_mm_movemask_epi8(opaque) == 0) return out;
    return _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, out));
}

// The checker colours of content columns i to i + 3 of row j.
inline __m128i checker4(s64 i, s64 j) {
    if ((i >> CHECKER_SHIFT) == ((i + 3) >> CHECKER_SHIFT)) return _mm_set1_epi32((int)checker_at(i, j));
    return _mm_setr_epi32((int)checker_at(i, j), (int)checker_at(i + 1, j), (int)checker_at(i + 2, j),
                          (int)checker_at(i + 3, j));
}

inline bool all_opaque(__m128i s) {
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF;
}

// The blend in integers. With N = S.c × a + D.c × (255 − a), the float blend above truncates
// to floor(N / 255) whenever N is not a multiple of 255: its rounding error stays far below
// the 1/255 between N / 255 and the nearest integer. Where N is a multiple of 255 the float
// sum may land just below N / 255 and give one less; going through all 2^24 (S.c, D.c, a)
// shows that this happens only for 65 <= a < 255, and for a >= 128 only where S.c < D.c.
// Pixels with such a channel take the float path. Alpha 0 and 255 are exact in both: d, s.

// Eight pixels (a: the first four, b: the next four) as four planes of 16-bit lanes: blue,
// green, red and alpha of pixel k in lane k.
struct Planes {
    __m128i blue, green, red, alpha;
};
inline Planes planes(__m128i a, __m128i b) {
    const __m128i low = _mm_set1_epi32(0xFF);
    auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), low),
                               _mm_and_si128(_mm_srli_epi32(b, shift), low));
    };
    return Planes{_mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low)), channel(8), channel(16),
                  _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24))};
}

// The checker colours of eight pixels as planes, each colour channel also as 255 × D.c + 1,
// and the alpha moved to the high byte.
struct Under8 {
    Planes d;
    __m128i blue_255, green_255, red_255, alpha_high;
};
inline Under8 under8(__m128i d0, __m128i d1) {
    const __m128i k255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    Under8 u;
    u.d = planes(d0, d1);
    u.blue_255 = _mm_add_epi16(_mm_mullo_epi16(u.d.blue, k255), one);
    u.green_255 = _mm_add_epi16(_mm_mullo_epi16(u.d.green, k255), one);
    u.red_255 = _mm_add_epi16(_mm_mullo_epi16(u.d.red, k255), one);
    u.alpha_high = _mm_slli_epi16(u.d.alpha, 8);
    return u;
}

// floor(N / 255) of one channel of eight pixels, N = S.c × a + D.c × (255 − a). *residue
// (the low byte of each lane) is lowered to N mod 255 + 1 where that is lower, except in the
// lanes of `high` (a >= 128) where S.c >= D.c.
inline __m128i blend8(__m128i sc, __m128i alpha, __m128i high, __m128i dc, __m128i dc_255, __m128i* residue) {
    __m128i difference = _mm_sub_epi16(sc, dc);
    // N + 1 <= 65026: the 16-bit product of a and the signed S.c − D.c, wrapped, adds up to it.
    __m128i n1 = _mm_add_epi16(_mm_mullo_epi16(alpha, difference), dc_255);
    // With N = 255q + r: (N + 1) × 257 = 65536q + 257(r + 1) − q, and 257(r + 1) − q lies in
    // [2, 65535], so the high half of the product is q.
    __m128i q = _mm_mulhi_epu16(n1, _mm_set1_epi16(257));
    // N + 1 + q = 256q + r + 1: its low byte is r + 1; 255 in the lanes left out.
    __m128i left_out = _mm_andnot_si128(_mm_srai_epi16(difference, 15), high);
    *residue = _mm_min_epu8(*residue, _mm_or_si128(_mm_add_epi16(n1, q), left_out));
    return q;
}

// shade for the eight pixels a, b over u, in integers, stored at out. Returns a mask with
// bit 2k set when pixel k needs the float blend instead (bits 0-7: the first four pixels,
// 8-15: the next four); *all_opaque tells whether all eight were opaque.
inline int shade8(u32* out, __m128i a, __m128i b, const Under8& u, bool* all_opaque) {
    const Planes s = planes(a, b);
    const __m128i high = _mm_cmpgt_epi16(s.alpha, _mm_set1_epi16(127));
    __m128i residue = _mm_set1_epi8((char)0xFF);
    __m128i blue = blend8(s.blue, s.alpha, high, u.d.blue, u.blue_255, &residue);
    __m128i green = blend8(s.green, s.alpha, high, u.d.green, u.green_255, &residue);
    __m128i red = blend8(s.red, s.alpha, high, u.d.red, u.red_255, &residue);
    const __m128i opaque = _mm_cmpeq_epi16(s.alpha, _mm_set1_epi16(255));
    // 65 <= a < 255: a multiple of 255 in one of the channels makes the pixel doubtful.
    const __m128i doubtful_alpha = _mm_andnot_si128(opaque, _mm_cmpgt_epi16(s.alpha, _mm_set1_epi16(64)));
    const __m128i multiple = _mm_cmpeq_epi8(residue, _mm_set1_epi8(1));
    // Alpha is d's below 255 and 255 at 255.
    __m128i alpha_high = _mm_or_si128(u.alpha_high, _mm_and_si128(opaque, _mm_set1_epi16((short)0xFF00)));
    __m128i blue_green = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
    __m128i red_alpha = _mm_or_si128(red, alpha_high);
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi16(blue_green, red_alpha));
    _mm_storeu_si128((__m128i*)(out + 4), _mm_unpackhi_epi16(blue_green, red_alpha));
    *all_opaque = _mm_movemask_epi8(opaque) == 0xFFFF;
    return _mm_movemask_epi8(_mm_and_si128(multiple, doubtful_alpha)) & 0x5555;
}

// The float blend for the halves of columns i to i + 7 of row j that shade8 left wrong; kept
// out of line so that the integer loop keeps its registers.
[[gnu::noinline]] void shade8_by_floats(u32* out, __m128i a, __m128i b, s64 i, s64 j, int wrong) {
    if (wrong & 0x00FF) _mm_storeu_si128((__m128i*)out, shade4(a, under(checker4(i, j))));
    if (wrong & 0xFF00) _mm_storeu_si128((__m128i*)(out + 4), shade4(b, under(checker4(i + 4, j))));
}

void fill_span(u32* row, s64 from, s64 to, u32 colour) {
    const __m128i c = _mm_set1_epi32((int)colour);
    s64 i = from;
    for (; i + 4 <= to; i += 4) _mm_storeu_si128((__m128i*)(row + i), c);
    for (; i < to; ++i) row[i] = colour;
}

// Columns [i, to) of content row j from source pixels src[i + shift] by the float blend alone,
// eight at a time while eight fit; returns the column it stopped at.
[[gnu::noinline]] s64 float_span_shifted(u32* row, const u32* src, s64 shift, s64 i, s64 to, s64 j) {
    s64 square = -1;  // the checker square d was made for
    Under d = {};
    for (; i + 8 <= to; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i*)(src + (i + shift)));
        __m128i b = _mm_loadu_si128((const __m128i*)(src + (i + shift + 4)));
        if (!all_opaque(_mm_and_si128(a, b))) {
            bool one_square = (i >> CHECKER_SHIFT) == ((i + 7) >> CHECKER_SHIFT);
            if (one_square && i >> CHECKER_SHIFT != square) {
                square = i >> CHECKER_SHIFT;
                d = under(_mm_set1_epi32((int)checker_at(i, j)));
            }
            a = shade4(a, one_square ? d : under(checker4(i, j)));
            b = shade4(b, one_square ? d : under(checker4(i + 4, j)));
        }
        _mm_storeu_si128((__m128i*)(row + i), a);
        _mm_storeu_si128((__m128i*)(row + i + 4), b);
    }
    return i;
}

// Doubtful eight-pixel groups weigh DOUBT_STEP, the others take one off; at DOUBT_LIMIT (more
// than one group in five doubtful for a while, as with a picture of one alpha such as 85 over
// the default checker colours) the next FLOAT_GROUPS groups skip the integer blend, whose work
// would mostly be redone, and one more doubtful group after them sends it back there.
constexpr int DOUBT_STEP = 4, DOUBT_LIMIT = 32;
constexpr s64 FLOAT_GROUPS = 64;

// Columns from i on of content row j from source pixels src[i + shift], eight at a time while
// eight fit before `to`, up to and with the first eight that are all opaque; returns the
// column it stopped at. *doubt carries the weight of doubtful groups from span to span.
[[gnu::noinline]] s64 blend_span_shifted(u32* row, const u32* src, s64 shift, s64 i, s64 to, s64 j,
                                         int* doubt_carried) {
    s64 square = -1;  // the checker square u was made for
    Under8 u = {};
    int doubt = *doubt_carried;
    while (i + 8 <= to) {
        if (doubt >= DOUBT_LIMIT) {
            i = float_span_shifted(row, src, shift, i, to - i > 8 * FLOAT_GROUPS ? i + 8 * FLOAT_GROUPS : to, j);
            doubt = DOUBT_LIMIT - DOUBT_STEP;
            continue;
        }
        __m128i a = _mm_loadu_si128((const __m128i*)(src + (i + shift)));
        __m128i b = _mm_loadu_si128((const __m128i*)(src + (i + shift + 4)));
        // Eight columns lie on at most two checker squares; most often on one.
        bool one_square = (i >> CHECKER_SHIFT) == ((i + 7) >> CHECKER_SHIFT);
        if (!one_square || i >> CHECKER_SHIFT != square) {
            square = one_square ? i >> CHECKER_SHIFT : -1;
            u = under8(checker4(i, j), checker4(i + 4, j));
        }
        bool all_opaque = false;
        int wrong = shade8(row + i, a, b, u, &all_opaque);
        if (wrong != 0) {
            shade8_by_floats(row + i, a, b, i, j, wrong);
            doubt += DOUBT_STEP;
        } else if (doubt > 0) {
            --doubt;
        }
        i += 8;
        if (all_opaque) break;
    }
    *doubt_carried = doubt;
    return i;
}

// Columns [from, to) of content row j from source pixels src[i + shift], all inside the source:
// runs of opaque pixels copied, the others blended. *doubt as for blend_span_shifted.
void compose_span_shifted(u32* row, const u32* src, s64 shift, s64 from, s64 to, s64 j, int* doubt) {
    s64 i = from;
    while (i + 8 <= to) {
        for (; i + 8 <= to; i += 8) {
            __m128i a = _mm_loadu_si128((const __m128i*)(src + (i + shift)));
            __m128i b = _mm_loadu_si128((const __m128i*)(src + (i + shift + 4)));
            if (!all_opaque(_mm_and_si128(a, b))) break;
            _mm_storeu_si128((__m128i*)(row + i), a);
            _mm_storeu_si128((__m128i*)(row + i + 4), b);
        }
        if (i + 8 <= to) i = blend_span_shifted(row, src, shift, i, to, j, doubt);
    }
    for (; i < to; ++i) row[i] = shade(src[i + shift], i, j);
}

// The source columns of content columns i to i + 3: compose_ceil(((f32)i + ex) × inv) with
// the same float operations. False (nothing stored) when a value lies outside the 32-bit range,
// which the caller then computes one by one.
inline bool columns4(s64 i, const ComposeMapping& m, __m128i* out) {
    __m128 t = _mm_mul_ps(_mm_add_ps(_mm_setr_ps((f32)i, (f32)(i + 1), (f32)(i + 2), (f32)(i + 3)), _mm_set1_ps(m.ex)),
                          _mm_set1_ps(m.inv));
    const __m128 limit = _mm_set1_ps(2147483520.0f);  // the largest float below 2^31
    __m128 inside = _mm_and_ps(_mm_cmplt_ps(t, limit), _mm_cmpgt_ps(t, _mm_set1_ps(-2147483520.0f)));
    if (_mm_movemask_ps(inside) != 0xF) return false;  // NaN lands here too
    __m128i k = _mm_cvttps_epi32(t);
    // The ceiling: one more where t lies above its truncation (the mask is -1 there).
    *out = _mm_sub_epi32(k, _mm_castps_si128(_mm_cmpgt_ps(t, _mm_cvtepi32_ps(k))));
    return true;
}

// The source column of content column i, or -1 where that lies outside [0, sw).
inline s64 mapped_column(s64 i, const ComposeMapping& m, s64 sw) {
    s64 sx = compose_ceil(((f32)i + m.ex) * m.inv);
    return sx < 0 || sx >= sw ? -1 : sx;
}

// mapped_column for content columns [from, from + n), four at a time where columns4 can.
void map_columns(s64* out, s64 from, s64 n, const ComposeMapping& m, s64 sw) {
    s64 l = 0;
    if (sw <= INT32_MAX) {
        const __m128i width = _mm_set1_epi32((s32)sw), none = _mm_set1_epi32(-1);
        for (__m128i k; l + 4 <= n && columns4(from + l, m, &k); l += 4) {
            __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(k, none), _mm_cmpgt_epi32(width, k));
            alignas(16) s32 lanes[4];
            _mm_store_si128((__m128i*)lanes, _mm_or_si128(_mm_and_si128(inside, k), _mm_andnot_si128(inside, none)));
            for (int e = 0; e < 4; ++e) out[l + e] = lanes[e];
        }
    }
    for (; l < n; ++l) out[l] = mapped_column(from + l, m, sw);
}

// The columns a compose_image call maps once for all rows; those of wider content are mapped
// row by row.
constexpr s64 COLUMN_TABLE = 4096;
static_assert(COLUMN_TABLE % 4 == 0, "groups of four columns end with the table");

// Columns [from, to) of content row j by the nearest-pixel mapping, columns [from, from +
// COLUMN_TABLE) as `table` holds them, mapped_column for the others. A pixel showing the same
// source pixel as its left neighbour, on the same checker square, is that neighbour's value;
// four opaque pixels in a row are copied at once.
[[gnu::noinline]] void compose_span_mapped(u32* row, const u32* src, s64 sw, const ComposeMapping& m,
                                           const s64* table, s64 from, s64 to, s64 j) {
    s64 last_sx = -1;
    for (s64 i = from; i < to; i += 4) {
        s64 n = to - i < 4 ? to - i : 4;
        s64 mapped[4];
        const s64* c = mapped;
        if (i - from < COLUMN_TABLE)
            c = table + (i - from);
        else
            map_columns(mapped, i, n, m, sw);
        if (n == 4 && (c[0] | c[1] | c[2] | c[3]) >= 0) {
            u32 p0 = src[c[0]], p1 = src[c[1]], p2 = src[c[2]], p3 = src[c[3]];
            if ((p0 & p1 & p2 & p3) >> 24 == 255) {
                row[i] = p0;
                row[i + 1] = p1;
                row[i + 2] = p2;
                row[i + 3] = p3;
                last_sx = c[3];
                continue;
            }
        }
        for (s64 l = 0; l < n; ++l) {
            s64 x = i + l, sx = c[l];
            if (sx < 0) {
                row[x] = OUTSIDE_COLOR;
                last_sx = -1;
            } else if (sx == last_sx && (x & ((1 << CHECKER_SHIFT) - 1)) != 0) {
                row[x] = row[x - 1];
            } else {
                row[x] = shade(src[sx], x, j);
                last_sx = sx;
            }
        }
    }
}

// Whether ((f32)i + ex) is the exact sum for every integer i of [from, to): true when both
// ends lie below the magnitude up to which sums with ex's last fraction bit are representable
// (2^24 for a whole ex, halved for every fraction bit). The magnitude is largest at an end.
bool sums_exact(f32 ex, s64 from, s64 to) {
    f64 x = (f64)ex;
    if (!(x > -16777216.0 && x < 16777216.0)) return false;
    f64 bound = 16777216.0, fraction = x;
    while (fraction != (f64)(s64)fraction && bound > 1) {
        fraction *= 2;
        bound /= 2;
    }
    if (fraction != (f64)(s64)fraction) return false;
    f64 first = (f64)from + x, last = (f64)(to - 1) + x;
    return (first < 0 ? -first : first) < bound && (last < 0 ? -last : last) < bound;
}

}  // namespace

// compose_image for a turned or mirrored picture: every content row gathers the source pixels
// its display columns show (display column d of the oriented source, d from the mapping, or
// i + ox one to one for a scaled picture), then shades them as a one-to-one row. The same
// pixels as the plain path would pick in display coordinates; no fast path for the turns.
static void compose_oriented(DrawTarget* target, const Rect& c, s64 i0, s64 i1, s64 j0, s64 j1, const Bitmap* source,
                             u8 orientation, const ComposeMapping& m, bool one_to_one) {
    s64 sw = source ? source->width : 0, sh = source ? source->height : 0;
    s64 dw, dh;
    oriented_size(orientation, sw, sh, &dw, &dh);
    const u32* pixels = source && source->pixels ? (const u32*)source->pixels : nullptr;
    s64 ox = one_to_one ? compose_trunc(m.ex) : 0, oy = one_to_one ? compose_trunc(m.ey) : 0;
    u32 gathered[COLUMN_TABLE];
    s64 columns[COLUMN_TABLE];
    int doubt = 0;
    for (s64 j = j0; j < j1; ++j) {
        u32* row = target->pixels + (c.y + j) * target->width + c.x;
        s64 dy = !pixels ? -1 : one_to_one ? oy + j : compose_ceil(((f32)j + m.ey) * m.inv);
        if (dy < 0 || dy >= dh) {
            fill_span(row, i0, i1, OUTSIDE_COLOR);
            continue;
        }
        for (s64 from = i0; from < i1; from += COLUMN_TABLE) {
            s64 n = i1 - from < COLUMN_TABLE ? i1 - from : COLUMN_TABLE;
            if (one_to_one) {
                for (s64 l = 0; l < n; ++l) {
                    s64 d = ox + from + l;
                    columns[l] = d >= 0 && d < dw ? d : -1;
                }
            } else {
                map_columns(columns, from, n, m, dw);
            }
            // The display columns rise with the content columns: those inside form one run.
            s64 a = 0;
            while (a < n && columns[a] < 0) ++a;
            s64 b = a;
            while (b < n && columns[b] >= 0) ++b;
            for (s64 l = a; l < b; ++l) {
                s64 sx, sy;
                display_to_source(orientation, sw, sh, columns[l], dy, &sx, &sy);
                gathered[l] = pixels[sy * sw + sx];
            }
            fill_span(row, from, from + a, OUTSIDE_COLOR);
            compose_span_shifted(row, gathered, -from, from + a, from + b, j, &doubt);
            fill_span(row, from + b, from + n, OUTSIDE_COLOR);
        }
    }
}

void compose_image(DrawTarget* target, const FileEntry* file) {
    if (!target || !target->pixels) return;
    const Rect c = view_state.content;
    if (c.w <= 0 || c.h <= 0) return;
    if (!file) {
        fill_rect(target, c, OUTSIDE_COLOR);  // a file asked for, nothing on show yet
        return;
    }
    // The content pixels inside the target: i in [i0, i1), j in [j0, j1), relative to content.
    s64 i0 = c.x < 0 ? -c.x : 0, j0 = c.y < 0 ? -c.y : 0;
    s64 i1 = c.x + c.w > target->width ? target->width - c.x : c.w;
    s64 j1 = c.y + c.h > target->height ? target->height - c.y : c.h;
    if (i0 >= i1 || j0 >= j1) return;

    const Frame* frame = view_shown_frame(file);
    ComposeMapping m = compose_mapping(file, c);
    const Bitmap* source = nullptr;
    bool scaled = false;
    if (frame && m.zoom > 0) {
        f64 scaled_for = frame_scaled_for(frame);  // before the scaled pixels are read
        scaled = m.zoom != 1.0f && fabs(scaled_for - (f64)m.zoom) < 0.00001;
        source = scaled ? &frame->scaled : &frame->full;
        if (!scaled && !frame->full.pixels && file->reduced.pixels && file->width > 0) {
            // Only a reduced decode is there yet: its pixels are mapped as the full picture's
            // would be, at the reduction's scale.
            source = &file->reduced;
            m.inv *= (f32)((f64)file->reduced.width / (f64)file->width);
        }
    }
    if (file->orientation != 0) {
        compose_oriented(target, c, i0, i1, j0, j1, source, file->orientation, m, scaled);
        return;
    }
    bool empty = !source || !source->pixels || source->width <= 0 || source->height <= 0;
    const u32* pixels = empty ? nullptr : (const u32*)source->pixels;
    s64 sw = empty ? 0 : source->width, sh = empty ? 0 : source->height;
    // The scaled picture starts at the content's offsets cut toward zero.
    s64 ox = scaled ? compose_trunc(m.ex) : 0, oy = scaled ? compose_trunc(m.ey) : 0;

    // Column i shows source column i + shift for the scaled picture, and at zoom 1 whenever the
    // float sums of the mapping are exact, since then ceil(i + ex) is i + ceil(ex).
    bool shifted = scaled || (m.zoom == 1.0f && m.inv == 1.0f && sums_exact(m.ex, i0, i1));
    s64 shift = scaled ? ox : shifted ? compose_ceil(m.ex) : 0;
    // Source columns [0, sw) cover content columns [-shift, sw - shift).
    s64 inside0 = i0, inside1 = i1;
    if (shifted) {
        inside0 = -shift > i0 ? -shift : i0;
        if (inside0 > i1) inside0 = i1;
        inside1 = sw - shift < i1 ? sw - shift : i1;
        if (inside1 < inside0) inside1 = inside0;
    }

    // The mapped columns, computed once for every row.
    s64 table[COLUMN_TABLE];
    if (!shifted && !empty) map_columns(table, i0, i1 - i0 < COLUMN_TABLE ? i1 - i0 : COLUMN_TABLE, m, sw);

    const u32* previous = nullptr;
    s64 previous_sy = -1;
    int doubt = 0;  // see blend_span_shifted
    for (s64 j = j0; j < j1; ++j) {
        u32* row = target->pixels + (c.y + j) * target->width + c.x;
        s64 sy = empty ? -1 : scaled ? oy + j : compose_ceil(((f32)j + m.ey) * m.inv);
        if (sy < 0 || sy >= sh) {
            fill_span(row, i0, i1, OUTSIDE_COLOR);
            previous = nullptr;
            continue;
        }
        // A row that shows the same source row as the one above it, on the same checker
        // squares, is that row again.
        if (previous && sy == previous_sy && (j & ((1 << CHECKER_SHIFT) - 1)) != 0) {
            memcpy(row + i0, previous + i0, (size_t)(i1 - i0) * sizeof(u32));
            previous = row;
            continue;
        }
        const u32* src = pixels + sy * sw;
        if (shifted) {
            fill_span(row, i0, inside0, OUTSIDE_COLOR);
            compose_span_shifted(row, src, shift, inside0, inside1, j, &doubt);
            fill_span(row, inside1, i1, OUTSIDE_COLOR);
        } else {
            compose_span_mapped(row, src, sw, m, table, i0, i1, j);
        }
        previous = row;
        previous_sy = sy;
    }
}

// The hint's text size at a DPI percentage: 22 pixels at 100 % (15 x 1.5 is cut to 22 first).
static s64 hint_size(s64 a) { return ((s64)((f64)BASE_FONT_PX * 1.5) * a + 50) / 100; }

// One line of text in white with its middle at centre_x and its baseline at y.
static void draw_centred(DrawTarget* target, s64 centre_x, s64 y, s64 size, Str text) {
    s64 tw = draw_text(nullptr, 0, 0, size, size, 0xFFFFFFFF, text).width;
    draw_text(target, centre_x - tw / 2, y, size, size, 0xFFFFFFFF, text);
}

void draw_empty_view(DrawTarget* target, s64 dpi_percent) {
    if (!target || !target->pixels) return;
    fill_rect(target, Rect{0, 0, target->width, target->height}, BACKGROUND_COLOR);
    s64 a = dpi_percent;
    s64 size = hint_size(a);
    s64 y = target->height / 2 + ((s64)((f64)size * 0.3) * a + 50) / 100;
    draw_centred(target, target->width / 2, y, size, STR("Drag and drop image here."));
    // The second line in the bars' text size, a line and a half below.
    draw_centred(target, target->width / 2, y + size * 3 / 2, dpi_size(BASE_FONT_PX, a), STR("Press F1 for the keys"));
}

void draw_failure_message(DrawTarget* target, const FileEntry* file, Rect content, s64 dpi_percent) {
    if (!target || !target->pixels || !file || file->state != FILE_FAILED) return;
    if (content.w <= 0 || content.h <= 0) return;
    s64 size = hint_size(dpi_percent);
    s64 small = dpi_size(BASE_FONT_PX, dpi_percent);
    s64 centre_x = content.x + content.w / 2;
    // The name above the middle of the content area, the reason below it.
    s64 middle = content.y + content.h / 2;
    char name[ESCAPED_NAME_MAX];
    draw_centred(target, centre_x, middle - size / 3, size, Str{text_escape_controls(file->name, name, ESCAPED_NAME_MAX), name});
    Str reason = file_failure_text(file->failure ? file->failure : (FileFailure)FAILURE_UNDECODED);
    draw_centred(target, centre_x, middle + size, small, reason);
}
