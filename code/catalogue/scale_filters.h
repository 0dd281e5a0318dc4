// Area reductions of a B, G, R, A picture between plain pixel buffers: the area filter for any
// ratio, the box filter (n x n blocks, shorter at the right and bottom edges) and the two-thirds
// filter (3 x 3 source pixels to 2 x 2 by exact area weights), the last two the area filter's
// exact cases done faster. Integer results only; no locks, no state but the processor check;
// only the area filter allocates (its scratch, freed before it returns).
#pragma once
#include <atomic>
#include "foundation/base.h"

// x + 0.49999999999999994 with the sign of x, truncated toward zero: halves round away from zero
// without the double rounding that adding 0.5 would give just below a half.
s64 scale_nearest(f64 x);
// The smallest power of two at or above bytes (1 for 0).
u64 scale_capacity(u64 bytes);

// Output pixel (c, r) is the truncated average of each byte over source columns c*n up to
// min(c*n + n, src_w) and rows r*n up to min(r*n + n, src_h); a block wholly outside the source
// gives four zero bytes. n must be at least 1.
void scale_box_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h, s64 n);

// Output position k takes source position 3m with its right/lower neighbour for k = 2m, and
// 3m + 2 with its left/upper neighbour for k = 2m + 1; each byte is (4P + 2H + 2V + Q) / 9.
// Source positions past the picture are clamped to its last column or row, so an output larger
// than two thirds of the source repeats the edge instead of reading beyond it.
void scale_two_thirds_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h);

// Output pixel (c, r) at ratio (output size / source size, above 0) is the truncated mean of each
// byte over its footprint, the source square [c / ratio, (c + 1) / ratio) x [r / ratio,
// (r + 1) / ratio) clipped to the picture, every source pixel weighted by the part of it the
// footprint covers. Footprint edges are on a grid of 1/256 of a source pixel: edge k of an axis
// lies at scale_nearest(k * (256 / ratio)) / 256, at most the source's length. A footprint left
// empty by the clipping (an output larger than the source covers, or a ratio above 256) is the
// source pixel at its edge, clamped into the picture, so the edge repeats. The mean is exact:
// each byte is floor(sum of coverage x coverage x byte / covered area) with integer coverages.
// At ratio 1/n the result is scale_box_filter's, at 2/3 scale_two_thirds_filter's, wherever
// their blocks lie inside the source. Bytes are averaged as stored, alpha included, without
// premultiplying (see scale_filters.cpp). False, with dst untouched, only when the scratch of
// one source strip and one table entry per output column cannot be had.
bool scale_area_filter(const u8* src, s64 src_w, s64 src_h, u8* dst, s64 dst_w, s64 dst_h, f64 ratio);
// Whether the area filter's second pass may use SSE4.1: set at start-up from the processor;
// tests clear it to check the SSE2 pass on the same cases. Atomic, since the loader and the
// decoder read it from their threads.
extern std::atomic<bool> scale_area_sse41;
