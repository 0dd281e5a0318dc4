// compose_image and draw_empty_view. One pass over the content area without allocation: the
// source row once per row, the source column per pixel; opaque pixels are copied, the float
// blend runs only below alpha 255. Never writes outside the target or outside content.
#include "viewer/compose.h"
#include <emmintrin.h>
#include <math.h>
#include <string.h>
#include "catalogue/loader.h"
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
// the same), then S.c × w + D.c × (1 − w) in floats, truncated and held at 255.
inline __m128i shade4(__m128i s, const Under& d) {
    const __m128i low = _mm_set1_epi32(0xFF), hold = _mm_set1_epi32(255);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    __m128 w = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(s, 24)), _mm_set1_ps(255.0f));
    __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), w);
    // v lies in [0, 510]: the 16-bit minimum holds it at 255 in its 32-bit lane.
    auto blend = [&](__m128i sc, __m128 dc) {
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(sc, low)), w), _mm_mul_ps(dc, rest));
        return _mm_min_epi16(_mm_cvttps_epi32(v), hold);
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

void fill_span(u32* row, s64 from, s64 to, u32 colour) {
    const __m128i c = _mm_set1_epi32((int)colour);
    s64 i = from;
    for (; i + 4 <= to; i += 4) _mm_storeu_si128((__m128i*)(row + i), c);
    for (; i < to; ++i) row[i] = colour;
}

// Columns [from, to) of content row j from source pixels src[i + shift], all inside the source.
void compose_span_shifted(u32* row, const u32* src, s64 shift, s64 from, s64 to, s64 j) {
    s64 i = from;
    s64 square = -1;  // the checker square d was made for
    Under d = {};
    for (; i + 8 <= to; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i*)(src + (i + shift)));
        __m128i b = _mm_loadu_si128((const __m128i*)(src + (i + shift + 4)));
        if (!all_opaque(_mm_and_si128(a, b))) {
            // Eight columns lie on at most two checker squares; most often on one.
            bool one_square = (i >> CHECKER_SHIFT) == ((i + 7) >> CHECKER_SHIFT);
            if (!one_square || i >> CHECKER_SHIFT != square) {
                square = one_square ? i >> CHECKER_SHIFT : -1;
                if (one_square) d = under(_mm_set1_epi32((int)checker_at(i, j)));
            }
            a = shade4(a, one_square ? d : under(checker4(i, j)));
            b = shade4(b, one_square ? d : under(checker4(i + 4, j)));
        }
        _mm_storeu_si128((__m128i*)(row + i), a);
        _mm_storeu_si128((__m128i*)(row + i + 4), b);
    }
    for (; i < to; ++i) row[i] = shade(src[i + shift], i, j);
}

// The source columns of content columns i to i + 3: compose_ceil(((f32)i + ex) × inv) with
// the same float operations. False (nothing stored) when a value lies outside the 32-bit range,
// which the caller then computes one by one.
inline bool columns4(s64 i, const ComposeMapping& m, s64 out[4]) {
    __m128 t = _mm_mul_ps(_mm_add_ps(_mm_setr_ps((f32)i, (f32)(i + 1), (f32)(i + 2), (f32)(i + 3)), _mm_set1_ps(m.ex)),
                          _mm_set1_ps(m.inv));
    const __m128 limit = _mm_set1_ps(2147483520.0f);  // the largest float below 2^31
    __m128 inside = _mm_and_ps(_mm_cmplt_ps(t, limit), _mm_cmpgt_ps(t, _mm_set1_ps(-2147483520.0f)));
    if (_mm_movemask_ps(inside) != 0xF) return false;  // NaN lands here too
    __m128i k = _mm_cvttps_epi32(t);
    // The ceiling: one more where t lies above its truncation (the mask is -1 there).
    k = _mm_sub_epi32(k, _mm_castps_si128(_mm_cmpgt_ps(t, _mm_cvtepi32_ps(k))));
    alignas(16) s32 lanes[4];
    _mm_store_si128((__m128i*)lanes, k);
    for (int l = 0; l < 4; ++l) out[l] = lanes[l];
    return true;
}

// Columns [from, to) of content row j by the nearest-pixel mapping. The column is computed per
// pixel; a pixel showing the same source pixel as its left neighbour, on the same checker
// square, is that neighbour's value.
void compose_span_mapped(u32* row, const u32* src, s64 sw, const ComposeMapping& m, s64 from, s64 to, s64 j) {
    s64 last_sx = -1;
    s64 columns[4];
    for (s64 i = from; i < to; i += 4) {
        s64 n = to - i < 4 ? to - i : 4;
        if (n < 4 || !columns4(i, m, columns))
            for (s64 l = 0; l < n; ++l) columns[l] = compose_ceil(((f32)(i + l) + m.ex) * m.inv);
        for (s64 l = 0; l < n; ++l) {
            s64 x = i + l, sx = columns[l];
            if (sx < 0 || sx >= sw) {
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

void compose_image(DrawTarget* target, const FileEntry* file) {
    if (!target || !target->pixels || !file) return;
    const Rect c = view_state.content;
    if (c.w <= 0 || c.h <= 0) return;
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

    const u32* previous = nullptr;
    s64 previous_sy = -1;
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
            compose_span_shifted(row, src, shift, inside0, inside1, j);
            fill_span(row, inside1, i1, OUTSIDE_COLOR);
        } else {
            compose_span_mapped(row, src, sw, m, i0, i1, j);
        }
        previous = row;
        previous_sy = sy;
    }
}

void draw_empty_view(DrawTarget* target, s64 dpi_percent) {
    if (!target || !target->pixels) return;
    fill_rect(target, Rect{0, 0, target->width, target->height}, BACKGROUND_COLOR);
    s64 a = dpi_percent;
    s64 size = ((s64)((f64)BASE_FONT_PX * 1.5) * a + 50) / 100;
    Str hint = STR("Drag and drop image here.");
    s64 tw = draw_text(nullptr, 0, 0, size, size, 0xFFFFFFFF, hint).width;
    s64 x = target->width / 2 - tw / 2;
    s64 y = target->height / 2 + ((s64)((f64)size * 0.3) * a + 50) / 100;
    draw_text(target, x, y, size, size, 0xFFFFFFFF, hint);
}
