// The bounds every decoder plug-in of this tree holds to: the largest picture, the most output
// one animation may take, and the question to the host's memory budget before a decode takes
// its memory. Plain constants; the fuzz builds lower them (by defining the macros first) to stay
// inside the fuzzer's memory limit.
#pragma once
#include <stdint.h>
#include "plugin_api.h"

// The largest picture decoded, in pixels: 16384 x 16384, 1 GiB of R, G, B, A.
#ifndef CODEC_MAX_PIXELS
#define CODEC_MAX_PIXELS (1ull << 28)
#endif

// All frames of one animation together may take at most this many bytes of output pixels: the
// viewer's memory budget for decoded pictures, which no picture may exceed. A file of a few
// kilobytes can otherwise declare thousands of full-canvas frames.
#ifndef CODEC_APNG_MAX_OUTPUT_BYTES
#define CODEC_APNG_MAX_OUTPUT_BYTES (1ull << 30)
#endif
constexpr uint64_t ANIMATION_MAX_OUTPUT_BYTES = CODEC_APNG_MAX_OUTPUT_BYTES;

// Whether a width x height picture (both positive) is within CODEC_MAX_PIXELS and, when
// pixels_per_byte is not 0, within what size bytes of the format can describe at its densest.
constexpr bool picture_within_bounds(int64_t width, int64_t height, uint64_t size, uint64_t pixels_per_byte) {
    if (width <= 0 || height <= 0 || width > (1ll << 31) || height > (1ll << 31)) return false;
    uint64_t pixels = (uint64_t)width * (uint64_t)height;
    if (pixels > CODEC_MAX_PIXELS) return false;
    return pixels_per_byte == 0 || pixels / pixels_per_byte <= size;
}
// Whether frames full-canvas frames of width x height fit ANIMATION_MAX_OUTPUT_BYTES.
constexpr bool animation_within_bounds(uint64_t frames, int64_t width, int64_t height) {
    uint64_t frame_bytes = (uint64_t)width * (uint64_t)height * 4;  // below 2^34 once the picture fits
    return frame_bytes == 0 || frames <= ANIMATION_MAX_OUTPUT_BYTES / frame_bytes;
}

// count blocks of bytes each, and a sum of byte counts, at most UINT64_MAX.
constexpr uint64_t bytes_times(uint64_t bytes, uint64_t count) {
    return count != 0 && bytes > UINT64_MAX / count ? UINT64_MAX : bytes * count;
}
constexpr uint64_t bytes_plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Asks the host's memory budget for everything a decode is about to take (its pixel blocks and
// the working memory it and its libraries take besides; plugin_api.h's mem_reserve), before it
// takes any of it. True when the budget holds that much, or the host has no budget to ask.
inline bool picture_reserve(const PluginApi& api, uint64_t bytes) {
    return !api.mem_reserve || api.mem_reserve(bytes) != 0;
}
