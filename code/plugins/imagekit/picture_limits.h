// The bounds every decoder plug-in of this tree holds to: the largest picture, and the most
// output one animation may take. Plain constants; the fuzz builds lower them (by defining the
// macros first) to stay inside the fuzzer's memory limit.
#pragma once
#include <stdint.h>

// The largest picture decoded, in pixels: 16384 x 16384, 1 GiB of R, G, B, A.
#ifndef CODEC_MAX_PIXELS
#define CODEC_MAX_PIXELS (1ull << 28)
#endif

// All frames of one animation together may take at most this many bytes of output pixels. A
// file of a few kilobytes can otherwise declare thousands of full-canvas frames.
#ifndef CODEC_APNG_MAX_OUTPUT_BYTES
#define CODEC_APNG_MAX_OUTPUT_BYTES (4ull << 30)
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
